// The Audio Unit adapter on the project's Audio Unit layer: the test components of
// build/testplugins/au (a gain, and a delay reporting its latency) in the chain engine beside
// the DPF peer, and units registered here for the edge cases: refused formats, failing
// instances and renders, channel counts, musical time and latency in seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "au/AUEffectBase.h"
#include "kv/scoped_env.h"
#include "pc/au_inventory.h"
#include "pc/au_plugin.h"
#include "pc/chain_engine.h"
#include "pc/scanner.h"
#include "peer_support.h"

using namespace vantor_test;
using pc::ChainEngine;
using pc::MixSettings;

namespace {

// As hexadecimal this is 4b765473, the last word of the test components' ids.
constexpr OSType kKvTs = FourCharCode("KvTs");
const std::string kGainId = pc::AuId(kAudioUnitType_Effect, FourCharCode("gain"), kKvTs);
const std::string kDelayId = pc::AuId(kAudioUnitType_Effect, FourCharCode("dlay"), kKvTs);
// Units registered here are in no bundle: "version 3" keeps them present.
constexpr OSType kHere = FourCharCode("KvHr");

// The path stays empty because an Audio Unit is found by its id alone.
pc::PluginRef AuRef(const std::string& id) { return Ref(pc::kAudioUnit, "", id); }

// What a unit made here does; one behaviour per registered subtype.
struct Behaviour {
    // The defaults describe a unit that accepts everything and copies its input, so a test names
    // just what differs. Tests use designated initialisers, which must follow the order of these
    // fields.
    bool refuseInput = false, refuseOutput = false, failInitialize = false, failRender = false;
    bool stereoOnly = false;
    double latencySeconds = 0;
    float leftGain = 1, rightGain = 1;
};

// The values the unit's last render read from its time stamp and the host callbacks. The -1
// defaults tell a callback that gave no answer from one that answered 0.
struct Seen {
    Float64 beat = -1, tempo = -1, downbeat = -1, sample = -1, sampleTime = -1;
    Float32 numerator = -1;
    UInt32 denominator = 0;
    Boolean playing = false;
    std::vector<std::pair<Float64, Float64>> renders;  // sample time and beat of each render
};
// Global because tests reach the unit only through the loader and have no pointer to this class.
// Single values are overwritten by each render, while `renders` grows until a test assigns an
// empty Seen.
Seen gSeen;

class HereUnit final : public au::AUEffectBase {
public:
    HereUnit(const AudioComponentDescription& d, Behaviour b) : AUEffectBase(d, "Here: Unit"), b_(b) {
        AddParameter("Level", "", 0.f, 1.f, 0.5f);
    }
    // Only the stream format on the chosen scope is refused. Other properties reach the base
    // class, so loading gets as far as the step under test.
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) override {
        if (id == kAudioUnitProperty_StreamFormat &&
            ((scope == kAudioUnitScope_Input && b_.refuseInput) || (scope == kAudioUnitScope_Output && b_.refuseOutput)))
            return kAudioUnitErr_FormatNotSupported;
        return AUEffectBase::SetProperty(id, scope, element, data, size);
    }
    OSStatus Render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus, UInt32 frames,
                    AudioBufferList* io) override {
        // Everything is recorded before the base class renders, so the values are there even when
        // ProcessFrames then reports an error.
        gSeen.sampleTime = ts->mSampleTime;
        const HostCallbackInfo& h = HostCallbacks();
        // A host may leave callbacks unset, so each pointer is tested before the call. A missing
        // one leaves the earlier value in gSeen.
        if (h.beatAndTempoProc) h.beatAndTempoProc(h.hostUserData, &gSeen.beat, &gSeen.tempo);
        if (h.musicalTimeLocationProc)
            h.musicalTimeLocationProc(h.hostUserData, nullptr, &gSeen.numerator, &gSeen.denominator, &gSeen.downbeat);
        if (h.transportStateProc)
            h.transportStateProc(h.hostUserData, &gSeen.playing, nullptr, &gSeen.sample, nullptr, nullptr, nullptr);
        gSeen.renders.push_back({gSeen.sampleTime, gSeen.beat});
        return AUEffectBase::Render(flags, ts, bus, frames, io);
    }

private:
    OSStatus OnInitialize() override { return b_.failInitialize ? kAudioUnitErr_FailedInitialization : noErr; }
    double LatencySeconds() const override { return b_.latencySeconds; }
    bool SupportsChannels(UInt32 n) const override { return b_.stereoOnly ? n == 2 : n == 1 || n == 2; }
    // The samples are written first and the error is returned afterwards, which lets a test see
    // what a failed render left behind. Each sample is read before its own position is written, so
    // input and output may be the same buffer.
    OSStatus ProcessFrames(const float* const* in, float* const* out, int channels, UInt32 frames) override {
        for (int c = 0; c < channels; ++c)
            for (UInt32 i = 0; i < frames; ++i) out[c][i] = in[c][i] * (c == 0 ? b_.leftGain : b_.rightGain);
        return b_.failRender ? kAudio_ParamError : noErr;
    }
    Behaviour b_;
};

// Subtype -> behaviour, for the one factory every unit made here shares.
std::vector<std::pair<OSType, Behaviour>>& Behaviours() {
    // A static inside the function is built on first use, so it exists whenever a registration or
    // the factory asks for it.
    static std::vector<std::pair<OSType, Behaviour>> b;
    return b;
}
// Registration takes a plain function without context, so the subtype in the description is the
// key that picks the behaviour. The new unit belongs to the caller.
AudioUnitInterface* HereFactory(const AudioComponentDescription* d) {
    for (const auto& [sub, b] : Behaviours())
        if (sub == d->componentSubType) return new HereUnit(*d, b);
    return nullptr;  // the instance cannot be made
}

// Registers a unit made here once per subtype; answers its id.
std::string Here(OSType subtype, Behaviour b = {}, UInt32 flags = kAudioComponentFlag_IsV3AudioUnit) {
    const std::string id = pc::AuId(kAudioUnitType_Effect, subtype, kHere);
    // The first behaviour registered for a subtype wins and a later one is ignored. Tests wanting
    // different behaviours must therefore use different subtypes.
    for (const auto& [sub, known] : Behaviours())
        if (sub == subtype) return id;
    // The behaviour is stored before the unit is registered, so the factory can find it as soon as
    // the unit can be found.
    Behaviours().push_back({subtype, b});
    AudioComponentDescription d;
    d.componentType = kAudioUnitType_Effect;
    d.componentSubType = subtype;
    d.componentManufacturer = kHere;
    // The version-3 flag makes the unit count as present without a bundle. Passing 0 gives a unit
    // that is registered but missing on disk.
    d.componentFlags = flags;
    AudioComponentRegister(&d, "Here: Unit", 1, HereFactory);
    return id;
}

// Makes a state by loading a separate instance, setting its parameters 0 and 1 and saving it. The
// instance ends with the call. An empty result means that loading failed, which callers check
// before using the state.
std::vector<std::uint8_t> StateOf(const std::string& id, float p0, float p1 = 0) {
    pc::LoadResult r = pc::LoadPlugin(AuRef(id), 48000, 512, 2);
    auto* au = dynamic_cast<pc::AuPlugin*>(r.plugin.get());
    if (!au) return {};
    AudioUnitSetParameter(au->unit(), 0, kAudioUnitScope_Global, 0, p0, 0);
    AudioUnitSetParameter(au->unit(), 1, kAudioUnitScope_Global, 0, p1, 0);
    std::vector<std::uint8_t> state;
    au->GetState(state);
    return state;
}

// Returns -1 when the unit does not deliver the parameter. A plugin that is not an AuPlugin makes
// the reference cast throw, which fails the test.
float ParamOf(const pc::HostedPlugin& p, AudioUnitParameterID id) {
    AudioUnitParameterValue v = -1;
    AudioUnitGetParameter(dynamic_cast<const pc::AuPlugin&>(p).unit(), id, kAudioUnitScope_Global, 0, &v);
    return v;
}

}  // namespace

TEST(AuAdapter, EachFailureOfAnIdOrAUnitHasItsText) {
    // The flags of 0 are what matters: the unit is registered and its factory would work, yet
    // without a bundle it must not load.
    const std::string notOnDisk = Here(FourCharCode("gone"), {}, 0);  // a version-2 unit without its bundle
    struct Case {
        const char* what;
        std::string id;
        const char* error;
    };
    // The cases follow the steps of loading: reading the three codes, finding a registered and
    // present unit, then setting it up. The system's component search treats a zero field as
    // matching anything, so without its own check a zero subtype could load some other unit of the
    // same maker. A refused output format and a failed initialisation share one text.
    const Case cases[] = {
        {"no codes", "", "Invalid Audio Unit ID"},
        {"second word not hexadecimal", "61756678 zz 4b765473", "Invalid Audio Unit ID"},
        {"third word not hexadecimal", "61756678 6761696e xyz", "Invalid Audio Unit ID"},
        {"two codes", "61756678 6761696e", "Invalid Audio Unit ID"},
        {"codes nobody registered", pc::AuId(kAudioUnitType_Effect, FourCharCode("none"), kKvTs), "Audio Unit not found"},
        {"a zero subtype is not a wildcard", pc::AuId(kAudioUnitType_Effect, 0, kKvTs), "Audio Unit not found"},
        {"registered but no longer on disk", notOnDisk, "Audio Unit not found"},
        {"output format refused", Here(FourCharCode("rout"), {.refuseOutput = true}),
         "Audio Unit does not support this channel layout / sample rate"},
        {"initialisation fails", Here(FourCharCode("init"), {.failInitialize = true}),
         "Audio Unit does not support this channel layout / sample rate"},
    };
    for (const Case& c : cases) {
        pc::LoadResult r = pc::LoadPlugin(AuRef(c.id), 48000, 512, 2);
        EXPECT_FALSE(r.plugin) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(AuAdapter, AUnitWhoseFactoryMakesNothingFailsToStart) {
    // Registered with a behaviour list that does not know it: the factory answers null.
    AudioComponentDescription d;
    d.componentType = kAudioUnitType_Effect;
    d.componentSubType = FourCharCode("null");
    d.componentManufacturer = kHere;
    // The flag gets the unit past the presence test, so the error comes from making the instance
    // and not from looking it up.
    d.componentFlags = kAudioComponentFlag_IsV3AudioUnit;
    // HereFactory is registered directly, without the helper, so that no behaviour is stored for
    // this subtype.
    AudioComponentRegister(&d, "Here: Nothing", 1, HereFactory);
    pc::LoadResult r = pc::LoadPlugin(AuRef(pc::AuId(d.componentType, d.componentSubType, kHere)), 48000, 512, 2);
    EXPECT_FALSE(r.plugin);
    EXPECT_EQ(r.error, "Audio Unit failed to start");
}

TEST(AuAdapter, IdsAreReadAsHexadecimalWithOrWithoutLeadingZeros) {
    // A subtype with leading zero bytes shows the padding: ids are written with eight digits for
    // each word.
    const std::string padded = Here(0x00000abc);
    EXPECT_EQ(padded, "61756678 00000abc 4b764872");
    for (const std::string& id : {padded, std::string("61756678 abc 4b764872"), std::string("61756678 ABC 4b764872")}) {
        pc::LoadResult r = pc::LoadPlugin(AuRef(id), 48000, 512, 2);
        ASSERT_TRUE(r.plugin) << id << ": " << r.error;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.plugin->ref.format, pc::kAudioUnit);
        // The reference keeps the spelling it was loaded with and is not rewritten to the padded
        // form.
        EXPECT_EQ(r.plugin->ref.id, id);
    }
}

TEST(AuAdapter, AUnitRefusingOnlyTheInputFormatStillLoadsAndRuns) {
    // Only the left channel is doubled: 0.25 becomes 0.5 on the left and stays 0.25 on the right.
    // That shows the unit really rendered, where passing the input through would leave both
    // unchanged.
    pc::LoadResult r = pc::LoadPlugin(AuRef(Here(FourCharCode("rinp"), {.refuseInput = true, .leftGain = 2})), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    std::vector<float> l(64, 0.25f), rr(64, 0.25f);
    float* io[2] = {l.data(), rr.data()};
    r.plugin->Process(io, 2, 64, pc::Transport{});
    EXPECT_FLOAT_EQ(l[10], 0.5f);
    EXPECT_FLOAT_EQ(rr[10], 0.25f);
}

TEST(AuAdapter, ChannelCountsOfUnitAndCallMeet) {
    // Left output x2, right x3: which one reaches which host channel shows the mapping.
    const std::string id = Here(FourCharCode("chan"), {.leftGain = 2, .rightGain = 3});
    struct Case {
        const char* what;
        // `prepared` is the channel count given when loading, and `called` is the count in the
        // Process call. The two may differ.
        int prepared, called;
        std::vector<float> expected;  // per host channel, for input 1 on every channel
    };
    const Case cases[] = {
        {"stereo unit, stereo call", 2, 2, {2, 3}},
        {"stereo unit in a mono call gives its left output", 2, 1, {2}},
        {"mono unit in a stereo call gives its output on both", 1, 2, {2, 2}},
        {"mono unit, mono call", 1, 1, {2}},
    };
    for (const Case& c : cases) {
        pc::LoadResult r = pc::LoadPlugin(AuRef(id), 48000, 32, c.prepared);
        ASSERT_TRUE(r.plugin) << c.what << ": " << r.error;
        // With 1 on every input, each output sample equals the gain of the unit channel it came
        // from. A stereo unit in a mono call gives 2, not 3 or the average 2.5. A mono unit has
        // only its left gain, so both host channels get 2.
        std::vector<std::vector<float>> bufs(size_t(c.called), std::vector<float>(32, 1.f));
        std::vector<float*> io;
        for (auto& b : bufs) io.push_back(b.data());
        r.plugin->Process(io.data(), c.called, 32, pc::Transport{});
        for (int ch = 0; ch < c.called; ++ch)
            EXPECT_FLOAT_EQ(bufs[size_t(ch)][31], c.expected[size_t(ch)]) << c.what << ", channel " << ch;
    }
}

TEST(AuAdapter, TheUnitReadsTheCallsMusicalTimeThroughTheHostCallbacks) {
    pc::LoadResult r = pc::LoadPlugin(AuRef(Here(FourCharCode("time"))), 48000, 128, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    struct Case {
        double ppq;
        int num, den;
        double downbeat;
    };
    // The expected downbeat is the quarter-note position where the current bar began. In 7/8 a bar
    // is 3.5 quarters, so position 10 lies in the third bar, which began at 7. In 6/8 a bar is 3
    // quarters, so position 9 is itself a downbeat.
    const Case cases[] = {{10.0, 7, 8, 7.0}, {10.0, 4, 4, 8.0}, {5.5, 3, 4, 3.0}, {2.5, 3, 1, 2.0}, {9.0, 6, 8, 9.0}};
    std::vector<float> l(128), rr(128);
    float* io[2] = {l.data(), rr.data()};
    for (const Case& c : cases) {
        pc::Transport t;
        t.ppqPos = c.ppq;
        t.numerator = c.num;
        t.denominator = c.den;
        t.tempo = 97.5;
        t.samplePos = 123456;
        t.playing = true;
        // Cleared for each case, so a callback that is not answered shows as -1 instead of the
        // previous case's value.
        gSeen = {};
        r.plugin->Process(io, 2, 128, t);
        EXPECT_DOUBLE_EQ(gSeen.downbeat, c.downbeat) << c.num << "/" << c.den << " at " << c.ppq;
        EXPECT_DOUBLE_EQ(gSeen.beat, c.ppq);
        EXPECT_DOUBLE_EQ(gSeen.tempo, 97.5);
        EXPECT_EQ(gSeen.numerator, float(c.num));
        EXPECT_EQ(gSeen.denominator, UInt32(c.den));
        EXPECT_DOUBLE_EQ(gSeen.sample, 123456.0);
        EXPECT_TRUE(gSeen.playing);
    }
}

TEST(AuAdapter, TheUnitsSampleTimeAdvancesEvenWhenARenderFailsAndRestartsOnPrepare) {
    pc::LoadResult r = pc::LoadPlugin(AuRef(Here(FourCharCode("fail"), {.failRender = true, .leftGain = 5})), 48000, 100, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    std::vector<float> l(100, 1.f), rr(100, 1.f);
    float* io[2] = {l.data(), rr.data()};
    std::vector<double> times;
    for (int call = 0; call < 3; ++call) {
        // The middle block is shorter, which shows that time advances by the length of the call
        // and not by the prepared size.
        r.plugin->Process(io, 2, call == 1 ? 40 : 100, pc::Transport{});
        times.push_back(gSeen.sampleTime);
    }
    // The starts are 0, then 100, then 100 + 40 = 140, although each of these renders reported an
    // error.
    EXPECT_EQ(times, (std::vector<double>{0, 100, 140}));
    // What the unit left in the host's buffers stays: it rendered in place before failing.
    EXPECT_FLOAT_EQ(l[0], 125.f);
    // Preparing again restarts the count at 0, where carrying on would give 240.
    r.plugin->Prepare(48000, 100, 2);
    r.plugin->Process(io, 2, 100, pc::Transport{});
    EXPECT_EQ(gSeen.sampleTime, 0);
}

TEST(AuAdapter, AHostBlockLongerThanThePreparedMaximumIsRenderedWhole) {
    // The delay component at 100 samples, prepared for 64: a block of 224 (3.5 times that) must
    // leave the same samples as the same signal in blocks of 16, to the last one.
    constexpr int kMax = 64, kLong = kMax * 7 / 2;
    const auto state = StateOf(kDelayId, 100);
    ASSERT_FALSE(state.empty());
    // 448 samples, which each list of blocks below must add up to: 28 x 16, 2 x 224, and 32 + 224
    // + 192.
    const auto noise = Noise(size_t(kLong) * 2, 0.5);
    struct Case {
        const char* what;
        std::vector<int> blocks;  // call lengths, one after another
    };
    const Case cases[] = {
        {"blocks of 16", std::vector<int>(size_t(kLong) * 2 / 16, 16)},
        {"blocks of 3.5 times the maximum", {kLong, kLong}},
        {"one short block, then a long one", {kMax / 2, kLong, kLong - kMax / 2}},
    };
    std::vector<std::vector<float>> outs;
    for (const Case& c : cases) {
        // A new instance for each case, because samples left in the delay from the previous one
        // would appear at the start.
        pc::LoadResult r = pc::LoadPlugin(AuRef(kDelayId), 48000, kMax, 2);
        ASSERT_TRUE(r.plugin) << r.error;
        ASSERT_TRUE(r.plugin->SetState(state));
        std::vector<float> l(noise.begin(), noise.end()), rr = l;
        int at = 0;
        for (int n : c.blocks) {
            // The blocks are processed in place, one after another through the same buffers.
            float* io[2] = {l.data() + at, rr.data() + at};
            r.plugin->Process(io, 2, n, pc::Transport{});
            at += n;
        }
        ASSERT_EQ(at, int(l.size())) << c.what;
        EXPECT_EQ(l, rr) << c.what;
        // The delay starts empty, so the first 100 samples are silent and sample 100 is the first
        // noise sample. Comparing up to the last sample catches a long block whose end was left
        // unprocessed.
        for (int i = 0; i < at; ++i)
            ASSERT_FLOAT_EQ(l[size_t(i)], i < 100 ? 0.f : float(noise[size_t(i) - 100])) << c.what << ", sample " << i;
        outs.push_back(l);
    }
    // Exact equality with the blocks of 16, so the block lengths must not change even the last
    // bit.
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i], outs[0]) << cases[i].what;
}

TEST(AuAdapter, EachPieceOfALongBlockCarriesItsOwnSampleTimeAndBeat) {
    // Prepared for 64, so the single call of 224 below reaches the unit as four renders of 64, 64,
    // 64 and 32 samples.
    pc::LoadResult r = pc::LoadPlugin(AuRef(Here(FourCharCode("long"))), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    std::vector<float> l(224, 1.f), rr(224, 1.f);
    float* io[2] = {l.data(), rr.data()};
    pc::Transport t;
    t.tempo = 90;
    t.ppqPos = 2;
    t.playing = true;
    // `renders` must start empty here, because its size is compared with the number of pieces.
    gSeen = {};
    r.plugin->Process(io, 2, 224, t);
    // At 90 beats a minute and 48 kHz a beat lasts 32000 samples.
    const std::vector<std::pair<Float64, Float64>> expected = {
        {0, 2}, {64, 2 + 64 / 32000.0}, {128, 2 + 128 / 32000.0}, {192, 2 + 192 / 32000.0}};
    ASSERT_EQ(gSeen.renders.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(gSeen.renders[i].first, expected[i].first) << "piece " << i;
        EXPECT_DOUBLE_EQ(gSeen.renders[i].second, expected[i].second) << "piece " << i;
    }
    // The next call starts at 224, the full length of the long block, not at 64 or 192.
    r.plugin->Process(io, 2, 10, t);
    EXPECT_EQ(gSeen.sampleTime, 224);
}

TEST(AuAdapter, LatencyIsTheUnitsSecondsAtTheSampleRate) {
    const std::string id = Here(FourCharCode("late"), {.latencySeconds = 0.005});
    // At 44.1 kHz, 0.005 seconds is 220.5 samples and 221 is expected, so the result is rounded
    // and not cut off. The other two rates give whole numbers, 240 and 480.
    for (const auto& [rate, samples] : {std::pair{48000.0, 240}, {44100.0, 221}, {96000.0, 480}}) {
        pc::LoadResult r = pc::LoadPlugin(AuRef(id), rate, 512, 2);
        ASSERT_TRUE(r.plugin) << r.error;
        EXPECT_EQ(r.plugin->Latency(), samples) << rate;
    }
}

// ---- the test components from their bundle --------------------------------------------------

TEST(AuAdapter, TheTestComponentsAreListedFromTheirBundleAndNoneWithoutTheTestSet) {
    kv::test::TempHome home("vantor-au-list");
    // Keeps only the test components, as the machine or other tests may add units of their own. An
    // id is three words of eight digits with two spaces, 26 characters, so the maker's code starts
    // at character 18.
    const auto ours = [](const std::vector<pc::PluginRef>& list) {
        std::vector<pc::PluginRef> out;
        for (const auto& r : list)
            if (r.format == pc::kAudioUnit && r.id.size() == 26 && r.id.substr(18) == "4b765473") out.push_back(r);
        return out;
    };
    const auto list = ours(pc::AuListPlugins());
    ASSERT_EQ(list.size(), 2u) << "KV_AU_COMPONENT_PATH: " << (std::getenv("KV_AU_COMPONENT_PATH") ?: "unset");
    struct Case {
        std::string id;
        const char *name, *vendor, *category;
    };
    const Case cases[] = {{kGainId, "Gain AU", "KV Test", "Dynamics"}, {kDelayId, "Delay AU", "KV Test", "Delay"}};
    // Compared by position, so the listing order, gain before delay, is checked as well.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, cases[i].id);
        EXPECT_EQ(list[i].name, cases[i].name);
        EXPECT_EQ(list[i].vendor, cases[i].vendor);
        EXPECT_EQ(list[i].category, cases[i].category);
        EXPECT_EQ(list[i].path, "");
    }
    EXPECT_EQ(ours(pc::ListInstalledPlugins()).size(), 2u);

    // As on any Linux system: no component folders, so no bundle's unit is listed or loads.
    kv::test::ScopedEnv none("KV_AU_COMPONENT_PATH", std::nullopt);
    EXPECT_TRUE(ours(pc::AuListPlugins()).empty());
    EXPECT_TRUE(ours(pc::ListInstalledPlugins()).empty());
    EXPECT_EQ(pc::LoadPlugin(AuRef(kGainId), 48000, 512, 2).error, "Audio Unit not found");
}

TEST(AuAdapter, TheDelayComponentIsAlignedWithTheClapPeerAndDropsWithItsBypass) {
    VANTOR_NEED(kDpfClap);
    // 1024 is the delay in samples, which the component also reports as its latency.
    const auto state = StateOf(kDelayId, 1024);
    ASSERT_FALSE(state.empty());
    std::vector<size_t> peaks;
    // The same setup is heard once through each chain. The delay sits in chain 0 and the CLAP peer
    // in chain 1, so the engine has to hold chain 1 back by 1024 samples to keep them together.
    for (int chain : {0, 1}) {
        ChainEngine e(pc::LoadPlugin);
        e.Prepare(48000, 512, 2);
        ASSERT_EQ(e.Load(0, 0, AuRef(kDelayId), state), "");
        ASSERT_EQ(e.Load(1, 0, Ref(pc::kClap, kDpfClap), PeerState(pc::kClap, 0, 0)), "");
        EXPECT_EQ(e.ReportedLatency(), 1024);
        EXPECT_EQ(e.ChainDelay(1), 1024);
        MixSettings s;
        s.chain = chain;
        std::vector<double> in(12000, 0.0);
        in[6000] = 1.0;
        std::vector<double> l = in, r = in;
        pc::Transport t;
        for (size_t off = 0; off < in.size(); off += 512) {
            // 12000 is not a multiple of 512: after 23 full blocks a last one of 224 remains.
            const int n = int(std::min<size_t>(in.size() - off, 512));
            double* io[2] = {l.data() + off, r.data() + off};
            e.Process(io, io, 2, n, s, t);
        }
        size_t peak = 0;
        // The largest absolute value marks where the impulse came out, whatever its sign.
        for (size_t i = 0; i < l.size(); ++i)
            if (std::fabs(l[i]) > std::fabs(l[peak])) peak = i;
        EXPECT_NEAR(l[peak], 1.0, 1e-6);
        peaks.push_back(peak);
        // Bypassing the only slot with latency must bring the reported figure down to 0 at once,
        // without a call to Idle in between.
        e.SetBypass(0, 0, true);
        EXPECT_EQ(e.ReportedLatency(), 0);
    }
    // The impulse goes in at 6000 and comes out at 6000 + 1024 = 7024 through either chain.
    // Without alignment the second chain would give 6000.
    EXPECT_EQ(peaks, (std::vector<size_t>{7024, 7024}));
}

TEST(AuAdapter, AChangedDelayIsToldToTheEngineThroughTheLatencyListener) {
    ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
    ASSERT_EQ(e.Load(0, 0, AuRef(kDelayId)), "");
    EXPECT_EQ(e.ReportedLatency(), 0);
    auto* au = dynamic_cast<pc::AuPlugin*>(e.Plugin(0, 0).get());
    ASSERT_TRUE(au);
    // Set directly on the unit, behind the engine's back, so the engine can learn of the new
    // latency only from the unit's own notification.
    AudioUnitSetParameter(au->unit(), 0, kAudioUnitScope_Global, 0, 300, 0);
    // The first Idle picks up the change and answers true. The second answers false, so one change
    // is reported once.
    EXPECT_TRUE(e.Idle());
    EXPECT_EQ(e.ReportedLatency(), 300);
    EXPECT_FALSE(e.Idle());
}

TEST(AuAdapter, StateMovesTheComponentsSettingsIntoANewInstance) {
    struct Case {
        std::string id;
        float p0, p1;
    };
    // The gain case has nothing to check in parameter 1. Both settings of the delay differ, so
    // swapped parameters would show.
    const Case cases[] = {{kGainId, -6.5f, 0}, {kDelayId, 777, -3.25f}};
    for (const Case& c : cases) {
        const auto state = StateOf(c.id, c.p0, c.p1);
        ASSERT_FALSE(state.empty()) << c.id;
        // These eight characters open every binary property list of this version, so the state is
        // saved in that form and not as XML.
        EXPECT_EQ(std::string(state.begin(), state.begin() + 8), "bplist00") << c.id;
        pc::LoadResult fresh = pc::LoadPlugin(AuRef(c.id), 48000, 512, 2);
        ASSERT_TRUE(fresh.plugin);
        EXPECT_TRUE(fresh.plugin->SetState(state)) << c.id;
        EXPECT_FLOAT_EQ(ParamOf(*fresh.plugin, 0), c.p0) << c.id;
        if (c.id == kDelayId) {
            EXPECT_FLOAT_EQ(ParamOf(*fresh.plugin, 1), c.p1);
            // The latency must follow the restored delay of 777 samples as well as the parameter
            // itself.
            EXPECT_EQ(fresh.plugin->Latency(), 777);
        }
    }
}

TEST(AuAdapter, StatesThatAreNotThisUnitsAreRefusedAndLeaveItUntouched) {
    pc::LoadResult r = pc::LoadPlugin(AuRef(kGainId), 48000, 512, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    // A marker value: none of the states below contains -12, so a refused state that was partly
    // applied would change what is read back.
    AudioUnitSetParameter(dynamic_cast<pc::AuPlugin&>(*r.plugin).unit(), 0, kAudioUnitScope_Global, 0, -12, 0);
    const std::string xmlNotDict = "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The delay's state is a valid list made by a unit of the same maker and type, so it must be
    // refused for its subtype. The truncated one is a real gain state cut in half, which loses the
    // trailer a binary property list keeps at its end.
    const Case cases[] = {
        {"empty", {}},
        {"not a property list", {'h', 'e', 'l', 'l', 'o'}},
        {"a property list that is no dictionary", {xmlNotDict.begin(), xmlNotDict.end()}},
        {"another unit's class information", StateOf(kDelayId, 5, 5)},
        {"a truncated binary list", [] {
             auto s = StateOf(kGainId, 3);
             s.resize(s.size() / 2);
             return s;
         }()},
    };
    // The same instance goes through all the cases, so damage done by one would still be visible
    // in those after it.
    for (const Case& c : cases) {
        EXPECT_FALSE(r.plugin->SetState(c.bytes)) << c.what;
        EXPECT_FLOAT_EQ(ParamOf(*r.plugin, 0), -12.f) << c.what;
    }
}

TEST(AuAdapter, TheGainComponentRunsInPlaceInTheEngine) {
    ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
    // -6.0206 dB is 20 x log10(0.5), so the expected output is exactly half of the input within
    // the tolerance.
    ASSERT_EQ(e.Load(0, 0, AuRef(kGainId), StateOf(kGainId, -6.0206f)), "");
    const auto in = Noise(4096, 0.5);
    std::vector<double> l = in, r = in;
    pc::Transport t;
    for (size_t off = 0; off < in.size(); off += 512) {
        double* io[2] = {l.data() + off, r.data() + off};
        // The same pointers serve as input and output, so the engine must not read a sample again
        // after writing it. `in` keeps the original for the comparison.
        e.Process(io, io, 2, 512, MixSettings{}, t);
    }
    // Steps of 97 do not divide the block length, so the samples checked fall at changing
    // positions within the blocks.
    for (size_t i = 0; i < in.size(); i += 97) {
        EXPECT_NEAR(l[i], in[i] * 0.5, 1e-6) << i;
        EXPECT_NEAR(r[i], in[i] * 0.5, 1e-6) << i;
    }
}

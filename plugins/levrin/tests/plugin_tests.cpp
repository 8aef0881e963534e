// KV Levrin through the test host: the built bundle for what a host sees, and the same
// factory linked into this program where a test looks at the instance behind the
// interfaces. Instances made in this program share this program's session registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Levrin.h"
#include "kv/testhost.h"
#include "presets.h"

using namespace kv::testhost;

namespace {
// Drives the plug-in the way a host does and checks both what the host sees and what the engine
// behind it holds. The usual path is to set a parameter, render a block so that the processor
// receives it, then tick so that the idle work passes it on, and only then read values, edits or
// the registry. Only the first test loads the built bundle; the others need the Levrin pointer
// that make() returns. Slots, the master index and the capture count live in the shared registry,
// so a test must leave nothing behind there.
const std::string kBundle = std::string(KV_BINARY_DIR) + "/plugins/KV Levrin.vst3";

// Holds the host and the clock shared by the instances of one test. Time moves only when a test
// changes `now`, so scheduled work does not depend on how fast the test runs.
struct LevrinHost : testing::Test {
    Host host;
    double now = 1000;
    std::pair<std::unique_ptr<Instance>, Levrin*> make(int in = 2, int out = 2, int block = 512) {
        std::string error;
        auto inst = host.createInProcess(levrin::createFactory(), "", error);
        EXPECT_TRUE(inst) << error;
        if (!inst) return {};
        EXPECT_TRUE(inst->setup(48000, block, in, out, true, &error)) << error;
        // The cast goes through IPlugVST3 because component() hands out an interface pointer, and
        // the compiler needs both class steps to adjust it. Nothing is checked at run time: it
        // holds only because this factory creates Levrin objects.
        auto* plug = static_cast<Levrin*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        // The clock reads `now` through the fixture, so an instance must not outlive it. Instances
        // kept as locals in a test body are gone before the fixture is.
        plug->SetClock([this] { return now; });
        return {std::move(inst), plug};
    }
    // Idle ticks 0.1 s apart, so every step of the schedule runs.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The extra 0.01 s keeps rounding in the running sum from leaving a 0.1 s step just
            // short of due.
            now += 0.11;
            host.idle();
        }
    }
};

// Maps a plain value linearly to the 0 to 1 range that a VST3 host uses for parameters. The row
// must have a maximum different from its minimum.
double Normalized(const levrin::ParamRow& r, double v) { return (v - r.minimum) / (r.maximum - r.minimum); }

// Builds a saved state by hand: `count` doubles of 8 bytes each, then the text with its length in
// front. Parameters beyond the end of `values` get their defaults, so a short list is fine.
iplug::IByteChunk Chunk(int count, const std::vector<double>& values, const std::string& text) {
    iplug::IByteChunk c;
    for (int i = 0; i < count; ++i) {
        const double v = i < int(values.size()) ? values[size_t(i)] : levrin::Info[size_t(i)].defaultValue;
        c.Put(&v);
    }
    c.PutStr(text);
    return c;
}
}  // namespace

TEST_F(LevrinHost, BundleDeclaresTheClassAndTwentyParameters) {
    std::string error;
    auto module = Host::load(kBundle, error);
    ASSERT_TRUE(module) << error;
    const auto classes = module->getFactory().classInfos();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].name, "KV Levrin");
    // Hosts find the plug-in in saved projects by this class ID, so a changed ID would leave those
    // projects without it.
    EXPECT_EQ(classes[0].ID.toString(), "BFC7835AD47EA51A64EA752B82E0794C");
    EXPECT_EQ(classes[0].version, "1.0.4");
    EXPECT_EQ(classes[0].subCategoriesString(), "Fx|Dynamics");
    EXPECT_EQ(classes[0].cardinality, 0x7FFFFFFF);
    EXPECT_EQ(module->getFactory().info().flags, 16);
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    ASSERT_TRUE(inst->setup(48000, 256, 2, 2, true, &error)) << error;
    const auto params = inst->params();
    // The host's bypass comes after the plug-in's own 20 parameters, so an index below 20 means
    // the same parameter here and in levrin::Info.
    ASSERT_EQ(params.size(), 21u);  // and the host's bypass
    for (int i = 0; i < 20; ++i) EXPECT_EQ(params[size_t(i)].title, levrin::Info[size_t(i)].name) << i;
    EXPECT_EQ(params[0].stepCount, 42);
    EXPECT_EQ(inst->paramText(0, 0), "Select Source...");
    // A list with 42 steps has 43 entries, and entry n sits at n / 42. Entry 37 must be this
    // source, so inserting a source in the middle of the list would shift the meaning of stored
    // values.
    EXPECT_EQ(inst->paramText(0, 37.0 / 42), "Bass DI");
    EXPECT_EQ(inst->paramText(0, 1), "Snare Bottom");
    EXPECT_EQ(params[5].stepCount, 16);
    EXPECT_EQ(inst->paramText(5, 0), "Off");
    EXPECT_EQ(inst->paramText(5, 1.0 / 16), "1");
    EXPECT_EQ(inst->paramText(5, 1), "16");
    EXPECT_EQ(inst->paramText(16, 1), "On");
    EXPECT_EQ(params[1].units, "LUFS");
    EXPECT_EQ(inst->paramText(2, 0.7), "6.0");
    EXPECT_EQ(inst->paramText(12, 0.42), "42");
    EXPECT_DOUBLE_EQ(params[1].defaultNormalized, Normalized(levrin::Info[1], -30));
    EXPECT_EQ(inst->latency(), 0u);
}

TEST_F(LevrinHost, MonoStereoAndSilentInputsReachTheEngineAsTheShellPromises) {
    struct Case {
        int in, out;
    } cases[] = {{1, 1}, {2, 2}, {1, 2}};
    for (const Case& c : cases) {
        auto [inst, plug] = make(2, 2, 1000);
        ASSERT_TRUE(plug);
        // The channel counts change after setup was done for stereo, so the plug-in has to follow
        // the counts of each block.
        inst->setBlockChannels(c.in, c.out);
        const auto l = noise(3000, 1), r = noise(3000, 2);
        std::vector<std::vector<double>> input;
        if (c.in >= 1) input.push_back(l);
        if (c.in == 2) input.push_back(r);
        const auto out = inst->render(input, 1000);
        ASSERT_EQ(int(out.size()), c.out);
        for (size_t i = 0; i < l.size(); ++i) {
            // The host passes doubles but the engine works in float, so an untouched sample comes
            // back rounded to float. Comparing with the plain double would fail.
            const double wantL = c.in ? double(float(l[i])) : 0.0;
            ASSERT_DOUBLE_EQ(out[0][i], wantL) << i;
            if (c.out == 2) {
                // A mono input feeding a stereo output must appear on both sides.
                ASSERT_DOUBLE_EQ(out[1][i], c.in == 2 ? double(float(r[i])) : wantL) << i;
            }
        }
    }
}

TEST_F(LevrinHost, WithoutInputsTheEngineHearsSilence) {
    auto [inst, plug] = make(2, 2, 1000);
    inst->setBlockChannels(0, 2);
    // The output buffers start at 0.7, so zeros afterwards prove that the plug-in wrote silence
    // and did not just leave the buffers alone.
    std::vector<double> l(1000, 0.7), r(1000, 0.7);
    ASSERT_TRUE(inst->process({}, {l.data(), r.data()}, 1000));
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0) << i;
        ASSERT_EQ(r[i], 0.0) << i;
    }
}

TEST_F(LevrinHost, LevelPlaneSetByTheHostRampsToItsGain) {
    auto [inst, plug] = make();
    inst->setParam(levrin::kLevelPlane, Normalized(levrin::Info[2], 6));
    // The gain ramps, so only the last sample is checked. After 9600 frames, 0.2 s, it must have
    // reached 0.25 * 1.9953, about 0.4988.
    const auto out = inst->render({std::vector<double>(9600, 0.25), std::vector<double>(9600, 0.25)}, 512);
    EXPECT_NEAR(out[0].back(), 0.25 * std::pow(10.0, 6.0 / 20), 1e-6);
    EXPECT_NEAR(out[1].back(), 0.25 * std::pow(10.0, 6.0 / 20), 1e-6);
}

TEST_F(LevrinHost, BypassFollowsTheHostAndTheParameterWithoutEcho) {
    auto [inst, plug] = make();
    tick();
    inst->setParam(iplug::kBypassParamId, 1.0);
    inst->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick();
    EXPECT_DOUBLE_EQ(plug->ParamValue(levrin::kBypassGainStaging), 1.0);
    // Edits reported up to this tick may belong to the change itself. Any that follow in the next
    // three ticks would be an echo, with bypass and parameter setting each other again and again.
    const size_t afterHost = inst->report().edits.size();
    tick(3);
    EXPECT_EQ(inst->report().edits.size(), afterHost);

    // Now the other way round: the parameter is switched off, and the plug-in has to tell the host
    // by an edit of the host's own bypass parameter.
    inst->setParam(levrin::kBypassGainStaging, 0.0);
    inst->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick();
    EXPECT_FALSE(plug->GetBypassed());
    ASSERT_FALSE(inst->report().edits.empty());
    EXPECT_EQ(inst->report().edits.back().id, iplug::kBypassParamId);
    EXPECT_EQ(inst->report().edits.back().value, 0.0);
    const size_t afterParam = inst->report().edits.size();
    tick(3);
    EXPECT_EQ(inst->report().edits.size(), afterParam);
    EXPECT_TRUE(plug->GetEngine().Inactive() == false);
}

TEST_F(LevrinHost, TrackNameAndColourComeFromTheChannelContext) {
    auto [inst, plug] = make();
    struct Case {
        int64_t argb;
        // The published colour is the RGB part with bit 24 set, so 0xFF102030 becomes 0x1102030.
        // Black is published as plain 0, without that bit.
        uint32_t published;
    } cases[] = {{0xFF102030, 0x1102030u}, {0xFF000000, 0u}};
    for (const Case& c : cases) {
        inst->setChannelContext("Kick In", c.argb);
        // The jump makes any scheduled step with a period of up to 1.5 s due at the next tick, not
        // just the 0.1 s ones.
        now += 1.5;
        tick(2);
        const int slot = plug->GetEngine().Slot();
        EXPECT_EQ(plug->GetEngine().Registry().slots[size_t(slot)].trackColour.load(), c.published);
    }
    EXPECT_EQ(plug->GetEngine().Registry().getName(plug->GetEngine().Slot()), "Kick In");
    // The name does more than label the slot: "Kick In" also selects source 39 and turns peak mode
    // on.
    EXPECT_DOUBLE_EQ(plug->ParamValue(levrin::kSource), 39);
    EXPECT_DOUBLE_EQ(plug->ParamValue(levrin::kPeakMode), 1);
    EXPECT_STREQ(plug->FormatName(), "VST3");
}

TEST_F(LevrinHost, EqModeLatenciesReachTheHost) {
    auto [inst, plug] = make();
    // Ending on mode 0 also covers the way back to the first latency. Each of the three changes
    // must ask the host for a restart, because a host reads the latency again only when told to.
    for (int mode : {1, 2, 0}) {
        levrin::eq::State s;
        s.mode = mode;
        plug->GetEditorSeam().EqSet(s);
        tick();
        EXPECT_EQ(inst->latency(), uint32_t(levrin::eq::kLatency[mode])) << mode;
    }
    EXPECT_GE(inst->report().restarts.size(), 3u);
}

TEST_F(LevrinHost, AMasterDrivesAnotherInstanceThroughHostVisibleEdits) {
    auto [m, pm] = make();
    auto [t, pt] = make();
    m->setParam(levrin::kMasterMode, 1.0);
    m->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick();
    auto& reg = pm->GetEngine().Registry();
    // Both instances tick in the same host, so the master index is in the registry before any
    // request is made.
    ASSERT_EQ(reg.masterIndex.load(), pm->GetEngine().Slot());
    const int slot = pt->GetEngine().Slot();
    reg.request(slot, levrin::kMute, 1);
    reg.request(slot, levrin::kMasterMode, 1);  // refused
    // This request follows the refused one on purpose: a refusal must not hold up or discard what
    // comes after it.
    reg.request(slot, levrin::kTargetLufs, -18);
    tick();
    EXPECT_DOUBLE_EQ(pt->ParamValue(levrin::kMute), 1);
    EXPECT_DOUBLE_EQ(pt->ParamValue(levrin::kMasterMode), 0);
    EXPECT_DOUBLE_EQ(pt->ParamValue(levrin::kTargetLufs), -18);
    bool sawMute = false, sawMaster = false;
    // Requests must reach the host as edits, or its automation and display would not follow. The
    // refused master mode must leave no edit at all, not even one that is taken back.
    for (const auto& e : t->report().edits) {
        sawMute = sawMute || (e.id == levrin::kMute && e.value == 1.0);
        sawMaster = sawMaster || e.id == levrin::kMasterMode;
    }
    EXPECT_TRUE(sawMute);
    EXPECT_FALSE(sawMaster);
    // 9600 frames give the mute time to fade out, and the last sample must then be exactly 0.
    const auto out = t->render({std::vector<double>(9600, 0.5), std::vector<double>(9600, 0.5)}, 512);
    EXPECT_EQ(out[0].back(), 0.0);
}

TEST_F(LevrinHost, StateOfTheCurrentAndThreeOlderLayoutsRestores) {
    auto [a, pa] = make();
    std::vector<double> values(20);
    for (int i = 0; i < 20; ++i) values[size_t(i)] = levrin::Info[size_t(i)].defaultValue;
    values[1] = -20;    // Target LUFS
    values[2] = 2.5;    // Level Plane
    values[5] = 3;      // Mute Group
    values[12] = 60;    // Pink Mix
    values[18] = 1;     // Solo
    values[19] = 0;     // LUFS Match Original
    const std::string text = "gsm 1\nappliedGainDb -4.5\nhasAppliedGain 1\neqMode 2\n";
    // An older layout is the same list cut short, with the text straight after it. With 18 values,
    // Solo and LUFS Match Original fall back to their defaults; with 13, Pink Mix at index 12 is
    // the last one restored. New parameters can therefore only be added at the end.
    for (int count : {20, 18, 15, 13}) {
        auto [b, pb] = make();
        const iplug::IByteChunk chunk = Chunk(count, values, text);
        // The returned position must equal the chunk size, which shows that the text was found and
        // read for this count as well.
        EXPECT_EQ(pb->UnserializeState(chunk, 0), chunk.Size()) << count;
        for (int i = 0; i < 20; ++i) {
            const double want = i < count ? values[size_t(i)] : levrin::Info[size_t(i)].defaultValue;
            EXPECT_NEAR(pb->ParamValue(i), want, 1e-6) << count << " " << i;
            EXPECT_NEAR(pb->GetEngine().Param(i), want, 1e-6) << count << " " << i;
        }
        const auto& s = pb->GetEngine().Registry().slots[size_t(pb->GetEngine().Slot())];
        EXPECT_FLOAT_EQ(s.appliedGainDb.load(), -4.5f) << count;
        // The latency shows that eqMode 2 from the text reached the engine and was not merely
        // stored.
        EXPECT_EQ(pb->GetEngine().Latency(), 3072) << count;
    }
}

TEST_F(LevrinHost, ChunksThatDoNotFitAnyLayoutLoadOnlyTheParameters) {
    // Puts a 4-byte length in front of the text, as PutStr does, but lets a case give a length
    // that does not match.
    auto prefixed = [](int32_t n, const std::string& s) {
        std::string out(4, '\0');
        std::memcpy(out.data(), &n, 4);
        return out + s;
    };
    struct Case {
        const char* what;
        std::string tail;
        // Twenty doubles take 160 bytes, and a valid text adds 4 for its length and 6 for "gsm
        // 1\n", so 170. For a bad tail the position stays at 160, and the parameters still load. A
        // length near the int limit would overflow if it were simply added to the position.
        int consumed;
    } cases[] = {
        {"no text", "", 160},
        {"not a state text", prefixed(5, "pa 1\n"), 160},
        {"length past the end", prefixed(1000, "gsm 1\n"), 160},
        {"length near the int limit", prefixed(0x7FFFFFFF, "gsm 1\n"), 160},
        {"negative length", prefixed(-5, "gsm 1\n"), 160},
        {"a state text", prefixed(6, "gsm 1\n"), 170},
    };
    for (const Case& c : cases) {
        auto [inst, plug] = make();
        iplug::IByteChunk in;
        for (int i = 0; i < 20; ++i) {
            const double v = i == 6 ? 1.0 : levrin::Info[size_t(i)].defaultValue;  // Mute on
            in.Put(&v);
        }
        in.PutBytes(c.tail.data(), int(c.tail.size()));
        EXPECT_EQ(plug->UnserializeState(in, 0), c.consumed) << c.what;
        EXPECT_DOUBLE_EQ(plug->ParamValue(levrin::kMute), 1) << c.what;
    }
}

TEST_F(LevrinHost, SavedStateReloadsIntoANewInstanceUnchanged) {
    auto [a, pa] = make();
    // Spreads the values over the range without repeating: 0.48, 0.85, 0.22 and so on. Two
    // parameters swapped on loading would then show up.
    for (int i = 0; i < 20; ++i) a->setParam(uint32_t(i), std::fmod(0.37 * (i + 1) + 0.11, 1.0));
    a->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick();
    const std::string saved = a->saveState();
    auto [b, pb] = make();
    std::string error;
    ASSERT_TRUE(b->loadState(saved, error)) << error;
    EXPECT_EQ(pb->GetEngine().SaveState(), pa->GetEngine().SaveState());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pb->ParamValue(i), pa->ParamValue(i)) << levrin::Info[size_t(i)].name;
    // Saving again must give the same bytes, so repeated saving and loading cannot drift.
    EXPECT_EQ(b->saveState(), saved);
}

TEST_F(LevrinHost, TheAudioPathNeitherAllocatesNorLocksAlsoWhenChannelsChange) {
    // Without the probe the counts would prove nothing, so the test is skipped instead of passing.
    if (!AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked into this program";
    auto [inst, plug] = make(2, 2, 512);
    levrin::eq::State s;
    s.mode = 2;
    // A dynamic band in mode 2 brings the equalizer's work into the measured blocks. The change to
    // mono and back happens between renders without a new setup, so buffers cannot be made to fit
    // at that point.
    s.bands[0].used = true;
    s.bands[0].dynamic = true;
    plug->GetEditorSeam().EqSet(s);
    tick();
    const auto l = noise(4096, 5), r = noise(4096, 6);
    inst->render({l, r}, 512);
    inst->setBlockChannels(1, 1);
    inst->render({l}, 512);
    inst->setBlockChannels(2, 2);
    inst->render({l, r}, 512);
    EXPECT_EQ(inst->processAllocations(), 0u);
    EXPECT_EQ(inst->processLocks(), 0u);
}

TEST_F(LevrinHost, ManyInstancesShareTheSessionAndTheLastTwoRunWithoutASlot) {
    std::vector<std::pair<std::unique_ptr<Instance>, Levrin*>> all;
    for (int i = 0; i < 130; ++i) {
        all.push_back(make(2, 2, 256));
        ASSERT_TRUE(all.back().second);
    }
    // Slots are handed out from the lowest free one, so this holds only if no other instance in
    // the program is alive.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(all[size_t(i)].second->GetEngine().Slot(), i);
    const auto l = noise(2000, 8), r = noise(2000, 9);
    for (int i = 128; i < 130; ++i) {
        auto& [inst, plug] = all[size_t(i)];
        EXPECT_EQ(plug->GetEngine().Slot(), -1);
        // An instance without a slot passes audio through even with mute and a level change set,
        // and it must not use -1 as an index.
        inst->setParam(levrin::kMute, 1.0);
        inst->setParam(levrin::kLevelPlane, 1.0);
        const auto out = inst->render({l, r}, 256);
        for (size_t k = 0; k < l.size(); ++k) {
            ASSERT_DOUBLE_EQ(out[0][k], double(float(l[k]))) << k;
            ASSERT_DOUBLE_EQ(out[1][k], double(float(r[k]))) << k;
        }
    }
    // Destroying an instance frees its slot, and the next instance takes that gap at 77.
    all[77] = {};
    auto again = make();
    EXPECT_EQ(again.second->GetEngine().Slot(), 77);
}

TEST_F(LevrinHost, AHostBlockReachesTheEngineAtConsecutiveTimelinePositions) {
    auto [inst, plug] = make(2, 2, 1000);
    auto& reg = plug->GetEngine().Registry();
    auto& slot = reg.slots[size_t(plug->GetEngine().Slot())];
    // The count is shared by the whole program, so the matching fetch_sub at the end is needed;
    // otherwise instances in later tests would go on recording.
    reg.phaseCaptureCount.fetch_add(1);  // every instance records its mono mix while a learn runs
    inst->transport().playing = true;
    inst->transport().samplePos = 48000;
    std::vector<double> l(1000), r(1000);
    // Multiples of 1/4096 are exact in float, and both sides are equal, so the mono mix equals the
    // input and can be compared without a tolerance.
    for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = double(i) / 4096;
    inst->render({l, r}, 1000);
    EXPECT_EQ(slot.captureStart.load(), 48000);
    // The end is exclusive: 48000 plus 1000 frames. A sample sits at its timeline position modulo
    // the ring length, whatever the block it came in.
    EXPECT_EQ(slot.captureEnd.load(), 49000);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(slot.captureRing[(48000 + i) % levrin::SessionRegistry::kCaptureLength], float(l[i])) << i;

    // A stopped transport gives no position, and nothing is recorded.
    inst->transport().playing = false;
    inst->render({l, r}, 1000);
    EXPECT_EQ(slot.captureEnd.load(), 49000);
    reg.phaseCaptureCount.fetch_sub(1);
}

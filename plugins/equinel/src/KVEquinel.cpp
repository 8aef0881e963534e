/*
 * Connects one plug-in instance's engine to the host, the link block and the editor. The audio
 * thread runs ProcessBlock, which hands the parameter values to the engine and publishes its
 * report in atomics. OnIdle does the slow work: it retries the shared block, refreshes the track
 * key, pairs, measures latency and fills the display. Its results go back to the engine through
 * autoChannel and dryDelay. A new pairing therefore reaches the latency measurement only after the
 * engine has reported the channel it uses.
 */
#include "KVEquinel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "editor.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/vst/module_entry.h"

namespace equinel {

// Instances compare only these hashes, so both constants must be the same in every one of them. 0
// is kept for no name: an empty name gives it, and a real hash of 0 becomes 1.
uint64_t TrackKey(const std::string& name) {
    if (name.empty()) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned char b : name) h = (h ^ b) * 0x100000001B3ull;
    return h == 0 ? 1 : h;
}

// Monotonic, so setting the system clock does not move it. Only the difference between two calls
// has a meaning; heartbeats need LinkNowMs instead.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A mean square of 0.01 gives -20.691. Zero, negative and NaN values fail the comparison and give
// kNoLufs, so the logarithm never sees them.
double Lufs(double meanSquare) { return meanSquare > 0 ? 10.0 * std::log10(meanSquare) - 0.691 : ui::kNoLufs; }

}  // namespace equinel

namespace {
using namespace equinel;

iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    // Mono to mono, mono to stereo and stereo to stereo; a stereo input cannot be paired with a
    // mono output.
    c.channelIOStr = "1-1 1-2 2-2";
    c.pluginName = c.productName = "KV Equinel";
    c.mfrName = "Kelvane Audio";
    // Major version in the upper 16 bits, then a byte each for minor and patch: this is 1.0.5.
    // Snapshot and createFactory spell the same version as text, so the three must change
    // together.
    c.vendorVersion = 0x00010005;
    c.uniqueID = iplug::FourCC("Eqnl");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesChunks = false;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = c.plugMinWidth = c.plugMaxWidth = 560;
    c.plugHeight = c.plugMinHeight = c.plugMaxHeight = 560;
    c.plugHostResize = false;
    c.bundleID = "audio.kelvane.equinel";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// Match and Chain are declared without this flag, so a host can automate those two.
constexpr int kNoAuto = iplug::IParam::kFlagCannotAutomate;
}  // namespace

KVEquinel::KVEquinel(const iplug::InstanceInfo& info) : IPlugVST3(info, makeConfig()), id(NewInstanceId()) {
    // The destructor releases claims under this same id, so the engine must have it before its
    // first block.
    engine.id = id;
    // Counted in before the block is opened, so that the module's exit cannot unmap it under this
    // instance.
    EnterLink();
    // Mapped here on the main thread: the audio thread must never be the first to ask.
    seenBlock = &GetLinkBlock();
    GetParam(kParamMode)->InitEnum("Mode", 0, {"Send", "Receive"}, kNoAuto);
    iplug::IParam* ch = GetParam(kParamChannel);
    // The parameter is 0 for Auto and 1 to 16 for the channels as shown; block indexes are one
    // lower, so 16 means channels[15].
    ch->InitInt("Link channel", 0, 0, 16, "", kNoAuto);
    ch->SetDisplayText(0, "Auto");
    for (int i = 1; i <= 16; ++i) ch->SetDisplayText(i, std::to_string(i).c_str());
    GetParam(kParamMeasure)->InitEnum("Measure", 0, {"Momentary 400 ms", "Short-term 3 s", "Integrated"}, kNoAuto);
    // The exponential shape gives the short times more of the control's travel across the range of
    // 0.02 to 10 s.
    GetParam(kParamResponse)->InitDouble("Response", 0.05, 0.02, 10, 0.01, "s", kNoAuto, "", iplug::IParam::ShapeExp());
    GetParam(kParamRange)->InitDouble("Range", 24, 1, 40, 1, "dB", kNoAuto);
    GetParam(kParamMatch)->InitBool("Match", true, "", 0, "", "Off", "On");
    GetParam(kParamChain)->InitBool("Chain", true, "", 0, "", "Off", "On");
    InstallEditor(*this);
}

KVEquinel::~KVEquinel() {
    LinkBlock& block = GetLinkBlock();
    // Tries all 16 channels in both roles, without relying on which one the engine last reported.
    for (int c = 0; c < kChannels; ++c) ReleaseChannel(block, c, id);
    // The engine may not have processed since the process moved to the shared block.
    if (engine.lastBlock && engine.lastBlock != &block)
        for (int c = 0; c < kChannels; ++c) ReleaseChannel(*engine.lastBlock, c, id);
    // Comes last, because this instance's count is what keeps the block mapped for the releases
    // above.
    LeaveLink();
}

void KVEquinel::OnReset() { engine.Reset(GetSampleRate()); }

void KVEquinel::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    EngineSettings s;
    s.receive = GetParam(kParamMode)->Int() == 1;
    s.linkChannel = std::clamp(int(GetParam(kParamChannel)->Value()), 0, 16);
    const int m = int(GetParam(kParamMeasure)->Value());
    // Anything other than 0 or 1 becomes 2, so the engine gets no measure outside 0 to 2.
    s.measure = m == 0 ? 0 : m == 1 ? 1 : 2;
    s.match = GetParam(kParamMatch)->Value() >= 0.5;
    s.rangeDb = GetParam(kParamRange)->Value();
    s.responseS = GetParam(kParamResponse)->Value();
    s.playing = GetTransportIsRunning();
    s.chainOff = GetParam(kParamChain)->Value() < 0.5;
    s.trackKey = trackKey.load(std::memory_order_relaxed);
    const EngineReport r = engine.Process(inputs, NInChansConnected(), outputs, NOutChansConnected(), nFrames,
                                          GetLinkBlock(), s);
    // Without a finished block the earlier readings stand, and lastBlockMs grows old, which is how
    // Snapshot notices that audio has stopped.
    if (!r.blockDone) return;
    const auto relaxed = std::memory_order_relaxed;
    // Each value is stored on its own, so the display may combine readings from two neighbouring
    // blocks. None of them guards other data, so relaxed order is enough.
    lastBlockMs.store(r.nowMs, relaxed);
    reportedChannel.store(r.channel, relaxed);
    noChannel.store(r.noChannel, relaxed);
    // Each mode writes only its own readings; after a switch, those of the other mode keep their
    // last values.
    if (s.receive) {
        inputLufs.store(Lufs(r.ownValue), relaxed);
        outputLufs.store(Lufs(r.outputValue), relaxed);
        gainDb.store(r.gainDb, relaxed);
        atLimit.store(r.atLimit, relaxed);
        tunnelReady.store(r.tunnelReady, relaxed);
    } else {
        momentaryLufs.store(Lufs(r.inputMomentary), relaxed);
        shortTermLufs.store(Lufs(r.inputShortTerm), relaxed);
        integratedLufs.store(Lufs(r.inputIntegrated), relaxed);
    }
}

// Does its work only for a receiver on Auto. In other settings it clears both the pairer and the
// engine's channel, so a return to Auto does not start from an old pairing.
void KVEquinel::UpdatePairing(int64_t nowMs) {
    if (GetParam(kParamMode)->Int() != 1 || int(GetParam(kParamChannel)->Value()) != 0) {
        pairer.Reset();
        engine.autoChannel.store(-1, std::memory_order_relaxed);
        return;
    }
    float history[kHistory];
    const uint64_t count = engine.ownHistoryCount.load(std::memory_order_acquire);
    const int n = int(std::min<uint64_t>(count, kHistory));
    // Unrolls the ring into the oldest-first order that the pairer expects: a count of 300 copies
    // values 44 to 299, from slots 44 to 255 and then 0 to 43.
    for (int i = 0; i < n; ++i) history[i] = Load(engine.ownHistory[(count - uint64_t(n) + uint64_t(i)) % kHistory]);
    pairer.Update(GetLinkBlock(), id, trackKey.load(std::memory_order_relaxed), history, n, nowMs);
    engine.autoChannel.store(pairer.channel, std::memory_order_relaxed);
}

// Uses two clocks: t spaces the jobs below, while now is compared with heartbeats that other
// processes wrote.
void KVEquinel::OnIdle() {
    const double t = steadyClock();
    const int64_t now = LinkNowMs();
    // A process that took its local block (the shared object was refused or held while its
    // last user removed it) links with other processes as soon as the shared one can be had.
    RetrySharedLink(t);
    // Channels and frame positions of the old block mean nothing in the new one, so pairing and
    // latency start over. With t at 0 or more, the times of -10 make both jobs due in this same
    // tick.
    if (const LinkBlock* block = &GetLinkBlock(); block != seenBlock) {
        seenBlock = block;
        pairer.Reset();
        engine.autoChannel.store(-1, std::memory_order_relaxed);
        detector.Reset();
        latencyChannel = -1;
        lastPairTime = lastLatencyTime = -10;
    }
    // Runs before the pairing, so that a renamed track is matched under its new key in the same
    // tick.
    if (t - lastKeyTime >= 1.0) {
        lastKeyTime = t;
        trackKey.exchange(TrackKey(HostTrackName()));
    }
    if (t - lastPairTime >= 0.25) {
        lastPairTime = t;
        UpdatePairing(now);
    }
    if (t - lastLatencyTime >= 0.5) {
        lastLatencyTime = t;
        const int ch = GetParam(kParamMode)->Int() == 1 ? reportedChannel.load(std::memory_order_relaxed) : -1;
        // A delay measured on one channel says nothing about another. A sender gets ch -1, for
        // which the detector only answers its reset latency, so dryDelay becomes 0.
        if (ch != latencyChannel) {
            detector.Reset();
            latencyChannel = ch;
        }
        engine.dryDelay.store(std::clamp(detector.Update(GetLinkBlock(), ch, engine), 0, kMaxDryDelay),
                              std::memory_order_relaxed);
    }
    if (t - lastSnapshotTime >= 1.0 / 30) {
        using iplug::igraphics::GetEditorGraphics;
        if (iplug::igraphics::IGraphics* g = GetEditorGraphics(*this)) {
            if (auto* display = dynamic_cast<DisplayControl*>(g->GetControlWithTag(0))) {
                // Set only when a display was found, so a newly opened editor is filled on the
                // next idle tick.
                lastSnapshotTime = t;
                display->data = Snapshot(now);
                // Passing false asks for a redraw without triggering the control's action.
                display->SetDirty(false);
            }
        }
    }
}

equinel::ui::DisplayData KVEquinel::Snapshot(int64_t now) const {
    ui::DisplayData d;
    const auto relaxed = std::memory_order_relaxed;
    d.receive = GetParam(kParamMode)->Int() == 1;
    const int linkParam = int(GetParam(kParamChannel)->Value());
    d.autoMode = linkParam <= 0;
    d.measure = std::clamp(int(GetParam(kParamMeasure)->Value()), 0, 2);
    d.match = GetParam(kParamMatch)->Value() >= 0.5;
    d.rangeDb = GetParam(kParamRange)->Value();
    d.responseS = GetParam(kParamResponse)->Value();
    d.settingsOpen = settingsOpen;
    d.hostOnly = !LinkBlockIsShared();
    d.version = "v1.0.5";
    // Zero-based: a receiver on Auto shows the pairer's choice, a sender on Auto the channel its
    // engine reported, and a fixed setting of 5 gives 4. -1 stands for no channel and is shown as
    // 0.
    int index = d.autoMode ? (d.receive ? pairer.channel : reportedChannel.load(relaxed)) : linkParam - 1;
    if (index >= kChannels) index = -1;
    d.shownChannel = index + 1;
    d.pairedBy = d.autoMode && d.receive && (pairer.pairedBy == 1 || pairer.pairedBy == 2) ? pairer.pairedBy : 0;
    // The same limit as kAliveMs: an age of 749 ms still counts as fresh, 750 does not.
    const bool stale = now - lastBlockMs.load(relaxed) > 749;
    const LinkBlock& block = GetLinkBlock();
    if (d.receive) {
        double value = 0;
        d.linkState = 0;
        if (index >= 0 && Load(block.channels[index].senderId) != 0) {
            const LinkChannel& c = block.channels[index];
            // State 2 means that the id still stands but its beat is not recent. The last loudness
            // is shown even then, whereas a free channel leaves value at 0 and so shows kNoLufs.
            d.linkState = BeatYoungerThan(Load(c.senderBeatMs), now, kAliveMs) ? 1 : 2;
            value = d.measure == 0 ? Load(c.momentaryMeanSquare)
                    : d.measure == 1 ? Load(c.shortTermMeanSquare)
                                     : Load(c.integratedMeanSquare);
        }
        d.senderLufs = Lufs(value);
        d.inputLufs = stale ? ui::kNoLufs : inputLufs.load(relaxed);
        d.outputLufs = stale ? ui::kNoLufs : outputLufs.load(relaxed);
        d.gainDb = gainDb.load(relaxed);
        d.atLimit = atLimit.load(relaxed);
        d.chainOff = GetParam(kParamChain)->Value() < 0.5;
        d.dryAvailable = !stale && tunnelReady.load(relaxed);
        // 480 frames at 48000 Hz give 10 ms. The lower bound on the rate avoids a division by
        // zero.
        d.latencyMs = engine.dryDelay.load(relaxed) * 1000.0 / std::max(GetSampleRate(), 1.0);
    } else {
        bool problem = noChannel.load(relaxed);
        if (!problem && index >= 0) {
            const LinkChannel& c = block.channels[index];
            const uint64_t sid = Load(c.senderId);
            // Another sender counts as holding the channel until its beat is 5000 ms old, the age
            // at which it may be overtaken, not the 750 ms used for alive.
            problem = sid != 0 && sid != id && BeatYoungerThan(Load(c.senderBeatMs), now, kStaleSenderMs);
        }
        if (problem) {
            d.linkState = 3;
        } else if (index >= 0) {
            const LinkChannel& c = block.channels[index];
            d.receiverGainDb = Load(c.receiverGainDb);
            d.linkState = Load(c.receiverId) != 0 && BeatYoungerThan(Load(c.receiverBeatMs), now, kAliveMs) ? 1 : 0;
        }
        d.momentaryLufs = stale ? ui::kNoLufs : momentaryLufs.load(relaxed);
        d.shortTermLufs = stale ? ui::kNoLufs : shortTermLufs.load(relaxed);
        // The integrated reading stays when audio stops, while the two short windows go blank.
        d.integratedLufs = integratedLufs.load(relaxed);
    }
    return d;
}

void KVEquinel::OnParamChangeUI(int paramIdx, iplug::EParamSource) {
    // Of the parameters, only Mode decides which controls are visible.
    if (paramIdx == kParamMode) UpdateGroups();
}

void KVEquinel::UpdateGroups() {
    iplug::igraphics::IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    const bool receive = GetParam(kParamMode)->Int() == 1;
    g->ForControlInGroup("rx", [&](iplug::igraphics::IControl* c) { c->Hide(!receive); });
    // The rx group appears in both receiver views, while rxmain and settings take each other's
    // place. A sender hides all three.
    g->ForControlInGroup("rxmain", [&](iplug::igraphics::IControl* c) { c->Hide(!(receive && !settingsOpen)); });
    g->ForControlInGroup("settings", [&](iplug::igraphics::IControl* c) { c->Hide(!(receive && settingsOpen)); });
    // The display follows at once, not at the next idle tick.
    if (auto* display = dynamic_cast<DisplayControl*>(g->GetControlWithTag(0))) {
        display->data.receive = receive;
        display->data.settingsOpen = settingsOpen;
    }
    if (iplug::IEditor* editor = GetEditor()) editor->SetAllControlsDirty();
}

void KVEquinel::SetSettingsOpen(bool open) {
    // Must be set first, because UpdateGroups reads it for the groups and copies it to the
    // display.
    settingsOpen = open;
    UpdateGroups();
}

Steinberg::IPluginFactory* equinel::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    // kDistributable is left out of the flags: ProcessBlock and OnIdle work on members of one
    // object, so a host must not split processor and controller across machines.
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Equinel", kSimpleModeSupported, "Fx|Tools", "",
                                   "1.0.5", "VST 3.8.1"),
                     iplug::MakePlug<KVEquinel>);
    return f;
}

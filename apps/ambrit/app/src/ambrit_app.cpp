// KV Ambrit's app object: configuration, the three entry points and the engine sync.
#include "ambrit/ambrit_app.h"

#include "ambrit/pick_files.h"
#include "ambrit/state_chunk.h"
#include "ambrit_ui/main_view.h"

#include <cmath>
#include <filesystem>

namespace ambrit_app {

iplug::Config AmbritConfig() {
    iplug::Config c;
    c.nParams = 0;
    c.nPresets = 1;
    c.channelIOStr = "2-2";
    c.pluginName = "KV Ambrit";
    c.productName = "KV Ambrit";
    c.mfrName = "Kelvane Audio";
    // Packed as major, minor and patch in one byte each: 65536 + 256 + 2 = 65794, version 1.1.2.
    c.vendorVersion = (1 << 16) | (1 << 8) | 2;
    c.uniqueID = iplug::FourCC("Ambr");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesMidiIn = c.plugDoesMidiOut = c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = 1584;
    c.plugHeight = 992;
    c.plugMinWidth = 528;
    c.plugMinHeight = 330;
    c.plugMaxWidth = 4752;
    c.plugMaxHeight = 2976;
    c.plugHostResize = false;
    c.bundleID = "com.kelvaneaudio.app.ambrit";
    c.appGroupID = "com.kelvaneaudio.shared";
    return c;
}

kelvane::AnalysisSettings InitialAnalysisSettings() {
    kelvane::AnalysisSettings s;
    s.smoothing = 1.0 / 6;
    s.decay = 20;
    s.hold = 0;
    s.averaging = 0.5;
    s.historyLength = 60;
    s.band = -1;
    const double edges[5] = {60, 200, 500, 2000, 6000};
    for (int i = 0; i < 5; ++i) s.edges[i] = edges[i];
    return s;
}

std::int32_t FadeSamplesFor(double rate) {
    // lround rounds halves away from zero, so 44100 Hz gives 661.5 and thus 662 samples.
    const long n = std::lround(0.015 * rate);
    return std::int32_t(n < 16 ? 16 : n);
}

}  // namespace ambrit_app

// Members are built in the header's order, not this list's: the renderer before the engine that
// refers to it, the engine before the presets. Keep that order when adding members.
KVAmbrit::KVAmbrit(const iplug::InstanceInfo& info)
    : iplug::IPlugAPP(info, ambrit_app::AmbritConfig()),
      scopeTap(std::make_unique<kelvane::ScopeTap>()),
      engine(renderer),
      presets(engine) {
    analysis.settings = ambrit_app::InitialAnalysisSettings();
    // A plain pointer without ownership. The tap is declared before the renderer and so is
    // destroyed after it.
    renderer.tap = scopeTap.get();
    renderer.fadeSamples = ambrit_app::FadeSamplesFor(48000);
    renderer.filterProcessor.prepare(48000);
    // The engine runs at 48 kHz until a device reports its rate.
    engine.configure(48000);

    mMakeGraphicsFunc = [this] { return iplug::igraphics::MakeGraphics(*this, 1584, 992, 30, 1.0f); };
    mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { ambrit_ui::BuildMainView(*this, g); };
}

KVAmbrit::~KVAmbrit() = default;

bool KVAmbrit::SerializeState(iplug::IByteChunk& chunk) const {
    std::vector<std::uint8_t> bytes;
    kelvane::appendStateChunk(bytes, presets.stateText());
    chunk.PutBytes(bytes.data(), int(bytes.size()));
    return true;
}

int KVAmbrit::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    std::string text;
    // Read into a local, so a refused chunk leaves an already parked state and both flags as they
    // were.
    const int end = kelvane::readStateChunk(chunk.GetData(), chunk.Size(), startPos, text);
    if (end < 0) return end;
    // Applied on the UI thread by the next SyncEngine.
    pendingState = std::move(text);
    statePending = true;
    // Unlike statePending, this is not cleared when the state is applied, so the default preset
    // stays out on later ticks too.
    stateReceived = true;
    return end;
}

void KVAmbrit::OnIdle() {
    if (!defaultHandled && !stateReceived) {
        // The second tick: a state restored by the host before it wins over the default preset.
        if (idleTicks++ >= 1) {
            // Set before the file is looked for: a missing preset is tried once, not on every
            // tick.
            defaultHandled = true;
            const std::string& path = presets.settings.defaultPreset;
            std::error_code ec;
            if (!path.empty() && std::filesystem::exists(path, ec)) presets.load(path);
        }
    }
    SyncEngine();
    // Until the window exists (never in a headless run) this is tried again on every tick.
    if (!windowStyled) windowStyled = ambrit_app::KelvaneStyleAppWindow();
}

void KVAmbrit::ProcessBlock(iplug::sample**, iplug::sample** outputs, int frames) {
    // The inputs are ignored; exactly two output channels are written.
    renderer.process(outputs[0], outputs[1], frames);
}

void KVAmbrit::OnReset() {
    const double rate = GetSampleRate();
    // The renderer's values change here at once, while the engine's rate is only published for the
    // UI thread to pick up.
    renderer.fadeSamples = ambrit_app::FadeSamplesFor(rate);
    renderer.filterProcessor.prepare(rate);
    pendingRate.exchange(rate);
}

void KVAmbrit::SyncEngine() {
    // Taking the rate and clearing it is one atomic step, so a rate published meanwhile is not
    // overwritten. Zero means nothing is pending, and of several rates between two ticks only the
    // last counts.
    const double rate = pendingRate.exchange(0.0);
    if (rate > 0) engine.configure(rate);
    // The state comes after the rate, so it is restored into an engine already set to the device's
    // rate.
    if (statePending) {
        statePending = false;
        presets.restoreState(pendingState);
        pendingState.clear();
    }
    engine.poll();
    kelvane::selectPendingB(engine, presets.pendingB);
    FeedAnalysis();
}

void KVAmbrit::FeedAnalysis() {
    // analysisRate starts at 0, so the first call prepares both analyzers; later calls do so only
    // when the rate changes. It must be set before the division below.
    if (engine.sampleRate != analysisRate) {
        analysisRate = engine.sampleRate;
        analysis.analyzerA.prepare(analysisRate);
        analysis.analyzerB.prepare(analysisRate);
    }
    scopeTap->read(tapFrames, tapPositions);
    tapTimes.resize(tapPositions.size());
    // Sample positions become seconds: 24000 at 48 kHz is 0.5.
    for (std::size_t i = 0; i < tapPositions.size(); ++i) tapTimes[i] = double(tapPositions[i]) / analysisRate;
    analysis.feed(tapFrames, tapTimes, scopeTap->carriesB());
}

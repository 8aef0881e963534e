#pragma once
// KV Ambrit's app object: the one instance the app host makes. It owns the scope tap, the
// renderer, the loader engine, the preset manager and the live analysis. ProcessBlock (audio
// thread) runs only the renderer; OnReset publishes the device rate; OnIdle and the view's
// IsDirty (UI thread) bring the engine up to date through SyncEngine.
#include "ambrit/engine.h"
#include "ambrit/live_analysis.h"
#include "ambrit/preset_manager.h"
#include "ambrit/renderer.h"
#include "ambrit/scope_tap.h"
#include "iplug/IPlugAPP.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrit_app {
// The app's configuration as the wrapper gets it.
iplug::Config AmbritConfig();
// The analysis settings the app starts with.
kelvane::AnalysisSettings InitialAnalysisSettings();
// 15 ms of the rate in samples, never below 16.
std::int32_t FadeSamplesFor(double rate);
}  // namespace ambrit_app

// 64-byte aligned: the renderer's ring counters sit on their own cache lines.
class alignas(64) KVAmbrit final : public iplug::IPlugAPP {
public:
    explicit KVAmbrit(const iplug::InstanceInfo& info);
    ~KVAmbrit() override;

    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void OnIdle() override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int frames) override;
    void OnReset() override;

    void SyncEngine();
    void FeedAnalysis();

    std::unique_ptr<kelvane::ScopeTap> scopeTap;
    kelvane::Renderer renderer;
    kelvane::Engine engine;
    std::atomic<double> pendingRate{0.0};
    kelvane::PresetManager presets;
    kelvane::LiveAnalysis analysis;
    double analysisRate = 0;
    std::vector<kelvane::ScopeTap::Frame> tapFrames;
    std::vector<std::int64_t> tapPositions;
    std::vector<double> tapTimes;
    std::string pendingState;
    bool statePending = false;
    bool stateReceived = false;
    bool defaultHandled = false;
    std::int32_t idleTicks = 0;
    bool windowStyled = false;
};

#pragma once
// The plug-in object of KV Equinel: seven parameters, the engine on the audio thread, and on
// the idle timer the track key, auto-pairing, latency detection and the editor snapshot.
// No state chunk: the framework keeps the parameter values.
#include <atomic>
#include <cstdint>
#include <string>

#include "display_data.h"
#include "engine.h"
#include "iplug/IPlugVST3.h"
#include "pairing.h"

namespace equinel {

enum Param { kParamMode = 0, kParamChannel, kParamMeasure, kParamResponse, kParamRange, kParamMatch, kParamChain, kNumParams };

// 64-bit FNV-1a of the name's bytes from the project's own start value; "" gives 0, a hash
// of 0 becomes 1.
uint64_t TrackKey(const std::string& name);
// Seconds of the monotonic clock.
double SteadySeconds();
// 10 log10(ms) - 0.691, -infinity when not positive.
double Lufs(double meanSquare);

}  // namespace equinel

class KVEquinel final : public iplug::IPlugVST3 {
public:
    explicit KVEquinel(const iplug::InstanceInfo& info);
    ~KVEquinel() override;

    void OnReset() override;
    // Audio thread: settings from the parameters, the engine, the readouts. No allocation, no lock.
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // Main thread: the shared block while the local one is in use (1 s), track key (1 s),
    // pairing (0.25 s), latency (0.5 s), snapshot (1/30 s, editor open).
    void OnIdle() override;
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;

    void SetSettingsOpen(bool open);
    bool SettingsOpen() const { return settingsOpen; }
    // Shows and hides the groups "rx", "rxmain" and "settings" by Mode and the settings page.
    void UpdateGroups();
    void UpdatePairing(int64_t nowMs);
    std::string HostTrackName() const { return GetHostTrackName(); }
    // The editor's snapshot from the parameters, readouts and the link block at nowMs.
    equinel::ui::DisplayData Snapshot(int64_t nowMs) const;

    uint64_t Id() const { return id; }
    const equinel::Engine& GetEngine() const { return engine; }
    const equinel::AutoPairer& Pairer() const { return pairer; }
    const equinel::LatencyDetector& Detector() const { return detector; }

    // The steady clock of the idle intervals; tests set their own.
    double (*steadyClock)() = &equinel::SteadySeconds;

private:
    uint64_t id;
    equinel::Engine engine;
    equinel::AutoPairer pairer;
    equinel::LatencyDetector detector;
    std::atomic<uint64_t> trackKey{0};

    // Readouts of the audio thread (relaxed).
    std::atomic<int64_t> lastBlockMs{0};
    std::atomic<int> reportedChannel{-1};
    std::atomic<bool> noChannel{false};
    std::atomic<double> momentaryLufs{equinel::ui::kNoLufs}, shortTermLufs{equinel::ui::kNoLufs},
        integratedLufs{equinel::ui::kNoLufs};
    std::atomic<double> inputLufs{equinel::ui::kNoLufs}, outputLufs{equinel::ui::kNoLufs};
    std::atomic<double> gainDb{0};
    std::atomic<bool> atLimit{false}, tunnelReady{false};

    // The block the idle work last read: pairing and latency start over when it changes.
    const equinel::LinkBlock* seenBlock = nullptr;
    double lastKeyTime = -10, lastPairTime = -10, lastLatencyTime = -10, lastSnapshotTime = -1;
    int latencyChannel = -1;
    bool settingsOpen = false;
};

namespace equinel {
// The module's factory with its one class.
Steinberg::IPluginFactory* createFactory();
inline const kv::vst::Uid& classId() {
    static const kv::vst::Uid id(0x4B564551, 0x6E1C52D9, uint32_t(iplug::FourCC("Kelv")), uint32_t(iplug::FourCC("Eqnl")));
    return id;
}
}  // namespace equinel

#pragma once
// The plug-in object of KV Orvane: 29 parameters from one table, the matrix engine, and
// the meter snapshot and scope ring the panel reads.
#include <atomic>
#include <functional>
#include <memory>

#include "iplug/IPlugVST3.h"
#include "matrix_engine.h"

namespace brann {

enum ParamKind { kKindDouble = 0, kKindSwitch = 1, kKindList = 2 };

// One row of the parameter table.
struct ParamRow {
    const char* name;
    const char* id;  // also the field name in Settings
    int kind;
    double min, max, def, step;
    const char* unit;
};

inline constexpr int kNumParams = 29;
// The row for a parameter index (0..28).
const ParamRow& paramInfo(int index);
inline constexpr const char* routingNames[4] = {"Stereo", "Encode L/R to M/S", "Decode M/S to L/R", "M/S in and out"};

// Settings from the parameters' plain values, in table order.
Settings settingsFromValues(const double (&values)[kNumParams]);

// What the panel's meters show.
struct Meter {
    double correlation = 0;  // -1..+1
    double balanceDb = 0;    // channel 2 against channel 1, -60..+60
    double peak = 0;         // linear
    bool valid = false;
};

// Correlation and balance from the engine's accumulators.
Meter meterFrom(const MatrixEngine& engine);

}  // namespace brann

class Orvane final : public iplug::IPlugVST3 {
public:
    explicit Orvane(const iplug::InstanceInfo& info);

    void OnReset() override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;

    // For the panel: a copy of the latest snapshot (any thread), and the scope ring.
    brann::Meter meterSnapshot() const;
    std::function<brann::Meter()> meterFunction() const {
        return [this] { return meterSnapshot(); };
    }
    brann::ScopeBuffer& scopeRing() { return *scopeRing_; }
    const brann::MatrixEngine& engine() const { return engine_; }

private:
    brann::MatrixEngine engine_;
    std::unique_ptr<brann::ScopeBuffer> scopeRing_;
    // The snapshot, field by field as relaxed atomics: a reader may mix two blocks.
    std::atomic<double> meterCorrelation_{0}, meterBalanceDb_{0}, meterPeak_{0};
    std::atomic<bool> meterValid_{false};
};

namespace orvane {
// The module's factory with its one class.
Steinberg::IPluginFactory* createFactory();
inline const kv::vst::Uid& classId() {
    static const kv::vst::Uid id(0x4B564F52, 0x9D3E61A7, uint32_t(iplug::FourCC("BrHo")), uint32_t(iplug::FourCC("Orvn")));
    return id;
}
}  // namespace orvane

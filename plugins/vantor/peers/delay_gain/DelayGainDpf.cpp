// "Delay Gain DPF": a stereo delay of a whole number of samples, reported as the latency,
// followed by a gain in dB. Built with DPF's own VST3 and CLAP implementations, so the comparison
// host is proven against two outside readings of both interfaces. DPF keeps both parameters in
// the plug-in's state.
#include "DistrhoPlugin.hpp"

#include <cmath>
#include <vector>

START_NAMESPACE_DISTRHO

namespace {
constexpr uint32_t kMaxDelay = 200000;  // samples
enum : uint32_t { kDelay, kGain, kParamCount };
}  // namespace

class DelayGainDpf : public Plugin {
public:
    DelayGainDpf() : Plugin(kParamCount, 0, 1), ring_{std::vector<float>(kMaxDelay + 1), std::vector<float>(kMaxDelay + 1)} {
        setLatency(0);
    }

protected:
    const char* getLabel() const override { return "DelayGainDPF"; }
    const char* getDescription() const override { return "Whole-sample delay reported as latency, and a gain"; }
    const char* getMaker() const override { return "Interop Peers"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('D', 'g', 'D', 'p'); }

    void initParameter(uint32_t index, Parameter& p) override {
        p.hints = kParameterIsAutomatable;
        if (index == kDelay) {
            p.hints |= kParameterIsInteger;
            p.name = "Delay";
            p.symbol = "delay";
            p.unit = "samples";
            p.ranges.def = 0.0f;
            p.ranges.min = 0.0f;
            p.ranges.max = float(kMaxDelay);
        } else {
            p.name = "Gain";
            p.symbol = "gain";
            p.unit = "dB";
            p.ranges.def = 0.0f;
            p.ranges.min = -60.0f;
            p.ranges.max = 12.0f;
        }
    }

    // One text state, so that DPF offers its state extension in every format.
    void initState(uint32_t, State& state) override {
        state.key = "note";
        state.defaultValue = "";
        state.label = "Note";
    }
    void setState(const char*, const char* value) override { note_ = value; }

    float getParameterValue(uint32_t index) const override { return index == kDelay ? float(delay_) : gainDb_; }
    void setParameterValue(uint32_t index, float value) override {
        if (index == kGain) {
            gainDb_ = value;
            return;
        }
        const uint32_t d = uint32_t(std::lround(std::fmin(std::fmax(value, 0.0f), float(kMaxDelay))));
        if (d != delay_) {
            delay_ = d;
            setLatency(d);
        }
    }

    void activate() override {
        for (auto& r : ring_) std::fill(r.begin(), r.end(), 0.0f);
        pos_ = 0;
    }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        const float g = std::pow(10.0f, gainDb_ / 20.0f);
        const uint32_t len = kMaxDelay + 1;
        uint32_t pos = pos_;
        for (uint32_t c = 0; c < 2; ++c) {
            pos = pos_;
            float* r = ring_[c].data();
            for (uint32_t i = 0; i < frames; ++i) {
                r[pos] = inputs[c][i];  // inputs and outputs may share memory
                const uint32_t back = pos >= delay_ ? pos - delay_ : pos + len - delay_;
                outputs[c][i] = r[back] * g;
                pos = pos + 1 == len ? 0 : pos + 1;
            }
        }
        pos_ = pos;
    }

private:
    float gainDb_ = 0.0f;
    String note_;
    uint32_t delay_ = 0;
    std::vector<float> ring_[2];
    uint32_t pos_ = 0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayGainDpf)
};

Plugin* createPlugin() { return new DelayGainDpf(); }

END_NAMESPACE_DISTRHO

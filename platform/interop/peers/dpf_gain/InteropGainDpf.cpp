// "Interop Gain DPF": the same stereo gain as the JUCE peer, built with DPF's own VST3
// implementation (no Steinberg code), so the boundary is proven against a second, independent
// reading of the interfaces. It reports a fixed latency and delays the audio by exactly that;
// the bypass keeps the delay. DPF keeps the parameters in the plug-in's state itself.
#include "DistrhoPlugin.hpp"

#include <cmath>
#include <cstring>

START_NAMESPACE_DISTRHO

namespace {
constexpr uint32_t kLatency = 64;  // samples, at every rate
enum : uint32_t { kGain, kBypass, kParamCount };
}  // namespace

class InteropGainDpf : public Plugin {
public:
    InteropGainDpf() : Plugin(kParamCount, 0, 0) {
        setLatency(kLatency);
        std::memset(delay_, 0, sizeof(delay_));
    }

protected:
    const char* getLabel() const override { return "InteropGainDPF"; }
    const char* getDescription() const override { return "Stereo gain with a fixed latency, for interop tests"; }
    const char* getMaker() const override { return "Interop Peers"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('I', 'g', 'D', 'p'); }

    void initParameter(uint32_t index, Parameter& p) override {
        if (index == kGain) {
            p.hints = kParameterIsAutomatable;
            p.name = "Gain";
            p.symbol = "gain";
            p.unit = "dB";
            p.ranges.def = 0.0f;
            p.ranges.min = -60.0f;
            p.ranges.max = 12.0f;
        } else if (index == kBypass) {
            p.initDesignation(kParameterDesignationBypass);
        }
    }

    float getParameterValue(uint32_t index) const override { return index == kGain ? gainDb_ : bypass_; }
    void setParameterValue(uint32_t index, float value) override {
        if (index == kGain)
            gainDb_ = value;
        else if (index == kBypass)
            bypass_ = value;
    }

    void activate() override {
        std::memset(delay_, 0, sizeof(delay_));
        pos_ = 0;
    }

    // Parameters arrive before the block (DPF splits nothing), so one gain per block.
    void run(const float** inputs, float** outputs, uint32_t frames) override {
        const float g = bypass_ > 0.5f ? 1.0f : std::pow(10.0f, gainDb_ / 20.0f);
        uint32_t pos = pos_;
        for (uint32_t c = 0; c < 2; ++c) {
            pos = pos_;
            for (uint32_t i = 0; i < frames; ++i) {
                const float in = inputs[c][i];  // inputs and outputs may share memory
                outputs[c][i] = delay_[c][pos] * g;
                delay_[c][pos] = in;
                pos = (pos + 1) % kLatency;
            }
        }
        pos_ = pos;
    }

private:
    float gainDb_ = 0.0f, bypass_ = 0.0f;
    float delay_[2][kLatency];
    uint32_t pos_ = 0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InteropGainDpf)
};

Plugin* createPlugin() { return new InteropGainDpf(); }

END_NAMESPACE_DISTRHO

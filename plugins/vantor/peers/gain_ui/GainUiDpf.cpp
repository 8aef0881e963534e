// "Gain UI DPF": a linear gain of one parameter, with an editor drawn by DGL's Cairo backend
// (see GainUiDpfUI.cpp). The peer whose editor KV Vantor shows in its windows.
#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class GainUiDpf : public Plugin {
public:
    GainUiDpf() : Plugin(1, 0, 0) {}

protected:
    const char* getLabel() const override { return "GainUiDPF"; }
    const char* getDescription() const override { return "A linear gain with a Cairo editor"; }
    const char* getMaker() const override { return "Interop Peers"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('G', 'u', 'D', 'p'); }

    void initParameter(uint32_t, Parameter& p) override {
        p.hints = kParameterIsAutomatable;
        p.name = "Level";
        p.symbol = "level";
        p.ranges.def = 0.25f;
        p.ranges.min = 0.0f;
        p.ranges.max = 1.0f;
    }

    float getParameterValue(uint32_t) const override { return level_; }
    void setParameterValue(uint32_t, float value) override { level_ = value; }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * level_;
    }

private:
    float level_ = 0.25f;
};

Plugin* createPlugin() { return new GainUiDpf(); }

END_NAMESPACE_DISTRHO

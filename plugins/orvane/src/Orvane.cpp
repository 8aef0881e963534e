/*
 * Joins the host's parameters to the matrix engine and the panel. A fixed table describes every
 * parameter and a parallel one maps its index to a settings field, so a block can gather plain
 * values, turn them into Settings, configure the engine, run it and publish a meter snapshot in
 * atomics. The constructor hands the engine a scope ring that the plug-in owns, then installs the
 * editor with access to ring and snapshot. OnReset gives the engine its rate, and the next stereo
 * block snaps to the current values.
 */
#include "Orvane.h"

#include "panel_control.h"

#include <algorithm>
#include <cmath>

namespace brann {

namespace {
// The row number is the parameter index used by GetParam, settingsFromValues and kFields, so a row
// moved or added here needs the same change there. Columns: name, id, kind, min, max, default,
// step, unit.
const ParamRow kParams[kNumParams] = {
    {"Routing", "routing", kKindList, 0, 3, 0, 1, ""},
    {"Mid gain", "mid_gain", kKindDouble, -24, 24, 0, 0.1, "dB"},
    {"Side gain", "side_gain", kKindDouble, -24, 24, 0, 0.1, "dB"},
    {"Stereo width", "width", kKindDouble, 0, 200, 100, 1, "%"},
    {"Mono bass", "mono_bass", kKindDouble, 0, 500, 0, 1, "Hz"},
    {"Output trim", "output", kKindDouble, -24, 12, 0, 0.1, "dB"},
    {"Mute mid", "mute_mid", kKindSwitch, 0, 1, 0, 1, ""},
    {"Mute side", "mute_side", kKindSwitch, 0, 1, 0, 1, ""},
    {"Solo mid", "solo_mid", kKindSwitch, 0, 1, 0, 1, ""},
    {"Solo side", "solo_side", kKindSwitch, 0, 1, 0, 1, ""},
    {"Invert mid", "invert_mid", kKindSwitch, 0, 1, 0, 1, ""},
    {"Invert side", "invert_side", kKindSwitch, 0, 1, 0, 1, ""},
    {"Swap L/R", "swap", kKindSwitch, 0, 1, 0, 1, ""},
    {"Mono check", "mono", kKindSwitch, 0, 1, 0, 1, ""},
    {"Bypass", "bypass", kKindSwitch, 0, 1, 0, 1, ""},
    {"Swap inputs", "input_swap", kKindSwitch, 0, 1, 0, 1, ""},
    {"Flip 180", "flip", kKindSwitch, 0, 1, 0, 1, ""},
    {"Mid pan", "mid_pan", kKindDouble, -100, 100, 0, 1, "%"},
    {"Side pan", "side_pan", kKindDouble, -100, 100, 0, 1, "%"},
    {"Rotation", "rotation", kKindDouble, -180, 180, 0, 1, "deg"},
    {"Mute left", "mute_left", kKindSwitch, 0, 1, 0, 1, ""},
    {"Mute right", "mute_right", kKindSwitch, 0, 1, 0, 1, ""},
    {"Input gain", "input_gain", kKindDouble, -24, 24, 0, 0.1, "dB"},
    {"Balance", "balance", kKindDouble, -100, 100, 0, 1, "%"},
    {"Solo left", "solo_left", kKindSwitch, 0, 1, 0, 1, ""},
    {"Solo right", "solo_right", kKindSwitch, 0, 1, 0, 1, ""},
    {"Solo in place", "solo_in_place", kKindSwitch, 0, 1, 1, 1, ""},
    {"Invert left", "invert_left", kKindSwitch, 0, 1, 0, 1, ""},
    {"Invert right", "invert_right", kKindSwitch, 0, 1, 0, 1, ""},
};

// Where each parameter lands in the settings (index 0, the routing, is handled apart).
struct Field {
    // Apart from the empty row 0, exactly one of the two is set; settingsFromValues uses flag
    // without a check whenever number is null.
    double Settings::*number = nullptr;
    bool Settings::*flag = nullptr;
};
const Field kFields[kNumParams] = {
    {},
    {&Settings::mid_gain},
    {&Settings::side_gain},
    {&Settings::width},
    {&Settings::mono_bass},
    {&Settings::output},
    {nullptr, &Settings::mute_mid},
    {nullptr, &Settings::mute_side},
    {nullptr, &Settings::solo_mid},
    {nullptr, &Settings::solo_side},
    {nullptr, &Settings::invert_mid},
    {nullptr, &Settings::invert_side},
    {nullptr, &Settings::swap},
    {nullptr, &Settings::mono},
    {nullptr, &Settings::bypass},
    {nullptr, &Settings::input_swap},
    {nullptr, &Settings::flip},
    {&Settings::mid_pan},
    {&Settings::side_pan},
    {&Settings::rotation},
    {nullptr, &Settings::mute_left},
    {nullptr, &Settings::mute_right},
    {&Settings::input_gain},
    {&Settings::balance},
    {nullptr, &Settings::solo_left},
    {nullptr, &Settings::solo_right},
    {nullptr, &Settings::solo_in_place},
    {nullptr, &Settings::invert_left},
    {nullptr, &Settings::invert_right},
};
}  // namespace

// An index outside 0..28 gives the nearest end row, so -1 reads the routing row.
const ParamRow& paramInfo(int index) { return kParams[std::clamp(index, 0, kNumParams - 1)]; }

Settings settingsFromValues(const double (&values)[kNumParams]) {
    Settings s;
    // Rounds to the nearest mode: 1.6 becomes 2.1 and then 2.
    s.routing = int32_t(std::trunc(values[0] + 0.5));
    for (int i = 1; i < kNumParams; ++i) {
        if (kFields[i].number) s.*(kFields[i].number) = values[i];
        else s.*(kFields[i].flag) = values[i] > 0.5;
    }
    return s;
}

Meter meterFrom(const MatrixEngine& e) {
    Meter m;
    // Both channels must carry signal, or the quotients below could divide by zero and the
    // logarithm diverge. With either at or below 1e-12, correlation and balance stay 0 and valid
    // stays false, while the peak is still passed on.
    if (e.meanSqL > 1e-12 && e.meanSqR > 1e-12) {
        m.correlation = std::clamp(e.meanLR / std::sqrt(e.meanSqL * e.meanSqR), -1.0, 1.0);
        // Mean squares are powers, so the factor is 10, not 20: a ratio of 4 reads +6.02 dB,
        // channel 2 louder.
        m.balanceDb = std::clamp(10.0 * std::log10(e.meanSqR / e.meanSqL), -60.0, 60.0);
        m.valid = true;
    }
    m.peak = e.peak;
    return m;
}

}  // namespace brann

namespace {
iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = brann::kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "2-2";
    c.pluginName = c.productName = "KV Orvane";
    c.mfrName = "Kelvane Audio";
    c.vendorVersion = 0x00000401;
    c.uniqueID = iplug::FourCC("Orvn");
    c.mfrID = iplug::FourCC("BrHo");
    c.latency = 0;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = 900;
    c.plugHeight = 522;
    // Both limits keep the 900 by 522 shape: two thirds of it here, twice it at the maximum.
    c.plugMinWidth = 600;
    c.plugMinHeight = 348;
    c.plugMaxWidth = 1800;
    c.plugMaxHeight = 1044;
    c.plugHostResize = true;
    c.bundleID = "audio.kelvane.orvane";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}
}  // namespace

Orvane::Orvane(const iplug::InstanceInfo& info) : IPlugVST3(info, makeConfig()), scopeRing_(new brann::ScopeBuffer) {
    for (int i = 0; i < brann::kNumParams; ++i) {
        const brann::ParamRow& r = brann::paramInfo(i);
        iplug::IParam* p = GetParam(i);
        switch (r.kind) {
            case brann::kKindDouble:
                p->InitDouble(r.name, r.def, r.min, r.max, r.step, r.unit);
                break;
            case brann::kKindSwitch:
                p->InitBool(r.name, r.def > 0.5, "", 0, "", "off", "on");
                break;
            // Only the routing row gets here; its range 0..3 matches the four names.
            default:
                p->InitEnum(r.name, int(r.def), {brann::routingNames[0], brann::routingNames[1],
                                                 brann::routingNames[2], brann::routingNames[3]});
                break;
        }
    }
    // The engine keeps a plain pointer; scopeRing_ owns the ring.
    engine_.scope = scopeRing_.get();
    // meterFunction captures this, so the editor must not call it once the plug-in is gone.
    brann::ui::InstallEditor(*this, meterFunction(), scopeRing());
}

void Orvane::OnReset() {
    // The same floor as in the engine, so the quarter-second tail is counted at the engine's rate:
    // 12000 samples at 48000 Hz.
    const double r = std::max(GetSampleRate(), 8000.0);
    engine_.reset(r);
    SetLatency(0);
    SetTailSize(int(0.25 * r));
}

void Orvane::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int nIn = NInChansConnected(), nOut = NOutChansConnected();
    // Without a full stereo pair the outputs are silenced and the engine stands still: glides,
    // meters and snapshot keep their last state.
    if (nIn < 2 || nOut < 2) {
        for (int c = 0; c < nOut; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
        return;
    }
    double values[brann::kNumParams];
    for (int i = 0; i < brann::kNumParams; ++i) values[i] = GetParam(i)->Value();
    engine_.configure(brann::settingsFromValues(values));
    engine_.process(inputs, outputs, nFrames);
    for (int c = 2; c < nOut; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
    const brann::Meter m = brann::meterFrom(engine_);
    meterCorrelation_.store(m.correlation, std::memory_order_relaxed);
    meterBalanceDb_.store(m.balanceDb, std::memory_order_relaxed);
    meterPeak_.store(m.peak, std::memory_order_relaxed);
    meterValid_.store(m.valid, std::memory_order_relaxed);
}

// Redraws every control, whichever parameter moved; with no editor open there is nothing to do.
void Orvane::OnParamChangeUI(int, iplug::EParamSource) {
    if (iplug::IEditor* editor = GetEditor()) editor->SetAllControlsDirty();
}

brann::Meter Orvane::meterSnapshot() const {
    brann::Meter m;
    m.correlation = meterCorrelation_.load(std::memory_order_relaxed);
    m.balanceDb = meterBalanceDb_.load(std::memory_order_relaxed);
    m.peak = meterPeak_.load(std::memory_order_relaxed);
    m.valid = meterValid_.load(std::memory_order_relaxed);
    return m;
}

Steinberg::IPluginFactory* orvane::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    // The class is registered with a function, so no plug-in is built here.
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Orvane", kSimpleModeSupported, "Fx|Tools", "",
                                   "0.4.1", "VST 3.8.1"),
                     iplug::MakePlug<Orvane>);
    return f;
}

/*
 * Connects the plug-in framework to a phase::Instance, which does the signal work. ApplyParam
 * copies parameter values into the instance and its bus slot, and ProcessBlock feeds it audio in
 * short float pieces. OnIdle also carries on/off requests left in the slot back to the host as
 * parameter edits. Saved state has three parts in a fixed order, the parameters, the instance's
 * text and a short UI text, and loading goes as far as it recognises them. A demo number in the
 * environment replaces the shared bus with a private one filled with invented tracks.
 */
#include "Cohera.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo.h"
#include "editor_control.h"
#include "igraphics/IGraphicsEditor.h"

namespace {
iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = Cohera::kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "1-1 2-2";
    c.pluginName = c.productName = "KV Cohera";
    c.mfrName = "Kelvane Audio";
    c.vendorVersion = 0x00010003;
    c.uniqueID = iplug::FourCC("Cohr");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesChunks = true;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    // This is the 720 x 580 layout at scale 1.3. The limits below are about a third and three
    // times this size; the constructor sets narrower ones.
    c.plugWidth = 936;
    c.plugHeight = 754;
    c.plugMinWidth = 312;
    c.plugMinHeight = 251;
    c.plugMaxWidth = 2808;
    c.plugMaxHeight = 2262;
    c.plugHostResize = false;
    c.bundleID = "audio.kelvane.cohera";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// A steady clock, so setting the system time cannot stall or hurry the polling in OnIdle.
double SteadySeconds() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1e9;
}

// The demo number: the leading decimal digits only, so " 2", "+2" and "-1" give 0; a run too
// long for an int stays positive instead of wrapping.
int DemoNumber(const char* text) {
    int n = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        const int d = *p - '0';
        // Tested before multiplying, since signed overflow is undefined: 214748364 followed by 7
        // still fits, followed by 8 it returns INT_MAX.
        if (n > (INT_MAX - d) / 10) return INT_MAX;
        n = n * 10 + d;
    }
    return n;
}

int DemoFromEnvironment() {
    const char* text = std::getenv("COHERA_DEMO");
    return text ? DemoNumber(text) : 0;
}

// A length-prefixed string at pos; bounds in 64-bit arithmetic. -1 when it cannot be read.
int64_t ReadText(const iplug::IByteChunk& chunk, int64_t pos, std::string& out) {
    const int64_t size = chunk.Size();
    if (pos < 0 || size - pos < 4) return -1;
    int32_t n = 0;
    std::memcpy(&n, chunk.GetData() + pos, 4);
    // A negative length gets past this test and is read as an empty string, with the position
    // moved over the prefix alone.
    if (pos + 4 + int64_t(n) > size) return -1;
    out.clear();
    if (n > 0) {
        const char* p = reinterpret_cast<const char*>(chunk.GetData() + pos + 4);
        // The text ends at its first zero byte, but the returned position still skips all n bytes.
        out.assign(p, strnlen(p, size_t(n)));
    }
    return pos + 4 + std::max<int64_t>(n, 0);
}
}  // namespace

// Members are initialised in the order the class declares them, so demoNumber_, demoBus_ and
// instance_ must be declared in that order: each is made from the one before. It also means the
// instance is destroyed before the demo bus it uses.
Cohera::Cohera(const iplug::InstanceInfo& info)
    : IPlugVST3(info, makeConfig()),
      demoNumber_(DemoFromEnvironment()),
      // The demo's invented tracks stay off the process's bus, where every other instance of the
      // host would list them, and go with the instance.
      demoBus_(demoNumber_ > 0 ? std::make_unique<phase::Bus>() : nullptr),
      instance_(demoBus_ ? *demoBus_ : phase::Bus::Shared()),
      clock_(SteadySeconds) {
    GetParam(kAlign)->InitBool("Align", true, "", 0, "", "Off", "On");
    GetParam(kSpectral)->InitBool("Spectral", true, "", 0, "", "Off", "On");
    GetParam(kFlip)->InitBool("Polarity Flip", false, "", 0, "", "Off", "On");
    GetParam(kTrim)->InitDouble("Delay Trim", 0.0, 0.0, 5.0, 0.01, "ms");
    ApplyParams();
    if (demoBus_) {
        // Number 0 already means no demo, so 9 is the way to ask for mode 0, the tracks without
        // results.
        cohera::LoadDemoSession(instance_, demoNumber_ == 9 ? 0 : demoNumber_);
        trackColour_ = 0x01C8503C;
    }
    // The 720 x 580 layout at scales 0.8 and 2.5, the range that OnIdle and UnserializeState also
    // keep to.
    SetSizeConstraints(576, 1800, 464, 1450);
    SetEditorSize(720, 580, uiScale_);
    cohera::ui::InstallEditor(*this);
}

Cohera::~Cohera() = default;

void Cohera::ApplyParams() {
    for (int i = 0; i < kNumParams; ++i) OnParamChange(i);
}

void Cohera::OnParamChange(int index) { ApplyParam(index, false); }

// A sample offset of 0 or more is taken as the sign that the change arrives on the audio thread,
// which Push is then told.
void Cohera::OnParamChange(int index, iplug::EParamSource, int sampleOffset) { ApplyParam(index, sampleOffset >= 0); }

// Align and spectral are also stored in the bus slot, where others on the bus can read them;
// without a slot the instance alone is set. An unknown index returns before Push.
void Cohera::ApplyParam(int index, bool audioThread) {
    const iplug::IParam* p = GetParam(index);
    if (!p) return;
    const double v = p->Value();
    phase::Bus& bus = instance_.GetBus();
    const int slot = instance_.Slot();
    switch (index) {
        case kAlign:
            instance_.align = v > 0.5;
            if (slot >= 0) bus.slots[slot].alignOn.store(v > 0.5);
            break;
        case kSpectral:
            instance_.spectral = v > 0.5;
            if (slot >= 0) bus.slots[slot].spectralOn.store(v > 0.5);
            break;
        case kFlip:
            instance_.flip = v > 0.5;
            break;
        case kTrim:
            instance_.trim = float(std::max(v, 0.0));
            break;
        default:
            return;
    }
    instance_.Push(audioThread);
}

void Cohera::OnReset() {
    instance_.rate = GetSampleRate();
    instance_.GetCorrector().Reset(GetSampleRate());
    instance_.Push();
}

// Input is copied to scratch before any output of the same piece is written, so a host may pass
// the same buffers for both. A mono input feeds both channels of a stereo output, and a missing
// input is silence. With no outputs connected the instance still runs, on one channel.
void Cohera::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int nOut = NOutChansConnected(), nIn = NInChansConnected();
    const int channels = nOut < 2 ? 1 : 2;
    const bool running = GetTransportIsRunning();
    const int64_t position = running ? int64_t(GetSamplePos()) : -1;
    float* ch[2] = {scratch_[0], scratch_[1]};
    for (int o = 0; o < nFrames; o += 256) {
        const int m = std::min(256, nFrames - o);
        for (int i = 0; i < m; ++i) scratch_[0][i] = nIn > 0 ? float(inputs[0][o + i]) : 0.0f;
        if (nOut > 1)
            for (int i = 0; i < m; ++i)
                scratch_[1][i] = nIn >= 2 ? float(inputs[1][o + i]) : nIn == 1 ? float(inputs[0][o + i]) : 0.0f;
        // The position moves on with each piece: 600 frames from 1000 go in as 256, 256 and 88
        // frames at 1000, 1256 and 1512. It stays -1 while the transport is stopped or the host's
        // position is negative.
        instance_.Process(ch, channels, m, running, position < 0 ? -1 : position + o);
        if (nOut > 0)
            for (int i = 0; i < m; ++i) outputs[0][o + i] = scratch_[0][i];
        if (nOut > 1)
            for (int i = 0; i < m; ++i) outputs[1][o + i] = scratch_[1][i];
    }
}

void Cohera::OnIdle() {
    const double now = clock_();
    if (now - lastPoll_ >= 1.0) {
        lastPoll_ = now;
        instance_.SetTrackName(HostTrackName());
        if (!Demo()) trackColour_ = HostTrackColour();
    }
    instance_.Idle();
    const int slot = instance_.Slot();
    if (slot >= 0) {
        phase::Bus::SlotState& s = instance_.GetBus().slots[slot];
        struct {
            std::atomic<int32_t>& request;
            int param;
        } asks[2] = {{s.spectralRequest, kSpectral}, {s.alignRequest, kAlign}};
        for (auto& a : asks) {
            // Reading and clearing in one step handles a request once, and one that arrives just
            // afterwards waits for the next idle. Negative means no request, 0 off, anything else
            // on.
            const int32_t r = a.request.exchange(-1);
            if (r < 0) continue;
            const bool want = r != 0, now = GetParam(a.param)->Value() >= 0.5;
            // Without this the host would be told of an edit that changes nothing.
            if (want == now) continue;
            BeginInformHostOfParamChangeFromUI(a.param);
            SendParameterValueFromUI(a.param, want ? 1.0 : 0.0);
            EndInformHostOfParamChangeFromUI(a.param);
        }
    }
    if (auto* g = iplug::igraphics::GetEditorGraphics(*this)) {
        uiScale_ = std::clamp(g->GetDrawScale(), 0.8f, 2.5f);
        SetEditorSize(720, 580, uiScale_);
        g->SetAllControlsDirty();
    }
}

// At scale 1.3 with samples off, the last part reads "ui 1.300 0".
bool Cohera::SerializeState(iplug::IByteChunk& chunk) const {
    if (!SerializeParams(chunk)) return false;
    chunk.PutStr(instance_.SaveState());
    char ui[64];
    std::snprintf(ui, sizeof ui, "ui %.3f %d", double(uiScale_), instance_.GetBus().showSamples.load() ? 1 : 0);
    // The scale is written with a point whatever the locale says.
    for (char* c = ui; *c; ++c)
        if (*c == ',') *c = '.';
    chunk.PutStr(ui);
    return true;
}

// Returns the position after the last part it recognised, so a chunk that ends after the
// parameters still loads. If the parameters cannot be read, the negative result is returned and
// nothing further is touched.
int Cohera::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    const int p1 = UnserializeParams(chunk, startPos);
    if (p1 < 0) return p1;
    int64_t result = p1;
    std::string text;
    const int64_t p2 = ReadText(chunk, p1, text);
    if (p2 >= 0 && text.compare(0, 3, "pa ") == 0) {
        instance_.LoadState(text);
        result = p2;
        std::string ui;
        const int64_t p3 = ReadText(chunk, p2, ui);
        if (p3 >= 0 && ui.compare(0, 3, "ui ") == 0) {
            result = p3;
            float s = 0;
            int f = 0;
            // "ui %f %d" in the C locale: strtof would follow LC_NUMERIC.
            const char* b = ui.c_str() + 3;
            const char* e = ui.c_str() + ui.size();
            while (b < e && *b == ' ') ++b;
            const auto r1 = std::from_chars(b, e, s);
            if (r1.ec == std::errc() && r1.ptr != b) {
                const char* c = r1.ptr;
                while (c < e && *c == ' ') ++c;
                // from_chars accepts neither leading spaces nor a plus sign, so both are stepped
                // over by hand.
                if (c < e && *c == '+') ++c;
                const auto r2 = std::from_chars(c, e, f);
                if (r2.ec == std::errc() && r2.ptr != c) {
                    instance_.GetBus().showSamples.store(f != 0);
                    // A scale out of range is ignored while the samples setting is still taken:
                    // "ui 3.000 1" shows samples and leaves the size alone.
                    if (s >= 0.8f && s <= 2.5f) {
                        uiScale_ = s;
                        SetEditorSize(720, 580, s);
                        if (auto* g = iplug::igraphics::GetEditorGraphics(*this)) g->Resize(720, 580, s);
                    }
                }
            }
        }
    }
    // Runs after LoadState, so the instance ends up with the values the parameters hold.
    ApplyParams();
    return int(result);
}

std::string Cohera::HostTrackName() const { return GetHostTrackName(); }

// Gives 0x01RRGGBB, or 0 for no colour; black counts as none. For example 200, 80, 60 becomes
// 0x01C8503C, the colour the demo uses.
int Cohera::HostTrackColour() const {
    int r = 0, g = 0, b = 0;
    if (!GetHostTrackColor(r, g, b)) return 0;
    r &= 255;
    g &= 255;
    b &= 255;
    if (r == 0 && g == 0 && b == 0) return 0;
    return 0x01000000 + r * 65536 + g * 256 + b;
}

const char* Cohera::FormatName() const {
    switch (GetAPI()) {
        case iplug::kAPICLAP: return "CLAP";
        case iplug::kAPIAUv2:
        case iplug::kAPIAUv3: return "AU";
        default: return "VST3";
    }
}

// Hosts save this id in projects to find the plug-in again, so it must stay the same from release
// to release.
const kv::vst::Uid& cohera::classId() {
    static const kv::vst::Uid id(0x50EB18C9, 0x36C8CA61, 0x543090D8, 0x61D36ECE);
    return id;
}

Steinberg::IPluginFactory* cohera::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    // The version text must be kept in step with vendorVersion in makeConfig.
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Cohera", kSimpleModeSupported, "Fx|Tools", "",
                                   "1.0.3", "VST 3.8.1"),
                     iplug::MakePlug<Cohera>);
    return f;
}

/*
 * Connects the plug-in framework to the engine, the view and the editor. Parameter changes from
 * the host go straight to the engine, while changes the engine asks for travel through the host as
 * if made in the window. Audio passes through a float scratch buffer in short pieces. OnIdle
 * carries the slower work: bypass, track name and colour, engine ticks, latency and drawing, each
 * at its own pace. Window limits follow the current view, fixed for the track view's shape and
 * free within a range for MASTER. Saved state is the parameters followed by the engine's text,
 * restored in that order.
 */
#include "Levrin.h"

#include <algorithm>
#include <cmath>

#include "igraphics/IGraphicsEditor.h"
#include "presets.h"
#include "state_text.h"

using namespace iplug;
using namespace iplug::igraphics;

namespace {
// Track view size at scale 1; TrackLimits multiplies it by the zoom.
constexpr int kTrackW = 380, kTrackH = 724;

Config makeConfig() {
    Config c;
    c.nParams = levrin::kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "1-1 2-2";
    c.pluginName = c.productName = "KV Levrin";
    c.mfrName = "Kelvane Audio";
    // Packed as major, revision and minor: 1.0.4 becomes 0x00010004. The editor's label and
    // createFactory spell out the same version, so the three must change together.
    c.vendorVersion = 0x00010004;
    c.uniqueID = FourCC("Lvrn");
    c.mfrID = FourCC("Kelv");
    // Only the starting value; OnIdle reports the engine's latency whenever it differs.
    c.latency = 0;
    c.plugDoesChunks = true;
    c.plugType = kEffect;
    c.plugHasUI = true;
    c.plugWidth = 380;
    c.plugHeight = 712;
    c.plugMinWidth = 380;
    c.plugMinHeight = 712;
    c.plugMaxWidth = 2400;
    c.plugMaxHeight = 1600;
    c.plugHostResize = false;
    c.bundleID = "audio.kelvane.levrin";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// The parameter alone is not enough: the registry must also name this slot as master, since
// several instances can have the mode switched on. An engine without a slot never counts.
bool IsMasterHere(levrin::Engine& e) {
    return e.Param(levrin::kMasterMode) > 0.5f && e.Slot() >= 0 && e.Registry().masterIndex.load() == e.Slot();
}
}  // namespace

Levrin::Levrin(const InstanceInfo& info) : IPlugVST3(info, makeConfig()), clock_(levrin::SteadySeconds) {
    levrin::SessionRegistry& registry = levrin::SessionRegistry::get();
    // The lambda looks up clock_ on every call, so a clock set later through SetClock also reaches
    // the engine; the editor gets the same treatment below.
    engine_ = std::make_unique<levrin::Engine>(registry, [this] { return clock_(); });
    view_ = std::make_unique<levrin::View>();
    editor_ = std::make_unique<levrin::Editor>(*engine_, *view_, *this, "V1.0.4");
    editor_->clock = [this] { return clock_(); };

    for (int i = 0; i < levrin::kNumParams; ++i) {
        const levrin::ParamRow& r = levrin::Info[size_t(i)];
        const int flags = r.automatable ? 0 : IParam::kFlagCannotAutomate;
        IParam* p = GetParam(i);
        if (r.kind == 1) {
            p->InitBool(r.name, r.defaultValue > 0.5f, "", flags, "", "Off", "On");
        } else if (r.kind == 2) {
            std::vector<std::string> items;
            // Entries run from 0 to the maximum inclusive, so the role table needs maximum + 1
            // names. For other lists a maximum of 3 gives Off, 1, 2, 3.
            for (int k = 0; k <= int(r.maximum); ++k)
                items.push_back(i == levrin::kSource ? levrin::Presets::roles[size_t(k)].name
                                                     : k == 0 ? std::string("Off") : std::to_string(k));
            p->InitEnum(r.name, int(r.defaultValue), items, flags);
        } else {
            p->InitDouble(r.name, r.defaultValue, r.minimum, r.maximum, r.step, r.unit, flags);
            // Steps are 32-bit floats (0.1 is not exactly a tenth): the text shows the step's decimals.
            p->SetDisplayPrecision(r.step < 1 ? 1 : 0);
        }
    }
    // Hands the engine every starting value explicitly, so it does not depend on the host sending
    // a change first.
    for (int i = 0; i < levrin::kNumParams; ++i) engine_->SetParam(i, float(GetParam(i)->Value()));
    engine_->SetRequestParam([this](int index, float value) { RequestParam(index, value); });

    // Equal minimum and maximum hold the window at the track size until TrackLimits or the MASTER
    // view widens them.
    SetSizeConstraints(kTrackW, kTrackW, kTrackH, kTrackH);
    SetEditorSize(kTrackW, kTrackH, 1.f);
    GraphicsEditorConfig config;
    config.width = kTrackW;
    config.height = kTrackH;
    config.fps = 30;
    config.scale = 1.f;
    config.layout = [this](IGraphics* g) { LayoutWindow(g); };
    InstallGraphicsEditor(*this, std::move(config));
}

// The editor goes before the view and the engine; the engine gives its slot back.
Levrin::~Levrin() {
    // The editor was built with references to both others, so it must not outlive them.
    editor_.reset();
    view_.reset();
    engine_.reset();
}

void Levrin::SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

void Levrin::OnUIClose() { editor_->CloseWindow(); }

void Levrin::OnParamChange(int index) {
    if (const IParam* p = GetParam(index)) engine_->SetParam(index, float(p->Value()));
}

void Levrin::OnParamChangeUI(int index, EParamSource) {
    if (index != levrin::kSource && index != levrin::kMuteGroup) return;
    if (IGraphics* g = GetEditorGraphics(*this)) g->SetAllControlsDirty();
}

// Only records the flag; the engine and the registry learn of it at the next OnIdle.
void Levrin::OnActivate(bool active) { active_.exchange(active); }

double Levrin::ParamValue(int index) const {
    const IParam* p = GetParam(index);
    return p ? p->Value() : 0.0;
}

// Conform turns the wish into a valid plain value, which is then normalized for the host. Begin
// and End wrap the change into one gesture, so hosts can record it as an edit.
void Levrin::RequestParam(int index, float value) {
    IParam* p = GetParam(index);
    if (!p) return;
    const double plain = levrin::Conform(index, value);
    const double normalized = std::clamp(p->ToNormalized(plain), 0.0, 1.0);
    BeginInformHostOfParamChangeFromUI(index);
    SendParameterValueFromUI(index, normalized);
    EndInformHostOfParamChangeFromUI(index);
    if (IGraphics* g = GetEditorGraphics(*this)) g->SetAllControlsDirty();
}

const char* Levrin::FormatName() const {
    switch (GetAPI()) {
        case kAPICLAP: return "CLAP";
        case kAPIAUv2:
        case kAPIAUv3: return "AU";
        default: return "VST3";
    }
}

std::string Levrin::HostTrackName() const { return GetHostTrackName(); }

uint32_t Levrin::HostTrackColour() const {
    int r = 0, g = 0, b = 0;
    if (!GetHostTrackColor(r, g, b)) return 0;
    r &= 255;
    g &= 255;
    b &= 255;
    // 0 means no colour, so a host reporting black counts as having none. Otherwise bit 24 marks
    // the value as set: 255, 128, 0 becomes 0x1FF8000.
    if (r == 0 && g == 0 && b == 0) return 0;
    return uint32_t(r << 16 | g << 8 | b) | 0x1000000u;
}

void Levrin::OnReset() { engine_->Prepare(GetSampleRate(), NInChansConnected() >= 2 ? 2 : 1); }

// The output count decides whether the engine runs in mono or stereo; a single input feeds both
// channels, and missing inputs become silence. Each piece is copied in completely before any
// output is written, so hosts may use the same buffers for input and output.
void Levrin::ProcessBlock(sample** inputs, sample** outputs, int nFrames) {
    const int nOut = NOutChansConnected(), nIn = NInChansConnected();
    const int channels = nOut < 2 ? 1 : 2;
    const bool playing = GetTransportIsRunning();
    const int64_t position = playing ? int64_t(GetSamplePos()) : -1;
    float* ch[2] = {scratch_[0], scratch_[1]};
    for (int o = 0; o < nFrames; o += 256) {
        const int m = std::min(256, nFrames - o);
        for (int i = 0; i < m; ++i) scratch_[0][i] = nIn > 0 ? float(inputs[0][o + i]) : 0.0f;
        if (channels == 2)
            for (int i = 0; i < m; ++i)
                scratch_[1][i] = nIn >= 2 ? float(inputs[1][o + i]) : nIn == 1 ? float(inputs[0][o + i]) : 0.0f;
        // Each piece gets its own position: 600 frames from 1000 are passed as 256 at 1000, 256 at
        // 1256 and 88 at 1512. A stopped transport or a negative position stays -1 throughout.
        engine_->Process(ch, channels, m, playing, position < 0 ? -1 : position + o);
        if (nOut > 0)
            for (int i = 0; i < m; ++i) outputs[0][o + i] = scratch_[0][i];
        if (nOut > 1)
            for (int i = 0; i < m; ++i) outputs[1][o + i] = channels == 2 ? scratch_[1][i] : scratch_[0][i];
    }
}

// Keeps the host's bypass and the bypass parameter equal by remembering the last value of each, so
// it can tell which side moved. If both moved, the host wins.
void Levrin::SyncBypass() {
    const bool h = GetBypassed();
    const bool p = GetParam(levrin::kBypassGainStaging)->Value() > 0.5;
    if (h != lastHostBypass_) {
        // Both memories take the host's value before the parameter is requested, so the resulting
        // parameter change is not mistaken for a new one and sent back.
        lastHostBypass_ = lastParamBypass_ = h;
        if (p != h) RequestParam(levrin::kBypassGainStaging, h ? 1.0f : 0.0f);
    } else if (p != lastParamBypass_) {
        lastParamBypass_ = p;
        if (p != h) SetHostBypassFromUI(p);
    }
}

void Levrin::OnIdle() {
    SyncBypass();
    const bool inactive = GetBypassed() || !active_.load();
    engine_->SetInactive(inactive);
    levrin::SessionRegistry& registry = engine_->Registry();
    const int slot = engine_->Slot();
    if (slot >= 0) registry.slots[size_t(slot)].inactive.store(inactive);

    const double now = clock_();
    if (now - lastPoll_ >= 1.0) {
        lastPoll_ = now;
        engine_->SetTrackName(HostTrackName());
        if (slot >= 0) {
            const uint32_t colour = HostTrackColour();
            // exchange returns the previous colour, so the change counter moves only when the
            // colour really differs.
            if (registry.slots[size_t(slot)].trackColour.exchange(colour) != colour) registry.changeCounter.fetch_add(1);
        }
    }
    if (now - lastTick_ >= 0.1) {
        lastTick_ = now;
        engine_->Idle();
        // Read after the tick, because Idle may have changed the engine's mode and with it the
        // latency.
        if (engine_->Latency() != GetLatency()) SetLatency(engine_->Latency());
    }
    IGraphics* g = GetEditorGraphics(*this);
    if (!g) {
        // The size the next window opens at: the MASTER view on the master, else the track view.
        if (IsMasterHere(*engine_)) {
            SetSizeConstraints(760, 2400, 740, 1600);
            SetEditorSize(std::max(760, engine_->masterW), std::max(740, engine_->masterH), 1.f);
        } else {
            TrackLimits(engine_->uiScale);
            SetEditorSize(kTrackW, kTrackH, std::clamp(engine_->uiScale, 1.0f, 2.0f));
        }
        return;
    }
    // A window without controls has not been laid out yet. Frames come at most 30 times a second,
    // with a full refresh at most every 0.1 s.
    if (now - lastFrame_ >= 1.0 / 30 && g->NControls() > 0) {
        lastFrame_ = now;
        const bool full = now - lastFull_ >= 0.1;
        if (full) lastFull_ = now;
        editor_->Idle(full);
        g->SetAllControlsDirty();
    }
}

// Allows every size between the base and the current zoom: scale 1.5 gives widths 380 to 570 and
// heights 724 to 1086. An open window keeps its own limits, so both sets are updated.
void Levrin::TrackLimits(float scale) {
    const float s = std::clamp(scale, 1.0f, 2.0f);
    const int w = int(std::lround(kTrackW * s)), h = int(std::lround(kTrackH * s));
    SetSizeConstraints(std::min(w, kTrackW), std::max(w, kTrackW), std::min(h, kTrackH), std::max(h, kTrackH));
    if (IGraphics* g = GetEditorGraphics(*this))
        g->SetSizeConstraints(std::min(w, kTrackW), std::max(w, kTrackW), std::min(h, kTrackH), std::max(h, kTrackH));
}

void Levrin::SetUiScale(float scale) {
    // Stored as given; each place that uses the zoom for a size clamps it to 1 to 2 itself.
    engine_->uiScale = scale;
    TrackLimits(scale);
}

// Mode 1 is freely sizable, mode 2 is fixed at 1040 by 760 whatever the caller passes, mode 0 is
// the track view at the saved zoom, and any other mode uses the track limits at scale 1. Limits
// change before the resize, so the new size is not judged by those of the previous view.
void Levrin::ResizeView(int width, int height, int mode) {
    IGraphics* g = GetEditorGraphics(*this);
    if (!g) return;
    float scale = 1;
    if (mode == 1 || mode == 2) {
        const int lw = mode == 1 ? 760 : 1040, hw = mode == 1 ? 2400 : 1040;
        const int lh = mode == 1 ? 740 : 760, hh = mode == 1 ? 1600 : 760;
        SetSizeConstraints(lw, hw, lh, hh);
        g->SetSizeConstraints(lw, hw, lh, hh);
        if (mode == 2) width = 1040, height = 760;
    } else {
        scale = mode == 0 ? std::clamp(engine_->uiScale, 1.0f, 2.0f) : 1.0f;
        TrackLimits(scale);
    }
    g->Resize(width, height, scale, true);
}

void Levrin::LayoutWindow(IGraphics* g) {
    if (!g) return;
    // No controls means a newly opened window: the view is chosen, menus are closed, and limits,
    // fonts and grip are set up once. Later calls only lay out again, so they keep the view the
    // user is in.
    if (g->NControls() == 0) {
        levrin::Editor& e = *editor_;
        e.masterMode = IsMasterHere(*engine_);
        e.eqView = e.unmaskMenuOpen = e.foldOpen = false;
        // Also holds a host that sizes the window itself to the zoom range of the corner grip.
        g->SetScaleConstraints(1.f, 2.f);
        if (e.masterMode) {
            SetSizeConstraints(760, 2400, 740, 1600);
            g->SetSizeConstraints(760, 2400, 740, 1600);
            g->Resize(std::max(760, engine_->masterW), std::max(740, engine_->masterH), 1.f, true);
        } else {
            TrackLimits(engine_->uiScale);
        }
        g->EnableTooltips(true);
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        e.Layout(g);
        const float w = float(g->Width()), h = float(g->Height());
        // The graphics object takes ownership of the grip. Its callback asks for the view kind
        // when needed, because the view can change while the window is open.
        auto* grip = new levrin::CornerResizer(
            IRECT(0, 0, w, h), [this] { return editor_->ViewKind(); }, [this](float s) { SetUiScale(s); });
        g->AttachCornerResizer(grip, EUIResizerMode::Size, true);
        return;
    }
    editor_->Layout(g);
}

// The order is part of the format: UnserializeState expects the parameters first and the engine's
// text after them.
bool Levrin::SerializeState(IByteChunk& chunk) const {
    if (!SerializeParams(chunk)) return false;
    chunk.PutStr(engine_->SaveState());
    return true;
}

int Levrin::UnserializeState(const IByteChunk& chunk, int startPos) {
    levrin::ChunkContents contents;
    if (!levrin::ReadChunk(chunk.GetData(), size_t(chunk.Size()), startPos, contents)) return UnserializeParams(chunk, startPos);
    for (int i = 0; i < levrin::kNumParams; ++i) {
        // A chunk with fewer values than there are parameters fills the rest with defaults: with a
        // count of 18, index 18 and up do not keep their current values.
        const double v = i < contents.count ? contents.values[size_t(i)] : levrin::Info[size_t(i)].defaultValue;
        GetParam(i)->Set(levrin::Conform(i, v));
    }
    // A second loop, so callbacks run only after every parameter holds its restored value.
    for (int i = 0; i < levrin::kNumParams; ++i) {
        OnParamChange(i, kPresetRecall);
        OnParamChangeUI(i, kPresetRecall);
    }
    // Loaded after the parameters have reached the engine, so the text is applied on top of the
    // restored values.
    engine_->LoadState(contents.text);
    return int(contents.end);
}

const kv::vst::Uid& levrin::classId() {
    // VST3 hosts store this id in projects to find the plug-in again; a changed id would leave
    // saved sessions without it.
    static const kv::vst::Uid id(0xBFC7835A, 0xD47EA51A, 0x64EA752B, 0x82E0794C);
    return id;
}

Steinberg::IPluginFactory* levrin::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Levrin", kSimpleModeSupported, "Fx|Dynamics", "",
                                   "1.0.4", "VST 3.8.1"),
                     MakePlug<Levrin>);
    return f;
}

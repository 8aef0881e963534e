/*
 * Runs the plug-in in one of two modes, decided by whether a host has bound it to an ARA document.
 * With a playback renderer, audio comes from the renderer and the playhead is published to the
 * document controller; otherwise live input passes through the leveller with settings read from
 * the parameters. OnReset sizes the buffers both paths share, so sound needs it first. Audio code
 * leaves peaks, block counts and playhead in atomics or counters, and OnIdle collects them into
 * the view model and repaints. The factories at the end let a host create the plug-in and reach
 * its ARA side.
 */
#include "skarn/Skarn.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace skarn;

namespace {
iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = Skarn::kNumParams;
    c.nPresets = 1;
    // Mono to mono or stereo to stereo.
    c.channelIOStr = "1-1 2-2";
    c.pluginName = c.productName = "KV Skarn";
    c.mfrName = "Kelvane Audio";
    c.vendorVersion = 0x00010002;
    c.uniqueID = iplug::FourCC("Skrn");
    c.mfrID = iplug::FourCC("Kelv");
    // Only a starting value: OnReset reports the leveller's look-ahead in insert mode.
    c.latency = 0;
    c.plugDoesChunks = false;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = 1280;
    c.plugHeight = 760;
    c.plugMinWidth = 1100;
    c.plugMinHeight = 440;
    c.plugMaxWidth = 4096;
    c.plugMaxHeight = 2400;
    c.plugHostResize = true;
    c.bundleID = "audio.kelvane.skarn";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// Default for clock_. A steady clock never jumps when the system time is changed, so the intervals
// in OnIdle cannot turn negative.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Indexed by parameter number, so the order must follow the Param enum from kSensitivity to
// kRetrigger, as must the units below and the knobSpec rows.
const char* const kParamNames[12] = {"Sensitivity", "Bleed Detection", "Target", "Levelling", "Max Boost", "Max Cut",
                                     "Threshold Range", "Fade", "Output", "Hold", "Recovery", "Retrigger"};
const char* const kUnits[12] = {"dB", "dB", "dB", "%", "dB", "dB", "dB", "ms", "dB", "ms", "ms", "ms"};

// 1e-6 is exactly -120 dB, so the floor joins the curve without a step and log10 never sees 0. A
// peak of 0.5 gives about -6 dB.
float levelOf(float peak) { return peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f; }
}  // namespace

Skarn::Skarn(const iplug::InstanceInfo& info) : IPlugVST3(info, makeConfig()), clock_(steadySeconds) {
    for (int i = 0; i < 12; ++i) {
        const KnobSpec& k = knobSpec(i);
        // Levelling is a percentage here but a fraction in LevelSettings, so its range is given
        // directly and not taken from the knob table.
        if (i == kLevelling) {
            GetParam(i)->InitDouble(kParamNames[i], 50, -100, 100, 1, kUnits[i]);
        } else {
            // A knob's start value may be larger than its end value, while the parameter needs its
            // minimum first; a knob running from 0 to -60 gives the range -60 to 0.
            GetParam(i)->InitDouble(kParamNames[i], k.def, std::min(k.a, k.b), std::max(k.a, k.b), 0.1, kUnits[i]);
        }
    }
    GetParam(kFocus)->InitEnum("Focus", 2, {"Full", "Kick", "Snare", "Tom", "Hat"});
    GetParam(kMeasure)->InitEnum("Measure", 0, {"Peak", "RMS"});
    GetParam(kBypass)->InitBool("Bypass", false, "", 0, "", "off", "on");
    GetParam(kCeilingRange)->InitDouble("Ceiling Range", 6, 0.5, 30, 0.5, "dB");
    viewModel_.realtime = &link_;
    // The callbacks capture this object, so they may only be called while it exists.
    InstallEditor(*this, {[this] { return SyncModel(); }, [this] { return meters_; }, [this] { ClearClips(); }});
    // Provisional values until OnReset knows the real rate and channels. The scratch buffers stay
    // empty, so ProcessBlock gives silence until then.
    leveller_.prepare(48000, 1);
}

Skarn::~Skarn() = default;

// ---- FUnknown

Steinberg::tresult Skarn::queryInterface(const Steinberg::TUID iid, void** obj) {
    // The ARA interfaces are answered here and everything else by the base class. Each interface
    // is a separate base with its own address, so the cast must name the one asked for. The caller
    // receives a counted reference and has to release it.
    if (obj && kv::vst::sameId(kv::vst::iidOf<ARA::IPlugInEntryPoint>(), iid)) {
        addRef();
        *obj = static_cast<ARA::IPlugInEntryPoint*>(this);
        return Steinberg::kResultOk;
    }
    if (obj && kv::vst::sameId(kv::vst::iidOf<ARA::IPlugInEntryPoint2>(), iid)) {
        addRef();
        *obj = static_cast<ARA::IPlugInEntryPoint2*>(this);
        return Steinberg::kResultOk;
    }
    return IPlugVST3::queryInterface(iid, obj);
}

// ---- ARA entry

const ARA::ARAFactory* Skarn::getFactory() { return SkarnDocumentController::getARAFactory(); }

const ARA::ARAPlugInExtensionInstance* Skarn::bindToDocumentController(ARA::ARADocumentControllerRef) {
    return nullptr;  // the roles must be known
}

const ARA::ARAPlugInExtensionInstance* Skarn::bindToDocumentControllerWithRoles(
    ARA::ARADocumentControllerRef controller, ARA::ARAPlugInInstanceRoleFlags knownRoles,
    ARA::ARAPlugInInstanceRoleFlags assignedRoles) {
    const auto* result = ext_.bindToARA(controller, knownRoles, assignedRoles);
    // Insert mode reports the look-ahead as latency; a bound instance reports none, and OnReset
    // keeps to the same rule.
    SetLatency(0);
    // An OnReset before the binding found no renderer to enable, so it is done here when the rate
    // is already known. Otherwise the next OnReset does it.
    if (auto* r = Renderer(); r && GetSampleRate() > 0)
        r->enableRendering(GetSampleRate(), std::max(1, NOutChansConnected()), std::max(4096, GetBlockSize()));
    // The editor may have been opened before the binding, when OnUIOpen had no view to tell.
    if (editorOpen_ && AraEditorView()) AraEditorView()->setEditorVisible(true);
    return result;
}

// ---- settings

LevelSettings Skarn::LevelFromParams() const {
    // ParamsFromLevel is the inverse, so a field added here belongs there too, and in
    // ProcessInsert, which reads the parameters itself.
    LevelSettings l;
    l.targetDb = float(Value(kTarget));
    // 50 % becomes 0.5.
    l.levelling = float(Value(kLevelling) / 100.0);
    l.maxBoostDb = float(Value(kMaxBoost));
    l.maxCutDb = float(Value(kMaxCut));
    l.thresholdRangeDb = float(Value(kThresholdRange));
    l.ceilingRangeDb = float(Value(kCeilingRange));
    l.fadeMs = float(Value(kFade));
    l.holdMs = float(Value(kHold));
    l.recoveryMs = float(Value(kRecovery));
    l.outputDb = float(Value(kOutput));
    l.measure = int(Value(kMeasure)) == 1 ? 1 : 0;
    l.bypass = Value(kBypass) >= 0.5;
    return l;
}

// Fields without a parameter keep their DetectionSettings defaults here; ProcessInsert sets its
// own fixed values for them.
DetectionSettings Skarn::DetectionFromParams() const {
    DetectionSettings d;
    d.focus = std::clamp(int(Value(kFocus)), 0, 4);
    d.sensitivityDb = float(Value(kSensitivity));
    d.bleedDb = float(Value(kBleed));
    d.retriggerMs = float(Value(kRetrigger));
    return d;
}

// Writes field by field through SetParamFromUI, so the host hears only about the parameters that
// really changed.
void Skarn::ParamsFromLevel(const LevelSettings& l) {
    SetParamFromUI(kTarget, l.targetDb);
    SetParamFromUI(kLevelling, double(l.levelling) * 100.0);
    SetParamFromUI(kMaxBoost, l.maxBoostDb);
    SetParamFromUI(kMaxCut, l.maxCutDb);
    SetParamFromUI(kThresholdRange, l.thresholdRangeDb);
    SetParamFromUI(kCeilingRange, l.ceilingRangeDb);
    SetParamFromUI(kFade, l.fadeMs);
    SetParamFromUI(kHold, l.holdMs);
    SetParamFromUI(kRecovery, l.recoveryMs);
    SetParamFromUI(kOutput, l.outputDb);
    SetParamFromUI(kMeasure, l.measure == 1 ? 1 : 0);
    SetParamFromUI(kBypass, l.bypass ? 1 : 0);
}

void Skarn::ParamsFromDetection(const DetectionSettings& d) {
    SetParamFromUI(kFocus, d.focus);
    SetParamFromUI(kSensitivity, d.sensitivityDb);
    SetParamFromUI(kBleed, d.bleedDb);
    SetParamFromUI(kRetrigger, d.retriggerMs);
}

void Skarn::SetParamFromUI(int paramIdx, double value) {
    iplug::IParam* p = GetParam(paramIdx);
    // An unchanged value ends here, so writing back a whole settings struct does not fill the
    // host's automation with empty edits.
    if (!p || std::fabs(p->Value() - value) < 1e-6) return;
    const bool stepped = paramIdx == kFocus || paramIdx == kMeasure || paramIdx == kBypass;
    // Choices and switches land on a whole step: with a step of 1, 1.6 becomes 2.
    if (stepped && p->GetStep() > 0) value = std::round(value / p->GetStep()) * p->GetStep();
    // The value must be set first, because the normalized value sent below is read back from the
    // parameter. Begin and End frame it as one edit for the host.
    p->Set(value);
    BeginInformHostOfParamChangeFromUI(paramIdx);
    SendParameterValueFromUI(paramIdx, std::clamp(p->GetNormalized(), 0.0, 1.0));
    EndInformHostOfParamChangeFromUI(paramIdx);
}

// ---- editor state

const ARA::PlugIn::AudioSource* Skarn::SourceToShow() const {
    // The host's selection comes first, then the first region this renderer plays; with neither
    // there is no track to suggest.
    if (auto* v = AraEditorView(); v && v->selectedModification) return v->selectedModification->getAudioSource();
    if (auto* r = Renderer(); r && !r->getPlaybackRegions().empty())
        return r->getPlaybackRegions().front()->getAudioModification()->getAudioSource();
    return nullptr;
}

ViewModel* Skarn::SyncModel() {
    SkarnDocumentController* dc = Controller();
    // While the host edits the document its objects may be changing, so callers get null and must
    // leave the model alone until a later call.
    if (dc && dc->isHostEditingDocument()) return nullptr;
    ViewModel& m = viewModel_;
    // The stored pointers belong to the previous controller's document, so all of them are dropped
    // before anything can follow them.
    if (m.controller != dc) {
        m.controller = dc;
        m.source = m.suggestedSource = m.pickedSource = nullptr;
        m.trackSources.clear();
        m.dirty = true;
    }
    auto* suggestion = const_cast<SkarnAudioSource*>(static_cast<const SkarnAudioSource*>(SourceToShow()));
    // A new suggestion from the host overrides the user's pick: with B picked while A is selected,
    // selecting C shows C. Without a new suggestion the pick lasts as long as its source is still
    // valid in the document.
    if (suggestion != m.suggestedSource) {
        m.suggestedSource = suggestion;
        m.pickedSource = nullptr;
    } else if (m.pickedSource && !(dc && dc->isValidAudioSource(m.pickedSource))) {
        m.pickedSource = nullptr;
    }
    SkarnAudioSource* show = m.pickedSource ? m.pickedSource : m.suggestedSource;
    // Selection and zoom refer to the old track's time line, so they are reset with it.
    if (show != m.source) {
        m.source = show;
        m.inspected = ViewModel::kNone;
        m.selection.clear();
        m.viewStartSource = m.viewLength = 0;
        m.dirty = true;
    }
    return &m;
}

void Skarn::OnUIOpen() {
    editorOpen_ = true;
    // Without a binding there is no view yet; the flag set above lets the binding catch up.
    if (auto* v = AraEditorView()) v->setEditorVisible(true);
}

void Skarn::OnUIClose() {
    editorOpen_ = false;
    if (auto* v = AraEditorView()) v->setEditorVisible(false);
}

bool Skarn::UpdateMeters(float inPeak, float outPeak) {
    bool changed = false;
    auto one = [&](float peak, float& shown, bool& clip) {
        // Rises at once and falls 1 dB per call: a display at -6 dB with silence coming in goes to
        // -7, and it stops at -120. Differences up to 0.05 dB do not ask for a repaint.
        const float next = std::max(shown - 1.0f, levelOf(peak));
        if (std::fabs(next - shown) > 0.05f) changed = true;
        shown = next;
        // The clip mark stays lit until ClearClips, however low the level falls afterwards.
        if (peak >= 1.0f && !clip) {
            clip = true;
            changed = true;
        }
    };
    one(inPeak, meters_.inDb, meters_.inClip);
    one(outPeak, meters_.outDb, meters_.outClip);
    return changed;
}

void Skarn::OnIdle() {
    if (!editorOpen_) return;
    ViewModel* m = SyncModel();
    if (!m) return;
    SkarnDocumentController* dc = Controller();
    SkarnPlaybackRenderer* r = Renderer();
    bool changed = false;

    // Taking the peak and setting it to 0 in one step starts a new measuring period without losing
    // a peak that arrives in between. A bound instance without a renderer has no audio of its own,
    // so its meters stay as they are.
    if (r) changed |= UpdateMeters(r->inputPeak.exchange(0), r->outputPeak.exchange(0));
    else if (!dc) changed |= UpdateMeters(insertInPeak_.exchange(0), insertOutPeak_.exchange(0));

    const double now = clock_();
    // At most twice a second, so that the block rate is averaged over a readable interval: 47 new
    // blocks in 0.5 s show as 94. The first pass has no earlier time and shows 0.
    if (now - lastStatusTime_ >= 0.5) {
        const double since = lastStatusTime_ > 0 ? now - lastStatusTime_ : 0;
        char text[160];
        if (dc) {
            int64_t total = 0;
            // Counts the blocks of all the document's renderers, for an instance that has only the
            // editor role.
            for (auto* pr : dc->getPlaybackRenderers()) total += static_cast<SkarnPlaybackRenderer*>(pr)->blocksRendered;
            const int renderers = int(dc->getPlaybackRenderers().size());
            if (r) {
                const int64_t blocks = r->blocksRendered;
                const int rate = since > 0 ? int(std::lround(double(blocks - lastRendererBlocks_) / since)) : 0;
                lastRendererBlocks_ = blocks;
                std::snprintf(text, sizeof text, "ARA RENDERER \xC2\xB7 %d/%d REGIONS \xC2\xB7 %d BLOCKS/S \xC2\xB7 %d RENDERERS",
                              int(r->regionsUsed), int(r->getPlaybackRegions().size()), rate, renderers);
            } else {
                const int rate = since > 0 ? int(std::lround(double(total - lastTotalBlocks_) / since)) : 0;
                std::snprintf(text, sizeof text, "ARA EDITOR ONLY (NO RENDERER HERE) \xC2\xB7 %d RENDERERS \xC2\xB7 %d BLOCKS/S",
                              renderers, rate);
            }
            lastTotalBlocks_ = total;
        } else {
            std::snprintf(text, sizeof text, "INSERT MODE (NO ARA): LIVE INPUT, PARAMETERS");
        }
        lastStatusTime_ = now;
        if (m->data.status != text) {
            m->data.status = text;
            changed = true;
        }
    }

    // While the user drags the playhead, the host's position must not pull it away.
    if (dc && !m->scrubbing) {
        const double published = m->source ? dc->playheadSeconds.load() : -1;
        const bool playing = dc->transportPlaying.load();
        const int64_t nowNs = m->clock();
        // The time is stored only when the position changes, which gives the editor a fixed point
        // to extrapolate from between audio blocks.
        if (published != m->hostPlayhead) {
            m->hostPlayhead = published;
            m->hostPlayheadTime = nowNs;
        }
        // During steady playback the displayed position is left to the editor. Starting, stopping
        // or moving while stopped takes the other branch, which adopts the published position
        // directly.
        if (playing && published >= 0 && m->data.playing && m->data.playhead >= 0) {
            m->hostPlaying = playing;
            changed = true;  // the editor extrapolates the playhead on every frame
        } else {
            // Moves below half a pixel would not be visible: at 0.01 s per pixel, 5 ms or less
            // asks for no repaint.
            const bool moved = std::fabs(published - m->data.playhead) > 0.5 * m->data.secondsPerPixel;
            if (moved || playing != m->data.playing) changed = true;
            m->data.playhead = published;
            m->data.playing = playing;
            m->hostPlaying = playing;
            m->lastTick = nowNs;
        }
    }

    bool progressDue = false;
    // The counter advances only while work is running, so progress is refreshed on every sixth
    // idle call of that time.
    if (m->data.analysing || m->data.phaseState == 1) progressDue = ++progressTicks_ % 6 == 0;

    // With the model up to date, a repaint is enough for meters, status or playhead.
    if (!m->outOfDate() && !progressDue) {
        if (changed) MarkEditorDirty();
        return;
    }
    m->refresh();
    MarkEditorDirty();
}

void Skarn::MarkEditorDirty() {
    if (auto* e = GetEditor()) e->SetAllControlsDirty();
}

// ---- audio

void Skarn::OnReset() {
    const int outs = NOutChansConnected();
    const int ins = NInChansConnected();
    const int block = std::max(GetBlockSize(), 1);
    if (auto* r = Renderer()) r->enableRendering(GetSampleRate(), outs, GetBlockSize());
    // Must come before SetLatency below, because the look-ahead in samples depends on the rate: 26
    // ms is 1248 samples at 48 kHz.
    leveller_.prepare(GetSampleRate(), std::max(1, std::max(ins, outs)));
    scratch_.assign(size_t(std::max({2, ins, outs})), std::vector<float>(size_t(block), 0.0f));
    // The assignment above may have moved the buffers, so the old pointers are no longer valid.
    scratchPtrs_.clear();
    for (auto& s : scratch_) scratchPtrs_.push_back(s.data());
    scratchFrames_ = block;
    SetLatency(IsARA() ? 0 : int(leveller_.lookAhead()));
}

void Skarn::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int outs = std::min(NOutChansConnected(), int(scratch_.size()));
    // No OnReset yet means no scratch buffers, and a chunk length of 0 would also keep the loop
    // below from advancing.
    if (scratchFrames_ <= 0) {
        for (int c = 0; c < NOutChansConnected(); ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
        return;
    }
    SkarnPlaybackRenderer* r = Renderer();
    SkarnDocumentController* dc = Controller();
    const bool playing = GetTransportIsRunning();
    const int64_t position = int64_t(GetSamplePos());
    // A host block longer than the scratch buffers is cut up: 1000 frames with room for 512 run as
    // 512 and 488. The offset moves the song position along with each piece.
    for (int offset = 0; offset < nFrames; offset += scratchFrames_) {
        const int n = std::min(scratchFrames_, nFrames - offset);
        if (r) {
            r->render(scratchPtrs_.data(), outs, position + offset, n, playing);
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < n; ++i) outputs[c][offset + i] = scratch_[size_t(c)][size_t(i)];
        } else {
            ProcessInsert(inputs, outputs, offset, n);
        }
    }
    if (r && dc && GetSampleRate() > 0) {
        // Publishes the position at the start of the block for OnIdle to read on the other thread.
        dc->playheadSeconds.store(GetSamplePos() / GetSampleRate());
        dc->transportPlaying.store(playing);
    }
}

void Skarn::ProcessInsert(iplug::sample** inputs, iplug::sample** outputs, int offset, int n) {
    const int outs = std::min(NOutChansConnected(), int(scratch_.size()));
    const int ins = NInChansConnected();
    float inPeak = 0;
    for (int c = 0; c < outs; ++c) {
        float* d = scratch_[size_t(c)].data();
        if (ins <= 0) {
            std::fill(d, d + n, 0.0f);
            continue;
        }
        // Outputs beyond the last input repeat it, so a mono input feeds both sides of a stereo
        // output. All input is copied before any output is written, so the two may share memory.
        const iplug::sample* s = inputs[std::min(c, ins - 1)] + offset;
        for (int i = 0; i < n; ++i) {
            d[i] = float(s[i]);
            inPeak = std::max(inPeak, std::fabs(d[i]));
        }
    }

    LevelSettings& l = leveller_.level;
    l.targetDb = float(Value(kTarget));
    l.levelling = float(Value(kLevelling) / 100.0);
    l.maxBoostDb = float(Value(kMaxBoost));
    l.maxCutDb = float(Value(kMaxCut));
    l.thresholdRangeDb = float(Value(kThresholdRange));
    l.ceilingRangeDb = float(Value(kCeilingRange));
    // Capped at 5 ms for live use, while LevelFromParams still hands the editor the full value: a
    // Fade of 15 runs as 5.
    l.fadeMs = float(std::min(Value(kFade), 5.0));
    l.holdMs = float(Value(kHold));
    l.recoveryMs = float(Value(kRecovery));
    l.outputDb = float(Value(kOutput));
    l.measure = int(Value(kMeasure)) == 1 ? 1 : 0;
    l.bypass = Value(kBypass) >= 0.5;

    const DetectionSettings& cur = leveller_.detection();
    const int32_t focus = std::clamp(int(Value(kFocus)), 0, 4);
    const float sensitivity = float(Value(kSensitivity));
    const float retrigger = float(Value(kRetrigger));
    const float bleed = float(Value(kBleed));
    // Each setDetection leads to a new detector, so it is called only on a real difference. Exact
    // comparison works because both sides come from the same conversion to float. The two fixed
    // values are tested so that settings left at other defaults are replaced as well.
    if (cur.focus != focus || cur.sensitivityDb != sensitivity || cur.retriggerMs != retrigger || cur.bleedDb != bleed ||
        cur.floorDb != -50 || cur.peakWindowMs != 10) {
        DetectionSettings d;
        d.focus = focus;
        d.sensitivityDb = sensitivity;
        d.floorDb = -50;
        d.retriggerMs = retrigger;
        d.peakWindowMs = 10;
        d.bandWindowMs = 10;
        d.releaseMs = 8;
        d.slowAttackMs = 15;
        d.slowReleaseMs = 40;
        d.bleedDb = bleed;
        leveller_.setDetection(d);
    }

    if (outs > 0) leveller_.process(scratchPtrs_.data(), outs, n);

    float outPeak = 0;
    for (int c = 0; c < outs; ++c) {
        const float* s = scratch_[size_t(c)].data();
        for (int i = 0; i < n; ++i) {
            outPeak = std::max(outPeak, std::fabs(s[i]));
            outputs[c][offset + i] = s[i];
        }
    }
    // Outputs without a scratch buffer get silence instead of whatever the host left in them.
    for (int c = outs; c < NOutChansConnected(); ++c) std::fill(outputs[c] + offset, outputs[c] + offset + n, 0.0);
    // Keeps the largest peak since OnIdle last took it: 0.3 after 0.8 leaves 0.8.
    if (inPeak > insertInPeak_.load(std::memory_order_relaxed)) insertInPeak_.store(inPeak);
    if (outPeak > insertOutPeak_.load(std::memory_order_relaxed)) insertOutPeak_.store(outPeak);
}

// ---- factories

Steinberg::tresult SkarnMainFactory::queryInterface(const Steinberg::TUID iid, void** obj) {
    if (!obj) return Steinberg::kInvalidArgument;
    // Both ids lead to the same pointer, since IMainFactory is the only interface here. Any other
    // id sets the result to null, so a caller never keeps an old pointer.
    if (kv::vst::sameId(kv::vst::iidOf<Steinberg::FUnknown>(), iid) || kv::vst::sameId(kv::vst::iidOf<ARA::IMainFactory>(), iid)) {
        addRef();
        *obj = static_cast<ARA::IMainFactory*>(this);
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 SkarnMainFactory::release() {
    // The count starts at 1 for the creator. The result is kept in a local because refs_ is gone
    // once the object deletes itself.
    const Steinberg::uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
}

const ARA::ARAFactory* SkarnMainFactory::getFactory() { return SkarnDocumentController::getARAFactory(); }

// Hosts find the plug-in in saved projects by this id, so it must stay the same across releases.
// It also has to differ from the ARA factory's id below.
const kv::vst::Uid& skarn::pluginClassId() {
    static const kv::vst::Uid id(0x4B56534B, 0x61726E31, 0x9D2E4F70, 0x1C38A5B2);
    return id;
}

const kv::vst::Uid& skarn::araFactoryClassId() {
    static const kv::vst::Uid id(0x4B56534B, 0x41524146, 0x61637431, 0x7E05C3D9);
    return id;
}

Steinberg::IPluginFactory* skarn::createFactory() {
    using namespace kv::vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    f->registerClass(makeClassInfo(pluginClassId(), kVstAudioEffectClass, "KV Skarn", Steinberg::Vst::kSimpleModeSupported,
                                   "Fx|Dynamics", "", "1.0.2", "VST 3.8.1"),
                     iplug::MakePlug<Skarn>);
    // Lets a host get the ARA factory without creating an audio plug-in first. The new object
    // already carries the one reference that passes to the caller.
    f->registerClass(makeClassInfo(araFactoryClassId(), ARA::kARAMainFactoryClass, "KV Skarn", 0, "", "", "1.0.2",
                                   "VST 3.8.1"),
                     [](void*) -> Steinberg::FUnknown* { return new SkarnMainFactory(); });
    return f;
}

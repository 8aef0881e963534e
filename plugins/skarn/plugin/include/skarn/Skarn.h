#pragma once
// The plug-in object of KV Skarn. Bound to an ARA document controller it renders the levelled
// drum tracks (playback renderer role) and tells the editor which track to show (editor view
// role); otherwise it levels its live input as an insert, with its 16 parameters as the
// leveller's settings.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "ara/ARAPlug.h"
#include "iplug/IPlugVST3.h"
#include "skarn/document.h"
#include "skarn/leveller.h"
#include "skarn/editor.h"
#include "skarn/viewmodel.h"

class Skarn final : public iplug::IPlugVST3, public ARA::IPlugInEntryPoint, public ARA::IPlugInEntryPoint2 {
public:
    enum Param {
        kSensitivity, kBleed, kTarget, kLevelling, kMaxBoost, kMaxCut, kThresholdRange, kFade, kOutput, kHold,
        kRecovery, kRetrigger, kFocus, kMeasure, kBypass, kCeilingRange, kNumParams
    };

    explicit Skarn(const iplug::InstanceInfo& info);
    ~Skarn() override;

    // ---- iPlug2
    void OnUIOpen() override;
    void OnUIClose() override;
    void OnIdle() override;
    void OnReset() override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;

    // ---- FUnknown (one object behind every interface)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return IPlugVST3::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return IPlugVST3::release(); }

    // ---- ARA entry points
    const ARA::ARAFactory* PLUGIN_API getFactory() override;
    const ARA::ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentController(ARA::ARADocumentControllerRef) override;
    const ARA::ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentControllerWithRoles(
        ARA::ARADocumentControllerRef controller, ARA::ARAPlugInInstanceRoleFlags knownRoles,
        ARA::ARAPlugInInstanceRoleFlags assignedRoles) override;

    // ---- settings (editor thread)
    skarn::LevelSettings LevelFromParams() const;
    skarn::DetectionSettings DetectionFromParams() const;
    void ParamsFromLevel(const skarn::LevelSettings& level);
    void ParamsFromDetection(const skarn::DetectionSettings& detection);
    void SetParamFromUI(int paramIdx, double value);

    // ---- ARA state for the editor
    bool IsARA() const { return ext_.isBound(); }
    skarn::SkarnDocumentController* Controller() const { return ext_.getDocumentController<skarn::SkarnDocumentController>(); }
    skarn::SkarnPlaybackRenderer* Renderer() const { return ext_.getPlaybackRenderer<skarn::SkarnPlaybackRenderer>(); }
    skarn::SkarnEditorView* AraEditorView() const { return ext_.getEditorView<skarn::SkarnEditorView>(); }
    const ARA::PlugIn::AudioSource* SourceToShow() const;
    skarn::ViewModel* SyncModel();

    skarn::ViewModel& Model() { return viewModel_; }
    const skarn::ui::MeterView& Meters() const { return meters_; }
    void ClearClips() { meters_.inClip = meters_.outClip = false; }
    const skarn::RealtimeLeveller& Leveller() const { return leveller_; }
    // Seconds of a steady clock for the status line and playhead (tests put their own in).
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    bool EditorOpen() const { return editorOpen_; }

private:
    class Link final : public skarn::RealtimeLink {
    public:
        explicit Link(Skarn& p) : p_(p) {}
        skarn::LevelSettings level() const override { return p_.LevelFromParams(); }
        skarn::DetectionSettings detection() const override { return p_.DetectionFromParams(); }
        void setLevel(const skarn::LevelSettings& l) override { p_.ParamsFromLevel(l); }
        void setDetection(const skarn::DetectionSettings& d) override { p_.ParamsFromDetection(d); }
        const skarn::RealtimeLeveller* leveller() const override { return &p_.leveller_; }

    private:
        Skarn& p_;
    };

    double Value(int idx) const { return const_cast<Skarn*>(this)->GetParam(idx)->Value(); }
    void ProcessInsert(iplug::sample** inputs, iplug::sample** outputs, int offset, int frames);
    bool UpdateMeters(float inPeak, float outPeak);
    void MarkEditorDirty();

    skarn::RealtimeLeveller leveller_;
    skarn::ViewModel viewModel_;
    Link link_{*this};
    std::atomic<float> insertInPeak_{0}, insertOutPeak_{0};
    skarn::ui::MeterView meters_;
    int32_t progressTicks_ = 0;
    double lastStatusTime_ = 0;
    int64_t lastRendererBlocks_ = 0, lastTotalBlocks_ = 0;
    bool editorOpen_ = false;
    std::function<double()> clock_;
    // Float blocks for the renderer and the leveller, sized by OnReset.
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPtrs_;
    int scratchFrames_ = 0;
    // Last: destroyed first, so that the roles end before anything they might reach.
    ARA::PlugIn::PlugInExtension ext_;
};

namespace skarn {
// The ARA factory object of the VST3 factory's "ARA Main Factory Class".
class SkarnMainFactory final : public ARA::IMainFactory {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override;
    const ARA::ARAFactory* PLUGIN_API getFactory() override;

private:
    std::atomic<Steinberg::uint32> refs_{1};
};

// The module's factory with its two classes.
Steinberg::IPluginFactory* createFactory();
const kv::vst::Uid& pluginClassId();
const kv::vst::Uid& araFactoryClassId();
}  // namespace skarn

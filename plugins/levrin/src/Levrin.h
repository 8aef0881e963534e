#pragma once
// The plug-in object of KV Levrin: 20 host parameters mirrored into one levrin::Engine on the
// process's session registry, the idle schedule (host poll, engine tick, editor frames), the
// host's bypass kept in step with "Bypass Gain Staging", 32-bit audio in chunks of at most
// 256 frames, the state chunk with its "gsm 1" text, and the editor window's three sizes.
#include <functional>
#include <memory>
#include <string>

#include "editor.h"
#include "engine.h"
#include "iplug/IPlugVST3.h"

class Levrin final : public iplug::IPlugVST3, public levrin::Editor::Host {
public:
    explicit Levrin(const iplug::InstanceInfo& info);
    ~Levrin() override;

    using iplug::IPlugVST3::OnParamChange;
    void OnUIClose() override;
    void OnParamChange(int paramIdx) override;
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void OnIdle() override;
    void OnReset() override;
    void OnActivate(bool active) override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;

    double ParamValue(int index) const override;
    void RequestParam(int index, float value) override;
    void ResizeView(int width, int height, int mode) override;
    const char* FormatName() const override;

    std::string HostTrackName() const;
    // The host's track colour as 0x1RRGGBB, 0 when none or pure black.
    uint32_t HostTrackColour() const;

    levrin::Engine& GetEngine() { return *engine_; }
    levrin::Editor& GetEditorSeam() { return *editor_; }
    levrin::View& GetView() { return *view_; }
    // Seconds of a steady clock; the idle schedule and the engine read it (tests put their own in).
    void SetClock(std::function<double()> clock);

private:
    void SyncBypass();
    void LayoutWindow(iplug::igraphics::IGraphics* g);
    void SetUiScale(float scale);
    void TrackLimits(float scale);

    std::function<double()> clock_;
    std::unique_ptr<levrin::Engine> engine_;
    std::unique_ptr<levrin::View> view_;
    std::unique_ptr<levrin::Editor> editor_;
    std::atomic<bool> active_{true};
    bool lastHostBypass_ = false;
    bool lastParamBypass_ = false;
    double lastTick_ = -1, lastFull_ = -1, lastPoll_ = -10, lastFrame_ = -1;
    float scratch_[2][256] = {};
};

namespace levrin {
// The module's factory with its one class.
Steinberg::IPluginFactory* createFactory();
const kv::vst::Uid& classId();
}  // namespace levrin

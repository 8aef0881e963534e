#pragma once
// The plug-in object of KV Cohera: four host parameters mirrored into one phase::Instance
// on the process's bus, 32-bit audio in chunks of at most 256 frames with the timeline
// position, the host's track name and colour, requests from other instances' panels, the
// state chunk and the built-in demo session (COHERA_DEMO=N when the instance is made), whose
// invented tracks live on a bus of the instance's own.
#include <functional>
#include <memory>
#include <string>

#include "iplug/IPlugVST3.h"
#include "phase/instance.h"

class Cohera final : public iplug::IPlugVST3 {
public:
    enum Param { kAlign = 0, kSpectral = 1, kFlip = 2, kTrim = 3, kNumParams = 4 };

    explicit Cohera(const iplug::InstanceInfo& info);
    ~Cohera() override;

    void OnParamChange(int paramIdx) override;
    // Host automation arrives on the audio thread with its sample offset.
    void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void OnIdle() override;
    void OnReset() override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;

    std::string HostTrackName() const;
    int HostTrackColour() const;
    const char* FormatName() const;

    phase::Instance& Core() { return instance_; }
    const phase::Instance& Core() const { return instance_; }
    float UiScale() const { return uiScale_; }
    int TrackColour() const { return trackColour_; }
    bool Demo() const { return demoBus_ != nullptr; }
    // Seconds of a steady clock; the host poll reads it (tests put their own in).
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    void ApplyParams();
    void ApplyParam(int paramIdx, bool audioThread);

    const int demoNumber_;  // 0: no demo
    std::unique_ptr<phase::Bus> demoBus_;  // made before instance_, which is on it in a demo
    phase::Instance instance_;
    float uiScale_ = 1.3f;
    double lastPoll_ = -10;
    int trackColour_ = 0;
    float scratch_[2][256] = {};
    std::function<double()> clock_;
};

namespace cohera {
// The module's factory with its one class.
Steinberg::IPluginFactory* createFactory();
const kv::vst::Uid& classId();
}  // namespace cohera

#pragma once
// The plug-in object of KV Pausanne Link: passes audio through, watches the transport for
// its first start, drives the link controller from the idle timer, keeps the two options in
// the host's project, and opens the link view. No parameters.
#include "controller.h"
#include "iplug/IPlugVST3.h"

class KVPausanneLink final : public iplug::IPlugVST3 {
public:
    explicit KVPausanneLink(const iplug::InstanceInfo& info);

    // Audio thread: copies inputs to outputs, sets the controller's transport flag. Never
    // allocates, locks or calls the system.
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // Main thread: ticks the controller at most every 0.1 s, redraws at most every 0.2 s.
    void OnIdle() override;
    // Int32 length, then "a=1;p=0" (no terminating zero).
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    // Returns start + 4 + N (N below 0 counting as 0, at most INT_MAX), or -1 when fewer
    // than 4 bytes remain. A length beyond the chunk leaves the options as they were.
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;

    pausanne_link::LinkController controller;
    double lastTickTime = 0;
    double lastRedrawTime = 0;
};

namespace pausanne_link {
// The module's factory with its one class.
Steinberg::IPluginFactory* createFactory();
inline const kv::vst::Uid& classId() {
    static const kv::vst::Uid id(0x4B56504C, 0x8A21C3E5, uint32_t(iplug::FourCC("Kelv")), uint32_t(iplug::FourCC("Paus")));
    return id;
}
}  // namespace pausanne_link

#pragma once
// A host's Linux::IRunLoop on the GLib main loop (the one GTK runs): plug-in timers become
// GLib timeouts and file-descriptor handlers GLib watches, dispatched on the main thread
// by whoever runs the loop. Hosts hand it to editors through their IPlugFrame.
#include <vector>

#include "kv/vst/support.h"

namespace kv::vst::hosting {

class GlibRunLoop final : public Steinberg::Linux::IRunLoop, public RefCount {
public:
    GlibRunLoop() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(GlibRunLoop)
    tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    size_t timerCount() const { return timers_.size(); }
    size_t eventHandlerCount() const { return handlers_.size(); }

private:
    friend class RefCount;
    ~GlibRunLoop();
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        unsigned source;
    };
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
        unsigned source;
    };
    std::vector<Timer*> timers_;
    std::vector<Handler*> handlers_;
};

}  // namespace kv::vst::hosting

/*
 * Lets plug-ins use the GLib main loop through the VST3 Linux run loop interface. Each
 * registration becomes a heap record plus a GLib source on the default main context, and the
 * source's callback receives the record and forwards to the plug-in's handler. Record and source
 * must therefore end together, which the unregister methods and the destructor see to.
 */
#include "kv/vst/glib_run_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>

namespace kv::vst::hosting {

using namespace Steinberg;

tresult GlibRunLoop::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<GlibRunLoop, Linux::IRunLoop>(this, iid, obj);
}

GlibRunLoop::~GlibRunLoop() {
    for (Timer* t : timers_) {
        // The source goes first, because its callback would otherwise be left with a pointer to a
        // deleted record.
        g_source_remove(t->source);
        delete t;
    }
    for (Handler* h : handlers_) {
        g_source_remove(h->source);
        delete h;
    }
}

tresult GlibRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    auto* h = new Handler{handler, fd, 0};
    h->source = g_unix_fd_add(
        fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](gint fd, GIOCondition, gpointer data) -> gboolean {
            // Nothing reads the record after onFDIsSet returns; keep it so, since a handler may
            // unregister itself there and have the record deleted.
            static_cast<Handler*>(data)->handler->onFDIsSet(fd);
            return G_SOURCE_CONTINUE;
        },
        h);
    handlers_.push_back(h);
    return kResultOk;
}

tresult GlibRunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
    bool found = false;
    // Removes each record of this handler, so one registered for two descriptors loses both in one
    // call.
    std::erase_if(handlers_, [&](Handler* h) {
        if (h->handler != handler) return false;
        g_source_remove(h->source);
        delete h;
        found = true;
        return true;
    });
    return found ? kResultOk : kResultFalse;
}

tresult GlibRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    auto* t = new Timer{handler, 0};
    t->source = g_timeout_add(
        guint(std::min<Linux::TimerInterval>(milliseconds, G_MAXUINT)),
        +[](gpointer data) -> gboolean {
            static_cast<Timer*>(data)->handler->onTimer();
            return G_SOURCE_CONTINUE;
        },
        t);
    timers_.push_back(t);
    return kResultOk;
}

tresult GlibRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    bool found = false;
    // Several timers of one handler end together here, as there is no way to name a single one.
    std::erase_if(timers_, [&](Timer* t) {
        if (t->handler != handler) return false;
        g_source_remove(t->source);
        delete t;
        found = true;
        return true;
    });
    return found ? kResultOk : kResultFalse;
}

}  // namespace kv::vst::hosting

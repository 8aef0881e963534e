#include "session_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tamsel::shell {

namespace {

// One attempt to connect, shared by the waiting caller and the thread that connects.
struct BusProbe {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;  // the caller stopped waiting: a late connection is let go
    GDBusConnection* bus = nullptr;
    std::string error;
    GCancellable* cancel = g_cancellable_new();

    ~BusProbe() { g_object_unref(cancel); }
};

GDBusConnection* kept = nullptr;  // main thread only

}  // namespace

bool sessionBusAvailable(std::chrono::seconds limit, std::string& reason) {
    if (kept != nullptr) return true;
    auto probe = std::make_shared<BusProbe>();
    // Connecting may start dbus-launch (when no address is set) or wait on a bus that never
    // answers, so it runs on a thread of its own and the caller waits no longer than the limit.
    try {
        std::thread([probe] {
            GError* err = nullptr;
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, probe->cancel, &err);
            std::lock_guard lock(probe->mutex);
            if (err != nullptr) probe->error = err->message;
            g_clear_error(&err);
            if (probe->abandoned) {
                if (bus != nullptr) g_object_unref(bus);
            } else {
                probe->bus = bus;
            }
            probe->done = true;
            probe->finished.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        reason = e.what();
        return false;
    }

    std::unique_lock lock(probe->mutex);
    if (!probe->finished.wait_for(lock, limit, [&] { return probe->done; })) {
        probe->abandoned = true;
        g_cancellable_cancel(probe->cancel);
        reason = "keine Antwort nach " + std::to_string(limit.count()) + " s";
        return false;
    }
    if (probe->bus == nullptr) {
        reason = probe->error.empty() ? "unbekannter Fehler" : probe->error;
        return false;
    }
    kept = probe->bus;
    return true;
}

}  // namespace tamsel::shell

#pragma once
// What the plug-in instances of one loaded module share: the module lock, which keeps the
// plug-in code on one "main thread" at a time, and the module's own idle thread for hosts
// that offer no run loop on their context. Each module (each .so) has its own of both.
//
// Threads, in short (details in platform/README.md):
//   module lock   held by every host call into a plug-in other than the audio ones, by every
//                 idle tick (the host's loop or the own thread) and by every editor call.
//                 Recursive: a plug-in's call to its host may come straight back into it.
//                 The audio thread never takes it.
//   own thread    started with the first instance that needs it, stopped and joined when
//                 the last one goes and in ModuleExit; nothing of the module runs after that.
#include <chrono>

namespace iplug {

class ModuleLock {
public:
    // Takes the lock (waits).
    ModuleLock();
    // Takes the lock only when `take` is true.
    explicit ModuleLock(bool take);
    ~ModuleLock();
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

    // Waits at most `wait` for the lock; true when taken (release with Unlock).
    static bool TryLockFor(std::chrono::milliseconds wait);
    static void Unlock();

private:
    bool mHeld;
};

// A plug-in instance that the own idle thread ticks. The tick runs with the module lock held.
class OwnIdleClient {
public:
    virtual void OwnIdleTick() = 0;

protected:
    ~OwnIdleClient() = default;
};

namespace OwnIdle {
// Adds a client (starting the thread with the first) or removes one (stopping and joining
// the thread with the last). Call with the module lock held; removing an unknown client
// does nothing.
void Register(OwnIdleClient* client);
void Unregister(OwnIdleClient* client);
// Stops and joins the thread and forgets every client (ModuleExit; module lock not held).
void Shutdown();
bool Running();
bool OnThread();  // the caller is the own idle thread
inline constexpr std::chrono::milliseconds kInterval{20};
}  // namespace OwnIdle

}  // namespace iplug

#include "iplug/IPlugModule.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kv/vst/module_entry.h"

namespace iplug {

namespace {

// Constant-initialised and trivially destroyed: usable from any static constructor or
// destructor of the module, and still there while the process exits.
#if defined(__SANITIZE_THREAD__)
// The timed lock goes through pthread_mutex_clocklock, which ThreadSanitizer does not see: it
// reported every unlock after a timed lock as an unlock of an unlocked mutex. Its builds poll.
std::recursive_mutex gModuleMutex;
#else
std::recursive_timed_mutex gModuleMutex;
#endif

class IdleThread {
public:
    ~IdleThread() { Shutdown(); }  // a host that unloads without ModuleExit, or exits

    void Register(OwnIdleClient* client) {
        std::unique_lock lock(mMutex);
        if (std::find(mClients.begin(), mClients.end(), client) != mClients.end()) return;
        mClients.push_back(client);
        if (!mExitHookSet) mExitHookSet = kv::vst::atModuleExit(&OwnIdle::Shutdown);
        if (mThread.joinable()) return;
        mStop = false;
        mThread = std::thread([this] { Run(); });
    }

    void Unregister(OwnIdleClient* client) {
        std::unique_lock lock(mMutex);
        const auto it = std::find(mClients.begin(), mClients.end(), client);
        if (it == mClients.end()) return;
        mClients.erase(it);
        if (mClients.empty()) StopLocked(lock);
    }

    // ModuleExit has forgotten this function by now; a module used again registers anew.
    void Shutdown() {
        std::unique_lock lock(mMutex);
        mClients.clear();
        mExitHookSet = false;
        StopLocked(lock);
    }

    bool Running() {
        std::lock_guard lock(mMutex);
        return mThread.joinable();
    }
    bool OnThread() const { return mThreadId.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        if (!mThread.joinable()) return;
        mStop = true;
        mWake.notify_all();
        std::thread t = std::move(mThread);
        lock.unlock();
        // A host call the tick itself made (a host that terminates the plug-in from inside
        // restartComponent) cannot join its own thread: the loop ends after this tick.
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
        lock.lock();
    }

    void Run() {
        mThreadId.store(std::this_thread::get_id(), std::memory_order_relaxed);
        pthread_setname_np(pthread_self(), "kv-plug-idle");
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += OwnIdle::kInterval;
            {
                std::unique_lock lock(mMutex);
                mWake.wait_until(lock, next, [this] { return mStop; });
                if (mStop) break;
            }
            // The lock is taken with a bounded wait, so that a host thread that holds it while
            // it stops this thread (terminate of the last instance) is never waited for.
            bool locked = false;
            while (!(locked = ModuleLock::TryLockFor(std::chrono::milliseconds(5)))) {
                std::lock_guard lock(mMutex);
                if (mStop) break;
            }
            if (!locked) break;
            Tick();
            ModuleLock::Unlock();
            // A late tick does not make up for the ones it missed.
            next = std::max(next, std::chrono::steady_clock::now() - OwnIdle::kInterval);
        }
        mThreadId.store(std::thread::id(), std::memory_order_relaxed);
    }

    // The client list changes only under the module lock, which the tick holds; a client that
    // a tick removes (or adds) is seen by the index walk.
    void Tick() {
        for (size_t i = 0;; ++i) {
            OwnIdleClient* client = nullptr;
            {
                std::lock_guard lock(mMutex);
                if (mStop || i >= mClients.size()) return;
                client = mClients[i];
            }
            client->OwnIdleTick();
        }
    }

    std::mutex mMutex;  // guards everything below but the thread id
    std::condition_variable mWake;
    std::vector<OwnIdleClient*> mClients;
    std::thread mThread;
    std::atomic<std::thread::id> mThreadId{};
    bool mStop = false;
    bool mExitHookSet = false;
};

IdleThread& Idle() {
    static IdleThread idle;
    return idle;
}

}  // namespace

namespace {
// Set while the own thread waits for its tick. Host calls that come back to back would
// otherwise keep it out for as long as they go on; a thread not yet holding the lock lets a
// waiting tick go first, for a bounded time. (No thread_local: the module keeps no TLS.)
std::atomic<bool> gIdleWaiting{false};
std::atomic<std::thread::id> gOwner{};
int gDepth = 0;  // guarded by gModuleMutex

void Took() {
    if (gDepth++ == 0) gOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void LockForCall() {
    if (gIdleWaiting.load(std::memory_order_acquire) &&
        gOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (gIdleWaiting.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    gModuleMutex.lock();
    Took();
}
void UnlockCall() {
    if (--gDepth == 0) gOwner.store(std::thread::id(), std::memory_order_relaxed);
    gModuleMutex.unlock();
}
}  // namespace

ModuleLock::ModuleLock() : mHeld(true) { LockForCall(); }
ModuleLock::ModuleLock(bool take) : mHeld(take) {
    if (take) LockForCall();
}
ModuleLock::~ModuleLock() {
    if (mHeld) UnlockCall();
}
bool ModuleLock::TryLockFor(std::chrono::milliseconds wait) {
    gIdleWaiting.store(true, std::memory_order_release);
#if defined(__SANITIZE_THREAD__)
    // Only the idle thread waits here, never an audio thread.
    const auto until = std::chrono::steady_clock::now() + wait;
    bool locked = false;
    while (!(locked = gModuleMutex.try_lock()) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
#else
    const bool locked = gModuleMutex.try_lock_for(wait);
#endif
    gIdleWaiting.store(false, std::memory_order_release);
    if (locked) Took();
    return locked;
}
void ModuleLock::Unlock() { UnlockCall(); }

namespace OwnIdle {
void Register(OwnIdleClient* client) { Idle().Register(client); }
void Unregister(OwnIdleClient* client) { Idle().Unregister(client); }
void Shutdown() { Idle().Shutdown(); }
bool Running() { return Idle().Running(); }
bool OnThread() { return Idle().OnThread(); }
}  // namespace OwnIdle

}  // namespace iplug

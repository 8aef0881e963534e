#pragma once
// Lets a worker thread run a callable on the main thread and wait for it, with the
// callable's exception carried back to the worker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane::host {

class MainThreadQueue {
public:
    // The constructing thread becomes the owner, the only one that drains.
    MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Runs function on the owner thread and returns when it ran there; rethrows what it
    // threw. On the owner thread it runs at once. From another thread it waits without a
    // time-out and throws std::runtime_error "Application is closing" after close().
    void run(const std::function<void()>& function);

    // Runs every task queued so far, in order. Owner thread only.
    void drain();

    // Refuses further tasks and fails the queued ones with "Application is closing".
    void close();

    // Tasks waiting for the next drain.
    std::size_t pending() const;

private:
    struct Task {
        std::function<void()> function;
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        std::exception_ptr error;
    };
    static void finish(Task& task, std::exception_ptr error);

    const std::thread::id owner;
    mutable std::mutex mutex;
    std::deque<std::shared_ptr<Task>> tasks;
    bool closed = false;
};

}  // namespace kelvane::host

/*
 * Lets other threads have functions run on the owner, the thread that constructed the queue. run()
 * queues a task and blocks until drain() or close() finishes it, so callers return only if the
 * owner keeps draining or the queue is closed.
 */
#include "kelvane/host/main_thread_queue.h"

#include <stdexcept>

namespace kelvane::host {

namespace {
std::exception_ptr closingError() {
    return std::make_exception_ptr(std::runtime_error("Application is closing"));
}
}  // namespace

MainThreadQueue::MainThreadQueue() : owner(std::this_thread::get_id()) {}

void MainThreadQueue::run(const std::function<void()>& function) {
    // A task queued by the owner itself would wait for a drain() that this blocked thread could
    // never reach.
    if (std::this_thread::get_id() == owner) {
        function();
        return;
    }
    auto task = std::make_shared<Task>();
    task->function = function;
    {
        std::lock_guard lock(mutex);
        // Checked under the same lock as the push, so no task can slip in after close() has
        // emptied the queue and wait forever.
        if (closed) std::rethrow_exception(closingError());
        tasks.push_back(task);
    }
    std::exception_ptr error;
    {
        std::unique_lock lock(task->mutex);
        task->condition.wait(lock, [&] { return task->done; });
        error = task->error;
    }
    if (error) std::rethrow_exception(error);
}

void MainThreadQueue::finish(Task& task, std::exception_ptr error) {
    {
        std::lock_guard lock(task.mutex);
        task.error = std::move(error);
        task.done = true;
    }
    task.condition.notify_all();
}

void MainThreadQueue::drain() {
    std::deque<std::shared_ptr<Task>> taken;
    {
        std::lock_guard lock(mutex);
        // The functions run without the lock, so other threads can queue meanwhile; their tasks
        // wait for the next drain().
        taken.swap(tasks);
    }
    for (auto& task : taken) {
        std::exception_ptr error;
        try {
            task->function();
        } catch (...) {
            error = std::current_exception();
        }
        finish(*task, std::move(error));
    }
}

void MainThreadQueue::close() {
    std::deque<std::shared_ptr<Task>> taken;
    {
        std::lock_guard lock(mutex);
        closed = true;
        taken.swap(tasks);
    }
    // Blocked callers get this error thrown from run(); tasks a drain() has already taken still
    // finish there.
    for (auto& task : taken) finish(*task, closingError());
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(mutex);
    return tasks.size();
}

}  // namespace kelvane::host

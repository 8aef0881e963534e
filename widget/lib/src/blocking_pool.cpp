/*
 * Runs queued jobs on a fixed set of worker threads and hands the reply, or an error text in its
 * place, to the job's `done`. spawn() and the workers meet at queue_, which mutex_ guards and
 * wake_ signals. The destructor empties the queue under that lock, so workers finish only the job
 * in hand.
 */
#include "tamsel/blocking_pool.h"

#include <exception>
#include <string>

namespace tamsel {

BlockingPool::BlockingPool(unsigned threads) {
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BlockingPool::~BlockingPool() {
    // Answered after the joins and without the lock, so a cancelled `done` may call spawn()
    // without a deadlock.
    std::deque<Entry> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(queue_);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    for (auto& e : left)
        if (e.done) e.done(Reply{false, "task " + std::to_string(e.id) + " was cancelled"});
}

std::uint64_t BlockingPool::spawn(Job job, Responder done) {
    std::uint64_t id;
    bool late = false;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        late = stopping_;
        if (!late) queue_.push_back(Entry{id, std::move(job), std::move(done)});
    }
    if (late) {
        // Too late to run: answer at once rather than never.
        if (done) done(Reply{false, "task " + std::to_string(id) + " was cancelled"});
        return id;
    }
    wake_.notify_one();
    return id;
}

void BlockingPool::run() {
    for (;;) {
        Entry e;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // The wait ends with an empty queue only when stopping_ is set, so this is the
            // workers' one exit.
            if (queue_.empty()) return;
            e = std::move(queue_.front());
            queue_.pop_front();
        }
        Reply reply;
        // An exception leaving a thread's function would end the whole process, so it becomes an
        // error reply.
        try {
            reply = e.job();
        } catch (const std::exception& ex) {
            reply = Reply{false, "task " + std::to_string(e.id) + " panicked with message \"" + ex.what() + "\""};
        } catch (...) {
            reply = Reply{false, "task " + std::to_string(e.id) + " panicked"};
        }
        if (e.done) e.done(std::move(reply));
    }
}

}  // namespace tamsel

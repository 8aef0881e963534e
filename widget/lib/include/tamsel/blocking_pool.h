#pragma once
// A small pool of threads for blocking work (decoding files), so that neither the main
// thread nor anything else waits on it. Jobs are numbered from 1; a job that throws or
// never runs is answered with the texts the page shows for failed tasks.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tamsel/reply.h"

namespace tamsel {

class BlockingPool {
public:
    using Job = std::function<Reply()>;

    explicit BlockingPool(unsigned threads = 2);
    // Jobs not yet started are cancelled ("task N was cancelled" reaches their `done`, on
    // the destroying thread); running jobs are waited for.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues job and returns its number. `done` gets the job's reply on the pool thread,
    // or "task N panicked with message \"...\"" / "task N panicked" when the job threw.
    std::uint64_t spawn(Job job, Responder done);

private:
    struct Entry {
        std::uint64_t id;
        Job job;
        Responder done;
    };
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    bool stopping_ = false;
    std::uint64_t next_id_ = 1;
    std::vector<std::thread> threads_;
};

}  // namespace tamsel

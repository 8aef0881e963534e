/*
 * Checks how MainThreadQueue hands work from other threads to the thread that owns it. A worker's
 * run call posts a task and blocks until the owner drains or closes the queue; a run call on the
 * owner executes at once. The test thread is the owner, and worker starts the other side and
 * records in an Outcome how run ended. Each thread is joined before its error text is read,
 * because that string has no lock of its own.
 */
#include "kelvane/host/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kelvane::host::MainThreadQueue;

namespace {

// Outcome of one worker's run call.
struct Outcome {
    // Atomic because the test thread reads it while the worker may still be running.
    std::atomic<bool> finished{false};
    std::string error;  // empty: returned normally
};

// The thread keeps references to q and out, so both must outlive it: join before they go out of
// scope. The task itself is moved into the thread.
std::thread worker(MainThreadQueue& q, std::function<void()> f, Outcome& out) {
    return std::thread([&q, f = std::move(f), &out] {
        try {
            q.run(f);
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole program, so it is
            // kept as text for the test to compare.
            out.error = e.what();
        }
        out.finished = true;
    });
}

// Waits until n tasks wait in the queue, so that the posting order is known.
void waitPending(const MainThreadQueue& q, std::size_t n) {
    while (q.pending() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
TEST(MainThreadQueue, OwnerRunsDirectlyEvenAfterClose) {
    MainThreadQueue q;
    int calls = 0;
    q.run([&] { ++calls; });
    q.close();
    q.run([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    // Run directly, an empty function throws straight at the caller.
    EXPECT_THROW(q.run(std::function<void()>()), std::bad_function_call);
}

TEST(MainThreadQueue, OneDrainRunsQueuedTasksInArrivalOrderAndWakesAll) {
    MainThreadQueue q;
    std::vector<int> order;
    Outcome out[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(worker(q, [&order, i] { order.push_back(i); }, out[i]));
        // Starting threads in order does not make them post in order. Waiting for i + 1 pending
        // tasks before starting the next one does.
        waitPending(q, std::size_t(i) + 1);
    }
    // The tasks are queued but nothing has drained them, so each run call must still be blocked.
    for (auto& o : out) EXPECT_FALSE(o.finished);
    q.drain();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto& o : out) EXPECT_EQ(o.error, "");
}

TEST(MainThreadQueue, ExceptionsReachTheirPosterAndTheDrainGoesOn) {
    MainThreadQueue q;
    Outcome failing, next, empty;
    bool nextRan = false;
    std::thread a = worker(q, [] { throw std::runtime_error("plugin said no"); }, failing);
    // Makes sure that the throwing task is first in line, so the other two prove that the drain
    // goes on after it.
    waitPending(q, 1);
    std::thread b = worker(q, [&] { nextRan = true; }, next);
    std::thread c = worker(q, std::function<void()>(), empty);
    waitPending(q, 3);
    q.drain();
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failing.error, "plugin said no");
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(next.error, "");
    // The text of this exception is left to the library, so it is compared with that of a fresh
    // one.
    EXPECT_EQ(empty.error, std::bad_function_call().what());
}

TEST(MainThreadQueue, CloseFailsWaitersWithoutRunningThemAndRefusesLaterPosts) {
    MainThreadQueue q;
    std::atomic<int> ran{0};
    Outcome a, b, later;
    std::thread ta = worker(q, [&] { ++ran; }, a);
    std::thread tb = worker(q, [&] { ++ran; }, b);
    waitPending(q, 2);
    q.close();
    ta.join();
    tb.join();
    EXPECT_EQ(a.error, "Application is closing");
    EXPECT_EQ(b.error, "Application is closing");
    std::thread tl = worker(q, [&] { ++ran; }, later);
    tl.join();  // refused at once, no drain needed
    EXPECT_EQ(later.error, "Application is closing");
    q.drain();
    // Closing dropped the two waiting tasks and refused the third, so the late drain finds nothing
    // to run.
    EXPECT_EQ(ran.load(), 0);
}

TEST(MainThreadQueue, TaskMayPostFromWithinTheDrain) {
    MainThreadQueue q;
    std::vector<std::string> log;
    Outcome out;
    std::thread t = worker(q, [&] {
        log.push_back("outer");
        q.run([&] { log.push_back("inner"); });  // on the owner: runs at once
    }, out);
    // The worker may not have posted yet at the first drain, so draining repeats until its run
    // call has returned. Were the inner call queued, the drain would wait for itself forever.
    while (!out.finished) {
        q.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.join();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

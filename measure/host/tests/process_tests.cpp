#include "kelvane/host/process.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using kelvane::host::ProcessResult;
using kelvane::host::runProcess;

namespace {
ProcessResult sh(const std::string& script, double limit = 20) { return runProcess("/bin/sh", {"-c", script}, limit); }
}  // namespace

TEST(RunProcess, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        int exitCode;
        bool signaled;
        const char* output;
    } cases[] = {
        {"exit 0", 0, false, ""},
        {"exit 3", 3, false, ""},
        {"echo out; echo err >&2; printf tail", 0, false, "out\nerr\ntail"},
        {"printf partial; kill -ABRT $$", 134, true, "partial"},
        {"kill -SEGV $$", 139, true, ""},
    };
    for (const Case& c : cases) {
        ProcessResult r = sh(c.script);
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_FALSE(r.timedOut) << c.script;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(r.signaled, c.signaled) << c.script;
        EXPECT_EQ(r.output, c.output) << c.script;
    }
}

TEST(RunProcess, UnstartableProgram) {
    kvtest::TempDir dir;
    for (const std::string& path : {dir.str("missing"), dir.str()}) {
        ProcessResult r = runProcess(path, {}, 5);
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.output, "Could not start helper process");
    }
}

TEST(RunProcess, CollectsLargeOutputCompletely) {
    // 600 kB, far more than a pipe holds.
    ProcessResult r = sh("head -c 600000 /dev/zero | tr '\\0' a");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, std::string(600000, 'a'));
}

TEST(RunProcess, KillsAtTheTimeLimit) {
    struct Case {
        const char* script;
        double limit;
        const char* output;
    } cases[] = {
        {"printf started; exec sleep 30", 1.0, "started"},
        // With both streams closed the pipe reports its end while the child goes on.
        {"printf gone; exec >&- 2>&-; exec sleep 30", 1.0, "gone"},
        {"exec sleep 30", 0.0, ""},
    };
    for (const Case& c : cases) {
        ProcessResult r = sh(c.script, c.limit);
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_TRUE(r.timedOut) << c.script;
        EXPECT_FALSE(r.signaled) << c.script;
        EXPECT_EQ(r.exitCode, -1) << c.script;
        EXPECT_EQ(r.output, c.output) << c.script;
    }
}

TEST(RunProcess, KillsAndReapsTheChildOnceAborted) {
    // With the pipe open, and with both streams closed while the child goes on.
    for (const char* script : {"printf started; exec sleep 30", "printf gone; exec >&- 2>&-; exec sleep 30"}) {
        std::atomic<bool> abort{false};
        std::thread asker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abort = true;
        });
        const auto start = std::chrono::steady_clock::now();
        ProcessResult r = runProcess("/bin/sh", {"-c", script}, 60, &abort);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        asker.join();
        EXPECT_TRUE(r.started) << script;
        EXPECT_TRUE(r.aborted) << script;
        EXPECT_FALSE(r.timedOut || r.signaled) << script;
        EXPECT_EQ(r.exitCode, -1) << script;
        EXPECT_LT(took, 10.0) << script;  // the 30 s child did not run out
    }
}

TEST(RunProcess, ReturnsWhenTheChildEndsEvenIfAGrandchildHoldsThePipe) {
    // The grandchild would keep the pipe open for 20 s; the limit is longer still, so only
    // the child's own end can finish the call without a time-out.
    ProcessResult r = sh("sleep 20 & echo parent; exit 5", 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.output.substr(0, 7), "parent\n");
}

TEST(RunProcess, ChildInheritsOnlyItsStandardStreams) {
    // A descriptor this process leaves inheritable must still not reach the helper.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    ProcessResult r = runProcess(HOST_PROBE, {"fds"}, 20);
    ::close(leaky);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "0\n1\n2\n");
}

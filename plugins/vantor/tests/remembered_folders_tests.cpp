// Hosts that scan at the same moment each keep the plug-in folders they were started with; a
// lock held elsewhere costs no wait, and only a holder that shows no life (or never lets go)
// makes a host give up keeping its folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kv/scoped_env.h"
#include "kv/sys.h"
#include "pc/load_guard.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 25;

std::string Folder(int process, int thread, int round) {
    return "/hosts/p" + std::to_string(process) + "/t" + std::to_string(thread) + "/r" + std::to_string(round);
}

// One host: `threads` instances, each adding one folder of its own per round, all released at
// once. Answers how many calls failed (reasons on stderr).
int RunHost(int process, int threads) {
    std::latch start(threads);
    std::vector<int> failures(size_t(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                std::string error;
                if (!pc::RememberFolders({Folder(process, t, r)}, error)) {
                    std::cerr << Folder(process, t, r) << ": " << error << "\n";
                    ++failures[size_t(t)];
                }
            }
        });
    for (std::thread& w : workers) w.join();
    int failed = 0;
    for (int f : failures) failed += f;
    return failed;
}

fs::path ListFile(const kv::test::TempHome& home) {
    return home.root / "config" / "Kelvane Audio" / "KV Vantor" / "plugin-folders.txt";
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(RememberedFolders, HostsAddingFoldersAtOnceKeepEveryOne) {
    struct Case {
        const char* what;
        int processes;
        int threads;
    } cases[] = {
        {"separate host processes", 4, 1},
        {"instances in one host", 1, 4},
        {"several hosts with several instances", 3, 2},
    };
    for (const Case& c : cases) {
        kv::test::TempHome home("vantor-remember-race");
        // The children wait on this pipe, so every host starts its first merge together.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < c.processes; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0) << c.what;
            if (pid == 0) {
                ::close(gate[1]);
                char byte;
                while (::read(gate[0], &byte, 1) < 0) {
                }
                std::_Exit(RunHost(p, c.threads) == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid) << c.what;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": a host's call failed";
        }
        std::vector<std::string> expected;
        for (int p = 0; p < c.processes; ++p)
            for (int t = 0; t < c.threads; ++t)
                for (int r = 0; r < kRounds; ++r) expected.push_back(Folder(p, t, r));
        std::vector<std::string> kept = pc::RememberedFolders();
        std::sort(expected.begin(), expected.end());
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> lost;
        std::set_difference(expected.begin(), expected.end(), kept.begin(), kept.end(), std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << c.what << ": " << lost.size() << " of " << expected.size()
                                  << " folders lost, first " << (lost.empty() ? "" : lost.front());
        EXPECT_EQ(kept.size(), expected.size()) << c.what << ": each folder once";
    }
}

// A lock held elsewhere never costs a wait: the keeper tries once per tick and tells a holder
// that shows it lives (its times on the lock file, or an older host's list replacements) from
// one that does not. The test holds the lock itself and moves the keeper's clock.
TEST(RememberedFolders, AKeeperWaitsForAHolderThatLivesAndGivesUpOnOneThatDoesNot) {
    using State = pc::FolderKeeper::State;
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        int touchEvery;    // seconds between the holder's touches of the lock file; 0 none
        int replaceEvery;  // seconds between an older host's replacements of the list; 0 none
        int releaseAt;     // second at which the holder lets go; -1 never
        State end;
        int endAt;  // the first second the keeper is no longer pending
    } cases[] = {
        {"a folder kept already needs no lock", {"/kept/before"}, 0, 0, -1, State::kKept, 0},
        {"nothing absolute to add needs no lock", {"relative", ""}, 0, 0, -1, State::kKept, 0},
        {"a holder without a sign of life is given up", {"/new/while/held"}, 0, 0, -1, State::kFailed,
         int(pc::kFolderStaleSeconds)},
        {"a holder that touches the lock file is waited for until it lets go", {"/new/after/touches"}, 2, 0, 40,
         State::kKept, 40},
        {"an older host that only replaces the list is waited for too", {"/new/after/replaces"}, 0, 3, 25, State::kKept,
         25},
        {"a lock freed before its holder looked dead is taken", {"/new/after/silence"}, 0, 0, 9, State::kKept, 9},
        {"a holder that lives but never lets go is given up in the end", {"/new/never"}, 1, 0, -1, State::kFailed,
         int(pc::kFolderGiveUpSeconds)},
    };
    for (const Case& c : cases) {
        kv::test::TempHome home("vantor-keeper");
        std::string error;
        ASSERT_TRUE(pc::RememberFolders({"/kept/before"}, error)) << error;
        const fs::path list = ListFile(home);
        // What a merging host, a hung one or a lock a network folder kept after its holder
        // died leaves for the keeper to find.
        int held = ::open((list.parent_path() / "plugin-folders.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        pc::FolderKeeper keeper;
        std::string before;
        int t = 0;
        for (State s = keeper.Start(c.folders, 0); s == State::kPending; s = keeper.Tick(t)) {
            ASSERT_LT(t, 100) << c.what << ": still pending";
            ++t;
            before = Contents(list);
            if (c.touchEvery > 0 && t % c.touchEvery == 0) {
                // Times of our own choosing: the system's clock may not move between two touches.
                const timespec times[2] = {{1'000'000 + t, 0}, {1'000'000 + t, 0}};
                ASSERT_EQ(::futimens(held, times), 0);
            }
            if (c.replaceEvery > 0 && t % c.replaceEvery == 0) {
                const std::string replaced = before + "/older/host/" + std::to_string(t) + "\n";
                ASSERT_TRUE(kv::sys::writeFileAtomically(list.string(), replaced, error)) << error;
            }
            if (t == c.releaseAt) {
                ::close(held);
                held = -1;
            }
        }
        EXPECT_EQ(keeper.state(), c.end) << c.what << ": " << keeper.error();
        EXPECT_EQ(t, c.endAt) << c.what;
        const std::vector<std::string> kept = pc::RememberedFolders();
        if (c.end == State::kKept) {
            for (const std::string& f : c.folders) {
                if (f.empty() || f.front() != '/') continue;
                EXPECT_NE(std::find(kept.begin(), kept.end(), f), kept.end()) << c.what << ": " << f;
            }
        } else {
            EXPECT_NE(keeper.error().find("locked"), std::string::npos) << c.what << ": " << keeper.error();
            EXPECT_EQ(Contents(list), before) << c.what << ": the list changed";
        }
        if (held >= 0) ::close(held);
    }
}

// A host whose own write of the list waits on a busy disk keeps its lock for as long as that
// takes; its heartbeat shows the others it lives, so they wait for it instead of giving up.
TEST(RememberedFolders, AHolderWhoseWriteWaitsOnTheDiskIsWaitedForAndBothKeepTheirFolders) {
    kv::test::TempHome home("vantor-keeper-slow");
    std::string error;
    ASSERT_TRUE(pc::RememberFolders({"/kept/before"}, error)) << error;
    const fs::path lockFile = ListFile(home).parent_path() / "plugin-folders.lock";
    std::promise<void> writing, release;
    std::shared_future<void> released = release.get_future().share();
    pc::FolderKeeper slow;
    slow.SetWriter([&](const std::string& path, const std::string& text, std::string& why) {
        writing.set_value();
        released.wait();
        return kv::sys::writeFileAtomically(path, text, why);
    });
    std::thread holder([&] { slow.Start({"/slow/writer"}, 0); });
    writing.get_future().wait();
    const auto mtime = [&] {
        struct stat st {};
        ::stat(lockFile.c_str(), &st);
        return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    pc::FolderKeeper waiter;
    EXPECT_EQ(waiter.Start({"/waiting/host"}, 0), pc::FolderKeeper::State::kPending);
    // Four times the time after which a silent holder is given up, on the waiter's clock; the
    // waiter looks again each time the holder's heartbeat has touched the lock file.
    for (int step = 1; step <= 8; ++step) {
        const auto seen = mtime();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mtime() == seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(mtime(), seen) << "the holder's heartbeat stopped at step " << step;
        EXPECT_EQ(waiter.Tick(step * pc::kFolderStaleSeconds / 2), pc::FolderKeeper::State::kPending)
            << "step " << step << ": " << waiter.error();
    }
    release.set_value();
    holder.join();
    EXPECT_EQ(slow.state(), pc::FolderKeeper::State::kKept) << slow.error();
    EXPECT_EQ(waiter.Tick(5 * pc::kFolderStaleSeconds), pc::FolderKeeper::State::kKept) << waiter.error();
    EXPECT_EQ(pc::RememberedFolders(), (std::vector<std::string>{"/kept/before", "/slow/writer", "/waiting/host"}));
}

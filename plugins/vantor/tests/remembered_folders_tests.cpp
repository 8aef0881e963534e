// Hosts that scan at the same moment each keep the plug-in folders they were started with, and
// a lock left behind by a hung host or a network folder costs a bounded wait, not a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kv/scoped_env.h"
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

TEST(RememberedFolders, ALockHeldElsewhereCostsABoundedWaitAndKeepsTheListAsItWas) {
    kv::test::TempHome home("vantor-remember-lock");
    std::string error;
    ASSERT_TRUE(pc::RememberFolders({"/kept/before"}, error)) << error;
    const fs::path list = ListFile(home);
    const std::string before = Contents(list);
    // What a hung host, or a lock a network folder kept after its holder died, leaves behind.
    const int held = ::open((list.parent_path() / "plugin-folders.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        bool kept;
    } cases[] = {
        {"a folder kept already needs no lock", {"/kept/before"}, true},
        {"nothing absolute to add needs no lock", {"relative", ""}, true},
        {"a new folder gives up on the busy lock", {"/kept/before", "/new/while/held"}, false},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(pc::RememberFolders(c.folders, error), c.kept) << c.what;
        if (c.kept) EXPECT_TRUE(error.empty()) << c.what << ": " << error;
        else EXPECT_NE(error.find("locked"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Contents(list), before) << c.what;
    }
    ::close(held);
    error.clear();
    ASSERT_TRUE(pc::RememberFolders({"/new/after"}, error)) << error;
    EXPECT_EQ(pc::RememberedFolders(), (std::vector<std::string>{"/kept/before", "/new/after"}));
}

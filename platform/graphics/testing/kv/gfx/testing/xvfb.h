#pragma once
// Test support: a private Xvfb display for window-driver tests. The display lives until
// the process ends; tests skip with the reason when it cannot be started.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace kv::gfx::testing {

class Xvfb {
public:
    // Starts Xvfb on a free display number and points DISPLAY at it. Returns false with
    // the reason when Xvfb is missing or does not come up.
    static bool start(std::string& reason) {
        static Xvfb instance;
        if (instance.mPid > 0) return true;
        if (!instance.mError.empty()) {
            reason = instance.mError;
            return false;
        }
        return instance.launch(reason);
    }

    ~Xvfb() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
        }
    }

private:
    bool launch(std::string& reason) {
        const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
        std::string exe;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0) exe = c;
        if (exe.empty()) {
            reason = mError = "Xvfb is not installed (package xvfb)";
            return false;
        }
        // Xvfb picks a free display itself and writes its number once it takes connections:
        // choosing one here raced with test processes starting side by side, and a loser could
        // end up on the winner's server.
        int fds[2];
        if (pipe(fds) != 0) {
            reason = mError = "Xvfb did not start (no pipe)";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {exe.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                              nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        if (rc == 0) {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            // Up to 10 s for the number and its newline.
            while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        }
        close(fds[0]);
        if (rc == 0 && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
            mPid = pid;
            setenv("DISPLAY", (":" + number).c_str(), 1);
            return true;
        }
        if (rc == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        reason = mError = "Xvfb did not start";
        return false;
    }

    pid_t mPid = -1;
    std::string mError;
};

}  // namespace kv::gfx::testing

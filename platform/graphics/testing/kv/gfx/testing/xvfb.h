#pragma once
// Test support: a private Xvfb display for window-driver tests. The display lives until
// the process ends; tests skip with the reason when it cannot be started.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <thread>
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
        for (int n = 90 + int(getpid() % 200); n < 400; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st {};
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
            std::string disp = ":" + std::to_string(n);
            // No reset when the last client leaves: a test's next connection would then be
            // refused now and then (scripts/testlib/xvfb.sh).
            const char* argv[] = {exe.c_str(), disp.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                                  "-noreset", nullptr};
            pid_t pid = 0;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&fa);
            if (rc != 0) continue;
            for (int i = 0; i < 100; ++i) {  // up to 5 s
                // The socket alone can belong to a server another test started on the same
                // number a moment earlier (ours then exits); Xvfb writes its pid into the lock.
                if (stat(sock.c_str(), &st) == 0 && lockOwner(lock) == pid) {
                    mPid = pid;
                    setenv("DISPLAY", disp.c_str(), 1);
                    return true;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;  // died: try the next number
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (mPid <= 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        reason = mError = "Xvfb did not start";
        return false;
    }

    static pid_t lockOwner(const std::string& lock) {
        int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        char text[32] = {};
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) return -1;
        return pid_t(std::strtol(text, nullptr, 10));
    }

    pid_t mPid = -1;
    std::string mError;
};

}  // namespace kv::gfx::testing

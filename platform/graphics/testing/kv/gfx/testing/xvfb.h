#pragma once
// Test support: a private Xvfb display for window-driver tests. The display lives until the
// process ends. A machine without Xvfb skips (the caller, with the reason); a machine with it
// always gets a display, or the test program fails.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace kv::gfx::testing {

class Xvfb {
public:
    // A loaded machine can take many seconds to start a server; the wait ends at once when the
    // server says its display, or when it ends.
    static constexpr int kStartSeconds = 120;

    // Starts Xvfb (found on PATH) on a display number the server picks itself and points
    // DISPLAY at it. Returns false with the reason only when Xvfb is not installed. A server
    // that ends, or has not begun to listen within kStartSeconds, ends the test program with
    // what it said on standard error and exit status 1: a failure, never a skip.
    static bool start(std::string& reason) {
        static Xvfb instance;
        if (instance.mPid > 0) return true;
        if (!instance.mMissing.empty()) {
            reason = instance.mMissing;
            return false;
        }
        const std::string exe = findOnPath("Xvfb");
        if (exe.empty()) {
            reason = instance.mMissing = "Xvfb is not installed (package xvfb)";
            return false;
        }
        std::string error;
        if (!instance.launch(exe, error)) {
            std::fprintf(stderr, "kv::gfx::testing::Xvfb: %s\n", error.c_str());
            std::fflush(stderr);
            std::exit(1);
        }
        return true;
    }

    ~Xvfb() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }

private:
    static std::string findOnPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
            const std::string exe = dir + "/" + name;
            struct stat st {};
            if (stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(exe.c_str(), X_OK) == 0) return exe;
            at = end + 1;
        }
        return {};
    }

    // The server's own words, for a start that failed: the end of its output.
    static std::string tail(int fd) {
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size <= 0) return "(it said nothing)";
        const off_t from = size > 400 ? size - 400 : 0;
        std::string text(size_t(size - from), '\0');
        const ssize_t n = pread(fd, text.data(), text.size(), from);
        text.resize(n > 0 ? size_t(n) : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    bool launch(const std::string& exe, std::string& error) {
        // The server writes the number it chose to its end of the pipe once it listens, and its
        // end closes if it exits first: either ends the wait. Its lock and socket are then its
        // own, never those of a server another test started on the same number a moment earlier.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            error = std::string("no pipe for Xvfb: ") + std::strerror(errno);
            return false;
        }
        // Above 3, where the child gets its copy: a dup2 onto the same number would keep
        // close-on-exec.
        const int childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[1]);
        // What the server says goes to a file no one else sees (gone once closed): a pipe left
        // unread would hold a chatty server.
        const char* tmp = std::getenv("TMPDIR");
        std::string logName = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-xvfb.XXXXXX";
        const int log = mkostemp(logName.data(), O_CLOEXEC);
        if (log >= 0) unlink(logName.c_str());
        if (childEnd < 0 || log < 0) {
            error = std::string("no pipe or log file for Xvfb: ") + std::strerror(errno);
            close(ends[0]);
            if (childEnd >= 0) close(childEnd);
            if (log >= 0) close(log);
            return false;
        }
        // No reset when the last client leaves: a test's next connection would then be refused
        // now and then (scripts/testlib/xvfb.sh).
        const char* argv[] = {exe.c_str(), "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten",
                              "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, log, 1);
        posix_spawn_file_actions_adddup2(&fa, log, 2);
        posix_spawn_file_actions_adddup2(&fa, childEnd, 3);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(childEnd);
        if (rc != 0) {
            error = exe + " could not be started: " + std::strerror(rc);
            close(ends[0]);
            close(log);
            return false;
        }
        std::string said;
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        while (said.find('\n') == std::string::npos && !ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{ends[0], POLLIN, 0};
            const int ready = poll(&p, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buf[32];
            const ssize_t n = read(ends[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ended = true;
            else said.append(buf, size_t(n));
        }
        close(ends[0]);
        const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
        const size_t digits = said.find_first_not_of("0123456789");
        if (alive && digits != std::string::npos && digits > 0 && said[digits] == '\n') {
            close(log);
            mPid = pid;
            setenv("DISPLAY", (":" + said.substr(0, digits)).c_str(), 1);
            return true;
        }
        if (alive) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        error = (ended || !alive ? "Xvfb (" + exe + ") ended before it listened: "
                                 : "Xvfb (" + exe + ") did not listen within " + std::to_string(kStartSeconds) +
                                       " s: ") +
                tail(log);
        close(log);
        return false;
    }

    pid_t mPid = -1;
    std::string mMissing;
};

}  // namespace kv::gfx::testing

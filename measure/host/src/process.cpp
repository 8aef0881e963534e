#include "kelvane/host/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane::host {

namespace {

enum class ReadState { Data, Empty, Closed };

// Reads everything available now; tells whether the pipe is drained for now or closed.
ReadState readAvailable(int fd, std::string& out) {
    char buffer[4096];
    bool any = false;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, size_t(n));
            any = true;
            continue;
        }
        if (n == 0) return ReadState::Closed;
        if (errno == EINTR) continue;
        // EAGAIN, and any read error, count as "nothing for now".
        return any ? ReadState::Data : ReadState::Empty;
    }
}

pid_t waitNoHang(pid_t pid, int& status) {
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    return r;
}

void killAndReap(pid_t pid, int& status) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         double timeoutSeconds, const std::atomic<bool>* abort) {
    ProcessResult result;
    int fds[2];
    // Close-on-exec: a child started at the same moment by another thread must not keep
    // this pipe open, nor must our own child see the read end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    const int readEnd = fds[0], writeEnd = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on descriptors 1 and 2; everything from 3 up is closed so
    // that foreign plug-in code running in the helper inherits only its standard streams.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (spawnError != 0) {
        ::close(readEnd);
        result.output = "Could not start helper process";
        return result;
    }
    result.started = true;
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    // Negative and NaN limits count as 0; absurdly long ones are capped so the clock
    // arithmetic cannot overflow.
    const double limit = timeoutSeconds > 0 ? std::min(timeoutSeconds, 1e9) : 0.0;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    int status = 0;
    bool ended = false;
    const auto aborted = [abort] { return abort && abort->load(); };
    while (!ended) {
        pollfd p{readEnd, POLLIN, 0};
        ::poll(&p, 1, 20);
        ReadState state = readAvailable(readEnd, result.output);
        if (waitNoHang(pid, status) == pid) break;
        if (aborted()) {
            killAndReap(pid, status);
            result.aborted = true;
            break;
        }
        if (Clock::now() >= deadline) {
            killAndReap(pid, status);
            result.timedOut = true;
            break;
        }
        if (state != ReadState::Closed) continue;
        // Nobody writes any more but the child still runs: poll would return at once, so
        // wait for its end by the clock instead.
        for (;;) {
            ::usleep(20000);
            if (waitNoHang(pid, status) == pid) {
                ended = true;
                break;
            }
            if (aborted()) {
                killAndReap(pid, status);
                result.aborted = true;
                ended = true;
                break;
            }
            if (Clock::now() >= deadline) {
                killAndReap(pid, status);
                result.timedOut = true;
                ended = true;
                break;
            }
        }
    }
    readAvailable(readEnd, result.output);
    ::close(readEnd);

    if (result.timedOut || result.aborted) return result;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signaled = true;
        result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace kelvane::host

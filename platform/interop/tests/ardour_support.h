#pragma once
// Ardour 7 from Debian as a test peer: a private desktop with our bundles in its ~/.vst3,
// backdated so that Ardour trusts its scan, and Lua scripts run by ardour7-lua on the Dummy
// backend. Ardour's own faults (see the notes on driving it) are told apart from ours by
// the "RESULT" lines the scripts print.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "idle_support.h"
#include "interop_support.h"

namespace interop_test {

inline const fs::path kArdourLua = "/usr/bin/ardour7-lua";
inline const fs::path kArdourScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
inline const fs::path kSuitePlugins = fs::path(KV_BINARY_DIR) / "plugins";

class ArdourDesktop {
public:
    // Copies each bundle (a .vst3 folder) into the private ~/.vst3.
    explicit ArdourDesktop(const std::vector<fs::path>& bundles) {
        fs::create_directories(desktop_.home() / ".vst3");
        const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(5);
        for (const fs::path& bundle : bundles) {
            const fs::path copy = desktop_.home() / ".vst3" / bundle.filename();
            fs::copy(bundle, copy, fs::copy_options::recursive);
            fs::last_write_time(copy, past);
            for (const auto& e : fs::recursive_directory_iterator(copy)) fs::last_write_time(e.path(), past);
            names_.push_back(bundle.stem().string());
        }
    }

    // Why Ardour cannot be used here, or empty.
    static std::string unavailable() {
        if (!fs::exists(kArdourLua)) return "Ardour 7 is not installed (ardour7-lua; apt-get install ardour)";
        if (!fs::exists(kArdourScanner)) return "Ardour's VST3 scanner is missing (" + kArdourScanner.string() + ")";
        return {};
    }

    // Ardour's scanner over every bundle; false with its output when one is not found.
    bool scan(std::string& error) const {
        for (const std::string& name : names_) {
            const Result r = desktop_.run({"LD_LIBRARY_PATH=/usr/lib/ardour7", kArdourScanner.string(), "-v", "-f",
                                           (desktop_.home() / ".vst3" / (name + ".vst3")).string()});
            if (r.out.find("Found Plugin: " + name) == std::string::npos) {
                error = "Ardour's scanner did not find " + name + ": " + r.out + r.err;
                return false;
            }
        }
        return true;
    }

    // Runs a Lua script with ardour7-lua (the "--" keeps negative arguments from being read as
    // options); `env` holds extra VAR=value settings. Retried once when Ardour dies before it
    // has printed `expect` (its own faults); the output of the last run is kept.
    bool runLua(const std::string& script, const std::vector<std::string>& args, const std::string& expect,
                std::string& output, const std::vector<std::string>& env = {}, const fs::path& clean = {}) const {
        const fs::path file = desktop_.scratch / "script.lua";
        std::ofstream(file) << script;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!clean.empty()) fs::remove_all(clean);
            std::vector<std::string> command = env;
            command.insert(command.end(), {"timeout", "180", kArdourLua.string(), "--", file.string()});
            command.insert(command.end(), args.begin(), args.end());
            const Result r = desktop_.run(command);
            output = r.out + r.err;
            if (output.find(expect) != std::string::npos) {
                if (attempt > 0) std::printf("Ardour needed a second run; the first ended with: %s\n", first_.c_str());
                return true;
            }
            if (output.find("RESULT no-session") != std::string::npos) return false;
            first_ = output;
        }
        return false;
    }

    const Desktop& desktop() const { return desktop_; }

private:
    Desktop desktop_;
    std::vector<std::string> names_;
    mutable std::string first_;
};

// What a run beside a listener on display :0 heard.
struct DisplayListened {
    std::string unavailable;  // why no private namespaces could be made (an ordinary user only)
    int connections = -1;     // connections to display :0 while the run lasted
    bool passed = false;      // what the run returned
    std::string output;       // the run's output, or what went wrong around it
};

// Runs `run` in a child process inside private mount and network namespaces (for an ordinary
// user, in a user namespace of its own) where display :0 is a listener on both of its sockets:
// /tmp/.X11-unix/X0 on a private tmpfs over /tmp/.X11-unix, and the abstract @/tmp/.X11-unix/X0.
// Every connection is counted and closed at once; a connection to each socket shows first that
// the listener hears them. As root, namespaces that cannot be made are a failure (`output`).
inline DisplayListened runBesideDisplayZero(const std::function<bool(std::string&)>& run) {
    DisplayListened result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        result.output = "pipe: " + std::string(std::strerror(errno));
        return result;
    }
    const bool root = geteuid() == 0;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        auto report = [&](const std::string& text, int code) {
            for (size_t at = 0; at < text.size();) {
                const ssize_t n = write(pipeFds[1], text.data() + at, text.size() - at);
                if (n <= 0) break;
                at += size_t(n);
            }
            _exit(code);
        };
        auto writeFile = [](const char* path, const std::string& text) {
            std::ofstream out(path);
            out << text;
            return bool(out.flush());
        };
        if (unshare(CLONE_NEWNS | CLONE_NEWNET | (root ? 0 : CLONE_NEWUSER)) != 0)
            report(std::string("unshare: ") + std::strerror(errno), root ? 2 : 3);
        if (!root && !(writeFile("/proc/self/setgroups", "deny") &&
                       writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                       writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
            report("the user namespace's maps could not be written", 3);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (mkdir("/tmp/.X11-unix", 01777) != 0 && errno != EEXIST) ||
            mount("kv-no-display", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") != 0)
            report(std::string("a private /tmp/.X11-unix: ") + std::strerror(errno), 2);
        const std::string name = "/tmp/.X11-unix/X0";
        int sockets[2];
        for (int i = 0; i < 2; ++i) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path + i, name.data(), name.size());  // i == 1: the abstract name
            sockets[i] = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (sockets[i] < 0 || bind(sockets[i], reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + i + name.size())) != 0 ||
                listen(sockets[i], 16) != 0)
                report(std::string("the listener on :0: ") + std::strerror(errno), 2);
        }
        std::atomic<int> heard{0};
        std::atomic<bool> stop{false};
        std::thread listener([&] {
            pollfd fds[2] = {{sockets[0], POLLIN, 0}, {sockets[1], POLLIN, 0}};
            while (!stop) {
                if (poll(fds, 2, 20) <= 0) continue;
                for (auto& f : fds)
                    if (f.revents & POLLIN) {
                        const int c = accept4(f.fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (c >= 0) {
                            close(c);
                            ++heard;
                        }
                    }
            }
        });
        auto settle = [&](int expected) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (heard < expected && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        for (int i = 0; i < 2; ++i) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path + i, name.data(), name.size());
            const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(c, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + i + name.size())) == 0)
                settle(i + 1);
            close(c);
        }
        const bool listens = heard == 2;
        heard = 0;
        std::string output;
        const bool passed = listens && run(output);
        settle(0);
        stop = true;
        listener.join();
        if (!listens) report("the listener on :0 did not hear a connection to each of its sockets", 2);
        report(std::to_string(heard.load()) + " " + (passed ? "1" : "0") + "\n" + output, 0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        result.output = WIFEXITED(status) ? text : "the listening child died of signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) == 3) {
        result.unavailable = text;
    } else {
        const auto space = text.find(' '), line = text.find('\n');
        result.connections = std::stoi(text.substr(0, space));
        result.passed = text.compare(space + 1, 1, "1") == 0;
        result.output = text.substr(line + 1);
    }
    return result;
}

#define SKIP_WITHOUT_ARDOUR()                                                             \
    if (const std::string why = interop_test::ArdourDesktop::unavailable(); !why.empty()) \
    GTEST_SKIP() << why

// Ardour's own programs are not built with the sanitizers, so they cannot load a module that
// is: ThreadSanitizer's runtime finds no room in the static TLS block, AddressSanitizer's
// insists on coming first in the library list. A sanitizer build (gcc) that meets either skips
// with Ardour's words; any other failure, and every failure of a plain build, fails.
inline bool SanitizerRuntimeRefused(const std::string& out) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return out.find("in static TLS block") != std::string::npos ||
           out.find("runtime does not come first in initial library list") != std::string::npos;
#else
    (void)out;
    return false;
#endif
}

}  // namespace interop_test

#define KV_ARDOUR_SCAN_OR_SKIP(scanner, out)                                                              \
    do {                                                                                                  \
        if (!(scanner).scan(out)) {                                                                       \
            if (interop_test::SanitizerRuntimeRefused(out))                                               \
                GTEST_SKIP() << "Ardour cannot load a sanitizer-built module: " << (out);                  \
            FAIL() << (out);                                                                              \
        }                                                                                                 \
    } while (0)

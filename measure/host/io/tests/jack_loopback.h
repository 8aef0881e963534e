#pragma once
// Test support: a private JACK server on the dummy backend (no sound card needed) and a
// patch-bay client that wires the duplex stream's outputs straight to its own inputs, so
// that every play-and-record call is a loop-back through the sound server; and the account of
// its dropouts.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sk_io_test {

class JackServer {
public:
    // Starts `jackd --realtime -d dummy` under a server name of its own and points this process's JACK
    // clients at it. False with the reason when it cannot be started. jackd goes on without
    // realtime scheduling where the system refuses it; realtime() tells which.
    bool start(std::string& reason, unsigned rate = 48000, unsigned period = 2048) {
        const char* exe = "/usr/bin/jackd";
        if (access(exe, X_OK) != 0) {
            reason = "jackd is not installed (package jackd2)";
            return false;
        }
        name_ = "kv-io-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string r = std::to_string(rate), p = std::to_string(period);
        // Realtime where the process may have it (jackd goes on without it where it may not): a
        // loaded machine then cannot delay a cycle into an xrun, which the route reports as a dropout.
        const char* argv[] = {exe,      "--realtime", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(),
                              "-p",     p.c_str(),    "-C", "2",           "-P", "2",     nullptr};
        // Its words are kept for the reason when realtime scheduling was refused.
        log_ = (std::filesystem::temp_directory_path() / (name_ + ".log")).string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rc = posix_spawn(&pid_, exe, &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            reason = "jackd could not be started";
            return false;
        }
        for (int i = 0; i < 100; ++i) {  // up to 5 s
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("kv-io-probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                checkRealtime();
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                reason = "jackd -d dummy exited at start";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reason = "jackd -d dummy did not come up within 5 s";
        return false;
    }

    ~JackServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!log_.empty()) std::remove(log_.c_str());
    }

    // Whether the running server's threads got realtime scheduling; where not, why not.
    bool realtime() const { return realtime_; }
    const std::string& notRealtime() const { return notRealtime_; }

private:
    // A started engine has its threads: realtime ones where the system allowed it.
    void checkRealtime() {
        realtime_ = false;
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        if (DIR* d = opendir(tasks.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue;
                const int policy = sched_getscheduler(static_cast<pid_t>(std::atoi(e->d_name)));
                if (policy == SCHED_FIFO || policy == SCHED_RR) realtime_ = true;
            }
            closedir(d);
        }
        if (realtime_) return;
        notRealtime_ = "jackd runs without realtime scheduling";
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            if (line.find("real-time") != std::string::npos || line.find("realtime") != std::string::npos) {
                if (line.find("starting in realtime mode") == std::string::npos) {
                    notRealtime_ += ": " + line;
                    break;
                }
            }
        }
        if (geteuid() != 0) notRealtime_ += " (an ordinary user, RLIMIT_RTPRIO " + rtprio() + ")";
    }
    static std::string rtprio() {
        std::ifstream in("/proc/self/limits");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Max realtime priority", 0) == 0) {
                const size_t at = line.find_first_not_of(' ', 21);
                return at == std::string::npos ? "?" : line.substr(at, line.find(' ', at) - at);
            }
        }
        return "?";
    }
    std::string name_;
    std::string log_;
    pid_t pid_ = -1;
    bool realtime_ = false;
    std::string notRealtime_;
};

// How a test treats dropouts of its private server. With realtime scheduling a cycle is late
// only when something is wrong, so a call is repeated a few times and then fails. Without it
// (an ordinary user, a container) any cycle can be late on a loaded machine: dropouts are
// counted and reported, never failed, and a check whose every attempt dropped out is skipped
// with the count and the reason.
class Dropouts {
public:
    static constexpr int kAttempts = 4;
    explicit Dropouts(const JackServer& server) : server_(server) {}
    // Runs `attempt` (true when it ended in a dropout) until one does not, at most kAttempts
    // times. True when one ran through.
    bool run(const std::function<bool()>& attempt) {
        for (int i = 0; i < kAttempts; ++i) {
            ++runs_;
            if (!attempt()) return true;
            ++count_;
        }
        return false;
    }
    // Where every attempt dropped out: a failure with realtime scheduling, else a skip. The
    // test returns after it.
    void giveUp(const std::string& what) const {
        if (server_.realtime()) {
            ADD_FAILURE() << what << ": every one of " << kAttempts << " attempts dropped out, with realtime scheduling";
        } else {
            GTEST_SKIP() << what << ": every one of " << kAttempts << " attempts dropped out; " << report();
        }
    }
    int count() const { return count_; }
    std::string report() const {
        std::string r = std::to_string(count_) + " dropouts in " + std::to_string(runs_) + " runs";
        if (server_.realtime()) return r + ", jackd in realtime";
        return r + ", counted, not failed: " + server_.notRealtime();
    }
    // Printed at the end of each test that ran anything and kept as its "dropouts" property.
    void tell() const {
        if (runs_ == 0) return;
        std::printf("JACK dropouts: %s\n", report().c_str());
        ::testing::Test::RecordProperty("dropouts", count_);
    }

private:
    const JackServer& server_;
    int count_ = 0;
    int runs_ = 0;
};

// Connects "<client>:outport N" to "<client>:inport N" whenever such ports exist, for as
// long as it lives (each duplex call opens a new client of the same name).
class LoopbackPatch {
public:
    explicit LoopbackPatch(std::string client = "KV Strakel") : client_(std::move(client)) {
        jack_status_t status{};
        jack_ = jack_client_open("kv-io-patchbay", JackNoStartServer, &status);
        if (jack_) thread_ = std::thread([this] { loop(); });
    }
    ~LoopbackPatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (jack_) jack_client_close(jack_);
    }
    bool ok() const { return jack_ != nullptr; }

private:
    void loop() {
        while (!stop_) {
            for (int ch = 0; ch < 2; ++ch) {
                const std::string out = client_ + ":outport " + std::to_string(ch);
                const std::string in = client_ + ":inport " + std::to_string(ch);
                // Fails harmlessly while the ports are absent or already connected.
                if (jack_port_by_name(jack_, out.c_str()) && jack_port_by_name(jack_, in.c_str()))
                    jack_connect(jack_, out.c_str(), in.c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    std::string client_;
    jack_client_t* jack_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sk_io_test

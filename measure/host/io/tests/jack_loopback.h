#pragma once
// Test support: a private JACK server on the dummy backend (no sound card needed) and a
// patch-bay client that wires the duplex stream's outputs straight to its own inputs, so
// that every play-and-record call is a loop-back through the sound server.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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
    // clients at it. False with the reason when it cannot be started.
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
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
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
    }

private:
    std::string name_;
    pid_t pid_ = -1;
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

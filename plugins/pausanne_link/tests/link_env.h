#pragma once
// What the link tests share: a settings folder of their own, a clock they move by hand, and
// the stand-in xdg-open first on PATH, whose log shows every URL the link opened. The fake
// app is started by the stand-in (mode "launch") or never (mode "none").
#include <kv/scoped_env.h>
#include "controller.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace link_test {

namespace fs = std::filesystem;

using EnvGuard = kv::test::ScopedEnv;

// Steady seconds moved by the test; wall time real unless pinned.
struct FakeTime : pausanne_link::TimeSource {
    double steady = 1000.0;
    int64_t wall = -1;  // -1: the system clock
    double SteadySeconds() const override { return steady; }
    int64_t WallMs() const override { return wall >= 0 ? wall : TimeSource::WallMs(); }
};

// The link starts xdg-open in a session of its own and waits for no process, so the test
// process adopts what it starts (a child subreaper): only an adopter learns when such a process
// has ended. Those that ended are reaped here, so that kill(pid, 0) tells a living one.
inline void adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
inline void reapAdopted() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Live (not yet exited) child processes of this process, adopted ones included, but the fake
// app (which a stand-in starts and leaves running).
inline int liveChildren() {
    int count = 0;
    const std::string me = std::to_string(getpid());
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // read, not a stream iterator: a process that ends meanwhile fails the read (no throw).
        std::ifstream cmdline(std::string("/proc/") + e->d_name + "/cmdline");
        char command[4096];
        cmdline.read(command, sizeof command);
        if (std::string_view(command, size_t(cmdline.gcount())).find("/fake_app/") != std::string_view::npos) continue;
        // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == me && state != 'Z' && state != 'X') ++count;
    }
    closedir(d);
    return count;
}

class LinkEnv {
public:
    explicit LinkEnv(const char* mode = "none")
        : xdg("XDG_CONFIG_HOME"), path("PATH"), log("PAUSANNE_STANDIN_LOG"), standinMode("PAUSANNE_STANDIN_MODE"),
          app("PAUSANNE_FAKE_APP"), pidfile("PAUSANNE_FAKE_PIDFILE"), phase("PAUSANNE_FAKE_PHASE"),
          bypassMin("PAUSANNE_FAKE_BYPASS_MIN") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pausanne-link-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        const std::string standin = KV_SOURCE_DIR "/plugins/pausanne_link/tests/standin";
        setenv("PATH", (standin + ":" + path.previous().value_or("/usr/bin:/bin")).c_str(), 1);
        setenv("PAUSANNE_STANDIN_LOG", logPath().c_str(), 1);
        setenv("PAUSANNE_STANDIN_MODE", mode, 1);
        setenv("PAUSANNE_FAKE_APP", KV_SOURCE_DIR "/plugins/pausanne_link/tests/fake_app/pausanne-fake-app", 1);
        setenv("PAUSANNE_FAKE_PIDFILE", (dir / "app.pid").c_str(), 1);
        unsetenv("PAUSANNE_FAKE_PHASE");
        unsetenv("PAUSANNE_FAKE_BYPASS_MIN");
        fs::create_directories(appFolder());
        pausanne_link::SetTimeSource(&time);
        adoptOrphans();
    }
    ~LinkEnv() {
        settle();
        quitApp();
        pausanne_link::SetTimeSource(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    LinkEnv(const LinkEnv&) = delete;
    LinkEnv& operator=(const LinkEnv&) = delete;

    fs::path appFolder() const { return dir / "Kelvane Audio" / "Kelvane Pausanne"; }
    fs::path statusFile() const { return appFolder() / "link.json"; }
    fs::path logPath() const { return dir / "opened.log"; }

    // Writes link.json as the app would, stamped with the fake (or real) wall clock.
    void writeStatus(const std::string& phase, const std::string& extra = "", int64_t ageMs = 0) {
        const fs::path tmp = appFolder() / ".link.tmp";
        {
            std::ofstream out(tmp);
            out << "{\"v\":1,\"updated\":" << (time.WallMs() - ageMs) << ",\"phase\":\"" << phase << "\""
                << (extra.empty() ? "" : "," + extra) << "}";
        }
        fs::rename(tmp, statusFile());
    }

    // Waits until every xdg-open the link started has finished, so the log is complete.
    // The bound only keeps a broken stand-in from hanging the run; it is no speed check.
    void settle() {
        reapAdopted();
        for (int i = 0; i < 2000 && liveChildren() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reapAdopted();
        EXPECT_EQ(liveChildren(), 0) << "xdg-open stand-ins still running after 10 s";
    }

    // Every logged call as its argument vector, after settling.
    std::vector<std::vector<std::string>> calls() {
        settle();
        std::vector<std::vector<std::string>> out;
        std::ifstream in(logPath());
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream s(line);
            std::string f;
            while (std::getline(s, f, '\t')) fields.push_back(f);
            if (fields.empty()) continue;
            EXPECT_EQ(fields[0], std::to_string(fields.size() - 1)) << "malformed log line: " << line;
            fields.erase(fields.begin());
            out.push_back(fields);
        }
        return out;
    }

    // The URLs opened so far; fails the test for any call without exactly one argument.
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (const auto& c : calls()) {
            EXPECT_EQ(c.size(), 1u) << "xdg-open got " << c.size() << " arguments";
            out.push_back(c.empty() ? std::string() : c[0]);
        }
        return out;
    }

    // The fake app's process id, or 0 when it has not written one.
    pid_t appPid() const {
        std::ifstream in(dir / "app.pid");
        long pid = 0;
        in >> pid;
        return pid_t(pid);
    }
    bool appAlive() const {
        reapAdopted();
        const pid_t pid = appPid();
        return pid > 0 && kill(pid, 0) == 0;
    }
    // Asks the fake app to quit (it writes the phase "quit") and waits until it has.
    void quitApp() {
        const pid_t pid = appPid();
        if (pid <= 0 || kill(pid, 0) != 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 2000 && (reapAdopted(), kill(pid, 0) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waits until the fake app has written a status file with the given phase.
    bool waitForPhase(const std::string& phase) {
        const std::string needle = "\"phase\":\"" + phase + "\"";
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(statusFile());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    FakeTime time;
    fs::path dir;

private:
    EnvGuard xdg, path, log, standinMode, app, pidfile, phase, bypassMin;
};

}  // namespace link_test

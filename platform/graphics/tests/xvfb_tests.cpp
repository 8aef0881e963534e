// The tests' private Xvfb: a server slow to start still gives a display, one that ends fails the
// test program at once with what it said, and only a machine without Xvfb skips. Each case runs
// the helper in a child process of its own (the display is one per process), with PATH leading
// to a stand-in script that starts the real server its own way.
#include "kv/gfx/testing/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string realXvfb() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string exe = std::string(dir) + "/Xvfb";
        if (access(exe.c_str(), X_OK) == 0) return exe;
    }
    return {};
}

struct Outcome {
    int status = -1;     // the child's exit status
    std::string said;    // its standard error
    double seconds = 0;  // how long it ran
};

// Runs start() in a child whose PATH is `path` alone, then opens the display it set: exit 0
// when it opened, 2 when it did not, 77 when start() said to skip (the reason on stderr).
Outcome runHelper(const std::string& path, const fs::path& scratch) {
    const std::string errFile = (scratch / "stderr").string();
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        FILE* err = std::freopen(errFile.c_str(), "w", stderr);
        if (!err) _exit(3);
        setenv("PATH", path.c_str(), 1);
        unsetenv("DISPLAY");
        std::string reason;
        if (!kv::gfx::testing::Xvfb::start(reason)) {
            std::fprintf(stderr, "skip: %s\n", reason.c_str());
            std::fflush(stderr);
            _exit(77);
        }
        Display* dpy = XOpenDisplay(nullptr);
        const int code = dpy ? 0 : 2;
        if (dpy) XCloseDisplay(dpy);
        std::exit(code);  // the helper's server is stopped on the way out
    }
    Outcome o;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::ifstream in(errFile);
    o.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return o;
}

TEST(TestXvfb, ASlowServerStillGivesADisplayOneThatEndsFailsAtOnceAndOnlyAMissingOneSkips) {
    const std::string real = realXvfb();
    if (real.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    const fs::path scratch = fs::temp_directory_path() / ("kv-xvfb-test-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    struct Case {
        const char* what;
        const char* script;  // the stand-in's body; empty: no Xvfb on PATH at all
        int status;
        const char* said;    // a part of its standard error
    };
    // A loaded machine can take this long before the server listens.
    const std::string slow = "sleep 6\nexec " + real + " \"$@\"\n";
    const std::string ends = "echo 'Fatal server error: no screens found' >&2\nexit 1\n";
    const Case cases[] = {
        {"a server that listens only after 6 s", slow.c_str(), 0, ""},
        {"a server that ends before it listens", ends.c_str(), 1,
         "ended before it listened: Fatal server error: no screens found"},
        {"no Xvfb on PATH", "", 77, "skip: Xvfb is not installed (package xvfb)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bin = scratch / "bin";
        fs::remove_all(scratch);
        fs::create_directories(bin);
        if (*c.script) {
            std::ofstream(bin / "Xvfb") << "#!/bin/sh\n" << c.script;
            fs::permissions(bin / "Xvfb", fs::perms::owner_all);
        }
        // The stand-in's own commands (sleep, echo) come from the system's folders after it.
        const std::string path = bin.string() + (*c.script ? ":/usr/bin:/bin" : "");
        const Outcome o = runHelper(path, scratch);
        EXPECT_EQ(o.status, c.status) << o.said;
        EXPECT_NE(o.said.find(c.said), std::string::npos) << o.said;
        // A server that ends is not waited for until the bound.
        if (c.status == 1) {
            EXPECT_LT(o.seconds, kv::gfx::testing::Xvfb::kStartSeconds) << o.said;
        }
    }
    fs::remove_all(scratch);
}

}  // namespace

// The session bus check that decides whether the widget gets its tray: it says no, with a
// reason and in bounded time, wherever there is no bus to be had, and yes where one runs.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "session_bus.h"

namespace {

using tamsel::shell::sessionBusAvailable;

// A private folder for sockets and the bus configuration.
struct Folder {
    std::string path;
    Folder() {
        gchar* made = g_dir_make_tmp("tamsel-bus-XXXXXX", nullptr);
        path = made ? made : "";
        g_free(made);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The D-Bus address of an abstract socket of this process's own: a socket path under the test's
// folder would outgrow the 107 bytes a socket path may have in a checkout deep enough.
std::string abstractAddress(const std::string& name) {
    return "unix:abstract=tamsel-test-" + std::to_string(getpid()) + "-" + name;
}

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A socket that takes connections and never says a word, as a hung bus does, at the abstract
// name of abstractAddress(name).
class SilentSocket {
public:
    explicit SilentSocket(const std::string& name) {
        const std::string address = abstractAddress(name);
        const std::string abstract = address.substr(address.find('=') + 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const size_t length = std::min(abstract.size(), sizeof(where.sun_path) - 1);
        std::memcpy(where.sun_path + 1, abstract.data(), length);  // sun_path[0] = 0: abstract
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&where), size) == 0 && listen(fd_, 4) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(SessionBus, WithoutABusTheAnswerIsNoWithAReason) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    struct Case {
        const char* what;
        std::optional<std::string> address;
        std::string reason;  // the reason given, when it is ours; empty: any from GLib
    };
    const Case cases[] = {
        // no address, no bus socket in the runtime folder, and no dbus-launch to start one
        {"no address and no dbus-launch", std::nullopt, ""},
        {"an address where nothing listens", abstractAddress("nothing-here"), ""},
        {"a bus that never answers", abstractAddress("silent"), "keine Antwort nach 1 s"},
    };
    SilentSocket silent("silent");
    ASSERT_TRUE(silent.ok()) << std::strerror(errno);
    EnvVar path("PATH", dir.path);  // holds no dbus-launch
    EnvVar runtime("XDG_RUNTIME_DIR", dir.path);
    EnvVar display("DISPLAY", ":0");  // so that an autolaunch is tried, and fails for want of dbus-launch
    for (const Case& c : cases) {
        EnvVar address("DBUS_SESSION_BUS_ADDRESS", c.address);
        std::string reason;
        EXPECT_FALSE(sessionBusAvailable(std::chrono::seconds(1), reason)) << c.what;
        if (c.reason.empty()) {
            EXPECT_FALSE(reason.empty()) << c.what;
            EXPECT_NE(reason, "unbekannter Fehler") << c.what;
        } else {
            EXPECT_EQ(reason, c.reason) << c.what;
        }
    }
}

// Starts a private bus, asks for it, then for a bus where nothing listens. Says on standard
// error what went wrong; true when nothing did.
bool FindsAndKeepsABus() {
    Folder dir;
    if (dir.path.empty()) {
        std::fputs("no private folder\n", stderr);
        return false;
    }
    // A private bus that activates no services.
    const std::string config = dir.path + "/session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>" << abstractAddress("bus")
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    GError* err = nullptr;
    const std::string configArg = "--config-file=" + config;
    GSubprocess* daemon = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &err, "dbus-daemon", configArg.c_str(),
                                           "--nofork", "--nopidfile", "--print-address", nullptr);
    if (daemon == nullptr) {
        std::fprintf(stderr, "dbus-daemon did not start: %s\n", err ? err->message : "");
        g_clear_error(&err);
        return false;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &err);
    const std::string busAddress = line ? line : "";
    g_free(line);
    g_object_unref(out);
    bool ok = true;
    auto expect = [&ok](bool holds, const std::string& what) {
        if (!holds) std::fprintf(stderr, "%s\n", what.c_str());
        ok = ok && holds;
    };
    expect(!busAddress.empty(), std::string("dbus-daemon gave no address: ") + (err ? err->message : ""));
    if (!busAddress.empty()) {
        EnvVar address("DBUS_SESSION_BUS_ADDRESS", busAddress);
        std::string reason;
        expect(sessionBusAvailable(std::chrono::seconds(5), reason), "the running bus was not found: " + reason);
        expect(reason.empty(), "a reason was given for a bus found: " + reason);
    }
    if (ok) {
        // The connection made is the one kept: asking again does not look for the bus again.
        EnvVar address("DBUS_SESSION_BUS_ADDRESS", abstractAddress("nothing-here"));
        std::string reason;
        expect(sessionBusAvailable(std::chrono::seconds(1), reason), "the bus found was not kept: " + reason);
    }
    g_subprocess_force_exit(daemon);
    g_subprocess_wait(daemon, nullptr, nullptr);
    g_object_unref(daemon);
    g_clear_error(&err);
    return ok;
}

TEST(SessionBus, ARunningBusIsFoundAndKeptForTheRun) {
    gchar* daemonPath = g_find_program_in_path("dbus-daemon");
    if (daemonPath == nullptr) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    g_free(daemonPath);
    // The bus found stays with the process to its end, so it is found in a process of its own
    // (this program started again for this case alone): no other case here meets it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(FindsAndKeepsABus() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace

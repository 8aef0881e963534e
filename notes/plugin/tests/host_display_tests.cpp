// Which X display an editor opens for the host's window: DISPLAY when the host talks to that
// server, else the local server the host talks to that holds the window; found from the peers of
// the process's own sockets.
#include "HostDisplay.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(HostDisplay, NamesOnALocalSocketGiveTheirNumber) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {{":0", 0},         {":1.0", 1},     {"unix:12", 12}, {"unix:3.1", 3},
                          {"localhost:10.0", -1}, {"host/unix:0", -1}, {"", -1},  {":", -1},
                          {":x", -1},        {":1x", -1},     {":1234567", -1}};
    for (const auto& c : cases) EXPECT_EQ(parvane::localDisplayNumber(c.name), c.number) << '"' << c.name << '"';
}

TEST(HostDisplay, TheHostsWindowDecidesOverDisplay) {
    struct Case {
        const char* what;
        const char* display;
        std::vector<int> connected;
        std::set<std::string> holding;  // the displays on which the window exists
        std::string chosen;
        std::vector<std::string> asked;  // in order
    };
    const Case cases[] = {
        {"DISPLAY names the host's server", ":1", {0, 1}, {":1"}, ":1", {":1"}},
        {"DISPLAY unset, the host on one server", nullptr, {2}, {":2"}, ":2", {":2"}},
        {"DISPLAY unset, no server: nothing is asked", nullptr, {}, {}, "", {}},
        {"DISPLAY names another server than the host's", ":0", {1}, {":0", ":1"}, ":1", {":1"}},
        {"DISPLAY's server lacks the window", ":1", {0, 1}, {":0"}, ":0", {":1", ":0"}},
        {"DISPLAY over TCP, the host on no local server", "localhost:10.0", {}, {"localhost:10.0"}, "localhost:10.0",
         {"localhost:10.0"}},
        {"DISPLAY over TCP and a local server", "localhost:10.0", {0}, {":0"}, ":0", {"localhost:10.0", ":0"}},
        {"DISPLAY names a server the host is not on, and no other", ":5", {}, {":5"}, ":5", {":5"}},
        {"the window is nowhere", ":0", {0, 1}, {}, "", {":0", ":1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const std::string chosen = parvane::chooseDisplay(c.display, c.connected, [&](const std::string& d) {
            asked.push_back(d);
            return c.holding.count(d) > 0;
        });
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// A connection to a listener at the abstract address of display N counts as one to display N.
TEST(HostDisplay, FindsTheServersThisProcessIsConnectedTo) {
    const int n = 7000 + int(getpid() % 2000);
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int server = socket(AF_UNIX, SOCK_STREAM, 0), client = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
    ASSERT_EQ(listen(server, 1), 0);
    const auto before = parvane::localDisplaysConnected();
    EXPECT_EQ(std::count(before.begin(), before.end(), n), 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
    const auto after = parvane::localDisplaysConnected();
    EXPECT_EQ(std::count(after.begin(), after.end(), n), 1);
    close(client);
    close(server);
}

}  // namespace

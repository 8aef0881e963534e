// The shell's pure parts: options, screenshot file names, stored frames.
#include "kv/apphost/app_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kv::apphost::ParseArguments;

// Checks the shell's functions that need no window, each through a table of inputs and expected
// results. Arguments and stored frames are compared directly, while the screenshot path also
// depends on TMPDIR, which that test changes and puts back. Frame results are turned back into
// text with FrameText, so parsing and writing are checked against each other.
TEST(AppShellArguments, OnlyTheTwoOptionsCountAndAScreenshotWithoutPathIsIgnored) {
    struct Case {
        std::vector<const char*> args;
        const char* screenshot;
        bool noIO;
    };
    const Case cases[] = {
        {{"app"}, "", false},
        {{"app", "--no-io"}, "", true},
        {{"app", "--screenshot", "/tmp/s.png"}, "/tmp/s.png", false},
        {{"app", "--no-io", "--screenshot", "/tmp/s.png"}, "/tmp/s.png", true},
        {{"app", "--screenshot", "/tmp/s.png", "--no-io"}, "/tmp/s.png", true},
        {{"app", "--screenshot"}, "", false},
        {{"app", "--no-io", "--screenshot"}, "", true},
        {{"app", "-psn_0_1234", "--verbose", "file.wav"}, "", false},
        {{"app", "--screenshot", "--no-io"}, "--no-io", false},  // the value is taken as it stands
        {{"app", "--NO-IO", "--screenshot=x.png"}, "", false},
    };
    for (const auto& c : cases) {
        const auto a = ParseArguments(int(c.args.size()), c.args.data());
        std::string line;
        // The joined arguments label a failure, since the table rows have no names.
        for (auto* s : c.args) line += std::string(s) + " ";
        EXPECT_EQ(a.screenshotPath, c.screenshot) << line;
        EXPECT_EQ(a.noIO, c.noIO) << line;
    }
}

TEST(AppShellScreenshot, TheFileGoesIntoTheTemporaryFolderWithExactlyOneSlash) {
    const char* before = std::getenv("TMPDIR");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 20;
    t.tm_min = 30;
    t.tm_sec = 0;
    // -1 lets mktime work out daylight saving itself. ScreenshotPath converts back with the same
    // local zone, so the stamp reads 20:30:00 whatever zone the machine uses.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    struct Case {
        const char* tmpdir;  // null: unset
        const char* path;
    } cases[] = {
        {nullptr, "/tmp/KV Strakel_screenshot_20261215_203000.png"},
        {"/tmp", "/tmp/KV Strakel_screenshot_20261215_203000.png"},
        {"/tmp/", "/tmp/KV Strakel_screenshot_20261215_203000.png"},
        {"/tmp/x", "/tmp/x/KV Strakel_screenshot_20261215_203000.png"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
        else unsetenv("TMPDIR");
        EXPECT_EQ(kv::apphost::ScreenshotPath("KV Strakel", when), c.path) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    // An unset variable is unset again rather than left empty, so later tests find the environment
    // as it was.
    if (before) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(AppShellFrame, AStoredFrameTextPlacesTheWindowOnTheScreenOrIsIgnoredWhenDamaged) {
    swell::MINMAXINFO limits{};
    limits.ptMinTrackSize = swell::POINT{900, 540};
    // The maximum is larger than the screen on purpose: 2600 x 1600 passes the limits and is cut
    // to 1920 x 1080 only by the screen step.
    limits.ptMaxTrackSize = swell::POINT{2600, 1600};
    const swell::RECT screen{0, 0, 1920, 1080};
    struct Case {
        const char* text;
        const char* placed;  // empty: ignored
    };
    // Centring can be checked by hand: 1200 x 700 on this screen gives (1920 - 1200) / 2 = 360 and
    // (1080 - 700) / 2 = 190. The row at -50 is centred for its top edge alone, as its x would
    // have been fine.
    const Case cases[] = {
        {"120 80 1300 700", "120 80 1300 700"},
        {"  120   80 1300 700 ", "120 80 1300 700"},
        {"-200 30 1100 640", "-200 30 1100 640"},  // partly off the left edge, still in reach
        {"100 100 300 200", "100 100 900 540"},    // below the minimum
        {"0 0 2600 1600", "0 0 1920 1080"},        // a smaller screen than last time
        {"5000 3000 1200 700", "360 190 1200 700"},  // off the screen: centred
        {"100 -50 1200 700", "360 190 1200 700"},    // title bar above the screen
        {"-1150 100 1100 640", "410 220 1100 640"},  // less than 64 pixels showing
        {"", ""},
        {"banana", ""},
        {"1 2 3", ""},
        {"1 2 3 4 5", ""},
        {"1,5 2 1000 600", ""},
        {"10 20 0 600", ""},
        {"10 20 1000 99999999999", ""},
    };
    for (const auto& c : cases) {
        swell::RECT out{};
        const bool placed = kv::apphost::PlaceStoredFrame(c.text, limits, &screen, out);
        // An empty expected text stands for a refused frame, so its first character decides which
        // result is wanted.
        EXPECT_EQ(placed, *c.placed != 0) << c.text;
        if (placed) {
            EXPECT_EQ(kv::apphost::FrameText(out), c.placed) << c.text;
        }
    }
}

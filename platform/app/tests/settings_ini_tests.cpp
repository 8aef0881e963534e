// The settings file: round trip whatever the C locale, damaged files refused whole.
#include "kv/app/settings_ini.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using kv::app::AppIniSettings;

namespace {

// Both the round-trip and the damaged-file test call this. The process id keeps parallel runs of
// the test program apart, but within one process the path is the same each time, so remains of an
// earlier call are removed before the folder is made. Callers delete the folder at the end.
std::string tempFolder() {
    std::string t = std::filesystem::temp_directory_path() / ("kv-ini-" + std::to_string(getpid()));
    std::filesystem::remove_all(t);
    std::filesystem::create_directories(t);
    return t;
}

// Switches the C locale of the whole process for as long as it lives. When the locale is not
// installed, setlocale returns null and changes nothing, so ok stays false and the destructor
// simply sets the old locale again.
struct GermanNumbers {
    std::string before;
    bool ok = false;
    GermanNumbers() {
        // With a null locale name setlocale only asks. The answer is copied into a string because
        // the next setlocale call may overwrite the buffer it points to.
        before = std::setlocale(LC_ALL, nullptr);
        ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, before.c_str()); }
};

}  // namespace

TEST(SettingsIni, EverySettingRoundTripsUnderAGermanLocaleThroughTheFile) {
    // Declared first, so the old locale comes back on every way out, including the early returns
    // of GTEST_SKIP and ASSERT_TRUE.
    GermanNumbers german;
    if (!german.ok) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (package locales, localedef)";
    AppIniSettings s;
    s.driver = "JACK";
    s.inputDevice = "Focusrite USB: Analog 1+2";
    s.outputDevice = "system";
    s.in1 = 3;
    s.in2 = 4;
    s.out1 = 5;
    s.out2 = 6;
    s.buffer = 4096;
    s.rate = 192000;
    s.midiInput = "Launchkey MIDI 1";
    s.midiOutput = "off";
    s.midiInChannel = 16;
    s.midiOutChannel = 1;
    s.windowFrame = "-40 25 1280 720";
    s.windowFullScreen = true;
    const std::string dir = tempFolder();
    // tempFolder does not create sub, so the write succeeds only if WriteSettingsIni makes missing
    // folders itself.
    const std::string path = dir + "/sub/settings.ini";
    std::string error;
    ASSERT_TRUE(kv::app::WriteSettingsIni(path, s, error)) << error;
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[audio]\n"), std::string::npos);
    EXPECT_NE(text.find("srate=192000\n"), std::string::npos);  // no thousands separator
    EXPECT_NE(text.find("[midi]\n"), std::string::npos);
    // Matched as one string, which also fixes the order of the two keys and that nothing stands
    // between them.
    EXPECT_NE(text.find("[window]\nframe=-40 25 1280 720\nfullscreen=1\n"), std::string::npos) << text;
    AppIniSettings back;
    ASSERT_TRUE(kv::app::ReadSettingsIni(path, back, error)) << error;
    EXPECT_EQ(back, s);
    // Nothing but the file is left in the folder.
    int files = 0;
    // Each entry adds 0 or 1, so a temporary file left beside settings.ini would make 2.
    for (auto& e : std::filesystem::directory_iterator(dir + "/sub")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    std::filesystem::remove_all(dir);
}

TEST(SettingsIni, ADamagedFileGivesTheDefaultsAndSaysWhere) {
    struct Case {
        const char* text;
        const char* reason;  // empty: accepted
    };
    const Case cases[] = {
        {"[audio]\nbuffer=256\n", ""},
        {"; comment\n\n[audio]\r\nindev = Card \r\n[midi]\ninchan=0\n", ""},
        {"[audio]\nfuture_key=1\n", ""},
        // A damaged window value is the app's to judge, never a reason to lose the devices.
        {"[audio]\nbuffer=256\n[window]\nframe=banana\nfullscreen=yes\n", ""},
        {"[audio]\nbuffer=16\n", "line 2: \"16\" is not a valid value for buffer"},
        {"[audio]\nbuffer=9000\n", "line 2: \"9000\" is not a valid value for buffer"},
        {"[audio]\nsrate=48000,0\n", "line 2: \"48000,0\" is not a valid value for srate"},
        {"[audio]\nsrate=\n", "line 2: \"\" is not a valid value for srate"},
        {"[audio]\nin1=0\n", "line 2: \"0\" is not a valid value for in1"},
        {"[midi]\ninchan=17\n", "line 2: \"17\" is not a valid value for inchan"},
        {"[audio\nbuffer=256\n", "line 1: section without closing bracket"},
        {"buffer=256\n", "line 1: key \"buffer\" outside the [audio], [midi] and [window] sections"},
        {"[audio]\nbuffer 256\n", "line 2: neither a section nor a key with a value"},
        {"[audio]\n\x01garbage", "line 2: neither a section nor a key with a value"},
    };
    for (const auto& c : cases) {
        AppIniSettings s;
        // None of the texts holds 77, so a value stored before the parser met the error would
        // show.
        s.buffer = 77;  // left alone on failure
        std::string error;
        const bool ok = kv::app::ParseSettingsIni(c.text, s, error);
        // An empty reason has the terminating zero as its first character, which marks the text as
        // one to accept.
        EXPECT_EQ(ok, *c.reason == 0) << c.text;
        if (!ok) {
            EXPECT_EQ(error, c.reason) << c.text;
            EXPECT_EQ(s.buffer, 77u) << c.text;
        }
    }
    const std::string dir = tempFolder();
    const std::string path = dir + "/settings.ini";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // file is read.
    std::ofstream(path) << "[audio]\nbuffer=banana\n";
    AppIniSettings s;
    s.driver = "stale";
    std::string error;
    EXPECT_FALSE(kv::app::ReadSettingsIni(path, s, error));
    // ParseSettingsIni leaves the caller's values alone on failure, but ReadSettingsIni resets
    // them: "stale" is gone.
    EXPECT_EQ(s, AppIniSettings());
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    // A missing file is no error: the defaults.
    EXPECT_TRUE(kv::app::ReadSettingsIni(dir + "/none.ini", s, error));
    EXPECT_EQ(s, AppIniSettings());
    std::filesystem::remove_all(dir);
}

TEST(SettingsIni, TheFileLivesInTheAppsFolderUnderTheXdgConfigFolder) {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards before is
    // only tested for null, to tell a variable that was unset from one that was empty.
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(kv::app::SettingsIniPath("KV Strakel"), "/x/config/Kelvane Audio/KV Strakel/settings.ini");
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

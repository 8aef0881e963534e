// The settings file and the folders it lives in, whatever the environment holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

#include "ambrit/settings.h"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

// Sets or unsets variables for one scope and restores them afterwards.
class EnvScope {
public:
    // Remembers the value only on the first call for a name, so setting it twice still restores
    // what was there before the scope. A null value unsets the variable.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string, because the pointer from getenv may no longer be valid after
            // the setenv below.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // An empty optional means the variable did not exist, so it is removed again. Setting it to an
    // empty string would not be the same state.
    ~EnvScope() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The name holds only the process id, so two of these alive at once would share one folder and the
// first to go would delete it for both. Keep one per test.
struct SettingsTempDir {
    fs::path path = fs::temp_directory_path() / ("ambrit-settings-" + std::to_string(::getpid()));
    SettingsTempDir() { fs::create_directories(path); }
    ~SettingsTempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

TEST(Settings, TheProductFolderFollowsTheEnvironment) {
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        const char* profile;
        const char* tmpdir;
        const char* folder;
    };
    // The order of preference is an absolute XDG_CONFIG_HOME, HOME, USERPROFILE, TMPDIR and
    // finally /tmp. Only the first is used without .config in between. A nullptr stands for an
    // unset variable.
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME wins", "/xdg", "/home/u", nullptr, nullptr, "/xdg/Kelvane Audio/KV Ambrit"},
        {"a relative XDG_CONFIG_HOME is ignored", "rel", "/home/u", nullptr, nullptr,
         "/home/u/.config/Kelvane Audio/KV Ambrit"},
        {"HOME", nullptr, "/home/u", "/profile", nullptr, "/home/u/.config/Kelvane Audio/KV Ambrit"},
        {"USERPROFILE without HOME", nullptr, nullptr, "/profile", nullptr,
         "/profile/.config/Kelvane Audio/KV Ambrit"},
        {"neither: the temporary folder", nullptr, nullptr, nullptr, "/scratch",
         "/scratch/.config/Kelvane Audio/KV Ambrit"},
        {"neither, without TMPDIR", nullptr, nullptr, nullptr, nullptr, "/tmp/.config/Kelvane Audio/KV Ambrit"},
        {"XDG_CONFIG_HOME without HOME", "/xdg", nullptr, nullptr, nullptr, "/xdg/Kelvane Audio/KV Ambrit"},
    };
    for (const auto& c : cases) {
        // Created anew for every case, and all four variables are set or unset, so neither the
        // real environment nor the previous case shows through.
        EnvScope env;
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        env.set("USERPROFILE", c.profile);
        env.set("TMPDIR", c.tmpdir);
        EXPECT_EQ(productFolder(), c.folder) << c.name;
        EXPECT_EQ(settingsFile(), std::string(c.folder) + "/settings.txt") << c.name;
        EXPECT_EQ(defaultPresetDir(), std::string(c.folder) + "/Presets") << c.name;
    }
}

TEST(Settings, FileLinesAreReadByTheirOwnRules) {
    SettingsTempDir dir;
    EnvScope env;
    // Must come before defaultPresetDir() is called below, since the default is worked out from
    // the environment.
    env.set("XDG_CONFIG_HOME", dir.path.c_str());
    struct Case {
        const char* name;
        const char* text;
        std::string presetDir;
        std::string defaultPreset;
        int theme;
    };
    const std::string def = defaultPresetDir();
    // The two paths treat an empty value differently: an empty presetDir falls back to the
    // default, while an empty defaultPreset clears the earlier one. Unlike the preset reader, this
    // one keeps a carriage return as part of the value.
    const std::vector<Case> cases = {
        {"an empty preset folder keeps the default", "presetDir=\n", def, "", 0},
        {"an empty default preset clears it", "defaultPreset=/a.ampreset\ndefaultPreset=\n", def, "", 0},
        {"the second preset folder wins", "presetDir=/one\npresetDir=/two\n", "/two", "", 0},
        {"theme 9 is kept as read", "theme=9\n", def, "", 9},
        {"a theme that is no number is 0", "theme=dark\n", def, "", 0},
        {"values keep their blanks and carriage returns", "defaultPreset= /p.ampreset\r\n", def,
         " /p.ampreset\r", 0},
        {"keys are case-sensitive and lines need =", "Theme=3\ntheme 4\nfoo=bar\n", def, "", 0},
    };
    for (const auto& c : cases) {
        const auto path = (dir.path / "settings.txt").string();
        // The temporary stream closes at the end of the statement, so the text is on file before
        // load reads it. Opening it again replaces the previous case's text.
        std::ofstream(path) << c.text;
        const Settings s = Settings::load(path);
        EXPECT_EQ(s.presetDir, c.presetDir) << c.name;
        EXPECT_EQ(s.defaultPreset, c.defaultPreset) << c.name;
        EXPECT_EQ(s.theme, c.theme) << c.name;
    }
    // A file that does not exist gives the defaults rather than an error.
    const Settings missing = Settings::load((dir.path / "none.txt").string());
    EXPECT_EQ(missing.presetDir, def);
    EXPECT_EQ(missing.theme, 0);
}

TEST(Settings, SaveCreatesTheFolderAndReadsBack) {
    SettingsTempDir dir;
    const auto path = (dir.path / "a" / "b" / "settings.txt").string();
    Settings s;
    s.presetDir = "/music/presets";
    s.defaultPreset = "/music/presets/Mein Default.ampreset";
    s.theme = 4;
    ASSERT_TRUE(s.save(path));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fixes the order of the keys and shows that values are written bare: the blank in the file
    // name gets no quotes or escapes.
    EXPECT_EQ(text, "presetDir=/music/presets\ndefaultPreset=/music/presets/Mein Default.ampreset\ntheme=4\n");
    const Settings back = Settings::load(path);
    EXPECT_EQ(back.presetDir, s.presetDir);
    EXPECT_EQ(back.defaultPreset, s.defaultPreset);
    EXPECT_EQ(back.theme, 4);
    EXPECT_EQ(back.filterDir(), "/music/presets/Filter");
    // settings.txt is a regular file here, so no folder of that name can be made and the save has
    // to return false.
    EXPECT_FALSE(s.save((dir.path / "a" / "b" / "settings.txt" / "x").string())) << "a file as folder";
    EXPECT_EQ(Settings::load(path).theme, 4) << "the earlier file is still whole";
}

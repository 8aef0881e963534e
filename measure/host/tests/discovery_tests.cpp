#include "kelvane/host/modules.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using kelvane::host::findModules;
using V = std::vector<std::string>;

namespace {
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}
}  // namespace

TEST(FindModules, WalksFoldersWithoutEnteringModules) {
    kvtest::TempDir dir;
    const std::string root = dir.str();
    fs::create_directories(root + "/plugs/A.vst3/Contents/x86_64-linux");
    touch(root + "/plugs/A.vst3/Contents/Inner.vst3");  // inside a module: not searched
    fs::create_directories(root + "/plugs/sub/B.VST3");
    touch(root + "/plugs/sub/deeper/C.vst3");           // a plain file with the extension counts
    touch(root + "/plugs/readme.txt");
    fs::create_directories(root + "/elsewhere/D.vst3");
    fs::create_directory_symlink(root + "/elsewhere", root + "/plugs/link");  // not followed

    const V expected = {root + "/plugs/A.vst3", root + "/plugs/sub/B.VST3", root + "/plugs/sub/deeper/C.vst3"};
    EXPECT_EQ(findModules({root + "/plugs"}), expected);
    // The same folder twice gives each module once; a missing folder adds nothing.
    EXPECT_EQ(findModules({root + "/plugs", root + "/missing", root + "/plugs"}), expected);
}

TEST(FindModules, ModulePathsAreTakenAsGiven) {
    kvtest::TempDir dir;
    const std::string root = dir.str();
    fs::create_directories(root + "/A.vst3/Contents");
    struct Case {
        V given;
        V expected;
    } cases[] = {
        {{"/nowhere/Z.VST3", "/nowhere/a.vst3"}, {"/nowhere/Z.VST3", "/nowhere/a.vst3"}},
        // A trailing separator makes the module a folder to walk; nothing inside is a module.
        {{root + "/A.vst3/"}, {}},
        {{root + "/A.vst3", root + "/./A.vst3"}, {root + "/./A.vst3", root + "/A.vst3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(findModules(c.given), c.expected);
}

TEST(FindModules, NoFoldersMeansTheStandardFolders) {
    kvtest::TempDir dir;
    kvtest::ScopedEnv home("HOME", dir.str());
    fs::create_directories(dir.str(".vst3/Second.vst3"));
    fs::create_directories(dir.str(".vst3/vendor/First.vst3"));
    const V found = findModules({});
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
    for (const std::string& m : {dir.str(".vst3/Second.vst3"), dir.str(".vst3/vendor/First.vst3")})
        EXPECT_NE(std::find(found.begin(), found.end(), m), found.end()) << m;
    // Everything found is a default path, and nothing else.
    V defaults = kelvane::host::defaultModulePaths();
    std::sort(defaults.begin(), defaults.end());
    defaults.erase(std::unique(defaults.begin(), defaults.end()), defaults.end());
    EXPECT_EQ(found, defaults);
}

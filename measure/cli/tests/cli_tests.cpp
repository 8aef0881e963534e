#include "kelvane/host/catalog.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string module(const std::string& name) { return std::string(TEST_PLUGINS) + "/" + name + ".vst3"; }

}  // namespace

// The whole road: modules found in a folder, each listed by a strakel-cli helper process,
// the catalog saved in the settings folder under HOME and read back.
TEST(StrakelCli, ScanOfAFolderIntoTheCatalogFile) {
    kvtest::TempDir dir;
    // A sanitizer build would turn the crash into its own report and exit status.
    kvtest::ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0"), tsan("TSAN_OPTIONS", "handle_segv=0");
    kvtest::ScopedEnv home("HOME", dir.str("home")), xdg("XDG_CONFIG_HOME", std::nullopt);
    const fs::path folder = dir.path() / "plugins";
    fs::create_directories(folder);
    for (const char* name : {"KV Test Gain", "KV Test Pair", "KV Test Crash", "KV Test Hang", "KV Test Noisy",
                             "KV Test Empty"})
        fs::copy(module(name), folder / (std::string(name) + ".vst3"), fs::copy_options::recursive);
    const bool withOrvane = fs::exists(ORVANE_BINARY);
    if (withOrvane) fs::copy(ORVANE_BUNDLE, folder / "KV Orvane.vst3", fs::copy_options::recursive);

    kelvane::host::ScanOptions options;
    options.helper = STRAKEL_CLI;
    // Short enough to keep the test quick, long enough for a sanitizer build of Orvane to
    // load on a busy machine.
    options.timeoutSeconds = 5;
    kelvane::host::Catalog catalog = kelvane::host::scan(kelvane::host::findModules({folder.string()}), options);
    const std::string file = kelvane::host::Catalog::defaultFile();
    EXPECT_EQ(file, dir.str("home/.config/Kelvane Audio/KV Strakel/Strakel-catalog.tsv"));
    std::string error;
    ASSERT_TRUE(catalog.save(file, error)) << error;

    kelvane::host::Catalog back;
    ASSERT_TRUE(back.load(file, error)) << error;
    std::vector<std::string> names;
    for (const auto& p : back.plugins) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"Pair Cut", "Pair Widen", "Test Gain", "Test Noisy"};
    if (withOrvane) expected.insert(expected.begin(), "KV Orvane");
    EXPECT_EQ(names, expected);

    ASSERT_EQ(back.failures.size(), 3u);
    EXPECT_EQ(back.failures[0].module, (folder / "KV Test Crash.vst3").string());
    EXPECT_EQ(back.failures[0].message, "Plugin crashed while loading (exit code 139)");
    EXPECT_EQ(back.failures[1].module, (folder / "KV Test Empty.vst3").string());
    EXPECT_EQ(back.failures[1].message, "Module contains no VST3 audio processor class");
    EXPECT_EQ(back.failures[2].module, (folder / "KV Test Hang.vst3").string());
    EXPECT_EQ(back.failures[2].message, "Timed out after 5 s (plugin hangs while loading)");

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("FAILED\t" + (folder / "KV Test Crash.vst3").string() +
                              "\tPlugin crashed while loading (exit code 139)\n"),
              std::string::npos);
    if (!withOrvane) GTEST_SKIP() << "KV Orvane is not built; scanned the test modules only";
}

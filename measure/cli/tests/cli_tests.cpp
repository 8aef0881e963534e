#include "kelvane/host/catalog.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/process.h"
#include "kelvane/host/scan.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kelvane::host::runProcess;

namespace {

std::string module(const std::string& name) { return std::string(TEST_PLUGINS) + "/" + name + ".vst3"; }

struct CliRun {
    int exitCode;
    std::string out;  // standard output only
    std::string err;  // standard error only
};

// Runs strakel-cli with args, once per stream, since the runner joins the two streams.
CliRun cli(const std::vector<std::string>& args) {
    auto once = [&](const char* redirect) {
        std::vector<std::string> argv = {"-c", std::string("\"$0\" \"$@\" ") + redirect, STRAKEL_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess("/bin/sh", argv, 30);
    };
    auto out = once("2>/dev/null");
    auto err = once("2>&1 >/dev/null");
    EXPECT_EQ(out.exitCode, err.exitCode);
    return CliRun{out.exitCode, out.output, err.output};
}

}  // namespace

TEST(StrakelCli, ScanModuleAnswersWithTheModulesClasses) {
    CliRun r = cli({"scan-module", module("KV Test Pair")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::string error;
    auto classes = kelvane::host::listClasses(module("KV Test Pair"), error);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(r.out, kelvane::host::encodeScanResult(classes, ""));

    // No class: the listing's reason in the answer, still exit 0.
    r = cli({"scan-module", module("KV Test Empty")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "KVSK-SCAN 1\nERROR\tModule contains no VST3 audio processor class\nEND\n");
}

TEST(StrakelCli, ScanModuleOfOrvane) {
    if (!fs::exists(ORVANE_BINARY)) GTEST_SKIP() << "KV Orvane is not built: " << ORVANE_BUNDLE;
    CliRun r = cli({"scan-module", ORVANE_BUNDLE});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("KVSK-SCAN 1\nCLASS\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\tKV Orvane\tKelvane Audio\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

TEST(StrakelCli, BadUseGivesTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"scan-module"}, {"scan-module", "a.vst3", "b.vst3"}, {"Scan-module", "a.vst3"}, {"nonsense"}};
    for (const auto& args : cases) {
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("KV Strakel 1.0.2\nUsage:\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("  strakel-cli scan-module MODULE.vst3   (internal helper for isolated scanning)\n"),
                  std::string::npos);
    }
    CliRun v = cli({"--version", "whatever"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "1.0.2\n");
}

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

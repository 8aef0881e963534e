/*
 * Checks how the settings folder, the system language and the places of the helper and resources
 * follow from the environment and the folder layout. The environment cases override variables for
 * the length of a scope. The place cases depend on where the running program lies, so they copy
 * the probe into a scratch tree, run it there and read its answer line by line.
 */
#include "kelvane/host/catalog.h"
#include "kelvane/host/process.h"
#include "kelvane/host/system.h"
#include "sk_sys/system.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kvtest::ScopedEnv;
using kvtest::TempDir;

namespace {

// An empty line is kept as an empty entry, so the probe's answer still has three entries when it
// finds no helper.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Runs a copy of the probe placed at exe and returns its "paths" answer.
std::vector<std::string> probePaths(const fs::path& exe) {
    auto r = kelvane::host::runProcess(exe.string(), {"paths"}, 10);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return lines(r.output);
}

}  // namespace

TEST(SettingsDirectory, UnsetHomeGivesEmptyAndCreatesNothing) {
    ScopedEnv home("HOME", std::nullopt), xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(kelvane::host::settingsDirectory(), "");
    // Without a settings folder the catalog falls back to a bare file name, relative to the
    // current folder.
    EXPECT_EQ(kelvane::host::Catalog::defaultFile(), "Strakel-catalog.tsv");
}

TEST(SettingsDirectory, FreshHomeGetsTheProductFolderCreated) {
    TempDir dir;
    // XDG_CONFIG_HOME has to be unset here, since it would take precedence over HOME.
    ScopedEnv home("HOME", dir.str()), xdg("XDG_CONFIG_HOME", std::nullopt);
    const std::string expected = dir.str(".config/Kelvane Audio/KV Strakel");
    EXPECT_EQ(kelvane::host::settingsDirectory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(kelvane::host::Catalog::defaultFile(), expected + "/Strakel-catalog.tsv");
}

TEST(SettingsDirectory, AbsoluteXdgConfigHomeWins) {
    TempDir dir;
    ScopedEnv home("HOME", dir.str("home")), xdg("XDG_CONFIG_HOME", dir.str("cfg"));
    EXPECT_EQ(kelvane::host::settingsDirectory(), dir.str("cfg/Kelvane Audio/KV Strakel"));
    EXPECT_TRUE(fs::is_directory(dir.str("cfg/Kelvane Audio/KV Strakel")));
}

// The first variable that is set and not empty decides, in the order of the fields. Of a list only
// the first entry counts, anything from a dot or @ on is dropped and the underscore becomes a
// hyphen, so "de_AT:en" gives "de-AT". C and POSIX name no language and give an empty result.
TEST(SystemLanguage, FollowsTheGettextOrder) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_AT:en", "fr_FR.UTF-8", nullptr, "it_IT.UTF-8", "de-AT"},
        {nullptr, "fr_FR.UTF-8", "es_ES", "it_IT", "fr-FR"},
        {"", "", "es_ES.UTF-8@euro", "it_IT", "es-ES"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "en-GB"},
        {nullptr, nullptr, nullptr, "de", "de"},
        {nullptr, nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, ":", ""},
    };
    // A null pointer unsets the variable, while "" sets it to an empty value; the table needs
    // both.
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    for (const Case& c : cases) {
        ScopedEnv a("LANGUAGE", opt(c.language)), b("LC_ALL", opt(c.lcAll)),
            m("LC_MESSAGES", opt(c.lcMessages)), l("LANG", opt(c.lang));
        EXPECT_EQ(sk_sys::systemLanguage(), c.expected) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(SystemLanguage, OverlongNameGivesEmpty) {
    // 63 characters are the most a name may have. A longer one gives an empty result instead of
    // falling back to LC_ALL.
    ScopedEnv a("LANGUAGE", std::string(64, 'x')), b("LC_ALL", "de_DE");
    EXPECT_EQ(sk_sys::systemLanguage(), "");
    ScopedEnv c("LANGUAGE", std::string(63, 'x'));
    EXPECT_EQ(sk_sys::systemLanguage(), std::string(63, 'x'));
}

// The probe is copied into small bundle-like layouts to see what it finds from there.
TEST(ExecutablePlace, SymlinkResolvesToTheTargetsFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "real/bin");
    fs::create_directories(dir.path() / "links");
    fs::copy_file(HOST_PROBE, dir.path() / "real/bin/probe");
    fs::create_symlink(dir.path() / "real/bin/probe", dir.path() / "links/probe");
    auto out = probePaths(dir.path() / "links/probe");
    ASSERT_EQ(out.size(), 3u);
    // The expected path is made canonical because the temporary folder may itself lie behind a
    // symlink, which the probe's answer has resolved.
    EXPECT_EQ(out[0], fs::canonical(dir.path() / "real/bin").string());
    // No resources file is needed for its path to be given.
    EXPECT_EQ(out[2], fs::canonical(dir.path() / "real").string() + "/Resources/x.ttf");
}

TEST(ExecutablePlace, HelperIsFoundBesideThenHelpersThenResources) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "App/MacOS");
    fs::copy_file(HOST_PROBE, root / "App/MacOS/probe");
    // Writes a one-byte file without execute permission, which is enough for the lookup to report
    // it.
    auto touch = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    // The files are added from the last place searched to the first, and earlier ones stay. Each
    // step thus shows that the new place wins over those already filled.
    EXPECT_EQ(probePaths(root / "App/MacOS/probe").at(1), "");
    touch(root / "App/Resources/strakel-cli");
    EXPECT_EQ(probePaths(root / "App/MacOS/probe").at(1), (root / "App/Resources/strakel-cli").string());
    touch(root / "App/Helpers/strakel-cli");
    EXPECT_EQ(probePaths(root / "App/MacOS/probe").at(1), (root / "App/Helpers/strakel-cli").string());
    touch(root / "App/MacOS/strakel-cli");
    EXPECT_EQ(probePaths(root / "App/MacOS/probe").at(1), (root / "App/MacOS/strakel-cli").string());
}

/*
 * Exercises the path rules, file replacement and detached launching against the real file system,
 * environment and processes. Tests that change environment variables hold an EnvGuard for each,
 * which puts the old value back when the test body ends, even through a failed ASSERT. Files go
 * into folders from freshDir, which the tests remove as their last step. Environment, umask and
 * child processes belong to the whole process, so these tests rely on running one after another.
 */
#include <kv/scoped_env.h>
#include "kv/sys.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kv::sys;

namespace {
using EnvGuard = kv::test::ScopedEnv;

// The process id keeps simultaneous runs apart, and rand() separates the folders within one run.
fs::path freshDir() {
    fs::path d = fs::temp_directory_path() / ("kvsys-" + std::to_string(getpid()) + "-" +
                                              std::to_string(rand()));
    fs::create_directories(d);
    return d;
}
}  // namespace

TEST(Paths, HomeRules) {
    EnvGuard h("HOME"), x("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(homeFolder(HomeRule::EnvOnly), "");
    EXPECT_EQ(productFolder("KV Strakel", HomeRule::EnvOnly), "");
    // Needs the user running the tests to have an account record with a home in it.
    EXPECT_FALSE(homeFolder(HomeRule::EnvThenAccount).empty()) << "account record should answer";
    setenv("HOME", "", 1);
    // The empty home passes through joinPath, which adds no slash to an empty folder, hence a
    // relative result.
    EXPECT_EQ(configBase(HomeRule::EnvOnly), ".config") << "empty HOME is still a set HOME";
    EXPECT_NE(homeFolder(HomeRule::EnvThenAccount), "");
    setenv("HOME", "/h/u", 1);
    EXPECT_EQ(productFolder("KV Strakel", HomeRule::EnvOnly), "/h/u/.config/Kelvane Audio/KV Strakel");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(configBase(HomeRule::EnvOnly), "/h/u/.config") << "relative XDG_CONFIG_HOME is ignored";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // HOME is still "/h/u" here, so this also shows that an absolute XDG_CONFIG_HOME wins over it.
    EXPECT_EQ(productFolder("Kelvane Tamsel", HomeRule::EnvThenAccount), "/cfg/Kelvane Audio/Kelvane Tamsel");
}

TEST(Paths, JoinUsesExactlyOneSlash) {
    struct Case { const char* a; const char* b; const char* out; } cases[] = {
        {"/tmp", "x", "/tmp/x"}, {"/tmp/", "x", "/tmp/x"}, {"/tmp//", "/x", "/tmp/x"},
        {"/", "x", "/x"}, {"", "x", "x"},
    };
    for (auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.out) << c.a << " + " << c.b;
    EnvGuard t("TMPDIR");
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(tempPath("f.wav"), "/var/tmp/f.wav");
    unsetenv("TMPDIR");
    EXPECT_EQ(tempPath("f.wav"), "/tmp/f.wav");
}

TEST(Paths, UserDirectoryReadsXdgFile) {
    EnvGuard h("HOME"), x("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_HOME");
    fs::path home = freshDir();
    setenv("HOME", home.c_str(), 1);
    // No user-dirs.dirs exists yet, so the fallback name is joined to the home.
    EXPECT_EQ(userDirectory("MUSIC", "Music"), (home / "Music").string());
    fs::create_directories(home / ".config");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before userDirectory reads it.
    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    EXPECT_EQ(userDirectory("MUSIC", "Music"), (home / "Musik").string());
    // The file exists but has no DOCUMENTS entry, so the loop runs out and the fallback answers.
    EXPECT_EQ(userDirectory("DOCUMENTS", "Documents"), (home / "Documents").string());
    fs::remove_all(home);
}

TEST(Paths, ExecutableDirectoryIsThisBinarysFolder) {
    std::string dir = executableDirectory();
    // Depends on the test binary keeping the name kv_sys_tests.
    EXPECT_TRUE(fs::exists(fs::path(dir) / "kv_sys_tests")) << dir;
    EXPECT_EQ(resourcesDirectory(), (fs::path(dir).parent_path() / "Resources").string());
    // An address inside this program finds the same folder; one inside the C library
    // finds the library's; no address finds nothing.
    EXPECT_EQ(moduleResourcesDirectory(reinterpret_cast<const void*>(&executableDirectory)), resourcesDirectory());
    std::string libc = moduleResourcesDirectory(reinterpret_cast<const void*>(&std::getenv));
    EXPECT_NE(libc, resourcesDirectory());
    EXPECT_FALSE(libc.empty());
    EXPECT_EQ(moduleResourcesDirectory(nullptr), "");
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
    fs::path d = freshDir();
    std::string target = (d / "settings.json").string(), err, back;
    ASSERT_TRUE(writeFileAtomically(target, "old", err)) << err;
    ASSERT_TRUE(writeFileAtomically(target, "new contents", err)) << err;
    ASSERT_TRUE(readFile(target, back, err));
    EXPECT_EQ(back, "new contents");
    // One entry means both temporaries were renamed onto the target and none stayed beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    // The parent folder does not exist, so mkstemp fails first, which gives the "Cannot create"
    // message.
    EXPECT_FALSE(writeFileAtomically((d / "missing/x").string(), "x", err));
    EXPECT_NE(err.find("Cannot create"), std::string::npos);
    EXPECT_FALSE(readFile((d / "nope").string(), back, err));
    ASSERT_TRUE(readFile(target, back, err));
    EXPECT_EQ(back, "new contents") << "failed write must not touch the old file";
    fs::remove_all(d);
}

TEST(Spawn, RefusesMissingProgram) {
    EXPECT_FALSE(spawnDetached({}));
    EXPECT_FALSE(spawnDetached({"/nonexistent/program-kv"}));
    // Without a slash the name is looked up along PATH; the case above is tested as a path as it
    // stands.
    EXPECT_FALSE(spawnDetached({"program-kv-found-nowhere"}));
    const fs::path d = freshDir();
    std::ofstream(d / "text") << "no program\n";
    EXPECT_FALSE(spawnDetached({(d / "text").string()}));  // there, but not executable
    // A folder normally has execute permission, so it is the regular-file test that turns it down.
    EXPECT_FALSE(spawnDetached({d.string()}));
    EXPECT_TRUE(spawnDetached({"true"}));
    fs::remove_all(d);
}

// A plug-in that opens a link may be unloaded while the program it started still runs: nothing
// of its own may wait for that program then, neither a thread nor a child to reap.
TEST(Spawn, LeavesNoThreadAndNoChildBehindWhileTheProgramRuns) {
    // The kernel keeps one entry per thread in this folder.
    auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const auto before = threads();
    const fs::path mark = freshDir() / "started";
    // sh takes the word after the script as $0, so the path needs no quoting inside the script
    // text. The sleep keeps the program alive while the checks below run.
    ASSERT_TRUE(spawnDetached({"sh", "-c", "touch \"$0\"; sleep 2", mark.string()}));
    // spawnDetached returns once setsid has ended, perhaps before the touch has happened. This
    // polls for up to 500 × 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(mark); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(mark)) << "the program never ran";
    EXPECT_EQ(threads(), before);
    int status = 0;
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a positive value one just reaped. Only
    // -1 with ECHILD says there is no child at all, so a child left over from an earlier test
    // would fail this too.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child of this process is still there to reap";
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(mark.parent_path());
}

TEST(Files, AtomicWriteGivesThePlainCreateMode) {
    fs::path d = freshDir();
    std::string target = (d / "f.txt").string(), err;
    // An unusual mask shows that the mode follows the process: 0666 & ~027 is 0640, unlike both
    // mkstemp's 0600 and the 0644 that the fallback mask 022 would give.
    mode_t old = umask(027);
    ASSERT_TRUE(writeFileAtomically(target, "x", err)) << err;
    umask(old);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove_all(d);
}

// Reading the app's status file: where it lies, the key finder, every key with its default,
// the freshness window, numbers under a German locale, and files that must not be read.
#include <kv/scoped_env.h>
#include "status.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pausanne_link;

namespace {

// A fixed present in milliseconds, handed to the parser as its clock, so that no result depends on
// when the tests run.
constexpr int64_t kNow = 1'700'000'000'000;

using EnvGuard = kv::test::ScopedEnv;

// A directory of its own for each test that needs files, removed with its contents when the object
// goes out of scope.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, which is why it gets a writable string
        // and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pausanne-status-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The overload with an error code keeps the destructor from throwing. Removal deletes a
        // symbolic link itself, not what it points to, so the link to /dev/zero is no danger to
        // the device.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Builds a version 1 text whose time stamp is kNow unless another is given. fresh("\"idle\":true")
// yields {"v":1,"updated":1700000000000,"idle":true}; an empty rest adds no comma.
std::string fresh(const std::string& rest, int64_t updated = kNow) {
    return "{\"v\":1,\"updated\":" + std::to_string(updated) + (rest.empty() ? "" : "," + rest) + "}";
}

// What the finder's pointer shows: the rest of the text, or "(null)".
std::string found(const std::string& text, const char* key) {
    // Find returns a pointer into the text, or null, so the remainder is copied while the text
    // still exists.
    const char* p = json::Find(text, key);
    return p ? std::string(p) : std::string("(null)");
}

}  // namespace

TEST(StatusFile, PathIsTheAppsFolderUnderTheSettingsBase) {
    EnvGuard x("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", "/cfg/x", 1);
    EXPECT_EQ(StatusFilePath(), "/cfg/x/Kelvane Audio/Kelvane Pausanne/link.json");
    // A relative value is treated as if the variable were not set, and the path falls back to
    // .config under the home directory.
    setenv("XDG_CONFIG_HOME", "not/absolute", 1);
    const std::string path = StatusFilePath();
    // An "ends with" check: the last match has to begin exactly one suffix length before the end.
    // The part before it is the user's home and differs between machines.
    EXPECT_EQ(path.rfind("/.config/Kelvane Audio/Kelvane Pausanne/link.json"),
              path.size() - std::string("/.config/Kelvane Audio/Kelvane Pausanne/link.json").size())
        << path;
}

// The finder is a plain text search and no JSON parser: it looks for the key in quotes, goes on to
// the next colon and skips blanks. In {"phase":"v","x":8,"v":7} the key v matches the phase's
// value, the next colon is the one after "x", and the result starts at 8.
TEST(StatusFile, FinderTakesTheFirstQuotedKeyAndTheNextColon) {
    struct Case {
        std::string text;
        const char* key;
        std::string rest;
    } cases[] = {
        {R"({"v":1})", "v", "1}"},
        {"{\"v\": \t\r\n 2}", "v", "2}"},
        {R"({"v" junk : 3})", "v", "3}"},                          // bytes before the colon are not examined
        {R"({"vv":1})", "v", "(null)"},                            // the quotes are part of the needle
        {R"({"V":1})", "v", "(null)"},                             // case-sensitive
        {R"({"v"})", "v", "(null)"},                               // no colon after it
        {R"({"v":)", "v", ""},                                     // the terminating zero
        {R"({"phase":"v","x":8,"v":7})", "v", "8,\"v\":7}"},      // a string value equal to the key wins
        {R"({"a":{"v":4},"v":5})", "v", "4},\"v\":5}"},            // nesting does not matter
        {R"({"phase":"x"})", "missing", "(null)"},
        {"", "v", "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text, c.key), c.rest) << c.text << " / " << c.key;
}

TEST(StatusFile, EveryKeyReadsItsValueOrItsDefault) {
    // A status as constructed. Cases that expect d claim that nothing in their text got through.
    const AppStatus d;
    struct Case {
        const char* name;
        std::string text;
        AppStatus want;
    };
    // Starts from the defaults and applies a case's changes, so each case names only the fields
    // that differ, and the others are still compared.
    auto with = [](auto set) {
        AppStatus s;
        set(s);
        return s;
    };
    const std::string all = fresh(
        R"("phase":"work","idle":true,"remainingMs":1500.5,"totalMs":3000000,"breakRemainingMs":12,)"
        R"("bypassRemainingMs":7,"workMin":50,"breakMin":10,"breaksToday":3,"bypassMin":45,"lang":"de")");
    // A version that is missing, quoted or below 1 discards the whole text, so even workMin 5 is
    // lost, while version 2 is read like version 1. A number that can't be read leaves its
    // default, but 0 is a value like others: bypassMin 0 must not be taken for a missing key.
    const Case cases[] = {
        {"all keys", all, with([](AppStatus& s) {
             // No key says that the app is running; that follows from a recent time stamp together
             // with a phase that is neither empty nor "quit".
             s.running = true, s.phase = "work", s.idle = true, s.remainingMs = 1500.5, s.totalMs = 3000000,
             s.breakRemainingMs = 12, s.bypassRemainingMs = 7, s.workMin = 50, s.breakMin = 10, s.breaksToday = 3,
             s.bypassMin = 45, s.lang = "de";
         })},
        {"only the version", fresh(""), d},
        {"empty text", "", d},
        {"no version", R"({"updated":1,"phase":"work","workMin":5})", d},
        {"version 0.5", R"({"v":0.5,"phase":"work","workMin":5})", d},
        {"quoted version", R"({"v":"1","phase":"work","workMin":5})", d},
        {"version 2", R"({"v":2,"phase":"work","workMin":5})", with([](AppStatus& s) {
             s.phase = "work", s.workMin = 5;  // updated 0: stale
         })},
        {"quoted idle", fresh(R"("idle":"true")"), d},
        {"idle trueish", fresh(R"("idle":trueish)"), with([](AppStatus& s) { s.idle = true; })},
        {"idle false", fresh(R"("idle":false)"), d},
        {"bypassMin missing", fresh(R"("workMin":1)"), with([](AppStatus& s) { s.workMin = 1; })},
        {"bypassMin not a number", fresh(R"("bypassMin":"x")"), d},
        {"bypassMin 0", fresh(R"("bypassMin":0)"), with([](AppStatus& s) { s.bypassMin = 0; })},
        {"integers truncate toward zero", fresh(R"("workMin":25.9,"breakMin":-1.5,"breaksToday":1e1)"),
         with([](AppStatus& s) { s.workMin = 25, s.breakMin = -1, s.breaksToday = 10; })},
        {"integers saturate", fresh(R"("workMin":1e300,"breakMin":-1e300)"),
         with([](AppStatus& s) { s.workMin = INT32_MAX, s.breakMin = INT32_MIN; })},
        {"nan counts as missing", fresh(R"("bypassMin":nan,"remainingMs":NAN)"), d},
        {"numeric phase", fresh(R"("phase":5)"), d},
        {"blanks before values", fresh("\"phase\" :\n\t\"break\" , \"breakMin\" :\r\n 5"),
         with([](AppStatus& s) { s.running = true, s.phase = "break", s.breakMin = 5; })},
        {"quit keeps the fields", fresh(R"("phase":"quit","workMin":50,"lang":"fr")"),
         with([](AppStatus& s) { s.phase = "quit", s.workMin = 50, s.lang = "fr"; })},
        {"first occurrence wins", R"({"phase":"v","v":1,"updated":0})", with([](AppStatus& s) {
             // "v" is found inside the phase value; the next colon leads to 1.
             s.phase = "v";
         })},
        {"a value equal to a key shadows the real one", fresh(R"("phase":"workMin","lang":"de","workMin":3)"),
         with([](AppStatus& s) {
             // "workMin" is found as the phase value; the next colon leads to "de", no number.
             s.running = true, s.phase = "workMin", s.lang = "de";
         })},
    };
    for (const Case& c : cases) {
        const AppStatus s = ParseStatus(c.text, kNow);
        EXPECT_EQ(s.running, c.want.running) << c.name;
        EXPECT_EQ(s.phase, c.want.phase) << c.name;
        EXPECT_EQ(s.idle, c.want.idle) << c.name;
        // Exact comparison works for the doubles here, because 1500.5 and the whole numbers have
        // exact binary forms.
        EXPECT_EQ(s.remainingMs, c.want.remainingMs) << c.name;
        EXPECT_EQ(s.totalMs, c.want.totalMs) << c.name;
        EXPECT_EQ(s.breakRemainingMs, c.want.breakRemainingMs) << c.name;
        EXPECT_EQ(s.bypassRemainingMs, c.want.bypassRemainingMs) << c.name;
        EXPECT_EQ(s.workMin, c.want.workMin) << c.name;
        EXPECT_EQ(s.breakMin, c.want.breakMin) << c.name;
        EXPECT_EQ(s.breaksToday, c.want.breaksToday) << c.name;
        EXPECT_EQ(s.bypassMin, c.want.bypassMin) << c.name;
        EXPECT_EQ(s.lang, c.want.lang) << c.name;
    }
}

// A backslash is dropped and the character after it kept, whatever it is: the four characters a\nb
// give "anb", with no line break. A backslash at the very end has nothing to protect and stays. A
// missing closing quote ends the value at the end of the text, and a value that doesn't open with
// a double quote gives an empty phase.
TEST(StatusFile, StringsTakeTheCharacterAfterABackslashLiterally) {
    struct Case {
        std::string value;  // what follows "phase": in the text
        std::string phase;
    } cases[] = {
        {R"("a\"b")", "a\"b"},
        {R"("a\\b")", "a\\b"},
        {R"("a\nb")", "anb"},          // no escape decoding
        {R"("d\e")", "de"},
        {R"("unterminated)", "unterminated"},
        {"\"ends in a backslash\\", "ends in a backslash\\"},
        {R"("")", ""},
        {R"('single')", ""},
        {"\"p\xC3\xA4use\"", "p\xC3\xA4use"},
    };
    for (const Case& c : cases) {
        // The text has no time stamp and no closing brace. The phase is read all the same, as the
        // parser fills the fields even when the app doesn't count as running.
        const std::string text = "{\"v\":1,\"phase\":" + c.value;
        EXPECT_EQ(ParseStatus(text, kNow).phase, c.phase) << text;
    }
}

// The age has to lie above -5000 and below 4000 ms, both limits excluded: 3999 runs, 4000 doesn't.
// A negative age is a stamp ahead of the reader's clock, which is tolerated for just under five
// seconds. Inside the window, "stopped" still counts as running; only "quit" and an empty phase do
// not.
TEST(StatusFile, AppCountsAsRunningOnlyInsideTheFreshnessWindow) {
    struct Case {
        int64_t ageMs;  // now minus "updated"
        const char* phase;
        bool running;
    } cases[] = {
        {0, "work", true},       {3999, "work", true},   {4000, "work", false}, {60000, "work", false},
        {-4999, "work", true},   {-5000, "work", false}, {0, "quit", false},    {0, "", false},
        {0, "break", true},      {0, "stopped", true},
    };
    for (const Case& c : cases) {
        std::string text = fresh(std::string("\"phase\":\"") + c.phase + "\"", kNow - c.ageMs);
        EXPECT_EQ(ParseStatus(text, kNow).running, c.running) << "age " << c.ageMs << " phase " << c.phase;
    }
    // A missing stamp reads as 0, which makes the age as large as kNow itself.
    EXPECT_FALSE(ParseStatus(R"({"v":1,"phase":"work"})", kNow).running) << "no time stamp is very old";
}

TEST(StatusFile, NumbersReadTheSameUnderAGermanLocale) {
    const std::string text = fresh(R"("phase":"work","remainingMs":1500.75,"workMin":25.9)");
    // Parsed before the locale changes, as the reference for the second reading.
    const AppStatus plain = ParseStatus(text, kNow);
    // Puts the process-wide locale back on each way out of the test, including the skip and a
    // failed assertion, so that later tests don't run with a decimal comma.
    struct LocaleGuard {
        std::string saved;
        LocaleGuard() {
            // Called with null, setlocale only reports the current locale. The name is copied
            // because a later call may overwrite the returned string.
            const char* previous = std::setlocale(LC_ALL, nullptr);
            saved = previous ? previous : "C";
        }
        ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
    } restore;
    EnvGuard lcAll("LC_ALL");
    // LC_ALL takes precedence over the other locale variables, so the empty name in the next call
    // selects German whatever the machine has set.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (!std::setlocale(LC_ALL, "")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (locales package)";
    // Proves that the decimal comma is in force. If strtod still read 1.5, the comparisons below
    // would pass without testing anything.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the German locale should stop strtod at the dot";
    const AppStatus german = ParseStatus(text, kNow);
    EXPECT_EQ(german.remainingMs, 1500.75);
    EXPECT_EQ(german.remainingMs, plain.remainingMs);
    EXPECT_EQ(german.workMin, 25);
    EXPECT_TRUE(german.running);
}

TEST(StatusFile, OnlySmallRegularFilesAreRead) {
    TempDir dir;
    const fs::path regular = dir.path / "link.json", empty = dir.path / "empty.json", big = dir.path / "big.json",
                   limit = dir.path / "limit.json", fifo = dir.path / "fifo.json", folder = dir.path / "folder.json",
                   device = dir.path / "zero.json", missing = dir.path / "missing.json";
    // The temporary stream closes at the end of the statement, so the bytes are on file before
    // anything reads them.
    std::ofstream(regular) << "{\"v\":1}";
    { std::ofstream touch(empty); }
    // One byte over the limit is refused, while the next file, exactly at the limit, is read in
    // full.
    std::ofstream(big) << std::string(size_t(kMaxStatusFileBytes) + 1, ' ');
    std::ofstream(limit) << std::string(size_t(kMaxStatusFileBytes), 'x');
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that didn't refuse it could hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    // A link to an endless device: it isn't a regular file, and reading it to the end would never
    // finish.
    fs::create_symlink("/dev/zero", device);
    struct Case {
        fs::path path;
        bool readable;
        size_t size;
    } cases[] = {
        {regular, true, 7}, {empty, true, 0}, {limit, true, size_t(kMaxStatusFileBytes)}, {big, false, 0},
        {fifo, false, 0},   {folder, false, 0}, {device, false, 0},                        {missing, false, 0},
    };
    for (const Case& c : cases) {
        // A non-empty start value separates "left alone" from "read as empty". The empty file
        // succeeds and clears the text, whereas a refused file must keep "kept".
        std::string text = "kept";
        EXPECT_EQ(ReadSmallFile(c.path, text), c.readable) << c.path;
        if (c.readable) EXPECT_EQ(text.size(), c.size) << c.path;
        else EXPECT_EQ(text, "kept") << c.path << ": a refused file leaves the text as it was";
    }
}

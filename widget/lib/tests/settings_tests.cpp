/*
 * Tests the settings from their byte form up to saving them and restoring the window. Parser and
 * serializer are checked on text alone, the store against temporary directories handed over
 * through a provider, and the window steps against a fake that records its calls. Two rules run
 * through the tests: a file is accepted as a whole or replaced by defaults, and a write that
 * cannot happen neither harms an existing file nor leaves the state locked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tamsel/settings.h"

namespace fs = std::filesystem;
using namespace tamsel::settings;
using Json = nlohmann::json;

namespace {

// Process id and counter make each path unique within and across running processes. The folder is
// removed, not created, so a test can check that saving creates it.
fs::path freshDir(const std::string& tag) {
    static int n = 0;
    fs::path d = fs::temp_directory_path() / ("tamsel-settings-" + std::to_string(getpid()) + "-" + tag + "-" +
                                              std::to_string(n++));
    fs::remove_all(d);
    return d;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keys inside `ui` are sorted, the window fields have a fixed order, and no newline follows the
// last brace. Serves as both expected output and parser input.
const char* kExample =
    "{\n"
    "  \"ui\": {\n"
    "    \"showCurve\": true,\n"
    "    \"showDetails\": false,\n"
    "    \"showTarget\": true,\n"
    "    \"target\": \"-23\"\n"
    "  },\n"
    "  \"window\": {\n"
    "    \"x\": 2410,\n"
    "    \"y\": 96,\n"
    "    \"width\": 600,\n"
    "    \"height\": 780\n"
    "  }\n"
    "}";

TEST(SettingsFile, ExactByteForm) {
    Stored s;
    // The keys are given in reverse order so that the sorting shows.
    s.ui = Json::parse(R"({"target":"-23","showTarget":true,"showDetails":false,"showCurve":true})");
    s.window = Geometry{2410, 96, 600, 780};
    EXPECT_EQ(serialize(s), kExample);
    // Absent parts are written as null, not left out.
    EXPECT_EQ(serialize(Stored{}), "{\n  \"ui\": null,\n  \"window\": null\n}");

    Stored nested;
    // Sorting applies at each depth. Empty containers stay on one line, while filled ones put each
    // element on its own line.
    nested.ui = Json::parse(R"({"b":[1,-2,{"z":1.0,"a":[]}],"a":{},"c":0.5})");
    nested.window = Geometry{-1200, -5, 1, 2};
    EXPECT_EQ(serialize(nested),
              "{\n  \"ui\": {\n    \"a\": {},\n    \"b\": [\n      1,\n      -2,\n      {\n        \"a\": [],\n"
              "        \"z\": 1.0\n      }\n    ],\n    \"c\": 0.5\n  },\n  \"window\": {\n    \"x\": -1200,\n"
              "    \"y\": -5,\n    \"width\": 1,\n    \"height\": 2\n  }\n}");
}

TEST(SettingsFile, ReadsWhatItWrites) {
    auto back = parse(kExample);
    ASSERT_TRUE(back);
    // Comparing text, not fields, also proves that a load and save cycle leaves the file byte for
    // byte the same.
    EXPECT_EQ(serialize(*back), kExample);
}

// Refused rows give only the text and the flag. Their `ui` stays a null pointer, so the loop must
// skip them before comparing it.
struct ReadCase {
    const char* text;
    bool valid;
    const char* ui = nullptr;                      // compact dump of the expected ui when valid
    std::optional<Geometry> window = std::nullopt;  // expected when valid
};

TEST(SettingsFile, StrictReader) {
    const Geometry g{1, 2, 3, 4};
    // Accepted rows show that unknown keys are skipped, missing parts take defaults, and a list
    // may stand for a record by position: `ui` then window, with the window as x, y, width,
    // height. Window numbers must be written as integers, so 600.0 and 1e2 are refused although
    // their values are whole. The limits are exact: width 4294967295 passes, 4294967296 does not.
    // A duplicate key is refused at the top level and in the window, even for unknown names, but
    // inside `ui` the last one wins.
    const ReadCase cases[] = {
        {R"({"ui": {"target": "-16"}})", true, R"({"target":"-16"})", std::nullopt},
        {R"({"window": {"height": 4, "width": 3, "y": 2, "x": 1, "extra": [1]}, "other": 7})", true, "null", g},
        {R"({"window": null, "ui": 5})", true, "5", std::nullopt},
        {" \t\r\n{}\n ", true, "null", std::nullopt},
        {R"({"ui": {"a": 1, "a": 2}})", true, R"({"a":2})", std::nullopt},  // inside ui: the page's business
        {R"([{"k": 1}, [1, 2, 3, 4]])", true, R"({"k":1})", g},
        {R"([true])", true, "true", std::nullopt},
        {R"([])", true, "null", std::nullopt},
        {R"({"window": {"x": -2147483648, "y": 2147483647, "width": 4294967295, "height": 0}})", true, "null",
         Geometry{INT32_MIN, INT32_MAX, UINT32_MAX, 0}},
        {R"({"window": {"x": -1200, "y": 0, "width": 600, "height": 780}})", true, "null", Geometry{-1200, 0, 600, 780}},
        // refused as a whole
        {"", false},
        {"\xEF\xBB\xBF{}", false},
        {R"({"ui": 1, "ui": 2})", false},
        {R"({"other": 1, "other": 2})", false},
        {R"({"ui": 1} x)", false},
        {R"({"ui": {"target": "-16"}, "window": {"x": 1, "y": 2, "width": 3}})", false},
        {R"({"window": {"x": 1, "y": 2, "width": 3, "height": 4, "x": 1}})", false},
        {R"({"window": {"x": 1, "y": 2, "width": 600.0, "height": 4}})", false},
        {R"({"window": {"x": 1, "y": 2, "width": -1, "height": 4}})", false},
        {R"({"window": {"x": 1e2, "y": 2, "width": 3, "height": 4}})", false},
        {R"({"window": {"x": 2147483648, "y": 2, "width": 3, "height": 4}})", false},
        {R"({"window": {"x": 1, "y": 2, "width": 4294967296, "height": 4}})", false},
        {R"({"window": {"x": "1", "y": 2, "width": 3, "height": 4}})", false},
        {R"({"window": [1, 2, 3]})", false},
        {R"({"window": [1, 2, 3, 4, 5]})", false},
        {R"({"window": true})", false},
        {R"([1, null, 3])", false},
        {R"("text")", false},
        {R"({"ui": "\xC3"})", false},
        {R"({"ui": "\xC0\xAF"})", false},      // overlong
        {R"({"ui": "\xED\xA0\x80"})", false},  // surrogate
        {R"({"ui": "a" /* note */})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = parse(c.text);
        // Stops the test on a mismatch, because the lines below dereference the result.
        ASSERT_EQ(s.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(s->ui.dump(), c.ui);
        EXPECT_EQ(s->window, c.window);
    }
}

TEST(SettingsFile, NestingLimitIs128Levels) {
    auto nested = [](int levels) {
        // the record is level 1, "ui" holds the rest
        std::string s = "{\"ui\":";
        // For 128 levels this writes 127 opening brackets, since the enclosing object already
        // counts as one.
        s += std::string(std::size_t(levels - 1), '[');
        s += std::string(std::size_t(levels - 1), ']');
        return s + "}";
    };
    // 128 is the last depth accepted; one more bracket pair makes the parser refuse the text.
    EXPECT_TRUE(parse(nested(128)));
    EXPECT_FALSE(parse(nested(129)));
}

TEST(SettingsStore, WritesCreatesFoldersAndReadsBack) {
    const fs::path base = freshDir("rw");
    // Two folder levels are missing, so the write has to create both, with spaces in their names.
    const fs::path dir = base / "Kelvane Audio" / "Kelvane Tamsel";
    DirProvider provider = [&] { return std::optional<std::string>(dir.string()); };

    // A missing folder gives defaults, not an error.
    EXPECT_EQ(read_settings(provider), Stored{});  // nothing there yet
    State state;
    state.stored.ui = Json::parse(R"({"target":"-14","showCurve":true})");
    state.stored.window = Geometry{-1200, 40, 600, 780};
    write_settings(state, provider);
    const std::string text = slurp(dir / "settings.json");
    EXPECT_EQ(text.back(), '}');
    EXPECT_LT(text.find("showCurve"), text.find("target"));
    EXPECT_EQ(read_settings(provider), state.stored);

    // Replaced by renaming a fresh file over it: a crash while writing leaves the old file.
    struct stat before {}, after {};
    ASSERT_EQ(stat((dir / "settings.json").c_str(), &before), 0);
    state.stored.ui = nullptr;
    write_settings(state, provider);
    ASSERT_EQ(stat((dir / "settings.json").c_str(), &after), 0);
    // Old and new file exist side by side until the rename, so their inode numbers must differ.
    // Rewriting in place would keep the number.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The settings file must be the only entry; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers
    fs::remove_all(base);
}

TEST(SettingsStore, DamagedOrUnknownInputGivesDefaultsAndIsLeftAlone) {
    const fs::path dir = freshDir("bad");
    fs::create_directories(dir);
    DirProvider provider = [&] { return std::optional<std::string>(dir.string()); };
    // `ui` is valid here but the window lacks three fields. The whole file is refused, so the good
    // half is not used either.
    const std::string bad = R"({"ui": {"target": "-16"}, "window": {"x": 1}})";
    std::ofstream(dir / "settings.json", std::ios::binary) << bad;
    EXPECT_EQ(read_settings(provider), Stored{});
    // Reading must not repair or delete the damaged file.
    EXPECT_EQ(slurp(dir / "settings.json"), bad);

    // A provider without a directory also gives defaults.
    EXPECT_EQ(read_settings([] { return std::optional<std::string>(); }), Stored{});
    State state;
    state.stored.ui = 1;
    write_settings(state, [] { return std::optional<std::string>(); });  // no home: nothing happens
    EXPECT_TRUE(state.mutex.try_lock());  // and the lock is free again
    // `try_lock` took the mutex, so it must be given back before `state` is destroyed.
    state.mutex.unlock();
    fs::remove_all(dir);
}

TEST(SettingsStore, FailedWriteKeepsThePreviousFile) {
    const fs::path dir = freshDir("keep");
    fs::create_directories(dir);
    DirProvider provider = [&] { return std::optional<std::string>(dir.string()); };
    State state;
    state.stored.ui = "old";
    write_settings(state, provider);
    // Taken after a successful write, so the check below compares against real content and not an
    // empty string.
    const std::string old = slurp(dir / "settings.json");
    // A folder path below a plain file cannot be created: nothing is written anywhere.
    state.stored.ui = "new";
    write_settings(state, [&] { return std::optional<std::string>((dir / "settings.json" / "x").string()); });
    EXPECT_EQ(slurp(dir / "settings.json"), old);
    EXPECT_TRUE(state.mutex.try_lock());  // the lock is released on every path
    state.mutex.unlock();
    fs::remove_all(dir);
}

TEST(SettingsDir, FollowsTheConfigBase) {
    const char* oldXdg = getenv("XDG_CONFIG_HOME");
    // Copied at once, because `setenv` may invalidate the pointer from `getenv`. Later the pointer
    // is only tested for null.
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/tmp/tamsel-xdg", 1);
    EXPECT_EQ(settings_dir(), std::optional<std::string>("/tmp/tamsel-xdg/Kelvane Audio/Kelvane Tamsel"));
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that was unset is removed again, not set to an empty value.
    if (oldXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// Each call is recorded before the result is returned, so failed calls count too. `fail` makes all
// three operations report failure.
struct FakeWindow : WindowOps {
    std::vector<std::string> calls;
    bool fail = false;
    bool set_size(std::uint32_t w, std::uint32_t h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        return !fail;
    }
    bool set_position(std::int32_t x, std::int32_t y) override {
        calls.push_back("position " + std::to_string(x) + "," + std::to_string(y));
        return !fail;
    }
    bool show() override {
        calls.push_back("show");
        return !fail;
    }
};

TEST(WindowRestore, SizeThenPositionThenShow) {
    State state(Stored{nullptr, Geometry{-1200, 96, 600, 780}});
    FakeWindow w;
    restore_window(state, &w);
    // The order is part of the contract: the window gets its size and place before it is shown.
    // The negative x must pass through unchanged.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"size 600x780", "position -1200,96", "show"}));

    FakeWindow failing;
    failing.fail = true;
    restore_window(state, &failing);  // failures do not stop the next step
    // All three steps were tried although each one failed, so a window that cannot be moved is
    // still shown.
    EXPECT_EQ(failing.calls.size(), 3u);

    State empty;
    FakeWindow plain;
    restore_window(empty, &plain);
    // Without a stored geometry the window keeps its own size and place and is only shown.
    EXPECT_EQ(plain.calls, (std::vector<std::string>{"show"}));
    restore_window(empty, nullptr);  // no window: nothing to do
}

TEST(WindowRestore, MovesAreRememberedOnlyWhenBothQueriesAnswer) {
    State state;
    remember_window(state, std::pair{10, -20}, std::pair{600u, 780u});
    EXPECT_EQ(state.stored.window, (Geometry{10, -20, 600, 780}));
    // With one half missing the stored geometry stays whole. Taking just the half that is known
    // would mix, say, position 1,1 with the old size 600x780.
    remember_window(state, std::nullopt, std::pair{1u, 1u});
    remember_window(state, std::pair{1, 1}, std::nullopt);
    EXPECT_EQ(state.stored.window, (Geometry{10, -20, 600, 780}));
}

}  // namespace

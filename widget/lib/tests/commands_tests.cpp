/*
 * Sends commands by name to the dispatcher and compares whole replies, error texts and the saved
 * settings file. Most tests go through a fixture that owns a directory per test, the in-memory
 * state and a two-thread pool, and turns the reply callback into a blocking call. Saving and
 * loading share that state, so the order of calls within a test matters, while analysis gets WAV
 * files the tests generate. The last test drives the pool alone, to fix what a job that throws or
 * is cancelled reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

#include "tamsel/commands.h"

namespace fs = std::filesystem;
using namespace tamsel;

namespace {

// Members are built in declaration order, so `commands` gets a state and pool that already exist,
// and it is destroyed before them. Its directory callback captures `this`, so a harness must stay
// where it was built.
struct Harness {
    // The process id and test name keep parallel runs apart. The current test info is null outside
    // a running test, so a harness can only be built inside a test body.
    fs::path dir = fs::temp_directory_path() / ("tamsel-cmd-" + std::to_string(getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
    settings::State state;
    BlockingPool pool{2};
    Commands commands{state, pool, [this] { return std::optional<std::string>(dir.string()); }};

    // The directory is cleared but not created: saving settings creates it on demand, and tests
    // that write WAV files create it first.
    Harness() { fs::remove_all(dir); }
    ~Harness() { fs::remove_all(dir); }

    // Calls a command and waits for its one reply.
    std::optional<Reply> call(std::string_view name, std::string_view args) {
        // A second reply would set the promise twice and throw.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        // The callback shares ownership of the promise, so the promise outlives this function if a
        // worker is still inside `set_value` when `get` returns.
        bool handled =
            commands.invoke_handler(name, args, [promise](Reply r) { promise->set_value(std::move(r)); });
        // A refused name never gets a reply, so waiting on the future here would block forever.
        if (!handled) return std::nullopt;
        return future.get();
    }
    std::string file() const {
        std::ifstream in(dir / "settings.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A 1 s stereo 48 kHz 16-bit WAV of a 1 kHz sine at -23 dBFS.
std::string writeSine(const fs::path& p) {
    // Appends the low `bytes` bytes of `v`, least significant first: 48000 (0xBB80) in four bytes
    // becomes 80 BB 00 00.
    auto le = [](std::string& s, unsigned v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
    };
    const unsigned frames = 48000, bytes = frames * 4;
    std::string b = "RIFF";
    // The RIFF size counts what follows it: 36 header bytes plus 192000 data bytes, so 192036.
    le(b, 36 + bytes, 4);
    b += "WAVEfmt ";
    // Format chunk: length 16, PCM (1), 2 channels, 48000 Hz, 48000 * 4 = 192000 bytes per second,
    // 4 bytes per frame, 16 bits per sample.
    le(b, 16, 4); le(b, 1, 2); le(b, 2, 2); le(b, 48000, 4); le(b, 192000, 4); le(b, 4, 2); le(b, 16, 2);
    b += "data";
    le(b, bytes, 4);
    // About 0.0708 * 32767 = 2320 at the peak. The sine's mean square is 3 dB below its peak and
    // the two equal channels add 3 dB, which is why the report is expected near -23.
    const double amp = std::pow(10.0, -23.0 / 20.0) * 32767.0;
    for (unsigned i = 0; i < frames; ++i) {
        // The mask keeps the two's complement form of negative samples: -2320 becomes 0xF6F0.
        const auto v = unsigned(std::lround(amp * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))) & 0xFFFF;
        le(b, v, 2);
        le(b, v, 2);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << b;
    return p.string();
}

TEST(Commands, LoadSettingsAnswersNullBeforeAnythingWasSaved) {
    Harness h;
    EXPECT_EQ(h.call("load_settings", "{}"), (Reply{true, "null"}));
    EXPECT_EQ(h.call("load_settings", R"({"path": "/x"})"), (Reply{true, "null"}));  // unused args ignored
}

TEST(Commands, SaveSettingsStoresWritesAndSortsKeys) {
    Harness h;
    // Saving replaces only `ui` but writes the whole state, so this geometry must turn up in the
    // file.
    h.state.stored.window = settings::Geometry{5, 6, 600, 780};
    EXPECT_EQ(h.call("save_settings", R"({"ui": {"target": "-14", "showCurve": true}})"), (Reply{true, "null"}));
    EXPECT_EQ(h.call("load_settings", "{}"), (Reply{true, R"({"showCurve":true,"target":"-14"})"}));
    EXPECT_EQ(h.file(),
              "{\n  \"ui\": {\n    \"showCurve\": true,\n    \"target\": \"-14\"\n  },\n  \"window\": {\n"
              "    \"x\": 5,\n    \"y\": 6,\n    \"width\": 600,\n    \"height\": 780\n  }\n}");

    // `ui` may be any JSON value, not just an object.
    EXPECT_EQ(h.call("save_settings", R"({"ui": 5})"), (Reply{true, "null"}));
    EXPECT_EQ(h.call("load_settings", "{}"), (Reply{true, "5"}));
    // An explicit null counts as a present key; loading then answers the same as if nothing had
    // been saved.
    EXPECT_EQ(h.call("save_settings", R"({"ui": null})"), (Reply{true, "null"}));
    EXPECT_EQ(h.call("load_settings", "{}"), (Reply{true, "null"}));
    // Reads from disk rather than memory: a skipped write would leave the earlier 5 here.
    EXPECT_EQ(settings::read_settings([&] { return std::optional<std::string>(h.dir.string()); }).ui, nullptr);
}

TEST(Commands, SaveSettingsWithoutUiIsRefusedAndChangesNothing) {
    Harness h;
    ASSERT_EQ(h.call("save_settings", R"({"ui": {"a": 1}})"), (Reply{true, "null"}));
    const std::string before = h.file();
    const std::string text =
        "invalid args `ui` for command `save_settings`: command save_settings missing required key ui";
    // Missing key, wrong kind of JSON, unparsable text and wrong letter case all give the same
    // message.
    for (const char* args : {"{}", "[1]", "5", "not json", R"({"UI": 1})"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(h.call("save_settings", args), (Reply{false, text}));
    }
    // File and memory are checked separately, since either could change without the other.
    EXPECT_EQ(h.file(), before);
    EXPECT_EQ(h.call("load_settings", "{}"), (Reply{true, R"({"a":1})"}));
}

TEST(Commands, FailedWriteStillKeepsTheValueInMemory) {
    settings::State state;
    BlockingPool pool(1);
    Commands commands(state, pool, [] { return std::optional<std::string>("/proc/self/status/no"); });
    Reply saved, loaded;
    // The replies land in plain locals and are read without waiting, so this test relies on both
    // commands answering before `invoke_handler` returns.
    commands.invoke_handler("save_settings", R"({"ui": [1, 2]})", [&](Reply r) { saved = r; });
    commands.invoke_handler("load_settings", "{}", [&](Reply r) { loaded = r; });
    EXPECT_EQ(saved, (Reply{true, "null"}));
    EXPECT_EQ(loaded, (Reply{true, "[1,2]"}));
}

TEST(Commands, NamesMatchExactly) {
    Harness h;
    for (const char* name : {"Analyze", "load-settings", "save_settings ", "LOAD_SETTINGS", ""}) {
        SCOPED_TRACE(name);
        // An empty optional means the name was refused; an error reply would still hold a value
        // and fail this check.
        EXPECT_FALSE(h.call(name, "{}"));
    }
}

TEST(Commands, AnalyzeArgumentErrors) {
    Harness h;
    // A null path is a wrong type here, whereas saving accepts null as a value. A missing key has
    // its own text.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"path": 5})", "invalid args `path` for command `analyze`: invalid type: integer `5`, expected a string"},
        {R"({"path": null})", "invalid args `path` for command `analyze`: invalid type: null, expected a string"},
        {R"({"path": ["a"]})", "invalid args `path` for command `analyze`: invalid type: sequence, expected a string"},
        {"{}", "invalid args `path` for command `analyze`: command analyze missing required key path"},
    };
    for (auto [args, text] : cases) EXPECT_EQ(h.call("analyze", args), (Reply{false, text})) << args;
}

TEST(Commands, AnalyzeRepliesWithTheReportOrTheErrorText) {
    Harness h;
    fs::create_directories(h.dir);
    // The quotes in the name test escaping both ways: in the arguments and in the report.
    const std::string wav = writeSine(h.dir / "sine \"1k\".wav");
    nlohmann::json args = {{"path", wav}};
    auto reply = h.call("analyze", args.dump());
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->body : "");
    auto parsed = nlohmann::json::parse(reply->body);
    EXPECT_EQ(parsed["file_name"], "sine \"1k\".wav");
    EXPECT_NEAR(parsed["integrated"].get<double>(), -23.0, 0.05);
    EXPECT_EQ(parsed["max_short_term"], nullptr);  // under 3 s
    EXPECT_EQ(parsed["sample_rate"], 48000);
    EXPECT_EQ(parsed["duration_secs"], 1.0);
    EXPECT_EQ(std::count(reply->body.begin(), reply->body.end(), ' '), 1);  // compact: the only space is in the name

    nlohmann::json missing = {{"path", (h.dir / "gone.wav").string()}};
    EXPECT_EQ(h.call("analyze", missing.dump()),
              (Reply{false, "Datei kann nicht geöffnet werden: No such file or directory (os error 2)"}));
}

TEST(Commands, AnalyzeCallsRunSideBySide) {
    Harness h;
    fs::create_directories(h.dir);
    const std::string wav = writeSine(h.dir / "a.wav");
    std::vector<std::future<std::pair<Reply, std::thread::id>>> replies;
    const std::string args = nlohmann::json{{"path", wav}}.dump();
    // All four calls are queued before the first wait; with two workers, some may have to wait
    // their turn.
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
        replies.push_back(p->get_future());
        // The thread id is taken inside the callback, so it tells which thread delivers the reply.
        ASSERT_TRUE(h.commands.invoke_handler(
            "analyze", args, [p](Reply r) { p->set_value({std::move(r), std::this_thread::get_id()}); }));
    }
    // The analysis runs on the pool, never on the thread that delivered the call.
    for (auto& f : replies) {
        auto [reply, thread] = f.get();
        EXPECT_TRUE(reply.ok) << reply.body;
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(BlockingPool, FailedAndCancelledJobs) {
    std::promise<void> started, release;
    std::shared_future<void> gate = release.get_future().share();
    // Declared outside the pool's block because jobs and callbacks refer to these objects until
    // the pool is gone. Each callback writes its own slot.
    std::vector<Reply> got(4);
    {
        BlockingPool pool(1);
        // `spawn` returns job numbers counted from 1, and the same number appears in the error
        // text.
        EXPECT_EQ(pool.spawn([]() -> Reply { throw std::runtime_error("boom"); }, [&](Reply r) { got[0] = r; }), 1u);
        // A thrown value that is no `std::exception` has no message to quote.
        EXPECT_EQ(pool.spawn([]() -> Reply { throw 42; }, [&](Reply r) { got[1] = r; }), 2u);
        pool.spawn(
            [&started, gate] {
                started.set_value();
                gate.wait();
                return Reply{true, "1"};
            },
            [&](Reply r) { got[2] = r; });
        pool.spawn([] { return Reply{true, "never"}; }, [&](Reply r) { got[3] = r; });
        started.get_future().wait();  // the single worker is busy; job 4 waits in the queue
        // Cancelling must come before the release, or the worker could finish job 3 and start job
        // 4. The running job is left alone and still gives its normal reply.
        pool.cancel_pending();
        release.set_value();
    }
    EXPECT_EQ(got[0], (Reply{false, "task 1 panicked with message \"boom\""}));
    EXPECT_EQ(got[1], (Reply{false, "task 2 panicked"}));
    EXPECT_EQ(got[2], (Reply{true, "1"}));
    EXPECT_EQ(got[3], (Reply{false, "task 4 was cancelled"}));
}

}  // namespace

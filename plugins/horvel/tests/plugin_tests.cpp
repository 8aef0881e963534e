// KV Horvel through the test host: the built bundle as a host sees it, and the same factory
// linked into this program where a test looks at the plug-in object behind the interfaces.
// Both clocks are injected, so every counting rule runs without sleeping.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Horvel.h"
#include "horvel/clock.h"
#include "editor.h"
#include "horvel/album.h"
#include "horvel/teamfile.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/sys.h"
#include "kv/testhost.h"
#include "overlay.h"

using namespace kv::testhost;
namespace fs = std::filesystem;

namespace {

// Only the bundle check and the JUCE harness load this path, so those two need the plug-in built
// first. The other tests reach the plug-in through the factory linked into this program.
const std::string kBundle = std::string(KV_BINARY_DIR) + "/plugins/KV Horvel.vst3";

// Both clocks hold seconds, while the stamps in horvel::Shared() hold microseconds, which is why
// the checks multiply by 1e6. The clock takes the addresses of plain functions, which cannot
// capture anything, so the values live at namespace scope.
std::atomic<double> gSteady{1000.0};
std::atomic<double> gWall{1.8e9};
double steadyNow() { return gSteady.load(); }
double wallNow() { return gWall.load(); }

// Album link and report service fakes: they record what the plug-in hands them.
struct FakeLink final : horvel::album::Link {
    // An empty table means "not linked": TablePath(), SaveState() and GetView() all go by it. The
    // other two strings only record the last title and the last state block received.
    std::string table, title, block;
    // The code Connect() gives back. Only 0 takes over the path; any other value leaves the
    // earlier link as it was, which lets a test ask for a failure by number.
    int outcome = 0;
    int ticks = 0;
    bool replace = false;  // as the last Connect was told
    horvel::album::SongInput lastInput;
    std::string TablePath() const override { return table; }
    int Connect(const std::string& path, bool, double, bool replacing) override {
        replace = replacing;
        if (outcome == 0) table = path;
        return outcome;
    }
    void Unlink() override { table.clear(); }
    void SetSongTitle(const std::string& t) override { title = t; }
    void Tick(double, const horvel::album::SongInput& in) override {
        ++ticks;
        lastInput = in;
    }
    // The first line is a 12-character header including its line break, then comes the table path.
    // For "/albums/A.xlsx" the block is 12 + 14 + 3 = 29 bytes. Without a link the block is empty.
    std::string SaveState() const override { return table.empty() ? "" : "ALBUMLINK 1\n" + table + "\n\n\n"; }
    // Reverses SaveState(): text with the right header yields everything from position 12 up to
    // the next line break, so a break at 26 gives 26 - 12 = 14 characters. Text with another
    // beginning, the empty one included, unlinks.
    void LoadState(const std::string& text) override {
        block = text;
        table = text.rfind("ALBUMLINK 1\n", 0) == 0 ? text.substr(12, text.find('\n', 12) - 12) : "";
    }
    std::string Csv(int, bool semicolon) const override { return semicolon ? "a;b\r\n" : "a,b\r\n"; }
    horvel::album::View GetView(const std::string& project, const std::string&) const override {
        horvel::album::View v;
        if (table.empty()) return v;
        v.name = "Album";
        v.songTitle = project;
        v.rows = {{"01 Intro", 60, false}, {project, 120, true}};
        v.total = 180;
        return v;
    }
};
// Points at the link made last and does not own it; the unique_ptr handed to the plug-in does.
// After a second make() it means the second instance's link, so a test has to touch the first
// one's link before that, and must not use the pointer once its instance is gone.
FakeLink* gLastLink = nullptr;

struct FakeReports final : horvel::Reports {
    bool renderOk = true;
    std::vector<horvel::exportfmt::Format> rendered;
    // Judges by the ending alone and never opens the path. A logo refused because it is a folder
    // or does not exist must therefore have been refused before this call. The length test keeps
    // size() - 4 from wrapping round for short paths.
    bool LoadLogo(const std::string& path, horvel::exportfmt::Image& out) override {
        out = {};
        if (path.size() < 4 || path.substr(path.size() - 4) != ".png") return false;
        out.width = out.height = 1;
        out.rgb = {1, 2, 3};
        return true;
    }
    bool Render(const horvel::exportfmt::ReportInput& in, horvel::exportfmt::Format f, std::string& out) override {
        rendered.push_back(f);
        out = "report of " + in.projectName + " format " + std::to_string(int(f)) + " entries " +
              std::to_string(in.log.entries.size());
        return renderOk;
    }
    std::string LoadLastAlbum(const std::string&) override { return ""; }
    void SaveLastAlbum(const std::string&, const std::string&) override {}
};
// Shared rather than unique, so a test can also put the same fake into the default services and
// keep only the reports faked.
std::shared_ptr<FakeReports> gReports;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "horvel-plug-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable
        // string. The path takes its own copy before the local string ends.
        path = mkdtemp(tmpl.data());
    }
    // The overload with an error code does not report a failed removal by throwing; an exception
    // leaving a destructor would end the whole test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& n) const { return (path / n).string(); }
};

// The error text is dropped, so a failed read shows up only through the caller's checks on the
// returned content.
std::string slurp(const std::string& path) {
    std::string text, error;
    kv::sys::readFile(path, text, error);
    return text;
}

// Clocks, services and the activity stamps are global, so SetUp() has to put them in place before
// a test makes its first instance. Instances are locals of the test body and end before TearDown()
// runs; the host is a member and outlives them.
struct HorvelTest : testing::Test {
    Host host;
    void SetUp() override {
        // A settings folder of the test's own, removed when the program ends: the user's
        // language file is never touched.
        static const TempDir config;
        // The last argument overwrites a value already in the environment. The folder is created
        // at the first SetUp() and shared by all later ones, so settings written by one test are
        // still there for the next.
        setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        horvel::clock::Set(&steadyNow, &wallNow);
        gSteady = 1000.0;
        gWall = 1.8e9;
        // The stamps outlive any single instance and would carry activity from one test into the
        // next. The tests read -1 as "nothing stamped yet".
        horvel::Shared().lastTransportMicros = -1;
        horvel::Shared().lastAudioMicros = -1;
        horvel::Shared().transportSeen = false;
        horvel::Shared().audioSeen = false;
        gReports = std::make_shared<FakeReports>();
        horvel::Services s;
        // The raw pointer is taken before the return, because ownership then moves to the caller
        // and the local unique_ptr is left empty.
        s.makeAlbumLink = [] {
            auto l = std::make_unique<FakeLink>();
            gLastLink = l.get();
            return l;
        };
        s.reports = gReports;
        horvel::SetServices(s);
    }
    void TearDown() override {
        horvel::SetServices(horvel::MakeDefaultServices());
        horvel::clock::Set(nullptr, nullptr);
    }

    // The second member is a plain view into the object that the first one keeps alive. Resetting
    // inst ends the plug-in, and plug must not be used after that.
    struct Made {
        std::unique_ptr<Instance> inst;
        Horvel* plug = nullptr;
    };
    // Makes an instance and sets it up at 48 kHz with blocks of up to 512 samples. It uses EXPECT
    // because gtest's ASSERT can only return from a void function; if creation fails, the result
    // comes back with both pointers null.
    Made make(int in = 2, int out = 2) {
        std::string error;
        Made m;
        m.inst = host.createInProcess(horvel::createFactory(), "", error);
        EXPECT_TRUE(m.inst) << error;
        if (!m.inst) return m;
        EXPECT_TRUE(m.inst->setup(48000, 512, in, out, true, &error)) << error;
        // static_cast makes no check at run time. It holds here because the component comes from
        // the factory linked into this program and is known to be a Horvel.
        m.plug = static_cast<Horvel*>(static_cast<iplug::IPlugVST3*>(m.inst->component()));
        // The project name is taken from this title and an empty result keeps the current name, so
        // the tests do not depend on the windows open on the desktop. A test that needs a title
        // replaces the function.
        m.plug->windowTitle = [] { return std::string(); };
        return m;
    }
    // One block: transport as given, input at the given peak.
    static void block(Instance& inst, bool playing, double peak, int channels = 2) {
        inst.transport().playing = playing;
        std::vector<std::vector<double>> in(size_t(channels), std::vector<double>(64, 0.0));
        // A single sample out of 64 carries the level and the rest are zero, so activity can be
        // found only by looking at the peak. An average over the block would come out far lower.
        for (auto& ch : in) ch[10] = peak;
        std::vector<std::vector<double>> out(2, std::vector<double>(64, 0.0));
        std::vector<const double*> ip;
        for (auto& ch : in) ip.push_back(ch.data());
        // The output has two channels whatever the input count, so block() fits instances set up
        // with a stereo output, as make() does by default.
        std::vector<double*> op{out[0].data(), out[1].data()};
        inst.process(ip, op, 64);
    }
    static void at(double steady) {
        // The wall clock has to move first, because the step is worked out from the old steady
        // value. Going from 1000 to 1010 adds 10 s to both; going back to 900 takes 100 s off
        // both.
        gWall = gWall + (steady - gSteady);
        gSteady = steady;
    }
    static double total(Horvel& p) {
        // The guard lasts until the return value has been computed, so the total is read under the
        // plug-in's own lock.
        std::lock_guard lock(p.Mutex());
        return p.ProjectTotal();
    }
};

}  // namespace

// ---- what a host sees

TEST_F(HorvelTest, TheBundleOffersOneAnalyzerEffectWithTwelveParametersAsTheTableSays) {
    std::string error;
    auto module = Host::load(kBundle, error);
    ASSERT_TRUE(module) << error;
    const auto fi = module->getFactory().info();
    EXPECT_EQ(fi.vendor, "Kelvane Audio");
    EXPECT_EQ(fi.flags, 16);
    const auto classes = module->getFactory().classInfos();
    // This has to stop the test on a mismatch, since the next lines index the first element.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].name, "KV Horvel");
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].subCategoriesString(), "Fx|Analyzer");
    EXPECT_EQ(classes[0].version, "1.3.0");
    EXPECT_EQ(classes[0].sdkVersion, "VST 3.8.1");
    EXPECT_EQ(classes[0].classFlags, 2u);

    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
    const auto params = inst->params();
    // The loop below covers indices 0 to 11 only. The count is asserted first so that indexing
    // stays within the vector.
    ASSERT_EQ(params.size(), 13u);  // twelve and the host's bypass
    struct Row {
        const char* title;
        const char* units;
        int steps;
        double defaultPlain;
        double min, max;
        std::vector<std::pair<double, const char*>> texts;  // plain value, text
    };
    // The order of the rows is the order of the parameter ids, so moving one breaks the id check.
    // Minimum and maximum turn plain values into the 0 to 1 range a host uses.
    const Row rows[12] = {
        {"Timer running", "", 1, 1, 0, 1, {{0, "Paused"}, {1, "Running"}}},
        {"Count on transport", "", 1, 1, 0, 1, {{0, "Off"}, {1, "On"}}},
        {"Count on audio", "", 1, 1, 0, 1, {{0, "Off"}, {1, "On"}}},
        {"Hourly rate", "", 0, 50, 0, 1000, {}},
        {"Currency", "", 3, 0, 0, 3, {{0, "EUR"}, {1, "USD"}, {2, "GBP"}, {3, "CHF"}}},
        {"Idle pause", "min", 59, 5, 1, 60, {}},
        {"Project name from DAW", "", 1, 1, 0, 1, {{0, "Off"}, {1, "On"}}},
        {"Time budget", "h", 0, 0, 0, 1000, {}},
        {"Date format", "", 2, 0, 0, 2, {{0, "DD.MM.YYYY"}, {1, "YYYY-MM-DD"}, {2, "MM/DD/YYYY"}}},
        {"Countdown mode", "", 1, 0, 0, 1, {{0, "Off"}, {1, "On"}}},
        {"Budget unit", "", 1, 0, 0, 1, {{0, "Time"}, {1, "Money"}}},
        {"Money budget", "", 0, 0, 0, 1000000, {}},
    };
    for (int i = 0; i < 12; ++i) {
        const ParamInfo& p = params[size_t(i)];
        const Row& r = rows[i];
        EXPECT_EQ(p.id, uint32_t(i));
        EXPECT_EQ(p.title, r.title) << i;
        EXPECT_EQ(p.units, r.units) << r.title;
        // A step count of 0 in the table means "do not check", so nothing is said about the steps
        // of the rate and the two budgets.
        if (r.steps) { EXPECT_EQ(p.stepCount, r.steps) << r.title; }
        // Worked example: idle pause has a default of 5 in the range 1 to 60, so (5 - 1) / (60 -
        // 1) = 0.0678. The hourly rate gives 50 / 1000 = 0.05.
        EXPECT_NEAR(p.defaultNormalized, (r.defaultPlain - r.min) / (r.max - r.min), 1e-9) << r.title;
        EXPECT_EQ(p.flags & Steinberg::Vst::ParameterInfo::kCanAutomate, 0) << r.title << " cannot be automated";
        // The host asks for texts by normalized value. Currency 2 of 0 to 3 is asked for as 0.667
        // and has to read "GBP".
        for (auto [plain, text] : r.texts)
            EXPECT_EQ(inst->paramText(uint32_t(i), (plain - r.min) / (r.max - r.min)), text) << r.title;
    }
}

TEST_F(HorvelTest, AudioPassesUnchangedAndMonoFeedsBothSidesWithoutAllocating) {
    struct Case {
        const char* name;
        int in, out;
    };
    const Case cases[] = {{"stereo", 2, 2}, {"mono", 1, 1}, {"mono into stereo", 1, 2}};
    for (const Case& c : cases) {
        std::string error;
        auto m = make(c.in, c.out);
        ASSERT_TRUE(m.inst);
        std::vector<std::vector<double>> input;
        // Each channel gets its own seed, 7 and 8, so swapped or doubled stereo channels would not
        // compare equal.
        for (int ch = 0; ch < c.in; ++ch) input.push_back(noise(4096, uint32_t(7 + ch), 0.4));
        const auto out = m.inst->render(input, 512);
        ASSERT_EQ(out.size(), size_t(c.out)) << c.name;
        // The expected source is the last input channel once the inputs run out: for mono into
        // stereo, output 1 takes min(1, 0) = 0. The comparison is exact, so even a gain of almost
        // 1 would fail.
        for (int ch = 0; ch < c.out; ++ch)
            EXPECT_EQ(out[size_t(ch)], input[size_t(std::min(ch, c.in - 1))]) << c.name << " channel " << ch;
        if (AllocationProbe::installed()) {
            EXPECT_EQ(m.inst->processAllocations(), 0u) << c.name;
            EXPECT_EQ(m.inst->processLocks(), 0u) << c.name;
        }
    }
    // The skip comes last on purpose: the audio comparisons have already run by then, and only the
    // allocation and lock counts were left out.
    if (!AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked in";
}

TEST_F(HorvelTest, WithoutConnectedInputTheOutputsAreSilent) {
    auto m = make(2, 2);
    // The buffers start at 0.5, so outputs the plug-in left untouched would be noticed; zeros from
    // the start would prove nothing.
    std::vector<double> a(64, 0.5), b(64, 0.5);
    std::vector<double*> out{a.data(), b.data()};
    ASSERT_TRUE(m.inst->process({}, out, 64));
    EXPECT_EQ(a, std::vector<double>(64, 0.0));
    EXPECT_EQ(b, std::vector<double>(64, 0.0));
}

// ---- counting

TEST_F(HorvelTest, AudibleMeansAPeakStrictlyAboveTheThreshold) {
    auto m = make();
    struct Case {
        double peak;
        bool audible;
    };
    // The limit is 0.0003 and the value itself still counts as silence. The sign does not matter:
    // -0.0003 is silent and -0.5 is audible.
    const Case cases[] = {{0.0003, false}, {-0.0003, false}, {0.00030001, true}, {-0.5, true}, {0, false}};
    double t = 2000;
    for (const Case& c : cases) {
        // Clears the stamp of the case before, so a silent case has to leave -1 behind and cannot
        // pass or fail on an older value.
        horvel::Shared().lastAudioMicros = -1;
        // A whole second per case keeps the tick from being dropped, since ticks closer than a
        // tenth of a second do nothing. The first case runs at 2001 and expects the stamp
        // 2001000000.
        at(t += 1);
        block(*m.inst, false, c.peak);
        m.plug->OnIdle();
        EXPECT_EQ(horvel::Shared().lastAudioMicros.load() == int64_t(t * 1e6), c.audible) << c.peak;
        EXPECT_EQ(horvel::Shared().lastTransportMicros.load(), -1) << c.peak;
    }
}

namespace {
std::atomic<int> gSteadyReads{0};
// Stands in for steadyNow() with the same value and counts each read, so a test can show that a
// stretch of code did not ask for the time.
double countedSteady() {
    ++gSteadyReads;
    return gSteady.load();
}
}  // namespace

TEST_F(HorvelTest, AudioBlocksReadNoClockAndTheNextTickStampsTheActivityTheySaw) {
    horvel::clock::Set(&countedSteady, &wallNow);
    auto m = make();
    at(1000);
    m.plug->OnIdle();
    // Taken after the first tick, because ticks do read the clock. From here to the check only
    // audio blocks run.
    const int before = gSteadyReads;
    at(1003);
    // The eight blocks cover all four combinations: 0 and 2 play with sound, 1 and 3 have sound
    // only, 4 and 6 play in silence, 5 and 7 have neither. The last block is idle, so the activity
    // before it has to be remembered.
    for (int i = 0; i < 8; ++i) block(*m.inst, i % 2 == 0, i < 4 ? 0.5 : 0);
    EXPECT_EQ(gSteadyReads, before) << "processing read the steady clock";
    EXPECT_EQ(horvel::Shared().lastTransportMicros.load(), -1) << "nothing is stamped on the audio thread";
    EXPECT_EQ(horvel::Shared().lastAudioMicros.load(), -1);
    // The tick comes 0.05 s after the blocks so that the two times differ: the stamp must be
    // 1003.05, the time of the tick, and not 1003, the time of the blocks.
    at(1003.05);
    m.plug->OnIdle();
    EXPECT_EQ(horvel::Shared().lastTransportMicros.load(), int64_t(1003.05 * 1e6));
    EXPECT_EQ(horvel::Shared().lastAudioMicros.load(), int64_t(1003.05 * 1e6));
    at(1004);
    m.plug->OnIdle();
    // No block ran between the two ticks. A second tick that found the same activity again would
    // have moved the stamp to 1004 and kept the count alive without a cause.
    EXPECT_EQ(horvel::Shared().lastTransportMicros.load(), int64_t(1003.05 * 1e6)) << "taken once";
}

TEST_F(HorvelTest, CountingFollowsActivityTheIdleWindowAndTheTimerAsTheRulesSay) {
    // Each step: move the steady clock, then optionally play a block (transport, audio), then tick.
    struct Step {
        double t;
        bool play, audio;
        double expectTotal;  // project total after the tick; NaN: not checked
        // State 2 is counting, 1 is waiting for activity, and 0 is the timer switched off.
        int expectState;     // -1 not checked
    };
    struct Case {
        const char* name;
        bool transport, audio;
        int idleMinutes;
        std::vector<Step> steps;
        std::function<void(Horvel&, double)> atStep;  // optional action before a tick at time t
    };
    // First case: playback at 1000 and 1010, then silence. At 1060 only 50 s have passed since the
    // last activity, so the total runs on to 60. At 1070.5 it is 60.5 s, more than the one-minute
    // pause, and the total falls back to 10. In the audio-only case the last sound is at 1001, so
    // 1302 lies 301 s later, past the five minutes, and everything is taken back.
    const Case cases[] = {
        {"transport: playback counts and the idle wait is taken back",
         true, true, 1,
         {{1000, true, false, 0, 2}, {1010, true, false, 10, 2}, {1060, false, false, 60, 2},
          {1070.5, false, false, 10, 1}, {1080, false, false, 10, 1}},
         nullptr},
        {"audio only: transport is ignored",
         false, true, 5,
         {{1000, true, false, 0, 1}, {1001, false, true, 0, 2}, {1100, false, false, 99, 2}, {1302, false, false, 0, 1}},
         nullptr},
        {"continuous: both options off count with the clock from the first tick",
         false, false, 5,
         {{1000, false, false, 0, 2}, {1000.5, false, false, 0.5, 2}, {5000, false, false, 4000, 2}},
         nullptr},
        {"idle pause of 0 minutes still waits a whole minute",
         true, false, 0,
         {{1000, true, false, 0, 2}, {1059, false, false, 59, 2}, {1061, false, false, 0, 1}},
         nullptr},
        {"switching the timer off keeps the time up to the switch",
         true, true, 5,
         {{1000, true, false, 0, 2}, {1010, false, false, 10, 2}, {1020, false, false, 20, 0}, {1030, true, false, 20, 0}},
         [](Horvel& p, double t) {
             // Runs before the tick at 1020, so that tick is the one that finds the timer off. It
             // still books the time from 1010 to 1020; the playback at 1030 then adds nothing.
             if (t == 1020) p.GetParam(horvel::kTimerRunning)->Set(0);
         }},
    };
    for (const Case& c : cases) {
        // The cases share the global stamps, and each one starts its clock anew. A stamp from the
        // case before could lie later than the new start.
        horvel::Shared().lastTransportMicros = -1;
        horvel::Shared().lastAudioMicros = -1;
        // Goes back before the instance is made, so that the first step at 1000 is later than
        // anything the new instance has seen.
        at(900);
        auto m = make();
        m.plug->GetParam(horvel::kCountOnTransport)->Set(c.transport);
        m.plug->GetParam(horvel::kCountOnAudio)->Set(c.audio);
        m.plug->GetParam(horvel::kIdlePause)->Set(c.idleMinutes);
        for (const Step& s : c.steps) {
            at(s.t);
            // The block has to come before the tick, because processing only notes activity and
            // the tick turns it into a stamp and into counted time.
            if (s.play || s.audio) block(*m.inst, s.play, s.audio ? 0.5 : 0);
            if (c.atStep) c.atStep(*m.plug, s.t);
            m.plug->OnIdle();
            if (!std::isnan(s.expectTotal)) {
                EXPECT_NEAR(total(*m.plug), s.expectTotal, 1e-6) << c.name << " at " << s.t;
            }
            if (s.expectState >= 0) { EXPECT_EQ(m.plug->Display().state, s.expectState) << c.name << " at " << s.t; }
        }
    }
}

TEST_F(HorvelTest, ATakenBackIdleWaitIsBookedAsANegativeChangeAndTheSessionNeverDropsBelowZero) {
    auto m = make();
    m.plug->GetParam(horvel::kIdlePause)->Set(1);
    at(1000);
    block(*m.inst, true, 0);
    m.plug->OnIdle();
    at(1030);
    block(*m.inst, true, 0);
    m.plug->OnIdle();
    at(1089.9);
    m.plug->OnIdle();
    auto log = m.plug->LogCopy();
    ASSERT_EQ(log.entries.size(), 1u);
    // Entry times are wall-clock seconds near 1.8e9, where neighbouring doubles lie about 2.4e-7
    // apart. That is why the tolerance is 1e-5 and not the 1e-6 or finer used for small numbers.
    EXPECT_NEAR(log.entries[0].end - log.entries[0].start, 89.9, 1e-5) << "runs on with the clock first";
    at(1090.2);
    m.plug->OnIdle();
    log = m.plug->LogCopy();
    ASSERT_EQ(log.entries.size(), 1u);
    // The last activity was at 1030, and 1090.2 is 60.2 s later, past the one-minute pause. The
    // same entry shrinks from 89.9 s to 30 s; no second entry appears.
    EXPECT_NEAR(log.entries[0].end - log.entries[0].start, 30, 1e-5) << "pulled back to the last activity";
    EXPECT_NEAR(m.plug->SessionSeconds(), 30, 1e-5);

    // A load empties the session; a take-back larger than what the session counted stops at 0.
    const std::string state = m.inst->saveState();
    std::string error;
    at(1200);
    // Opens a new stretch at 1200 before the load. The loaded state sets the session to 0, yet the
    // count goes on: at 1250 it has 50 s. By 1300 the pause is over and the wait since 1200 is
    // taken back, which must not push the session under 0.
    block(*m.inst, true, 0);
    m.plug->OnIdle();
    ASSERT_TRUE(m.inst->loadState(state, error)) << error;
    EXPECT_EQ(m.plug->SessionSeconds(), 0);
    at(1250);
    m.plug->OnIdle();
    EXPECT_NEAR(m.plug->SessionSeconds(), 50, 1e-5);
    at(1300);
    m.plug->OnIdle();
    EXPECT_GE(m.plug->SessionSeconds(), 0);
}

TEST_F(HorvelTest, OnlyTheLeaderBooksAndTheNextLeaderCountsOnlyLaterActivity) {
    at(1000);
    // The order matters: the instance made and ticked first is the one that leads, and every
    // expectation below rests on that.
    auto a = make();
    auto b = make();
    block(*a.inst, true, 0);
    a.plug->OnIdle();
    b.plug->OnIdle();
    at(1010);
    block(*b.inst, true, 0);  // any instance's audio keeps the leader going
    a.plug->OnIdle();
    b.plug->OnIdle();
    EXPECT_NEAR(total(*a.plug), 10, 1e-6);
    EXPECT_EQ(total(*b.plug), 0);
    // Both see the same activity, but only the leader shows 2 for counting. The other stays at 1
    // and books nothing.
    EXPECT_EQ(a.plug->Display().state, 2);
    EXPECT_FALSE(b.plug->Display().leader);
    EXPECT_EQ(b.plug->Display().state, 1);

    // From here on a.plug must not be used. The lead does not move at this point but at the next
    // tick of the instance that remains.
    a.inst.reset();  // the leader leaves
    at(1011);
    b.plug->OnIdle();
    EXPECT_TRUE(b.plug->Display().leader);
    EXPECT_EQ(total(*b.plug), 0) << "activity up to its last non-leading tick is ignored";
    EXPECT_EQ(b.plug->Display().state, 1);
    at(1012);
    block(*b.inst, true, 0);
    b.plug->OnIdle();  // a segment opens at the activity a tick sees
    // The stretch opened at 1012, so 1020 gives 8 s. Had the activity of 1010 been taken over from
    // the earlier leader, the result would be 10.
    at(1020);
    block(*b.inst, true, 0);
    b.plug->OnIdle();
    EXPECT_NEAR(total(*b.plug), 8, 1e-6) << "from the first activity after the hand-over";
}

TEST_F(HorvelTest, TicksWithinATenthOfASecondChangeNothing) {
    auto m = make();
    m.plug->GetParam(horvel::kCountOnTransport)->Set(0);
    m.plug->GetParam(horvel::kCountOnAudio)->Set(0);
    at(1000);
    m.plug->OnIdle();
    const int updates = m.plug->Display().updates;
    // This dropped tick must not become the new reference. The next one at 1000.1 is only 0.01 s
    // after it but 0.1 s after the last tick that counted, and it has to go through.
    at(1000.09);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->Display().updates, updates);
    EXPECT_EQ(total(*m.plug), 0);
    at(1000.1);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->Display().updates, updates + 1);
    EXPECT_NEAR(total(*m.plug), 0.1, 1e-6);
}

TEST_F(HorvelTest, NewInstancesDrawTheirOwnIdsAndTakeThePersonFromTheEnvironment) {
    struct Case {
        const char *user, *username, *person;
    };
    // USER comes before USERNAME, an empty value counts the same as one that is not set, and with
    // neither the person is "Me".
    const Case cases[] = {{"ann", "bob", "ann"}, {"", "bob", "bob"}, {nullptr, nullptr, "Me"}, {"", "", "Me"}};
    const char* savedUser = std::getenv("USER");
    // The values are copied because a later setenv or unsetenv may overwrite or free what getenv
    // pointed to. The saved pointers serve below only to tell whether the variable was set at all.
    const std::string keepUser = savedUser ? savedUser : "";
    const char* savedName = std::getenv("USERNAME");
    const std::string keepName = savedName ? savedName : "";
    for (const Case& c : cases) {
        c.user ? setenv("USER", c.user, 1) : unsetenv("USER");
        c.username ? setenv("USERNAME", c.username, 1) : unsetenv("USERNAME");
        auto m = make();
        EXPECT_EQ(m.plug->Person(), c.person);
    }
    savedUser ? setenv("USER", keepUser.c_str(), 1) : unsetenv("USER");
    savedName ? setenv("USERNAME", keepName.c_str(), 1) : unsetenv("USERNAME");
    auto a = make();
    auto b = make();
    const std::string pa = a.plug->LogCopy().idPrefix, pb = b.plug->LogCopy().idPrefix;
    EXPECT_EQ(pa.size(), 8u);
    EXPECT_EQ(pa.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two instances made one after the other must not share a prefix. Going by the field's name
    // and its 8 hex digits, equal prefixes could give two entries the same id.
    EXPECT_NE(pa, pb);
}

TEST_F(HorvelTest, ResettingWithATeamFileKeepsDeletedRowsAndWithoutOneEmptiesTheLog) {
    TempDir dir;
    for (bool team : {false, true}) {
        auto m = make();
        m.plug->AddLogEntry();
        m.plug->AddLogEntry();
        // Declared after the instance, so it is destroyed before it: the editor view closes while
        // its plug-in still exists.
        std::unique_ptr<EditorView> editor;
        if (team) {
            const std::string path = dir.file("t.horvel");
            // The unnamed stream ends with the statement, which writes and closes the file before
            // TeamJoin() reads it.
            std::ofstream(path) << "HORVEL-TEAM\t1\n";
            std::string error;
            editor = m.inst->openEditor(error);
            ASSERT_TRUE(editor) << error;
            auto* g = iplug::igraphics::GetEditorGraphics(*m.plug);
            // The answer has to be queued before the call that asks, since the headless window has
            // no user to give one. It also means that an editor must be open.
            dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform())->queuePromptAnswer(path, "");
            m.plug->TeamJoin();
            ASSERT_EQ(m.plug->TeamPath(), path);
        }
        m.plug->ResetProjectTime();
        const auto log = m.plug->LogCopy();
        EXPECT_EQ(total(*m.plug), 0);
        // With a team file both entries stay, marked as deleted, and add nothing to the total.
        // Without one the log is simply emptied.
        if (team) {
            ASSERT_EQ(log.entries.size(), 2u);
            for (const auto& e : log.entries) EXPECT_TRUE(e.deleted);
        } else {
            EXPECT_TRUE(log.entries.empty());
        }
        EXPECT_TRUE(log.currentId.empty());
    }
}

// ---- project name

TEST_F(HorvelTest, TheProjectNameFollowsTheHostTitleUntilTheUserTypesOne) {
    auto m = make();
    std::string title = "App - Folder - First";
    // The function captures the string by reference, so assigning to title is enough to change
    // what the plug-in sees at its next look.
    m.plug->windowTitle = [&] { return title; };
    at(1000);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "First");
    title = "App - Second";
    at(1001);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "First") << "polled every 2 s";
    // The name is looked up at 1000, so 1001 is too early and 1002.1 is past the two seconds. Of a
    // title split at " - " the last part is the name.
    at(1002.1);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "Second");
    title = "";
    at(1005);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "Second") << "an empty result keeps the name";

    m.plug->SetCustomProjectName("  *Mine*  ");
    EXPECT_EQ(m.plug->GetProjectName(), "Mine");
    EXPECT_TRUE(m.plug->CustomName());
    title = "App - Third";
    at(1010);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "Mine");

    // Spaces and asterisks are cut from both ends. Here nothing is left, which ends the typed name
    // rather than storing an empty one.
    m.plug->SetCustomProjectName(" ** ");
    EXPECT_FALSE(m.plug->CustomName());
    EXPECT_EQ(m.plug->GetProjectName(), "");
    at(1010.2);
    m.plug->OnIdle();
    EXPECT_EQ(m.plug->GetProjectName(), "Third") << "back to the host's name at the next tick";

    m.plug->SetCustomProjectName("Typed");
    m.plug->GetParam(horvel::kNameFromDaw)->Set(0);
    // A tick has to run while the option is off. Otherwise the plug-in would find it on both times
    // and see no switch from off to on.
    at(1020);
    m.plug->OnIdle();
    m.plug->GetParam(horvel::kNameFromDaw)->Set(1);
    at(1030);
    m.plug->OnIdle();
    EXPECT_FALSE(m.plug->CustomName()) << "switching the option on gives the typed name up";
    EXPECT_EQ(m.plug->GetProjectName(), "Third");
}

TEST_F(HorvelTest, TheHostKindComesFromTheNameTheHostReports) {
    struct Case {
        const char* hostName;
        horvel::HostKind kind;
    };
    // Two of the names share one kind, added edition words or numbers do not change the result,
    // and an unknown name gives kHostOther.
    const Case cases[] = {{"REAPER", horvel::kHostReaper},         {"Cubase Pro 13", horvel::kHostCubase},
                          {"Nuendo", horvel::kHostCubase},         {"Bitwig Studio", horvel::kHostBitwig},
                          {"Studio One", horvel::kHostStudioOne},  {"Ableton Live 12", horvel::kHostLive},
                          {"FL Studio", horvel::kHostFLStudio},    {"Ardour", horvel::kHostOther},
                          {"KV Test Host", horvel::kHostOther}};
    for (const Case& c : cases) {
        Host h(c.hostName);
        std::string error;
        auto inst = h.createInProcess(horvel::createFactory(), "", error);
        ASSERT_TRUE(inst) << error;
        // setup() is not called here: the kind has to be known as soon as the instance has been
        // created.
        auto* plug = static_cast<Horvel*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        EXPECT_EQ(plug->HostKindNow(), c.kind) << c.hostName;
    }
}

// ---- state

TEST_F(HorvelTest, SavingAndLoadingIntoANewInstanceReproducesEverythingThatTravels) {
    auto a = make();
    a.plug->AddLogEntry();
    // Field 5 is the comment. A tab, a line break and a backslash are the characters a text form
    // of the log would most easily lose or confuse, so they go through the round trip.
    a.plug->EditLogEntry(a.plug->LogCopy().entries[0].id, 5, "tab\there\nline \\ end");
    a.plug->SetCustomProjectName("My Song");
    a.plug->SetUserName("Ann");
    a.plug->SetShowEarnings(true);
    a.plug->GetParam(horvel::kHourlyRate)->Set(75);
    a.plug->GetParam(horvel::kCurrency)->Set(2);
    a.plug->GetParam(horvel::kTimeBudget)->Set(2.5);
    a.plug->GetParam(horvel::kDateFormat)->Set(1);
    // At this point the pointer still means the first instance's link. After the second make() it
    // means the new one's, so the same expression further down checks the loaded link.
    gLastLink->table = "/albums/A.xlsx";
    // A team file and a logo, chosen through the editor's panels.
    TempDir dir;
    const std::string team = dir.file("Song.horvel"), logo = dir.file("logo.png");
    std::ofstream(team) << "HORVEL-TEAM\t1\n";
    std::ofstream(logo) << "x";
    {
        std::string error;
        auto editor = a.inst->openEditor(error);
        ASSERT_TRUE(editor) << error;
        auto* win = dynamic_cast<kv::gfx::HeadlessWindow*>(iplug::igraphics::GetEditorGraphics(*a.plug)->GetPlatform());
        // One answer is queued for each call that asks, just before it, so the path for the team
        // file cannot end up as the logo.
        win->queuePromptAnswer(team, "");
        a.plug->TeamJoin();
        win->queuePromptAnswer(logo, "");
        a.plug->ChooseLogo();
    }
    ASSERT_EQ(a.plug->TeamPath(), team);
    ASSERT_EQ(a.plug->LogoPath(), logo);
    const std::string state = a.inst->saveState();

    auto b = make();
    std::string error;
    ASSERT_TRUE(b.inst->loadState(state, error)) << error;
    EXPECT_EQ(b.plug->LogCopy().Serialize(), a.plug->LogCopy().Serialize());
    EXPECT_EQ(b.plug->GetProjectName(), "My Song");
    EXPECT_TRUE(b.plug->CustomName());
    EXPECT_EQ(b.plug->Person(), "Ann");
    EXPECT_EQ(b.plug->TeamPath(), team);
    EXPECT_EQ(b.plug->LogoPath(), logo);
    EXPECT_EQ(b.plug->Logo().width, 1) << "the logo is read again";
    EXPECT_TRUE(b.plug->ShowEarnings());
    EXPECT_EQ(b.plug->SessionSeconds(), 0);
    EXPECT_EQ(gLastLink->table, "/albums/A.xlsx");
    for (int i = 0; i < horvel::kNumParams; ++i)
        EXPECT_EQ(b.plug->GetParam(i)->Value(), a.plug->GetParam(i)->Value()) << i;
    // Byte equality also covers fields no getter here shows, and it fails if loading quietly
    // changes a value.
    EXPECT_EQ(b.inst->saveState(), state) << "a second save writes the same bytes";
}

TEST_F(HorvelTest, ChunksOfAnotherVersionOrCutShortAreRefusedAndBadTimesReadAsZero) {
    auto a = make();
    a.plug->SetCustomProjectName("Keep");
    iplug::IByteChunk good;
    ASSERT_TRUE(a.plug->SerializeState(good));

    // Copies the good chunk and overwrites only the double at offset 4, right behind the 32-bit
    // version number. That is the time counted before the log.
    auto withDouble = [&](double before) {
        iplug::IByteChunk c = good;
        std::memcpy(c.GetData() + 4, &before, 8);
        return c;
    };
    struct Case {
        const char* name;
        iplug::IByteChunk chunk;
        int start;
        bool accepted;
        double timeBefore;
    };
    // The version is the first 32-bit number in the chunk. Everything after it stays valid, so a
    // refusal can only come from the number.
    iplug::IByteChunk v2 = good;
    const int32_t two = 2;
    std::memcpy(v2.GetData(), &two, 4);
    iplug::IByteChunk shortChunk = good;
    // Cut inside the editor size: the string fields are there, the size is not complete.
    const int sizeAt = good.Size() - 4 - 12 * 8 - 12;  // album block count, parameters, size
    // The editor size takes 12 bytes: two ints and the scale as a float. Keeping 6 of them cuts
    // through the second int. The position is counted from the end and is right only while the
    // album block is empty.
    shortChunk.Resize(sizeAt + 6);
    std::vector<Case> cases;
    cases.push_back({"version 2", v2, 0, false, 0});
    cases.push_back({"negative start", good, -1, false, 0});
    cases.push_back({"short", shortChunk, 0, false, 0});
    cases.push_back({"NaN before the log", withDouble(std::nan("")), 0, true, 0});
    cases.push_back({"infinite before the log", withDouble(HUGE_VAL), 0, true, 0});
    cases.push_back({"negative before the log", withDouble(-5), 0, true, 0});
    cases.push_back({"positive before the log", withDouble(3600), 0, true, 3600});
    for (const Case& c : cases) {
        auto b = make();
        // A name of its own shows whether a refused chunk left the instance alone: it must still
        // be "Before", not half of the state that was read.
        b.plug->SetCustomProjectName("Before");
        const int pos = b.plug->UnserializeState(c.chunk, c.start);
        EXPECT_EQ(pos >= 0, c.accepted) << c.name;
        EXPECT_EQ(b.plug->GetProjectName(), c.accepted ? "Keep" : "Before") << c.name;
        if (c.accepted) {
            EXPECT_EQ(b.plug->TimeBeforeLog(), c.timeBefore) << c.name;
            EXPECT_EQ(pos, c.chunk.Size()) << c.name;
        }
    }
}

TEST_F(HorvelTest, AChunkWithoutAnAlbumBlockUnlinksTheAlbum) {
    auto a = make();
    iplug::IByteChunk chunk;
    ASSERT_TRUE(a.plug->SerializeState(chunk));
    // The album count is the last 4 bytes because no album is linked. Cutting it off still gives a
    // chunk that is accepted and read to its end.
    chunk.Resize(chunk.Size() - 4);  // no album block at all (its count was 0)
    auto b = make();
    gLastLink->table = "/albums/Old.xlsx";
    EXPECT_EQ(b.plug->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_EQ(gLastLink->table, "");
}

TEST_F(HorvelTest, AnAlbumBlockLongerThanTheChunkUnlinksTheAlbumAndTheReadingEndsAtTheChunksEnd) {
    auto a = make();
    a.plug->SetCustomProjectName("Keep");
    gLastLink->table = "/albums/A.xlsx";
    iplug::IByteChunk good;
    ASSERT_TRUE(a.plug->SerializeState(good));
    const int32_t blockSize = int32_t(gLastLink->SaveState().size());
    // The block is the last thing in the chunk and its 32-bit length stands right before it. The
    // assertion below compares the number found there with the real length, so a changed layout is
    // noticed at once.
    const int countAt = good.Size() - 4 - blockSize;
    int32_t kept = 0;
    std::memcpy(&kept, good.GetData() + countAt, 4);
    ASSERT_EQ(kept, blockSize);
    // One byte too many tests the exact limit. The largest 32-bit value tests the arithmetic:
    // added to a position in an int it would overflow, so the length has to be compared with what
    // is left.
    for (const int32_t count : {blockSize + 1, std::numeric_limits<int32_t>::max()}) {
        iplug::IByteChunk chunk = good;
        std::memcpy(chunk.GetData() + countAt, &count, 4);
        auto b = make();
        // Set after make(), so it is the new instance's link. Reading the damaged block has to
        // clear this old path and not leave it standing.
        gLastLink->table = "/albums/Old.xlsx";
        EXPECT_EQ(b.plug->UnserializeState(chunk, 0), chunk.Size()) << count;
        EXPECT_EQ(gLastLink->table, "") << count;
        EXPECT_EQ(b.plug->GetProjectName(), "Keep") << count;
    }
}

TEST_F(HorvelTest, AScaleFromTheStateIsAppliedToTheOpenEditorOnlyWithinItsLimits) {
    struct Case {
        float scale;
        float pending;
    };
    // The limits are 0.75 and 2, both included. A value outside them leaves nothing pending, and
    // the editor keeps the scale of 1 it opened with.
    const Case cases[] = {{1.5f, 1.5f}, {2.5f, 0}, {0.5f, 0}, {0.75f, 0.75f}, {2.0f, 2.0f}};
    for (const Case& c : cases) {
        auto a = make();
        iplug::IByteChunk chunk;
        ASSERT_TRUE(a.plug->SerializeState(chunk));
        // The scale is the float after the two size ints, before the twelve parameters.
        const int scaleAt = chunk.Size() - 4 - 12 * 8 - 4;
        std::memcpy(chunk.GetData() + scaleAt, &c.scale, 4);
        auto b = make();
        std::string error;
        auto editor = b.inst->openEditor(error);
        ASSERT_TRUE(editor) << error;
        ASSERT_GE(b.plug->UnserializeState(chunk, 0), 0);
        EXPECT_EQ(b.plug->PendingScale(), c.pending) << c.scale;
        // Loading only notes the scale; the next tick applies it to the window and clears the
        // note. The clock moves on a second so that this tick is not dropped.
        at(gSteady + 1);
        b.plug->OnIdle();
        auto* g = iplug::igraphics::GetEditorGraphics(*b.plug);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GetDrawScale(), c.pending > 0 ? c.pending : 1.0f) << c.scale;
        EXPECT_EQ(b.plug->PendingScale(), 0);
    }
}

// ---- a host built with JUCE

namespace {
// Runs a program with an argument vector; its exit status, -1 when it could not run.
int run(const std::vector<std::string>& args, const std::string& stdoutFile) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Happens in the child only, so the parent's own output is not redirected.
        std::FILE* out = std::freopen(stdoutFile.c_str(), "w", stdout);
        (void)out;
        std::vector<char*> argv;
        // execv takes pointers to non-const characters but does not write to them. The strings
        // belong to the argument vector, which stays in place until the program is replaced.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails, and the caller then gets 127. _exit leaves without
        // running exit handlers or writing out buffers the child inherited from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and is reported as -1, the same as a failed
    // fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(JuceHost, LoadsTheBundleListsItsParametersAndPassesAudioUnchanged) {
    const std::string harness = std::string(KV_BINARY_DIR) + "/testplugins/bin/juce-vst3-harness";
    if (access(harness.c_str(), X_OK) != 0) GTEST_SKIP() << "the JUCE-built harness was not built: " << harness;
    TempDir dir;
    ASSERT_EQ(run({harness, "scan", kBundle}, dir.file("scan.json")), 0);
    const std::string scan = slurp(dir.file("scan.json"));
    EXPECT_NE(scan.find("\"name\": \"KV Horvel\""), std::string::npos);
    EXPECT_NE(scan.find("\"name\": \"Money budget\""), std::string::npos);
    EXPECT_NE(scan.find("\"category\": \"Fx|Analyzer\""), std::string::npos);

    std::vector<float> in(4096 * 2);
    const auto n = noise(int(in.size()), 5, 0.5);
    // The samples become floats before they are written, so the file holds exactly what the
    // comparison uses and the result can be compared byte by byte.
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(n[i]);
    {
        std::ofstream f(dir.file("in.f32"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * sizeof(float)));
    }
    ASSERT_EQ(run({harness, "render", kBundle, "--in", dir.file("in.f32"), "--out", dir.file("out.f32")},
                  dir.file("render.txt")),
              0);
    const std::string out = slurp(dir.file("out.f32"));
    // Has to stop the test on a difference, because memcmp reads the full length from both
    // buffers.
    ASSERT_EQ(out.size(), in.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(out.data(), in.data(), out.size()), 0) << "the audio came back changed";
}

TEST_F(HorvelTest, ALogoPathFromAChunkIsReadOnlyWhenItNamesARegularFile) {
    TempDir dir;
    fs::create_directories(dir.file("folder.png"));
    { std::ofstream(dir.file("logo.png")) << "x"; }
    struct Case {
        std::string path;
        int width;
    };
    // All three names end in ".png", which is enough for the fake reader. The width of 0 for the
    // folder and for the absent file therefore shows that the plug-in looked at the path before
    // reading it.
    const Case cases[] = {{dir.file("logo.png"), 1}, {dir.file("folder.png"), 0}, {dir.file("missing.png"), 0}};
    for (const Case& c : cases) {
        auto a = make();
        iplug::IByteChunk chunk;
        ASSERT_TRUE(a.plug->SerializeState(chunk));
        // Rebuild the chunk with the logo path (field 8) set.
        iplug::IByteChunk withLogo;
        int pos = 0;
        // Takes the next n bytes over unchanged and moves the read position with them, so the
        // calls below have to follow the order of the fields exactly.
        auto copy = [&](int n) {
            withLogo.PutBytes(chunk.GetData() + pos, n);
            pos += n;
        };
        // A string is a 32-bit length followed by that many bytes. The length is read without
        // moving the position, then both are copied together.
        auto skipStr = [&] {
            int32_t n = 0;
            chunk.Get(&n, pos);
            copy(4 + n);
        };
        copy(4 + 8);
        skipStr();  // name
        copy(4);    // earnings
        skipStr();  // log
        skipStr();  // person
        skipStr();  // team
        int32_t n = 0;
        chunk.Get(&n, pos);
        // Moves past the old logo without copying it; the new path is written in its place and the
        // rest of the chunk follows as it was.
        pos += 4 + n;  // the old logo
        withLogo.PutStr(c.path);
        copy(chunk.Size() - pos);
        auto b = make();
        ASSERT_GE(b.plug->UnserializeState(withLogo, 0), 0) << c.path;
        EXPECT_EQ(b.plug->LogoPath(), c.path) << "the path is kept";
        EXPECT_EQ(b.plug->Logo().width, c.width) << c.path;
    }
}

TEST_F(HorvelTest, TheBudgetComesFromTimeOrFromMoneyAndTheRate) {
    struct Case {
        double countdown, unit, hours, money, rate, seconds;
    };
    // 500 in money at a rate of 50 is 10 hours, or 36000 s, and 2.5 hours are 9000 s. A rate of 0
    // gives 0 and no division. With countdown off the result is 0 whatever is set, and a money
    // budget of 0 does not fall back to the 3 hours.
    const Case cases[] = {{1, 1, 0, 500, 50, 36000}, {1, 1, 0, 500, 0, 0}, {1, 0, 2.5, 500, 50, 9000},
                          {0, 0, 2.5, 0, 50, 0},     {1, 1, 3, 0, 50, 0}};
    auto m = make();
    for (const Case& c : cases) {
        m.plug->GetParam(horvel::kCountdown)->Set(c.countdown);
        m.plug->GetParam(horvel::kBudgetUnit)->Set(c.unit);
        m.plug->GetParam(horvel::kTimeBudget)->Set(c.hours);
        m.plug->GetParam(horvel::kMoneyBudget)->Set(c.money);
        m.plug->GetParam(horvel::kHourlyRate)->Set(c.rate);
        EXPECT_NEAR(m.plug->BudgetSeconds(), c.seconds, 1e-9) << c.unit << " " << c.money << " " << c.rate;
    }
}

TEST_F(HorvelTest, TheAlbumHandOverRunsAtMostOncePerSecondAndAtOnceAfterLinking) {
    auto m = make();
    at(1000);
    m.plug->OnIdle();
    EXPECT_EQ(gLastLink->ticks, 0) << "no album linked";
    m.plug->LinkAlbum("/albums/A.xlsx", false);
    EXPECT_STREQ(m.plug->Message(), "ADDED TO THE ALBUM");
    EXPECT_EQ(gLastLink->ticks, 1) << "at once after linking";
    // Twenty ticks run from 1000.1 to 1002. Linking handed over at 1000, so only the ones at 1001
    // and 1002 are a full second later, which makes 3 in all.
    for (int i = 1; i <= 20; ++i) {
        at(1000 + 0.1 * i);
        m.plug->OnIdle();
    }
    EXPECT_EQ(gLastLink->ticks, 3) << "at 1001 and 1002";
    m.plug->SetCustomProjectName("Song");
    m.plug->SetAlbumSongTitle("  *Title*  ");
    EXPECT_EQ(gLastLink->title, "Title");
    // Only 0.1 s has passed since the last hand-over. The changed title has to lift the one-second
    // wait, and the tick itself is just far enough from the one before to count.
    at(1002.1);
    m.plug->OnIdle();
    EXPECT_EQ(gLastLink->ticks, 4) << "a new title hands over at the next tick";
    EXPECT_EQ(gLastLink->lastInput.projectName, "Song");
    const struct {
        int outcome;
        const char* message;
    } outcomes[] = {{1, "THIS TABLE WAS NOT MADE BY HORVEL"},
                    {2, "ALBUM NOT FOUND"},
                    {3, "COULD NOT CREATE THE FILE"},
                    {4, "THE ALBUM DATA FILE CANNOT BE READ"}};
    for (const auto& o : outcomes) {
        // The earlier album stays linked through these failures, since the fake changes its path
        // only for 0. Each round checks the message alone.
        gLastLink->outcome = o.outcome;
        m.plug->LinkAlbum("/albums/B.xlsx", true);
        EXPECT_STREQ(m.plug->Message(), o.message);
    }
}

TEST_F(HorvelTest, LogEditsFromTheOverlayFollowTheRules) {
    auto m = make();
    gWall = 1.8e9;
    m.plug->AddLogEntry();
    auto e = m.plug->LogCopy().entries.at(0);
    // A new entry ends now and begins an hour earlier, so the user has a sensible length to
    // correct.
    EXPECT_EQ(e.end - e.start, 3600);
    EXPECT_EQ(e.end, 1.8e9);
    EXPECT_EQ(e.comment, "");
    // Sets the wall clock directly and not through at(), because editing is dated by wall time and
    // no counting is meant to happen.
    gWall = 1.8e9 + 10;
    m.plug->ToggleLogEntryDeleted(e.id);
    gWall = 1.8e9 + 20;
    m.plug->ToggleLogEntryDeleted(e.id);
    e = m.plug->LogCopy().entries.at(0);
    EXPECT_FALSE(e.deleted);
    // Deleting and restoring leaves the entry looking as before, but the time of the last change
    // must be that of the second call.
    EXPECT_EQ(e.modified, 1.8e9 + 20);
    m.plug->EditLogEntry(e.id, 5, "  keeps its spaces");
    EXPECT_EQ(m.plug->LogCopy().entries.at(0).comment, "  keeps its spaces");
    const std::string start = horvel::WorkLog::LocalTime(e.start);
    // Field 3 is the end. Spaces around a typed time are ignored, unlike those in a comment, and
    // an entry of length 0 is allowed.
    m.plug->EditLogEntry(e.id, 3, " " + start + " ");
    EXPECT_EQ(m.plug->LogCopy().entries.at(0).end, m.plug->LogCopy().entries.at(0).start) << "an end equal to the start";
    // The message still stands from AddLogEntry(), which shows that neither the edits before nor
    // this unknown id replaced it.
    m.plug->EditLogEntry("no-such-id", 2, "x");
    EXPECT_STREQ(m.plug->Message(), "ENTRY ADDED - CLICK START, END OR COMMENT TO EDIT") << "unknown ids show nothing";
}

TEST(DefaultServices, RememberTheLastAlbumWriteEveryReportAndLinkAlbums) {
    TempDir dir;
    const horvel::Services s = horvel::MakeDefaultServices();
    const std::string folder = dir.file("KV Horvel");
    EXPECT_EQ(s.reports->LoadLastAlbum(folder), "") << "nothing remembered yet";
    // The folder does not exist yet, so saving has to create it along with the file.
    s.reports->SaveLastAlbum(folder, "/shared/Night Drives.xlsx");
    EXPECT_EQ(s.reports->LoadLastAlbum(folder), "/shared/Night Drives.xlsx");
    EXPECT_EQ(slurp(dir.file("KV Horvel/album.txt")), "/shared/Night Drives.xlsx\n");
    // Windows line ends and a blank line at the end must not become part of the path.
    std::ofstream(dir.file("KV Horvel/album.txt")) << "/shared/Other.xlsx\r\n\r\n";
    EXPECT_EQ(s.reports->LoadLastAlbum(folder), "/shared/Other.xlsx");
    EXPECT_EQ(s.reports->LoadLastAlbum(""), "") << "no user folder";

    // The album link is the album's own: it finds no album where there is none, and takes
    // its link from a project's block and gives the same block back.
    auto link = s.makeAlbumLink();
    // Without the flag that permits creating, an absent table gives 2, the code the plug-in shows
    // as "ALBUM NOT FOUND", and no link remains. With the flag the same path is linked.
    EXPECT_EQ(link->Connect(dir.file("Night Drives.xlsx"), false, 0), 2);
    EXPECT_EQ(link->TablePath(), "");
    EXPECT_EQ(link->Connect(dir.file("Night Drives.xlsx"), true, 0), 0);
    EXPECT_EQ(link->TablePath(), dir.file("Night Drives.xlsx"));
    // The block holds more than the table path. Getting it back byte for byte shows that the lines
    // after the path are kept as well.
    const std::string block = "ALBUMLINK 1\n/shared/A.xlsx\nsong-id\n\nHORVEL-ALBUM 1\n";
    link->LoadState(block);
    EXPECT_EQ(link->TablePath(), "/shared/A.xlsx");
    EXPECT_EQ(link->SaveState(), block);
    link->LoadState("something else");
    EXPECT_EQ(link->SaveState(), "");
    // Every export format gives its file, even for an empty log.
    using horvel::exportfmt::Format;
    const struct {
        Format format;
        // Only the beginning of each output is compared. The two text heads are looked up through
        // T() at run time, so they match in whichever language is active.
        std::string head;
    } formats[] = {{Format::PDF, "%PDF-1.4\n"}, {Format::CSV, "\xEF\xBB\xBF"}, {Format::XLSX, "PK\x03\x04"},
                   {Format::Text, std::string(horvel::i18n::T("WORK REPORT")) + "\n"},
                   {Format::TSV, std::string(horvel::i18n::T("Date")) + "\t"}};
    horvel::exportfmt::ReportInput in;
    in.currencyCode = "EUR";
    for (const auto& f : formats) {
        std::string out;
        EXPECT_TRUE(s.reports->Render(in, f.format, out)) << f.head;
        EXPECT_EQ(out.rfind(f.head, 0), 0u) << f.head;
    }
}

TEST_F(HorvelTest, ANewAlbumIsWrittenFromTheLinkAndTheAlbumTabShowsItsSong) {
    horvel::Services s = horvel::MakeDefaultServices();
    s.reports = gReports;  // album.txt stays out of the user's folder
    // Replaces the fakes from SetUp() and has to come before make(), so that the instance gets the
    // real album link. gLastLink is not set here and must not be used.
    horvel::SetServices(s);
    TempDir dir;
    const std::string table = dir.file("Night Drives.xlsx");
    {
        auto m = make();
        m.plug->SetCustomProjectName("Night Song");
        m.plug->AddLogEntry();
        m.plug->LinkAlbum(table, true);
        EXPECT_STREQ(m.plug->Message(), "ALBUM CREATED");
        horvel::ui::OverlayModel model;
        m.plug->FillOverlayModel(model);
        EXPECT_EQ(model.albumName, "Night Drives");
        ASSERT_EQ(model.albumRows.size(), 1u);
        EXPECT_EQ(model.albumRows[0].title, "Night Song");
        EXPECT_TRUE(model.albumRows[0].own);
        EXPECT_EQ(model.albumTotal, 3600);
        // No tick runs between the new title and the unlinking, so it is never handed over. The
        // table read at the end still has to say "Night Song".
        m.plug->SetAlbumSongTitle(" *Intro* ");
        m.plug->AlbumUnlink();
        EXPECT_STREQ(m.plug->Message(), "UNLINKED - THE SONG STAYS IN THE TABLE");
        // The same model is filled a second time, so the call has to clear the old rows and not
        // merely add none.
        m.plug->FillOverlayModel(model);
        EXPECT_TRUE(model.albumRows.empty());
    }  // the instance ends: its worker has finished the first write
    horvel::album::Data d;
    // Read only after the instance has ended, because the table is written in the background and
    // could still be incomplete before that.
    ASSERT_TRUE(horvel::album::ReadAlbum(table, d));
    ASSERT_EQ(d.songs.size(), 1u);
    EXPECT_EQ(d.songs[0].title, "Night Song");
    EXPECT_TRUE(horvel::album::FileExists(table));
}

// Measurement jobs of the app object with real hosted plug-ins: requests that are refused and
// why, a worker's run to its finished report, comparisons, and a system without threads.
#include "kv/scoped_env.h"
#include "kelvane/host/catalog.h"
#include "kelvane/translate.h"
#include "kv/sys.h"
#include "sk_app/strakel.h"
#include "test_modules.h"
#include "test_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

using kelvane::Page;
namespace fs = std::filesystem;

namespace {

using sk_app_test::kGain;

struct JobsHome : kv::test::TempHome {
    JobsHome() : TempHome("kv-strakel-jobs") {}
};

// Idle ticks until the job is finished; a guard against a hang, not a speed check.
bool idleUntilFinished(KVStrakel& app) {
    // Up to 30000 ticks with 2 ms of sleep, so at least a minute before it gives up. A finished
    // worker is not enough: the job pointer is cleared by OnIdle, so the ticks must go on until
    // then.
    for (int i = 0; i < 30000 && app.job; ++i) {
        app.OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !app.job;
}

// The home is declared before the app and therefore destroyed after it. The order matters: the app
// reads its settings from the home when it is built and writes its session there when it is
// destroyed.
struct JobTest : ::testing::Test {
    JobsHome home;
    std::unique_ptr<KVStrakel> app;
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may use the app
        // without checking it.
        if (!fs::exists(kGain)) GTEST_SKIP() << "test module not built: " << kGain;
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->view.rate = 48000;
    }
    // Chain 0 is A and chain 1 is B. Adding a plug-in leaves a Pre-Test or live request pending,
    // which the next idle tick would turn into a job, so both are cleared.
    void add(int chain) {
        kelvane::host::PluginInfo info;
        info.modulePath = kGain;
        ASSERT_TRUE(app->AddPlugin(chain, info, nullptr, false, -1));
        // These tests start their jobs themselves.
        app->preTestPending = app->livePending = false;
    }
};

TEST_F(JobTest, RequestsThatCannotRunSayWhyAndStartNothing) {
    struct Case {
        const char* what;
        Page page;
        double level;
        bool hardware;
        const char* note;
    };
    // The Dynamics case also runs with an empty chain, so its note shows that the level is checked
    // before the chain. The level must lie above -42, so -42 itself is refused.
    const Case cases[] = {
        {"an empty chain A", Page::Frequency, -18, false, "Chain A is empty: add a plugin or hardware insert."},
        {"Dynamics at -42 dBFS", Page::Dynamics, -42, false,
         "Dynamics needs an input level above -42 dBFS (the quiet probe level)."},
        {"a hardware insert without its round trip", Page::Frequency, -18, true,
         "{0}: latency not measured at {1} Hz. Open the chain, Setup, Detect latency."},
    };
    for (const Case& c : cases) {
        app->chains[0].clear();
        // Measured at 44100 Hz while the app runs at 48000, so the stored round trip does not
        // count. The note names the rate that is missing, 48000.
        if (c.hardware) app->chains[0].push_back(sk_app_test::tapeInsertMeasuredAt(44100));
        // Set by hand to see whether the refusal clears it. A live request left pending would be
        // tried again by later idle ticks.
        app->livePending = true;
        app->GetParam(sk_app::kInputLevel)->Set(c.level);
        app->StartMeasurement(c.page, true);
        EXPECT_FALSE(app->job) << c.what;
        EXPECT_EQ(app->status.text, c.note) << c.what;
        if (c.hardware) {
            EXPECT_EQ(app->status.args, (std::vector<std::string>{"Tape", "48000"}));
        }
        if (!c.hardware && c.page == Page::Frequency) {
            EXPECT_FALSE(app->livePending) << c.what;
        }
    }
}

TEST_F(JobTest, AMeasurementRunsOnTheWorkerAndItsReportIsShown) {
    add(0);
    // Mode 0 measures chain A alone, so the report below is not a comparison.
    app->view.mode = 0;
    app->StartMeasurement(Page::Frequency, false);
    ASSERT_TRUE(app->job);
    EXPECT_EQ(app->status.text, "Measuring\u2026 Stop cancels between audio blocks.");
    ASSERT_TRUE(idleUntilFinished(*app));
    // The note keeps its text and its arguments apart, so the placeholder is still in the text
    // here. formatNote puts them together in the chosen language.
    EXPECT_EQ(app->status.text, "{0} measured.") << kelvane::formatNote(app->status, kelvane::Lang::English);
    // The literal is split because F is a hex digit: written in one piece, the escape would run on
    // into the page name. The marker tells a name to be translated from plain text.
    EXPECT_EQ(app->status.args, std::vector<std::string>{"\x1F" "Frequency"});
    const kelvane::Report* shown = app->ShownReport();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->page, Page::Frequency);
    EXPECT_FALSE(shown->comparison);
    const kelvane::Metadata& meta = app->resultMeta[0].at(Page::Frequency);
    // The checks below read the rows by position, up to index 5, so a shorter list has to end the
    // test here.
    ASSERT_GE(meta.size(), 6u);
    EXPECT_EQ(meta[0], (std::pair<std::string, std::string>{"Tool", "KV Strakel 1.0.2"}));
    EXPECT_EQ(meta[1].second, "48000 Hz");
    // This test sets no level, so this is the one a new app starts with.
    EXPECT_EQ(meta[3].second, "-18.0 dBFS peak");
    EXPECT_EQ(meta[5].first, "Chain A 1");
    EXPECT_EQ(meta[5].second.rfind("Test Gain (", 0), 0u) << meta[5].second;
}

TEST_F(JobTest, ComparingWithAnEmptyChainBMeasuresAOnlyAndWithBShowsTheComparison) {
    add(0);
    app->view.mode = 1;
    // An old result for chain B is planted here. Starting with B empty has to remove it, or the
    // new curve of A would be shown beside a B that no longer exists.
    app->results[1][Page::Frequency] = kelvane::Report();
    app->StartMeasurement(Page::Frequency, false);
    ASSERT_TRUE(app->job);
    EXPECT_TRUE(app->job->chainBEmpty);
    // Checked before the job has been collected: the old result goes at the start and not with the
    // finished report.
    EXPECT_FALSE(app->results[1].count(Page::Frequency));
    ASSERT_TRUE(idleUntilFinished(*app));
    EXPECT_EQ(app->status.text, "{0} measured. Chain B is empty: only A was measured.");

    // With a plug-in in B the same request gives the plain note and a comparison.
    add(1);
    app->StartMeasurement(Page::Frequency, false);
    ASSERT_TRUE(idleUntilFinished(*app));
    EXPECT_EQ(app->status.text, "{0} measured.");
    const kelvane::Report* shown = app->ShownReport();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->comparison);
    // A difference plot is what a comparison adds, so its presence shows that both chains went
    // into the report.
    const bool hasDifference =
        std::any_of(shown->plots.begin(), shown->plots.end(), [](const kelvane::Plot& p) { return p.difference; });
    EXPECT_TRUE(hasDifference);
    EXPECT_EQ(app->resultMeta[1].at(Page::Frequency)[5].first, "Chain B 1");
}

TEST_F(JobTest, WhenTheSystemRefusesAThreadTheJobIsDroppedAndTheReasonShown) {
    add(0);
    // Replaces the way the app starts its worker and throws the error that std::thread throws when
    // the system has no thread to give.
    app->startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    };
    app->livePending = true;
    app->StartMeasurement(Page::Frequency, true);
    EXPECT_FALSE(app->job);
    // By the time the thread is refused the start may have suspended the app's own audio, so a
    // failed start has to leave it running again.
    EXPECT_FALSE(app->appAudioSuspended);
    // Left set, the live request would meet the same refusal at later ticks.
    EXPECT_FALSE(app->livePending);
    // The whole message is the argument, since the system's reason has no text of its own to
    // translate.
    EXPECT_EQ(app->status.text, "{0}");
    ASSERT_EQ(app->status.args.size(), 1u);
    // Searched for and not compared, because a system_error adds the description of its code to
    // the given words.
    EXPECT_NE(app->status.args[0].find("no thread"), std::string::npos);
    // Nothing stays busy: the next request starts normally.
    app->startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    app->StartMeasurement(Page::Frequency, false);
    EXPECT_TRUE(app->job);
    EXPECT_TRUE(idleUntilFinished(*app));
}

// A control for the actions that take one; these actions never look at it.
struct NoControl final : iplug::igraphics::IControl {
    NoControl() : IControl(iplug::igraphics::IRECT(0, 0, 10, 10)) {}
    void Draw(iplug::igraphics::IGraphics&) override {}
};

TEST_F(JobTest, NoMeasurementStartsWhileAScanRunsWhicheverWayItIsAskedFor) {
    add(0);
    app->view.mode = 0;
    // Keeps the idle ticks that finish a case's job from starting a live job of their own.
    app->liveFollow = false;
    NoControl control;
    const iplug::igraphics::IRECT rect(0, 0, 10, 10);
    struct Case {
        const char* what;
        bool staleInsert;  // a hardware insert whose round trip was measured at another rate
        // Called twice per case, once while the scan runs and once after it is done, so a case
        // must set up what it needs itself, as the one with the Pre-Test view does.
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"the Pre-Test action", false, [&] { app->OnAction(sk_ui::Act::PreTest, 0, control, rect, false); }},
        {"the Measure action", false, [&] { app->OnAction(sk_ui::Act::Measure, 0, control, rect, false); }},
        {"the Measure action on the Pre-Test view", false,
         [&] {
             app->preTestView = true;
             app->OnAction(sk_ui::Act::Measure, 0, control, rect, false);
         }},
        {"a request for a page", false, [&] { app->StartMeasurement(Page::Reverb, false); }},
        {"a live request", false, [&] { app->StartMeasurement(Page::Frequency, true); }},
        {"the Pre-Test action with a hardware insert", true,
         [&] { app->OnAction(sk_ui::Act::PreTest, 0, control, rect, false); }},
    };
    for (const Case& c : cases) {
        // The insert is added behind the gain plug-in and stays in the chain. A case after this
        // one would be refused for its round trip, so the one that uses it has to be last.
        if (c.staleInsert) app->chains[0].push_back(sk_app_test::tapeInsertMeasuredAt(44100));
        // An earlier case may have switched the view, which changes what the Measure action
        // starts.
        app->preTestView = false;
        // Made by hand with no thread behind it, so it stays running until the test sets its done
        // flag.
        app->scan = std::make_shared<sk_app::ScanJob>();  // running: not done
        // A known text in the status line, so that any note written by the refused request would
        // show.
        app->SetStatus(kelvane::Note("Scanning"));
        c.ask();
        EXPECT_FALSE(app->job) << c.what;
        EXPECT_EQ(app->status.text, "Scanning") << c.what << ": no word while the scan runs";
        if (app->job) {  // so that each case starts idle
            ASSERT_TRUE(idleUntilFinished(*app)) << c.what;
        }
        // Once the scan is done the same request goes ahead (or says why it cannot).
        app->scan->done = true;
        c.ask();
        if (c.staleInsert) {
            EXPECT_FALSE(app->job) << c.what;
            EXPECT_EQ(app->status.text, "{0}: latency not measured at {1} Hz. Open the chain, Setup, Detect latency.")
                << c.what;
        } else {
            EXPECT_TRUE(app->job) << c.what;
            EXPECT_TRUE(idleUntilFinished(*app)) << c.what;
        }
        app->scan.reset();
    }
}

TEST_F(JobTest, QuittingDuringAJobKeepsTheChainsInTheSession) {
    add(0);
    app->StartMeasurement(Page::Reverb, false);
    ASSERT_TRUE(app->job);
    // Destroys the app while its job is still held. The session is read back from disk afterwards,
    // so it must be complete once the destructor has returned.
    app.reset();
    std::string text, error;
    ASSERT_TRUE(kv::sys::readFile(sk_app::settingsFile("session.txt"), text, error)) << error;
    auto chain = sk_app::readChain(sk_app::parseSession(text), 'A');
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].module.find("KV Test Gain.vst3") != std::string::npos, true) << chain[0].module;
}

}  // namespace

namespace {

TEST_F(JobTest, StoringChainAMeasuresTheReferencePagesAndSelectsTheNewReference) {
    add(0);
    // At this level a Dynamics request is refused. Storing goes ahead all the same, with five
    // pages and no Dynamics among them.
    app->GetParam(sk_app::kInputLevel)->Set(-42);
    // The name typed for the next reference has to be gone once one has been stored.
    app->nextReferenceName = "typed";
    app->StoreReference("Gain flat");
    ASSERT_TRUE(app->job);
    EXPECT_EQ(app->job->pages.size(), 5u);
    ASSERT_TRUE(idleUntilFinished(*app));
    EXPECT_EQ(app->status.text, "Stored chain A as reference \"{0}\" ({1} pages).")
        << kelvane::formatNote(app->status, kelvane::Lang::English);
    EXPECT_EQ(app->status.args, (std::vector<std::string>{"Gain flat", "5"}));
    ASSERT_EQ(app->references.size(), 1u);
    EXPECT_EQ(app->selectedReference, 0);
    EXPECT_TRUE(app->nextReferenceName.empty());
    // Refers into the app's list, so nothing may be added to or removed from that list while it is
    // in use below.
    const sk_app::Reference& ref = app->references[0];
    EXPECT_FALSE(ref.pages.count(Page::Dynamics));
    EXPECT_EQ(ref.meta.at(Page::Reverb)[3].second, "-42.0 dBFS peak");
    // What a restart lists is what was stored.
    auto listed = sk_app::loadReferences(sk_app::settingsDir());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Gain flat");
    EXPECT_EQ(listed[0].pages.size(), 5u);

    // A + Reference: the next measurement is compared with it and exports name it.
    app->view.mode = 2;
    app->StartMeasurement(Page::Frequency, false);
    ASSERT_TRUE(idleUntilFinished(*app));
    const kelvane::Report* shown = app->ShownReport();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->comparison);
    const std::string path = (home.root / "Strakel-Frequency.csv").string();
    app->WriteExport(path, *shown,
                     sk_app::shownExportMeta(&app->resultMeta[0].at(Page::Frequency), true, 2, nullptr, &ref),
                     kelvane::Lang::German);
    EXPECT_EQ(app->status.text, "Exported {0}");
    std::ifstream in(path);
    kelvane::Report back;
    kelvane::Metadata meta;
    std::string error;
    // The file was written with German chosen, yet the reader must accept it and return the key
    // "Reference" in English. The name is followed by the time of storing, in brackets.
    ASSERT_TRUE(kelvane::readCsv(in, back, &meta, error)) << error;
    const std::pair<std::string, std::string> named{"Reference", "Gain flat (" + ref.when + ")"};
    EXPECT_NE(std::find(meta.begin(), meta.end(), named), meta.end());
    // The folder "missing" does not exist and the export does not create it, so the write fails
    // and the note says so.
    app->WriteExport((home.root / "missing" / "x.csv").string(), *shown, {}, kelvane::Lang::English);
    EXPECT_EQ(app->status.text, "Could not write {0}");
}

TEST_F(JobTest, EditsStopALiveJobButWaitForAnyOtherJob) {
    add(0);
    app->view.mode = 0;
    struct Case {
        const char* what;
        bool live;
        bool blocked;
    };
    for (const Case& c : {Case{"live", true, false}, Case{"not live", false, true}}) {
        app->StartMeasurement(Page::Reverb, c.live);
        ASSERT_TRUE(app->job) << c.what;
        // The job may already be done on a fast machine; only a running one blocks.
        const bool running = !app->job->done;
        // For a live job the expected answer is false whether it still runs or not. Any other job
        // blocks only while it is running.
        EXPECT_EQ(app->Blocked(), c.blocked && running) << c.what;
        if (c.live) {
            // Nothing has stopped the job but Blocked itself, so asking whether an edit may go
            // ahead already ends a live job.
            EXPECT_FALSE(app->job) << c.what;
        }
        // Also called when the live job is gone, so it has to accept having nothing to stop.
        app->StopJobNow();
        EXPECT_FALSE(app->job);
    }
}

}  // namespace

namespace {

TEST_F(JobTest, AFolderScanThroughTheHelperAddsItsModulesToTheCatalog) {
    if (!fs::exists(STRAKEL_CLI)) GTEST_SKIP() << "scan helper not built: " << STRAKEL_CLI;
    const fs::path folder = home.root / "plugins", empty = home.root / "none";
    fs::create_directories(empty);
    fs::create_directories(folder);
    // The module is a bundle, a directory with the binary inside, so the copy must be recursive.
    fs::copy(kGain, folder / "KV Test Gain.vst3", fs::copy_options::recursive);
    app->scanHelper = STRAKEL_CLI;
    kelvane::host::PluginInfo stale;
    stale.modulePath = "/elsewhere/Other.vst3";
    stale.name = "Other";
    // An entry from a place that is not scanned. It has to outlast the scan, which may replace
    // only what lies in its own folder.
    app->catalog.plugins = {stale};

    // With no module in the folder no scan is started at all, and the note is there at once.
    app->StartScan({empty.string()}, true);
    EXPECT_FALSE(app->scan);
    EXPECT_EQ(app->status.text, "No .vst3 modules found.");

    // The browser stays open over the scan and lists what it found.
    app->OpenBrowser(0, -1);
    // The one entry is the planted one. The count of 2 further down shows that the open browser
    // was refreshed without being opened again.
    ASSERT_EQ(app->browserEntries.size(), 1u);
    app->StartScan({folder.string()}, true);
    ASSERT_TRUE(app->scan);
    EXPECT_EQ(app->status.text, "Scanning {0} modules\u2026");
    EXPECT_EQ(app->status.args, std::vector<std::string>{"1"});
    // Each module is examined by a helper process, so the bound is wide: 60000 ticks with 2 ms of
    // sleep, at least two minutes.
    for (int i = 0; i < 60000 && app->scan; ++i) {
        app->OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app->scan);
    EXPECT_EQ(app->status.text, "{0} effects found, {1} modules failed")
        << kelvane::formatNote(app->status, kelvane::Lang::English);
    // One effect found and no module failed. The planted entry is not counted, although the
    // catalog then holds two.
    EXPECT_EQ(app->status.args, (std::vector<std::string>{"1", "0"}));
    ASSERT_EQ(app->catalog.plugins.size(), 2u);
    EXPECT_EQ(app->catalog.plugins[0].name, "Other");  // a folder scan leaves other modules alone
    EXPECT_EQ(app->catalog.plugins[1].name, "Test Gain");
    ASSERT_TRUE(app->browser.open);
    ASSERT_EQ(app->browserEntries.size(), 2u);
    EXPECT_EQ(app->browser.total, 2);
    const bool listed = std::any_of(app->browserCatalog.begin(), app->browserCatalog.end(),
                                    [](const kelvane::host::PluginInfo& p) { return p.name == "Test Gain"; });
    EXPECT_TRUE(listed);
    // A second catalog object loads the default file, which shows that the result was saved and is
    // not only in memory.
    kelvane::host::Catalog saved;
    std::string error;
    ASSERT_TRUE(saved.load(kelvane::host::Catalog::defaultFile(), error)) << error;
    EXPECT_EQ(saved.plugins.size(), 2u);
}

}  // namespace

namespace {

TEST_F(JobTest, AnAddedPluginGetsItsPreTestAndARestoredChainIsMeasuredLiveAtTheFirstTick) {
    kelvane::host::PluginInfo info;
    info.modulePath = kGain;
    app->view.mode = 0;  // in A + B an empty chain B refuses the Pre-Test
    // Unlike the add helper, this leaves the pending requests in place, as they are what the next
    // tick is meant to act on.
    ASSERT_TRUE(app->AddPlugin(0, info, nullptr, false, -1));
    app->OnIdle();
    ASSERT_TRUE(app->job);
    EXPECT_EQ(app->job->pages, std::vector<Page>{Page::PreTest});
    EXPECT_FALSE(app->job->live);
    EXPECT_TRUE(app->preTestView);
    // The Pre-Test takes the place of the live request, so the two do not run one after the other.
    EXPECT_FALSE(app->livePending);
    ASSERT_TRUE(idleUntilFinished(*app));
    EXPECT_TRUE(app->results[0].count(Page::PreTest));
    // Goes into the session when the app is destroyed. The new app takes both the chain and this
    // page from there, which is why its live job below measures Harmonics.
    app->view.page = Page::Harmonics;
    app.reset();

    app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
    ASSERT_EQ(app->chains[0].size(), 1u);
    // Set by restoring the chain; no tick has run yet, so there is no job at this point.
    EXPECT_TRUE(app->livePending);
    app->OnIdle();
    ASSERT_TRUE(app->job);
    EXPECT_TRUE(app->job->live);
    EXPECT_EQ(app->job->pages, std::vector<Page>{Page::Harmonics});
    // Live mode repeats until something clears it; a stop ends the running job without a note.
    app->livePending = false;
    app->StopJobNow();
    EXPECT_FALSE(app->job);
}

}  // namespace

namespace {

// Child processes of this test that run the scan helper, zombies included.
std::vector<int> helperChildren() {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only names made up of digits are processes; the other entries of /proc are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in brackets and may hold spaces or brackets itself, so the last
        // one is looked for. In "42 (a) b) S 7" the text two characters further on is "S 7": state
        // S, parent 7.
        const auto close = line.rfind(')');
        // A process can end between the listing and the read. Its line is then empty and it is
        // passed over.
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent != getpid()) continue;
        std::ifstream cmd(entry.path() / "cmdline");
        // The arguments are separated by zero bytes. The iterators read past them, so the search
        // covers the whole command line.
        const std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        // A zombie has no command line left; its parent is all that ties it to the scan.
        if (args.find("scan-module") != std::string::npos || state == 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(JobTest, QuittingWhileAPluginHangsInItsProcessingEndsInTimeAndTheWorkerFinishesSafely) {
    const std::string sleepy = std::string(TEST_PLUGINS) + "/KV Test Sleepy.vst3";
    if (!fs::exists(sleepy)) GTEST_SKIP() << "test module not built: " << sleepy;
    // The plug-in creates this file as it enters a block.
    const fs::path inside = home.root / "inside";
    // Set before the plug-in is loaded and kept until the end of the test, as the plug-in takes
    // the path of its signal file from here.
    const kv::test::ScopedEnv signal("KV_TEST_SLEEPY_INSIDE", inside.string());
    kelvane::host::PluginInfo info;
    info.modulePath = sleepy;
    ASSERT_TRUE(app->AddPlugin(0, info, nullptr, false, -1));
    app->preTestPending = app->livePending = false;
    app->view.mode = 0;
    app->StartMeasurement(Page::Frequency, false);
    ASSERT_TRUE(app->job);
    // A share of the job of the test's own, so that its done flag can still be read after the app
    // is gone.
    const std::shared_ptr<sk_app::MeasureJob> job = app->job;
    // Serve the worker's main-thread calls until it is inside the first block, which takes ten
    // seconds: the job has no result meanwhile and has not been cancelled. The bound only keeps
    // a worker that never gets there from holding the test.
    const auto start = std::chrono::steady_clock::now();
    while (!fs::exists(inside) && !job->done && secondsSince(start) < 120) {
        // The worker hands some calls to the main thread and waits for them, so without this it
        // would not get as far as the first block.
        app->queue->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(fs::exists(inside)) << "the worker never entered the plug-in's processing: " << job->error;
    // The worker has to be inside the block at this moment; with a finished job the quit below
    // would have nothing to wait for.
    ASSERT_FALSE(job->done) << job->error;
    const auto quit = std::chrono::steady_clock::now();
    app.reset();
    // Less than the ten seconds the block takes, so the destructor cannot have waited for the
    // worker to come out of it. The job not being done confirms this.
    EXPECT_LT(secondsSince(quit), 6.0);
    EXPECT_FALSE(job->done) << job->error;
    // The worker comes back into a plug-in that is still there, sees the cancel and ends.
    for (int i = 0; i < 3000 && !job->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(job->done);
}

TEST_F(JobTest, QuittingDuringAScanOfAHangingModuleEndsInTimeAndLeavesNoHelperRunning) {
    const std::string hang = std::string(TEST_PLUGINS) + "/KV Test Hang.vst3";
    if (!fs::exists(STRAKEL_CLI) || !fs::exists(hang)) GTEST_SKIP() << "scan helper or hanging module not built";
    const fs::path folder = home.root / "hanging";
    fs::create_directories(folder);
    fs::copy(hang, folder / "KV Test Hang.vst3", fs::copy_options::recursive);
    app->scanHelper = STRAKEL_CLI;
    app->StartScan({folder.string()}, true);
    ASSERT_TRUE(app->scan);
    // Waits up to about ten seconds for the helper to appear. Quitting earlier could come before
    // its start, and then an empty list at the end would prove nothing.
    for (int i = 0; i < 1000 && helperChildren().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(helperChildren().empty()) << "the scan helper never started";
    const auto quit = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_LT(secondsSince(quit), 6.0);
    // Zombies count as well, so the helper must have been ended and also waited for by the time
    // the app is gone.
    EXPECT_TRUE(helperChildren().empty());
}

}  // namespace

/*
 * Runs scan over lists of modules and checks which plug-ins and failures the catalog holds.
 * Without a helper the modules are loaded in this process; otherwise a helper process is started
 * for each module, either HOST_PROBE on the built test modules or a shell script that ends in a
 * chosen way. The cancel and abort tests run scan on a second thread and learn through files
 * written by the scripts when the helpers are running. They join that thread before reading the
 * catalog it fills.
 */
#include "kelvane/host/scan.h"
#include "plugin_util.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <csignal>

namespace fs = std::filesystem;
using kelvane::host::Catalog;
using kelvane::host::scan;
using kelvane::host::ScanOptions;
using kvtest::testModule;

namespace {

// A scan helper written as a shell script; $2 is the module path.
std::string helperScript(const kvtest::TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.str(name);
    // The temporary stream closes the script at the end of this statement; a system can refuse to
    // execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Keeps the catalog's own order, so a comparison with this list also checks the order unless the
// test sorts it first.
std::vector<std::string> names(const Catalog& c) {
    std::vector<std::string> out;
    for (const auto& p : c.plugins) out.push_back(p.name);
    return out;
}

}  // namespace

TEST(Scan, EmptyModuleListGivesEmptyCatalog) {
    ScanOptions options;
    options.helper = HOST_PROBE;
    Catalog c = scan({}, options);
    EXPECT_TRUE(c.plugins.empty());
    EXPECT_TRUE(c.failures.empty());
}

TEST(Scan, InProcessListsModulesInSequenceOrder) {
    ScanOptions options;  // no helper
    std::vector<std::string> progress;
    // The first argument counts finished modules including the reported one, so it runs from 1 to
    // the total, and a module that fails counts too.
    options.progress = [&](std::size_t done, std::size_t total, const std::string& m) {
        progress.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + fs::path(m).filename().string());
    };
    Catalog c = scan({testModule("KV Test Pair"), testModule("KV Test Empty"), testModule("KV Test Gain")}, options);
    // One module can give several plug-ins: Pair gives two, and they stay ahead of Gain because
    // its module comes first in the list.
    EXPECT_EQ(names(c), (std::vector<std::string>{"Pair Cut", "Pair Widen", "Test Gain"}));
    ASSERT_EQ(c.failures.size(), 1u);
    EXPECT_EQ(c.failures[0].module, testModule("KV Test Empty"));
    EXPECT_EQ(c.failures[0].message, "Module contains no VST3 audio processor class");
    EXPECT_EQ(progress, (std::vector<std::string>{"1/3 KV Test Pair.vst3", "2/3 KV Test Empty.vst3",
                                                  "3/3 KV Test Gain.vst3"}));
}

TEST(Scan, HelperProcessesSurviveCrashingHangingAndNoisyModules) {
    // A sanitizer build would turn the crash into its own report and exit status.
    kvtest::ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0"), tsan("TSAN_OPTIONS", "handle_segv=0");
    ScanOptions options;
    options.helper = HOST_PROBE;
    options.timeoutSeconds = 2.5;
    std::vector<std::string> modules = {testModule("KV Test Hang"), testModule("KV Test Noisy"),
                                        testModule("KV Test Crash"), testModule("KV Test Gain"),
                                        testModule("KV Test Foreign")};
    std::size_t calls = 0;
    options.progress = [&](std::size_t done, std::size_t total, const std::string&) {
        // The plain counter needs progress calls that never overlap, and its match with done shows
        // that no number is skipped or repeated, whichever helper ends first.
        ++calls;
        EXPECT_EQ(done, calls);
        EXPECT_EQ(total, 5u);
    };
    Catalog c = scan(modules, options);
    EXPECT_EQ(calls, 5u);
    std::vector<std::string> found = names(c);
    // Sorted before the comparison, so this test does not fix the order of the plug-ins, unlike
    // that of the failures below.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Test Gain", "Test Noisy"}));
    // Ties each plug-in to its own module: "Test Gain" must come from "KV Test Gain.vst3".
    for (const auto& p : c.plugins) EXPECT_EQ(fs::path(p.modulePath).stem().string(), "KV " + p.name);

    ASSERT_EQ(c.failures.size(), 3u);  // sorted by module path
    EXPECT_EQ(c.failures[0].module, testModule("KV Test Crash"));
    // 139 is 128 plus 11, the number of SIGSEGV.
    EXPECT_EQ(c.failures[0].message, "Plugin crashed while loading (exit code 139)");
    EXPECT_EQ(c.failures[1].module, testModule("KV Test Foreign"));
    EXPECT_NE(c.failures[1].message.find("does not export GetPluginFactory"), std::string::npos)
        << c.failures[1].message;
    EXPECT_EQ(c.failures[2].module, testModule("KV Test Hang"));
    // The message gives the limit of 2.5 s as a whole number.
    EXPECT_EQ(c.failures[2].message, "Timed out after 2 s (plugin hangs while loading)");
}

// Classes outrank everything else: once one is listed, a missing END, an ERROR line or exit code 3
// adds no failure. Without classes an ERROR text is used as the message. Failing that, the way the
// process ended decides between a crash by signal, a non-zero exit, an incomplete answer and a
// complete but empty one.
TEST(Scan, JudgesEveryWayAHelperCanEnd) {
    kvtest::TempDir dir;
    struct Case {
        const char* body;
        std::vector<std::string> classes;
        const char* failure;  // nullptr: none
    } cases[] = {
        {"exit 0", {}, "Scan helper produced no result"},
        {"printf 'KVSK-SCAN 1\\nCLASS\\tA1\\tOne\\t\\t\\t\\t\\nCLASS\\tA2\\tTwo\\t\\t\\t\\t\\n'; exit 0", {"One", "Two"}, nullptr},
        {"printf 'KVSK-SCAN 1\\nERROR\\tNo licence\\nEND\\n'; exit 3", {}, "No licence"},
        {"printf 'KVSK-SCAN 1\\nCLASS\\tA1\\tOne\\t\\t\\t\\t\\n'; exit 3", {"One"}, nullptr},
        {"printf 'KVSK-SCAN 1\\n'; exit 3", {}, "Plugin crashed or aborted while loading (exit code 3)"},
        {"printf 'KVSK-SCAN 1\\nEND\\n'", {}, "No effect classes"},
        {"printf 'KVSK-SCAN 1\\nCLASS\\tA1\\tOne\\t\\t\\t\\t\\nERROR\\tdropped\\nEND\\n'", {"One"}, nullptr},
        {"kill -ABRT $$", {}, "Plugin crashed while loading (exit code 134)"},
        {"test \"$1\" = scan-module && test \"$2\" = /m.vst3 && printf 'KVSK-SCAN 1\\nCLASS\\tA\\tArgs ok\\t\\t\\t\\t\\nEND\\n'",
         {"Args ok"}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        ScanOptions options;
        // The number gives each case a script of its own, helper0, helper1 and so on, in the
        // shared folder.
        options.helper = helperScript(dir, "helper" + std::to_string(n++), c.body);
        Catalog result = scan({"/m.vst3"}, options);
        EXPECT_EQ(names(result), c.classes) << c.body;
        if (c.failure) {
            ASSERT_EQ(result.failures.size(), 1u) << c.body;
            EXPECT_EQ(result.failures[0].module, "/m.vst3");
            EXPECT_EQ(result.failures[0].message, c.failure) << c.body;
        } else {
            EXPECT_TRUE(result.failures.empty()) << c.body;
        }
    }
    ScanOptions missing;
    missing.helper = dir.str("no-helper");
    Catalog result = scan({"/a.vst3", "/b.vst3"}, missing);
    // A helper that cannot be started still gives one failure for each module rather than one for
    // the whole scan.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].message, "Scan helper could not be started: " + dir.str("no-helper"));
}

TEST(Scan, CancelLetsRunningHelpersFinishAndStartsNoMore) {
    kvtest::TempDir dir;
    // Each helper leaves a mark when it starts, then waits for the test to release it.
    ScanOptions options;
    options.helper = helperScript(dir, "helper",
                                  "touch \"" + dir.str() + "/started-$(basename \"$2\")\"\n"
                                  "while [ ! -e \"" + dir.str("release") + "\" ]; do sleep 0.01; done\n"
                                  "printf 'KVSK-SCAN 1\\nEND\\n'");
    // With two helpers at a time and four modules, modules 3 and 4 are still waiting when the
    // cancel comes.
    options.parallel = 2;
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    std::vector<std::string> finished;
    options.progress = [&](std::size_t, std::size_t, const std::string& m) { finished.push_back(m); };
    std::vector<std::string> modules = {"/m/1.vst3", "/m/2.vst3", "/m/3.vst3", "/m/4.vst3"};

    Catalog result;
    std::thread scanning([&] { result = scan(modules, options); });
    // Both helpers must be running before the cancel, or the scan could stop with fewer than two
    // started.
    while (!fs::exists(dir.str("started-1.vst3")) || !fs::exists(dir.str("started-2.vst3")))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Cancel has to be set before the release file appears; in the other order a helper could end
    // and module 3 be started before the flag is seen.
    cancel = true;
    std::ofstream(dir.str("release")) << "go";
    scanning.join();

    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::string>{"/m/1.vst3", "/m/2.vst3"}));
    // Both finished helpers answered with no classes, so each leaves a failure; the two modules
    // never started leave nothing.
    EXPECT_EQ(result.failures.size(), 2u);
    EXPECT_FALSE(fs::exists(dir.str("started-3.vst3")));
    EXPECT_FALSE(fs::exists(dir.str("started-4.vst3")));
}

TEST(Scan, AbortKillsRunningHelpersAndLeavesTheirModulesOut) {
    kvtest::TempDir dir;
    // Each helper writes its process id, then hangs as a plug-in stuck while loading would.
    ScanOptions options;
    // exec turns the shell into sleep under the same process id, so the id in the file is that of
    // the process which hangs.
    options.helper = helperScript(dir, "helper", "echo $$ > \"" + dir.str() + "/pid-$(basename \"$2\")\"\nexec sleep 60");
    options.parallel = 2;
    std::atomic<bool> cancel{false}, abort{false};
    options.cancel = &cancel;
    options.abort = &abort;
    Catalog result;
    std::thread scanning([&] { result = scan({"/m/1.vst3", "/m/2.vst3", "/m/3.vst3"}, options); });
    // Gives 0 while the file is missing or still empty. The shell creates the file before echo
    // fills it, so waiting for its existence alone could read no id.
    auto pidOf = [&](const char* module) {
        std::ifstream in(dir.str(std::string("pid-") + module));
        int pid = 0;
        in >> pid;
        return pid;
    };
    while (pidOf("1.vst3") == 0 || pidOf("2.vst3") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = abort = true;
    scanning.join();
    EXPECT_TRUE(result.plugins.empty());
    // An aborted module is not judged: the two killed ones appear neither as plug-ins nor as
    // failures, just like the third, which never started.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(fs::exists(dir.str("pid-3.vst3")));
    // Signal 0 only asks whether the process exists. A killed child that nobody has waited for
    // still exists, so this also requires the scan to have reaped it.
    for (const char* m : {"1.vst3", "2.vst3"}) EXPECT_NE(::kill(pidOf(m), 0), 0) << m << " is still running";
}

TEST(Scan, ParallelHelpersStillSortFailures) {
    kvtest::TempDir dir;
    ScanOptions options;
    // Later modules finish first.
    options.helper = helperScript(dir, "helper", "case \"$2\" in */a.vst3) sleep 0.3;; */b.vst3) sleep 0.1;; esac; exit 0");
    options.parallel = 0;  // counts as one
    Catalog one = scan({"/x/c.vst3", "/x/a.vst3", "/x/b.vst3"}, options);
    options.parallel = 3;
    // With three helpers at once the sleeps let c end first, then b, then a. The order a, b, c
    // below therefore comes neither from the list nor from the finishing order.
    Catalog three = scan({"/x/c.vst3", "/x/a.vst3", "/x/b.vst3"}, options);
    for (const Catalog* c : {&one, &three}) {
        ASSERT_EQ(c->failures.size(), 3u);
        EXPECT_EQ(c->failures[0].module, "/x/a.vst3");
        EXPECT_EQ(c->failures[1].module, "/x/b.vst3");
        EXPECT_EQ(c->failures[2].module, "/x/c.vst3");
    }
}

// The editor of the built bundle as hosts show it (our test host; no JUCE in this process):
// instances and editor views made and let go on the UI thread and a worker at once never hang the
// host, a closed editor keeps no reference to the host's run loop, and the editor opens on the X
// server of the host's window whatever DISPLAY says.
#include "bundle_support.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/vst/glib_run_loop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using parvane::testing::Loaded;

// One step of a host on one thread: make an instance (component and controller, initialised and
// connected), let go of one, make an editor view (createView) or let go of one.
enum class Step { create, release, createView, releaseView };
const char* nameOf(Step s) {
    switch (s) {
        case Step::create: return "create";
        case Step::release: return "release";
        case Step::createView: return "createView";
        case Step::releaseView: return "view release";
    }
    return "?";
}

// What one thread's step works on, made beforehand on the UI thread; what the step made is kept
// and let go of afterwards, also on the UI thread.
struct StepObjects {
    Steinberg::IPtr<kv::vst::hosting::PlugProvider> instance;
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

StepObjects prepare(Step step, const kv::testhost::Module::Ptr& module, const kv::testhost::ClassInfo& info) {
    StepObjects o;
    if (step == Step::create) return o;
    o.instance = Steinberg::owned(new kv::vst::hosting::PlugProvider(module->getFactory(), info));
    if (!o.instance->initialize()) _exit(3);
    if (step == Step::releaseView) {
        o.view = Steinberg::owned(o.instance->getControllerPtr()->createView(Steinberg::Vst::ViewType::kEditor));
        if (!o.view) _exit(3);
    }
    return o;
}

void take(Step step, StepObjects& o, const kv::testhost::Module::Ptr& module, const kv::testhost::ClassInfo& info) {
    switch (step) {
        case Step::create:
            o.instance = Steinberg::owned(new kv::vst::hosting::PlugProvider(module->getFactory(), info));
            if (!o.instance->initialize()) _exit(4);
            break;
        case Step::release: o.instance = nullptr; break;
        case Step::createView:
            o.view = Steinberg::owned(o.instance->getControllerPtr()->createView(Steinberg::Vst::ViewType::kEditor));
            if (!o.view) _exit(4);
            break;
        case Step::releaseView: o.view = nullptr; break;
    }
}

// A child process that ends on its own or is killed after `bound` ("hung"); what became of it,
// empty when it exited with 0, else the `reasons` for its exit code or how it ended.
std::string watch(pid_t child, std::chrono::seconds bound, const std::map<int, std::string>& reasons) {
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return "died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return {};
    const auto reason = reasons.find(WEXITSTATUS(status));
    return reason != reasons.end() ? reason->second : "exited with " + std::to_string(WEXITSTATUS(status));
}

// Where a child of the pair test is, in memory it shares with the test.
enum Phase { kSettingUp, kPairRunning, kLettingGo, kDone };

// The child: an instance with its editor open in a window of the host's, on the host's run loop
// or without one; then, `kRounds` times, the UI thread takes its step while a worker takes its
// own at the same moment, the UI thread serving its loop until the worker is done; then the UI
// thread lets go of everything. Exit 3: something could not be set up; 4: a step failed.
[[noreturn]] void runPair(Step ui, Step worker, bool runLoop, std::atomic<int>* phase) {
    constexpr int kRounds = 4;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) _exit(3);
    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 760, 470, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
    auto serve = [] { while (g_main_context_iteration(nullptr, FALSE)) {} };
    {
        Loaded b;
        if (!b.instance) _exit(3);
        const auto classes = kv::testhost::Host::effectClasses(b.module);
        if (classes.empty()) _exit(3);
        auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
        std::string error;
        auto editor = b.instance->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID,
                                             reinterpret_cast<void*>(parent), runLoop ? loop.get() : nullptr);
        if (!editor) _exit(3);
        serve();
        std::vector<StepObjects> kept;
        for (int round = 0; round < kRounds; ++round) {
            StepObjects mine = prepare(ui, b.module, classes.front());
            StepObjects theirs = prepare(worker, b.module, classes.front());
            phase->store(kPairRunning);
            std::atomic<bool> workerDone{false};
            std::barrier start(2);
            std::thread t([&] {
                start.arrive_and_wait();
                take(worker, theirs, b.module, classes.front());
                workerDone = true;
            });
            start.arrive_and_wait();
            take(ui, mine, b.module, classes.front());
            while (!workerDone) {
                serve();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            t.join();
            phase->store(kLettingGo);
            kept.push_back(std::move(mine));
            kept.push_back(std::move(theirs));
        }
        for (auto& o : kept) {
            o.view = nullptr;
            o.instance = nullptr;
            serve();
        }
        editor.reset();
        serve();
    }
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
    phase->store(kDone);
    _exit(0);
}

}  // namespace

// A host makes and lets go of instances and editor views on its UI thread and on a worker at
// the same moment while an editor is open, on the host's run loop (then the UI thread is JUCE's
// message thread) and without it. Every pair of steps runs in a child process of its own; one
// that does not end its pair within the bound is killed and named as a hang.
TEST(ParvaneBundle, InstancesAndViewsMadeAndLetGoOnTwoThreadsNeverHang) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    // Setting up starts JUCE and opens an editor, which a loaded machine makes slow; the bound
    // that finds a hang is the pair's.
    constexpr auto kSetUpBound = std::chrono::seconds(90), kPairBound = std::chrono::seconds(10),
                   kLetGoBound = std::chrono::seconds(30);
    const Step steps[] = {Step::create, Step::release, Step::createView, Step::releaseView};
    struct Case {
        Step ui, worker;
        bool runLoop;
    };
    std::vector<Case> cases;
    for (bool runLoop : {true, false})
        for (Step ui : steps)
            for (Step worker : steps) cases.push_back({ui, worker, runLoop});
    auto* phase = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(phase, MAP_FAILED);
    for (const auto& c : cases) {
        const std::string name = std::string(nameOf(c.ui)) + " on the UI thread against " + nameOf(c.worker) +
                                 " on a worker, " + (c.runLoop ? "on the host's run loop" : "without a run loop");
        new (phase) std::atomic<int>(kSettingUp);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) runPair(c.ui, c.worker, c.runLoop, phase);
        std::string outcome;
        int status = 0, seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (waitpid(child, &status, WNOHANG) == 0) {
            const int now = phase->load();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            }
            const auto bound = now == kSettingUp ? kSetUpBound : now == kPairRunning ? kPairBound : kLetGoBound;
            if (std::chrono::steady_clock::now() - since > bound) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                outcome = now == kSettingUp     ? "hung while setting up"
                          : now == kPairRunning ? "hung in the pair"
                                                : "hung letting go afterwards";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (outcome.empty()) {
            if (!WIFEXITED(status)) outcome = "died of signal " + std::to_string(WTERMSIG(status));
            else if (WEXITSTATUS(status) == 3) outcome = "could not set up";
            else if (WEXITSTATUS(status) == 4) outcome = "a step failed";
            else if (WEXITSTATUS(status) != 0) outcome = "exited with " + std::to_string(WEXITSTATUS(status));
        }
        EXPECT_EQ(outcome, "") << name;
    }
    munmap(phase, sizeof(std::atomic<int>));
}


// The editor asks the host's frame for the run loop as it is attached and as it is removed; once
// it is closed and let go, the host holds the only reference to its loop again, every time.
TEST(ParvaneBundle, AClosedEditorKeepsNoReferenceToTheHostsRunLoop) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 760, 470, 0, 0, 0);
    XMapWindow(d, parent);
    XSync(d, False);
    {
        Loaded b;
        ASSERT_TRUE(b.instance) << b.error;
        auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
        for (int opening = 1; opening <= 2; ++opening) {
            std::string error;
            auto editor = b.instance->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID,
                                                 reinterpret_cast<void*>(parent), loop.get());
            ASSERT_TRUE(editor) << error;
            while (g_main_context_iteration(nullptr, FALSE)) {}
            editor.reset();
            while (g_main_context_iteration(nullptr, FALSE)) {}
            const auto held = loop->addRef() - 1;
            loop->release();
            EXPECT_EQ(held, 1u) << "references to the run loop after closing the editor " << opening << " time(s)";
        }
    }
    XDestroyWindow(d, parent);
    XCloseDisplay(d);
}

// The host opens its window on its own display by name; DISPLAY, as the plug-in finds it, is
// unset, names a server that is not there, or names the host's. The editor goes on the server
// of the host's window each time: it puts its window into the host's. In a child each, as an X
// error on the wrong server ends the process.
TEST(ParvaneBundle, TheEditorOpensOnTheServerOfTheHostsWindow) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    const std::string hosts = std::getenv("DISPLAY");
    struct Case {
        const char* what;
        const char* display;  // null: unset
    };
    const Case cases[] = {
        {"DISPLAY unset", nullptr},
        {"DISPLAY naming a server that is not there", ":4095"},
        {"DISPLAY naming the host's server", hosts.c_str()},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Display* d = XOpenDisplay(hosts.c_str());
            if (d == nullptr) _exit(2);
            const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 760, 470, 0, 0, 0);
            XMapWindow(d, parent);
            XSync(d, False);
            if (c.display) setenv("DISPLAY", c.display, 1);
            else unsetenv("DISPLAY");
            Loaded b;
            if (!b.instance) _exit(3);
            auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
            std::string error;
            auto editor = b.instance->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID,
                                                 reinterpret_cast<void*>(parent), loop.get());
            if (!editor) _exit(4);
            bool shown = false;
            for (int i = 0; i < 250 && !shown; ++i) {
                while (g_main_context_iteration(nullptr, FALSE)) {}
                Window root = 0, up = 0, *children = nullptr;
                unsigned count = 0;
                shown = XQueryTree(d, parent, &root, &up, &children, &count) && count > 0;
                if (children) XFree(children);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            editor.reset();
            while (g_main_context_iteration(nullptr, FALSE)) {}
            _exit(shown ? 0 : 5);
        }
        EXPECT_EQ(watch(child, std::chrono::seconds(90), {{2, "the host's display did not open"},
                                                          {3, "the bundle did not load"},
                                                          {4, "the editor was not attached"},
                                                          {5, "the editor put no window into the host's"}}),
                  "")
            << c.what;
    }
}

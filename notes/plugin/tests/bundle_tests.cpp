// The built bundle through the VST3 interfaces, as a host drives it (our test host; no JUCE in this
// process): damaged and crafted component states are refused without harm, the controller's own
// state round-trips, and the editor opens on an X server where no other program ever ran.
#include "bundle_support.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/vst/glib_run_loop.h"
#include "kv/vst/module_entry.h"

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
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using parvane::testing::kBundle;
using parvane::testing::Loaded;

uint64_t readLe64(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

std::string withLe64(std::string s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    return s;
}

// The plug-in still answers: it saves what it had and passes a block.
void expectWorking(kv::testhost::Instance& inst, const std::string& saved, const char* what) {
    EXPECT_EQ(inst.saveState(), saved) << what << ": the instance lost its state";
    std::vector<double> l(256, 0.25), r(256, -0.25), ol(256), orr(256);
    EXPECT_TRUE(inst.process({l.data(), r.data()}, {ol.data(), orr.data()}, 256)) << what;
    EXPECT_EQ(ol, l) << what << ": audio no longer passes";
}

}  // namespace

TEST(ParvaneBundle, RefusesCraftedStatesAndKeepsWorking) {
    Loaded b;
    ASSERT_TRUE(b.instance) << b.error;
    auto& inst = *b.instance;
    ASSERT_TRUE(inst.setup(48000, 256, 2, 2, false, &b.error)) << b.error;
    const std::string saved = inst.saveState();
    constexpr size_t kMagic = 15;
    ASSERT_GT(saved.size(), kMagic + 16);
    ASSERT_EQ(saved.substr(saved.size() - kMagic), "JUCEPrivateData") << "the wrapper's framing changed";
    const size_t lengthAt = saved.size() - kMagic - 8;
    const uint64_t privateBytes = readLe64(saved, lengthAt);
    ASSERT_LT(privateBytes, saved.size());

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"private length 0x7fffffff", withLe64(saved, lengthAt, 0x7fffffff)},
        {"private length 2^63", withLe64(saved, lengthAt, uint64_t(1) << 63)},
        {"private length of the whole state", withLe64(saved, lengthAt, saved.size())},
        {"private length reaching one byte into the record", withLe64(saved, lengthAt, saved.size() - kMagic - 16 + 1)},
        {"the trailer alone", saved.substr(saved.size() - kMagic - 8)},
        {"another plug-in's bytes", std::string("VstW\0\0\0\x08\0\0\0\x01", 12) + std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(inst.loadState(c.bytes, error)) << c.name << ": accepted";
        expectWorking(inst, saved, c.name);
    }
    std::string error;
    EXPECT_TRUE(inst.loadState(saved, error)) << "its own state: " << error;
    expectWorking(inst, saved, "its own state");
}

TEST(ParvaneBundle, SurvivesThousandsOfMutatedStates) {
    Loaded b;
    ASSERT_TRUE(b.instance) << b.error;
    auto& inst = *b.instance;
    ASSERT_TRUE(inst.setup(48000, 256, 2, 2, false, &b.error)) << b.error;
    const std::string saved = inst.saveState();
    std::mt19937 random(55);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = saved;
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0: bytes[at] = char(random()); break;
                case 1: bytes[at] = char(uint8_t(bytes[at]) ^ (1u << (random() % 8))); break;
                case 2: bytes.erase(at, 1 + random() % 4); break;
                default: bytes.insert(at, 1 + random() % 4, char(random())); break;
            }
            if (bytes.empty()) bytes = saved;
        }
        std::string error;
        accepted += inst.loadState(bytes, error);
    }
    std::string error;
    ASSERT_TRUE(inst.loadState(saved, error)) << error;
    expectWorking(inst, saved, "after the mutated states");
    std::printf("mutated states accepted: %d of 3000\n", accepted);
}

TEST(ParvaneBundle, TheControllerTakesBackItsOwnState) {
    Loaded b;
    ASSERT_TRUE(b.instance) << b.error;
    auto* controller = b.instance->controller();
    ASSERT_TRUE(controller);
    auto out = Steinberg::owned(new kv::vst::MemoryStream);
    ASSERT_EQ(controller->getState(out.get()), Steinberg::kResultOk);
    const std::string bytes = out->str();
    auto in = Steinberg::owned(new kv::vst::MemoryStream(bytes.data(), Steinberg::int64(bytes.size())));
    EXPECT_EQ(controller->setState(in.get()), Steinberg::kResultOk);
}

// Eight host threads make an instance each (component and controller, initialised and connected,
// as a host makes them) at the same moment, as a host opening a session on several threads does.
// In even rounds all eight also let go at the same moment; in odd rounds two threads each make
// and let go of eight in turn, so that the last instance takes JUCE down on one thread while the
// other starts it again. Every round starts JUCE afresh. In a child process, watched: a crash fails the
// test, and so does a round that makes no progress for 30 s (a hang).
TEST(ParvaneBundle, InstancesMadeOnEightThreadsAtOnceAllWork) {
    constexpr int kThreads = 8, kRounds = 120, kStallSeconds = 30;
    auto* rounds = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(rounds, MAP_FAILED);
    new (rounds) std::atomic<int>(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 3: the bundle did not load; 4: an instance could not be made. JUCE's message thread
        // opens the display DISPLAY names (":0" when unset); a name without a colon is none, so a
        // run by hand cannot reach another program's X server and die with it.
        ::setenv("DISPLAY", "no-display-for-this-test", 1);
        kv::testhost::Host host;
        std::string error;
        const auto module = kv::testhost::Host::load(kBundle, error);
        if (!module) _exit(3);
        const auto classes = kv::testhost::Host::effectClasses(module);
        if (classes.empty()) _exit(3);
        for (int round = 0; round < kRounds; ++round) {
            const bool together = round % 2 == 0;
            const int threadCount = together ? kThreads : 2, cycles = together ? 1 : 8;
            std::barrier start(threadCount), made(threadCount);
            std::atomic<int> working{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t)
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    for (int c = 0; c < cycles; ++c) {
                        auto provider = Steinberg::owned(
                            new kv::vst::hosting::PlugProvider(module->getFactory(), classes.front()));
                        if (provider->initialize() && provider->getControllerPtr()) ++working;
                        if (together) made.arrive_and_wait();
                    }
                });
            for (auto& t : threads) t.join();
            if (working.load() != threadCount * cycles) _exit(4);
            rounds->store(round + 1);
        }
        _exit(0);
    }
    int status = 0, seen = -1;
    pid_t done = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while ((done = waitpid(child, &status, WNOHANG)) == 0) {
        if (const int now = rounds->load(); now != seen) {
            seen = now;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(kStallSeconds)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            munmap(rounds, sizeof(std::atomic<int>));
            FAIL() << "the host hung in round " << seen + 1 << " of " << kRounds << " (no progress for "
                   << kStallSeconds << " s)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int finished = rounds->load();
    munmap(rounds, sizeof(std::atomic<int>));
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status)) << "the host process died of signal " << WTERMSIG(status) << " in round "
                                   << finished + 1 << " of " << kRounds;
    switch (WEXITSTATUS(status)) {
        case 0: break;
        case 3: FAIL() << "the bundle did not load";
        case 4: FAIL() << "an instance made on one of the threads did not work, round " << finished + 1;
        default: FAIL() << "the host process exited with " << WEXITSTATUS(status);
    }
}

// Runs in a child process: with the bare server, an X error in the plug-in ends the process
// through Xlib's default handler, and the parent sees how.
TEST(ParvaneBundle, TheEditorOpensOnABareXServer) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2: the display was not bare; 3: no editor; 4: the editor made no window.
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr || XInternAtom(d, "WM_PROTOCOLS", True) != None) _exit(2);
        const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 760, 470, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        Loaded b;
        if (!b.instance) _exit(3);
        auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
        std::string error;
        auto editor = b.instance->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID,
                                             reinterpret_cast<void*>(parent), loop.get());
        if (!editor) _exit(3);
        bool shown = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!shown && std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, parent, &root, &up, &children, &count) && count > 0) shown = true;
            if (children) XFree(children);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        editor.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {}
        _exit(shown ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the host process died of signal " << WTERMSIG(status);
    switch (WEXITSTATUS(status)) {
        case 0: break;
        case 1: FAIL() << "the editor ended the host process (an X error reached Xlib's default handler)";
        case 2: FAIL() << "the fresh display already had WM_PROTOCOLS, or did not open";
        case 3: FAIL() << "the bundle did not load or gave no editor";
        case 4: FAIL() << "the editor put no window into the host's";
        default: FAIL() << "the host process exited with " << WEXITSTATUS(status);
    }
}

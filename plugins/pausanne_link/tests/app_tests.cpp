// KV Pausanne Link with the fake app: the stand-in xdg-open logs every URL and starts the
// fake app as the desktop's scheme handler would (or, in mode "none", starts nothing, as
// when the app is not installed). Driven through the test host with the clock moved by hand.
#include "editor_fixture.h"

#include "kv/sys.h"

using link_test::LinkEnv;
using link_test::Plugin;
using namespace pausanne_link;

namespace {

// Names are taken by index, so their order has to follow the numeric values of the controller's
// states. They make a failed comparison readable.
const char* stateName(int32_t s) {
    static const char* const names[] = {"Running", "Launching", "Off", "Missing"};
    return s >= 0 && s < 4 ? names[s] : "?";
}

// Starts the fake app as the user would, outside this process's children.
bool startAppOurselves(LinkEnv& env) {
    if (!kv::sys::spawnDetached({"setsid", "-f", KV_SOURCE_DIR "/plugins/pausanne_link/tests/fake_app/pausanne-fake-app"}))
        return false;
    // Waits until the status shows the work phase, so the caller's first idle call already meets a
    // running app.
    return env.waitForPhase("work");
}

}  // namespace

// The rows sit on both sides of each change: the start goes out at 2.5 s and not at 2.4 s, and the
// app counts as missing 25 s later, at 27.5 s and not at 27.4 s. The row at 100 s shows that no
// second attempt follows.
TEST(LinkWithApp, AppThatIsNotInstalledGetsOneStartThenCountsAsMissing) {
    LinkEnv env("none");
    Plugin p;
    ASSERT_TRUE(p.create());
    const double load = env.time.steady;
    struct Step {
        double at;
        int starts;
        const char* state;
    } steps[] = {{0, 0, "Off"}, {2.4, 0, "Off"}, {2.5, 1, "Launching"}, {15, 1, "Launching"},
                 {27.4, 1, "Launching"}, {27.5, 1, "Missing"}, {100, 1, "Missing"}};
    for (const Step& s : steps) {
        p.idleAt(env, load + s.at);
        // The expected list holds the start URL as many times as the row says, so count and
        // content are checked together, with everything sent since loading.
        EXPECT_EQ(env.urls(), std::vector<std::string>(size_t(s.starts), "pausanne://start")) << "at " << s.at;
        EXPECT_STREQ(stateName(p.model().state), s.state) << "at " << s.at;
    }
}

TEST(LinkWithApp, StartedAppRunsAndItsQuitGivesOffNotMissing) {
    LinkEnv env("launch");
    Plugin p;
    ASSERT_TRUE(p.create());
    const double load = env.time.steady;
    p.idleAt(env, load + 2.5);
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://start"});
    EXPECT_STREQ(stateName(p.model().state), "Launching");
    // The fake app is a separate process and needs real time to start, while the plug-in's clock
    // moves only by hand. This wait has to come before the next idle call, or that call might find
    // no status yet.
    ASSERT_TRUE(env.waitForPhase("work")) << "the fake app never wrote its status";
    p.idleAt(env, load + 3.0);
    EXPECT_STREQ(stateName(p.model().state), "Running");
    EXPECT_EQ(p.model().workMin, 50);
    env.quitApp();
    ASSERT_TRUE(env.waitForPhase("quit"));
    p.idleAt(env, load + 3.5);
    EXPECT_STREQ(stateName(p.model().state), "Off");
    // 60 s is well past the 27.5 s at which an unanswered start turns into Missing. Since the app
    // did answer, the state stays Off, and the unchanged URL list shows that a quit app is not
    // started again.
    p.idleAt(env, load + 60);
    EXPECT_STREQ(stateName(p.model().state), "Off");
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://start"});
}

// Each command is sent as a URL of its own, hence three in the log. That only one app came of them
// shows in the process id, taken before the third command and compared after it.
TEST(LinkWithApp, CommandsWhileTheAppStartsDoNotStartASecondOne) {
    LinkEnv env("launch");
    Plugin p;
    ASSERT_TRUE(p.create());
    // With the automatic start off, the commands below are the only possible cause of a launch.
    p.plug->controller.autoStart = false;
    p.idleAt(env, env.time.steady);
    p.plug->controller.ShowApp();
    p.plug->controller.BreakNow();
    ASSERT_TRUE(env.waitForPhase("work"));
    const pid_t first = env.appPid();
    p.plug->controller.ShowApp();
    EXPECT_EQ(env.urls().size(), 3u);
    EXPECT_EQ(env.appPid(), first) << "the running app was started again";
    EXPECT_TRUE(env.appAlive());
}

TEST(LinkWithApp, AppAlreadyRunningAtLoadGetsNoStart) {
    LinkEnv env("launch");
    ASSERT_TRUE(startAppOurselves(env));
    Plugin p;
    ASSERT_TRUE(p.create());
    const double load = env.time.steady;
    // The times run past 2.5 s, when the automatic start would go out, and past 27.5 s, when a
    // failed one would count as missing. A running app prevents both.
    for (double t : {0.0, 1.0, 2.5, 3.0, 30.0}) p.idleAt(env, load + t);
    EXPECT_STREQ(stateName(p.model().state), "Running");
    EXPECT_TRUE(env.urls().empty());
}

TEST(LinkWithApp, RestartOnPlayAsksOnceAtTheFirstTransportStart) {
    LinkEnv env("launch");
    ASSERT_TRUE(startAppOurselves(env));
    Plugin p;
    ASSERT_TRUE(p.create());
    iplug::IByteChunk chunk;
    // The length of "a=1;p=1". With the 4 bytes of the length itself the state ends at 11.
    const int32_t n = 7;
    chunk.Put(&n);
    chunk.PutBytes("a=1;p=1", 7);
    ASSERT_EQ(p.plug->UnserializeState(chunk, 0), 11);
    double t = env.time.steady;
    p.idleAt(env, t);
    // Holds three changes from stopped to playing, at the first, fourth and sixth block, yet just
    // one restart is expected. The six steps of 0.5 s also pass the 2.5 s mark, so the log would
    // show a start if one were sent to the running app.
    for (bool playing : {true, true, false, true, false, true}) {
        p.block(playing);
        p.idleAt(env, t += 0.5);
    }
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://restart"});
}

TEST(LinkWithApp, ButtonsOfTheViewSendTheirCommands) {
    struct Case {
        const char* name;
        const char* phase;  // the fake app's phase; null: no app at all
        float x, y;         // where the click lands
        const char* url;    // null: nothing is sent
    } cases[] = {
        {"BREAK NOW", "work", 200, 290, "pausanne://break"},
        {"BREAK NOW during a break", "break", 200, 290, nullptr},
        {"OPEN", "work", 558, 293, "pausanne://show"},
        {"START", "work", 654, 215, "pausanne://bypass?min=30"},
        {"END", "bypass", 639, 215, "pausanne://bypassEnd"},
        {"BREAK NOW without the app", nullptr, 200, 290, "pausanne://break"},
    };
    // A new environment and a new plug-in for each case, so the URL compared below can only come
    // from that case's click.
    for (const Case& c : cases) {
        LinkEnv env(c.phase ? "launch" : "none");
        if (c.phase) {
            // Set before the spawn, because the fake app takes over the environment as it is at
            // that moment.
            setenv("PAUSANNE_FAKE_PHASE", c.phase, 1);
            ASSERT_TRUE(kv::sys::spawnDetached(
                {"setsid", "-f", KV_SOURCE_DIR "/plugins/pausanne_link/tests/fake_app/pausanne-fake-app"}));
            ASSERT_TRUE(env.waitForPhase(c.phase)) << c.name;
        }
        Plugin p;
        ASSERT_TRUE(p.create());
        ASSERT_TRUE(p.openEditor());
        p.plug->controller.autoStart = false;
        p.idleAt(env, env.time.steady);
        p.frame();
        EXPECT_STREQ(stateName(p.model().state), c.phase ? "Running" : "Off") << c.name;
        // Three cases click the same point, 200, 290: the break command goes out during work and
        // without an app, but not during a break.
        p.win->click(c.x, c.y);
        EXPECT_EQ(env.urls(), c.url ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.name;
        // Without an app the click itself acts as a launch attempt, so the state goes from Off to
        // Launching though the automatic start is off.
        if (!c.phase) {
            EXPECT_STREQ(stateName(p.model().state), "Launching") << c.name;
        }
    }
}

TEST(LinkWithApp, MinutesChosenInTheViewAreSentAsTheAppsBypassLength) {
    LinkEnv env("launch");
    setenv("PAUSANNE_FAKE_BYPASS_MIN", "30", 1);
    ASSERT_TRUE(startAppOurselves(env));
    Plugin p;
    ASSERT_TRUE(p.create());
    ASSERT_TRUE(p.openEditor());
    p.plug->controller.autoStart = false;
    double t = env.time.steady;
    p.idleAt(env, t);
    p.frame();
    ASSERT_EQ(p.model().state, Running);
    // Drag 40 points up: 40 minutes.
    p.win->mouseDown(591, 215);
    // From 215 to 175 is 40 points, which moves the value by 10 minutes, from the app's 30 to 40.
    p.win->mouseDrag(591, 175);
    p.win->mouseUp(591, 175);
    env.settle();  // stand-ins run side by side: each is let finish so the log keeps the order
    // The local choice shows for 4 s, then the app's 30 again.
    EXPECT_EQ(p.model().bypassMinutes, 40);
    // The fake app goes on reporting 30, so the end of the local choice becomes visible exactly 4
    // s later.
    p.idleAt(env, t += 4.0);
    EXPECT_EQ(p.model().bypassMinutes, 30);
    // Wheel up from the app's 30; typed 600 is limited to 480.
    p.win->wheel(591, 215, 1);
    env.settle();
    p.win->doubleClick(591, 215);
    ASSERT_TRUE(p.win->textEntryOpen());
    p.win->typeText("600");
    // Press, drag and release together send one URL. The 35 is 30 plus one wheel step of 5;
    // counted from the dragged 40 it would have been 45.
    EXPECT_EQ(env.urls(), (std::vector<std::string>{"pausanne://set?bypassMin=40", "pausanne://set?bypassMin=35",
                                                     "pausanne://set?bypassMin=480"}));
    EXPECT_TRUE(env.appAlive());
}

// The link controller against a clock moved by hand, status files written by the test and
// the stand-in xdg-open (which starts nothing here): when it starts the app, which URLs the
// user's commands open, the link states, the shown bypass length and the language.
#include "controller.h"
#include "link_env.h"

#include <gtest/gtest.h>

using namespace pausanne_link;
using link_test::EnvGuard;
using link_test::LinkEnv;

namespace {
// Gives each state a word, so a failed comparison prints "Launching" instead of a number. A value
// outside the four cases becomes "?", which matches no expected name.
const char* stateName(int32_t s) {
    switch (s) {
        case Running: return "Running";
        case Launching: return "Launching";
        case Off: return "Off";
        case Missing: return "Missing";
    }
    return "?";
}
}  // namespace

// A single controller walks the whole timeline, so each row builds on the ticks before it. The
// launch goes out at 2.5 s and the 25 seconds count from there: 2.5 + 25 = 27.5, hence still
// Launching at 27.4 and Missing at 27.5. The row at 60 s shows that giving up sends no second
// start.
TEST(LinkController, StartsAnAbsentAppOnceAfterLoadAndGivesUpAfter25Seconds) {
    LinkEnv env;
    LinkController c;
    struct Step {
        double at;  // seconds after load
        int starts;
        int32_t state;
    } steps[] = {
        {0.0, 0, Off},        {2.4, 0, Off},       {2.5, 1, Launching}, {3.0, 1, Launching},
        {27.4, 1, Launching}, {27.5, 1, Missing},  {60.0, 1, Missing},
    };
    const double load = env.time.steady;
    for (const Step& s : steps) {
        // Set from the load time and not added to the last value, so the rows are seconds after
        // load and not gaps between ticks.
        env.time.steady = load + s.at;
        c.Tick();
        EXPECT_EQ(env.urls(), std::vector<std::string>(size_t(s.starts), "pausanne://start")) << "at " << s.at;
        EXPECT_STREQ(stateName(c.GetModel().state), stateName(s.state)) << "at " << s.at;
    }
}

// The two late cases bracket the decision. A file that is fresh from 2 s stops the start, while
// one that appears at 3 s comes after the URL was sent and only turns Launching into Running. With
// the option off the state stays Off to the end, because Missing needs a launch that went
// unanswered.
TEST(LinkController, AutoStartDecisionIsTakenOnceAt2Point5Seconds) {
    struct Case {
        const char* name;
        bool autoStart;
        double appFrom;  // seconds after load the app's file is fresh; < 0: never
        int starts;
        int32_t finalState;  // at 40 s
    } cases[] = {
        {"app absent, option on", true, -1, 1, Missing},
        {"app absent, option off", false, -1, 0, Off},
        {"app already running at load", true, 0, 0, Running},
        {"app appears at 3 s: the start was already sent", true, 3, 1, Running},
        {"app appears at 2 s", true, 2, 0, Running},
    };
    for (const Case& k : cases) {
        LinkEnv env;
        LinkController c;
        c.autoStart = k.autoStart;
        const double load = env.time.steady;
        // Half-second steps are exact in binary, so one tick falls on 2.5 s precisely. The loop
        // ends at 40 s, well past the 27.5 s at which an unanswered launch becomes Missing.
        for (double t = 0; t <= 40.0; t += 0.5) {
            env.time.steady = load + t;
            // Rewritten before every tick from appFrom on, which keeps the stamp new. The stamp
            // comes from the wall clock, which is the real one here; moving `steady` does not age
            // the file.
            if (k.appFrom >= 0 && t >= k.appFrom) env.writeStatus("work");
            c.Tick();
        }
        EXPECT_EQ(env.urls(), std::vector<std::string>(size_t(k.starts), "pausanne://start")) << k.name;
        EXPECT_STREQ(stateName(c.GetModel().state), stateName(k.finalState)) << k.name;
    }
}

// Walks one controller through absent, launched, running and quit. Each status is written before
// the clock moves on by at least half a second, because the controller does not read the file more
// often than that.
TEST(LinkController, AppThatQuitsAfterALaunchIsOffNotMissing) {
    LinkEnv env;
    LinkController c;
    const double load = env.time.steady;
    env.time.steady = load + 2.5;
    c.Tick();
    EXPECT_EQ(c.GetModel().state, Launching);
    env.writeStatus("work");
    env.time.steady = load + 3.0;
    c.Tick();
    EXPECT_EQ(c.GetModel().state, Running);
    env.writeStatus("quit");
    env.time.steady = load + 3.5;
    c.Tick();
    EXPECT_EQ(c.GetModel().state, Off);
    // 40 s is beyond 2.5 + 25 = 27.5, so a launch time still kept from the first tick would show
    // as Missing here.
    env.time.steady = load + 40;
    c.Tick();
    EXPECT_EQ(c.GetModel().state, Off) << "the launch time was cleared while the app ran";
    // An app that stops writing goes stale: Off as well.
    env.writeStatus("work");
    env.time.steady = load + 41;
    c.Tick();
    // Asserted, because the stale check below proves something only if the state was Running just
    // before it.
    ASSERT_EQ(c.GetModel().state, Running);
    // The phase stays "work" and only the stamp is set back by 4000 ms, so it is the age alone
    // that turns the state to Off.
    env.writeStatus("work", "", 4000);
    env.time.steady = load + 42;
    c.Tick();
    EXPECT_EQ(c.GetModel().state, Off);
}

TEST(LinkController, StatusIsReadEveryHalfSecondFromTheFirstTick) {
    LinkEnv env;
    env.writeStatus("work");
    LinkController c;
    c.autoStart = false;
    const double load = env.time.steady;
    c.Tick();
    EXPECT_TRUE(c.Status().running) << "the first tick reads at once";
    // The file says "quit" from here on, yet Status() keeps the result of the last read until the
    // next one is due.
    env.writeStatus("quit");
    env.time.steady = load + 0.4;
    c.Tick();
    EXPECT_TRUE(c.Status().running) << "no read before half a second";
    // The half second runs from the last read at 0, not from the last tick. If the tick at 0.4 had
    // restarted it, the next read would be due at 0.9 and the old status would still show here.
    env.time.steady = load + 0.5;
    c.Tick();
    EXPECT_FALSE(c.Status().running);
    EXPECT_EQ(c.Status().phase, "quit");
}

// The last four rows pin the limits of the length: 45 passes unchanged, 0 and -7 are raised to 1,
// and 1000 is cut to 480. The 30 in the bypass URL comes from the file when the app runs, and is
// the default when there is no file.
TEST(LinkController, UserCommandsOpenTheirUrlsAndStartAnAppThatIsNotRunning) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so one table can hold
        // calls with different arguments.
        void (*act)(LinkController&);
        const char* url;
    } cases[] = {
        {"break now", [](LinkController& c) { c.BreakNow(); }, "pausanne://break"},
        {"open", [](LinkController& c) { c.ShowApp(); }, "pausanne://show"},
        {"start bypass", [](LinkController& c) { c.StartBypass(); }, "pausanne://bypass?min=30"},
        {"end bypass", [](LinkController& c) { c.BypassEnd(); }, "pausanne://bypassEnd"},
        {"bypass length", [](LinkController& c) { c.SetBypassMinutes(45); }, "pausanne://set?bypassMin=45"},
        {"bypass length 0", [](LinkController& c) { c.SetBypassMinutes(0); }, "pausanne://set?bypassMin=1"},
        {"bypass length 1000", [](LinkController& c) { c.SetBypassMinutes(1000); }, "pausanne://set?bypassMin=480"},
        {"bypass length -7", [](LinkController& c) { c.SetBypassMinutes(-7); }, "pausanne://set?bypassMin=1"},
    };
    for (const bool running : {false, true}) {
        for (const Case& k : cases) {
            LinkEnv env;
            if (running) env.writeStatus("work", "\"bypassMin\":30");
            LinkController c;
            // With the automatic start off, any URL in the log and any Launching state can only
            // come from the command itself.
            c.autoStart = false;
            c.Tick();
            k.act(c);
            EXPECT_EQ(env.urls(), std::vector<std::string>{k.url}) << k.name;
            // No tick runs between the command and this check, so the command itself must record
            // the launch.
            EXPECT_STREQ(stateName(c.GetModel().state), running ? "Running" : "Launching")
                << k.name << (running ? " (app running)" : " (app not running)");
        }
    }
}

// While the app runs, a local choice hides the file's value for less than 4 s: 45 still shows at
// 3.9 s, and at 4.0 s the file's 30 is back. Without a running app the choice has no such limit
// and holds at 100 s. A 0 in the file counts as no value, so the local choice shows, or else the
// default of 30.
TEST(LinkController, ShownBypassMinutesFollowTheAppExceptRightAfterALocalChoice) {
    struct Case {
        const char* name;
        bool running;
        const char* fileBypassMin;  // null: the key is absent
        int32_t local;              // 0: no local choice
        double after;               // seconds after the local choice
        int32_t shown;
    } cases[] = {
        {"app running, no local choice", true, "30", 0, 0, 30},
        {"app running, local 45 just set", true, "30", 45, 0, 45},
        {"app running, local 45 after 3.9 s", true, "30", 45, 3.9, 45},
        {"app running, local 45 after 4 s", true, "30", 45, 4.0, 30},
        {"app running, file now says 45", true, "45", 45, 10, 45},
        {"app running, file 0", true, "0", 45, 10, 45},
        {"app not running, local 45 later", false, "30", 45, 100, 45},
        {"app not running, no local, file 0", false, "0", 0, 0, 30},
        {"app not running, no local, key missing", false, nullptr, 0, 0, 30},
        {"app not running, no local, file 90", false, "90", 0, 0, 90},
        {"app running, file 600 is shown unclamped", true, "600", 0, 0, 600},
    };
    for (const Case& k : cases) {
        LinkEnv env;
        const std::string extra = k.fileBypassMin ? std::string("\"bypassMin\":") + k.fileBypassMin : "";
        // A "quit" file still carries its bypassMin, which is why the row with 90 shows 90
        // although the app is not running.
        env.writeStatus(k.running ? "work" : "quit", extra);
        LinkController c;
        c.autoStart = false;
        c.Tick();
        // Skipped for 0, since SetBypassMinutes(0) would be a real choice of 1 minute.
        if (k.local) c.SetBypassMinutes(k.local);
        // No tick follows, so the step from 45 back to 30 must be worked out from the clock at the
        // moment of asking.
        env.time.steady += k.after;
        EXPECT_EQ(c.ShownBypassMinutes(), k.shown) << k.name;
        EXPECT_EQ(c.GetModel().bypassMinutes, k.shown) << k.name;
    }
    // The limit of 480 belongs to SetBypassMinutes alone. A length of 600 that came from the app
    // passes through StartBypass uncut.
    LinkEnv env;
    env.writeStatus("work", "\"bypassMin\":600");
    LinkController c;
    c.autoStart = false;
    c.Tick();
    c.StartBypass();
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://bypass?min=600"}) << "the app's value is sent as is";
}

// The first start uses up the chance whether or not the option is on at that moment. In the second
// case the option comes on only afterwards, and three more starts still open nothing.
TEST(LinkController, OnlyTheFirstTransportStartMayAskForARestart) {
    struct Case {
        const char* name;
        bool optionAtFirst, optionLater;
        int restarts;
    } cases[] = {
        {"option on", true, true, 1},
        {"option off at the first start, on later", false, true, 0},
        {"option off", false, false, 0},
    };
    for (const Case& k : cases) {
        LinkEnv env;
        env.writeStatus("work");
        LinkController c;
        c.autoStart = false;
        c.restartOnPlay = k.optionAtFirst;
        c.transportStarted = true;
        c.Tick();
        c.restartOnPlay = k.optionLater;
        // Three later starts, one second apart, with the file renewed each time so that the app
        // still counts as running. A restart for every start would log 4 URLs in the first case
        // instead of 1.
        for (int i = 0; i < 3; ++i) {
            env.time.steady += 1;
            env.writeStatus("work");
            c.transportStarted = true;
            c.Tick();
        }
        EXPECT_EQ(env.urls(), std::vector<std::string>(size_t(k.restarts), "pausanne://restart")) << k.name;
        EXPECT_FALSE(c.transportStarted) << k.name << ": every tick takes the flag";
    }
}

// `a` carries autoStart and `p` restartOnPlay, each as one digit. The first check also fixes the
// defaults: automatic start on, restart on play off.
TEST(LinkController, SavedOptionsAreSevenCharacters) {
    LinkEnv env;
    LinkController c;
    EXPECT_EQ(c.SaveState(), "a=1;p=0");
    c.autoStart = false;
    c.restartOnPlay = true;
    EXPECT_EQ(c.SaveState(), "a=0;p=1");
}

// The indexes are 0 de, 1 en, 2 es, 3 fr and 4 it, matched on the language part without regard to
// case. An app language outside these falls through to the system's. There only the first usable
// preference counts: LANGUAGE "pt_BR" ends in English (1) even though LANG names German.
TEST(LinkController, LanguageComesFromTheAppThenTheSystem) {
    struct Case {
        const char* lang;      // the app's "lang"; null: absent
        const char* language;  // LANGUAGE; null: unset
        const char* lcAll;
        const char* lang_env;  // LANG
        int32_t index;
    } cases[] = {
        {"EN-us", "de_DE:en", nullptr, nullptr, 1},
        {"de", nullptr, nullptr, "fr_FR.UTF-8", 0},
        {"pt-BR", "de_DE:en", nullptr, nullptr, 0},
        {"pt-BR", nullptr, "it_IT.UTF-8", nullptr, 4},
        {"pt-BR", nullptr, "C", "es_ES.UTF-8", 2},
        {"pt-BR", nullptr, "POSIX", "C.UTF-8", 1},
        {"pt-BR", "pt_BR", nullptr, "de_DE.UTF-8", 1},
        {nullptr, nullptr, nullptr, "fr_CA.UTF-8", 3},
        {"x", "", nullptr, "Fr", 3},
        {"", nullptr, nullptr, nullptr, 1},
    };
    for (const Case& k : cases) {
        LinkEnv env;
        EnvGuard a("LANGUAGE"), b("LC_ALL"), m("LC_MESSAGES"), l("LANG");
        // Null and "" differ here: null removes the variable, while "" leaves it set but empty, a
        // case that has its own row.
        auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        set("LANGUAGE", k.language);
        set("LC_ALL", k.lcAll);
        // LC_MESSAGES ranks between LC_ALL and LANG, so a value inherited from the shell would
        // override the LANG rows.
        unsetenv("LC_MESSAGES");
        set("LANG", k.lang_env);
        env.writeStatus("work", k.lang ? std::string("\"lang\":\"") + k.lang + "\"" : "");
        LinkController c;
        c.autoStart = false;
        c.Tick();
        EXPECT_EQ(c.GetModel().language, k.index)
            << "lang " << (k.lang ? k.lang : "(none)") << ", LANGUAGE " << (k.language ? k.language : "(unset)")
            << ", LC_ALL " << (k.lcAll ? k.lcAll : "(unset)") << ", LANG " << (k.lang_env ? k.lang_env : "(unset)");
    }
}

// The order is LANGUAGE, LC_ALL, LC_MESSAGES, LANG, passing over those that are unset, empty, "C"
// or "POSIX". Only the first entry of LANGUAGE's colon list is used: "de_DE:en" gives "de-DE",
// while ":de" starts with an empty entry and leaves the choice to LANG. The encoding and the
// "@euro" modifier are cut off, and the underscore becomes a hyphen.
TEST(LinkController, SystemLanguageIsTheFirstPreferenceThatIsNotCOrPosix) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        const char* code;
    } cases[] = {
        {"de_DE:en", "fr_FR.UTF-8", nullptr, nullptr, "de-DE"},
        {nullptr, "fr_FR.UTF-8", "it_IT", "es_ES", "fr-FR"},
        {nullptr, nullptr, "it_IT@euro", "es_ES", "it-IT"},
        {nullptr, nullptr, nullptr, "es_ES.UTF-8", "es-ES"},
        {"", "C", "POSIX", "C.UTF-8", ""},
        {":de", nullptr, nullptr, "en_GB", "en-GB"},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    EnvGuard a("LANGUAGE"), b("LC_ALL"), m("LC_MESSAGES"), l("LANG");
    for (const Case& k : cases) {
        // All four variables are set or removed in every round, so nothing carries over from the
        // row before.
        auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        set("LANGUAGE", k.language);
        set("LC_ALL", k.lcAll);
        set("LC_MESSAGES", k.lcMessages);
        set("LANG", k.lang);
        EXPECT_EQ(SystemLanguage(), k.code) << (k.language ? k.language : "-") << " " << (k.lcAll ? k.lcAll : "-") << " "
                                           << (k.lcMessages ? k.lcMessages : "-") << " " << (k.lang ? k.lang : "-");
    }
}

// The link view through the headless driver: which area a point hits, what a click, drag,
// wheel or typed number sends, and the frames of every state in three languages (written to
// build/test-artifacts/pausanne/ to be looked at), with the pixels that tell the states apart.
#include "editor_fixture.h"
#include "pixel_near.h"

#include <filesystem>
#include <map>

using iplug::igraphics::IMouseMod;
using link_test::EnvGuard;
using link_test::LinkEnv;
using link_test::Plugin;
using pausanne_link::Model;
using pausanne_link::ui::Hit;
using pausanne_link::ui::HitAt;

namespace {

// The arguments are left button, right button and shift, so kShift is a left press with shift
// held.
const IMouseMod kLeft(true), kShift(true, false, true), kRight(false, true);

const char* hitName(Hit h) {
    // Indexed by the enum's value, so the order has to follow Hit exactly. Names are compared
    // instead of numbers to make a failed check readable.
    static const char* const names[] = {"None", "AutoStart", "RestartOnPlay", "BreakNow",
                                        "OpenApp", "Minutes", "StartBypass", "EndBypass"};
    return names[int(h)];
}

// A plug-in with its editor open, after its first tick, one frame drawn.
struct Open {
    // Declared before the plug-in, so it exists before p is made and is destroyed after it.
    LinkEnv env;
    Plugin p;
    explicit Open(const std::string& phase = "", const std::string& extra = "") {
        // Written before the plug-in exists, so that the first tick already finds it. An empty
        // phase writes no file, which leaves the link in the Off state.
        if (!phase.empty()) env.writeStatus(phase, extra);
        // A constructor can't use the ASSERT macros, so a failure returns early and the test finds
        // out through ok().
        if (!p.create() || !p.openEditor()) return;
        // Keeps the link from sending a start of its own, which would turn up in the address lists
        // the tests compare.
        p.plug->controller.autoStart = false;
        // The tick has to come before the frame: the view tests hits against the model it took
        // over when it last drew.
        p.idleAt(env, env.time.steady);
        p.frame();
    }
    bool ok() const { return p.view != nullptr; }
};

}  // namespace

// Areas include their left and top edges and exclude the right and bottom ones. BREAK NOW spans x
// 22 to 404 and y 266 to 320, so 403.9 hits and 404 misses. The two option rows meet at y 128,
// which belongs to the lower one. In a bypass END covers x 596 to 682, over the right part of the
// minutes field, the gap after it and START.
TEST(LinkView, PointsHitTheirAreasWithLowerEdgesInAndUpperEdgesOut) {
    Model idle;  // the default model: Off
    Model bypass;
    bypass.state = pausanne_link::Running;
    bypass.running = true;
    bypass.phase = "bypass";
    struct Case {
        float x, y;
        Hit normal, inBypass;
    } cases[] = {
        {22, 266, Hit::BreakNow, Hit::BreakNow},     {403.9f, 319.9f, Hit::BreakNow, Hit::BreakNow},
        {404, 300, Hit::None, Hit::None},            {21.9f, 300, Hit::None, Hit::None},
        {418, 266, Hit::OpenApp, Hit::OpenApp},      {698, 300, Hit::None, Hit::None},
        {300, 320, Hit::None, Hit::None},            {434, 70, Hit::AutoStart, Hit::AutoStart},
        {681.9f, 127.9f, Hit::AutoStart, Hit::AutoStart}, {434, 128, Hit::RestartOnPlay, Hit::RestartOnPlay},
        {500, 185.9f, Hit::RestartOnPlay, Hit::RestartOnPlay}, {500, 186, Hit::None, Hit::None},
        {562, 201, Hit::Minutes, Hit::Minutes},      {595.9f, 215, Hit::Minutes, Hit::Minutes},
        {596, 215, Hit::Minutes, Hit::EndBypass},    {619.9f, 228.9f, Hit::Minutes, Hit::EndBypass},
        {620, 215, Hit::None, Hit::EndBypass},       {626, 215, Hit::StartBypass, Hit::EndBypass},
        {681.9f, 215, Hit::StartBypass, Hit::EndBypass}, {682, 215, Hit::None, Hit::None},
        {600, 229, Hit::None, Hit::None},            {561.9f, 215, Hit::None, Hit::None},
        {100, 100, Hit::None, Hit::None},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(hitName(HitAt(idle, c.x, c.y)), hitName(c.normal)) << c.x << "," << c.y;
        EXPECT_STREQ(hitName(HitAt(bypass, c.x, c.y)), hitName(c.inBypass)) << c.x << "," << c.y << " in bypass";
    }
    Model lower = bypass;
    // With a capital B it isn't the bypass phase, so the point that would be END belongs to the
    // minutes field again.
    lower.phase = "Bypass";
    EXPECT_EQ(HitAt(lower, 600, 215), Hit::Minutes) << "the phase must match exactly";
}

TEST(LinkView, ClicksActOnlyWhenReleasedOverThePressedArea) {
    struct Case {
        const char* name;
        float downX, downY, upX, upY;
        IMouseMod mod;
        std::vector<std::string> urls;
    } cases[] = {
        {"BREAK NOW", 200, 290, 200, 290, kLeft, {"pausanne://break"}},
        {"OPEN", 558, 293, 558, 293, kLeft, {"pausanne://show"}},
        {"START", 654, 215, 654, 215, kLeft, {"pausanne://bypass?min=30"}},
        {"BREAK NOW released over OPEN", 200, 290, 558, 293, kLeft, {}},
        {"right button on BREAK NOW", 200, 290, 200, 290, kRight, {}},
        {"empty area", 100, 100, 100, 100, kLeft, {}},
        {"minutes field click", 591, 215, 591, 215, kLeft, {}},
    };
    for (const Case& c : cases) {
        // A new plug-in for each case, so that neither sent addresses nor the Launching state
        // carry over to the next.
        Open o;
        ASSERT_TRUE(o.ok());
        o.p.win->mouseDown(c.downX, c.downY, c.mod);
        // Only the left button may begin a press or a drag, which has to be checked before the
        // release clears the fields.
        if (!c.mod.L) {
            EXPECT_EQ(o.p.view->pressed, Hit::None) << c.name;
            EXPECT_FALSE(o.p.view->dragging) << c.name;
        }
        o.p.win->mouseUp(c.upX, c.upY, c.mod);
        EXPECT_EQ(o.p.view->pressed, Hit::None) << c.name << ": the release clears the press";
        EXPECT_EQ(o.env.urls(), c.urls) << c.name;
        // The app isn't running here, so sending a command also moves the link to Launching; a
        // click that sends nothing must leave it Off.
        EXPECT_EQ(o.p.model().state, c.urls.empty() ? pausanne_link::Off : pausanne_link::Launching) << c.name;
    }
}

TEST(LinkView, OptionRowsFlipTheirOptions) {
    Open o;
    ASSERT_TRUE(o.ok());
    // Open switched this option off; the steps begin with it on. Each row is clicked at two
    // places, x 500 and x 663, and each click flips only that row's option, so the second click
    // undoes the first.
    o.p.plug->controller.autoStart = true;
    struct Step {
        float x, y;
        bool autoStart, restartOnPlay;
    } steps[] = {{500, 90, false, false}, {663, 99, true, false}, {500, 150, true, true}, {663, 157, true, false}};
    for (const Step& s : steps) {
        o.p.win->click(s.x, s.y);
        EXPECT_EQ(o.p.plug->controller.autoStart.load(), s.autoStart) << s.x << "," << s.y;
        EXPECT_EQ(o.p.plug->controller.restartOnPlay.load(), s.restartOnPlay) << s.x << "," << s.y;
    }
    EXPECT_TRUE(o.env.urls().empty());
}

// The distance counts from the press, and the length starts at 30. Four pixels make one minute, so
// 40 up gives 40, and 3 up gives no change. With shift the same 40 pixels give only 3 minutes. The
// result is held between 1 and 480: 200 down would be -20 and becomes 1.
TEST(LinkView, DraggingTheMinutesFieldSendsTheNewLengthOnceAtTheRelease) {
    struct Case {
        const char* name;
        std::vector<float> path;  // pointer y after each move, from 215
        IMouseMod mod;
        std::vector<std::string> urls;
    } cases[] = {
        {"40 up", {195, 175}, kLeft, {"pausanne://set?bypassMin=40"}},
        {"40 up with shift", {175}, kShift, {"pausanne://set?bypassMin=33"}},
        {"200 down", {415}, kLeft, {"pausanne://set?bypassMin=1"}},
        {"4000 up", {-3785}, kLeft, {"pausanne://set?bypassMin=480"}},
        {"up and back", {175, 215}, kLeft, {}},
        {"less than a step", {212}, kLeft, {}},
        {"11 up with shift", {204}, kShift, {}},
    };
    for (const Case& c : cases) {
        Open o;
        ASSERT_TRUE(o.ok());
        o.p.win->mouseDown(591, 215, c.mod);
        ASSERT_TRUE(o.p.view->dragging) << c.name;
        for (float y : c.path) o.p.win->mouseDrag(591, y, c.mod);
        // A move too small to change anything may leave dragMoved unset, and then there is no drag
        // value for the field to show.
        if (o.p.view->dragMoved) {
            o.p.frame();
            EXPECT_EQ(o.p.view->model.bypassMinutes, o.p.view->dragMinutes) << c.name << ": the field shows the drag";
        }
        EXPECT_TRUE(o.env.urls().empty()) << c.name << ": nothing is sent during the drag";
        o.p.win->mouseUp(591, c.path.back(), c.mod);
        EXPECT_FALSE(o.p.view->dragging) << c.name;
        // The release sends only a length that differs from the one at the press, so dragging up
        // and back to 215 sends nothing.
        EXPECT_EQ(o.env.urls(), c.urls) << c.name;
    }
}

// One wheel step is 5 minutes, or 1 with shift, held between 1 and 480: 3 - 5 becomes 1, and 478 +
// 10 becomes 480. The wheel acts only over the field and only with a delta other than 0.
TEST(LinkView, ScrollingOverTheMinutesFieldStepsTheLength) {
    struct Case {
        const char* name;
        const char* fileBypassMin;  // the app (not running) last said this
        float x, delta;
        IMouseMod mod;
        std::vector<std::string> urls;
    } cases[] = {
        {"up", "30", 591, 1, IMouseMod(), {"pausanne://set?bypassMin=35"}},
        {"up with shift", "30", 591, 1, IMouseMod(false, false, true), {"pausanne://set?bypassMin=31"}},
        {"down from 3", "3", 591, -1, IMouseMod(), {"pausanne://set?bypassMin=1"}},
        {"up from 478", "478", 591, 2, IMouseMod(), {"pausanne://set?bypassMin=480"}},
        {"no delta", "30", 591, 0, IMouseMod(), {}},
        {"over START", "30", 654, 1, IMouseMod(), {}},
        {"over the card", "30", 200, 1, IMouseMod(), {}},
    };
    for (const Case& c : cases) {
        // With phase "quit" the app doesn't count as running, but the other fields are still read,
        // so the step starts from the bypassMin in the file.
        Open o("quit", std::string("\"bypassMin\":") + c.fileBypassMin);
        ASSERT_TRUE(o.ok());
        o.p.win->wheel(c.x, 215, c.delta, c.mod);
        EXPECT_EQ(o.env.urls(), c.urls) << c.name;
    }
}

// Reads a leading whole number and ignores what follows, so "45 min" gives 45; blanks and a plus
// sign in front are accepted. 600 is cut to 480, whereas zero, negative numbers and text without a
// number are dropped and not raised to 1.
TEST(LinkView, TypedMinutesSetTheLengthWhenTheyArePositive) {
    struct Case {
        const char* typed;
        std::vector<std::string> urls;
    } cases[] = {
        {"90", {"pausanne://set?bypassMin=90"}}, {"600", {"pausanne://set?bypassMin=480"}},
        {"45 min", {"pausanne://set?bypassMin=45"}}, {" +7", {"pausanne://set?bypassMin=7"}},
        {"0", {}}, {"-5", {}}, {"abc", {}}, {"", {}},
    };
    for (const Case& c : cases) {
        Open o;
        ASSERT_TRUE(o.ok());
        o.p.win->doubleClick(591, 215);
        ASSERT_TRUE(o.p.win->textEntryOpen()) << c.typed;
        EXPECT_EQ(o.p.win->textEntryInitial(), "30");
        // The entry lies 3 pixels inside the field on each side: the field runs from 562 to 620
        // and from 201 to 229, the entry from 565 to 617 and from 204 to 226.
        const auto& r = o.p.win->textEntryBounds();
        EXPECT_EQ(r.L, 565);
        EXPECT_EQ(r.T, 204);
        EXPECT_EQ(r.R, 617);
        EXPECT_EQ(r.B, 226);
        EXPECT_STREQ(o.p.win->textEntryStyle().mFont, "Rajdhani");
        EXPECT_EQ(o.p.win->textEntryStyle().mSize, 17);
        o.p.win->typeText(c.typed);
        EXPECT_EQ(o.env.urls(), c.urls) << "typed \"" << c.typed << "\"";
    }
    Open o;
    ASSERT_TRUE(o.ok());
    o.p.win->doubleClick(200, 100);
    EXPECT_FALSE(o.p.win->textEntryOpen()) << "a double click outside the field opens no entry";
    o.p.win->doubleClick(591, 215);
    // Closes the entry without a value, so the list below can only hold what the button sent.
    o.p.win->cancelText();
    // One address for two presses: the first click acts, the second press arrives as a double
    // click and does nothing.
    o.p.win->doubleClick(200, 290);  // BREAK NOW: its second press is a double click, no action
    EXPECT_EQ(o.env.urls(), std::vector<std::string>{"pausanne://break"});
}

TEST(LinkView, DuringABypassTheFieldsLeftPartStillWorksAndTheRestIsEnd) {
    Open o("bypass", "\"bypassMin\":30,\"bypassRemainingMs\":600000");
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(o.p.model().state, pausanne_link::Running);
    // Stand-ins run side by side; each is let finish so that the log keeps the order of calls.
    o.p.win->wheel(580, 215, 1);
    o.env.settle();
    // x 600 lies in the field's normal width as well as in END, and END has to win. The double
    // click at 570 is left of END's edge at 596 and still opens the entry.
    o.p.win->click(600, 215);
    o.p.win->doubleClick(570, 215);
    EXPECT_TRUE(o.p.win->textEntryOpen());
    o.p.win->cancelText();
    EXPECT_EQ(o.env.urls(), (std::vector<std::string>{"pausanne://set?bypassMin=35", "pausanne://bypassEnd"}));
}

// A view built by hand and never drawn has not yet taken over the controller's model. The link is
// already in a bypass, but the same point that is END in the test above still counts as the
// minutes field.
TEST(LinkView, EndIsNotHitBeforeTheFirstFrame) {
    LinkEnv env;
    env.writeStatus("bypass");
    Plugin p;
    ASSERT_TRUE(p.create());
    p.plug->controller.autoStart = false;
    p.idleAt(env, env.time.steady);
    pausanne_link::LinkView view(iplug::igraphics::IRECT(0, 0, 720, 372), &p.plug->controller);
    view.OnMouseDown(600, 215, kLeft);
    EXPECT_EQ(view.pressed, Hit::Minutes) << "the cached model is still the default";
}

TEST(LinkView, BreakNowDuringABreakSendsNothing) {
    Open o("break", "\"breakMin\":10,\"breakRemainingMs\":120000");
    ASSERT_TRUE(o.ok());
    // The click at 558, 293 that follows shows that clicks do get through, so the missing break
    // address is the phase's doing.
    o.p.win->click(200, 290);
    o.p.win->click(558, 293);
    EXPECT_EQ(o.env.urls(), std::vector<std::string>{"pausanne://show"});
}

TEST(LinkView, FramesOfEveryStateInThreeLanguages) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(KV_BINARY_DIR) / "test-artifacts" / "pausanne";
    fs::create_directories(out);
    const std::string work = R"("idle":false,"remainingMs":1234000,"totalMs":3000000,"workMin":50,"breakMin":10,"breaksToday":3)";
    for (const char* lang : {"en", "de", "fr"}) {
        EnvGuard language("LANGUAGE");
        // Set before the plug-in is created, so the language is in place when it starts. The guard
        // lives for one turn of the loop.
        setenv("LANGUAGE", lang, 1);
        LinkEnv env;
        Plugin p;
        ASSERT_TRUE(p.create());
        ASSERT_TRUE(p.openEditor());
        const double load = env.time.steady;
        // Pixels are kept by state name, because the checks at the end compare frames that were
        // drawn at different times.
        std::map<std::string, kv::canvas::Rgba> glow, field, end;
        auto shoot = [&](const std::string& state) {
            p.frame();
            std::string error;
            EXPECT_TRUE(p.win->writePng((out / (state + "-" + lang + ".png")).string(), error)) << error;
            EXPECT_EQ(p.win->pixelWidth(), 720);
            EXPECT_EQ(p.win->pixelHeight(), 372);
            // Three points chosen from the hit areas: 3 pixels left of BREAK NOW at half its
            // height, the part of the minutes field that END doesn't cover, and a spot inside END
            // near its lower edge.
            glow[state] = p.win->pixel(19, 293);
            field[state] = p.win->pixel(570, 215);
            end[state] = p.win->pixel(605, 224);
        };
        p.idleAt(env, load);
        shoot("off");
        // Auto start is still on here, as this test doesn't use Open. After 2.5 s without a status
        // file the link launches the app, and 25 s later, still without one, it reports it as
        // missing.
        p.idleAt(env, load + 2.5);
        EXPECT_EQ(p.model().state, pausanne_link::Launching);
        shoot("launching");
        p.idleAt(env, load + 27.5);
        EXPECT_EQ(p.model().state, pausanne_link::Missing);
        shoot("missing");
        struct Running {
            const char* name;
            const char* phase;
            std::string extra;
        } running[] = {
            {"work", "work", work},
            {"work-idle", "work", R"("idle":true,"remainingMs":600000,"totalMs":3000000,"workMin":50,"breakMin":10,"breaksToday":1)"},
            {"break", "break", R"("breakRemainingMs":300000,"breakMin":10,"breaksToday":2)"},
            {"bypass", "bypass", R"("bypassRemainingMs":900000,"bypassMin":30)"},
            {"stopped", "stopped", R"("workMin":50,"breakMin":10)"},
        };
        double t = load + 28;
        for (const Running& r : running) {
            // A fresh status takes the link straight from Missing to Running. Time moves on by
            // half a second for each phase, enough for the next idle call to tick and read the new
            // file.
            env.writeStatus(r.phase, r.extra);
            p.idleAt(env, t += 0.5);
            EXPECT_EQ(p.model().state, pausanne_link::Running) << r.name;
            shoot(r.name);
        }
        // BREAK NOW glows outside its body except during a break.
        EXPECT_GT(glow["off"].g, glow["break"].g + 5) << lang;
        EXPECT_GT(glow["work"].g, glow["break"].g + 5) << lang;
        // During a bypass the field's place is empty card and END is drawn.
        EXPECT_TRUE(link_test::near(field["work"], 16, 18, 21, 2)) << "field fill in the work phase";
        EXPECT_TRUE(link_test::near(field["bypass"], 22, 23, 26, 2)) << "card fill where the field was";
        EXPECT_TRUE(link_test::near(end["bypass"], 15, 42, 45, 2)) << "END body";
        EXPECT_FALSE(link_test::near(end["work"], 15, 42, 45, 2)) << "no END outside a bypass";
    }
}

TEST(LinkView, HoverFollowsThePointerAndClearsWhenItLeaves) {
    Open o;
    ASSERT_TRUE(o.ok());
    struct Step {
        float x, y;
        Hit hover;
    } steps[] = {{654, 215, Hit::StartBypass}, {591, 215, Hit::Minutes}, {558, 293, Hit::OpenApp},
                 {200, 100, Hit::None},        {500, 90, Hit::AutoStart}};
    for (const Step& s : steps) {
        o.p.win->mouseMove(s.x, s.y);
        EXPECT_STREQ(hitName(o.p.view->hover), hitName(s.hover)) << s.x << "," << s.y;
    }
    // Leaving sends no further position, so the area under the last point, AutoStart, would stay
    // highlighted unless the view cleared it.
    o.p.win->leave();
    EXPECT_EQ(o.p.view->hover, Hit::None);
    EXPECT_TRUE(o.env.urls().empty()) << "hovering sends nothing";
}

// The link view's drawing straight onto a canvas: the pixels that tell a dimmed BREAK NOW, an
// exact phase match, the progress bar's ends and the pressed colours apart.
#include "link_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pixel_near.h"
using namespace pausanne_link;
using pausanne_link::ui::Hit;

namespace {

// Owns one drawing context that a test reuses for all its rows. Each draw() paints a whole frame,
// and at() then reads the result of the latest one.
struct Canvas {
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    Canvas() {
        // Faces as the editor loads them; without them the shapes under test are the same.
        for (const auto& [id, file] : {std::pair{"Michroma", "Michroma-Regular.ttf"}, std::pair{"Saira", "Saira-Medium.ttf"},
                                       std::pair{"Rajdhani", "Rajdhani-SemiBold.ttf"}})
            nvgCreateFont(vg, id, (std::string(KV_SOURCE_DIR "/third_party/fonts/") + file).c_str());
    }
    ~Canvas() { nvgDeleteCanvas(vg); }
    void draw(const Model& m, Hit hover = Hit::None, Hit pressed = Hit::None) {
        // At a pixel ratio of 1, the coordinates given to at() are the same units the view draws
        // in.
        nvgBeginFrame(vg, 720, 372, 1);
        // \xC2\xB7 is the UTF-8 middle dot. The blank after each one also ends the hex escape,
        // which would otherwise take in a following letter such as A or C.
        ui::Draw(vg, m, hover, pressed, "VST3 \xC2\xB7 AU \xC2\xB7 CLAP \xC2\xB7 ");
        nvgEndFrame(vg);
    }
    kv::canvas::Rgba at(int x, int y) { return kv::canvas::pixel(vg, x, y); }
};

// Sets both `state` and `running`; the cases for an app that is not running clear both again and
// keep the phase.
Model running(const char* phase) {
    Model m;
    m.state = Running;
    m.running = true;
    m.phase = phase;
    return m;
}

}  // namespace

TEST(LinkDrawing, BreakNowIsDimmedOnlyDuringAnExactBreakWhileRunning) {
    Canvas c;
    // The reference is sampled from the dimmed drawing itself, where the spot beside the button
    // has no glow. The rows that are not dimmed must then come out brighter than this.
    const kv::canvas::Rgba background = [&] {
        c.draw(running("break"));
        return c.at(19, 293);
    }();
    struct Case {
        const char* name;
        Model model;
        bool dimmed;
    } cases[] = {
        {"break", running("break"), true},
        {"Break", running("Break"), false},
        {"break with a trailing blank", running("break "), false},
        {"work", running("work"), false},
        {"not running, last phase break", [] {
             Model m = running("break");
             m.state = Off;
             m.running = false;
             return m;
         }(), false},
    };
    for (const Case& k : cases) {
        c.draw(k.model);
        // Both points lie on one row at the button's left edge: x 19 is just outside it, where the
        // glow falls, and x 23 is on the outline.
        const kv::canvas::Rgba glow = c.at(19, 293), outline = c.at(23, 293);
        if (k.dimmed) {
            EXPECT_EQ(glow, background) << k.name << ": no glow";
            EXPECT_LT(outline.g, 150) << k.name << ": outline at alpha 90";
        } else {
            EXPECT_GT(glow.g, background.g + 5) << k.name << ": glow";
            EXPECT_GT(outline.g, 200) << k.name << ": full outline";
        }
    }
}

// Pressed wins over everything, even on a dimmed button. Hover counts only when the button is not
// dimmed: the same hover gives 18, 52, 56 during work but the resting 15, 42, 45 during a break.
TEST(LinkDrawing, PressedBreakNowShowsItsColourEvenWhenDimmed) {
    Canvas c;
    struct Case {
        const char* phase;
        Hit hover, pressed;
        int r, g, b;
    } cases[] = {
        {"break", Hit::None, Hit::BreakNow, 22, 64, 68},
        {"break", Hit::BreakNow, Hit::None, 15, 42, 45},
        {"work", Hit::None, Hit::None, 15, 42, 45},
        {"work", Hit::BreakNow, Hit::None, 18, 52, 56},
        {"work", Hit::BreakNow, Hit::BreakNow, 22, 64, 68},
    };
    for (const Case& k : cases) {
        c.draw(running(k.phase), k.hover, k.pressed);
        // Green separates the three body colours best, at 42, 52 and 64; red moves by only 3
        // between rest and hover.
        EXPECT_TRUE(link_test::near(c.at(40, 310), k.r, k.g, k.b, 3))
            << k.phase << " hover " << int(k.hover) << " pressed " << int(k.pressed);
    }
}

// The work bar grows with the time elapsed: 999 of 1000 ms remaining is a fraction of 0.001, under
// one point wide, yet x 43 must be covered. 2000 of 1000 remaining would be a negative fraction
// and draws nothing.
TEST(LinkDrawing, ProgressBarShowsAtLeastFourPointsAndNeverMoreThanItsTrack) {
    Canvas c;
    struct Case {
        const char* name;
        Model model;
        bool start, end;  // bar drawn at x 43 and at x 382
    };
    auto work = [](double remaining, double total) {
        Model m = running("work");
        m.remainingMs = remaining;
        m.totalMs = total;
        return m;
    };
    // The break bar shows the time remaining, and its length is in minutes: 900000 ms against 10
    // minutes (600000 ms) is 1.5, which is held to a full bar. A length of 0 draws none.
    auto brk = [](double remaining, int32_t minutes) {
        Model m = running("break");
        m.breakRemainingMs = remaining;
        m.breakMin = minutes;
        return m;
    };
    const Case cases[] = {
        {"total 0", work(1000, 0), false, false},
        {"fraction 0.001", work(999, 1000), true, false},
        {"half", work(500, 1000), true, false},
        {"remaining above total", work(2000, 1000), false, false},
        {"break longer than its length", brk(900000, 10), true, true},
        {"break without a length", brk(900000, 0), false, false},
    };
    for (const Case& k : cases) {
        c.draw(k.model);
        // 45, 47, 51 is the empty track, so any other colour at the point means the bar covers it.
        EXPECT_EQ(!link_test::near(c.at(43, 234), 45, 47, 51, 3), k.start) << k.name;
        EXPECT_EQ(!link_test::near(c.at(382, 234), 45, 47, 51, 3), k.end) << k.name;
    }
}

// The last phase alone does not bring up END: with the app not running, a leftover "bypass" shows
// the field and START as usual.
TEST(LinkDrawing, BypassRowShowsEndInPlaceOfFieldAndStart) {
    Canvas c;
    struct Case {
        const char* name;
        Model model;
        bool end;
    } cases[] = {
        {"bypass", running("bypass"), true},
        {"work", running("work"), false},
        {"not running, last phase bypass", [] {
             Model m = running("bypass");
             m.state = Off;
             m.running = false;
             return m;
         }(), false},
    };
    for (const Case& k : cases) {
        c.draw(k.model);
        // Each point is compared with a yes or no, so every row checks both that the right
        // controls are there and that the others are gone.
        EXPECT_EQ(link_test::near(c.at(570, 215), 22, 23, 26, 3), k.end) << k.name << ": card where the field was";
        EXPECT_EQ(link_test::near(c.at(605, 224), 15, 42, 45, 3), k.end) << k.name << ": END body";
        EXPECT_EQ(link_test::near(c.at(630, 224), 42, 44, 48, 3), !k.end) << k.name << ": START body";
    }
}

// KV Ambrit's window logic without painting: which hit area takes a press, overlays, drags,
// wheel and keys, and the kit's text helpers.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using ambrit_ui::MainView;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

namespace {

struct ViewFixture : ::testing::Test {
    std::unique_ptr<KVAmbrit> app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
    // Built on a reference to the app, so it is declared after it and destroyed first.
    MainView view{IRECT(0, 0, 1584, 992), *app};
};

using ViewTest = ViewFixture;

}  // namespace

TEST_F(ViewTest, APressCallsOnlyTheTopmostAreaThatContainsIt) {
    struct Case {
        float x, y;
        int called;  // -1 none
    };
    // Where the areas overlap, from 10 to 20, the one added later wins. Left and top edges belong
    // to an area, right and bottom edges do not: (10, 10) hits the second, (30, 30) hits nothing.
    // (0, 0) goes to the first area although the all-zero one was added last.
    for (const Case& c : {Case{15, 15, 1}, Case{5, 5, 0}, Case{25, 25, 1}, Case{30, 30, -1}, Case{10, 10, 1},
                          Case{20, 20, 1}, Case{0, 0, 0}}) {
        int called = -1;
        view.hits.clear();
        view.Hit(IRECT(0, 0, 20, 20), [&](float, float, const IMouseMod&) { called = 0; });
        view.Hit(IRECT(10, 10, 30, 30), [&](float, float, const IMouseMod&) { called = 1; });
        view.Hit(IRECT(), [&](float, float, const IMouseMod&) { called = 2; });  // all zero: never hit
        view.OnMouseDown(c.x, c.y, IMouseMod(true));
        EXPECT_EQ(called, c.called) << c.x << "," << c.y;
    }
}

TEST_F(ViewTest, ARightPressOnAButtonIsTakenAndIgnoredWhileHitAreasSeeIt) {
    int clicks = 0, rightHits = 0;
    // Adds the right-button flag, so a left press reaching this area would count as 0.
    view.Hit(IRECT(0, 0, 100, 100), [&](float, float, const IMouseMod& m) { rightHits += m.R; });
    view.Click(IRECT(50, 50, 100, 100), [&] { ++clicks; });
    view.OnMouseDown(60, 60, IMouseMod(false, true));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(rightHits, 0);  // the button on top took the press
    view.OnMouseDown(10, 10, IMouseMod(false, true));
    EXPECT_EQ(rightHits, 1);
    view.OnMouseDown(60, 60, IMouseMod(true));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ViewTest, APressOutsideAnOpenOverlayOnlyClosesIt) {
    int clicks = 0;
    view.Click(IRECT(0, 0, 100, 100), [&] { ++clicks; });
    view.gearOpen = true;
    view.gearRect = IRECT(200, 200, 300, 300);
    // The press misses gearRect but lies on the button. It closes the overlay and is used up by
    // that, so clicks stays 0.
    view.OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_FALSE(view.gearOpen);
    EXPECT_EQ(clicks, 0);
    view.fileFader = 3;
    view.fileFaderRect = IRECT(200, 200, 300, 300);
    view.OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(view.fileFader, -1);
    EXPECT_EQ(clicks, 0);
    // With both overlays closed the same press reaches the button, which shows that it was there
    // to be hit all along.
    view.OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ViewTest, ATrimDragMovesInTenthsStopsAtTwelveAndCrawlsWithShift) {
    struct Case {
        float up;
        bool fine;
        int side;
        double expected;
    };
    // The expected values fit 3 units per 32 pixels: 100 pixels make 9.375, rounded to 9.4, and
    // with shift a tenth of it, 0.9375, rounded to 0.9. 400 pixels would make 37.5 and stop at 12;
    // 0.4 pixels round to nothing.
    for (const Case& c : {Case{100, false, 0, 9.4}, Case{100, true, 0, 0.9}, Case{-32, false, 1, -3.0},
                          Case{400, false, 1, 12.0}, Case{-400, false, 0, -12.0}, Case{0.4f, false, 0, 0.0}}) {
        app->engine.trimA = app->engine.trimB = 0;
        view.hits.clear();
        // The hit area itself starts the drag by recording the side, the press position and the
        // starting value; OnMouseDrag then works from these.
        view.Hit(IRECT(0, 0, 50, 500), [&](float, float y, const IMouseMod&) {
            view.drag = 4;
            view.dragIndex = c.side;
            view.dragFrom = y;
            view.dragStart = 0;
        });
        view.OnMouseDown(10, 450, IMouseMod(true));
        // Window y grows downwards, so an upward move is subtracted.
        view.OnMouseDrag(10, 450 - c.up, 0, -c.up, IMouseMod(true, false, c.fine));
        const double got = c.side == 0 ? app->engine.trimA : app->engine.trimB;
        EXPECT_NEAR(got, c.expected, 1e-9) << c.up << (c.fine ? " fine" : "");
        // Releasing must return drag to 0, the value for no drag, or later moves would go on
        // changing the trim.
        view.OnMouseUp(10, 450 - c.up, IMouseMod(true));
        EXPECT_EQ(view.drag, 0);
    }
}

TEST_F(ViewTest, DoubleClickOnATrimResetsItAndCancelsItsValueEntry) {
    view.trimRect[0] = IRECT(100, 100, 120, 200);
    view.trimRect[1] = IRECT(200, 100, 220, 200);
    app->engine.trimA = 4.2;
    app->engine.trimB = -2.0;
    // 0 stands for an open entry on side A and -1 for none, so the double click has to close it as
    // well as reset the trim.
    view.trimEntry = 0;
    view.OnMouseDblClick(98, 150, IMouseMod(true));  // within the 4-pixel margin
    EXPECT_EQ(app->engine.trimA, 0.0);
    EXPECT_EQ(app->engine.trimB, -2.0);
    EXPECT_EQ(view.trimEntry, -1);
    // Far from both trims, so B keeps its value.
    view.OnMouseDblClick(500, 500, IMouseMod(true));
    EXPECT_EQ(app->engine.trimB, -2.0);
}

TEST_F(ViewTest, TheWheelStepsTrimsByATenthAndScrollsTheSourcesWithinTheList) {
    view.trimRect[1] = IRECT(200, 100, 220, 200);
    // A step up would give 12.05 and is held at 12; the step down then starts from 12, not from
    // the value before the limit.
    app->engine.trimB = 11.95;
    view.OnMouseWheel(210, 150, IMouseMod(), 1);
    EXPECT_DOUBLE_EQ(app->engine.trimB, 12.0);
    view.OnMouseWheel(210, 150, IMouseMod(), -1);
    EXPECT_NEAR(app->engine.trimB, 11.9, 1e-9);

    view.sourcesRect = IRECT(1224, 300, 1584, 700);
    struct Case {
        int entries;
        int downs;
        int scroll;
    };
    // The limits fit eight visible rows: 20 entries scroll to 12 at most however often the wheel
    // turns, while 5 or 8 entries do not scroll at all.
    for (const Case& c : {Case{5, 3, 0}, Case{8, 2, 0}, Case{20, 30, 12}, Case{20, 4, 4}}) {
        app->engine.library.entries.assign(std::size_t(c.entries), kelvane::MixFile{});
        view.sourceScroll = 0;
        for (int i = 0; i < c.downs; ++i) view.OnMouseWheel(1300, 400, IMouseMod(), -1);
        EXPECT_EQ(view.sourceScroll, c.scroll) << c.entries << " entries";
        // One step back moves at once, so wheel steps beyond the end were not stored up; at the
        // top the position stays 0.
        view.OnMouseWheel(1300, 400, IMouseMod(), 1);
        EXPECT_EQ(view.sourceScroll, std::max(0, c.scroll - 1));
    }
}

TEST_F(ViewTest, KeysQueueTransportCommandsExceptWhileTheAboutCardIsOpen) {
    struct Case {
        int vk;
        bool handled;
        std::uint64_t commands;  // records queued for the renderer
    };
    // The down arrow is handled but queues nothing, as the source list is empty. A letter and
    // Escape are left to others.
    for (const Case& c : {Case{iplug::kVK_SPACE, true, 1}, Case{iplug::kVK_LEFT, true, 1},
                          Case{iplug::kVK_RIGHT, true, 2}, Case{iplug::kVK_DOWN, true, 0},
                          Case{'A', false, 0}, Case{iplug::kVK_ESCAPE, false, 0}}) {
        // Nothing drains the queue here, since no audio block is processed, so the growth in
        // unread records is what the key queued.
        const std::uint64_t before = app->renderer.commands.unread();
        EXPECT_EQ(view.HandleKey(iplug::IKeyPress("", c.vk)), c.handled) << c.vk;
        // The right arrow sends the gains first (one record) and then the switch.
        EXPECT_GE(app->renderer.commands.unread() - before, c.commands ? 1u : 0u) << c.vk;
        if (c.commands == 0) {
            EXPECT_EQ(app->renderer.commands.unread(), before) << c.vk;
        }
    }
    // Space was handled above; with the card open it must be refused and queue nothing.
    view.aboutOpen = true;
    const std::uint64_t before = app->renderer.commands.unread();
    EXPECT_FALSE(view.HandleKey(iplug::IKeyPress(" ", iplug::kVK_SPACE)));
    EXPECT_EQ(app->renderer.commands.unread(), before);
}

TEST_F(ViewTest, SteppingThroughAnEmptyOrUnloadedListSelectsNothing) {
    view.StepB(1);
    EXPECT_EQ(app->engine.selectedB, -1);
    // Entries now exist but no file has been loaded for them, so stepping either way must still
    // leave the selection at -1.
    app->engine.library.entries.assign(3, kelvane::MixFile{});
    view.StepB(1);
    view.StepB(-1);
    EXPECT_EQ(app->engine.selectedB, -1);
    EXPECT_EQ(view.sourceScroll, 0);
}

TEST(AmbritKit, LoudnessReadsDashesAtSeventyBelowAndForNonNumbers) {
    struct Case {
        double v;
        const char* text;
    };
    // The limit is tested on the value, not on the rounded text: -69.95 still reads "-70.0", while
    // -70.0 itself gives dashes.
    for (const Case& c : {Case{-14.04, "-14.0"}, Case{-69.95, "-70.0"}, Case{-70.0, "--"}, Case{-120, "--"},
                          Case{0.05, "0.1"}, Case{std::nan(""), "--"},
                          Case{std::numeric_limits<double>::infinity(), "--"},
                          Case{-std::numeric_limits<double>::infinity(), "--"}})
        EXPECT_EQ(ambrit_ui::LoudnessText(c.v), c.text) << c.v;
}

TEST(AmbritKit, ClockShowsMinutesAndMillisecondsAndTakesNegativeAsZero) {
    struct Case {
        double s;
        const char* text;
    };
    // 754.25 seconds are 12 minutes, 34 seconds and 250 milliseconds.
    for (const Case& c : {Case{0, "00:00.000"}, Case{-3, "00:00.000"}, Case{61.5, "01:01.500"},
                          Case{754.25, "12:34.250"}})
        EXPECT_EQ(ambrit_ui::Clock(c.s), c.text) << c.s;
}

TEST(AmbritKit, FitDropsWholeUtf8CharactersAddsAnEllipsisAndGivesNothingWhereEvenThatIsTooWide) {
    // One unit per character, counting a UTF-8 sequence once.
    const auto chars = [](const std::string& s) {
        float n = 0;
        // UTF-8 continuation bytes have the top bits 10, so masking with 0xC0 gives 0x80. Skipping
        // them counts the seven bytes of "Größe" as 5.
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    };
    struct Case {
        const char* in;
        float width;
        const char* out;
    };
    // The ellipsis takes one unit of the width: "Mixdown" in 4 keeps three letters. In 1 only the
    // ellipsis fits, and in 0 not even that, so the result is empty.
    for (const Case& c : {Case{"Mix", 3, "Mix"}, Case{"Mixdown", 4, "Mix…"}, Case{"Größe", 3, "Gr…"},
                          Case{"Grö", 2, "G…"}, Case{"äöü", 1, "…"}, Case{"abc", 0, ""}, Case{"", 0, ""}})
        EXPECT_EQ(ambrit_ui::Fit(chars, c.in, c.width), c.out) << c.in << " in " << c.width;
}

TEST(AmbritKit, TheThemeFromTheSettingsIsClampedToTheSixThemes) {
    for (int stored : {-3, 0, 4, 9}) {
        auto app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
        // Set before the view is made, because it is the view's construction that takes the theme
        // over from the settings: -3 becomes 0 and 9 becomes 5.
        app->presets.settings.theme = stored;
        MainView view(IRECT(0, 0, 1584, 992), *app);
        EXPECT_EQ(ambrit_ui::col::CurrentTheme(), std::clamp(stored, 0, 5)) << stored;
    }
    // Written directly, past the settings, to show that CurrentTheme limits the index when reading
    // it as well.
    ambrit_ui::col::ThemeIndex() = 17;
    EXPECT_EQ(ambrit_ui::col::CurrentTheme(), 5);
    EXPECT_STREQ(ambrit_ui::col::kThemes[0].name, "Kelvane");
    EXPECT_EQ(ambrit_ui::col::kThemes[0].a, 0x21C8F0u);
    // The index is shared by the whole process and outlives the apps, so it is put back for the
    // tests that follow.
    ambrit_ui::col::ThemeIndex() = 0;
}

// KV Ambrit's regions drawn offscreen: transport and footer, sources panel, sync strip, level
// columns, file fader, the trim value entry, the About card, the analysis tabs and the band
// view; a few pixels per region and the logic behind their areas.
#include "ambrit/ambrit_app.h"
#include "ambrit/pick_files.h"
#include "ambrit_ui/main_view.h"
#include "kv/app/desktop_dialogs.h"
#include "kv/gfx/headless.h"
#include "laid_out.h"

#include <gtest/gtest.h>

#include <tuple>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using ambrit_ui::MainView;
using iplug::igraphics::IMouseMod;

namespace {

// Channels are plain ints, so differences and lightening can be worked out in signed arithmetic,
// and a bare {20, 32, 42} at a call of near converts to this type.
struct Colour {
    int r, g, b;
};
// Takes 0xRRGGBB. The red part is not masked, so bits above the 24th would spill into r. For
// example, 0x14202A gives {20, 32, 42}.
Colour hex(unsigned c) { return {int(c >> 16), int((c >> 8) & 255), int(c & 255)}; }

::testing::AssertionResult near(const kv::canvas::Rgba& p, Colour want, int tolerance = 6) {
    // The tolerance is inclusive and applies to red, green and blue separately, not to their sum:
    // with the default of 6, a pixel off by 6 in all three channels passes and one off by 7 in a
    // single channel fails. Alpha is not compared.
    if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance && std::abs(p.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    // The casts make the stream print numbers, since a byte-sized channel would come out as a
    // character.
    return ::testing::AssertionFailure() << "pixel (" << int(p.r) << ", " << int(p.g) << ", " << int(p.b)
                                         << ") is not near (" << want.r << ", " << want.g << ", " << want.b << ")";
}

// The app with its window drawn offscreen, its settings in a private folder.
struct AmbritWindow : ::testing::Test {
    // A private folder named by process id, holding the settings, presets and sound files of one
    // test. It is emptied before the test and deleted after it.
    fs::path root;
    // The app, the graphics and the window build on one another in this order, and TearDown
    // releases them in the opposite one.
    std::unique_ptr<KVAmbrit> app;
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    std::unique_ptr<kv::gfx::HeadlessWindow> win;
    // A plain pointer handed out by layOut along with g. SetUp stops with a fatal failure if it is
    // null, so the tests use it without checking.
    MainView* view = nullptr;

    // The order matters: the folder has to exist and the environment has to point at it before the
    // app is constructed, and the window needs the graphics that layOut returns.
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. The remove_all below clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("kv-ambrit-regions-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // The final 1 replaces a value that is already set, so a user's own configuration folder
        // is not used. The variable belongs to the whole process and keeps this value after the
        // test.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // The theme index does not belong to the app object, so a test that picks another theme
        // would leave it to the next one. Tests comparing with kThemes[0] rely on this reset.
        ambrit_ui::col::ThemeIndex() = 0;
        app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
        std::tie(g, view) = ambrit_test::layOut(*app);
        ASSERT_NE(view, nullptr);
        win = std::make_unique<kv::gfx::HeadlessWindow>(*g);
    }
    // Releases in the reverse order of SetUp, because the window was built on *g and the layout on
    // *app. The folder goes last, when nothing that could still use it is left. GoogleTest also
    // calls this after a fatal failure in SetUp, where win may still be null.
    void TearDown() override {
        win.reset();
        g.reset();
        app.reset();
        fs::remove_all(root);
    }
    // Draws a new frame first, so a change made to the model just before the call is already
    // visible. That also means every call advances whatever moves per frame, such as the spinner
    // of a loading row.
    kv::canvas::Rgba at(float x, float y) {
        win->render();
        // Callers pass layout units while the window is read in pixels: at a draw scale of 0.5,
        // (1580, 500) reads pixel (790, 250).
        const float s = g->GetDrawScale();
        return win->pixel(int(x * s), int(y * s));
    }
    // A B entry without a loaded file.
    void addEntry(const std::string& name, int status) {
        // The entry goes straight into the library, without the loader, so its status stays
        // whatever the test gave it.
        kelvane::MixFile f;
        f.path = root / name;
        f.status = status;
        app->engine.library.entries.push_back(f);
        // The files list runs parallel to the entries and must keep the same length. The new slot
        // holds no file until a test puts one there.
        app->engine.files.resize(app->engine.library.entries.size());
    }
    // The commands queued for the renderer since the last call, the last one of each code.
    std::map<int, kelvane::RenderCommand> drain() {
        // Popping removes the commands, so a test calls this once before an action to discard
        // older ones and once after it to see what the action sent. When a code was queued twice,
        // the later command replaces the earlier one in the map.
        std::map<int, kelvane::RenderCommand> out;
        kelvane::RenderCommand c;
        while (app->renderer.commands.pop(c)) out[c.code] = c;
        return out;
    }
};

}  // namespace

// ---- number formats and the trim entry

TEST(AmbritKit, ClockAndShortRoundBeforeSplittingSoNoFieldReadsSixty) {
    struct Case {
        double s;
        const char* clock;
        const char* shortText;
    };
    // 59.9996 s rounds to 60.000 before it is split, which gives 01:00.000 instead of 00:60.000.
    // 59.9994 shows the two formats rounding on their own: 59.999 in milliseconds, but 60.0 in
    // tenths. Minutes run past 59 without an hour field, and negative times and NaN read as zero.
    for (const Case& c : {Case{65.25, "01:05.250", "1:05.3"}, Case{-3, "00:00.000", "0:00.0"},
                          Case{3600, "60:00.000", "60:00.0"}, Case{59.9996, "01:00.000", "1:00.0"},
                          Case{59.9994, "00:59.999", "1:00.0"}, Case{75.3, "01:15.300", "1:15.3"},
                          Case{5, "00:05.000", "0:05.0"}, Case{std::nan(""), "00:00.000", "0:00.0"}}) {
        EXPECT_EQ(ambrit_ui::Clock(c.s), c.clock) << c.s;
        EXPECT_EQ(ambrit_ui::Short(c.s), c.shortText) << c.s;
    }
}

TEST(AmbritKit, FrequenciesReadInHertzBelowAThousandAndInKilohertzAbove) {
    struct Case {
        double hz;
        const char* text;
    };
    // The unrounded value picks the format: 999.9 is below 1000 and so reads "1000", not "1.0k".
    // Likewise 9999 still gets a decimal and becomes "10.0k", while 10000 drops it.
    for (const Case& c : {Case{50, "50"}, Case{999.9, "1000"}, Case{1000, "1.0k"}, Case{2500, "2.5k"},
                          Case{9999, "10.0k"}, Case{10000, "10k"}, Case{20000, "20k"}})
        EXPECT_EQ(ambrit_ui::Hz(c.hz), c.text) << c.hz;
}

// A number out of range is accepted and limited to 12 dB either way, but one too large for a
// double, such as 1e999, is refused like text. Halves round away from zero, so -3.25 becomes -3.3,
// and a unit after the number is ignored.
TEST(AmbritKit, ATrimEntryReadsCommaOrPointRoundsToATenthAndRefusesNonNumbers) {
    struct Case {
        const char* text;
        bool ok;
        double db;
    };
    for (const Case& c : {Case{"-3,25", true, -3.3}, Case{"20", true, 12}, Case{" 1.04 dB", true, 1.0},
                          Case{"-1e1", true, -10}, Case{"-99", true, -12}, Case{"abc", false, 0}, Case{"", false, 0},
                          Case{"nan", false, 0}, Case{"-NaN", false, 0}, Case{"inf", false, 0},
                          Case{"-infinity", false, 0}, Case{"1e999", false, 0}}) {
        // 77 lies outside the -12 to 12 range that the parser can return, so a refused text that
        // still wrote to db would show up.
        double db = 77;
        EXPECT_EQ(ambrit_ui::ParseTrimEntry(c.text, db), c.ok) << c.text;
        if (c.ok) EXPECT_DOUBLE_EQ(db, c.db) << c.text;
        else EXPECT_EQ(db, 77) << c.text;
    }
    double db = 0;
    // A null pointer counts as a refused entry and must be turned away before the text is read.
    EXPECT_FALSE(ambrit_ui::ParseTrimEntry(nullptr, db));
}

// The scale covers 256 units from y 264 to 520, so a step is 256 / 6 = 42.67 units high. -6 dB
// lies one step down at 306.67, -18 dB three steps at 392 and -30 dB four and a half at 456.
// Levels above 0 stay at the top; those below -60, minus infinity and NaN go to the bottom.
TEST(AmbritKit, TheMeterScaleIsLinearInEachOfItsSixUnevenSteps) {
    struct Case {
        double db;
        float y;
    };
    for (const Case& c : {Case{3, 264}, Case{0, 264}, Case{-6, 306.6667f}, Case{-18, 392}, Case{-30, 456},
                          Case{-60, 520}, Case{-70, 520}, Case{-std::numeric_limits<double>::infinity(), 520},
                          Case{std::nan(""), 520}})
        EXPECT_NEAR(ambrit_ui::MeterY(c.db), c.y, 0.01) << c.db;
}

// Works on a bare MainView without graphics or window, by calling the completion that a text field
// would call. trimEntry tells it whose trim is being typed: 0 for A, 1 for B, -1 for none.
TEST(AmbritView, ATrimEntryOfNotANumberOrInfinityChangesNothingAndEndsTheEntry) {
    // This test does not use the fixture, so it has to point the settings at a folder of its own
    // before the app is constructed.
    setenv("XDG_CONFIG_HOME", (fs::temp_directory_path() / ("kv-ambrit-entry-" + std::to_string(getpid()))).c_str(), 1);
    auto app = std::make_unique<KVAmbrit>(iplug::InstanceInfo{});
    MainView view(iplug::igraphics::IRECT(0, 0, 1584, 992), *app);
    // A value other than zero, so that a refused text stored as 0 would be noticed.
    app->engine.trimA = 2.5;
    for (const char* text : {"nan", "inf", "-inf", "x", ""}) {
        // Completion sets trimEntry back to -1, so the entry has to be opened again for each text.
        // Otherwise the later ones would be ignored for lack of an entry and the check would prove
        // nothing.
        view.trimEntry = 0;
        view.OnTextEntryCompletion(text, 0);
        EXPECT_EQ(app->engine.trimA, 2.5) << text;
        EXPECT_EQ(view.trimEntry, -1) << text;
    }
    view.trimEntry = 1;
    view.OnTextEntryCompletion("-3,25", 0);
    EXPECT_DOUBLE_EQ(app->engine.trimB, -3.3);
    EXPECT_EQ(app->engine.trimA, 2.5);
    EXPECT_EQ(view.trimEntry, -1);
    view.OnTextEntryCompletion("5", 0);  // no entry pending
    EXPECT_DOUBLE_EQ(app->engine.trimB, -3.3);
}

// ---- the frame

TEST_F(AmbritWindow, TheFrameCoversTheWholeWindowAtFullAndAtHalfScale) {
    // Sources panel to the right edge, transport bar, main panel.
    EXPECT_TRUE(near(at(1580, 500), {20, 32, 42}));
    EXPECT_TRUE(near(at(1400, 600), {20, 32, 42}));
    EXPECT_TRUE(near(at(1100, 965), {22, 34, 44}));
    EXPECT_TRUE(near(at(600, 620), {22, 34, 44}));
    EXPECT_TRUE(near(at(5, 500), {15, 24, 32}));
    // From here on the pixels are read directly, in window pixels: (790, 250) and (550, 482) are
    // the layout points (1580, 500) and (1100, 964) at half scale.
    g->Resize(1584, 992, 0.5f);  // what the corner resizer does in scale mode
    win->render();
    EXPECT_EQ(win->pixelWidth(), 792);
    EXPECT_EQ(win->pixelHeight(), 496);
    EXPECT_TRUE(near(win->pixel(790, 250), {20, 32, 42}));
    EXPECT_TRUE(near(win->pixel(550, 482), {22, 34, 44}));
    // A new layout size (the window's client area changed at the same draw scale): the frame
    // follows its width.
    g->Resize(1980, 1240, 1.0f);
    win->render();
    EXPECT_EQ(win->pixelWidth(), 1980);
    EXPECT_TRUE(near(win->pixel(1975, 600), {20, 32, 42}));
    EXPECT_TRUE(near(win->pixel(1560, 600), {20, 32, 42}));  // sources panel from 1224 x 1.25
    // The new size is 1.25 times the design size both ways, so this is the transport bar's point
    // (1100, 964) moved to (1375, 1205).
    EXPECT_TRUE(near(win->pixel(1375, 1205), {22, 34, 44}));
}

// ---- transport bar and footer

TEST_F(AmbritWindow, TheListenButtonTakesTheColourOfTheSideHeardAndItsLabelFollowsTheMode) {
    const Colour a = hex(ambrit_ui::col::kThemes[0].a), b = hex(ambrit_ui::col::kThemes[0].b);
    // Near the top-left corner the gradient is the side's colour lightened by 12 %.
    const auto light = [](Colour c) {
        // Lightening moves a channel 12 % of its way to 255: 100 becomes 100 + int(18.6) = 118.
        return Colour{c.r + int((255 - c.r) * 0.12), c.g + int((255 - c.g) * 0.12), c.b + int((255 - c.b) * 0.12)};
    };
    EXPECT_TRUE(near(at(34, 772), light(a), 12));
    // Sets the value the audio side would publish, so the button is shown to follow the side being
    // heard without any audio running.
    app->renderer.publishedRole.store(kelvane::kRoleB);
    EXPECT_TRUE(near(at(34, 772), light(b), 12));
    ambrit_ui::col::ThemeIndex() = 2;
    EXPECT_TRUE(near(at(34, 772), light(hex(ambrit_ui::col::kThemes[2].b)), 12));
}

TEST_F(AmbritWindow, TheLoopButtonFallsBackToCuesThenToThirtySecondsFromThePosition) {
    struct Case {
        double start, end, cue0, cue1;
        double wantStart, wantEnd;
    };
    // The first usable range wins: the stored one, then the two cues, then 30 s from the play
    // position, which is 0 here. Equal ends count as no range, and -1 is a cue that is not set.
    // Cues at 10 and 5 run backwards and are passed over, giving 0 to 30, while the stored 12 to
    // 20 beats cues at 5 and 10.
    for (const Case& c : {Case{0, 0, -1, -1, 0, 30}, Case{0, 0, 10, 5, 0, 30}, Case{0, 0, 5, 10, 5, 10},
                          Case{12, 20, 5, 10, 12, 20}}) {
        kelvane::Engine& e = app->engine;
        // The loop must be off at the start of a case, because the click below toggles it.
        e.loop = false;
        e.loopStart = c.start;
        e.loopEnd = c.end;
        e.cues[0] = c.cue0;
        e.cues[1] = c.cue1;
        win->render();
        win->click(513, 886);
        EXPECT_TRUE(e.loop);
        EXPECT_DOUBLE_EQ(e.loopStart, c.wantStart) << c.cue0 << " " << c.cue1;
        EXPECT_DOUBLE_EQ(e.loopEnd, c.wantEnd) << c.cue0 << " " << c.cue1;
        win->render();
        win->click(513, 886);
        EXPECT_FALSE(e.loop);
        EXPECT_DOUBLE_EQ(e.loopStart, c.wantStart);  // the range stays for the next toggle
    }
}

TEST_F(AmbritWindow, CueButtonsSetFromThePositionJumpClearWithTheRightButtonAndResetWithOption) {
    kelvane::Engine& e = app->engine;
    // The play position is counted in frames: 48000 * 3 is 3.0 s at 48 kHz, the time the cue must
    // take.
    app->renderer.publishedPlayhead.store(48000 * 3);
    win->render();
    win->click(1026, 876);
    EXPECT_DOUBLE_EQ(e.cues[0], 3.0);
    EXPECT_TRUE(near(at(1010, 858), {250, 214, 92}));
    app->renderer.publishedPlayhead.store(48000 * 7);
    win->render();
    win->click(1026, 876);  // a set cue is a jump, not a new value
    EXPECT_DOUBLE_EQ(e.cues[0], 3.0);
    win->render();
    // The modifiers are left, right, shift, control and alt, so this is a left press with alt,
    // which overwrites the set cue with the present position of 7 s.
    win->click(1026, 876, IMouseMod(true, false, false, false, true));
    EXPECT_DOUBLE_EQ(e.cues[0], 7.0);
    win->render();
    win->click(1026, 876, IMouseMod(false, true));
    // -1 marks a cue that is not set; 0 would not do, since it is a valid time.
    EXPECT_EQ(e.cues[0], -1);
    EXPECT_TRUE(near(at(1010, 858), {29, 42, 53}));
}

// The halves of the track set a fixed value while the label toggles. Pressing the left half twice
// tells them apart: a toggle would have turned matching back on.
TEST_F(AmbritWindow, TheMatchingSwitchTurnsMatchingOffOnItsLeftHalfAndTheLabelFlipsIt) {
    kelvane::Engine& e = app->engine;
    ASSERT_TRUE(e.matching);
    win->render();
    win->click(745, 795);  // left half of the track
    EXPECT_FALSE(e.matching);
    win->render();
    win->click(745, 795);  // still off, the callback ran again
    EXPECT_FALSE(e.matching);
    win->render();
    win->click(850, 795);  // the label flips
    EXPECT_TRUE(e.matching);
}

TEST_F(AmbritWindow, TheFooterDotIsGreyUntilASelectedBHasLoaded) {
    EXPECT_TRUE(near(at(1250, 910), {86, 99, 110}));
}

// ---- sources panel

TEST_F(AmbritWindow, EachRowShowsItsStatusBadgeAndTheSelectedRowWearsTheBColour) {
    const Colour a = hex(ambrit_ui::col::kThemes[0].a), b = hex(ambrit_ui::col::kThemes[0].b);
    addEntry("one.wav", 2);
    addEntry("two.wav", 3);
    addEntry("three.wav", 0);
    // Set directly, without selectB, so the selection changes for the drawing alone and no file is
    // needed for it.
    app->engine.selectedB = 1;
    // Row r's badge centre is (1534, 235 + 83 r).
    EXPECT_TRUE(near(at(1534, 235), a));
    // This point lies 10 units left of and 9 above the centre of row 1's badge at (1534, 318),
    // which keeps it clear of the letter.
    EXPECT_TRUE(near(at(1524, 309), b));  // the "B" badge's face in row 1
    EXPECT_TRUE(near(at(1238, 300), b));  // the selected row's bar
    // Read after the pixel checks, because their calls of at draw frames too and would turn the
    // spinner further.
    const float before = view->spinAngle;
    win->render();
    EXPECT_EQ(view->spinAngle, before + 4);  // one loading row, one step per frame
    // Empty panel below the last row.
    EXPECT_TRUE(near(at(1400, 500), {20, 32, 42}));
}

TEST_F(AmbritWindow, TwentyEntriesScrollWithinTheirRangeAndShowAThumb) {
    for (int i = 0; i < 20; ++i) addEntry("f" + std::to_string(i) + ".wav", 2);
    win->render();
    // Thirty steps are more than the list can scroll, so this also checks the limit. At offset 12,
    // eight of the 20 entries remain from the top row down.
    for (int i = 0; i < 30; ++i) win->wheel(1400, 500, -1);
    EXPECT_EQ(view->sourceScroll, 12);
    EXPECT_TRUE(near(at(1566, 870), {44, 60, 72}));  // the thumb at the bottom of its track
    for (int i = 0; i < 30; ++i) win->wheel(1400, 500, 1);
    EXPECT_EQ(view->sourceScroll, 0);
    EXPECT_TRUE(near(at(1566, 220), {44, 60, 72}));
}

TEST_F(AmbritWindow, AMiniFaderOpensItsPopupAndTheCommandKeyResetsTheFileTrim) {
    addEntry("one.wav", 2);
    win->render();
    // Row 0's fader: (1524, 254)-(1546, 287).
    win->click(1535, 270);
    // fileFader holds the row whose popup is open, and -1 while none is.
    EXPECT_EQ(view->fileFader, 0);
    win->render();
    EXPECT_EQ(view->fileFaderRect.T, 27.5f);  // row centre 252.5 - 225
    win->click(1135, 27.5f + 226 - 60);       // a press inside the popup's track starts a drag
    EXPECT_EQ(view->fileFader, 0);
    win->mouseDown(1135, 27.5f + 226);
    win->mouseDrag(1135, 27.5f + 226 - 50);
    win->mouseUp(1135, 27.5f + 226 - 50);
    // Fifty units up from the point of the press make 4.0 dB, so 12.5 units stand for one decibel.
    EXPECT_NEAR(app->engine.fileTrimDb(0), 4.0, 1e-9);
    win->render();
    win->click(10, 10);  // a press outside only closes it
    EXPECT_EQ(view->fileFader, -1);
    win->render();
    // The fourth flag is the control key. With it the press resets the trim from 4.0 to 0 and
    // leaves the popup closed, whereas a plain press on the same spot opened it above.
    win->click(1535, 270, IMouseMod(true, false, false, true));
    EXPECT_EQ(app->engine.fileTrimDb(0), 0);
    EXPECT_EQ(view->fileFader, -1);
}

TEST_F(AmbritWindow, TheFileButtonAddsTheAudioFilesChosenInTheDialogAndAsksWithItsMessage) {
    // The contents are not audio, which does not matter here: files are accepted by their
    // extension, in upper or lower case, and notes.txt drops out.
    for (const char* name : {"a.wav", "b.FLAC", "notes.txt"}) std::ofstream(root / name) << "x";
    // The answer has to be waiting before the click, because the request is answered during it.
    kv::app::QueuePickFilesAnswer({(root / "a.wav").string(), (root / "b.FLAC").string(), (root / "notes.txt").string()});
    // The list of requests outlives a single test in the same process, so the check counts from
    // its present length instead of from zero.
    const std::size_t asked = kv::app::PickFilesShown().size();
    win->render();
    win->click(1484, 38);
    ASSERT_EQ(kv::app::PickFilesShown().size(), asked + 1);
    const kv::app::PickFilesRequest& r = kv::app::PickFilesShown().back();
    EXPECT_EQ(r.message, "Mehrere Dateien: Shift- oder Strg-Klick");
    EXPECT_EQ(r.extensions.size(), 16u);
    ASSERT_EQ(app->engine.library.entries.size(), 2u);
    EXPECT_EQ(app->engine.library.entries[1].path.filename(), "b.FLAC");
    // Of several files added at once, the first becomes the pending B.
    EXPECT_EQ(app->presets.pendingB, (root / "a.wav").string());
    // A cancelled dialog adds nothing.
    win->render();
    // The one queued answer has been used up, so this request counts as cancelled.
    win->click(1484, 38);
    EXPECT_EQ(app->engine.library.entries.size(), 2u);
    // Of three files whose first is listed already, the second is the first one added.
    std::ofstream(root / "c.wav") << "x";
    // Cleared so that the value checked below can come from nothing but the next call.
    app->presets.pendingB.clear();
    view->AddBFiles({(root / "a.wav").string(), (root / "c.wav").string(), (root / "b.FLAC").string()});
    EXPECT_EQ(app->presets.pendingB, (root / "c.wav").string());
    EXPECT_EQ(app->engine.library.entries.size(), 3u);
    // Nothing new: the pending B stays as it was.
    view->AddBFiles({(root / "b.FLAC").string(), (root / "notes.txt").string()});
    EXPECT_EQ(app->presets.pendingB, (root / "c.wav").string());
}

// The picker passes on what was chosen without filtering, so notes.txt arrives here as well;
// sorting out other types is left to AddBFiles. The space-separated extensions must reach the
// dialog as separate entries.
TEST(AmbritPickFiles, TheCallbackGetsEveryChosenPathInOrderAndAnEmptyListWhenCancelled) {
    struct Case {
        const char* what;
        bool answered;
        std::vector<std::string> chosen;
    } cases[] = {
        {"files of listed and other types", true, {"/music/notes.txt", "/music/a.wav", "/music/B.FLAC"}},
        {"a cancelled dialog", false, {}},
    };
    for (const Case& c : cases) {
        // For the cancelled case nothing is queued, and the dialog then reports no choice.
        if (c.answered) kv::app::QueuePickFilesAnswer(c.chosen);
        int calls = 0;
        // The placeholder tells an empty list that was delivered from a callback that never ran.
        std::vector<std::string> got{"untouched"};
        ambrit_app::KelvanePickFiles(nullptr, "wav flac", [&](const std::vector<std::string>& paths) {
            ++calls;
            got = paths;
        });
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(got, c.chosen) << c.what;
        EXPECT_EQ(kv::app::PickFilesShown().back().extensions, (std::vector<std::string>{"wav", "flac"})) << c.what;
    }
}

// ---- sync strip and level columns

TEST_F(AmbritWindow, TheSyncDotIsGreyWithoutBAndTheTrimKnobFollowsTheTrim) {
    const Colour a = hex(ambrit_ui::col::kThemes[0].a);
    EXPECT_TRUE(near(at(226, 711), {86, 99, 110}));
    // A's trim track is (1044, 264)-(1070, 520); at 0 dB the knob sits on the centre line.
    EXPECT_TRUE(near(at(1042, 392), a));
    app->engine.trimA = 12;
    // x 1042 is just outside the track, which starts at 1044, so the wider knob is what colours
    // it. At +12 dB the knob has moved from the middle, y 392, to the top end, and the old spot
    // must lose its colour.
    EXPECT_TRUE(near(at(1042, 266), a));
    EXPECT_FALSE(near(at(1042, 392), a));
}

TEST_F(AmbritWindow, ATrimValueBoxOpensAnEntryWhoseNonNumberLeavesTheTrim) {
    app->engine.trimB = -1.5;
    win->render();
    // B's value box: (1170, 526)-(1224, 556).
    win->click(1197, 541);
    ASSERT_TRUE(win->textEntryOpen());
    EXPECT_EQ(win->textEntryInitial(), "-1.5");
    EXPECT_EQ(view->trimEntry, 1);
    win->typeText("nan");
    EXPECT_EQ(app->engine.trimB, -1.5);
    EXPECT_EQ(view->trimEntry, -1);
    win->render();
    win->click(1197, 541);
    win->typeText("2,04");
    // The comma is read as a decimal point and 2.04 is rounded to a tenth.
    EXPECT_DOUBLE_EQ(app->engine.trimB, 2.0);
    // The field takes 8 characters while typing: the ninth and tenth never arrive.
    win->render();
    win->click(1197, 541);
    EXPECT_EQ(win->textEntryMaxLength(), 8);
    win->typeText("00000001.5");
    // What remains of the text is "00000001", so the trim becomes 1 and not 1.5.
    EXPECT_DOUBLE_EQ(app->engine.trimB, 1.0);
}

// ---- About card

TEST_F(AmbritWindow, TheAboutCardDimsTheWindowOpensTheLinkAndClosesOnAnyOtherPress) {
    // Sampled before the card opens, at the same point as the second reading, so that the two
    // brightness sums can be compared.
    const auto before = at(5, 500);
    win->click(200, 40);
    ASSERT_TRUE(view->aboutOpen);
    const auto dimmed = at(5, 500);
    EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, before.r + before.g + before.b);
    EXPECT_TRUE(near(at(1200, 590), {24, 37, 47}));  // the card's face
    EXPECT_FALSE(win->keyDown(iplug::IKeyPress("", iplug::kVK_SPACE)));
    // The card's corner is at (298, 182.5) and its contents are enlarged 1.9 times, so the link's
    // inner position (26, 108) is multiplied before it is added. The press lands near (377, 388).
    win->click(298 + 26 * 1.9f + 30, 182.5f + 108 * 1.9f);
    ASSERT_EQ(win->openedUrls().size(), 1u);
    EXPECT_EQ(win->openedUrls()[0], "https://kelvane.audio");
    EXPECT_TRUE(view->aboutOpen);
    win->render();
    win->click(298 + 26 * 1.9f + 30, 182.5f + 108 * 1.9f, IMouseMod(false, true));  // the link takes no right press
    EXPECT_TRUE(view->aboutOpen);
    win->render();
    // This point lies on the card itself, not beside it: apart from the link, a press on the card
    // closes it too.
    win->click(700, 300);
    EXPECT_FALSE(view->aboutOpen);
}

// ---- Loudness tab

TEST(AmbritKit, TheLoudnessWindowKeepsThePositionCentredExceptNearTheEnds) {
    struct Case {
        double length, position, start;
    };
    // The window is 90 s long, so a position of 200 s starts it at 200 - 45 = 155. At 290 s it
    // stops at 300 - 90 = 210, and a position past the end gives the same. A file shorter than the
    // window starts at 0.
    for (const Case& c : {Case{60, 30, 0}, Case{300, 10, 0}, Case{300, 200, 155}, Case{300, 290, 210},
                          Case{0, 0, 0}, Case{300, 400, 210}})
        EXPECT_DOUBLE_EQ(ambrit_ui::LoudnessWindowStart(c.length, c.position), c.start) << c.length << " " << c.position;
}

TEST_F(AmbritWindow, WithMatchingOffTheLoudnessViewSelectorIsDisabledAndShowsOriginal) {
    const Colour a = hex(ambrit_ui::col::kThemes[0].a);
    EXPECT_TRUE(near(at(140, 218), a));  // "Original" chosen at the start
    win->click(330, 237);                           // choose "Matched"
    EXPECT_TRUE(view->loudnessMatched);
    EXPECT_TRUE(near(at(270, 218), a));
    // loudnessMatched is still true at this point; turning matching off is enough to take the
    // colour from both cells.
    app->engine.matching = false;
    EXPECT_TRUE(near(at(270, 218), {29, 42, 53}));  // disabled: no A-coloured cell
    EXPECT_TRUE(near(at(140, 218), {29, 42, 53}));
    // Put back to false so that a click that got through to the disabled control would be seen as
    // a change.
    view->loudnessMatched = false;
    win->render();
    win->click(330, 237);
    EXPECT_FALSE(view->loudnessMatched);  // a disabled control takes no clicks
}

TEST_F(AmbritWindow, AClickInTheHistorySeeksAndADragSetsTheSortedLoop) {
    kelvane::Engine& e = app->engine;
    win->render();
    // The plot spans x 100-924 for 0-90 s.
    win->mouseDown(100 + 824 * 60 / 90.0f, 400);
    // The drag runs from right to left, from 60 s back to 30 s, so the loop has to swap its ends:
    // start 30, end 60.
    win->mouseDrag(100 + 824 * 30 / 90.0f, 400);
    win->mouseUp(100 + 824 * 30 / 90.0f, 400);
    EXPECT_TRUE(e.loop);
    EXPECT_NEAR(e.loopStart, 30, 1e-3);
    EXPECT_NEAR(e.loopEnd, 60, 1e-3);
    win->render();
    EXPECT_TRUE(near(at(100 + 824 * 45 / 90.0f, 300), {15, 25, 34}, 40));  // tinted by the band
    // The pair of checks brackets the tint: within 40 of the chart's colour, so it stays faint,
    // but more than 2 away from it, so it is there.
    EXPECT_FALSE(near(at(100 + 824 * 45 / 90.0f, 300), {15, 25, 34}, 2));
}

// ---- gear menu

TEST_F(AmbritWindow, AThemeSwatchWritesTheSettingsAndRecoloursTheNextFrame) {
    win->render();
    win->click(1184, 39);
    ASSERT_TRUE(view->gearOpen);
    EXPECT_TRUE(near(at(1000, 100), {24, 37, 47}));  // the panel over the meters
    // The swatches begin at x 742 and are 76 units apart, so this press lands in the one with
    // index 3.
    win->click(742 + 76 * 3 + 10, 440);              // "Arctic"
    EXPECT_EQ(ambrit_ui::col::CurrentTheme(), 3);
    EXPECT_TRUE(view->gearOpen);
    // Reading the file back shows that the choice was written at once and not just kept in memory.
    EXPECT_EQ(kelvane::Settings::load(app->presets.settingsPath).theme, 3);
    EXPECT_TRUE(near(at(34, 772), hex(ambrit_ui::col::kThemes[3].a), 40));  // the listen button
    win->click(600, 600);  // outside: only closes
    EXPECT_FALSE(view->gearOpen);
    EXPECT_EQ(ambrit_ui::col::CurrentTheme(), 3);
}

TEST_F(AmbritWindow, TheGearSwitchTurnsMatchingOffAndTheBasisThenTakesNoClicks) {
    kelvane::Engine& e = app->engine;
    win->render();
    win->click(1184, 39);
    win->render();
    win->click(750, 150);  // left half of the switch's track
    EXPECT_FALSE(e.matching);
    win->render();
    win->click(852 + 118 + 50, 207);  // "Short-Term", disabled
    // The same click sets the basis to 1 further down, once matching is on again, so it is the
    // disabled state that stops it here and not a missed target.
    EXPECT_EQ(e.basis, 0u);
    win->click(760, 150 + 0);  // still the left half: stays off
    win->render();
    win->click(742 + 100, 150);  // the label flips it on
    EXPECT_TRUE(e.matching);
    win->render();
    win->click(852 + 118 + 50, 207);
    EXPECT_EQ(e.basis, 1u);
    win->click(852 + 156 + 50, 263);  // "Referenz" with no B: only the mode changes
    EXPECT_EQ(e.mode, 1u);
    EXPECT_TRUE(view->gearOpen);
}

// ---- preset, bank and filter menus

TEST_F(AmbritWindow, SaveAsWritesAPresetTheManagerReadsBackAndSubfoldersBecomeSubmenus) {
    kelvane::PresetManager& pm = app->presets;
    // Points the manager at a folder inside the private one, which does not exist yet; that is why
    // the menu first reports that there are no presets.
    pm.settings.presetDir = (root / "Presets").string();
    app->engine.trimB = -2.5;
    win->render();
    win->click(900, 39);  // the preset box
    ASSERT_NE(win->pendingMenu(), nullptr);
    EXPECT_FALSE(win->pendingMenu()->GetItem(0)->GetEnabled());  // "Speichern" without a current file
    EXPECT_STREQ(win->pendingMenu()->GetItemText(3), "Noch keine Presets");
    // Queued before the menu is answered, because choosing the entry opens the file prompt. The
    // name has no extension, and the file expected below shows that .ampreset is added on saving.
    win->queuePromptAnswer((root / "Presets" / "Erster").string(), (root / "Presets").string());
    ASSERT_TRUE(win->answerMenuByText("Speichern unter …"));
    EXPECT_EQ(win->lastPromptAction(), iplug::igraphics::EFileAction::Save);
    const fs::path saved = root / "Presets" / "Erster.ampreset";
    ASSERT_TRUE(fs::exists(saved));
    // A second engine and manager with their own settings path read the preset, so the trim they
    // end up with must have come from the file.
    kelvane::Engine other(app->renderer);
    kelvane::PresetManager reader(other, (root / "other-settings.txt").string());
    ASSERT_TRUE(reader.load(saved.string()));
    EXPECT_DOUBLE_EQ(other.trimB, -2.5);

    fs::create_directories(root / "Presets" / "Rock");
    // The copy carries the same B trim of -2.5 under another name, in a folder that the menu
    // should show as a submenu.
    fs::copy_file(saved, root / "Presets" / "Rock" / "Laut.ampreset");
    win->render();
    win->click(900, 39);
    const auto* menu = win->pendingMenu();
    ASSERT_NE(menu, nullptr);
    const iplug::igraphics::IPopupMenu* rock = nullptr;
    bool checked = false;
    for (int i = 0; i < menu->NItems(); ++i) {
        if (menu->GetItem(i)->GetSubmenu() && std::string(menu->GetItemText(i)) == "Rock") rock = menu->GetItem(i)->GetSubmenu();
        if (std::string(menu->GetItemText(i)) == "Erster") checked = menu->GetItem(i)->GetChecked();
    }
    ASSERT_NE(rock, nullptr);
    ASSERT_EQ(rock->NItems(), 1);
    EXPECT_STREQ(rock->GetItemText(0), "Laut");
    EXPECT_TRUE(checked);  // the current preset
    // Set to 0 first, so the -2.5 expected below can come only from loading "Laut". That entry
    // sits in the submenu, so the answer by text reaches nested entries as well.
    app->engine.trimB = 0;
    ASSERT_TRUE(win->answerMenuByText("Laut"));
    EXPECT_DOUBLE_EQ(app->engine.trimB, -2.5);
    EXPECT_EQ(fs::path(pm.currentPath), root / "Presets" / "Rock" / "Laut.ampreset");
}

TEST_F(AmbritWindow, ABankIsRenamedThroughItsMenuAndAnEmptyNameKeepsTheOldOne) {
    kelvane::PresetManager& pm = app->presets;
    // The test works on the bank with index 1, so at least two must exist.
    ASSERT_GE(pm.banks.size(), 2u);
    win->render();
    // Bank tab 1 with the right button: the bank menu.
    const float w = 244.0f / float(pm.banks.size() < 8 ? pm.banks.size() + 1 : pm.banks.size());
    // The tabs share 244 units, and below eight banks one more cell takes part. With two banks a
    // cell is 244 / 3 = 81.3 wide and the middle of tab 1 is at 1324 + 122 = 1446.
    win->click(1324 + w * 1.5f, 104, IMouseMod(false, true));
    ASSERT_NE(win->pendingMenu(), nullptr);
    ASSERT_TRUE(win->answerMenuByText("Umbenennen …"));
    ASSERT_TRUE(win->textEntryOpen());
    EXPECT_EQ(win->textEntryInitial(), pm.banks[1].name);
    EXPECT_EQ(win->textEntryMaxLength(), 40);
    win->typeText("Referenzen Pop");
    EXPECT_EQ(pm.banks[1].name, "Referenzen Pop");
    EXPECT_EQ(view->renameBank, -1);
    // Opens the entry directly, without the menu, since the way through the menu has been checked
    // above.
    view->StartRename(1);
    win->typeText("");
    EXPECT_EQ(pm.banks[1].name, "Referenzen Pop");
    view->StartRename(1);
    win->typeText("Referenzen Pop, Rock und Jazz aus den Siebzigern");
    // The entry takes 40 characters, and the name ends with the fortieth, in the middle of its
    // last word.
    EXPECT_EQ(pm.banks[1].name, "Referenzen Pop, Rock und Jazz aus den Si");
    view->StartRename(17);  // no such bank: no entry
    EXPECT_FALSE(win->textEntryOpen());
}

TEST_F(AmbritWindow, FilterPresetsAreSavedLoadedAndDeletedThroughTheFilterMenu) {
    kelvane::PresetManager& pm = app->presets;
    pm.settings.presetDir = (root / "Presets").string();
    kelvane::Engine& e = app->engine;
    win->render();
    view->OpenFilterMenu(iplug::igraphics::IRECT(604, 596, 924, 636));
    ASSERT_NE(win->pendingMenu(), nullptr);
    bool hasDelete = false;
    // A submenu appears in this menu once there is a filter preset to delete, so with none saved
    // there must be no submenu at all.
    for (int i = 0; i < win->pendingMenu()->NItems(); ++i) hasDelete |= win->pendingMenu()->GetItem(i)->GetSubmenu() != nullptr;
    EXPECT_FALSE(hasDelete);
    kelvane::ListenFilter f = e.filter;
    f.edges[0] = 80;
    e.setListenFilter(f);
    // This menu was opened while the edge was still 60. The 80 that is loaded back later shows
    // that the filter is read when the entry is chosen, not when the menu opens.
    ASSERT_TRUE(win->answerMenuByText("Aktuelle Filter speichern …"));
    ASSERT_TRUE(win->textEntryOpen());
    EXPECT_EQ(win->textEntryInitial(), "Mein Filter");
    EXPECT_EQ(win->textEntryMaxLength(), 40);
    win->typeText("Tief");
    ASSERT_EQ(pm.filterPresetList().size(), 1u);
    view->OpenFilterMenu(iplug::igraphics::IRECT(604, 596, 924, 636));
    ASSERT_TRUE(win->answerMenuByText("Bänder zurücksetzen (60/200/500/2k/6k)"));
    EXPECT_EQ(e.filter.edges[0], 60);
    // The listening filter and the analysis each hold the band edges, and a change through the
    // menu has to reach both.
    EXPECT_EQ(app->analysis.settings.edges[0], 60);
    view->OpenFilterMenu(iplug::igraphics::IRECT(604, 596, 924, 636));
    ASSERT_TRUE(win->answerMenuByText("Tief"));
    // The reset had put the edge back to 60, so 80 proves that the preset was saved with the
    // changed edge and restored from it.
    EXPECT_EQ(e.filter.edges[0], 80);
    view->OpenFilterMenu(iplug::igraphics::IRECT(604, 596, 924, 636));
    const auto* menu = win->pendingMenu();
    int remove = -1;
    for (int i = 0; i < menu->NItems(); ++i)
        if (menu->GetItem(i)->GetSubmenu()) remove = i;
    ASSERT_GE(remove, 0);
    EXPECT_STREQ(menu->GetItemText(remove), "Löschen");
    // The answer is a path through the menu: the entry with the submenu, then its first item, the
    // one preset saved.
    ASSERT_TRUE(win->answerMenu({remove, 0}));
    EXPECT_TRUE(pm.filterPresetList().empty());
}

// Repeated separators go together and backslashes count as well, but a path that is nothing but a
// separator must not become empty, since it names the root. An empty path is returned as it is.
TEST(AmbritKit, ADialogFolderLosesItsTrailingSeparatorsButARootStays) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"/home/a/", "/home/a"}, Case{"/home/a//", "/home/a"}, Case{"/", "/"}, Case{"", ""},
                          Case{"C:\\x\\", "C:\\x"}})
        EXPECT_EQ(ambrit_ui::DialogDir(c.in), c.out) << c.in;
}

// ---- Playback tab

TEST_F(AmbritWindow, ACueFlagOnThePlaybackTimeLineDragsToANewTimeAndARightPressClearsIt) {
    kelvane::Engine& e = app->engine;
    win->render();
    win->click(102, 105);  // the Playback tab
    ASSERT_EQ(view->tab, 0);
    e.cues[0] = 0.5;  // without files the time line is 1 s long, 860 units from x 44
    EXPECT_TRUE(near(at(44 + 430 + 20, 232), {250, 214, 92}));  // the flag "C1"
    win->mouseDown(44 + 430 + 5, 230);
    win->mouseDrag(44 + 215, 230);
    win->mouseUp(44 + 215, 230);
    // The flag was picked up 5 units right of its line, yet the cue lands at the pointer: 215 /
    // 860 = 0.25 s. Keeping the 5 units would give 0.244 and fail the tolerance.
    EXPECT_NEAR(e.cues[0], 0.25, 1e-3);
    win->render();
    win->click(44 + 215 + 5, 230, IMouseMod(false, true));
    EXPECT_EQ(e.cues[0], -1);
    // A press on the time line beside the flag drags a loop instead.
    win->render();
    win->mouseDown(44 + 86, 400);
    win->mouseDrag(44 + 344, 400);
    win->mouseUp(44 + 344, 400);
    EXPECT_TRUE(e.loop);
    // The drag runs from 86 to 344 units into the time line, which are 0.1 and 0.4 of its one
    // second.
    EXPECT_NEAR(e.loopStart, 0.1, 1e-3);
    EXPECT_NEAR(e.loopEnd, 0.4, 1e-3);
}

// ---- Spectrum tab and the listening filter

TEST(AmbritKit, TheFilterStatusNamesTheBandAndItsRangeOrTheSpot) {
    struct Case {
        int type, band;
        double centre;
        const char* text;
    };
    // The lowest band starts at 20 Hz and the highest ends at 20 kHz, while the edges between them
    // come from the filter. A spot reaches an octave to either side, so 1000 Hz gives 500 to 2.0k.
    // Solo without a band (-1) reads as the full spectrum, and so does type 0 even when a band is
    // set.
    for (const Case& c : {Case{1, 1, 1000, "Solo Bass 60–200 Hz"}, Case{1, 0, 1000, "Solo Sub 20–60 Hz"},
                          Case{2, 5, 1000, "Mute High 6.0k–20k Hz"}, Case{3, -1, 1000, "Spot 500–2.0k Hz"},
                          Case{0, 2, 1000, "ganzes Spektrum"}, Case{1, -1, 1000, "ganzes Spektrum"}}) {
        kelvane::ListenFilter f;
        f.type = c.type;
        f.band = c.band;
        f.centre = c.centre;
        EXPECT_EQ(ambrit_ui::FilterStatus(f, 48000), c.text) << c.type << " " << c.band;
    }
}

TEST_F(AmbritWindow, SoloPicksBassEdgesKeepAThirdOctaveApartAndTheSpotStartsAtFortyHertz) {
    kelvane::Engine& e = app->engine;
    win->render();
    win->click(306, 105);  // the Spectrum tab
    win->render();
    win->click(150 + 70 + 38, 657);  // "Solo"
    EXPECT_EQ(e.filter.type, 1);
    EXPECT_EQ(e.filter.band, 1);
    win->render();
    // Edge 1 (200 Hz) dragged far to the left stops at 60 x 1.26 Hz; the analysis follows.
    const float x200 = 84 + 832 * float(std::log(10.0) / std::log(1000.0));
    win->mouseDown(x200, 500);
    // On the logarithmic axis, three decades over 832 units from 20 Hz, x 90 would be about 21 Hz.
    // That is below edge 0 at 60 Hz, so the limit has to act to keep the edges in order.
    win->mouseDrag(90, 500);
    win->mouseUp(90, 500);
    EXPECT_NEAR(e.filter.edges[1], 75.6, 1e-6);
    EXPECT_NEAR(app->analysis.settings.edges[1], 75.6, 1e-6);
    win->render();
    win->click(150 + 70 + 76 + 80 + 37, 657);  // "Spot"
    EXPECT_EQ(e.filter.type, 3);
    win->render();
    win->click(85, 400);
    // x 85 corresponds to roughly 20 Hz, but the centre goes no lower than 40.
    EXPECT_DOUBLE_EQ(e.filter.centre, 40);
    win->render();
    win->click(150 + 35, 657);  // "Full": the overlay takes no clicks any more
    win->render();
    win->click(500, 400);
    // With the overlay still active, a click at x 500 would have moved the centre to about 632 Hz.
    EXPECT_DOUBLE_EQ(e.filter.centre, 40);
}

// ---- Dynamics tab

TEST_F(AmbritWindow, TheDynamicsButtonsStepTheHistoryTheBandAndTheReferenceLineAndWrapAround) {
    kelvane::AnalysisSettings& s = app->analysis.settings;
    win->render();
    win->click(510, 105);  // the Dynamics tab
    ASSERT_EQ(view->tab, 2);
    // The button steps through a ring from the 60 s it starts with, so the fourth click returns
    // there.
    const std::vector<double> lengths = {120, 300, 30, 60};
    for (double want : lengths) {
        win->render();
        win->click(125, 237);
        EXPECT_EQ(s.historyLength, want);
    }
    // -1 stands for no single band. It is the starting value and comes round again after band 5.
    for (int want : {0, 1, 2, 3, 4, 5, -1}) {
        win->render();
        win->click(350, 237);
        EXPECT_EQ(s.band, want);
    }
    // One click more than a full round, so that the line is left at 6 dB for the pixel check
    // below.
    for (double want : {6.0, 8.0, 10.0, 12.0, 0.0, 6.0}) {
        win->render();
        win->click(700, 237);
        EXPECT_EQ(view->psrLine, want);
    }
    // The 6 dB reference line: yellow dots at 18/24 of the graph's height, gaps between them.
    win->render();
    int lit = 0, dark = 0;
    for (int x = 400; x < 412; ++x) {
        const auto p = win->pixel(x, 522);
        // Yellow means strong red and green with less than half as much blue. The check asks for
        // at least one lit and one dark pixel among twelve, so it does not depend on where exactly
        // the dots fall.
        if (p.r > 120 && p.g > 100 && p.b < p.r / 2) ++lit;
        if (p.r < 40) ++dark;
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}

// ---- Stereo Image tab

TEST(AmbritKit, StereoWidthAndBalanceFollowTheirPowerFormulasAndQuietBinsAreGaps) {
    struct Case {
        int mode;
        double el, er, elr;
        float want;  // NaN: a gap
    };
    const float gap = std::numeric_limits<float>::quiet_NaN();
    // Mode 0 is the width: 0 for equal channels, 0.5 for unrelated ones, 1 for inverted ones. Mode
    // 1 is the balance, (er - el) / (er + el): 1 and 3 give 2 / 4 = 0.5, towards the right. Bins
    // with next to no power give NaN, which also avoids dividing zero by zero.
    for (const Case& c : {Case{0, 1, 1, 1, 0}, Case{0, 1, 1, -1, 1}, Case{0, 1, 1, 0, 0.5f}, Case{1, 1, 0, 0, -1},
                          Case{1, 0, 1, 0, 1}, Case{1, 1, 3, 0, 0.5f}, Case{0, 1e-10, 1e-10, 0, gap},
                          Case{1, 0, 0, 0, gap}}) {
        const float v = ambrit_ui::StereoValue(c.mode, c.el, c.er, c.elr);
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(v)) << c.mode << " " << c.el;
        else EXPECT_NEAR(v, c.want, 1e-6) << c.mode << " " << c.el << " " << c.er << " " << c.elr;
    }
}

// ---- Correlation tab

TEST(AmbritKit, CorrelationIsOneForEqualChannelsMinusOneForInvertedAndMissingBelowMinusEighty) {
    struct Case {
        double left, right, cross, want;  // want NaN: no value
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The value is the cross power over the root of the product of both powers: 1 / sqrt(4 * 1) =
    // 0.5. A ratio of 1.5 is limited to 1. One silent channel gives 0 rather than a division by
    // zero, and 1e-9 in both, which is -90 dB, gives no value.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{1, 1, -1, -1}, Case{1, 0, 0, 0}, Case{4, 1, 1, 0.5},
                          Case{1, 1, 1.5, 1}, Case{1e-9, 1e-9, 1e-9, none}, Case{0, 0, 0, none}}) {
        const float got = ambrit_ui::Correlation(c.left, c.right, c.cross);
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(got)) << c.left << " " << c.right << " " << c.cross;
        else EXPECT_NEAR(got, c.want, 1e-6) << c.left << " " << c.right << " " << c.cross;
    }
}

TEST_F(AmbritWindow, TheCorrelationControlsSwitchTheViewStepAveragingAndTheBandAndFoldToMono) {
    kelvane::AnalysisSettings& s = app->analysis.settings;
    win->render();
    win->click(918, 105);  // the Correlation tab
    ASSERT_EQ(view->tab, 4);
    win->render();
    win->click(220, 237);
    EXPECT_EQ(view->corrMode, 1);
    // The averaging time goes round from its starting value of 0.5 s, so the fourth click ends
    // there again.
    for (double want : {1.0, 3.0, 0.2, 0.5}) {
        win->render();
        win->click(495, 237);
        EXPECT_EQ(s.averaging, want);
    }
    // The band button exists only in the time view.
    win->render();
    win->click(827, 237);
    EXPECT_EQ(view->corrBand, -1);
    win->click(326, 237);
    EXPECT_EQ(view->corrMode, 2);
    for (int want : {0, 1, 2, 3, 4, 5, -1}) {
        win->render();
        win->click(827, 237);
        EXPECT_EQ(view->corrBand, want);
    }
    for (bool want : {true, false}) {
        win->render();
        // Empties the queue so that the Mono command counted below is the one this click sent. The
        // engine's flag and the command's value have to agree, because the renderer learns of the
        // change through the command.
        drain();
        win->click(663, 237);
        EXPECT_EQ(app->engine.mono, want);
        const auto sent = drain();
        ASSERT_EQ(sent.count(kelvane::RenderCommand::Mono), 1u);
        EXPECT_EQ(sent.at(kelvane::RenderCommand::Mono).value, want ? 1.0 : 0.0);
    }
}

TEST_F(AmbritWindow, BandBarsRiseFromTheZeroLineForPositiveAndFallForNegativeCorrelation) {
    kelvane::MixAnalyzer& a = app->analysis.analyzerA;
    view->tab = 4;
    view->corrMode = 1;
    // The graph spans x 84-916, y 270-606; column i is 832/6 wide, A's bar from 0.18 to 0.48 of it.
    const float w = 832.0f / 6;
    // 0.33 is the middle of A's bar, halfway between 0.18 and 0.48 of the column.
    const auto barX = [&](int i) { return 84 + w * (float(i) + 0.33f); };
    const Colour chart{15, 25, 34};
    EXPECT_TRUE(near(at(barX(0), 320), chart));  // no frame yet: no bars
    // The bars depend on this flag, as the check before it shows; the band values alone would not
    // be drawn.
    a.hasFrame = true;
    a.bandLeft = {1, 1, 1e-12, 0, 0, 0};
    a.bandRight = {1, 1, 1e-12, 0, 0, 0};
    // With equal powers of 1, the cross terms 1 and -1 give a correlation of +1 in band 0 and -1
    // in band 1. Band 2 would also come to +1, but at 1e-12 it is about -120 dB and must stay
    // empty. The samples at y 320 and 560 lie on either side of the zero line at 438.
    a.bandCross = {1, -1, 1e-12, 0, 0, 0};
    const Colour colourA = hex(ambrit_ui::col::kThemes[0].a);
    EXPECT_TRUE(near(at(barX(0), 320), colourA));  // +1 up to the top
    EXPECT_FALSE(near(at(barX(0), 560), colourA));
    EXPECT_TRUE(near(at(barX(1), 560), colourA));  // -1 down to the bottom
    EXPECT_FALSE(near(at(barX(1), 320), colourA));
    EXPECT_FALSE(near(at(barX(2), 320), colourA));  // too quiet: "--" and no bar
    EXPECT_FALSE(near(at(barX(2), 560), colourA));
}

TEST_F(AmbritWindow, ANegativeStretchIsShadedAndTaggedAndItsTagSeeksHalfASecondBeforeIt) {
    kelvane::MixAnalyzer& a = app->analysis.analyzerA;
    app->analysis.settings.historyLength = 60;
    view->tab = 4;
    view->corrMode = 2;
    // 60 s of history: negative from 12.0 to 15.0 s (tagged) and from 30.0 to 30.5 s (too short).
    for (int i = 0; i < 600; ++i) {
        kelvane::MixAnalyzer::HistoryPoint h;
        h.time = 0.1 * i;
        // Both ends are included: points 120 to 150 span 3 s and points 300 to 305 half a second.
        // The positive value everywhere else keeps the two stretches apart.
        h.correlation = (i >= 120 && i <= 150) ? -0.7f : (i >= 300 && i <= 305) ? -0.5f : 0.8f;
        a.history.push_back(h);
    }
    // Point i sits at x = 916 - (599 - i) / 600 x 832.
    const auto xOf = [](int i) { return 916 - float(599 - i) / 600 * 832; };
    // The colour at this height where no stretch is shaded, so a shaded column is recognised by
    // differing from it and the short stretch by matching it.
    const Colour tinted = {29, 29, 36};
    EXPECT_FALSE(near(at(xOf(135), 470), tinted, 4));  // shaded
    EXPECT_TRUE(near(at(xOf(302), 470), tinted, 4));   // not shaded
    // Set AMBRIT_SHOTS to a folder to keep a picture of this view for looking at; without it this
    // step is skipped.
    if (const char* shots = std::getenv("AMBRIT_SHOTS")) {
        std::string why;
        fs::create_directories(shots);
        EXPECT_TRUE(win->writePng((fs::path(shots) / "correlation-stretch.png").string(), why)) << why;
    }
    win->render();
    drain();
    win->click(xOf(120) + 40, 590);  // the tag
    const auto sent = drain();
    ASSERT_EQ(sent.count(kelvane::RenderCommand::Seek), 1u);
    // Half a second before the stretch begins at 12.0 s is 11.5 s, turned into whole frames: at
    // 48000 Hz that is 552000.
    EXPECT_EQ(sent.at(kelvane::RenderCommand::Seek).position, std::llround(11.5 * app->engine.sampleRate));
    win->render();
    drain();
    win->click(xOf(302), 590);  // no tag there
    EXPECT_EQ(drain().count(kelvane::RenderCommand::Seek), 0u);
}

// ---- the Loudness tab's band view

TEST(AmbritKit, TheBandRangeStartsAtMinusTwelveToMinusFortyTwoWidensOnSixDecibelStepsAndIsCapped) {
    const auto stats = [](double p10, double p90) {
        kelvane::BandStats s;
        s.valid = true;
        s.p10 = p10;
        s.p50 = (p10 + p90) / 2;
        s.p90 = p90;
        return s;
    };
    // Its percentiles would widen the range both ways if they were counted, so the unchanged -12
    // to -42 shows that invalid bands are left out.
    kelvane::BandStats invalid = stats(-90, 10);
    invalid.valid = false;
    struct Case {
        std::vector<kelvane::BandStats> in;
        bool curves;
        double top, bottom;
    };
    // A 90th percentile of -3 lifts the top to 0, but -1 lifts it to 6, so the top keeps some
    // distance from the loudest band. A 10th percentile of -50 lowers the bottom by two steps to
    // -54. For bars it stops at -66, whether the value is -100 or -130, and for curves it stays at
    // -42.
    for (const Case& c : {Case{{}, false, -12, -42}, Case{{invalid}, true, -12, -42},
                          Case{{stats(-31, -3)}, false, 0, -42}, Case{{stats(-30, -20), stats(-50, -15)}, false, -12, -54},
                          Case{{stats(-100, -1)}, true, 6, -42}, Case{{stats(-100, -1)}, false, 6, -66},
                          Case{{stats(-130, -1)}, false, 6, -66}}) {
        const auto [top, bottom] = ambrit_ui::BandLevelRange(c.in, c.curves);
        EXPECT_EQ(top, c.top) << c.in.size() << " " << c.curves;
        EXPECT_EQ(bottom, c.bottom) << c.in.size() << " " << c.curves;
    }
}

TEST_F(AmbritWindow, TheBandSelectorShowsTheBandViewWhoseStylesDrawAsBarsOrAsCurves) {
    // A: every band's points spread evenly between -28 and -22 LUFS (median -25).
    auto a = std::make_shared<kelvane::PreparedFile>();
    std::vector<float> curve;
    // 61 points in steps of 0.1 put the median at index 30, which is -25, and keep the points in
    // rising order.
    for (int i = 0; i <= 60; ++i) curve.push_back(-28.0f + 0.1f * float(i));
    for (auto& b : a->bands.bands) b = curve;
    a->bands.fine.assign(kelvane::BandLoudness::kFineBands, curve);
    a->profile.integrated = -25;
    a->source = std::make_shared<kelvane::PreparedSource>();
    win->render();
    win->click(860, 237);  // "Bänder"
    EXPECT_TRUE(view->loudnessBands);
    win->render();
    win->click(468, 237);  // "Balken"
    EXPECT_EQ(view->bandStyle, 0);
    const Colour colourA = hex(ambrit_ui::col::kThemes[0].a), chart{15, 25, 34};
    // Bars: the range stays -12 to -42 over 272-494; Bass's A median at x 203 - 30, y(-25) = 368.
    EXPECT_TRUE(near(at(173, 368), chart));
    app->engine.fileA = a;
    EXPECT_TRUE(near(at(173, 368), colourA, 12));
    // y 400 stands for about -29.3 LUFS, which is below even the quietest point at -28, so the bar
    // must have ended.
    EXPECT_FALSE(near(at(173, 400), colourA, 40));  // below the 10th percentile
    // Curves, +4.8 dB a third octave: the 1 kHz median at y(-20.2) over 272-470.
    const float x1k = 100 + 824 * float(std::log(50.0) / std::log(1000.0));
    // A factor of three in power is 4.7712 dB, which lifts the median from -25 to -20.23. That is
    // 8.23 dB below the top of the 30 dB range, or about 54 of its 198 units, so y is near 326.
    const float y = 272 + 198 * (25 - 4.7712f - 12) / 30;
    win->render();
    win->click(555, 237);  // "Kurve"
    EXPECT_EQ(view->bandStyle, 1);
    EXPECT_TRUE(near(at(x1k, y), colourA, 12));
    win->render();
    win->click(753, 237);  // back to "Verlauf"
    EXPECT_FALSE(view->loudnessBands);
    // Checked at the same point where the curve was found, so the band view is seen to have gone
    // from the picture and not just from the flag.
    EXPECT_FALSE(near(at(x1k, y), colourA, 40));
}

TEST_F(AmbritWindow, TheCloudOfBFilesAppearsInTheBarsOnlyOnceTwoOfThemAreLoaded) {
    // B files whose points spread between -38 and -32 LUFS.
    auto b = std::make_shared<kelvane::PreparedFile>();
    std::vector<float> curve;
    for (int i = 0; i <= 60; ++i) curve.push_back(-38.0f + 0.1f * float(i));
    for (auto& band : b->bands.bands) band = curve;
    b->profile.integrated = -35;
    b->source = std::make_shared<kelvane::PreparedSource>();
    view->loudnessBands = true;
    view->bandStyle = 0;
    // Bass's cloud box spans x 203 +- 78, past B's marker; -34 LUFS lies at y 435.
    const Colour chart{15, 25, 34}, cloud{34, 45, 55};
    addEntry("one.wav", 2);
    // addEntry has just made room for this slot; assigning before it would write past the end of
    // the list.
    app->engine.files[0] = b;
    EXPECT_TRUE(near(at(268, 435), chart, 3));
    addEntry("two.wav", 2);
    // Both slots share one file, which is enough, because the cloud depends on how many files are
    // loaded and not on their being different.
    app->engine.files[1] = b;
    EXPECT_TRUE(near(at(268, 435), cloud, 8));
    // y 380 is about -26.6 LUFS, above the loudest point at -32. The tolerance of 3 is tight
    // enough to tell the chart from the cloud, whose channels are some 20 levels brighter.
    EXPECT_TRUE(near(at(268, 380), chart, 3));  // above the cloud's 90th percentile
}

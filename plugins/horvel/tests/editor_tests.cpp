// The KV Horvel editor opened headless through the plug-in view: its controls, groups and
// views, the overlay's commands through headless prompts, and frames written as PNG to
// build/test-artifacts/horvel/ for a person to look at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Horvel.h"
#include "horvel/clock.h"
#include "controls.h"
#include "editor.h"
#include "horvel/i18n.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/sys.h"
#include "kv/testhost.h"
#include "overlay.h"

using namespace kv::testhost;
namespace fs = std::filesystem;
using horvel::ui::OverlayHitKind;

namespace {

// The two fake clocks behind the fixture, installed through clock::Set. tick() moves both by the
// same step, while tests that need entries at chosen times write gWall alone. SetUp sets them back
// to these values, so no test inherits the time of another.
std::atomic<double> gSteady{1000.0};
std::atomic<double> gWall{1.8e9};
double steadyNow() { return gSteady.load(); }
double wallNow() { return gWall.load(); }

const std::string kOut = std::string(KV_BINARY_DIR) + "/test-artifacts/horvel";

// An album link held in memory: its whole link state is the table path, and an empty path means
// unlinked. Connect touches no file, so the tests see what the plug-in passes to the link and not
// what a real table would do with it.
struct FakeLink final : horvel::album::Link {
    std::string table;
    bool replace = false;  // as the last Connect was told
    std::string TablePath() const override { return table; }
    // Takes any path and returns 0, which the album test sees reported as ALBUM CREATED. The
    // replacing flag is kept because it is otherwise invisible to a test.
    int Connect(const std::string& path, bool, double, bool replacing) override {
        table = path;
        replace = replacing;
        return 0;
    }
    void Unlink() override { table.clear(); }
    void SetSongTitle(const std::string&) override {}
    void Tick(double, const horvel::album::SongInput&) override {}
    std::string SaveState() const override { return ""; }
    void LoadState(const std::string&) override {}
    // The separator shows in the text itself, so reading the exported file back tells which one
    // the plug-in asked for.
    std::string Csv(int, bool semicolon) const override { return semicolon ? "Song;Hours\r\n" : "Song,Hours\r\n"; }
    // Without a table the view stays default-constructed. With one, the rows add up to the total:
    // 2.5 + 4.25 + 0.5 = 7.25 hours. The project name goes into both the title and the middle row,
    // the one whose flag is true.
    horvel::album::View GetView(const std::string& project, const std::string&) const override {
        horvel::album::View v;
        if (table.empty()) return v;
        v.name = "Night Drives";
        v.folder = "Shared / Albums";
        v.message = "Saved 14:02";
        v.songTitle = project;
        v.rows = {{"01 Intro", 3600 * 2.5, false}, {"02 " + project, 3600 * 4.25, true}, {"03 Coda", 1800, false}};
        v.total = 3600 * 7.25;
        return v;
    }
};

// Stands in for report rendering and logo decoding. Its output is short and predictable, so tests
// can compare whole files and clipboard texts.
struct FakeReports final : horvel::Reports {
    bool renderOk = true;
    // Judges by the ending alone and never opens the file, so a refusal of a missing .png has to
    // come from the plug-in. The length is tested first because size() - 4 would wrap round for a
    // shorter path and substr would throw. The output is cleared before that test, so a refused
    // path leaves an empty image.
    bool LoadLogo(const std::string& path, horvel::exportfmt::Image& out) override {
        out = {};
        if (path.size() < 4 || path.substr(path.size() - 4) != ".png") return false;
        out.width = out.height = 1;
        out.rgb = {1, 2, 3};
        return true;
    }
    // The text is the format number and the project name, as in "report 1 " for format 1 with no
    // name. It is filled in either way; only the return value tells the caller of a failure.
    bool Render(const horvel::exportfmt::ReportInput& in, horvel::exportfmt::Format f, std::string& out) override {
        out = "report " + std::to_string(int(f)) + " " + in.projectName;
        return renderOk;
    }
    std::string LoadLastAlbum(const std::string&) override { return ""; }
    void SaveLastAlbum(const std::string&, const std::string&) override {}
};

// Owns a fresh temporary folder from construction to destruction.
struct ConfigDir {
    fs::path path;
    ConfigDir() {
        // mkdtemp writes the generated name over the X characters, so it needs this writable
        // string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "horvel-config-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~ConfigDir() {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Each test gets its own plug-in instance with an open headless editor. Actions go in through
// click() and press(), which end with a tick(), so idle work has run before a test looks at the
// result. The raw pointers plug, g and win are borrowed and must not be used once TearDown has
// begun.
struct Editor : testing::Test {
    Host host;
    std::unique_ptr<Instance> inst;
    Horvel* plug = nullptr;
    std::unique_ptr<EditorView> view;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    // The same object is handed to the services in SetUp, so a test can flip renderOk while the
    // editor is running.
    std::shared_ptr<FakeReports> reports = std::make_shared<FakeReports>();

    void SetUp() override {
        // A settings folder of the test's own, removed when the program ends: the user's
        // language file is never touched.
        static const ConfigDir config;
        setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        fs::remove(horvel::LanguageFile());  // a language chosen by an earlier test
        // Clocks, services and language are all set before the instance is created, so that
        // nothing done during creation runs against the real ones.
        horvel::clock::Set(&steadyNow, &wallNow);
        gSteady = 1000;
        gWall = 1.8e9;
        horvel::Services s;
        // A factory and not a shared object, so each call makes a link of its own. Tests reach the
        // one in use through AlbumLink().
        s.makeAlbumLink = [] { return std::make_unique<FakeLink>(); };
        s.reports = reports;
        horvel::SetServices(s);
        // Language 1 is the one the tests name English, and the expected messages are written in
        // it.
        horvel::i18n::Choose(1, "");
        std::string error;
        inst = host.createInProcess(horvel::createFactory(), "", error);
        ASSERT_TRUE(inst) << error;
        ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
        // Neither static_cast is checked at run time. They hold because the component was made in
        // this process by Horvel's own factory, so its address is usable here.
        plug = static_cast<Horvel*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        // With no window title to draw on, the project name stays empty unless a test sets one.
        // The export test relies on this when it expects "report 1 " with nothing after the space.
        plug->windowTitle = [] { return std::string(); };
        view = inst->openEditor(error);
        ASSERT_TRUE(view) << error;
        g = iplug::igraphics::GetEditorGraphics(*plug);
        ASSERT_TRUE(g);
        // Gives null if the editor was opened on another platform layer, so the check below stops
        // the test before its body runs.
        win = dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform());
        ASSERT_TRUE(win);
        // Linked into this program, the editor finds no bundle resources: take the faces the
        // bundle carries from where the build fetched them (DejaVu stands in without them).
        g->SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("SairaMedium", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        fs::create_directories(kOut);
    }
    // Closes the view before releasing the instance it was opened from, and only then replaces the
    // process-wide services, clock and language. It also runs after a failed assertion in SetUp,
    // when view or inst may still be null; resetting a null pointer does nothing.
    void TearDown() override {
        view.reset();
        inst.reset();
        horvel::SetServices(horvel::MakeDefaultServices());
        horvel::clock::Set(nullptr, nullptr);
        horvel::i18n::Choose(0, "");
    }
    // One idle pass after both clocks have moved by dt. Time stands still between calls, so a test
    // decides exactly how many updates happen and how far apart they are.
    void tick(double dt = 0.2) {
        gSteady = gSteady + dt;
        gWall = gWall + dt;
        plug->OnIdle();
    }
    // Takes layout coordinates and scales them to window pixels: at scale 1.5, (600, 300) becomes
    // (900, 450). Tests that call win->click directly pass window pixels and get no tick, which is
    // the same point only at scale 1.
    void click(float x, float y) {
        const float s = g->GetDrawScale();
        win->click(x * s, y * s);
        tick();
    }
    // Ticks before drawing, so changes that wait for an idle pass are in the picture. The ASSERT
    // returns from this helper alone; the calling test carries on with a recorded failure.
    void png(const std::string& name) {
        tick();
        win->render();
        std::string error;
        ASSERT_TRUE(win->writePng(kOut + "/" + name, error)) << error;
    }
    horvel::OverlayControl* overlay() {
        return dynamic_cast<horvel::OverlayControl*>(g->GetControlWithTag(horvel::ui::kTagOverlay));
    }
    // Draws the overlay and returns the middle of the first run of points that hit a kind.
    std::pair<float, float> where(OverlayHitKind kind, int index = -1, int column = -1) {
        // Draws first because a draw can change what the hit test works from, such as the tab
        // strip and the scroll position.
        win->render();
        const horvel::ui::OverlayModel m = overlay()->Composite();
        // Samples at half coordinates, one unit apart, row by row from the top. The first row with
        // a match wins, so a target that occurs several times is found at its topmost place.
        for (float y = 78.5f; y < 383; y += 1) {
            float first = -1, last = -1;
            for (float x = 44.5f; x < 798; x += 1) {
                const auto h = horvel::ui::HitTest(m, x, y);
                // A negative index or column matches anything, so a caller gives only what it
                // needs to tell targets apart.
                const bool match = h.kind == kind && (index < 0 || h.index == index) && (column < 0 || h.column == column);
                if (match && first < 0) first = x;
                if (match) last = x;
                // Stops at the end of the first run; otherwise two separate targets on one row
                // would be joined and the middle could fall in the gap between them.
                if (!match && first >= 0) break;
            }
            // A run from 58.5 to 165.5 gives x 112. The first matching row is the target's top
            // edge, so y goes four units down to land inside it; a target lower than that would be
            // missed.
            if (first >= 0) return {(first + last) / 2, y + 4};
        }
        // Records the failure with the kind and tab but does not stop the test. The point returned
        // lies outside the editor, so the click that follows hits no control.
        ADD_FAILURE() << "nothing of kind " << int(kind) << " on tab " << m.tab;
        return {-100, -100};
    }
    // Finds the target afresh each time, so tests do not depend on where a button sits on its tab.
    // The target has to be on show now: on another tab, or behind an open menu, it is not found.
    void press(OverlayHitKind kind, int index = -1, int column = -1) {
        auto [x, y] = where(kind, index, column);
        click(x, y);
    }
    // A work log of eight entries over three days, one of them deleted.
    void fillLog() {
        const std::string names[3] = {"ann", "bob", "cleo"};
        for (int i = 0; i < 8; ++i) {
            // Places the entries eight hours apart: the first 8/3 days back, the last 8 hours
            // back.
            gWall = 1.8e9 - (8 - i) * 86400.0 / 3;
            plug->AddLogEntry();
        }
        // Taken only for the ids. The edits below go to the plug-in's own log by id and do not
        // change this copy.
        const auto log = plug->LogCopy();
        for (size_t i = 0; i < log.entries.size(); ++i) {
            // Column 1 is the person and column 5 the comment, numbered as in the overlay's log
            // cells. Names go round in threes, so ann has entries 0, 3 and 6, and the deleted
            // entry 3 is one of hers.
            plug->EditLogEntry(log.entries[i].id, 1, names[i % 3]);
            plug->EditLogEntry(log.entries[i].id, 5, i % 2 ? "mix revisions, vocal comp" : "");
        }
        plug->ToggleLogEntryDeleted(log.entries[3].id);
        gWall = 1.8e9;
    }
};

// Checks the letters PNG and the size without decoding the picture. Width and height are the
// big-endian numbers at bytes 16 and 20 of the header: 00 00 03 48 is 3 * 256 + 72 = 840. A
// missing or too short file leaves the stream failed and gives false.
bool isPng(const std::string& path, int w, int h) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), 24);
    auto be = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    return in && head[1] == 'P' && head[2] == 'N' && head[3] == 'G' && be(16) == w && be(20) == h;
}

}  // namespace

TEST_F(Editor, TheMainViewIsDrawnAt840By468AndAt1Point5Scale) {
    plug->SetCustomProjectName("Night Drive (final mix)");
    fillLog();
    png("editor-main.png");
    EXPECT_TRUE(isPng(kOut + "/editor-main.png", 840, 468));
    // The layout size stays 840 by 468 and only the pixels grow: 840 * 1.5 = 1260 and 468 * 1.5 =
    // 702.
    g->Resize(840, 468, 1.5f, true);
    png("editor-scale-1.5.png");
    EXPECT_TRUE(isPng(kOut + "/editor-scale-1.5.png", 1260, 702));
}

TEST_F(Editor, TheMiniViewFoldsTheEditorAndOnlyTheExpandAreaTakesClicks) {
    click(764 + 14, 41 + 14);  // the shrink area
    ASSERT_TRUE(plug->Mini());
    EXPECT_EQ(g->Width(), 330);
    EXPECT_EQ(g->Height(), 96);
    png("mini.png");
    EXPECT_TRUE(isPng(kOut + "/mini.png", 330, 96));
    int takers = 0;
    // Counts the controls that could receive a click: neither hidden nor ignoring the mouse. The
    // corner grip is left out because it belongs to the window and not to the mini view.
    g->ForAllControls([&](iplug::igraphics::IControl* c) {
        if (!c->IsHidden() && !c->GetIgnoreMouse() && c != g->GetCornerResizer()) ++takers;
    });
    EXPECT_EQ(takers, 1);
    click(294 + 11, 14 + 11);
    EXPECT_FALSE(plug->Mini());
    EXPECT_EQ(g->Width(), 840);
}

TEST_F(Editor, TheStartButtonTogglesOnlyWhenReleasedInsideItsRectangle) {
    const double before = inst->paramPlain(0);
    // Pressed inside and released outside, so this tells a button that acts on release from one
    // that acts on press.
    win->mouseDown(100, 300);
    win->mouseUp(40, 300);  // outside: nothing
    EXPECT_EQ(inst->paramPlain(0), before);
    win->click(20, 300);  // in the glow margin: nothing
    EXPECT_EQ(inst->paramPlain(0), before);
    win->click(100, 300);
    // Lets the host side run once before the value is read from the plug-in.
    host.idle();
    EXPECT_NE(plug->GetParam(0)->Value(), before);
}

TEST_F(Editor, OpeningTheOverlayHidesTheMainControlsAndShowsOneBudgetStepper) {
    auto visible = [&](int tag) { return !g->GetControlWithTag(tag)->IsHidden(); };
    EXPECT_TRUE(visible(horvel::ui::kTagMainButton));
    EXPECT_FALSE(visible(horvel::ui::kTagOverlay));
    click(600, 300);  // SETTINGS
    EXPECT_TRUE(plug->OverlayOpen());
    EXPECT_FALSE(visible(horvel::ui::kTagMainButton));
    EXPECT_TRUE(visible(horvel::ui::kTagOverlay));
    EXPECT_TRUE(visible(horvel::ui::kTagTimeBudget));
    EXPECT_FALSE(visible(horvel::ui::kTagMoneyBudget));
    // Changes the unit from the plug-in side, as automation would, and not by a click. The
    // steppers swap in the idle pass that follows.
    plug->GetParam(horvel::kBudgetUnit)->Set(1);
    tick();
    EXPECT_FALSE(visible(horvel::ui::kTagTimeBudget));
    EXPECT_TRUE(visible(horvel::ui::kTagMoneyBudget));
    press(OverlayHitKind::Tab, 1);
    EXPECT_EQ(plug->OverlayTab(), 1);
    EXPECT_FALSE(visible(horvel::ui::kTagTimeBudget));
    EXPECT_FALSE(visible(horvel::ui::kTagMoneyBudget));
    press(OverlayHitKind::Close);
    EXPECT_FALSE(plug->OverlayOpen());
    EXPECT_TRUE(visible(horvel::ui::kTagMainButton));
}

TEST_F(Editor, SettingsControlsEditTheirParametersAsTheRulesSay) {
    click(600, 300);
    struct Case {
        const char* name;
        float x, y;
        bool shift;
        int param;
        double start, expect;
    };
    // The toggle cases sit either side of one half, as a click flips whichever state the value is
    // nearer to. The rate moves by 1, or by 10 with shift. The two segment cases are one unit
    // apart, at x 271 and 272, and so pin the border between item 0 and item 1.
    const Case cases[] = {
        {"toggle at 0.4 turns on", 369, 162, false, horvel::kCountOnTransport, 0.4, 1},
        {"toggle at 0.6 turns off", 369, 162, false, horvel::kCountOnTransport, 0.6, 0},
        {"rate minus", 640 + 5, 162, false, horvel::kHourlyRate, 50, 49},
        {"rate minus with shift", 640 + 5, 162, true, horvel::kHourlyRate, 50, 40},
        {"rate plus just right of the middle", 640 + 134 - 26 + 0.5f, 162, false, horvel::kHourlyRate, 50, 51},
        {"time budget minus at 0 stays 0", 640 + 3, 334, false, horvel::kTimeBudget, 0, 0},
        {"segment item 0", 212 + 59, 290, false, horvel::kDateFormat, 2, 0},
        {"segment item 1", 212 + 60, 290, false, horvel::kDateFormat, 0, 1},
    };
    for (const Case& c : cases) {
        plug->GetParam(c.param)->Set(c.start);
        // Setting the parameter directly goes past the controls, so the same value is pushed into
        // each control bound to it. Parameter and control then agree before the click, whichever
        // of them it reads.
        g->ForAllControls([&](iplug::igraphics::IControl* ctl) {
            if (ctl->GetParamIdx() == c.param) ctl->SetValue(plug->GetParam(c.param)->GetNormalized());
        });
        win->click(c.x, c.y, iplug::igraphics::IMouseMod(true, false, c.shift));
        EXPECT_NEAR(plug->GetParam(c.param)->Value(), c.expect, 1e-9) << c.name;
    }
}

TEST_F(Editor, TypedStepperValuesAreParsedAndBadOnesLeaveTheValue) {
    click(600, 300);
    struct Case {
        int param;
        float x, y;
        const char* typed;
        double expect;
        const char* shownBefore;
    };
    plug->GetParam(horvel::kTimeBudget)->Set(1.5);
    plug->GetParam(horvel::kCountdown)->Set(1);  // the budget stepper takes input only in countdown mode
    tick();
    // The rate cases run in order and build on each other, each shown text being the result of the
    // one before. 49.5 is shown as 49.50; 49.999 ends at 1000 and not near 50; -5 and abc then
    // leave 1000 standing. For the time budget, 2h15 is 2 + 15 / 60 = 2.25.
    const Case cases[] = {
        {horvel::kHourlyRate, 707, 162, "49.5", 49.5, "50"},
        {horvel::kHourlyRate, 707, 162, "49.999", 1000, "49.50"},
        {horvel::kHourlyRate, 707, 162, "-5", 1000, "1000"},
        {horvel::kHourlyRate, 707, 162, "abc", 1000, "1000"},
        {horvel::kTimeBudget, 707, 334, "2h15", 2.25, "1:30"},
    };
    for (const Case& c : cases) {
        win->click(c.x, c.y);
        ASSERT_TRUE(win->textEntryOpen()) << c.typed;
        EXPECT_EQ(win->textEntryInitial(), c.shownBefore) << c.typed;
        win->typeText(c.typed);
        EXPECT_NEAR(plug->GetParam(c.param)->Value(), c.expect, 1e-9) << c.typed;
    }
}

TEST_F(Editor, ResetNeedsTwoClicksAndFallsBackAfterThirtyOneUpdates) {
    fillLog();
    click(600, 300);
    auto* reset = dynamic_cast<horvel::ResetControl*>(g->GetControlWithTag(horvel::ui::kTagReset));
    ASSERT_TRUE(reset);
    // Makes sure the point belongs to the reset control and not to the overlay around it, or the
    // clicks below would test something else.
    ASSERT_EQ(g->GetMouseControl(700, 258), reset);
    click(700, 258);  // arms, and the display updates once
    EXPECT_TRUE(reset->armed);
    // The tick inside click() was update 1, so these bring the count to 30, the last at which the
    // button is still armed. The single tick after them is the 31st.
    for (int i = 0; i < 29; ++i) tick();
    EXPECT_TRUE(reset->armed);
    tick();
    EXPECT_FALSE(reset->armed);
    // The button has fallen back, so both clicks are needed again: the first arms and the second
    // clears. The log ends up truly empty, without even the entry that was marked deleted.
    click(700, 258);
    click(700, 258);
    EXPECT_TRUE(plug->LogCopy().entries.empty());
}

TEST_F(Editor, EveryOverlayTabIsDrawnInEnglishAndGerman) {
    fillLog();
    plug->SetCustomProjectName("Night Drive");
    const std::string team = kOut + "/team-for-editor.horvel";
    // A file left by an earlier run would bring its old contents into the pictures.
    fs::remove(team);
    for (int lang : {1, 2}) {
        horvel::i18n::Choose(lang, "");
        const std::string suffix = lang == 1 ? "-en.png" : "-de.png";
        // Marks all controls for redrawing, so that none keeps text drawn in the previous
        // language.
        g->SetAllControlsDirty();
        png(std::string("main") + suffix);
        click(600, 300);
        press(OverlayHitKind::Tab, 0);  // the overlay reopens on the tab it was closed on
        png("overlay-settings" + suffix);
        press(OverlayHitKind::LanguageButton);
        png("overlay-language-list" + suffix);
        EXPECT_TRUE(plug->LanguageMenuOpen());
        EXPECT_TRUE(g->GetControlWithTag(horvel::ui::kTagTimeBudget)->IsHidden());
        press(OverlayHitKind::LanguageItem, lang);
        EXPECT_FALSE(plug->LanguageMenuOpen());
        press(OverlayHitKind::Tab, 1);
        // The switch keeps its state when the overlay closes, so on the second pass it is already
        // on. Pressing it again would hide the deleted entry and leave 7 rows instead of 8.
        if (!overlay()->State().showDeleted) press(OverlayHitKind::ShowDeleted);
        png("overlay-worklog" + suffix);
        EXPECT_EQ(overlay()->Drawn().rows.size(), 8u);
        press(OverlayHitKind::ExportButton);
        png("overlay-export-menu" + suffix);
        // Closes the menu again. While it is open it takes every click, and the tab pressed next
        // would not be found.
        press(OverlayHitKind::ExportButton);
        press(OverlayHitKind::Tab, 2);
        // Links made in the English pass are still there in the German one, so the team file, and
        // the album further down, are created only once.
        if (plug->TeamPath().empty()) {
            // The answer has to be waiting before the press, because the command asks its prompt
            // while the click is being handled.
            win->queuePromptAnswer(team, "");
            press(OverlayHitKind::TeamCreate);
            tick();
        }
        png("overlay-team" + suffix);
        press(OverlayHitKind::Tab, 3);
        if (plug->AlbumLink().TablePath().empty()) {
            win->queuePromptAnswer(kOut + "/Night Drives.xlsx", "");
            press(OverlayHitKind::AlbumNew);
        }
        png("overlay-album" + suffix);
        press(OverlayHitKind::Close);
    }
    for (const char* f : {"overlay-worklog-de.png", "overlay-team-en.png", "overlay-album-de.png"})
        EXPECT_TRUE(isPng(kOut + "/" + f, 840, 468)) << f;
}

TEST_F(Editor, LogCellsAreEditedThroughTextEntriesWithTimeRules) {
    plug->AddLogEntry();
    click(600, 300);
    press(OverlayHitKind::Tab, 1);
    struct Case {
        int column;
        const char* typed;
        const char* message;
    };
    // A null message marks input that is accepted. "14" is refused for want of minutes, while
    // 23:59xyz is read as 23:59 and fails only on the later rule that the start comes before the
    // end. The name loses its blanks and asterisks.
    const Case cases[] = {
        {2, "25:00", "PLEASE ENTER A TIME LIKE 14:30"}, {2, "14", "PLEASE ENTER A TIME LIKE 14:30"},
        {2, "12:60", "PLEASE ENTER A TIME LIKE 14:30"}, {3, "-1:30", "PLEASE ENTER A TIME LIKE 14:30"},
        {2, "23:59xyz", "START MUST BE BEFORE END"},    {5, "a comment", nullptr},
        {1, "  *Dana*  ", nullptr},
    };
    for (const Case& c : cases) {
        press(OverlayHitKind::LogCell, 0, c.column);
        ASSERT_TRUE(win->textEntryOpen()) << c.typed;
        win->typeText(c.typed);
        if (c.message) { EXPECT_STREQ(plug->Message(), c.message) << c.typed; }
    }
    const auto e = plug->LogCopy().entries.at(0);
    EXPECT_EQ(e.comment, "a comment");
    EXPECT_EQ(e.person, "Dana");
    // A valid start moves to that time of the entry's own day.
    const std::string endTime = horvel::WorkLog::LocalTime(e.end);
    press(OverlayHitKind::LogCell, 0, 2);
    win->typeText(endTime);
    EXPECT_EQ(horvel::WorkLog::LocalTime(plug->LogCopy().entries.at(0).start), endTime);
    EXPECT_EQ(horvel::WorkLog::LocalDate(plug->LogCopy().entries.at(0).start), horvel::WorkLog::LocalDate(e.start));
}

TEST_F(Editor, ExportsAndCopiesShowTheirMessagesAndAFailedExportKeepsThePreviousFile) {
    plug->AddLogEntry();
    click(600, 300);
    press(OverlayHitKind::Tab, 1);
    const std::string dir = kOut + "/exports";
    fs::create_directories(dir);
    struct Case {
        int format;
        bool clipboard;
        const char* message;
    };
    // Formats 1 and 3 share the table message; format 0 has the report one.
    const Case copies[] = {{0, true, "REPORT COPIED - PASTE IT INTO AN E-MAIL"},
                           {1, true, "TABLE COPIED - PASTE IT INTO EXCEL OR NUMBERS"},
                           {3, true, "TABLE COPIED - PASTE IT INTO EXCEL OR NUMBERS"}};
    for (const Case& c : copies) {
        press(OverlayHitKind::ExportButton);
        press(OverlayHitKind::ExportCopy, c.format);
        EXPECT_STREQ(plug->Message(), c.message);
        // rfind with position 0 looks only at the beginning, so a result of 0 means that the
        // clipboard starts with this text.
        EXPECT_EQ(win->clipboard().rfind("report ", 0), 0u);
    }
    // Given without an extension: choosing format 1 adds .csv, as the read below shows.
    const std::string file = dir + "/report";
    press(OverlayHitKind::ExportButton);
    win->queuePromptAnswer(file, "");
    press(OverlayHitKind::ExportFile, 1);
    EXPECT_STREQ(plug->Message(), "EXPORTED");
    EXPECT_EQ(win->lastPromptAction(), iplug::igraphics::EFileAction::Save);
    std::string text, error;
    ASSERT_TRUE(kv::sys::readFile(file + ".csv", text, error)) << error;
    EXPECT_EQ(text, "report 1 ");

    reports->renderOk = false;
    press(OverlayHitKind::ExportButton);
    win->queuePromptAnswer(file + ".csv", "");
    press(OverlayHitKind::ExportFile, 1);
    EXPECT_STREQ(plug->Message(), "EXPORT FAILED");
    ASSERT_TRUE(kv::sys::readFile(file + ".csv", text, error));
    EXPECT_EQ(text, "report 1 ") << "the earlier export is intact";

    reports->renderOk = true;
    press(OverlayHitKind::ExportButton);
    // Rendering works again here, so this failure comes from writing into a folder that does not
    // exist.
    win->queuePromptAnswer(dir + "/missing-folder/x.pdf", "");
    press(OverlayHitKind::ExportFile, 0);
    EXPECT_STREQ(plug->Message(), "EXPORT FAILED");
}

TEST_F(Editor, TeamCommandsLinkOnlyTeamFilesAndNeverOverwriteAForeignFile) {
    const std::string dir = kOut + "/team-commands";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string foreign = dir + "/thesis.horvel";
    { std::ofstream(foreign) << "my thesis, not a team file\n"; }
    plug->AddLogEntry();
    click(600, 300);
    press(OverlayHitKind::Tab, 2);

    // Joining reads the file first: one that is not a team file is refused and nothing gets
    // linked.
    win->queuePromptAnswer(foreign, "");
    press(OverlayHitKind::TeamJoin);
    EXPECT_STREQ(plug->Message(), "THIS IS NOT A HORVEL TEAM FILE");
    EXPECT_EQ(plug->TeamPath(), "");

    win->queuePromptAnswer(foreign, "");
    press(OverlayHitKind::TeamCreate);
    EXPECT_STREQ(plug->Message(), "COULD NOT CREATE THE FILE");
    // Moves time six seconds on in a single idle pass, so that work waiting on the clock can come
    // due and would show if it wrote to the file.
    tick(6);
    std::string text, error;
    ASSERT_TRUE(kv::sys::readFile(foreign, text, error));
    EXPECT_EQ(text, "my thesis, not a team file\n") << "the linked foreign file stays byte-identical";
    EXPECT_NE(plug->TeamStatus().find("Cannot write the team file"), std::string::npos) << plug->TeamStatus();

    // Has no extension, so .horvel is added, as the path checked below shows.
    win->queuePromptAnswer(dir + "/Song", "");
    press(OverlayHitKind::TeamCreate);
    EXPECT_STREQ(plug->Message(), "TEAM FILE CREATED");
    EXPECT_EQ(plug->TeamPath(), dir + "/Song.horvel");
    tick();
    EXPECT_EQ(plug->TeamStatus().rfind("Synced ", 0), 0u) << plug->TeamStatus();
    press(OverlayHitKind::TeamUnlink);
    EXPECT_STREQ(plug->Message(), "UNLINKED - THE LOG STAYS AS IT IS");
    EXPECT_EQ(plug->LogCopy().entries.size(), 1u);
}

TEST_F(Editor, AlbumCommandsReportTheirOutcomeAndOpenOnlyAnExistingTable) {
    click(600, 300);
    press(OverlayHitKind::Tab, 3);
    const std::string dir = kOut + "/album-commands";
    fs::create_directories(dir);
    // The save dialog asked about replacing the very file chosen, not one the extension is
    // added to.
    win->queuePromptAnswer(dir + "/Night Drives.xlsx", "");
    press(OverlayHitKind::AlbumNew);
    EXPECT_STREQ(plug->Message(), "ALBUM CREATED");
    // A cast to a reference throws if the link is not the fake, so a wrong type cannot pass
    // unnoticed.
    EXPECT_TRUE(dynamic_cast<const FakeLink&>(plug->AlbumLink()).replace);
    press(OverlayHitKind::AlbumUnlink);
    // Without .xlsx the plug-in adds the extension itself. The final name is then not the one the
    // dialog asked about, so replacing must not be allowed.
    win->queuePromptAnswer(dir + "/Night Drives", "");
    press(OverlayHitKind::AlbumNew);
    EXPECT_STREQ(plug->Message(), "ALBUM CREATED");
    EXPECT_EQ(plug->AlbumLink().TablePath(), dir + "/Night Drives.xlsx");
    EXPECT_FALSE(dynamic_cast<const FakeLink&>(plug->AlbumLink()).replace);
    win->queuePromptAnswer(dir + "/songs", "");
    press(OverlayHitKind::AlbumCsv);
    EXPECT_STREQ(plug->Message(), "EXPORTED");
    std::string text, error;
    ASSERT_TRUE(kv::sys::readFile(dir + "/songs.csv", text, error)) << error;
    EXPECT_EQ(text, "Song;Hours\r\n") << "EUR writes semicolons";
    press(OverlayHitKind::AlbumUnlink);
    EXPECT_STREQ(plug->Message(), "UNLINKED - THE SONG STAYS IN THE TABLE");
}

TEST_F(Editor, ALogoIsTakenOnlyFromARegularFileItCanRead) {
    const std::string dir = kOut + "/logo";
    fs::create_directories(dir);
    const std::string png = dir + "/logo.png";
    { std::ofstream(png) << "x"; }
    click(600, 300);
    // The fake would accept this name for its ending, so the refusal shows that the plug-in looks
    // at the file itself first.
    win->queuePromptAnswer(dir + "/nothing.png", "");
    press(OverlayHitKind::LogoChoose);
    EXPECT_STREQ(plug->Message(), "COULD NOT READ THIS IMAGE (PNG OR JPG PLEASE)");
    // Holds only the letter x, which is enough because the fake does not decode it. What counts
    // here is that the file exists and is a regular one.
    win->queuePromptAnswer(png, "");
    press(OverlayHitKind::LogoChoose);
    EXPECT_STREQ(plug->Message(), "LOGO ADDED TO THE PDF REPORT");
    EXPECT_EQ(plug->LogoPath(), png);
    press(OverlayHitKind::LogoRemove);
    EXPECT_EQ(plug->LogoPath(), "");
    // Width 0 stands for no logo: removing it clears the picture as well as the path.
    EXPECT_EQ(plug->Logo().width, 0);
}

// Needs no editor, so it runs without the fixture.
TEST(AlbumOpen, OnlyAnExistingSpreadsheetFileIsHandedToTheDesktop) {
    const std::string dir = kOut + "/album-open";
    fs::remove_all(dir);
    // Makes a folder whose name ends like a table's, to show that the ending alone is not enough.
    fs::create_directories(dir + "/folder.xlsx");
    { std::ofstream(dir + "/table.xlsx") << "x"; }
    { std::ofstream(dir + "/table.xls") << "x"; }
    { std::ofstream(dir + "/TABLE.XLSX") << "x"; }
    { std::ofstream(dir + "/run.sh") << "#!/bin/sh\n"; }
    struct Case {
        std::string path;
        bool opens;
    };
    // The ending is matched exactly, case included: TABLE.XLSX is refused although the file
    // exists, and so is .xls.
    const Case cases[] = {{dir + "/table.xlsx", true},   {dir + "/missing.xlsx", false}, {dir + "/folder.xlsx", false},
                          {dir + "/table.xls", false},   {dir + "/TABLE.XLSX", false},   {dir + "/run.sh", false},
                          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(horvel::IsOpenableTable(c.path), c.opens) << c.path;
}

TEST(OverlayHitTest, PointsMapToWhatTheOverlayShowsWithMenusTakingEveryClick) {
    // The strip is shared by the whole program and changed by drawing, so editor tests run earlier
    // could have moved the tabs. Resetting it makes the x ranges below hold in any test order.
    horvel::ui::Tabs() = horvel::ui::TabStrip{};  // the strip as before any draw
    horvel::ui::OverlayModel logTab;
    logTab.tab = 1;
    for (int i = 0; i < 8; ++i) logTab.rows.push_back(horvel::LogEntry{"id" + std::to_string(i), "p", 0, 1, "", false, 0});
    horvel::ui::OverlayModel scrolled = logTab;
    scrolled.logScroll = 1;
    horvel::ui::OverlayModel empty;
    empty.tab = 1;
    horvel::ui::OverlayModel language;
    language.languageOpen = true;
    horvel::ui::OverlayModel exporting = logTab;
    exporting.exportOpen = true;
    horvel::ui::OverlayModel team;
    team.tab = 2;
    horvel::ui::OverlayModel teamLinked = team;
    teamLinked.teamLabel = "Song.horvel  (Team)";
    horvel::ui::OverlayModel album;
    album.tab = 3;
    album.lastAlbumName = "Night";
    horvel::ui::OverlayModel albumLinked = album;
    albumLinked.albumName = "Night";
    horvel::ui::OverlayModel logo;
    logo.logoName = "logo.png";
    // The model is held by reference, so the models above must outlive the table.
    struct Case {
        const char* name;
        const horvel::ui::OverlayModel& m;
        float x, y;
        OverlayHitKind kind;
        int index, column;
    };
    // An index or column of -1 means that the hit has none. Edges are tested from both sides: y
    // 298 is still language item 5 while 300 is already outside the list. Scrolled by one, the
    // seventh visible row gives index 7 instead of 6, so the index counts entries and not screen
    // rows.
    const Case cases[] = {
        {"tab 0 from x 58", empty, 58, 100, OverlayHitKind::Tab, 0, -1},
        {"tab 0 up to 166", empty, 165.9f, 100, OverlayHitKind::Tab, 0, -1},
        {"tab 1 from 172", empty, 172, 100, OverlayHitKind::Tab, 1, -1},
        {"close", empty, 700, 90, OverlayHitKind::Close, -1, -1},
        {"empty log rows", empty, 300, 160, OverlayHitKind::None, -1, -1},
        {"first row date", logTab, 100, 150, OverlayHitKind::LogCell, 0, 0},
        {"person", logTab, 200, 150, OverlayHitKind::LogCell, 0, 1},
        {"start", logTab, 300, 150, OverlayHitKind::LogCell, 0, 2},
        {"end", logTab, 350, 150, OverlayHitKind::LogCell, 0, 3},
        {"duration", logTab, 450, 150, OverlayHitKind::LogCell, 0, 4},
        {"comment", logTab, 600, 150, OverlayHitKind::LogCell, 0, 5},
        {"delete", logTab, 760, 150, OverlayHitKind::LogDelete, 0, -1},
        {"seventh row", logTab, 600, 320, OverlayHitKind::LogCell, 6, 5},
        {"scrolled seventh row", scrolled, 600, 320, OverlayHitKind::LogCell, 7, 5},
        {"add entry", logTab, 100, 350, OverlayHitKind::AddEntry, -1, -1},
        {"language item 0", language, 300, 150, OverlayHitKind::LanguageItem, 0, -1},
        {"language item 5", language, 300, 298, OverlayHitKind::LanguageItem, 5, -1},
        {"language list foot", language, 300, 300, OverlayHitKind::None, -1, -1},
        {"close with the list open", language, 700, 90, OverlayHitKind::None, -1, -1},
        {"export file", exporting, 600, 175, OverlayHitKind::ExportFile, 0, -1},
        {"export copy", exporting, 729, 255, OverlayHitKind::ExportCopy, 2, -1},
        {"export button while open", exporting, 700, 350, OverlayHitKind::ExportButton, -1, -1},
        {"tab while export open", exporting, 100, 100, OverlayHitKind::None, -1, -1},
        {"user name", team, 300, 160, OverlayHitKind::UserName, -1, -1},
        {"unlink needs a link", team, 350, 280, OverlayHitKind::None, -1, -1},
        {"unlink", teamLinked, 350, 280, OverlayHitKind::TeamUnlink, -1, -1},
        {"album add to last", album, 200, 320, OverlayHitKind::AlbumAddLast, -1, -1},
        {"album new", album, 100, 280, OverlayHitKind::AlbumNew, -1, -1},
        {"album title", albumLinked, 200, 240, OverlayHitKind::AlbumTitle, -1, -1},
        {"album open", albumLinked, 100, 290, OverlayHitKind::AlbumOpen, -1, -1},
        {"language button", logo, 300, 320, OverlayHitKind::LanguageButton, -1, -1},
        {"logo remove", logo, 760, 220, OverlayHitKind::LogoRemove, -1, -1},
        {"logo choose", logo, 700, 220, OverlayHitKind::LogoChoose, -1, -1},
    };
    for (const Case& c : cases) {
        const auto h = horvel::ui::HitTest(c.m, c.x, c.y);
        EXPECT_EQ(int(h.kind), int(c.kind)) << c.name;
        EXPECT_EQ(h.index, c.index) << c.name;
        EXPECT_EQ(h.column, c.column) << c.name;
    }
}

TEST_F(Editor, TheOverlayModelListsNewestFirstSumsPeopleAndNamesTheTeamFile) {
    // The entries are then made two hours apart, so that their order is beyond doubt.
    const double t0 = gWall;
    plug->AddLogEntry();
    gWall = t0 + 7200;
    plug->AddLogEntry();
    gWall = t0 + 14400;
    plug->AddLogEntry();
    const auto log = plug->LogCopy();
    plug->EditLogEntry(log.entries[0].id, 1, "ann");
    plug->EditLogEntry(log.entries[1].id, 1, "Ann");
    plug->EditLogEntry(log.entries[2].id, 1, "ann");
    plug->ToggleLogEntryDeleted(log.entries[1].id);
    const std::string dir = kOut + "/Team";
    fs::create_directories(dir);
    win->queuePromptAnswer(dir + "/Song.horvel", "");
    // Called directly and not through the overlay, which stays closed; the queued answer serves
    // the prompt just the same.
    plug->TeamCreate();
    horvel::ui::OverlayModel m;
    plug->FillOverlayModel(m);
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0].id, log.entries[2].id) << "newest first";
    ASSERT_EQ(m.people.size(), 1u) << "deleted entries count for nobody";
    EXPECT_EQ(m.people[0].first, "ann");
    // Two of ann's entries count, 7200 seconds together. The deleted one in between belongs to Ann
    // and adds nothing, neither here nor to the project total.
    EXPECT_EQ(m.people[0].second, 7200);
    EXPECT_EQ(m.projectTotal, 7200);
    EXPECT_EQ(m.teamLabel, "Song.horvel  (Team)");
    // The flag is input to the fill and the rows are output. Filling the same model again replaces
    // the rows: 3, and not 2 + 3.
    m.showDeleted = true;
    plug->FillOverlayModel(m);
    EXPECT_EQ(m.rows.size(), 3u);
    // Brings the entry back, and with it a second person: names differing only in case are counted
    // apart.
    plug->ToggleLogEntryDeleted(log.entries[1].id);
    plug->FillOverlayModel(m);
    ASSERT_EQ(m.people.size(), 2u);
    EXPECT_EQ(m.people[0].first, "Ann") << "byte order puts upper case first";
}

TEST_F(Editor, EightEntriesScrollByOneRowAndNoFurther) {
    for (int i = 0; i < 8; ++i) {
        gWall = 1.8e9 + i * 7200.0;
        plug->AddLogEntry();
    }
    click(600, 300);
    press(OverlayHitKind::Tab, 1);
    auto* o = overlay();
    // Seven rows fit, so eight entries leave room for one step. Three notches ask for more, and
    // the extra is taken back by the draw, which is why render() comes before the check.
    for (int i = 0; i < 3; ++i) win->wheel(400, 200, -1);
    win->render();
    EXPECT_EQ(o->State().logScroll, 1) << "the draw takes a scroll past the end back";
    win->wheel(400, 200, 1);
    EXPECT_EQ(o->State().logScroll, 0);
    // Scrolls down again first, so that the return to 0 after adding is a real change.
    win->wheel(400, 200, -1);
    press(OverlayHitKind::AddEntry);
    EXPECT_EQ(o->State().logScroll, 0) << "a new entry shows the first row";
}

TEST_F(Editor, AnySizeTheHostAsksForIsGrantedAndTheNextTickRestoresTheView) {
    EXPECT_TRUE(plug->OnHostRequestingSupportedViewConfiguration(1000, 300));
    // Plays the host forcing a size that fits neither view. It is left alone until the idle pass,
    // which puts back the size of the view currently shown.
    g->Resize(900, 500, 1.0f, true);
    tick();
    EXPECT_EQ(g->Width(), 840);
    EXPECT_EQ(g->Height(), 468);
    plug->SetMini(true);
    g->Resize(500, 200, 1.0f, true);
    tick();
    EXPECT_EQ(g->Width(), 330);
    EXPECT_EQ(g->Height(), 96);
    plug->SetSettingsOpen(true);
    plug->SetMini(true);
    EXPECT_FALSE(plug->OverlayOpen()) << "folding closes the overlay";
    plug->SetMini(false);
    EXPECT_FALSE(plug->OverlayOpen()) << "and unfolding leaves it closed";
}

TEST_F(Editor, BuildingTheSameGraphicsContextAgainAddsNoSecondSetOfControls) {
    const int n = g->NControls();
    EXPECT_EQ(n, 21) << "twenty controls and the corner grip";
    // Repeats the layout on a context that already has its controls; the count must stay the same,
    // or each would be drawn and clicked twice.
    horvel::ui::LayoutEditor(g, *plug);
    EXPECT_EQ(g->NControls(), n);
}

TEST_F(Editor, StepperZonesSplitExactlyAtTheirEdges) {
    click(600, 300);
    struct Case {
        const char* name;
        float x;
        double expect;
        bool entry;
    };
    // The rate stepper: x 640, width 134, height 26.
    const Case cases[] = {{"the left edge nudges down", 640, 49, false},
                          {"x0 + h opens the entry", 666, 50, true},
                          {"x0 + w - h opens the entry", 748, 50, true},
                          {"just right of it nudges up", 748.25f, 51, false}};
    for (const Case& c : cases) {
        plug->GetParam(horvel::kHourlyRate)->Set(50);
        win->click(c.x, 162);
        EXPECT_EQ(plug->GetParam(horvel::kHourlyRate)->Value(), c.expect) << c.name;
        EXPECT_EQ(win->textEntryOpen(), c.entry) << c.name;
        // An entry left open would carry over into the next case and spoil its check.
        if (win->textEntryOpen()) win->cancelText();
    }
    plug->GetParam(horvel::kHourlyRate)->Set(50);
    // At x 700 the pointer is over the entry zone, where a click would not change the value but
    // the wheel does.
    win->wheel(700, 162, 1);
    EXPECT_EQ(plug->GetParam(horvel::kHourlyRate)->Value(), 51) << "the wheel up steps up";
}

// The window in-process with JUCE's message loop on a private Xvfb display: layout, the list,
// search, copy, panels, the album panel, the DAW import and the settings file; PNGs of the views
// are written to build/test-artifacts/parvane/ for a look.
#include "test_support.h"

#include "ParvaneEditor.h"
#include "fixtures.h"
#include "notes/DawNoteImport.h"
#include "kv/gfx/testing/xvfb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <memory>

// Reaches the editor's inner members for the tests. It holds a plain reference, so a probe is good
// for one window: after editor.reset() or another open() a new one has to be made.
struct EditorProbe {
    ParvaneEditor& e;
    auto& entries() { return e.listEntries; }
    juce::String& selectedKey() { return e.selectedKey; }
    juce::TextEditor& nameField() { return e.nameField; }
    juce::TextEditor& noteEditor() { return e.noteEditor; }
    juce::TextEditor& searchField() { return e.searchField; }
    juce::TextEditor& songTitleField() { return e.songTitleField; }
    juce::ListBox& list() { return e.channelList; }
    // Tests name buttons by these short strings. A name outside the list falls through to the
    // open-table button; that is how "open" is reached, and a misspelt name presses that button
    // too instead of failing here.
    juce::Button& button(const char* which) {
        const juce::String w(which);
        if (w == "copy") return e.copyButton;
        if (w == "project") return e.projectButton;
        if (w == "album") return e.albumButton;
        if (w == "settings") return e.settingsButton;
        if (w == "classic") return e.classicButton;
        if (w == "postit") return e.postItButton;
        if (w == "onlyWithNotes") return e.onlyWithNotesToggle;
        if (w == "allProjects") return e.allProjectsToggle;
        if (w == "addLast") return e.addLastAlbumButton;
        if (w == "unlink") return e.unlinkButton;
        if (w == "csv") return e.csvButton;
        return e.openTableButton;
    }
    juce::Component& settingsPanel() { return e.settingsPanel; }
    ParvaneEditor::AlbumPanel& albumPanel() { return e.albumPanel; }
    juce::Slider& tintSlider() { return e.tintSlider; }
    float tint() { return e.tint; }
    juce::Rectangle<float> noteArea() { return e.noteArea; }
    int channels() { return e.channelCount; }
    int noted() { return e.notedCount; }
};

namespace {

// Literals with bytes above 0x7f have to pass through here: juce::String's plain const char*
// constructor expects ASCII and would not decode UTF-8.
juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

// A click as the user makes it: JUCE delivers it through the message loop.
void click(juce::Button& b) {
    // triggerClick posts a message and returns before the button's handler has run, so the loop
    // has to turn for a while. After click() the handler has finished, including any file dialog
    // stub it called.
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// TextEditor posts its change message instead of calling onTextChange inside setText, so a test
// that types must let the loop run before it looks at what the edit did.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

// A press that went to c, as the editor hears it through its mouse listener.
juce::MouseEvent pressOn(juce::Component& c) {
    // Both component pointers are c and the position stays at 0,0, so the receiver can tell where
    // the press went by the component alone. Tests hand the event straight to the editor's
    // mouseDown; no real mouse moves.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(), juce::ModifierKeys(),
                            1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), juce::Point<float>(), juce::Time(), 1, false);
}

// Creates the folder on demand, so callers can write into it at once.
juce::File outputDir() {
    auto dir = juce::File(KV_BINARY_DIR).getChildFile("test-artifacts/parvane");
    dir.createDirectory();
    return dir;
}

void writePng(juce::Component& c, const char* name) {
    const auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    const auto file = outputDir().getChildFile(name);
    // FileOutputStream appends to a file that exists. Without the delete a second run would put
    // its PNG behind the old one, and viewers would go on showing the old picture.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // An ASSERT in a helper leaves just the helper: the test is marked failed, but its caller
    // carries on with the next statement.
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(image, out));
}

// Each case gets fresh settings, one processor of its own and services replaced by lambdas that
// record into the members below. Nothing therefore reaches the real clipboard, desktop or file
// chooser, and a test reads the outcome from the fixture.
class Editor : public ::testing::Test {
protected:
    // One JUCE GUI session for all cases: the settings file and the typefaces live for the process.
    static void SetUpTestSuite() {
        // The X server has to run before JUCE's GUI starts and looks for a display. When it cannot
        // start, the reason is kept and each case skips with it.
        displayReady = kv::gfx::testing::Xvfb::start(displayReason);
        if (displayReady) juceGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // Ends JUCE while the program is still whole, not during static destruction. With no display
    // the pointer is empty and this does nothing.
    static void TearDownTestSuite() { juceGui.reset(); }
    void SetUp() override {
        // The skip returns from SetUp, but googletest still calls TearDown, which therefore makes
        // the same check. Without it the still empty `saved` would be written over the real
        // services.
        if (!displayReady) GTEST_SKIP() << displayReason;
        // A reference to the one set of services the whole process shares; the copy taken on the
        // next line is what TearDown puts back.
        auto& s = ParvaneEditor::services();
        saved = s;
        s.copyToClipboard = [this](const juce::String& t) { clipboard = t; };
        // Title and text are joined with "|", so a test can compare the whole message as one
        // string, and no message box waits for a user.
        s.showMessage = [this](const juce::String& title, const juce::String& text, juce::Component*) {
            messages.push_back(title + "|" + text);
        };
        s.openDocument = [this](const juce::String& p) {
            opened.add(p);
            return openSucceeds;
        };
        // Both host lambdas read the members when they are called, so a test may set hostTitle and
        // hostKind after the window is open.
        s.hostWindowTitle = [this] { return hostTitle; };
        s.hostKind = [this] { return hostKind; };
        // Stands in for the file dialog and ignores what it is asked for. duringDialog runs before
        // the answer is given, which lets a test change the album between the press of the button
        // and the user's choice.
        s.chooseTableForTest = [this](bool, const juce::File&) {
            if (duringDialog) duringDialog();
            return chosenTable;
        };
        // The settings object outlives the cases, so a choice made in the previous test would
        // otherwise decide how the next window opens.
        ParvaneEditor::settings().clear();
        own = std::make_unique<ParvaneProcessor>();
        own->getAlbumSync().writeNowWaitMs = 60000;  // a write that can end does, however loaded the machine
    }
    void TearDown() override {
        if (!displayReady) return;
        // The order matters. An AudioProcessorEditor reports to its processor while it is
        // destroyed, so the window goes before `own`. The services come back last, because the
        // replaced lambdas capture this fixture and may be called until editor and processors are
        // gone.
        editor.reset();
        others.clear();
        own.reset();
        ParvaneEditor::services() = saved;
    }
    ParvaneEditor& open() {
        // createEditor hands over ownership. The new window is built before reset() destroys an
        // old one, so a test that wants to see a window start afresh resets `editor` first.
        editor.reset(static_cast<ParvaneEditor*>(own->createEditor()));
        return *editor;
    }
    // Makes another instance in the same process. The reference returned stays good while `others`
    // grows, since the vector holds pointers, and dies with others.clear(). Tests rely on the
    // registry's snapshot listing instances in the order they were made, with `own` first.
    ParvaneProcessor& add(const char* name, const char* note, juce::uint32 colour = 0) {
        others.push_back(std::make_unique<ParvaneProcessor>());
        auto& p = *others.back();
        p.setTrackName(u8(name));
        p.setNote(u8(note));
        juce::AudioProcessor::TrackProperties props;
        // The default 0 is transparent black, the same value as a default-constructed
        // juce::Colour, and stands for a track without a colour.
        props.colour = juce::Colour(colour);
        p.updateTrackProperties(props);
        return p;
    }
    // Runs the registry's pending change notice now, on this thread, so the window's list follows
    // a change made outside the window without waiting for the loop.
    void deliver() { NoteRegistry::get().changes.dispatchPendingMessages(); }
    // Names as the rows show them, not as they are stored: the project row reads "Projekt" and a
    // nameless channel gets its substitute. Needs an open editor.
    std::vector<juce::String> listNames() {
        std::vector<juce::String> names;
        for (const auto& e : EditorProbe{*editor}.entries()) names.push_back(editor->displayName(e));
        return names;
    }

    // Static, because the server and JUCE are started once for the whole suite while the fixture
    // object is made anew for each test.
    static inline bool displayReady = false;
    static inline std::string displayReason;
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceGui;
    ParvaneEditor::Services saved;
    juce::String clipboard;
    std::vector<juce::String> messages;
    juce::StringArray opened;
    bool openSucceeds = true;            // what the desktop's opener answers
    std::function<void()> duringDialog;  // runs while a file dialog is open
    std::string hostTitle;
    int hostKind = 0;
    juce::File chosenTable;
    // Members are destroyed in reverse order, so even without TearDown the editor would go first,
    // then the other instances, then `own`.
    std::unique_ptr<ParvaneProcessor> own;
    std::vector<std::unique_ptr<ParvaneProcessor>> others;
    std::unique_ptr<ParvaneEditor> editor;
};

TEST_F(Editor, LayoutFollowsTheWindowSizeAndNoteStyle) {
    // The expected values follow from one sum. The content is the window width less 44, and the
    // note gets what the list column and an 18 pixel gap leave: 516 - 190 - 18 = 308 and 1556 -
    // 300 - 18 = 1238. At 760 that gives 716 - 461.72 - 18 = 236.28 for the list, shown as 236 in
    // whole pixels. Note and list both end 44 above the window's bottom; in post-it style the note
    // is drawn in by 4 at the sides and 2 above and below.
    struct Case {
        int w, h;
        bool postIt;
        juce::Rectangle<int> list, search;
        juce::Rectangle<float> note;
    };
    // 560: cw 516, list column 190, note column 308; 360: column height 247.
    const Case cases[] = {
        {560, 360, false, {348, 129, 190, 187}, {348, 97, 182, 26}, {22, 69, 308, 247}},
        {560, 360, true, {348, 129, 190, 187}, {348, 97, 182, 26}, {26, 71, 300, 243}},
        {760, 470, false, {502, 129, 236, 297}, {502, 97, 228, 26}, {22, 69, 461.72f, 357}},
        {1600, 1200, false, {1278, 129, 300, 1027}, {1278, 97, 292, 26}, {22, 69, 1238, 1087}},
    };
    auto& e = open();
    EditorProbe probe{e};
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h) + (c.postIt ? " post-it" : " classic"));
        // The style comes before the size on purpose. The second row keeps 560 x 360, so setSize
        // changes nothing there and the new note bounds have to come from the click alone.
        click(probe.button(c.postIt ? "postit" : "classic"));
        e.setSize(c.w, c.h);
        EXPECT_EQ(probe.list().getBounds(), c.list);
        EXPECT_EQ(probe.searchField().getBounds(), c.search);
        // The note area is in floats and may fall between pixels, as 461.72 does, so it is
        // compared with a tolerance while the component bounds must match exactly.
        EXPECT_NEAR(probe.noteArea().getX(), c.note.getX(), 0.01);
        EXPECT_NEAR(probe.noteArea().getY(), c.note.getY(), 0.01);
        EXPECT_NEAR(probe.noteArea().getWidth(), c.note.getWidth(), 0.01);
        EXPECT_NEAR(probe.noteArea().getHeight(), c.note.getHeight(), 0.01);
        // The post-it's text field carries a transform and the classic one none, so switching back
        // has to clear it again.
        EXPECT_EQ(probe.noteEditor().getTransform().isIdentity(), !c.postIt);
    }
}

TEST_F(Editor, TheListPutsTheOwnInstanceFirstThenNamesInNaturalOrder) {
    // A name that natural order would put behind "gtr 2": it can stand in front of it just because
    // it belongs to the own instance.
    own->setTrackName("Gtr 10");
    own->setNote("eigene");
    add("gtr 2", "zwei");
    add("Bass", "tief");
    auto& nameless = add("", "ohne");
    auto& e = open();
    // A channel without a name is told apart by the first four characters of its instance key, so
    // the expected text has to be built from the live key.
    const auto unnamed = "Kanal ohne Namen (" + nameless.getInstanceKey().substring(0, 4) + ")";
    std::vector<juce::String> expected{"Projekt", "Gtr 10", "Bass", "gtr 2", unnamed};
    // Sorting starts at the third entry, because the project row and the own instance keep their
    // places. compareNatural with false ignores case, so "gtr 2" falls between "Bass" and "Kanal
    // ...".
    std::sort(expected.begin() + 2, expected.end(),
              [](const auto& a, const auto& b) { return a.compareNatural(b, false) < 0; });
    EXPECT_EQ(listNames(), expected);
    // Five rows are listed but both counts say four: the project row is not a channel and is left
    // out of them.
    EXPECT_EQ(EditorProbe{e}.noted(), 4);
    EXPECT_EQ(EditorProbe{e}.channels(), 4);
}

TEST_F(Editor, FiltersAndSearchKeepTheOwnAndSelectedRows) {
    // The own instance gets no note, so neither the filter nor a search can find a reason to keep
    // it. It stays in each result below because it is the own row.
    own->setTrackName("Eigen");
    add("Bass", "Intro leiser");
    add("Bassdrum", "Kick");
    add("Leer", "   ");
    auto& e = open();
    EditorProbe probe{e};
    struct Case {
        const char* search;
        bool onlyWithNotes;
        std::vector<const char*> names;
    };
    // Words are looked for separately across name and note: `bass intro` finds "Bass" with the
    // note "Intro leiser" but not "Bassdrum" with "Kick". In quotes they must stand together,
    // which no row offers, so just the own one is left. "Leer" holds three blanks and counts as
    // empty. The project row passes the filter without a note, yet a search drops it unless its
    // name matches.
    const Case cases[] = {
        {"", false, {"Projekt", "Eigen", "Bass", "Bassdrum", "Leer"}},
        {"", true, {"Projekt", "Eigen", "Bass", "Bassdrum"}},
        {"bass intro", true, {"Eigen", "Bass"}},
        {"\"bass intro\"", true, {"Eigen"}},
        {"projekt", true, {"Projekt", "Eigen"}},
        {"KICK", true, {"Eigen", "Bassdrum"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // A click flips the toggle, so it is made only when the state differs from the wanted one;
        // a click in each pass would undo the previous case.
        if (probe.button("onlyWithNotes").getToggleState() != c.onlyWithNotes) click(probe.button("onlyWithNotes"));
        probe.searchField().setText(c.search, true);
        settle();
        // The choice is stored at the click, as "1" or "0", not when the window closes.
        EXPECT_EQ(ParvaneEditor::settings().getValue("onlyWithNotes"), c.onlyWithNotes ? "1" : "0");
        std::vector<juce::String> expected(c.names.begin(), c.names.end());
        EXPECT_EQ(listNames(), expected);
    }
    // Escape empties the search and lists everything again.
    probe.searchField().onEscapeKey();
    // Checked without settle(): the Escape handler must empty the field and refresh the list
    // before it returns.
    EXPECT_TRUE(probe.searchField().isEmpty());
    // The last case left the notes filter on, so the full list is the four rows of the second
    // case, without "Leer".
    EXPECT_EQ(listNames().size(), 4u);
}

TEST_F(Editor, CopyGivesTheTrimmedNotesOfTheShownRows) {
    own->setTrackName("Gitarre");
    own->setNote("  groove  ");
    add("Leer", "");
    auto& e = open();
    click(EditorProbe{e}.button("onlyWithNotes"));  // show the empty one as well
    click(EditorProbe{e}.button("copy"));
    // "Leer" is on screen but adds nothing, not even a heading. The blanks around "groove" are
    // gone, and the block ends with an empty line that would separate it from a next one.
    EXPECT_EQ(clipboard, "== Gitarre ==\ngroove\n\n");
    // A single blank is nothing once trimmed, so copying must give the placeholder text instead of
    // a heading with an empty body.
    own->setNote(" ");
    // The note was set on the processor, past the window, so the window's list has to hear of it
    // before the next copy.
    deliver();
    click(EditorProbe{e}.button("copy"));
    EXPECT_EQ(clipboard, "(keine Notizen)");
}

TEST_F(Editor, EditsGoToTheSelectedRowWhileItsInstanceLives) {
    auto& other = add("Bass", "alt");
    auto& e = open();
    EditorProbe probe{e};
    // Select the other instance's row, as a click would.
    for (size_t i = 0; i < probe.entries().size(); ++i)
        if (probe.entries()[i].key == other.getInstanceKey()) probe.list().selectRow(int(i));
    EXPECT_EQ(probe.noteEditor().getText(), "alt");
    settle();  // the user types once the window has caught up
    probe.noteEditor().setText("neu", true);
    settle();
    // back() is the "Bass" instance, the last one made. The edit arrived in the registry without a
    // save or a loss of focus.
    EXPECT_EQ(NoteRegistry::get().snapshot().back().note, "neu");
    probe.nameField().setText("Bass DI", true);
    settle();
    EXPECT_EQ(other.getTrackName(), "Bass DI");

    // The instance goes; the row stays until the next refresh: typing a name touches nothing.
    const auto key = other.getInstanceKey();
    // Destroys the instance while its row is still selected and no refresh has been delivered,
    // which is the state a host leaves when it removes a track under an open window.
    others.clear();
    probe.nameField().setText("Geist", true);
    settle();
    // The registry refuses a key whose instance is gone. The false shows that typing the name did
    // not bring the entry back to life.
    EXPECT_FALSE(NoteRegistry::get().setNoteFor(key, "x"));
    deliver();
    // Once the refresh drops the dead row, the selection falls back to the own channel, so later
    // typing has a living target.
    EXPECT_EQ(probe.selectedKey(), own->getInstanceKey());

    // The project button switches to the project note and back to the own channel.
    click(probe.button("project"));
    EXPECT_EQ(probe.selectedKey(), kProjectRow);
    // The project row has a note but no name to edit, so the name field is locked while it is
    // selected.
    EXPECT_TRUE(probe.nameField().isReadOnly());
    probe.noteEditor().setText("Songnotiz", true);
    settle();
    // The project note is kept in the registry under the project id, not in an instance, so it is
    // asked for there.
    EXPECT_EQ(NoteRegistry::get().getProjectNote(own->getProjectId()), "Songnotiz");
    click(probe.button("project"));
    EXPECT_EQ(probe.selectedKey(), own->getInstanceKey());
}

TEST_F(Editor, PanelsNeverShowTogetherAndAPressOutsideClosesThem) {
    auto& e = open();
    EditorProbe probe{e};
    auto& gear = probe.button("settings");
    auto& album = probe.button("album");
    click(gear);
    EXPECT_TRUE(probe.settingsPanel().isVisible());
    click(album);
    EXPECT_FALSE(probe.settingsPanel().isVisible());
    EXPECT_FALSE(gear.getToggleState());
    EXPECT_TRUE(probe.albumPanel().isVisible());
    // 180 is the panel's height with no album linked and none remembered, as the cleared settings
    // ensure. A remembered album makes it 190 and a linked one 238, as the album tests check.
    EXPECT_EQ(probe.albumPanel().getHeight(), 180);
    click(album);
    EXPECT_FALSE(probe.albumPanel().isVisible());

    click(gear);
    // The slider lies inside the settings panel, so a press on it must not close the panel; the
    // press on the note editor below counts as outside. The gear's toggle has to follow, or it
    // would look pressed with no panel open.
    e.mouseDown(pressOn(probe.tintSlider()));
    EXPECT_TRUE(probe.settingsPanel().isVisible());
    e.mouseDown(pressOn(probe.noteEditor()));
    EXPECT_FALSE(probe.settingsPanel().isVisible());
    EXPECT_FALSE(gear.getToggleState());
}

TEST_F(Editor, LinkingTakesTheSongTitleFromTheHostWindowExceptInLogicAndUnknownHosts) {
    const auto folder = juce::File::createTempFile("parvane-link");
    ASSERT_TRUE(folder.createDirectory());
    struct Case {
        const char* name;
        int kind;
        const char* title;
        const char* song;
    };
    // Kind 3 names its project file in the title: "Ballade.RPP [Aufnahme] - REAPER v7.0" is cut to
    // "Ballade". For kinds 2 and 0 the title gives no song, even though it holds the same word, so
    // the field is left for the user.
    const Case cases[] = {
        {"REAPER", 3, "Ballade.RPP [Aufnahme] - REAPER v7.0", "Ballade"},
        {"Logic", 2, "Ballade - Spuren", ""},
        {"another host", 0, "Ballade", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new processor for each case, so that no link and no song title of the previous one is
        // left. No editor is open on the old one here.
        own = std::make_unique<ParvaneProcessor>();
        auto& e = open();
        hostKind = c.kind;
        hostTitle = c.title;
        chosenTable = folder.getChildFile(juce::String(c.name) + ".ods");  // the chooser's answer gets ".xlsx"
        e.chooseAlbum(true);
        const auto link = own->getAlbumSync().getLink(own->getProjectId());
        // The path stored in the link is the corrected one: "REAPER.ods" chosen becomes
        // "REAPER.xlsx".
        EXPECT_EQ(link.path, chosenTable.withFileExtension(".xlsx").getFullPathName());
        EXPECT_EQ(link.song, juce::String(c.song));
        EXPECT_EQ(EditorProbe{e}.albumPanel().getHeight(), 238);
        // Linking also remembers the album, which is what a later unlinked project is offered in
        // the panel.
        EXPECT_EQ(ParvaneEditor::settings().getValue("lastAlbum"), link.path);
        EXPECT_TRUE(EditorProbe{e}.button("album").getToggleState());
        own->getAlbumSync().setLink(own->getProjectId(), {}, {});
        // The window has to go before the next pass replaces the processor it belongs to.
        editor.reset();
    }
    folder.deleteRecursively();
}

TEST_F(Editor, TheAlbumPanelOffersTheLastAlbumAndOpensOnlyWorkbookFiles) {
    const auto folder = juce::File::createTempFile("parvane-open");
    ASSERT_TRUE(folder.createDirectory());
    const auto last = folder.getChildFile(u8("Alt \xe2\x80\x93 Album.xlsx"));
    // A single letter in a file named .xlsx: it exists and has the right extension but is no
    // workbook the plug-in wrote, which the overwrite check below depends on.
    ASSERT_TRUE(last.replaceWithText("x"));
    // Set before the window opens, so that the album panel finds something to offer.
    ParvaneEditor::settings().setValue("lastAlbum", last.getFullPathName());
    auto& e = open();
    EditorProbe probe{e};
    click(probe.button("album"));
    EXPECT_EQ(probe.albumPanel().getHeight(), 190);
    // The literal is split before "Alt" because a hex escape takes in each hex digit that follows,
    // and A is one. The button shows the file's name without its extension and in its own
    // spelling, though the rest is in capitals.
    EXPECT_EQ(probe.button("addLast").getButtonText(), u8("ZU \xe2\x80\x9e" "Alt \xe2\x80\x93 Album\xe2\x80\x9c HINZUF\xc3\x9cGEN"));
    writePng(e, "editor-album-unlinked.png");

    // A table the plug-in did not make is not replaced; the user may still open it.
    click(probe.button("addLast"));
    click(probe.button("open"));
    // Linking and opening both had a chance to write, and the foreign file still holds its one
    // letter.
    EXPECT_EQ(last.loadFileAsString(), "x");
    EXPECT_EQ(opened, juce::StringArray(last.getFullPathName()));
    // A linked path from a saved project that names a program is never handed to the desktop.
    const auto program = folder.getChildFile("run.sh");
    ASSERT_TRUE(program.replaceWithText("#!/bin/sh\n"));
    ASSERT_TRUE(program.setExecutePermission(true));
    // setLink is called directly, as a restored project would do it, so the path has not been
    // through the chooser that forces the .xlsx extension.
    own->getAlbumSync().setLink(own->getProjectId(), program.getFullPathName(), "S");
    opened.clear();
    click(probe.button("open"));
    EXPECT_TRUE(opened.isEmpty());

    // A new table is written at once and opened.
    const auto fresh = folder.getChildFile("Neu.xlsx");
    chosenTable = fresh;
    // The program's link must go first, so that the new table starts from an unlinked project.
    click(probe.button("unlink"));
    e.chooseAlbum(true);
    click(probe.button("open"));
    // There is no wait here: the click itself has the album written, up to writeNowWaitMs, before
    // it hands the file over.
    EXPECT_TRUE(fresh.existsAsFile());
    EXPECT_EQ(opened, juce::StringArray(fresh.getFullPathName()));
    e.updateAlbumPanel();
    probe.songTitleField().setText("Zweites Lied", true);
    // The title reaches the link through the field's posted change message, so the loop has to run
    // first.
    settle();
    EXPECT_EQ(own->getAlbumSync().getLink(own->getProjectId()).song, "Zweites Lied");
    e.updateAlbumPanel();
    writePng(e, "editor-album-linked.png");

    // The CSV holds the songs other projects left in the sidecar, written as CR LF text.
    album::Song other{"other-project", "Anderes Lied", 5, "", {{"Orgel", juce::Colour(), "lauter"}}};
    {
        // Another host process added its song: only the sidecar carries it.
        const auto sidecar = album::dataFileFor(fresh);
        auto data = album::Data::fromJson(sidecar.loadFileAsString());
        // Guards the step before it: opening the new table must have left this project's own song
        // in the sidecar, otherwise the merge would prove nothing.
        ASSERT_FALSE(data.songs.empty());
        // Merging into what was read keeps the own song beside the added one; writing just the new
        // one would drop it.
        data.merge(other);
        // Converted to std::string first, so that size() counts UTF-8 bytes, which is the length
        // the write needs.
        const auto json = data.toJson().toStdString();
        ASSERT_TRUE(album::writeAtomically(sidecar, json.data(), json.size()));
    }
    // The chooser's answer ends in .txt; the export must land in Export.csv instead.
    chosenTable = folder.getChildFile("Export.txt");
    click(probe.button("csv"));
    const auto csv = folder.getChildFile("Export.csv").loadFileAsString();
    // Fields are quoted and separated by semicolons. This song is known from the sidecar alone, so
    // finding it shows that the export reads the album and not just this process's registry.
    EXPECT_TRUE(csv.contains("\"Anderes Lied\";\"\";\"Orgel\";\"lauter\"")) << csv;
    // This title was typed after the table was first written, so the export has to bring in the
    // current state as well.
    EXPECT_TRUE(csv.contains("\"Zweites Lied\"")) << csv;
    EXPECT_TRUE(csv.contains("\r\n"));
    own->getAlbumSync().setLink(own->getProjectId(), {}, {});
    folder.deleteRecursively();
}

// An album action that could not be done says so beside LÖSEN and claims nothing: no CSV is
// written, no table opened. One that was done leaves no doubt either. Another host holding the album
// folder keeps the window's write from ending while the window waits (shortened here); so does the
// write of another album waiting for its own folder on the one worker, and the notice names that.
TEST_F(Editor, AlbumActionsThatCouldNotBeDoneSaySoAndClaimNothing) {
    const auto folder = juce::File::createTempFile("parvane-notice");
    ASSERT_TRUE(folder.createDirectory());
    // Stays valid for the whole test, since `own` is not replaced here; the wait is changed
    // through it from case to case.
    auto& sync = own->getAlbumSync();
    const auto id = own->getProjectId();
    own->setNote("eigene Notiz");
    auto& e = open();
    EditorProbe probe{e};
    click(probe.button("album"));
    // What stands in the way of the action. folderHeld and otherAlbumHeld keep the write from
    // ending while the window waits; the others let it end, whether it succeeds or fails.
    enum class Setup { none, folderHeld, otherAlbumHeld, foreignSidecar, folderMissing, albumChanged, noOpener };
    struct Case {
        const char* name;
        Setup setup;
        const char* button;  // "csv" or "open"
        const char* chosen;  // the file chosen in the CSV dialog
        const char* notice;  // empty: none
        // True for the "saved" notice alone. A table that was opened leaves no notice at all, so
        // its row has false although the action went well.
        bool done;
    };
    const Case cases[] = {
        {"a CSV export", Setup::none, "csv", "Export.txt", "CSV gespeichert:\nExport.csv", true},
        {"a CSV while another host holds the album folder", Setup::folderHeld, "csv", "Export.csv",
         "CSV nicht gespeichert:\nAlbum-Ordner belegt", false},
        {"a CSV while another album's write waits for its folder", Setup::otherAlbumHeld, "csv", "Export.csv",
         "CSV nicht gespeichert:\nwartet auf anderes Album", false},
        {"a CSV of an album whose sidecar is no album", Setup::foreignSidecar, "csv", "Export.csv",
         "CSV nicht gespeichert:\nAlbum nicht gelesen", false},
        {"a CSV into a folder that does not exist", Setup::none, "csv", "fehlt/Export.csv",
         "CSV nicht gespeichert:\nZiel nicht beschreibbar", false},
        {"a CSV whose album changed during the dialog", Setup::albumChanged, "csv", "Export.csv",
         "CSV nicht gespeichert:\nAlbum gewechselt", false},
        {"a new table opened", Setup::none, "open", "", "", false},
        {"a new table while another host holds the album folder", Setup::folderHeld, "open", "",
         "Tabelle nicht ge\xc3\xb6" "ffnet:\nAlbum-Ordner belegt", false},
        {"a new table while another album's write waits for its folder", Setup::otherAlbumHeld, "open", "",
         "Tabelle nicht ge\xc3\xb6" "ffnet:\nwartet auf anderes Album", false},
        {"a table whose folder is missing", Setup::folderMissing, "open", "", "Tabelle nicht ge\xc3\xb6" "ffnet:\nnicht geschrieben",
         false},
        {"a table no program opens", Setup::noOpener, "open", "", "Tabelle nicht ge\xc3\xb6" "ffnet:\nxdg-open fehlt", false},
    };
    const album::Song other{"other-project", "Anderes Lied", 5, "", {{"Orgel", juce::Colour(), "lauter"}}};
    const juce::String otherProject = "project-of-another-album";
    // The room beside the button depends on the panel's width, so it is taken from the panel as
    // laid out and each notice is measured against it below.
    const auto noticeWidth = ParvaneEditor::AlbumPanel::noticeArea(float(probe.albumPanel().getWidth())).getWidth();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that no lock, sidecar or exported file of an earlier one can
        // decide the result.
        const auto dir = folder.getChildFile("case" + juce::String(++n));
        ASSERT_TRUE(dir.createDirectory());
        const auto table = dir.getChildFile(c.setup == Setup::folderMissing ? "fehlt/Album.xlsx" : "Album.xlsx");
        if (c.setup != Setup::folderMissing) {
            // Another project's song lives only in the sidecar: an export must hold it.
            album::Data data;
            // The sidecar is written before the link is set, as if another host had been there
            // first. In the foreignSidecar case it holds plain text that cannot be read as an
            // album.
            data.merge(other);
            ASSERT_TRUE(album::dataFileFor(table).replaceWithText(
                c.setup == Setup::foreignSidecar ? juce::String("mein eigenes Dokument") : data.toJson()));
        }
        sync.setLink(id, table.getFullPathName(), "Lied");
        e.updateAlbumPanel();
        int held = -1;
        const bool cannotEnd = c.setup == Setup::folderHeld || c.setup == Setup::otherAlbumHeld;
        if (cannotEnd) {
            // Another host holds this album's folder, or the other album's, where the worker then
            // waits with that album's write.
            const auto heldDir = c.setup == Setup::folderHeld ? dir : dir.getChildFile("anderes");
            ASSERT_TRUE(heldDir.createDirectory());
            // flock belongs to the open file description, so a second open() of the folder in this
            // same process conflicts with it just as another process's would. O_CLOEXEC keeps a
            // started program from inheriting the descriptor and with it the lock.
            held = ::open(heldDir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
            if (c.setup == Setup::otherAlbumHeld) {
                sync.setLink(otherProject, heldDir.getChildFile("Anderes.xlsx").getFullPathName(), "Anderes");
                // The other album's write has to be under way before the button is pressed. It
                // starts first, takes the single worker and waits there for its locked folder; the
                // window's own write then queues behind it although its own folder is free. The
                // short wait returns with finished false and leaves that write on the worker.
                sync.writeNowWaitMs = 200;
                ASSERT_FALSE(sync.writeNow(otherProject).finished);
            }
        }
        // A write that can end is waited for generously; one that cannot, briefly.
        sync.writeNowWaitMs = cannotEnd ? 200 : 60000;
        openSucceeds = c.setup != Setup::noOpener;
        // The previous case's lambda captured that pass's locals by reference, and they are gone
        // by now.
        duringDialog = nullptr;
        if (c.setup == Setup::albumChanged)
            duringDialog = [&] { sync.setLink(id, dir.getChildFile("Anderes.xlsx").getFullPathName(), "Lied"); };
        // The "open" rows pass an empty name, which gives the folder itself; the CSV path derived
        // from it is looked at for CSV rows alone.
        chosenTable = dir.getChildFile(c.chosen);
        opened.clear();
        const bool csv = juce::String(c.button) == "csv";
        click(probe.button(c.button));

        EXPECT_EQ(probe.albumPanel().notice, u8(c.notice));
        EXPECT_EQ(probe.albumPanel().noticeDone, c.done);
        const auto target = chosenTable.withFileExtension(".csv");
        if (csv) {
            // The folder is new, so a CSV found here comes from this click; after a refused export
            // there must be no file at all, not even an empty one.
            EXPECT_EQ(target.existsAsFile(), c.done);
            if (c.done) {
                EXPECT_TRUE(target.loadFileAsString().contains("\"Anderes Lied\"")) << target.loadFileAsString();
            }
        } else {
            // With no opener the table was handed over and the desktop answered no, so the path is
            // recorded there as well. In the other failures the opener must not have been asked.
            const bool handedOver = c.notice[0] == '\0' || c.setup == Setup::noOpener;
            EXPECT_EQ(opened, handedOver ? juce::StringArray(table.getFullPathName()) : juce::StringArray());
        }
        if (c.setup == Setup::folderMissing) {
            EXPECT_EQ(probe.albumPanel().statusText, "Album-Ordner nicht gefunden");
        }
        // Each notice fits its two lines beside LÖSEN unshortened.
        const auto lines = juce::StringArray::fromLines(probe.albumPanel().notice);
        EXPECT_LE(lines.size(), 2);
        // The width is measured in labelFont(11, 0.4f), so the check holds as long as the panel
        // draws its notices in that font.
        for (const auto& line : lines) EXPECT_LE(textWidth(line, kelvane::labelFont(11, 0.4f)), noticeWidth) << line;
        if (c.setup == Setup::folderHeld && csv) writePng(e, "editor-album-notice.png");
        if (c.setup == Setup::otherAlbumHeld && csv) writePng(e, "editor-album-notice-other-album.png");

        // Set in the two held cases alone; the others skip the second try.
        if (held >= 0) {
            // Once the other host lets go, the write ends on the worker, and the same action is done.
            ::close(held);
            // close() drops the lock, as this was its one descriptor. The write left over from the
            // first click has to finish before the second, or it could still be in the way.
            ASSERT_TRUE(sync.waitForWorker(60000));
            sync.writeNowWaitMs = 60000;  // this write can end: it is waited for generously
            click(probe.button(c.button));
            // The failure notice has to go: an export replaces it with the saved one, an opened
            // table leaves the line empty.
            EXPECT_EQ(probe.albumPanel().notice, csv ? u8("CSV gespeichert:\nExport.csv") : juce::String());
            if (csv) EXPECT_TRUE(target.loadFileAsString().contains("\"Anderes Lied\""));
            else EXPECT_EQ(opened, juce::StringArray(table.getFullPathName()));
        }
        // Both links are removed and the worker runs dry before the next case, so no late write of
        // this one can hold the worker then.
        sync.setLink(id, {}, {});
        sync.setLink(otherProject, {}, {});
        ASSERT_TRUE(sync.waitForWorker(60000));
        e.updateAlbumPanel();
        EXPECT_TRUE(probe.albumPanel().notice.isEmpty()) << "a notice outlived its album";
    }
    folder.deleteRecursively();
}

TEST_F(Editor, TheSettingsLiveInTheSuitesFolderAndKeepEachChoice) {
    // The path lies in the build tree, so the tests leave the user's own settings alone.
    const auto expected = juce::File(juce::String(KV_BINARY_DIR) + "/test-artifacts/parvane/config/Kelvane Audio/KV Parvane/settings.xml");
    EXPECT_EQ(ParvaneEditor::settings().getFile(), expected);
    auto& e = open();
    EditorProbe probe{e};
    click(probe.button("classic"));
    // The synchronous notification runs the slider's change handler before setValue returns; the
    // end of the drag is then called by hand, since no mouse was involved.
    probe.tintSlider().setValue(0.8, juce::sendNotificationSync);
    probe.tintSlider().onDragEnd();
    click(probe.button("onlyWithNotes"));
    // Read from disk right after the clicks, with the window still open: each choice has to be in
    // the file by now, not just in memory.
    const auto xml = juce::parseXML(expected);
    ASSERT_NE(xml, nullptr);
    juce::PropertySet stored;
    for (auto* v : xml->getChildIterator())
        stored.setValue(v->getStringAttribute("name"), v->getStringAttribute("val"));
    // The fallback is the opposite of what is expected, so a value missing from the file fails the
    // check instead of passing by default. The same holds for onlyWithNotes.
    EXPECT_FALSE(stored.getBoolValue("postItStyle", true));
    EXPECT_NEAR(stored.getDoubleValue("tint"), 0.8, 1e-6);
    EXPECT_FALSE(stored.getBoolValue("onlyWithNotes", true));
    // A new window starts from them.
    editor.reset();
    // Built after the first window is gone, so what it shows can come from the settings alone.
    auto& again = open();
    EXPECT_TRUE(EditorProbe{again}.button("classic").getToggleState());
    EXPECT_FLOAT_EQ(EditorProbe{again}.tint(), 0.8f);
}

TEST_F(Editor, DawImportTakesAppendsAndReportsNotesAlreadyThere) {
    using namespace notes_fixtures;
    own->setTrackName("Eigen");
    // One channel without a note and one with "DI", both spelt in another case than the tracks
    // below: GESANG must be taken over into the first and Bass appended to the second. "Orgel" has
    // no channel, so it can be matched to nothing.
    add("Gesang", "");
    add("bass", "DI");
    open();
    const auto dir = juce::File::createTempFile("parvane-import");
    ASSERT_TRUE(dir.createDirectory());
    const auto cpr = dir.getChildFile("Song.cpr");
    ASSERT_TRUE(writeFile(cpr, cubaseProject({{"MAudioTrackEvent", "GESANG", "Strophe 2 doppeln", false},
                                               {"MAudioTrackEvent", "Bass", "Amp lauter", false},
                                               {"MAudioTrackEvent", "Orgel", "neu einspielen", false}})));
    const juce::String quoted = u8("\xe2\x80\x9eSong.cpr\xe2\x80\x9c");
    struct Case {
        const char* run;
        juce::String message;
    };
    const juce::String tail = u8("\n\nAuf diesen Spuren liegt noch kein KV Parvane:\n\xe2\x80\xa2 Orgel\n\n(Was keinem "
                                 "Plug-in zugeordnet werden konnte, ist in der Zwischenablage.)");
    // Each run finds the same three track notes. The first takes one and appends one; the second
    // finds both already there and changes nothing, so importing twice does not double a note.
    const Case cases[] = {
        {"first", u8("Cubase-Notizen|3 Spurnotizen der DAW gefunden.\n\xe2\x80\xa2 1 \xc3\xbc" "bernommen\n\xe2\x80\xa2 1 "
                     "unten an eine bestehende Notiz angeh\xc3\xa4ngt") + tail},
        {"second", u8("Cubase-Notizen|3 Spurnotizen der DAW gefunden.\n\xe2\x80\xa2 2 waren schon da") + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        messages.clear();
        editor->importDawProject(cpr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
        // Text without a channel is not lost: it goes to the clipboard in the form the copy button
        // uses, without the blank line at the end.
        EXPECT_EQ(clipboard, "== Orgel ==\nneu einspielen");
    }
    // Matching ignores case but does not rename: the channel keeps its own spelling, not the
    // project's GESANG.
    EXPECT_EQ(others[0]->getTrackName(), "Gesang");
    // In order of creation: 0 is `own`, 1 "Gesang", 2 "bass".
    const auto notes = NoteRegistry::get().snapshot();
    EXPECT_EQ(notes[1].note, "Strophe 2 doppeln");
    // The appended part follows after one empty line, and just once although the import ran twice.
    EXPECT_EQ(notes[2].note, "DI\n\nAmp lauter");

    // Logic: the text no channel refers to becomes the project note.
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\\f0\\fs24 ";
    const auto logic = dir.getChildFile("ProjectData");
    // Text 3 belongs to the channel named "Eigen", which is the own instance. Nothing refers to
    // text 9, so it becomes the project note and is not counted: the message says one note and
    // mentions the project note in a sentence of its own.
    ASSERT_TRUE(writeFile(logic, logicProjectData({{3, rtf + "Eigene Notiz}"}, {9, rtf + "Mix morgen}"}}, {{3, "Eigen"}})));
    messages.clear();
    editor->importDawProject(logic);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u8("Logic-Notizen|1 Spurnotiz der DAW gefunden.\n\xe2\x80\xa2 1 \xc3\xbc" "bernommen\n\nDie "
                              "Projekt-Notiz ist unter PROJEKT (oben in der Titelleiste)."));
    EXPECT_EQ(NoteRegistry::get().getProjectNote(own->getProjectId()), "Mix morgen");

    struct Failure {
        juce::File file;
        juce::String message;
    };
    const auto text = dir.getChildFile("notiz.txt");
    ASSERT_TRUE(text.replaceWithText("nur Text"));
    const auto folderQuoted = u8("\xe2\x80\x9e") + dir.getFileName() + u8("\xe2\x80\x9c");
    const auto big = dir.getChildFile("big.cpr");  // sparse: no disk taken
    ASSERT_TRUE(big.create().wasOk());
    // One byte over the limit, so the case sits right at the boundary, and the size alone has to
    // be the reason for refusing it.
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), off_t(dawnotes::kMaxProjectBytes + 1)), 0);
    // Three kinds of bad choice, each with its own message: too large, a folder instead of a file,
    // and a readable file in no known format.
    const Failure failures[] = {
        {big, u8("DAW-Notizen|\xe2\x80\x9e" "big.cpr\xe2\x80\x9c ist gr\xc3\xb6\xc3\x9f" "er als 1 GB, also kein Projekt.")},
        {dir, "DAW-Notizen|" + folderQuoted + u8(" l\xc3\xa4sst sich nicht lesen.")},
        {text, u8("DAW-Notizen|\xe2\x80\x9enotiz.txt\xe2\x80\x9c ist kein Cubase- oder Logic-Projekt, und es stehen "
                  "keine alten Parvane-Notizen darin.")},
    };
    for (const auto& f : failures) {
        messages.clear();
        // Made anew for each file just before the import. It counts what this thread reads, so it
        // can vouch for the import as long as that reads on the calling thread.
        notes_fixtures::ThreadReadCounter read;
        ASSERT_TRUE(read.available()) << "no /proc/thread-self/io: the test cannot see what was read";
        editor->importDawProject(f.file);
        // Checked for the large file alone; the text file has to be read before it can be turned
        // down.
        if (f.file == big) { EXPECT_EQ(read.bytes(), 0) << "bytes were read before the file was refused"; }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], f.message);
    }
    dir.deleteRecursively();
}

TEST_F(Editor, ViewsAreRenderedForALook) {
    own->setTrackName("Lead Vocal");
    own->setNote(u8("Strophe 2: doppeln\nRefrain lauter, Hall k\xc3\xbcrzer"));
    juce::AudioProcessor::TrackProperties props;
    // The host's track name differs from the name set on the plug-in, so the pictures show which
    // of the two the window uses.
    props.name = "Audio 1";
    props.colour = juce::Colour(0xffe0a030);
    own->updateTrackProperties(props);
    add("Bass", "DI und Amp mischen", 0xff3070d0);
    add("Drums", "Overheads neu", 0xff40b060);
    // Neither name nor colour, so that the substitute name and the colourless row appear in the
    // pictures too.
    add("", "Klick aus im Intro");
    NoteRegistry::get().setProjectNote(own->getProjectId(), "Mix Freitag");
    auto& e = open();
    EditorProbe probe{e};
    struct View {
        const char* png;
        int w, h;
        const char* style;
        bool settings;
    };
    const View views[] = {
        {"editor-760x470-postit.png", 760, 470, "postit", false},
        {"editor-760x470-classic.png", 760, 470, "classic", false},
        {"editor-560x360.png", 560, 360, "postit", false},
        {"editor-settings.png", 760, 470, "postit", true},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.png);
        click(probe.button(v.style));
        // The button toggles the panel, so it is pressed only when the wanted state differs from
        // the present one.
        if (v.settings != probe.settingsPanel().isVisible()) click(probe.button("settings"));
        e.setSize(v.w, v.h);
        writePng(e, v.png);
        // writePng deletes the old file first, so one found here was made in this run.
        EXPECT_TRUE(outputDir().getChildFile(v.png).existsAsFile());
    }
}

// Every tooltip of the window and the album panel's hint name a plain shared folder where the
// album goes: no cloud drive of another platform, which has nothing to show here.
TEST_F(Editor, TheTextsNameAPlainFolderAndNoCloudDrive) {
    ParvaneEditor::settings().setValue("lastAlbum", "");
    auto& e = open();
    EditorProbe probe{e};
    click(probe.button("album"));
    std::vector<juce::String> texts{probe.albumPanel().hintText};
    // A std::function, because the lambda has to call itself by name. It goes through hidden
    // children as well, so tooltips in panels that are closed at the moment are read too.
    std::function<void(juce::Component&)> walk = [&](juce::Component& c) {
        if (auto* t = dynamic_cast<juce::TooltipClient*>(&c)) texts.push_back(t->getTooltip());
        for (auto* child : c.getChildren()) walk(*child);
    };
    walk(e);
    for (const auto& t : texts) EXPECT_FALSE(t.containsIgnoreCase("iCloud")) << t;
    // The hint must still say where the album goes; without this an empty text would pass the
    // check above.
    EXPECT_TRUE(probe.albumPanel().hintText.contains("gemeinsamen Ordner")) << probe.albumPanel().hintText;
    EXPECT_TRUE(probe.button("album").getTooltip().contains("gemeinsamen Ordner"));
}

}  // namespace

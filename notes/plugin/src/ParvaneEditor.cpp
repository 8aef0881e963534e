/*
 * Builds, lays out and paints the plug-in window: a channel list with search, one shared note
 * editor, a name field, and the settings and album panels. Edits are written to NoteRegistry by
 * instance key, and the registry's change message leads back into refresh(), which rebuilds
 * listEntries from a fresh snapshot and fills the fields that are not being typed in. selectedKey
 * is the state that ties list, editor, name field and header band together, and it holds either an
 * instance key or kProjectRow. resized() computes the areas that paint() later reads, so a change
 * of note style has to go through resized() before the repaint.
 */
#include "ParvaneEditor.h"
#include "Utf8Text.h"

#include "horvel/title.h"
#include "kv/sys.h"

#include <algorithm>
#include <cmath>

// Stands in for an instance key on the project row, which belongs to no plug-in instance. Code
// that handles selectedKey compares against it first, because the project note is stored by
// project id and not by key.
const juce::String kProjectRow = "__projekt__";

namespace horvel {
std::string GetHostMainWindowTitle();  // X11: the largest titled window of this process
}

namespace {

const juce::String kNoNamePlaceholder = juce::String::fromUTF8("Kanalname eintragen \xe2\x80\xa6");
// Radians, so about -0.46 degrees, which lifts the right side slightly. The text editor's
// transform in resized() and the paper in paint() both use it around the same centre. If they
// differed, the writing would drift off the paper.
constexpr float kNoteAngle = -0.008f;

using parvane::u8;

// Clamps before converting, because a value outside 0 to 255 would wrap around in the narrow type.
// Inside the range it rounds to nearest: 0.5 gives 127.5 and so 128.
juce::uint8 alphaByte(float fraction) {
    if (fraction <= 0.0f) return 0;
    if (fraction >= 1.0f) return 255;
    return juce::uint8(std::lround(255.0f * fraction));
}

bool hasFocusInside(const juce::Component& c) { return c.hasKeyboardFocus(true); }

// The last argument lets JUCE shorten text that does not fit the box with an ellipsis instead of
// cutting it off.
void drawText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
              juce::Rectangle<float> box, juce::Justification j) {
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, box, j, true);
}

}  // namespace

// Measures from the left edge of the first glyph box to the right edge of the last one. The huge
// line width keeps the text from being curtailed, and boxes without area are left out, so a text
// with no visible glyph box measures 0. paint() uses this to place texts next to each other, and
// paintListBoxItem() to put the tag behind the name.
float textWidth(const juce::String& text, const juce::Font& font) {
    if (text.isEmpty()) return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText(font, text, 0.0f, 0.0f, 1.0e10f, false);
    juce::Rectangle<float> ink;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i) {
        const auto box = glyphs.getGlyph(i).getBounds();
        if (box.isEmpty()) continue;
        ink = any ? ink.getUnion(box) : box;
        any = true;
    }
    return any ? ink.getWidth() : 0.0f;
}

// The first match wins. Cubase and Nuendo share one kind, and a host that none of the tests
// recognises becomes kHostOther.
int hostKindFor(const juce::PluginHostType& host) {
    if (host.isAbletonLive()) return horvel::kHostLive;
    if (host.isLogic()) return horvel::kHostLogic;
    if (host.isProTools()) return horvel::kHostProTools;
    if (host.isReaper()) return horvel::kHostReaper;
    if (host.isCubase() || host.isNuendo()) return horvel::kHostCubase;
    if (host.isBitwigStudio()) return horvel::kHostBitwig;
    if (host.isStudioOne()) return horvel::kHostStudioOne;
    if (host.isFruityLoops()) return horvel::kHostFLStudio;
    return horvel::kHostOther;
}

// One table for all windows in the module, made on the first call. It is returned by mutable
// reference, so replacing an entry changes what each later caller gets. The last entry starts out
// empty, and the CSV button checks chooseTableForTest before it calls it.
ParvaneEditor::Services& ParvaneEditor::services() {
    static Services s{
        [](const juce::String& text) { juce::SystemClipboard::copyTextToClipboard(text); },
        [](const juce::String& title, const juce::String& text, juce::Component* owner) {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, text, "OK", owner);
        },
        [](const juce::String& path) { return kv::sys::openWithDesktop(path.toStdString()); },
        [] { return horvel::GetHostMainWindowTitle(); },
        [] { return hostKindFor(juce::PluginHostType()); },
        nullptr,
    };
    return s;
}

namespace {

// The settings file lives while JUCE does: the plug-in's module may be unloaded by the host, and a
// plain static would outlive JUCE's message thread it saves through. JUCE deletes it at shutdown;
// the next window after a new start makes it again from the file.
struct SettingsHolder : juce::DeletedAtShutdown {
    juce::PropertiesFile file{target(), options()};
    // Writes changes still waiting for the delayed save, then clears the singleton pointer so that
    // getInstance() cannot return the deleted object.
    ~SettingsHolder() override {
        file.saveIfNeeded();
        clearSingletonInstance();
    }
    // The file's path comes from target(), since PropertiesFile is constructed with an explicit
    // file. The name and folder options therefore do not decide where it is stored. The delay
    // groups quick changes into one write, while handlers that call saveIfNeeded() write at once.
    static juce::PropertiesFile::Options options() {
        juce::PropertiesFile::Options o;
        o.applicationName = "settings";
        o.filenameSuffix = ".xml";
        o.folderName = "Kelvane Audio/KV Parvane";
        o.millisecondsBeforeSaving = 3000;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.commonToAllUsers = false;
        return o;
    }
    // The suite's settings folder, not JUCE's Linux default of ~/<folder>.
    static juce::File target() {
        // Without a folder the result is an empty juce::File. PropertiesFile cannot save to that,
        // so the settings then work in memory but are gone when the holder is deleted.
        const auto folder = kv::sys::productFolder("KV Parvane", kv::sys::HomeRule::EnvThenAccount);
        return folder.empty() ? juce::File()
                              : juce::File(juce::String::fromUTF8(folder.c_str())).getChildFile("settings.xml");
    }
    // The false allows getInstance() to create the holder again after it was deleted, which a new
    // start of JUCE in the same process relies on.
    JUCE_DECLARE_SINGLETON(SettingsHolder, false)
};
JUCE_IMPLEMENT_SINGLETON(SettingsHolder)

}  // namespace

// The reference is good only until JUCE shuts down and deletes the holder, so fetch it again for
// each use instead of keeping it.
juce::PropertiesFile& ParvaneEditor::settings() { return SettingsHolder::getInstance()->file; }

// ---------------------------------------------------------------------------------------------
// Construction and layout

ParvaneEditor::ParvaneEditor(ParvaneProcessor& processor) : juce::AudioProcessorEditor(processor), ownProcessor(processor) {
    // A click flips the toggle state before onClick runs, so the handler can take the state as the
    // wanted visibility of the panel. Whatever else closes the panel must also reset this state,
    // or the next click would do nothing visible.
    settingsButton.setClickingTogglesState(true);
    settingsButton.setName("Einstellungen");
    setLookAndFeel(&lookAndFeel);
    selectedKey = ownProcessor.getInstanceKey();
    auto& s = settings();
    postItStyle = s.getBoolValue("postItStyle", true);
    tint = float(s.getDoubleValue("tint", 0.5));
    const bool onlyWithNotes = s.getBoolValue("onlyWithNotes", true);

    nameField.setFont(kelvane::labelFont(21.0f, 0.4f));
    nameField.setIndents(0, 4);
    nameField.setTooltip("Kanalname. Liefert die DAW keinen, kannst du ihn hier eintragen.");
    // Runs for typing but not for refresh() or showSelectedNote(), which set the text without
    // notification. The project row has no instance, so nothing is renamed for it.
    nameField.onTextChange = [this] {
        for (const auto& e : listEntries)
            if (e.key == selectedKey) {
                // Looked up again under the registry lock: the row's pointer may be stale.
                if (e.instance != nullptr)
                    NoteRegistry::get().setTrackNameFor(e.key, nameField.getText());
                return;
            }
    };
    nameField.onReturnKey = [this] { noteEditor.grabKeyboardFocus(); };
    addAndMakeVisible(nameField);

    noteEditor.setMultiLine(true, true);
    noteEditor.setReturnKeyStartsNewLine(true);
    noteEditor.setScrollbarsShown(true);
    // Drawn upright into its own image, which the window then rotates: clipping each of the text
    // editor's parts to a rotated rectangle costs JUCE tens of milliseconds a frame.
    noteEditor.setBufferedToImage(true);
    noteEditor.setPaintingIsUnclipped(true);  // its image covers exactly its bounds
    // The target is decided by selectedKey at the moment of typing. Switching rows replaces the
    // text without notification, so loading another note does not write it back under the wrong
    // key.
    noteEditor.onTextChange = [this] {
        if (selectedKey == kProjectRow)
            NoteRegistry::get().setProjectNote(ownProcessor.getProjectId(), noteEditor.getText());
        else
            NoteRegistry::get().setNoteFor(selectedKey, noteEditor.getText());
    };
    addAndMakeVisible(noteEditor);

    // The window is itself the list's model: the list asks it for the row count, the painting of
    // rows and the reactions to clicks, all answered from listEntries.
    channelList.setModel(this);
    channelList.setRowHeight(60);
    channelList.setOutlineThickness(0);
    addAndMakeVisible(channelList);

    searchField.setFont(kelvane::labelFont(13.0f, 0.3f));
    // The left indent keeps typed text clear of the magnifier that paint() draws there. Its handle
    // ends about 19 px from the left edge, and the text starts at 26.
    searchField.setIndents(26, 5);
    searchField.setTextToShowWhenEmpty(u8("Suchen \xe2\x80\xa6"), kelvane::col::faint);
    searchField.setColour(juce::TextEditor::textColourId, kelvane::col::bright);
    searchField.setColour(juce::CaretComponent::caretColourId, kelvane::col::orange);
    searchField.onTextChange = [this] { refresh(); };
    // clear() sends no text change, so the list has to be refreshed explicitly.
    searchField.onEscapeKey = [this] {
        searchField.clear();
        refresh();
    };
    addAndMakeVisible(searchField);

    copyButton.setTooltip(u8("Alle Notizen als Text in die Zwischenablage, z.B. zum Weitergeben"));
    // Copies from listEntries, so search and filters apply and the order is that of the list, with
    // the project note first if it is shown. Blank notes are skipped. A channel "Bass" with the
    // note "zu laut" becomes "== Bass ==", a line with the note and an empty line.
    copyButton.onClick = [this] {
        juce::String text;
        for (const auto& e : listEntries)
            if (e.note.trim().isNotEmpty())
                text << "== " << displayName(e) << " ==\n" << e.note.trim() << "\n\n";
        services().copyToClipboard(text.isEmpty() ? juce::String("(keine Notizen)") : text);
    };
    addAndMakeVisible(copyButton);

    projectButton.setTooltip(u8("Notiz f\xc3\xbcr das ganze Projekt, nicht nur f\xc3\xbcr diesen Kanal"));
    // Switches between the project row and this window's own channel, not the channel selected
    // before. refresh() must come first, because an active search may have left the project row
    // out of listEntries until it is the selected one. showSelectedNote() then replaces the text
    // even if the editor has the focus, which refresh() avoids.
    projectButton.onClick = [this] {
        selectedKey = selectedKey == kProjectRow ? ownProcessor.getInstanceKey() : kProjectRow;
        refresh();
        showSelectedNote();
        noteEditor.grabKeyboardFocus();
    };
    addAndMakeVisible(projectButton);

    albumButton.setTooltip(
        u8("Album: die Notizen aller Songs eines Albums in einer Excel-Datei in einem gemeinsamen Ordner (Dropbox "
           "\xe2\x80\xa6)"));
    // The visibility is read before both panels are hidden, so a second click leaves the album
    // panel closed instead of reopening it. Hiding the settings here keeps the two panels from
    // overlapping.
    albumButton.onClick = [this] {
        const bool wasVisible = albumPanel.isVisible();
        settingsButton.setToggleState(false, juce::dontSendNotification);
        settingsPanel.setVisible(false);
        albumPanel.setVisible(false);
        if (wasVisible) return;
        albumPanel.notice = {};  // a notice belongs to the action it followed, not to the next look
        updateAlbumPanel();
        albumPanel.setVisible(true);
        albumPanel.toFront(false);
    };
    addAndMakeVisible(albumButton);
    addChildComponent(albumPanel);

    newAlbumButton.setTooltip(
        u8("Neue Album-Tabelle anlegen, z. B. \xe2\x80\x9eK\xc3\xbcnstler \xe2\x80\x93 Album.xlsx\xe2\x80\x9c in einem "
           "gemeinsamen Ordner oder in Dropbox"));
    newAlbumButton.onClick = [this] { chooseAlbum(true); };
    chooseAlbumButton.setTooltip(u8("Eine schon angelegte Album-Tabelle w\xc3\xa4hlen (aus einem anderen Song)"));
    chooseAlbumButton.onClick = [this] { chooseAlbum(false); };
    csvButton.setTooltip("Das ganze Album als CSV-Datei speichern");
    // The path is taken at the click, so the export still concerns that table if the link changes
    // while the dialog is open. The suggested file has the table's folder and name with another
    // extension, for example "Album.csv" for "Album.xlsx".
    csvButton.onClick = [this] {
        const auto path = ownProcessor.getAlbumSync().getLink(ownProcessor.getProjectId()).path;
        const auto start = juce::File(path).withFileExtension(".csv");
        if (services().chooseTableForTest) {
            exportCsv(path, services().chooseTableForTest(false, start));
            return;
        }
        // Kept in a member because launchAsync() returns at once and the chooser has to stay alive
        // until the user has answered.
        fileChooser = std::make_unique<juce::FileChooser>("Album als CSV speichern", start, "*.csv");
        // The answer arrives later, when the window may already be closed; the safe pointer is
        // null then. An empty result file means the dialog was cancelled.
        juce::Component::SafePointer<ParvaneEditor> safe(this);
        fileChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting,
                                 [safe, path](const juce::FileChooser& chooser) {
                                     if (safe != nullptr && chooser.getResult() != juce::File())
                                         safe->exportCsv(path, chooser.getResult());
                                 });
    };
    unlinkButton.setTooltip(
        u8("Diesen Song vom Album l\xc3\xb6sen. Die Tabelle bleibt, der Song bleibt darin stehen."));
    // An empty path is what the rest of the window reads as not linked, so clearing the link is
    // done by setting an empty one.
    unlinkButton.onClick = [this] {
        ownProcessor.getAlbumSync().setLink(ownProcessor.getProjectId(), {}, {});
        updateAlbumPanel();
    };
    openTableButton.onClick = [this] { openTable(); };
    addLastAlbumButton.onClick = [this] { linkAlbum(juce::File(settings().getValue("lastAlbum"))); };
    songTitleField.setFont(kelvane::labelFont(15.0f, 0.3f));
    songTitleField.setIndents(8, 5);
    songTitleField.setTextToShowWhenEmpty(u8("Songtitel eintragen \xe2\x80\xa6"), kelvane::col::faint);
    songTitleField.setColour(juce::TextEditor::textColourId, kelvane::col::bright);
    songTitleField.setColour(juce::CaretComponent::caretColourId, kelvane::col::orange);
    // Does nothing while no table is linked, and skips a title equal to the stored one, so that
    // the link is not set again without a real change.
    songTitleField.onTextChange = [this] {
        auto& sync = ownProcessor.getAlbumSync();
        const auto id = ownProcessor.getProjectId();
        const auto link = sync.getLink(id);
        if (link.path.isNotEmpty() && songTitleField.getText() != link.song)
            sync.setLink(id, link.path, songTitleField.getText());
    };
    // Added without being made visible, unlike the children of the settings panel.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&addLastAlbumButton, &newAlbumButton,
                                                                       &chooseAlbumButton, &openTableButton, &csvButton,
                                                                       &unlinkButton, &songTitleField})
        albumPanel.addChildComponent(c);
    addLastAlbumButton.setToggleState(true, juce::dontSendNotification);

    settingsButton.setTooltip("Einstellungen");
    settingsButton.onClick = [this] {
        albumPanel.setVisible(false);
        settingsPanel.setVisible(settingsButton.getToggleState());
        settingsPanel.toFront(false);
    };
    addAndMakeVisible(settingsButton);
    addChildComponent(settingsPanel);

    // The shared group id makes JUCE switch one button off when the other goes on, so exactly one
    // of the two styles is chosen.
    for (auto* b : {&postItButton, &classicButton}) {
        b->setClickingTogglesState(true);
        b->setRadioGroupId(1001);
    }
    postItButton.setToggleState(postItStyle, juce::dontSendNotification);
    classicButton.setToggleState(!postItStyle, juce::dontSendNotification);
    // Both buttons get the same handler. It reads the resulting state of postItButton instead of
    // asking which button was pressed, so it gives the same answer from either.
    for (auto* b : {&postItButton, &classicButton})
        b->onClick = [this] {
            postItStyle = postItButton.getToggleState();
            settings().setValue("postItStyle", postItStyle);
            settings().saveIfNeeded();
            applyNoteStyle();
        };
    tintSlider.setSliderStyle(juce::Slider::LinearBar);
    tintSlider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    tintSlider.setRange(0.0, 1.0, 0.01);
    tintSlider.setValue(tint, juce::dontSendNotification);
    tintSlider.setDoubleClickReturnValue(true, 0.5);
    // Gives a live preview while dragging, without touching the settings file. The band colours
    // are worked out again before the repaint because the readable text colour depends on the
    // tint.
    tintSlider.onValueChange = [this] {
        tint = float(tintSlider.getValue());
        updateBandColours();
        channelList.repaint();
        repaint();
    };
    // The value is stored once at the end of a drag, so that dragging does not cause a write per
    // step.
    tintSlider.onDragEnd = [this] {
        settings().setValue("tint", double(tint));
        settings().saveIfNeeded();
    };
    onlyWithNotesToggle.setToggleState(onlyWithNotes, juce::dontSendNotification);
    onlyWithNotesToggle.onClick = [this] {
        settings().setValue("onlyWithNotes", onlyWithNotesToggle.getToggleState());
        settings().saveIfNeeded();
        refresh();
    };
    allProjectsToggle.setTooltip(u8("Nur n\xc3\xb6tig, wenn mehrere Projekte gleichzeitig offen sind (z.B. Reaper-Tabs)"));
    // This choice is not written to the settings, so a new window starts with it off unless the
    // member's default says otherwise. The context menu changes the same flag and sets this button
    // to match.
    allProjectsToggle.onClick = [this] {
        showAllProjects = allProjectsToggle.getToggleState();
        refresh();
    };
    dawImportButton.setTooltip(
        u8("Die Spurnotizen, die in der DAW selbst geschrieben wurden, aus dem gespeicherten Projekt \xc3\xbc"
           "bernehmen (Cubase .cpr, Logic .logicx). Holt auch die Notizen der alten KV Parvane (bis 0.2.1) zur\xc3\xbc"
           "ck."));
    dawImportButton.onClick = [this] { chooseDawProject(); };
    // Positions inside the settings panel, which resized() makes 292 by 286.
    // SettingsPanel::paint() draws the headings at fixed heights above these rows, so moving a row
    // means moving its heading there too.
    const std::pair<juce::Component*, juce::Rectangle<int>> settingsChildren[] = {
        {&postItButton, {14, 32, 126, 28}},         {&classicButton, {150, 32, 126, 28}},
        {&tintSlider, {14, 96, 262, 26}},           {&onlyWithNotesToggle, {12, 156, 264, 24}},
        {&allProjectsToggle, {12, 184, 264, 24}}, {&dawImportButton, {14, 242, 262, 28}},
    };
    for (const auto& [c, bounds] : settingsChildren) {
        c->setBounds(bounds);
        settingsPanel.addAndMakeVisible(c);
    }

    // The true also delivers clicks on nested children. Without it, mouseDown() would not hear of
    // a click on the list or the note and could not close an open panel.
    addMouseListener(this, true);
    NoteRegistry::get().changes.addChangeListener(this);
    setResizable(true, true);
    setResizeLimits(560, 360, 1600, 1200);
    // Triggers the first resized(), so the children have to be set up by now. After it the order
    // matters as well: refresh() fills listEntries, and showSelectedNote() finds its text only
    // there.
    setSize(760, 470);
    applyNoteStyle();
    refresh();
    showSelectedNote();
}

// The registry outlives the window and would otherwise call into a deleted listener. The look and
// feel is a member, so the window must let go of it before the members are destroyed.
ParvaneEditor::~ParvaneEditor() {
    NoteRegistry::get().changes.removeChangeListener(this);
    removeMouseListener(this);
    setLookAndFeel(nullptr);
}

// Computes the areas and child bounds from the window size. At 760 by 470, panelArea is 744 by 454
// at (8, 8), headerArea ends at y 55 and footerY is 438. The clamps to zero keep very small sizes
// from giving negative areas.
void ParvaneEditor::resized() {
    const float w = float(getWidth()), h = float(getHeight());
    const float W = std::max(0.0f, w - 16), H = std::max(0.0f, h - 16);
    panelArea = {8, 8, W, H};
    headerArea = {9, 9, std::max(0.0f, W - 2), 46};
    footerY = H - 16;
    const auto T = [](float x) { return int(x); };
    const auto R = [](float x) { return juce::roundToInt(x); };
    settingsButton.setBounds(T(headerArea.getRight() - 26) - 14, 18, 28, 28);
    // The header is laid out from right to left, each x taken from the element to its right. At a
    // width of 760 the settings button is at 711 and the album button at 432, ending at 518. The
    // gap between them holds the note count that paint() draws from 531 to 699.
    albumButton.setBounds(settingsButton.getX() - 279, T(headerArea.getCentreY()) - 13, 86, 26);
    projectButton.setBounds(albumButton.getX() - 106, albumButton.getY(), 96, 26);
    nameField.setBounds(R(headerArea.getX() + 92), R(headerArea.getY() + 8),
                        R(float(projectButton.getX()) - 12 - (headerArea.getX() + 92)), R(headerArea.getHeight() - 16));
    settingsPanel.setBounds(T(headerArea.getRight()) - 300, T(headerArea.getBottom()) + 4, 292, 286);
    layoutAlbumPanel();

    const float cx = panelArea.getX() + 14, cy = headerArea.getBottom() + 14, cw = panelArea.getWidth() - 28;
    const float bottom = footerY - 12, colH = bottom - cy;
    // The list takes a third of the width, held between 190 and 300. At a window width of 760, cw
    // is 716 and the list 236; at 560 the third would be 170, so 190 applies. The last limit to cw
    // keeps the gap and the note's width from going negative.
    float listW = 0.33f * cw;
    listW = listW < 190 ? 190 : std::min(listW, 300.0f);
    listW = std::min(listW, cw);
    const float gap = std::min(cw - listW, 18.0f);
    const float listX = cx + cw - listW;
    noteArea = postItStyle ? juce::Rectangle<float>(cx + 4, cy + 2, std::max(0.0f, cw - listW - gap - 8),
                                                    std::max(0.0f, colH - 4))
                           : juce::Rectangle<float>(cx, cy, cw - listW - gap, colH);
    const float rowH = std::min(colH, 24.0f), copyW = std::min(listW, 86.0f);
    listHeadArea = {listX, cy, listW - copyW, rowH};
    copyButton.setBounds(R(listX + listW - copyW), R(cy + 1), R(std::max(0.0f, copyW)), R(std::max(0.0f, rowH - 2)));
    // The height still free below the list heading. Each strip takes at most what is left, so a
    // low window shrinks from the bottom up. With colH 357 the list gets 357 - 24 - 4 - 26 - 6 =
    // 297.
    float rest = colH - rowH;
    const float firstGap = std::min(rest, 4.0f);
    const float y2 = cy + rowH + firstGap;
    rest -= firstGap;
    const float sh = std::min(rest, 26.0f);
    searchArea = {listX, y2, listW, sh};
    searchField.setBounds(R(listX), R(y2), R(std::max(0.0f, listW - 8)), R(sh));
    rest -= sh;
    const float secondGap = std::min(rest, 6.0f);
    channelList.setBounds(R(listX), R(y2 + sh + secondGap), R(listW), R(rest - secondGap));

    const auto n = noteArea;
    if (postItStyle) {
        noteEditor.setTransform({});
        // Leaves 6 px at the top and 26 px at the bottom of the paper free of text.
        noteEditor.setBounds(R(n.getX()), R(n.getY() + 6), R(n.getWidth()),
                             R(std::max(0.0f, std::max(0.0f, n.getHeight() - 26) - 6)));
        // Turns around the centre of noteArea, not of the editor, because paint() turns the paper
        // around that same point.
        noteEditor.setTransform(juce::AffineTransform::rotation(kNoteAngle, n.getCentreX(), n.getCentreY()));
    } else {
        noteEditor.setTransform({});
        noteEditor.setBounds(R(n.getX() + 4), R(n.getY() + 4), R(std::max(0.0f, n.getWidth() - 8)),
                             R(std::max(0.0f, n.getHeight() - 8)));
    }
}

// Closes an open panel on a click outside it. The panel's own button is left out on purpose: its
// click handler closes the panel itself, and closing it here first would make that handler open it
// again.
void ParvaneEditor::mouseDown(const juce::MouseEvent& e) {
    auto* c = e.originalComponent;
    if (settingsPanel.isVisible() && c != &settingsButton && c != &settingsPanel && !settingsPanel.isParentOf(c)) {
        settingsButton.setToggleState(false, juce::dontSendNotification);
        settingsPanel.setVisible(false);
    }
    if (albumPanel.isVisible() && c != &albumButton && c != &albumPanel && !albumPanel.isParentOf(c))
        albumPanel.setVisible(false);
}

// ---------------------------------------------------------------------------------------------
// The list

int ParvaneEditor::getNumRows() { return int(listEntries.size()); }

// selectRow() in refresh() also ends up here. The comparison with selectedKey stops it there, so
// that a mere refresh does not reload the text under the user's cursor. Row -1 arrives when
// nothing is selected.
void ParvaneEditor::selectedRowsChanged(int row) {
    if (row < 0 || row >= int(listEntries.size()) || listEntries[size_t(row)].key == selectedKey) return;
    selectedKey = listEntries[size_t(row)].key;
    showSelectedNote();
}

void ParvaneEditor::listBoxItemClicked(int row, const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu()) showContextMenu(row);
}

// No row was hit, so -1 leaves only the menu entry that concerns the whole list.
void ParvaneEditor::backgroundClicked(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu()) showContextMenu(-1);
}

void ParvaneEditor::changeListenerCallback(juce::ChangeBroadcaster*) { refresh(); }

// The first four characters of the key tell several unnamed channels apart, for example "Kanal
// ohne Namen (3fa9)".
juce::String ParvaneEditor::displayName(const NoteRegistry::Entry& e) const {
    if (e.key == kProjectRow) return "Projekt";
    return e.name.isNotEmpty() ? e.name : "Kanal ohne Namen (" + e.key.substring(0, 4) + ")";
}

// Each word must occur in the name or in the note, ignoring case, and different words may match in
// different places. "bass laut" finds a channel "Bass" with the note "zu laut". An empty search
// matches everything.
bool ParvaneEditor::matchesSearch(const NoteRegistry::Entry& e) const {
    juce::StringArray words;
    words.addTokens(searchField.getText().trim(), " ", "\"");
    words.removeEmptyStrings();
    const auto name = displayName(e);
    for (const auto& w : words)
        if (!name.containsIgnoreCase(w) && !e.note.containsIgnoreCase(w)) return false;
    return true;
}

void ParvaneEditor::refresh() {
    auto& sync = ownProcessor.getAlbumSync();
    const auto projectId = ownProcessor.getProjectId();
    // The panel is brought up to date when it is visible, or when the button's state no longer
    // agrees with whether this project has a linked table.
    if (albumPanel.isVisible() || albumButton.getToggleState() != sync.getLink(projectId).path.isNotEmpty())
        updateAlbumPanel();

    const bool onlyWithNotes = onlyWithNotesToggle.getToggleState();
    listEntries.clear();
    channelCount = notedCount = 0;
    for (auto& e : NoteRegistry::get().snapshot()) {
        if (!showAllProjects && e.projectId != projectId) continue;
        // Counted before the filters below, so the "n / m" in the header describes the project, or
        // all projects when those are shown, and not the filtered list.
        ++channelCount;
        const bool blank = e.note.trim().isEmpty();
        if (!blank) ++notedCount;
        // The selected row passes both filters. Otherwise emptying its note or typing a search
        // would take the row away while it is being edited. This window's own channel is exempt
        // from the note filter, but not from the search.
        if (onlyWithNotes && blank && e.instance != &ownProcessor && e.key != selectedKey) continue;
        if (!matchesSearch(e) && e.key != selectedKey) continue;
        // snapshot() returns a copy, so moving out of it leaves the registry untouched.
        listEntries.push_back(std::move(e));
    }
    // This window's own channel comes first, the others follow in natural order without regard to
    // case, so "Spur 2" stands before "Spur 10".
    std::sort(listEntries.begin(), listEntries.end(), [this](const auto& a, const auto& b) {
        const bool ownA = a.instance == &ownProcessor, ownB = b.instance == &ownProcessor;
        if (ownA != ownB) return ownA;
        return displayName(a).compareNatural(displayName(b), false) < 0;
    });
    // The registry has no instance for the project note, so its row is made here with a null
    // instance. It is inserted after sorting to stay on top and is not part of the counts.
    NoteRegistry::Entry project;
    project.key = kProjectRow;
    project.projectId = projectId;
    project.name = "Projekt";
    project.colour = kelvane::col::orange;
    project.note = NoteRegistry::get().getProjectNote(projectId);
    if (matchesSearch(project) || selectedKey == kProjectRow) listEntries.insert(listEntries.begin(), project);
    // As the selected row is exempt from the filters, it is missing only if its instance is no
    // longer registered or now belongs to a project that is not shown. The selection then returns
    // to this window's own channel.
    if (std::none_of(listEntries.begin(), listEntries.end(), [&](const auto& e) { return e.key == selectedKey; }))
        selectedKey = ownProcessor.getInstanceKey();

    // The list has to learn the new row count before a row can be selected. The first true in
    // selectRow() keeps it from scrolling, so a change elsewhere does not move the list under the
    // mouse.
    channelList.updateContent();
    for (size_t i = 0; i < listEntries.size(); ++i)
        if (listEntries[i].key == selectedKey) channelList.selectRow(int(i), true, true);
    channelList.repaint();
    for (const auto& e : listEntries) {
        if (e.key != selectedKey) continue;
        // A field with the focus is left alone, because setText() would disturb the caret in the
        // middle of typing. A change from another window therefore shows after the focus has left
        // and refresh() runs again. Equal text is not set again either.
        if (!hasFocusInside(noteEditor) && noteEditor.getText() != e.note) noteEditor.setText(e.note, false);
        const auto name = e.key == kProjectRow ? juce::String("Ganzes Projekt") : NoteRegistry::get().trackNameFor(e.key);
        if (!hasFocusInside(nameField) && nameField.getText() != name) nameField.setText(name, false);
        break;
    }
    nameField.setReadOnly(selectedKey == kProjectRow);
    projectButton.setToggleState(selectedKey == kProjectRow, juce::dontSendNotification);
    updateBandColours();
    repaint();
}

// For a change of selection: unlike refresh(), it replaces both texts even if a field has the
// focus, since they belong to the row selected before. The project row's title is fixed, so its
// name field is read-only.
void ParvaneEditor::showSelectedNote() {
    for (const auto& e : listEntries) {
        if (e.key != selectedKey) continue;
        noteEditor.setText(e.note, false);
        nameField.setText(e.key == kProjectRow ? juce::String("Ganzes Projekt") : NoteRegistry::get().trackNameFor(e.key),
                          false);
        break;
    }
    nameField.setReadOnly(selectedKey == kProjectRow);
    projectButton.setToggleState(selectedKey == kProjectRow, juce::dontSendNotification);
    updateBandColours();
    repaint();
}

void ParvaneEditor::updateBandColours() {
    const NoteRegistry::Entry* row = nullptr;
    for (const auto& e : listEntries)
        if (e.key == selectedKey) {
            row = &e;
            break;
        }
    juce::Colour c = kelvane::col::bright;
    if (row != nullptr && row->colour.getAlpha() != 0) {
        // The same opacity that paint() gives the top of the header band; change both together, or
        // the text colour no longer suits the band. It reaches its limit of 0.92 at a tint of
        // about 0.66.
        const float x = juce::jlimit(0.0f, 0.92f, tint * 1.4f);
        const auto k = row->colour;
        const float L = 0.2126f * k.getFloatRed() + 0.7152f * k.getFloatGreen() + 0.0722f * k.getFloatBlue();
        // Estimates the brightness of the tinted band and switches to dark text above 0.58. At
        // tint 0.5, x is 0.7: yellow has L 0.93 and gives 0.65 + 0.05 = 0.70, so dark text; blue
        // has L 0.07 and gives about 0.10, so the text stays bright.
        if (L * x + (1 - x) * 0.16f > 0.58f) c = juce::Colour(0xFF16181Cu);
    }
    bandTextColour = c;
    nameField.setColour(juce::TextEditor::textColourId, c);
    nameField.setColour(juce::CaretComponent::caretColourId, c);
    nameField.setColour(juce::TextEditor::highlightColourId, c.withAlpha(juce::uint8(0x40)));
    // setColour() affects newly entered text only, so the text already in the field has to be
    // recoloured separately.
    nameField.applyColourToAllText(c, true);
    // The field holds only the typed name. If it is empty but the host supplies a name, that name
    // shows through in full colour like a real one; otherwise a dimmed prompt asks for a name.
    const bool hostNamed = row != nullptr && row->key != kProjectRow && NoteRegistry::get().hostTrackNameFor(row->key).isNotEmpty();
    if (hostNamed)
        nameField.setTextToShowWhenEmpty(row->name, c);
    else
        nameField.setTextToShowWhenEmpty(kNoNamePlaceholder, c.withAlpha(juce::uint8(0x73)));
    nameField.repaint();
}

void ParvaneEditor::showContextMenu(int row) {
    juce::PopupMenu menu;
    NoteRegistry::Entry entry;
    const bool valid = row >= 0 && row < int(listEntries.size());
    if (valid) {
        // Copied, and captured by value below, because a refresh can rebuild listEntries while the
        // menu is open and the row number would then point to another channel.
        entry = listEntries[size_t(row)];
        menu.addItem(1, "Diesem Projekt zuordnen",
                     entry.instance != nullptr && entry.projectId != ownProcessor.getProjectId(), false);
        menu.addSeparator();
    }
    menu.addItem(2, "Notizen aus allen offenen Projekten zeigen", true, showAllProjects);
    juce::Component::SafePointer<ParvaneEditor> safe(this);
    // Runs after the user has chosen, possibly with the window already gone. A dismissed menu
    // returns 0, which matches neither branch.
    menu.showMenuAsync(juce::PopupMenu::Options(), [safe, entry](int result) {
        if (safe == nullptr) return;
        if (result == 2) {
            safe->showAllProjects = !safe->showAllProjects;
            safe->allProjectsToggle.setToggleState(safe->showAllProjects, juce::dontSendNotification);
            safe->refresh();
        } else if (result == 1) {
            safe->moveToThisProject(entry);
        }
    });
}

void ParvaneEditor::moveToThisProject(const NoteRegistry::Entry& entry) {
    if (entry.instance == nullptr) return;
    // Only an instance still registered under that key is touched; the row's pointer is not followed.
    NoteRegistry::get().moveToProject(entry.key, ownProcessor.getProjectId());
}

// ---------------------------------------------------------------------------------------------
// Painting

void ParvaneEditor::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    if (row < 0 || row >= int(listEntries.size())) return;
    const auto& e = listEntries[size_t(row)];
    // The card inside the row, with a margin around it. A row 60 high gives a card 50 high, a name
    // line of 18 and 20 for the preview below. The limits to zero keep narrow rows from giving
    // negative sizes.
    const float cw = float(std::max(width - 12, 0)), ch = float(std::max(height - 10, 0));
    const juce::Rectangle<float> card(6, 5, cw, ch);
    const auto base = kelvane::col::panelBot;
    const juce::Colour fill(juce::uint8(base.getRed() * 0.8f), juce::uint8(base.getGreen() * 0.8f),
                            juce::uint8(base.getBlue() * 0.8f), base.getAlpha());
    g.setColour(fill);
    g.fillRoundedRectangle(card, 7);
    // A fully transparent colour stands for no known track colour, here as in the header band.
    const bool known = e.colour.getAlpha() != 0;
    if (selected) {
        const auto c = known ? e.colour : kelvane::col::label;
        juce::Path outline;
        outline.addRoundedRectangle(card, 7);
        // The shadow also darkens the inside of the card, so the fill is painted once more on top
        // before the tint goes over it.
        juce::DropShadow(c.withAlpha(juce::uint8(0x8C)), 10, {}).drawForPath(g, outline);
        g.setColour(fill);
        g.fillRoundedRectangle(card, 7);
        if (tint > 0.005f) {
            g.setColour(c.withAlpha(alphaByte(std::min(tint, 0.9f))));
            g.fillRoundedRectangle(card, 7);
        }
        g.setColour(c);
        g.drawRoundedRectangle(6.5f, 5.5f, std::max(cw - 1, 0.0f), std::max(ch - 1, 0.0f), 7, 1.5f);
    }
    g.setColour(known ? e.colour : kelvane::col::faint.withAlpha(juce::uint8(0x99)));
    g.fillRoundedRectangle(13, 13, 5, ch - 16, 2.5f);
    const auto nameFont = kelvane::labelFont(14, 0.5f);
    const float nw = std::max(std::max(cw - 22, 0.0f) - 10, 0.0f), nh = std::min(std::max(ch - 12, 0.0f), 18.0f);
    const auto name = displayName(e);
    drawText(g, name, nameFont, selected ? kelvane::col::bright : kelvane::col::text, {28, 11, nw, nh},
             juce::Justification::centredLeft);
    if (e.instance == &ownProcessor) {
        const float t = textWidth(name, nameFont);
        // Sits 7 px behind the end of the name, which starts at 28. For a long name it stops at nw
        // - 17, so that its right edge stays about level with the end of the name box. Vertically
        // it is centred on the name line.
        const juce::Rectangle<float> tag(std::min(nw - 52, t) + 35, 0.5f * nh + 4, 46, 14);
        g.setColour(kelvane::col::cyan.withAlpha(juce::uint8(0xBF)));
        g.drawRoundedRectangle(tag, 7, 1);
        drawText(g, "HIER", kelvane::labelFont(9, 1.4f), kelvane::col::cyan, tag, juce::Justification::centred);
    }
    const auto trimmed = e.note.trim();
    g.setFont(kelvane::labelFont(12.5f, 0));
    g.setColour(trimmed.isNotEmpty() ? kelvane::col::label : kelvane::col::dim);
    // Line breaks become spaces so that a note of several lines can be previewed in one. The 1.0f
    // below forbids squeezing the letters, so text that is too long is shortened instead.
    const auto preview = trimmed.isNotEmpty() ? trimmed.replaceCharacters("\r\n", "  ") : juce::String("keine Notiz");
    g.drawFittedText(preview,
                     juce::Rectangle<float>(28, nh + 11, nw, std::max(ch - 12, 0.0f) - nh).toNearestInt(),
                     juce::Justification::topLeft, 1, 1.0f);
}

namespace {

// Draws `draw` (in editor coordinates, everything inside `box`) into the cache when the key area or
// the display scale changed, then copies the cached pixels to `box`. At scale 1 that is a plain
// copy: no resampling and no clip path, which JUCE makes expensive under a rotation.
void drawCached(juce::Graphics& g, juce::Rectangle<int> box, juce::Rectangle<float> key, bool opaque, auto&& draw,
                juce::Image& image, juce::Rectangle<float>& cachedKey, float& cachedScale) {
    // Not below 1, so on a smaller display scale the image is drawn at full size and reduced when
    // copied.
    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Only the key and the scale cause a redraw. Whatever else draw() depends on, such as the tint
    // or the selected row, would stay stale in the image and has to be painted outside the cache.
    if (image.isNull() || cachedKey != key || cachedScale != scale) {
        // An opaque image has no alpha channel, so draw() must then cover the whole box; the
        // background does so with fillAll().
        image = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB,
                            std::max(1, int(std::ceil(float(box.getWidth()) * scale))),
                            std::max(1, int(std::ceil(float(box.getHeight()) * scale))), true);
        juce::Graphics cg(image);
        // Moves the corner of the box to the origin first and scales afterwards. With box.x 20 and
        // scale 2, the editor position 30 lands on pixel 20.
        cg.addTransform(juce::AffineTransform::translation(float(-box.getX()), float(-box.getY())).scaled(scale));
        draw(cg);
        cachedKey = key;
        cachedScale = scale;
    }
    g.setOpacity(1.0f);  // images are drawn with the current colour's alpha
    if (scale == 1.0f)
        g.drawImageAt(image, box.getX(), box.getY());
    else
        g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale).translated(float(box.getX()), float(box.getY())));
}

}  // namespace

void ParvaneEditor::paint(juce::Graphics& g) {
    drawCached(
        g, getLocalBounds(), getLocalBounds().toFloat(), true,
        [this](juce::Graphics& cg) {
            cg.fillAll(kelvane::col::bg);
            kelvane::drawOuterPanel(cg, panelArea.getX(), panelArea.getY(), panelArea.getWidth(), panelArea.getHeight());
        },
        backgroundCache.image, backgroundCache.area, backgroundCache.scale);

    juce::Path band;
    band.addRoundedRectangle(headerArea.getX(), headerArea.getY(), headerArea.getWidth(), headerArea.getHeight(), 9, 9,
                             true, true, false, false);
    juce::Colour c;
    bool hasColour = false;
    for (const auto& e : listEntries)
        if (e.key == selectedKey) {
            c = e.colour;
            hasColour = e.colour.getAlpha() != 0;
            break;
        }
    if (hasColour) {
        const float a = juce::jlimit(0.0f, 0.92f, 1.4f * tint);
        if (a > 0.005f) {
            g.setGradientFill(juce::ColourGradient(c.withAlpha(alphaByte(a)), 0, headerArea.getY(),
                                                   c.withAlpha(alphaByte(0.78f * a)), 0, headerArea.getBottom(), false));
            g.fillPath(band);
        }
        g.setColour(c);
        g.fillRect(headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 3.0f);
    } else {
        g.setColour(kelvane::col::footLine);
        g.fillRect(headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 1.0f);
    }
    drawText(g, selectedKey == kProjectRow ? "PROJEKT" : "KANAL", kelvane::labelFont(10.5f, 2.2f),
             bandTextColour.withAlpha(juce::uint8(191)),
             {headerArea.getX() + 18, headerArea.getY(), 120, headerArea.getHeight()}, juce::Justification::centredLeft);
    drawText(g, juce::String(notedCount) + " / " + juce::String(channelCount) + " MIT NOTIZ",
             kelvane::labelFont(10.5f, 1.8f), bandTextColour.withAlpha(juce::uint8(178)),
             {float(settingsButton.getX()) - 180, headerArea.getY(), 168, headerArea.getHeight()},
             juce::Justification::centredRight);

    if (postItStyle) {
        // The paper, drawn already turned; its shadows reach about 30 px beyond it.
        const auto turn = juce::AffineTransform::rotation(kNoteAngle, noteArea.getCentreX(), noteArea.getCentreY());
        // The box is widened by 32 to hold the shadows, then turned and rounded outwards to whole
        // pixels, which permits the plain copy at scale 1. The image keeps its alpha so that the
        // background shows around the tilted paper.
        drawCached(
            g, noteArea.expanded(32).transformedBy(turn).getSmallestIntegerContainer(), noteArea, false,
            [this, turn](juce::Graphics& cg) {
                cg.addTransform(turn);
                kelvane::drawPostIt(cg, noteArea.getX(), noteArea.getY(), noteArea.getWidth(), noteArea.getHeight());
            },
            paperCache.image, paperCache.area, paperCache.scale);
    } else {
        kelvane::drawInsetPanel(g, noteArea.getX(), noteArea.getY(), noteArea.getWidth(), noteArea.getHeight());
    }
    drawText(g, "ALLE DORODIR", kelvane::labelFont(10.5f, 2.2f), kelvane::col::dim, listHeadArea,
             juce::Justification::centredLeft);

    g.setColour(juce::Colour(22, 24, 28));
    g.fillRoundedRectangle(searchArea, 13);
    // The border also stays bright without focus while text remains in the field, as a sign that
    // the list is still filtered.
    const bool active = hasFocusInside(searchField) || searchField.getText().isNotEmpty();
    g.setColour(active ? kelvane::col::cyan : kelvane::col::cyan.withAlpha(juce::uint8(89)));
    g.drawRoundedRectangle(searchArea.getX() + 0.5f, searchArea.getY() + 0.5f,
                           std::max(0.0f, searchArea.getWidth() - 1), std::max(0.0f, searchArea.getHeight() - 1), 13, 1);
    const juce::Point<float> m(searchArea.getX() + 13, searchArea.getCentreY() - 1);
    g.setColour(kelvane::col::dim);
    g.drawEllipse(m.x - 4.5f, m.y - 4.5f, 9, 9, 1.4f);
    g.drawLine(m.x + 3.2f, m.y + 3.2f, m.x + 6.3f, m.y + 6.3f, 1.6f);

    // Rare, because refresh() keeps the selected row whatever the search says. The list is empty
    // only if that row is gone too and nothing else matches.
    if (listEntries.empty() && searchField.getText().trim().isNotEmpty())
        drawText(g, "Nichts gefunden", kelvane::labelFont(12, 0.4f), kelvane::col::label,
                 channelList.getBounds().toFloat().withHeight(40), juce::Justification::centred);

    if (panelArea.getRight() - 1 > panelArea.getX() + 1) {
        g.setColour(kelvane::col::footLine);
        g.fillRect(panelArea.getX() + 1, float(int(footerY)), panelArea.getWidth() - 2, 1.0f);
    }
    const float fy = (footerY + panelArea.getBottom()) / 2;
    const auto kvFont = kelvane::titleFont(9, 0.9f);
    const float kvW = textWidth("KV", kvFont);
    drawText(g, "KV", kvFont, kelvane::col::bright, {panelArea.getX() + 16, fy - 8, kvW + 4, 16},
             juce::Justification::centredLeft);
    drawText(g, "PARVANE", kvFont, kelvane::col::label,
             {panelArea.getX() + 21 + kvW, fy - 8, textWidth("PARVANE", kvFont) + 6, 16},
             juce::Justification::centredLeft);
    const auto versionFont = kelvane::titleFont(8.5f, 1.6f);
    const juce::String version = "v1.0.3";
    // The right side of the footer is placed from right to left: the version ends 16 px from the
    // panel edge, the maker's name ends 10 px before it and the mark stands 7 px further left. A
    // longer version text thus moves the others along.
    const float vw = textWidth(version, versionFont);
    const float vx = panelArea.getRight() - 16 - vw;
    drawText(g, version, versionFont, kelvane::col::dim, {vx - 2, fy - 8, vw + 4, 16}, juce::Justification::centredRight);
    const auto makerFont = kelvane::titleFont(8.5f, 0.9f);
    const float mw = textWidth("KELVANE AUDIO", makerFont);
    const float mx = vx - 10 - mw;
    drawText(g, "KELVANE AUDIO", makerFont, kelvane::col::label, {mx - 2, fy - 8, mw + 6, 16},
             juce::Justification::centredLeft);
    kelvane::drawBrandMark(g, mx - 7 - kelvane::brandMarkWidth(11), fy, 11, kelvane::col::label,
                           kelvane::col::orange.withAlpha(juce::uint8(219)));
}

// Setting a font or colour applies to text entered later, so each branch also applies the font to
// the existing text, and the shared line at the end does the same for the colour.
void ParvaneEditor::applyNoteStyle() {
    const auto hint = u8("Hier klicken und Notiz schreiben \xe2\x80\xa6");
    if (postItStyle) {
        noteEditor.setColour(juce::TextEditor::textColourId, kelvane::postit::ink);
        noteEditor.setColour(juce::CaretComponent::caretColourId, kelvane::postit::ink);
        noteEditor.setColour(juce::TextEditor::highlightColourId, kelvane::postit::ink.withAlpha(juce::uint8(46)));
        noteEditor.setColour(juce::TextEditor::highlightedTextColourId, kelvane::postit::ink);
        noteEditor.setTextToShowWhenEmpty(hint, kelvane::postit::hint);
        noteEditor.setFont(kelvane::handFont(30));
        noteEditor.applyFontToAllText(kelvane::handFont(30), true);
        noteEditor.setIndents(26, 26);
    } else {
        noteEditor.setColour(juce::TextEditor::textColourId, kelvane::col::text);
        noteEditor.setColour(juce::CaretComponent::caretColourId, kelvane::col::orange);
        noteEditor.setColour(juce::TextEditor::highlightColourId, kelvane::col::cyan.withAlpha(juce::uint8(64)));
        noteEditor.setColour(juce::TextEditor::highlightedTextColourId, kelvane::col::text);
        noteEditor.setTextToShowWhenEmpty(hint, kelvane::col::faint);
        noteEditor.setFont(kelvane::labelFont(16, 0));
        noteEditor.applyFontToAllText(kelvane::labelFont(16, 0), true);
        noteEditor.setIndents(14, 12);
    }
    noteEditor.applyColourToAllText(noteEditor.findColour(juce::TextEditor::textColourId), true);
    // The note area and the editor's rotation depend on the style, so the layout has to be
    // computed again before painting.
    resized();
    repaint();
}

void ParvaneEditor::SettingsPanel::paint(juce::Graphics& g) {
    const float aw = std::max(0.0f, float(getWidth()) - 1), ah = std::max(0.0f, float(getHeight()) - 1);
    g.setColour(juce::Colours::black.withAlpha(juce::uint8(120)));
    // A shadow, drawn first and 3 px lower, so that only its lower edge shows below the panel
    // painted over it.
    g.fillRoundedRectangle(0.5f, 3.5f, aw, ah, 9);
    g.setGradientFill(juce::ColourGradient(juce::Colour(40, 42, 46), 0, 0.5f, juce::Colour(31, 33, 36), 0, ah + 0.5f, false));
    g.fillRoundedRectangle(0.5f, 0.5f, aw, ah, 8);
    g.setColour(kelvane::col::cyan.withAlpha(juce::uint8(140)));
    g.drawRoundedRectangle(0.5f, 0.5f, aw, ah, 8, 1);
    // The first number is the y position, about 20 px above the controls that the constructor
    // places at 32, 96, 156 and 242. The escapes are UTF-8 bytes, which is why the texts pass
    // through u8() instead of converting directly to a juce::String.
    const std::pair<float, const char*> headings[] = {
        {10, "NOTIZ-ANSICHT"}, {74, "SPURFARBE EINF\xc3\x84RBEN"}, {136, "LISTE"}, {218, "DORODIR AUS DER DAW"}};
    for (const auto& [y, text] : headings)
        drawText(g, u8(text), kelvane::labelFont(11, 2), kelvane::col::dim, {14, y, float(getWidth()) - 28, 18},
                 juce::Justification::centredLeft);
}

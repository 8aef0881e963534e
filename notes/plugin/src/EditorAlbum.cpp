// The editor's album panel: link, unlink, song title, open the table, CSV export.
#include "ParvaneEditor.h"
#include "Utf8Text.h"

#include "horvel/title.h"
#include "kv/sys.h"

namespace {

using parvane::u8;

// One line, left aligned and vertically centred in the box; text that is too long ends in an
// ellipsis.
void drawText(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
              juce::Rectangle<float> box) {
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, box, juce::Justification::centredLeft, true);
}

// Why a write the window asked for did not end in time: this album's folder is held (by another
// host), or the one worker is still busy with another album's write.
juce::String waitedFor(const album::Sync::NowResult& write) {
    return u8(write.behindOtherAlbum ? "wartet auf anderes Album" : "Album-Ordner belegt");
}

}  // namespace

// Copies link, status and settings into the panel's fields, then sets visibility, bounds and
// repaint from them. Call it after any change of link or notice, since paint uses only what is
// stored here.
void ParvaneEditor::updateAlbumPanel() {
    const auto link = ownProcessor.getAlbumSync().getLink(ownProcessor.getProjectId());
    const bool linked = link.path.isNotEmpty();
    const juce::File table(link.path);
    albumPanel.linked = linked;
    albumPanel.albumName = linked ? table.getFileNameWithoutExtension() : juce::String();
    if (linked) {
        // Only the home folder is shortened.
        const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
        auto folder = table.getParentDirectory().getFullPathName();
        if (home.isNotEmpty()) folder = folder.replace(home, "~");
        albumPanel.folderLabel = folder;
    } else {
        albumPanel.folderLabel = {};
    }
    albumPanel.statusText = linked ? ownProcessor.getAlbumSync().statusFor(link.path) : juce::String();
    // A notice belongs to the album it was shown for; after linking another table or unlinking it
    // is dropped.
    if (albumPanel.noticePath != link.path) albumPanel.notice = {};
    const auto last = settings().getValue("lastAlbum");
    const juce::File lastFile(last);
    // The shortcut is offered only while the project has no album and the table linked last is
    // still there as a file.
    albumPanel.canAddLast = !linked && last.isNotEmpty() && lastFile.exists() && !lastFile.isDirectory();
    if (albumPanel.canAddLast) {
        const auto text = u8("ZU \xe2\x80\x9e") + lastFile.getFileNameWithoutExtension() + u8("\xe2\x80\x9c HINZUF\xc3\x9cGEN");
        if (addLastAlbumButton.getButtonText() != text) addLastAlbumButton.setButtonText(text);
        addLastAlbumButton.setTooltip(lastFile.getFullPathName());
    }
    // No cloud drive of the platform is offered here: the album lives in a plain, shared folder.
    albumPanel.hintText = albumPanel.canAddLast
                              ? u8("Dieser Song ist noch in keinem Album.")
                              : u8("Noch keinem Album zugeordnet.\nDie Notizen aller Songs landen in einer Excel-Tabelle, "
                                   "z. B. in einem gemeinsamen Ordner oder in Dropbox.");
    addLastAlbumButton.setVisible(albumPanel.canAddLast);
    newAlbumButton.setVisible(!linked);
    chooseAlbumButton.setVisible(!linked);
    // The casts give the four different component types one pointer type, which the braced list
    // needs.
    for (juce::Component* c : {static_cast<juce::Component*>(&openTableButton), static_cast<juce::Component*>(&csvButton),
                               static_cast<juce::Component*>(&unlinkButton), static_cast<juce::Component*>(&songTitleField)})
        c->setVisible(linked);
    // The field is left alone while the user is typing in it, or a refresh would overwrite the
    // unfinished title. The false sets the text without a change message.
    if (linked && !songTitleField.hasKeyboardFocus(true) && songTitleField.getText() != link.song)
        songTitleField.setText(link.song, false);
    albumButton.setToggleState(linked, juce::dontSendNotification);
    layoutAlbumPanel();
    albumPanel.repaint();
}

// Places hidden controls too: the linked and unlinked sets share the same area, and
// updateAlbumPanel decides which one shows.
void ParvaneEditor::layoutAlbumPanel() {
    const int height = albumPanel.linked ? 238 : (albumPanel.canAddLast ? 190 : 180);
    const int left = int(panelArea.getX()) + 4;
    const int p = albumButton.getRight() - 280;
    // The 320 wide panel ends 40 px right of the button unless that leaves panelArea, where 4 px
    // stay free at either side. With panelArea from 0 to 760, a button ending at 700 gives 420,
    // one ending at 740 gives 436 instead of 460, and one ending at 200 gives 4. The left limit
    // wins when the area is too narrow for both.
    const int x = p < left ? left : std::min(p, int(panelArea.getRight()) - 324);
    albumPanel.setBounds(x, int(headerArea.getBottom()) + 4, 320, height);
    // With the shortcut button at 62 to 92, the two buttons below move down 4 px, to 104 and 140;
    // the panel is 10 px taller then.
    const int a = albumPanel.canAddLast ? 1 : 0;
    addLastAlbumButton.setBounds(14, 62, 292, 30);
    newAlbumButton.setBounds(14, 100 + 4 * a, 292, 28);
    chooseAlbumButton.setBounds(14, 136 + 4 * a, 292, 28);
    // Must match the rounded box that paint draws at 14, 96 with width W - 28, which is 292 for a
    // panel of 320.
    songTitleField.setBounds(14, 96, 292, 30);
    openTableButton.setBounds(14, 138, 141, 28);
    csvButton.setBounds(165, 138, 141, 28);
    unlinkButton.setBounds(14, 174, 141, 28);
}

void ParvaneEditor::AlbumPanel::paint(juce::Graphics& g) {
    const float W = float(getWidth()), H = float(getHeight());
    // This first rectangle, 3 px lower than the panel's body, is its shadow. The uint8 cast is
    // needed because withAlpha takes a byte or a float, and a plain int would be ambiguous.
    g.setColour(juce::Colours::black.withAlpha(juce::uint8(0x78)));
    g.fillRoundedRectangle(0.5f, 3.5f, std::max(0.0f, W - 1), std::max(0.0f, H - 1), 9);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF282A2Eu), 0, 0.5f, juce::Colour(0xFF1F2124u), 0, H - 0.5f, false));
    g.fillRoundedRectangle(0.5f, 0.5f, W - 1, H - 1, 8);
    g.setColour(kelvane::col::cyan.withAlpha(juce::uint8(0x8C)));
    // The half pixel offset puts the 1 px outline exactly on one row or column of pixels instead
    // of blurring it over two.
    g.drawRoundedRectangle(0.5f, 0.5f, W - 1, H - 1, 8, 1);
    drawText(g, "ALBUM", kelvane::labelFont(11, 2), kelvane::col::dim, {14, 10, W - 28, 18});
    if (linked) {
        drawText(g, albumName, kelvane::labelFont(15, 0.3f), kelvane::col::bright, {14, 30, W - 28, 20});
        drawText(g, folderLabel, kelvane::labelFont(11, 0.2f), kelvane::col::faint, {14, 50, W - 28, 16});
        drawText(g, "SONGTITEL", kelvane::labelFont(11, 2), kelvane::col::dim, {14, 76, W - 28, 18});
        g.setColour(juce::Colour(0xFF16181Cu));
        g.fillRoundedRectangle(14, 96, W - 28, 30, 6);
        g.setColour(kelvane::col::cyan.withAlpha(juce::uint8(0x59)));
        g.drawRoundedRectangle(14.5f, 96.5f, std::max(0.0f, W - 29), 29, 6, 1);
        // The colour hangs on the text Sync::write builds: "Gespeichert 14:05" is dim, any other
        // status orange. Changing that word there means changing it here.
        drawText(g, statusText, kelvane::labelFont(11, 0.4f),
                 statusText.startsWith("Gespeichert") ? kelvane::col::dim : kelvane::col::orange, {14, H - 28, W - 28, 18});
        // The last action's outcome beside "LÖSEN", in two lines; the status line below keeps
        // saying how the album's last write went.
        g.setFont(kelvane::labelFont(11, 0.4f));
        g.setColour(noticeDone ? kelvane::col::dim : kelvane::col::orange);
        // Notices are a heading, a line break and a reason, hence two lines; the 1.0 forbids
        // squeezing the letters to fit.
        g.drawFittedText(notice, noticeArea(W).toNearestInt(), juce::Justification::centredLeft, 2, 1.0f);
    } else {
        g.setFont(kelvane::labelFont(13, 0.2f));
        g.setColour(kelvane::col::text);
        // Without the shortcut button the longer hint may take four lines, from 32 to 90, which
        // ends above newAlbumButton at 100.
        if (canAddLast)
            g.drawFittedText(hintText, juce::Rectangle<float>(14, 34, W - 28, 40).toNearestInt(),
                             juce::Justification::topLeft, 2, 1.0f);
        else
            g.drawFittedText(hintText, juce::Rectangle<float>(14, 32, W - 28, 58).toNearestInt(),
                             juce::Justification::topLeft, 4, 1.0f);
    }
}

// Only picks a path and passes it to linkAlbum; the table itself is written later by the
// synchroniser. Cancelling leaves the link as it was.
void ParvaneEditor::chooseAlbum(bool newTable) {
    juce::File start(settings().getValue("albumFolder"));
    // The setting is empty before the first link, and a remembered folder may have been removed
    // since.
    if (start.getFullPathName().isEmpty() || !start.isDirectory()) {
        // The XDG Documents folder.
        const auto docs = kv::sys::userDirectory("DOCUMENTS", "Documents");
        start = docs.empty() ? juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                             : juce::File(juce::String::fromUTF8(docs.c_str()));
    }
    // Tests answer here at once instead of through a dialog; an empty File means cancelled, as it
    // does below.
    if (services().chooseTableForTest) {
        const auto chosen = services().chooseTableForTest(newTable, start);
        if (chosen != juce::File()) linkAlbum(chosen.withFileExtension(".xlsx"));
        return;
    }
    // Kept in a member because launchAsync returns at once and the chooser has to live until its
    // callback.
    fileChooser = newTable
        ? std::make_unique<juce::FileChooser>(
              u8("Neues Album: Ordner w\xc3\xa4hlen und Namen eintragen (K\xc3\xbcnstler \xe2\x80\x93 Album)"),
              start.getChildFile(u8("K\xc3\xbcnstler \xe2\x80\x93 Album.xlsx")), "*.xlsx")
        : std::make_unique<juce::FileChooser>(u8("Album-Tabelle w\xc3\xa4hlen"), start, "*.xlsx");
    // Picking an existing table in save mode does not empty it: the album write merges into its
    // sidecar, or refuses when the sidecar is missing.
    const int flags = (newTable ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
                      juce::FileBrowserComponent::canSelectFiles;
    // The editor can be closed while the dialog is open; the pointer is then null and the choice
    // is ignored.
    juce::Component::SafePointer<ParvaneEditor> safe(this);
    fileChooser->launchAsync(flags, [safe](const juce::FileChooser& chooser) {
        if (safe != nullptr && chooser.getResult() != juce::File())
            safe->linkAlbum(chooser.getResult().withFileExtension(".xlsx"));
    });
}

// Links the project to the table, keeping a title it already has, so moving to another album does
// not lose it. The song is written after the link delay of 2.5 seconds, or earlier when openTable
// or exportCsv calls writeNow.
void ParvaneEditor::linkAlbum(const juce::File& table) {
    auto& sync = ownProcessor.getAlbumSync();
    const auto id = ownProcessor.getProjectId();
    auto song = sync.getLink(id).song;
    if (song.isEmpty()) {
        const auto kind = horvel::HostKind(services().hostKind());
        const auto name = horvel::ProjectNameFromTitle(services().hostWindowTitle(), kind);
        // For these two host kinds the window title is not used; the song stays empty, and
        // buildSong writes "Ohne Titel" until one is typed.
        if (kind != horvel::kHostOther && kind != horvel::kHostLogic) song = juce::String::fromUTF8(name.c_str());
    }
    // Has to come before updateAlbumPanel, which reads the link back from the synchroniser.
    sync.setLink(id, table.getFullPathName(), song);
    settings().setValue("albumFolder", table.getParentDirectory().getFullPathName());
    settings().setValue("lastAlbum", table.getFullPathName());
    settings().saveIfNeeded();
    updateAlbumPanel();
    albumPanel.setVisible(true);
    // Asked last, because the field shows only once updateAlbumPanel and setVisible have run.
    if (song.isEmpty() && songTitleField.isShowing()) songTitleField.grabKeyboardFocus();
}

void ParvaneEditor::showAlbumNotice(const juce::String& text, bool done) {
    albumPanel.notice = text;
    albumPanel.noticeDone = done;
    // Set before the update, which clears any notice whose path differs from the current link.
    albumPanel.noticePath = ownProcessor.getAlbumSync().getLink(ownProcessor.getProjectId()).path;
    updateAlbumPanel();
}

// Opens an existing table as it is, without writing first. A successful start shows an empty
// notice, which removes an earlier error.
void ParvaneEditor::openTable() {
    auto& sync = ownProcessor.getAlbumSync();
    const auto id = ownProcessor.getProjectId();
    const auto link = sync.getLink(id);
    if (link.path.isEmpty()) return;
    const juce::File table(link.path);
    // The literal is split because a hex escape takes in every hex digit after it, and the f of
    // the next letters is one.
    const auto notOpened = u8("Tabelle nicht ge\xc3\xb6" "ffnet:\n");
    if (!table.exists() || table.isDirectory()) {
        // Just after linking, the delayed write may not have run yet, so it is made now; this
        // blocks the window for up to writeNowWaitMs, 2 seconds by default. A write that ended but
        // failed goes on to the checks below.
        if (const auto write = sync.writeNow(id); !write.finished) {
            // The first write still waits, for this album's folder or behind another album's
            // write: there is no table yet.
            showAlbumNotice(notOpened + waitedFor(write), false);
            return;
        }
    }
    // Only a regular file ending in ".xlsx", handed to xdg-open as one argument: never a shell,
    // never an executable run in its place.
    if (!link.path.endsWith(".xlsx") || table.isSymbolicLink())
        showAlbumNotice(notOpened + u8("keine Excel-Datei"), false);
    else if (!table.existsAsFile())
        showAlbumNotice(notOpened + u8("nicht geschrieben"), false);  // the status line says why
    else if (!services().openDocument(table.getFullPathName()))
        showAlbumNotice(notOpened + u8("xdg-open fehlt"), false);
    else
        showAlbumNotice({}, false);
}

// path is the album the export was meant for, compared below with the one actually written.
void ParvaneEditor::exportCsv(const juce::String& path, const juce::File& chosen) {
    if (chosen == juce::File()) return;
    auto& sync = ownProcessor.getAlbumSync();
    // The write reads the sidecar first, so the cache then holds the songs of other projects too;
    // a CSV made without that read would silently lack them.
    const auto write = sync.writeNow(ownProcessor.getProjectId());
    const auto refused = u8("CSV nicht gespeichert:\n");
    // Checked before finished: an unlinked project gets an empty result whose finished is false,
    // which would otherwise be reported as a busy folder.
    if (write.path != path)
        return showAlbumNotice(refused + u8("Album gewechselt"), false);
    if (!write.finished)
        return showAlbumNotice(refused + waitedFor(write), false);
    // written is not asked for: if only replacing the table failed, the cache still holds the
    // whole album and the export can go on.
    if (!write.albumRead)
        return showAlbumNotice(refused + u8("Album nicht gelesen"), false);  // the status line says why
    const auto target = chosen.withFileExtension(".csv");
    // The worker merges into the cache before it signals the end of the write, so this copy
    // already includes the song just written.
    const auto text = album::toCrlf(album::makeCsv(sync.cachedAlbum(path)));
    if (!album::writeAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return showAlbumNotice(refused + u8("Ziel nicht beschreibbar"), false);
    showAlbumNotice(u8("CSV gespeichert:\n") + target.getFileName(), true);
}

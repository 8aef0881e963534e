// The DAW project import: track notes of Cubase/Nuendo and Logic projects and the old plug-in's
// records go into the live instances of this project whose channel names match.
#include "ParvaneEditor.h"
#include "Utf8Text.h"

#include "notes/DawNoteImport.h"

namespace {

using parvane::u8;

// Tally of the channel matching: a note on a channel without one counts as taken, one added below
// an existing note as appended, and one the channel's note already contains as alreadyThere. Items
// with no channel of their name are kept whole, since the final message lists them and the
// clipboard gets their text.
struct ImportResult {
    int taken = 0, appended = 0, alreadyThere = 0;
    std::vector<dawnotes::TrackNote> unmatched;
};

}  // namespace

void ParvaneEditor::chooseDawProject() {
    // The chooser is a member because launchAsync returns at once and the object has to outlive
    // this call.
    fileChooser = std::make_unique<juce::FileChooser>(
        u8("Projekt w\xc3\xa4hlen: Cubase (.cpr), Logic (.logicx), Reaper (.rpp) oder andere. Gelesen wird die zuletzt "
           "gespeicherte Fassung."),
        juce::File::getSpecialLocation(juce::File::userMusicDirectory),
        "*.cpr;*.npr;*.logicx;ProjectData;*.rpp;*.RPP;*.song;*.als;*.bwproject;*.ptx;*", true, true);
    // The dialog may still be open when the host closes the editor. The safe pointer then turns
    // null and the callback does nothing.
    juce::Component::SafePointer<ParvaneEditor> safe(this);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [safe](const juce::FileChooser& chooser) {
                                 const auto file = chooser.getResult();
                                 // A cancelled dialog gives an empty path. exists() also accepts a
                                 // directory, which is what a .logicx project is on disk.
                                 if (safe != nullptr && file.getFullPathName().isNotEmpty() && file.exists())
                                     safe->importDawProject(file);
                             });
}

void ParvaneEditor::importDawProject(const juce::File& file) {
    auto& registry = NoteRegistry::get();
    const auto quoted = u8("\xe2\x80\x9e") + file.getFileName() + u8("\xe2\x80\x9c");
    const auto message = [this](const juce::String& title, const juce::String& text) {
        services().showMessage(title, text, this);
    };
    juce::MemoryBlock bytes;
    // Only the read case goes on past the switch; the other two report and return, so the code
    // below has the bytes.
    switch (dawnotes::loadProjectBytes(file, bytes)) {
        case dawnotes::ProjectBytes::read: break;
        case dawnotes::ProjectBytes::tooLarge:
            // The literal is split after \x9f because the following "e" is a hex digit and would
            // otherwise be taken into the escape.
            message("DAW-Notizen", quoted + u8(" ist gr\xc3\xb6\xc3\x9f" "er als 1 GB, also kein Projekt."));
            return;
        case dawnotes::ProjectBytes::unreadable:
            message("DAW-Notizen", quoted + u8(" l\xc3\xa4sst sich nicht lesen."));
            return;
    }
    const auto* data = bytes.getData();
    const auto size = bytes.getSize();
    // The old records are searched for before the format is known, so a project of another DAW is
    // still accepted when it contains some.
    const auto old = dawnotes::findLegacyStates(data, size, false);
    juce::String daw, dawProjectNote;
    std::vector<dawnotes::TrackNote> trackNotes;
    if (dawnotes::looksLikeCubaseProject(data, size)) {
        daw = "Cubase";
        trackNotes = dawnotes::readCubaseNotes(data, size);
    } else if (dawnotes::looksLikeLogicProjectData(data, size)) {
        daw = "Logic";
        trackNotes = dawnotes::readLogicNotes(data, size, &dawProjectNote);
    } else if (old.empty()) {
        message("DAW-Notizen",
                quoted + " ist kein Cubase- oder Logic-Projekt, und es stehen keine alten Parvane-Notizen darin.");
        return;
    }
    const juce::String title = daw.isNotEmpty() ? daw + "-Notizen" : juce::String("Notizen");
    // A project note or an old record alone is enough to go on, even with no track note in the
    // file.
    if (trackNotes.empty() && dawProjectNote.isEmpty() && old.empty()) {
        message(title, "In " + quoted +
                           " stehen keine Notizen.\n\nTipp: Gelesen wird die zuletzt gespeicherte Fassung. Erst in der "
                           "DAW speichern.");
        return;
    }
    const auto projectId = ownProcessor.getProjectId();

    // oldWithNote counts every old record with a non-blank note, oldAlreadyThere those found in an
    // instance of this project, and k numbers those without a track name.
    int oldWithNote = 0, oldAlreadyThere = 0, k = 0;
    std::vector<dawnotes::TrackNote> namedOld;
    juce::String oldBlock, newestOldProjectNote;
    // Starting at -1 lets a project note with time 0 count. Of two with equal times the first one
    // found stays.
    juce::int64 newestTime = -1;
    for (const auto& r : old) {
        const auto n = r.note.trim();
        if (n.isNotEmpty()) {
            bool present = false;
            // All instances of the project are searched, whatever their channel name, because an
            // old record may have no name to match by.
            for (const auto& e : registry.snapshot())
                if (e.projectId == projectId && e.note.trim().contains(n)) present = true;
            ++oldWithNote;
            if (present)
                ++oldAlreadyThere;
            else if (r.trackName.isNotEmpty())
                namedOld.push_back({r.trackName, r.note});
            else
                oldBlock << u8("\xe2\x80\x94 Notiz ") << ++k << u8(" \xe2\x80\x94\n") << n << "\n\n";
        }
        if (r.projectNote.trim().isNotEmpty() && r.projectNoteTime > newestTime) {
            newestOldProjectNote = r.projectNote;
            newestTime = r.projectNoteTime;
        }
    }

    // DAW notes go first, so when both kinds name one channel the old note ends up below the
    // DAW's.
    std::vector<dawnotes::TrackNote> items = trackNotes;
    items.insert(items.end(), namedOld.begin(), namedOld.end());
    ImportResult result;
    for (const auto& item : items) {
        const auto n = item.note.trim();
        if (n.isEmpty()) continue;
        const auto entries = registry.snapshot();  // earlier items of this import are visible
        // Points into entries, so it is valid only within this pass of the loop. With several
        // instances of the same name the first in the snapshot gets the note.
        const NoteRegistry::Entry* match = nullptr;
        for (const auto& e : entries)
            if (e.projectId == projectId && e.name.trim().compareIgnoreCase(item.name.trim()) == 0) {
                match = &e;
                break;
            }
        if (match == nullptr) {
            result.unmatched.push_back(item);
            continue;
        }
        const auto existing = match->note.trim();
        // A second import of the same project ends here for each note already placed, so nothing
        // is appended twice.
        if (existing.contains(n)) {
            ++result.alreadyThere;
            continue;
        }
        // The instance is looked up again by key, and if it has gone since the snapshot nothing is
        // counted. An existing "A" and an imported "B" become "A", a blank line, "B".
        if (registry.setNoteFor(match->key, existing.isNotEmpty() ? existing + "\n\n" + n : n))
            ++(existing.isNotEmpty() ? result.appended : result.taken);
    }

    juce::String text, clipboard;
    if (daw.isNotEmpty())
        text << int(trackNotes.size())
             << (trackNotes.size() == 1 ? " Spurnotiz der DAW gefunden." : " Spurnotizen der DAW gefunden.");
    if (oldWithNote > 0) {
        if (text.isNotEmpty()) text << "\n";
        text << oldWithNote
             << (oldWithNote == 1 ? " Notiz der alten KV Parvane gefunden." : " Notizen der alten KV Parvane gefunden.");
    }
    const auto bullet = u8("\n\xe2\x80\xa2 ");
    if (result.taken > 0) text << bullet << result.taken << u8(" \xc3\xbc" "bernommen");
    if (result.appended > 0) text << bullet << result.appended << u8(" unten an eine bestehende Notiz angeh\xc3\xa4ngt");
    // The two counts don't overlap: an old note found by the first check never enters namedOld, so
    // the matching loop doesn't see it.
    if (result.alreadyThere + oldAlreadyThere > 0) text << bullet << (result.alreadyThere + oldAlreadyThere) << " waren schon da";
    if (!result.unmatched.empty()) {
        text << "\n\nAuf diesen Spuren liegt noch kein KV Parvane:";
        for (const auto& u : result.unmatched) {
            text << bullet << u.name;
            clipboard << "== " << u.name << " ==\n" << u.note.trim() << "\n\n";
        }
    }

    // Appends below the current project note. False means that nothing was written, because the
    // addition is blank or already contained.
    const auto addToProjectNote = [&](const juce::String& addition) {
        const auto ex = registry.getProjectNote(projectId).trim();
        const auto t = addition.trim();
        if (t.isEmpty() || ex.contains(t)) return false;
        registry.setProjectNote(projectId, ex.isNotEmpty() ? ex + "\n\n" + t : t);
        return true;
    };
    const auto whereNote = u8("\n\nDie Projekt-Notiz ist unter PROJEKT (oben in der Titelleiste).");
    const juce::String alreadyNote = "\n\nDie Projekt-Notiz war schon da.";
    bool added = false, already = false;
    // Either note may be empty, and both may be set. One can be added while the other was already
    // there, hence two separate flags.
    for (const auto& note : {dawProjectNote, newestOldProjectNote})
        if (note.trim().isNotEmpty()) {
            const bool r = addToProjectNote(note);
            added |= r;
            already |= !r;
        }
    if (oldBlock.isNotEmpty()) {
        // The block is compared as a whole, heading and numbering included, so importing the same
        // file again with the channels unchanged finds it and doesn't add it twice.
        if (addToProjectNote("Alte Notizen (vor Version 1.0, Kanal unbekannt):\n\n" + oldBlock.trim())) {
            text << "\n\n" << k
                 << (k == 1 ? " alte Notiz ohne Kanalnamen steht jetzt" : " alte Notizen ohne Kanalnamen stehen jetzt")
                 << " in der Projekt-Notiz." << whereNote;
        } else {
            // The block was there already, but one of the project notes above may still have been
            // added, and then the user is told where to look.
            text << (added ? whereNote : alreadyNote);
        }
    } else if (added) {
        text << whereNote;
    } else if (already) {
        text << alreadyNote;
    }
    // The clipboard is overwritten only when some note found no channel.
    if (clipboard.isNotEmpty()) {
        services().copyToClipboard(clipboard.trim());
        text << "\n\n(Was keinem Plug-in zugeordnet werden konnte, ist in der Zwischenablage.)";
    }
    message(title, text);
}

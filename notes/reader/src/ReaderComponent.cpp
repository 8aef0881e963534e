/*
 * Turns dropped or chosen project files into note cards, filters them by the search text, draws
 * the window around them and exports them. load() reads the files into songs and sorts them,
 * buildAllCards() flattens the songs into allCards, and applyFilter() copies the hits into
 * notesList.cards. The list, the copied text and the button states follow that filtered copy,
 * while the CSV and workbook exports go back to songs and ignore the search. After a change to
 * songs, buildAllCards() must run before applyFilter(), which lays the window out again because
 * the list's height depends on its cards.
 */
#include "ReaderComponent.h"

#include <string>
#include <unordered_map>

namespace col = kelvane::col;

namespace {
// Filter of the open dialog alone; scanFolder() has its own rules. A bare ProjectData file can be
// picked here, for example, but a folder scan passes it over because it has no extension.
const char* const kFileTypes = "*.cpr;*.npr;*.logicx;ProjectData;*.rpp;*.RPP";
// JUCE takes a plain char literal as ASCII, so literals with umlauts, dots or typographic quotes
// have to pass through here.
juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

// Natural order without regard to case: runs of digits compare as numbers, so "song 2" comes
// before "Song 10".
bool titleBefore(const juce::String& a, const juce::String& b) { return a.compareNatural(b, false) < 0; }

// The starting folder has depth 0 and folders are entered down to depth 2, so x/y/C.rpp is found
// and x/y/z/D.rpp is not. The limit also ends the descent when a link points back up the tree.
void scanFolder(const juce::File& folder, int depth, juce::Array<juce::File>& out) {
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes)) {
        const auto name = f.getFileName();
        // The name rules hold for files and folders alike, so a folder called "Backup" is skipped
        // with all its content. They are not applied to the starting folder itself.
        if (name.startsWithChar('.') || name.containsIgnoreCase("Auto Save") || name.containsIgnoreCase("Backup") ||
            f.hasFileExtension("bak"))
            continue;
        if (f.isDirectory()) {
            // A .logicx folder is one project: it is added whole and never entered, so the files
            // inside it don't show up as songs of their own.
            if (f.hasFileExtension("logicx")) out.add(f);
            else if (depth < 2) scanFolder(f, depth + 1, out);
        } else if (f.hasFileExtension("cpr;npr;rpp")) {
            out.add(f);
        }
    }
}

// Search terms: cut at spaces outside double quotes; the quotes stay in the term.
juce::StringArray searchTerms(const juce::String& text) {
    juce::StringArray terms;
    juce::String current;
    bool quoted = false;
    // Walks by character rather than by byte, so umlauts in a term stay whole. A quote that is
    // never closed makes the rest of the text one term.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        const auto c = *p;
        if (c == '"') quoted = !quoted;
        if (c == ' ' && !quoted) {
            // Several blanks in a row leave current empty here, and no empty term is added.
            if (current.isNotEmpty()) terms.add(current);
            current = {};
            continue;
        }
        current += juce::String::charToString(c);
    }
    if (current.isNotEmpty()) terms.add(current);
    return terms;
}

// Terms are joined by "and", but each may be found in a different place: "bass laut" matches a
// card titled Bass whose note says "laut". The tag is not searched, and an empty term list matches
// every card.
bool matches(const NotesList::Card& c, const juce::StringArray& terms) {
    for (const auto& t : terms)
        if (!c.title.containsIgnoreCase(t) && !c.note.containsIgnoreCase(t)) return false;
    return true;
}
}  // namespace

ReaderComponent::ReaderComponent() {
    setLookAndFeel(&lookAndFeel);
    searchBox.setFont(kelvane::labelFont(15.0f, 0.3f));
    searchBox.setIndents(30, 7);
    searchBox.setTextToShowWhenEmpty(u8("Suchen \xe2\x80\xa6"), col::faint);
    searchBox.setColour(juce::TextEditor::textColourId, col::bright);
    searchBox.setColour(juce::CaretComponent::caretColourId, col::orange);
    searchBox.onTextChange = [this] { applyFilter(); };
    // applyFilter() is called directly, so the list is rebuilt whether or not clear() reports a
    // text change.
    searchBox.onEscapeKey = [this] {
        searchBox.clear();
        applyFilter();
    };
    addAndMakeVisible(searchBox);
    // The literal is split because a hex escape takes in every hex digit that follows; joined, the
    // two F would become part of \x96.
    openButton.setButtonText(u8("\xc3\x96" "FFNEN \xe2\x80\xa6"));
    copyButton.setButtonText("KOPIEREN");
    csvButton.setButtonText("CSV");
    excelButton.setButtonText("EXCEL");
    copyButton.setTooltip("Alle Notizen als Text in die Zwischenablage");
    openButton.onClick = [this] { chooseFile(); };
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard(asText()); };
    csvButton.onClick = [this] { exportFile("csv"); };
    excelButton.onClick = [this] { exportFile("xlsx"); };
    for (auto* b : {&openButton, &copyButton, &csvButton, &excelButton}) addAndMakeVisible(b);
    // false: the viewport must not delete the list, which is a member of this component.
    viewport.setViewedComponent(&notesList, false);
    viewport.setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(viewport);
    // Nothing is loaded yet, so there is nothing to copy or export; applyFilter() enables the
    // buttons once cards are visible.
    for (auto* b : {&copyButton, &csvButton, &excelButton}) b->setEnabled(false);
    // Comes last because it calls resized(), which places the children set up above.
    setSize(860, 580);
}

// The base class holds a pointer to lookAndFeel, and that member is destroyed before the base
// class is, so the pointer has to be cleared first.
ReaderComponent::~ReaderComponent() { setLookAndFeel(nullptr); }

// A single file is returned as it is, whatever its extension and even if it does not exist, so
// that readSong() can report the reason instead of the item vanishing silently. Only plain folders
// are scanned; the order is whatever the scan yields, as load() sorts later.
juce::Array<juce::File> ReaderComponent::projectFilesIn(const juce::File& item) {
    juce::Array<juce::File> out;
    if (!item.isDirectory() || item.hasFileExtension("logicx")) out.add(item);
    else scanFolder(item, 0, out);
    return out;
}

// Builds the cards in two passes: plug-in rows first, then DAW rows, which join the plug-in card
// of the same name or become cards of their own. A file that can't be read still gives a Song,
// with the error as its project note and no cards.
ReaderComponent::Song ReaderComponent::readSong(const juce::File& file) {
    Song s;
    s.file = file;
    s.report = dawnotes::readProjectFile(file);
    const auto& r = s.report;
    s.title = r.albumSong.isNotEmpty() ? r.albumSong : file.getFileNameWithoutExtension();
    if (!r.ok) {
        // Stored as the note so that the reason appears in the list as well; asAlbumData() leaves
        // it out again by checking report.ok.
        s.projectNote = r.error;
        return s;
    }
    s.projectNote = r.projectNote.trim();
    const auto dawNote = r.dawProjectNote.trim();
    // The DAW's own project note is added only if the other one doesn't already contain it, so the
    // same text is not shown twice.
    if (dawNote.isNotEmpty() && !s.projectNote.contains(dawNote))
        s.projectNote = s.projectNote.isEmpty() ? dawNote : s.projectNote + "\n\n" + dawNote;
    // Sorts a copy; s.report keeps the rows in the order they were read.
    auto rows = r.rows;
    // Plug-in rows must come first, since a DAW row can only join a card that already exists. The
    // stable sort keeps the read order within both groups.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.fromPlugin && !b.fromPlugin; });
    // The last card made so far under each name, compared as equalsIgnoreCase does; DAW notes
    // merged into a card gather in UTF-8 first (JUCE's appends copy the whole text each time).
    std::unordered_map<juce::String, size_t> lastByName;
    // Keyed by position in s.cards, not by pointer, because push_back may move the cards while the
    // rows are still being read.
    std::unordered_map<size_t, std::string> merged;
    const juce::String dawName = r.daw.isNotEmpty() ? r.daw : juce::String("DAW");
    for (const auto& row : rows) {
        if (!row.fromPlugin && row.name.isNotEmpty()) {
            const auto last = lastByName.find(row.name.toUpperCase());
            // A tag marks a plug-in card. A DAW row whose name was last seen on another DAW row
            // therefore gets its own card, so two DAW channels with the same name stay apart.
            if (last != lastByName.end() && s.cards[last->second].tag.isNotEmpty()) {
                // With a plug-in card "Bass" and a Cubase row "bass", the note ends up as "Plug-in
                // Bass", a blank line, "Cubase-Notiz:" and "DAW Bass". Further DAW rows of that
                // name are added in the same way.
                auto& note = merged[last->second];
                note += "\n\n";
                note += dawName.toRawUTF8();
                note += "-Notiz:\n";
                note += row.note.trim().toRawUTF8();
                continue;
            }
        }
        NotesList::Card c;
        c.title = row.name.isNotEmpty() ? row.name : u8("Kanal ohne Namen");
        c.tag = row.fromPlugin ? "KV PARVANE" : "";
        c.note = row.note.trim();
        // The track's own colour wins. Without one, a plug-in card gets a translucent cyan, and
        // that translucency is what asAlbumData() later reads as "no colour chosen".
        c.colour = !row.colour.isTransparent() ? row.colour : row.fromPlugin ? col::cyan.withAlpha(uint8_t(178)) : col::faint;
        c.tagColour = row.fromPlugin ? col::cyan.withAlpha(uint8_t(191)) : col::label.withAlpha(0.7f);
        // The size before the push is the index the new card will have. A later card of the same
        // name replaces the entry, so DAW notes go to the last plug-in card of that name.
        lastByName[c.title.toUpperCase()] = s.cards.size();
        s.cards.push_back(c);
    }
    // The map's order doesn't matter, since each card index occurs once.
    for (const auto& [index, note] : merged)
        s.cards[index].note += juce::String::fromUTF8(note.data(), int(note.size()));
    return s;
}

// Without append the old songs go first, so the same files are read afresh from disk. With append,
// files already loaded are skipped and keep the content read earlier. Search text stays in the box
// and applies to the new songs.
void ReaderComponent::load(const juce::Array<juce::File>& items, bool append) {
    if (!append) songs.clear();
    for (const auto& item : items)
        for (const auto& f : projectFilesIn(item)) {
            // Also catches a file given twice in one call, such as a folder together with a
            // project inside it.
            if (std::any_of(songs.begin(), songs.end(), [&](const Song& s) { return s.file == f; })) continue;
            songs.push_back(readSong(f));
        }
    // Equal titles keep the order in which they were loaded.
    std::stable_sort(songs.begin(), songs.end(), [](const Song& a, const Song& b) { return titleBefore(a.title, b.title); });
    if (songs.size() == 1) {
        heading = songs[0].file.getFileNameWithoutExtension();
    } else if (songs.empty()) {
        // Nothing was found, so the heading names the first item that was given.
        heading = items.isEmpty() ? juce::String() : items[0].getFileNameWithoutExtension();
    } else {
        // Starts at the first song's folder and climbs until it holds every song. With
        // Album/B/Song 1 first and Album/A/Song 10 among the others, B does not hold the second,
        // so the heading becomes "Album". The comparison with the parent stops the climb at the
        // root.
        auto folder = songs[0].file.getParentDirectory();
        for (const auto& s : songs)
            while (!s.file.isAChildOf(folder) && folder.getParentDirectory() != folder) folder = folder.getParentDirectory();
        heading = folder.getFileName();
    }
    // True even if the items held no project: the window then shows the status line's error
    // instead of the drop hint.
    hasFile = !items.isEmpty();
    // Taken after the files are read, so a slow read does not use up the time in which a later
    // start may still add its files.
    lastLoadTime = clock();
    buildAllCards();
    applyFilter();
}

// One song gives a flat list, with a "Projekt" card in front if there is a project note. From two
// songs on, each gets a header that carries its note, even an empty one, because applyFilter()
// uses the headers to tell where a song's cards end.
void ReaderComponent::buildAllCards() {
    allCards.clear();
    for (const auto& s : songs) {
        if (songs.size() < 2) {
            if (s.projectNote.isNotEmpty())
                allCards.push_back({"Projekt", "PROJEKTNOTIZ", s.projectNote, col::orange, col::orange.withAlpha(uint8_t(204)), false});
        } else {
            allCards.push_back({s.title, "SONG", s.projectNote, col::orange, col::orange.withAlpha(uint8_t(204)), true});
        }
        allCards.insert(allCards.end(), s.cards.begin(), s.cards.end());
    }
}

// Handles flat cards one by one and a header together with the cards up to the next header. A song
// stays visible if its header or at least one of its cards matches. Called on each change of the
// search text and at the end of load().
void ReaderComponent::applyFilter() {
    const auto text = searchBox.getText().trim();
    const bool active = text.isNotEmpty();
    const auto terms = searchTerms(text);
    std::vector<NotesList::Card> visible;
    hitCount = 0;
    for (size_t i = 0; i < allCards.size();) {
        const auto& c = allCards[i];
        if (!c.isSongHeader) {
            // The flat "Projekt" card counts as a hit like a channel card, whereas a header counts
            // only if the search matches it.
            if (!active || matches(c, terms)) {
                visible.push_back(c);
                ++hitCount;
            }
            ++i;
            continue;
        }
        std::vector<NotesList::Card> block;
        size_t j = i + 1;
        for (; j < allCards.size() && !allCards[j].isSongHeader; ++j)
            if (!active || matches(allCards[j], terms)) block.push_back(allCards[j]);
        const bool headerMatches = active && matches(c, terms);
        // A matching header does not bring along cards that don't match: if "projekt" occurs only
        // in the song's note, the header stands alone and the count is 1.
        if (!active || headerMatches || !block.empty()) {
            visible.push_back(c);
            visible.insert(visible.end(), block.begin(), block.end());
            hitCount += int(block.size()) + (headerMatches ? 1 : 0);
        }
        // j is at the next header or at the end, so the block's cards are not visited again as
        // flat cards.
        i = j;
    }
    notesList.cards = std::move(visible);
    const bool any = !notesList.cards.empty();
    for (auto* b : {&copyButton, &csvButton, &excelButton}) b->setEnabled(any);
    // New cards change the height the list needs, and resized() ends in layoutList(), which
    // measures it.
    resized();
    // Needed besides resized(), since nothing redraws itself when all bounds stay the same, and
    // the hint in paint() depends on the visible cards.
    repaint();
}

// Copies what the search shows, not everything loaded. The text gathers in UTF-8 and becomes a
// juce::String once at the end; the final trim removes the blank line after the last card.
juce::String ReaderComponent::asText() const {
    std::string t;
    for (const auto& c : notesList.cards) {
        t += c.isSongHeader ? "##### " : "== ";
        t += c.title.toRawUTF8();
        t += c.isSongHeader ? " #####\n" : " ==\n";
        if (c.note.isNotEmpty()) (t += c.note.toRawUTF8()) += "\n";
        t += "\n";
    }
    return juce::String::fromUTF8(t.data(), int(t.size())).trim();
}

album::Data ReaderComponent::asAlbumData() const {
    album::Data d;
    for (size_t i = 0; i < songs.size(); ++i) {
        const auto& s = songs[i];
        album::Song a;
        a.id = juce::String(int(i));
        a.title = s.title;
        a.time = s.file.getLastModificationTime().toMilliseconds();
        // For a file that failed, projectNote holds the error text, which does not belong in an
        // export.
        a.projectNote = s.report.ok ? s.projectNote : juce::String();
        // A colour that isn't opaque is the default given by readSong(), so it is exported as
        // transparent. The grey of a DAW card without a colour is opaque and goes out as it is.
        for (const auto& c : s.cards) a.channels.push_back({c.title, c.colour.isOpaque() ? c.colour : juce::Colour(), c.note});
        d.songs.push_back(std::move(a));  // positions are unique ids already
    }
    return d;
}

// Describes the load, plus the hits while a search is active. Only a single failed file or an
// empty result counts as an error; among several songs a failed one adds no cards to the total and
// shows its reason under its header.
juce::String ReaderComponent::statusText(bool* isError) const {
    bool error = false;
    juce::String t;
    auto count = [](size_t n) { return juce::String(int(n)) + (n == 1 ? " Kanalnotiz" : " Kanalnotizen"); };
    if (songs.size() == 1 && !songs[0].report.ok) {
        t = songs[0].report.error;
        error = true;
    } else if (songs.empty()) {
        t = "Keine Projektdatei gefunden (Cubase .cpr, Logic .logicx, Reaper .rpp)";
        error = true;
    } else if (songs.size() == 1) {
        const auto& r = songs[0].report;
        t << (r.daw.isNotEmpty() ? r.daw : juce::String("Unbekannte DAW")) << u8("  \xc2\xb7  ") << count(songs[0].cards.size());
        if (r.albumSong.isNotEmpty()) t << u8("  \xc2\xb7  Album-Song \xe2\x80\x9e") << r.albumSong << u8("\xe2\x80\x9c");
    } else {
        size_t cards = 0;
        for (const auto& s : songs) cards += s.cards.size();
        t << int(songs.size()) << " Songs" << u8("  \xc2\xb7  ") << count(cards);
    }
    const bool showsError = songs.size() == 1 && !songs[0].report.ok;
    // An error message stands alone, without a hit count behind it.
    if (!showsError && !songs.empty() && searchBox.getText().trim().isNotEmpty())
        t << u8("  \xc2\xb7  ") << hitCount << " Treffer";
    if (isError) *isError = error;
    return t;
}

// Places everything from the outer panel inwards. At the default 860 by 580 the panel is 844 by
// 564 at (8, 8), the header ends at y 61, the search row starts at 71, the viewport at 107, and
// the footer line is at 548.
void ReaderComponent::resized() {
    const auto b = getLocalBounds().toFloat();
    outerArea = {b.getX() + 8, b.getY() + 8, std::max(0.0f, b.getWidth() - 16), std::max(0.0f, b.getHeight() - 16)};
    headerArea = {outerArea.getX() + 1, outerArea.getY() + 1, std::max(outerArea.getWidth() - 2, 0.0f), 52.0f};
    footerY = outerArea.getBottom() - 24.0f;
    auto row = headerArea.toNearestInt().reduced(12);
    // Cuts from the right edge and never more than is left, so in a narrow row the buttons shrink
    // to nothing instead of getting negative widths. The open button is placed last and gives way
    // first.
    auto take = [&row](juce::Component& c, int w) {
        const int cw = std::min(w, std::max(0, row.getWidth()));
        c.setBounds(row.removeFromRight(cw));
    };
    auto gap = [&row] { row.removeFromRight(std::min(8, std::max(0, row.getWidth()))); };
    take(excelButton, 88); gap(); take(csvButton, 74); gap(); take(copyButton, 100); gap(); take(openButton, 100);
    const juce::Rectangle<float> search(outerArea.getX() + 20, headerArea.getBottom() + 10, outerArea.getWidth() - 40, 30);
    // The box takes the right 300 pixels of the row. The status text gets the rest less 312, which
    // leaves 12 pixels between the two.
    searchBox.setBounds(search.withLeft(search.getRight() - 300).toNearestInt());
    statusArea = search.withWidth(search.getWidth() - std::min(search.getWidth(), 312.0f));
    const int vy = juce::roundToInt(search.getY() + 36);
    viewport.setBounds(juce::roundToInt(outerArea.getX() + 14), vy, juce::roundToInt(outerArea.getWidth() - 28),
                       juce::roundToInt(footerY - 10 - float(vy)));
    layoutList();
}

void ReaderComponent::layoutList() {
    // The scroll bar's width is set aside whether or not it shows, so its appearance does not
    // change how the notes wrap.
    const int w = viewport.getWidth() - viewport.getScrollBarThickness();
    // int() drops a fraction of a pixel, which the extra 4 more than covers. The list is at least
    // as tall as the viewport, so it fills it even with few cards.
    const int h = std::max(int(notesList.layout(float(w)).height) + 4, viewport.getHeight());
    notesList.setSize(std::max(0, w), h);
}

void ReaderComponent::paint(juce::Graphics& g) {
    g.fillAll(col::bg);
    kelvane::drawOuterPanel(g, outerArea.getX(), outerArea.getY(), outerArea.getWidth(), outerArea.getHeight());
    g.setColour(col::footLine);
    g.fillRect(headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 1.0f);
    g.setColour(col::dim);
    g.setFont(kelvane::labelFont(10.5f, 2.2f));
    g.drawText(songs.size() >= 2 ? "ORDNER" : "PROJEKT", juce::Rectangle<float>(headerArea.getX() + 18, headerArea.getY(), 90, headerArea.getHeight()),
               juce::Justification::centredLeft, true);
    g.setColour(col::bright);
    g.setFont(kelvane::labelFont(21.0f, 0.4f));
    // The width ends the heading 12 pixels before the open button: it starts at 104 and takes off
    // 116. This relies on resized() having placed the button.
    g.drawText(hasFile ? heading : "Keine Datei",
               juce::Rectangle<float>(headerArea.getX() + 104, headerArea.getY(),
                                      std::max(0.0f, float(openButton.getX()) - headerArea.getX() - 116), headerArea.getHeight()),
               juce::Justification::centredLeft, true);
    if (hasFile) {
        bool error = false;
        // Upper case is applied for drawing only; callers of statusText() get the normal spelling.
        const auto status = statusText(&error);
        g.setColour(error ? col::orange : col::label);
        g.setFont(kelvane::labelFont(14.0f, 2.0f));
        g.drawText(status.toUpperCase(), statusArea, juce::Justification::centredLeft, true);
    }
    // The dashed frame appears before the first load and when loaded songs have no visible card.
    // If no project was found at all, the status line alone tells so.
    if (!hasFile || (!songs.empty() && notesList.cards.empty())) {
        const auto v = viewport.getBounds().toFloat();
        const juce::Rectangle<float> area(v.getX() + 20, v.getY() + 30, std::max(v.getWidth() - 40, 0.0f), std::max(v.getHeight() - 60, 0.0f));
        juce::Path outline, dashed;
        outline.addRoundedRectangle(area, 12.0f);
        const float dashes[] = {8.0f, 6.0f};
        juce::PathStrokeType(1.5f).createDashedStroke(dashed, outline, dashes, 2);
        g.setColour((dragOver ? col::cyan : col::faint).withAlpha(uint8_t(204)));
        g.fillPath(dashed);
        const auto search = searchBox.getText().trim();
        // The order matters: without a file the search text is irrelevant, and with a search
        // active an empty list means no hits rather than a project without notes.
        const auto text = !hasFile ? u8("Projektdatei oder Ordner hierher ziehen\nCubase (.cpr), Logic (.logicx) oder Reaper (.rpp), auch mehrere Songs")
                        : search.isNotEmpty() ? u8("Nichts gefunden f\xc3\xbcr \xe2\x80\x9e") + search + u8("\xe2\x80\x9c")
                                              : u8("In diesem Projekt stehen keine Notizen.\nTipp: Gelesen wird die zuletzt gespeicherte Fassung.");
        g.setColour(col::label);
        g.setFont(kelvane::labelFont(17.0f, 0.4f));
        g.drawFittedText(text, area.toNearestInt(), juce::Justification::centred, 3);
    }
    // A parent paints before its children, so this pill lies behind the search box. The magnifier
    // reaches 22 pixels in, and the box's indent of 30 keeps the text clear of it.
    const auto sb = searchBox.getBounds().toFloat();
    g.setColour(juce::Colour(22, 24, 28));
    g.fillRoundedRectangle(sb, 15.0f);
    g.setColour(searchBox.hasKeyboardFocus(true) ? col::cyan : col::cyan.withAlpha(uint8_t(89)));
    g.drawRoundedRectangle(sb.getX() + 0.5f, sb.getY() + 0.5f, std::max(sb.getWidth() - 1, 0.0f), std::max(sb.getHeight() - 1, 0.0f), 15.0f, 1.0f);
    const float cx = sb.getX() + 15, cy = sb.getY() + sb.getHeight() / 2 - 1;
    g.setColour(col::dim);
    g.drawEllipse(cx - 5, cy - 5, 10, 10, 1.5f);
    g.drawLine(cx + 3.5f, cy + 3.5f, cx + 7, cy + 7, 1.8f);
    g.setColour(col::footLine);
    g.drawHorizontalLine(int(footerY), outerArea.getX() + 1, outerArea.getRight() - 1);

    // The footer is laid out from both ends: the name from the left, then version, maker and brand
    // mark leftwards from the right edge, each placed by the measured width of the one before.
    const float cyFoot = (outerArea.getBottom() + footerY) / 2, top = cyFoot - 8;
    const auto kvFont = kelvane::titleFont(9.0f, 0.9f);
    const float w1 = textWidth("KV", kvFont);
    g.setFont(kvFont);
    g.setColour(col::bright);
    g.drawText("KV", juce::Rectangle<float>(outerArea.getX() + 16, top, w1 + 4, 16), juce::Justification::centredLeft, true);
    g.setColour(col::label);
    g.drawText("PARVANE READER", juce::Rectangle<float>(outerArea.getX() + 21 + w1, top, 220, 16), juce::Justification::centredLeft, true);
    // The tests create this component without an application object, hence the fixed text as a
    // second choice.
    const auto version = "v" + (juce::JUCEApplicationBase::getInstance() ? juce::JUCEApplicationBase::getInstance()->getApplicationVersion()
                                                                          : juce::String("1.0.3"));
    const auto vFont = kelvane::titleFont(8.5f, 1.6f);
    const float w2 = textWidth(version, vFont), v = outerArea.getRight() - 16 - w2;
    g.setFont(vFont);
    g.setColour(col::dim);
    g.drawText(version, juce::Rectangle<float>(v - 2, top, w2 + 4, 16), juce::Justification::centredRight, true);
    const auto mFont = kelvane::titleFont(8.5f, 0.9f);
    const float w3 = textWidth("KELVANE AUDIO", mFont), m = v - 10 - w3;
    g.setFont(mFont);
    g.setColour(col::label);
    g.drawText("KELVANE AUDIO", juce::Rectangle<float>(m - 2, top, w3 + 6, 16), juce::Justification::centredLeft, true);
    kelvane::drawBrandMark(g, m - kelvane::brandMarkWidth(11) - 7, cyFoot, 11, col::label, col::orange.withAlpha(uint8_t(219)));
}

void ReaderComponent::fileDragEnter(const juce::StringArray&, int, int) { dragOver = true; repaint(); }
void ReaderComponent::fileDragExit(const juce::StringArray&) { dragOver = false; repaint(); }
// A drop ends the drag, so the flag is cleared here too; otherwise the outline would stay cyan.
// load() does the repaint.
void ReaderComponent::filesDropped(const juce::StringArray& files, int, int) {
    dragOver = false;
    juce::Array<juce::File> items;
    for (const auto& f : files) items.add(juce::File(f));
    load(items, false);
}

// Opens in the first song's folder, or in the music folder if nothing is loaded. The choice
// replaces the loaded songs.
void ReaderComponent::chooseFile() {
    const auto start = !songs.empty() ? songs[0].file.getParentDirectory()
                                      : juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    // The dialog runs on after this method returns, so the chooser has to live in a member.
    chooser = std::make_unique<juce::FileChooser>(u8("Projekt w\xc3\xa4hlen: Cubase (.cpr), Logic (.logicx) oder Reaper (.rpp)"),
                                                  start, kFileTypes, true, false, this);
    juce::Component::SafePointer<ReaderComponent> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems,
                         [self](const juce::FileChooser& fc) {
                             // An empty result means the dialog was cancelled, and the loaded
                             // songs stay as they are.
                             if (self == nullptr || fc.getResults().isEmpty()) return;
                             self->load(fc.getResults(), false);
                         });
}

// Every extension other than "csv" gives a workbook. A chosen x.txt becomes x.csv or x.xlsx, and
// no file x.txt is written. The heading goes into the workbook only.
bool ReaderComponent::writeExport(const juce::File& chosen, const juce::String& extension) const {
    const auto target = chosen.withFileExtension(extension);
    const auto data = asAlbumData();
    if (extension == "csv") {
        const auto text = album::toCrlf(album::makeCsv(data));
        // text must stay alive during the call, since toRawUTF8() points into it. The byte count
        // leaves out the closing zero, so none lands in the file.
        return album::writeAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    const auto bytes = album::makeXlsx(heading, data, juce::Time::getCurrentTime());
    return album::writeAtomically(target, bytes.getData(), bytes.getSize());
}

// Suggests the heading as the file name, such as "Album Notizen.csv", beside the first song.
// Writing happens later in the dialog's callback, possibly after a second question.
void ReaderComponent::exportFile(const juce::String& extension) {
    const auto folder = !songs.empty() ? songs[0].file.getParentDirectory()
                                       : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    chooser = std::make_unique<juce::FileChooser>(extension == "csv" ? "Als CSV speichern" : "Als Excel-Tabelle speichern",
                                                  folder.getChildFile(heading + " Notizen." + extension), "*." + extension,
                                                  true, false, this);
    juce::Component::SafePointer<ReaderComponent> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                         [self, extension](const juce::FileChooser& fc) {
                             const auto chosen = fc.getResult();
                             if (self == nullptr || chosen == juce::File()) return;
                             // Captures by value because the question below may be answered long
                             // after this callback has ended. It checks self again, as the window
                             // may be closed by then.
                             auto write = [self, chosen, extension] {
                                 if (self == nullptr) return;
                                 if (!self->writeExport(chosen, extension))
                                     juce::AlertWindow::showMessageBoxAsync(
                                         juce::MessageBoxIconType::WarningIcon, "Export fehlgeschlagen",
                                         u8("Die Datei \xe2\x80\x9e") + chosen.withFileExtension(extension).getFullPathName() +
                                             u8("\xe2\x80\x9c lie\xc3\x9f sich nicht schreiben."));
                             };
                             // The dialog asked about the chosen name; the forced extension may name
                             // another file that already exists.
                             const auto target = chosen.withFileExtension(extension);
                             // If the extension was already right, the save dialog has asked about
                             // this very file and a second question would be a repeat.
                             if (target != chosen && target.exists()) {
                                 juce::AlertWindow::showOkCancelBox(
                                     juce::MessageBoxIconType::QuestionIcon, "Datei ersetzen?",
                                     u8("\xe2\x80\x9e") + target.getFileName() + u8("\xe2\x80\x9c gibt es schon. Ersetzen?"),
                                     "Ersetzen", "Abbrechen", nullptr,
                                     juce::ModalCallbackFunction::create([write](int ok) { if (ok != 0) write(); }));
                                 // The question box returns at once; if the user agrees, its
                                 // callback does the writing.
                                 return;
                             }
                             write();
                         });
}

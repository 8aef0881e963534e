// The album as a one-sheet SpreadsheetML workbook, assembled as text and packed with JUCE's ZIP
// builder; no spreadsheet library.
#include "notes/Album.h"

#include <map>

namespace album {
namespace {

// Turns an album into the bytes of an .xlsx package. makeXlsx walks the sorted songs once,
// appending row XML and asking Styles for the number of each cell format as it goes. stylesXml
// then prints the tables that Styles has gathered, so it must run after the last row is built.
// Format numbers are positions in those tables, so entries may be appended but not moved or
// removed. addEntry queues each part, and the ZIP bytes come into being when the builder writes
// its stream at the end.
const char* const kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kFrame = "FF9A9A9A";

// Drops the colour's own alpha and puts FF in front, since the styles part takes ARGB: 0x801E90FF
// becomes "FF1E90FF". Colours that differ in alpha alone therefore share a key.
juce::String hex(juce::Colour c) { return "FF" + c.toDisplayString(false).toUpperCase(); }

// Fills, borders and cell formats, each indexed by first use.
struct Styles {
    // SpreadsheetML reserves the first two fills, none and gray125. They are placeholders that
    // keep the positions right, so real colours start at index 2.
    juce::StringArray fills{"", "gray125"};
    // Index 0 is no border and index 1, the empty string, a thin frame on all four sides. Later
    // entries hold the colour of a thicker bottom edge.
    juce::StringArray borders{"-", ""};
    // Each key reads "font,fill,border,wrap", and stylesXml splits it again. Entry 0 is the
    // default format for cells that name no style.
    juce::StringArray xfs{"0,0,0,0"};
    // Maps a key to its position in xfs. The two must grow together, or cells would point at the
    // wrong format.
    std::map<juce::String, int> xfIndex{{"0,0,0,0", 0}};

    int fill(juce::Colour c) {
        const auto key = hex(c);
        for (int i = 2; i < fills.size(); ++i)
            if (fills[i] == key) return i;
        fills.add(key);
        return fills.size() - 1;
    }
    int border(juce::Colour c) {
        // A transparent colour means no accent, so the cell gets the plain frame.
        if (c.isTransparent()) return 1;
        const auto key = hex(c);
        for (int i = 1; i < borders.size(); ++i)
            if (borders[i] == key) return i;
        borders.add(key);
        return borders.size() - 1;
    }
    // The numbers are positions: font in the array inside stylesXml, fill and border as returned
    // by the methods above. Nothing checks their range here.
    int xf(int font, int fill, int border, bool wrap) {
        const auto key = juce::String(font) + "," + juce::String(fill) + "," + juce::String(border) + "," + (wrap ? "1" : "0");
        const auto it = xfIndex.find(key);
        if (it != xfIndex.end()) return it->second;
        xfs.add(key);
        return xfIndex[key] = xfs.size() - 1;
    }
};

// Carriage returns and other control characters go; U+FFFE and U+FFFF are not allowed in XML.
juce::String xmlText(const juce::String& s) {
    juce::String out;
    // Room for the input plus a little; escapes such as &quot; may need more, and the string then
    // grows by itself.
    out.preallocateBytes(s.getNumBytesAsUTF8() + 16);
    // Steps by code point, not by byte, so an emoji stays whole. For "a\tb\r\nc" the tab and the
    // line feed survive and the carriage return is skipped, which leaves "a\tb\nc".
    for (auto p = s.getCharPointer(); !p.isEmpty(); ++p) {
        const auto c = *p;
        if (c == '"') out << "&quot;";
        else if (c == '&') out << "&amp;";
        else if (c == '<') out << "&lt;";
        else if (c == '>') out << "&gt;";
        else if (c == '\t' || c == '\n') out += juce::String::charToString(c);
        else if (c < 32 || c == 0xFFFE || c == 0xFFFF) continue;
        else out += juce::String::charToString(c);
    }
    return out;
}

juce::String textCell(char column, int row, int style, const juce::String& text) {
    juce::String c;
    c << "<c r=\"" << juce::String::charToString(column) << row << "\" s=\"" << style << "\"";
    // An empty cell is still written with its style; without it the fill and frame would have a
    // gap.
    if (text.isEmpty()) return c + "/>";
    // Inline strings keep the text in the sheet itself, so the package needs no shared string
    // table. The preserve attribute keeps leading and trailing spaces.
    return c + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlText(text) + "</t></is></c>";
}

void addEntry(juce::ZipFile::Builder& zip, const juce::String& name, const juce::String& xml, juce::Time now) {
    const auto text = kDecl + xml;
    // The builder owns the stream and reads it later, in writeToStream. The stream must copy its
    // bytes (true), because text is gone when this function returns.
    zip.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 6, name, now);
}

juce::String stylesXml(const Styles& st) {
    juce::String x;
    x << "<styleSheet xmlns=\"" << kMainNs << "\">";
    struct Font { const char* style; int size; const char* colour; };
    // Callers of Styles::xf pick a font by its position here: 0 body, 1 bold, 2 title, 3 small
    // italic, 4 white bold for the header. Append new fonts at the end and raise the count written
    // below.
    const Font fonts[] = {{"", 10, "FF000000"}, {"<b/>", 10, "FF000000"}, {"<b/>", 16, "FF000000"},
                          {"<i/>", 9, "FF666666"}, {"<b/>", 10, "FFFFFFFF"}};
    x << "<fonts count=\"5\">";
    for (const auto& f : fonts)
        x << "<font>" << f.style << "<sz val=\"" << f.size << "\"/><color rgb=\"" << f.colour
          << "\"/><name val=\"Arial\"/><family val=\"2\"/></font>";
    x << "</fonts><fills count=\"" << st.fills.size() << "\">";
    for (int i = 0; i < st.fills.size(); ++i) {
        if (i == 0) x << "<fill><patternFill patternType=\"none\"/></fill>";
        else if (i == 1) x << "<fill><patternFill patternType=\"gray125\"/></fill>";
        else x << "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" << st.fills[i] << "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    x << "</fills><borders count=\"" << st.borders.size() << "\">";
    for (int i = 0; i < st.borders.size(); ++i) {
        if (i == 0) {
            x << "<border><left/><right/><top/><bottom/><diagonal/></border>";
            continue;
        }
        // The fragment opens inside a start tag and leaves the element unclosed, so each edge adds
        // its own end tag.
        const auto thin = juce::String("style=\"thin\"><color rgb=\"") + kFrame + "\"/>";
        x << "<border><left " << thin << "</left><right " << thin << "</right><top " << thin << "</top>";
        if (st.borders[i].isEmpty()) x << "<bottom " << thin << "</bottom>";
        else x << "<bottom style=\"medium\"><color rgb=\"" << st.borders[i] << "\"/></bottom>";
        x << "<diagonal/></border>";
    }
    // The one base format that xfId="0" in each cell format below refers to.
    x << "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    x << "<cellXfs count=\"" << st.xfs.size() << "\">";
    for (const auto& key : st.xfs) {
        // "0,2,1,1" gives font 0, fill 2, border 1 and wrapping.
        const auto parts = juce::StringArray::fromTokens(key, ",", "");
        x << "<xf numFmtId=\"0\" fontId=\"" << parts[0] << "\" fillId=\"" << parts[1] << "\" borderId=\"" << parts[2]
          << "\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"";
        // Top alignment comes with wrapping, so the title, date and header formats have neither.
        if (parts[3] == "1") x << " applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>";
        else x << "/>";
    }
    x << "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return x;
}

}  // namespace

juce::MemoryBlock makeXlsx(const juce::String& title, const Data& data, juce::Time now) {
    Styles st;
    juce::String rows;
    rows << "<row r=\"1\" ht=\"24\" customHeight=\"1\">" << textCell('A', 1, st.xf(2, 0, 0, false), title) << "</row>";
    rows << "<row r=\"2\">"
         << textCell('A', 2, st.xf(3, 0, 0, false),
                     "Stand: " + now.formatted("%d.%m.%Y %H:%M") + juce::String::fromUTF8(" \xc2\xb7 erstellt von KV Parvane"))
         << "</row>";
    // Row 3 is left out as a gap. The header's row 4 is also fixed in the frozen pane and in the
    // print titles below, so all three must move together.
    const int header = st.xf(4, st.fill(juce::Colour(0xFF1E2229u)), 1, false);
    rows << "<row r=\"4\">";
    const char* const heads[] = {"Song", "Projektnotiz", "Kanal", "Kanalnotiz", "Ge\xc3\xa4ndert"};
    for (int i = 0; i < 5; ++i) rows << textCell(char('A' + i), 4, header, juce::String::fromUTF8(heads[i]));
    rows << "</row>";

    // The next free row. It must keep rising, as rows have to appear in ascending order.
    int r = 5;
    const auto songs = data.sorted();
    for (size_t si = 0; si < songs.size(); ++si) {
        const auto& song = songs[si];
        // Spacers go between songs, not before the first, and use up a row number.
        if (si > 0) rows << "<row r=\"" << r++ << "\" ht=\"5\" customHeight=\"1\"/>";
        const int songFill = st.fill(juce::Colour(si % 2 == 0 ? 0xFFFFF6E3u : 0xFFEAF7F8u));
        // A copy, so that the blank channel added for a song without channels stays out of the
        // album. That song still gets one row.
        auto channels = song.channels;
        if (channels.empty()) channels.push_back({});
        for (size_t ci = 0; ci < channels.size(); ++ci) {
            const auto& ch = channels[ci];
            int nameFill = songFill, noteFill = songFill, border = 1;
            // A channel needs both a name and a colour to be tinted; otherwise it keeps the song's
            // fill and plain frame.
            if (ch.name.isNotEmpty() && !ch.colour.isTransparent()) {
                border = st.border(ch.colour);
                // Moves white 30 percent towards the channel colour, and the note fill 16 percent,
                // so black text stays readable. A blue value of 48 ends near 193 here.
                nameFill = st.fill(juce::Colours::white.interpolatedWith(ch.colour, 0.3f).withAlpha(1.0f));
                noteFill = st.fill(juce::Colours::white.interpolatedWith(ch.colour, 0.16f).withAlpha(1.0f));
            }
            const bool first = ci == 0;
            // Title, project note and time stand in the song's first row; the rows below get empty
            // cells in the same fill, so the block reads as one.
            const int headFont = first ? 1 : 0;
            rows << "<row r=\"" << r << "\">";
            rows << textCell('A', r, st.xf(headFont, songFill, 1, true), first ? song.title : juce::String());
            rows << textCell('B', r, st.xf(headFont, songFill, 1, true), first ? song.projectNote.trim() : juce::String());
            rows << textCell('C', r, st.xf(0, nameFill, border, true), ch.name);
            rows << textCell('D', r, st.xf(0, noteFill, border, true), ch.note.trim());
            rows << textCell('E', r, st.xf(0, noteFill, border, true), first ? formatTime(song.time) : juce::String());
            rows << "</row>";
            ++r;
        }
    }

    juce::String sheet;
    // The schema fixes the order of the worksheet's children. Without fitToPage the fitToWidth and
    // fitToHeight of pageSetup would have no effect; height 0 lets the sheet run over as many
    // pages as it needs.
    sheet << "<worksheet xmlns=\"" << kMainNs << "\" xmlns:r=\"" << kRelNs << "\">"
          << "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
          << "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"4\" topLeftCell=\"A5\" activePane=\"bottomLeft\" state=\"frozen\"/>"
          << "<selection pane=\"bottomLeft\"/></sheetView></sheetViews>"
          << "<sheetFormatPr defaultRowHeight=\"13.5\"/><cols>";
    const int widths[] = {22, 38, 16, 46, 13};
    for (int i = 0; i < 5; ++i)
        sheet << "<col min=\"" << i + 1 << "\" max=\"" << i + 1 << "\" width=\"" << widths[i] << "\" customWidth=\"1\"/>";
    sheet << "</cols><sheetData>" << rows << "</sheetData>"
          << "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" footer=\"0.3\"/>"
          << "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/></worksheet>";

    juce::ZipFile::Builder zip;
    // Each Override must match the name of an entry added below, apart from the leading slash.
    addEntry(zip, "[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "</Types>", now);
    addEntry(zip, "_rels/.rels",
             juce::String("<Relationships xmlns=\"") + kPkgRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
                 "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>", now);
    // The r:id is resolved through workbook.xml.rels, so both must say rId1. The print title
    // refers to the sheet by name: renaming the sheet means changing it there too.
    addEntry(zip, "xl/workbook.xml",
             juce::String("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                 "\"><sheets><sheet name=\"Album\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>"
                 "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Album!$4:$4</definedName></definedNames></workbook>", now);
    addEntry(zip, "xl/_rels/workbook.xml.rels",
             juce::String("<Relationships xmlns=\"") + kPkgRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelNs +
                 "/styles\" Target=\"styles.xml\"/></Relationships>", now);
    addEntry(zip, "xl/styles.xml", stylesXml(st), now);
    addEntry(zip, "xl/worksheets/sheet1.xml", sheet, now);

    juce::MemoryOutputStream out;
    // The queued streams are read and compressed here; the null pointer means no progress is
    // reported.
    zip.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

}  // namespace album

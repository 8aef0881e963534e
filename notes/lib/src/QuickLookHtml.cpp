// The notes page: fixed pieces joined into one text.
#include "notes/QuickLookHtml.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace quicklook {
namespace {

// Turns a project report into one HTML page that carries its style inline. htmlFor reads the file,
// and htmlForReport settles the title and project note, merges DAW notes into plug-in channels of
// the same name, sorts the channels and writes them out. The page grows in a single std::string.
// Report text enters it through appendEscaped; append does not escape and writes only the colour
// code to the page.
const char* const kStyle =
    ":root{color-scheme:dark}"
    "body{margin:0;padding:22px;background:#111317;color:#d6d8dc;font:15px/1.45 -apple-system,BlinkMacSystemFont,'Segoe UI',Helvetica,Arial,sans-serif}"
    ".band{display:flex;align-items:baseline;gap:14px;margin:0 0 16px 2px}"
    ".kind{font-size:10.5px;letter-spacing:.22em;color:#8c8f95}"
    ".daw{font-size:10.5px;letter-spacing:.18em;color:#8c8f95;margin-left:auto}"
    ".song{border:1px solid #3e4146;border-radius:9px;overflow:hidden;background:#33363a}"
    ".head{background:#1a1c1e;border-bottom:1px solid #3e4146;padding:14px 18px 14px 18px;display:flex;gap:16px}"
    ".bar{flex:0 0 5px;border-radius:3px;background:#ffb74a}"
    ".title{font-size:20px;font-weight:500;color:#f0f1f3}"
    ".pn{margin:6px 0 0 12px;color:#d6d8dc}"
    ".row{margin-left:26px;padding:11px 16px 11px 0;display:flex;gap:16px;border-top:1px solid #2a2c2f}"
    ".row:first-child{border-top:0}"
    ".row .bar{flex:0 0 4px;margin-left:7px}"
    ".name{font-weight:500;color:#f0f1f3}"
    ".tag{display:inline-block;margin-left:9px;padding:0 8px;border:1px solid rgba(62,232,242,.75);border-radius:8px;font-size:9.5px;letter-spacing:.14em;color:rgba(62,232,242,.85);vertical-align:2px}"
    ".note{margin:3px 0 0 12px}"
    ".empty{padding:16px 18px 16px 44px;color:#8c8f95}"
    ".foot{margin-top:16px;font-size:11px;letter-spacing:.06em;color:#585b61}";

// One block on the page, made from one or more report rows. The note stays unescaped until it is
// written to the page.
struct Channel {
    juce::String name;
    std::string note;  // UTF-8: DAW notes are appended to it
    bool fromPlugin = false;
    juce::Colour colour;
};

// Leaves out alpha, so the result is always a hash and six digits: 88, 91, 97 gives #585B61.
juce::String hexColour(juce::Colour c) { return "#" + c.toDisplayString(false).toUpperCase(); }

}  // namespace

namespace {

// One pass over the UTF-8 bytes: every character that needs it is ASCII, so multi-byte characters
// pass through whole. JUCE's String::replace costs the text's length for every hit, and its
// appends copy the whole text each time.
void appendEscaped(std::string& out, const juce::String& text) {
    const char* p = text.toRawUTF8();
    for (; *p != 0; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r':
                // A carriage return with its line feed makes one break, not two. Looking at p[1]
                // stays in bounds because the text ends with a zero byte.
                if (p[1] == '\n') ++p, out += "<br>";
                else out += '\r';
                break;
            case '\n': out += "<br>"; break;
            default: out += *p;
        }
    }
}

// Notes under construction are joined with this, because escaping them here as well would escape
// them twice.
void append(std::string& out, const juce::String& text) { out += text.toRawUTF8(); }

}  // namespace

juce::String esc(const juce::String& text) {
    std::string out;
    // Only a starting size: entities make the result longer, and the string then grows by itself.
    out.reserve(size_t(text.getNumBytesAsUTF8()));
    appendEscaped(out, text);
    return juce::String::fromUTF8(out.data(), int(out.size()));
}

juce::String htmlForReport(const dawnotes::ProjectReport& report, const juce::String& fileTitle) {
    const auto title = report.albumSong.isNotEmpty() ? report.albumSong : fileTitle;
    // For a failed read the error text takes the place of the project note.
    auto projectNote = report.ok ? report.projectNote.trim() : report.error;
    const auto dawNote = report.dawProjectNote.trim();
    // A DAW note already contained in the project note is not repeated.
    if (dawNote.isNotEmpty() && !projectNote.contains(dawNote))
        projectNote = projectNote.isNotEmpty() ? projectNote + "\n\n" + dawNote : dawNote;

    auto rows = report.rows;
    // Plug-in rows must come first, because a DAW row can only join a channel that already exists.
    // The stable sort keeps the report's order within each group.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.fromPlugin && !b.fromPlugin; });
    std::vector<Channel> channels;
    // The last channel made so far under each name, compared as equalsIgnoreCase does (character
    // by character in upper case), so that merging costs no walk over all channels.
    std::unordered_map<juce::String, size_t> lastByName;
    const auto dawName = report.daw.isNotEmpty() ? report.daw : juce::String("DAW");
    for (const auto& row : rows) {
        const auto name = row.name.isNotEmpty() ? row.name : juce::String::fromUTF8("Kanal ohne Namen");
        // Nameless DAW rows never merge, since a shared placeholder does not mean the same
        // channel.
        if (!row.fromPlugin && row.name.isNotEmpty()) {
            const auto last = lastByName.find(row.name.toUpperCase());
            // DAW rows sharing a name with no plug-in channel stay separate entries.
            if (last != lastByName.end() && channels[last->second].fromPlugin) {
                auto& note = channels[last->second].note;
                // With no DAW name known, a plug-in note "Loud" and a DAW note "Cut" become
                // "Loud", an empty line, "DAW-Notiz:" and "Cut".
                note += "\n\n";
                append(note, dawName);
                note += "-Notiz:\n";
                append(note, row.note.trim());
                continue;
            }
        }
        // The size before the push is the index of the new channel. Indices stay valid when the
        // vector reallocates, which pointers would not.
        lastByName[name.toUpperCase()] = channels.size();
        channels.push_back({name, row.note.trim().toStdString(), row.fromPlugin, row.colour});
    }
    // Natural order ignores case and puts "Track 2" before "Track 10"; among equal names, plug-in
    // channels stay ahead. The indices in lastByName no longer fit after this sort.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const Channel& a, const Channel& b) { return a.name.compareNatural(b.name, false) < 0; });

    std::string page;
    page += "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><style>";
    page += kStyle;
    page += "</style></head><body><div class=\"band\"><span class=\"kind\">KV PARVANE</span><span class=\"daw\">";
    // Upper case has to come before escaping, or the entities would be changed too.
    appendEscaped(page, report.daw.toUpperCase());
    page += "</span></div><div class=\"song\"><div class=\"head\"><div class=\"bar\"></div><div><div class=\"title\">";
    appendEscaped(page, title);
    page += "</div>";
    if (projectNote.isNotEmpty()) {
        page += "<div class=\"pn\">";
        appendEscaped(page, projectNote);
        page += "</div>";
    }
    page += "</div></div><div class=\"rows\">";
    for (const auto& c : channels) {
        // A transparent colour counts as not set and falls back to a tone that depends on where
        // the channel came from.
        const auto bar = !c.colour.isTransparent() ? c.colour
                         : c.fromPlugin            ? juce::Colour(0xFF3AB3BBu)  // the cyan mixed 30 % toward the panel grey
                                                   : juce::Colour(88, 91, 97);
        page += "<div class=\"row\"><div class=\"bar\" style=\"background:";
        append(page, hexColour(bar));
        page += "\"></div><div><div class=\"name\">";
        appendEscaped(page, c.name);
        if (c.fromPlugin) page += "<span class=\"tag\">KV PARVANE</span>";
        page += "</div>";
        if (!c.note.empty()) {
            page += "<div class=\"note\">";
            appendEscaped(page, juce::String::fromUTF8(c.note.data(), int(c.note.size())));
            page += "</div>";
        }
        page += "</div></div>";
    }
    // After a failed read the error already stands in the head, so this line is left out.
    if (channels.empty() && report.ok) {
        page += "<div class=\"empty\">";
        appendEscaped(page, "Keine Kanalnotizen in diesem Projekt.");
        page += "</div>";
    }
    page += "</div></div><div class=\"foot\">";
    // The literal is split after \x96 because the following f is a hex digit and would be read as
    // part of the escape.
    appendEscaped(page, juce::String::fromUTF8("Mehrere Songs zusammen ansehen: Dateien markieren, Rechtsklick \xe2\x80\xba "
                                               "\xc3\x96" "ffnen mit \xe2\x80\xba KV Parvane Reader"));
    page += "</div></body></html>";
    return juce::String::fromUTF8(page.data(), int(page.size()));
}

juce::String htmlFor(const juce::File& project) {
    return htmlForReport(dawnotes::readProjectFile(project), project.getFileNameWithoutExtension());
}

}  // namespace quicklook

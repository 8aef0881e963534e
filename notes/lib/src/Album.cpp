// Album data, its sidecar JSON and its CSV.
#include "notes/Album.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace album {
namespace {

constexpr const char* kFormat = "kv-parvane-album";
constexpr int kMaxJsonDepth = 8;  // the sidecar nests five deep

juce::String rgb(juce::Colour c) { return c.isTransparent() ? juce::String() : c.toDisplayString(false).toUpperCase(); }

juce::Colour fromRgb(const juce::String& s) {
    return s.length() == 6 && s.containsOnly("0123456789abcdefABCDEF") ? juce::Colour(uint32_t(("FF" + s).getHexValue32()))
                                                                        : juce::Colour();
}

// JUCE's parser recurses once per level without limit, its integers overflow past 18 digits and
// its exponents (an int) past 9 (undefined behaviour): all are refused before parsing. Counted
// outside strings only.
bool parsesSafely(const juce::String& json, int depthLimit) {
    int depth = 0, digits = 0;
    bool inString = false, escaped = false;
    bool exponent = false;  // the digits being counted follow "e", "E", "e+", "e-"...
    char previous = 0;
    // Structural characters are ASCII and never part of a multi-byte sequence.
    for (const char* p = json.toRawUTF8(); *p != 0; ++p) {
        const char c = *p;
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (++digits > (exponent ? 9 : 18)) return false;
        } else {
            digits = 0;
            exponent = c == 'e' || c == 'E' || ((c == '+' || c == '-') && (previous == 'e' || previous == 'E'));
        }
        previous = c;
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > depthLimit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// JUCE's JSON writer escapes a character beyond U+FFFF as a surrogate pair, and its parser
// reads the pair back as two separate surrogates: join them again (a lone one becomes U+FFFD).
juce::String joinSurrogates(const juce::String& text) {
    bool any = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p >= 0xD800 && *p <= 0xDFFF) any = true;
    if (!any) return text;
    juce::String out;
    auto p = text.getCharPointer();
    while (!p.isEmpty()) {
        const auto c = p.getAndAdvance();
        if (c >= 0xD800 && c <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
            const auto low = p.getAndAdvance();
            out += juce::String::charToString(juce::juce_wchar(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += juce::String::charToString(juce::juce_wchar(0xFFFD));
        } else {
            out += juce::String::charToString(c);
        }
    }
    return out;
}

juce::String textOf(const juce::var& object, const char* key) { return joinSurrogates(object.getProperty(key, {}).toString()); }

juce::String quoted(const juce::String& s) { return "\"" + s.replace("\"", "\"\"") + "\""; }

}  // namespace

const Song* Data::find(const juce::String& id) const {
    for (const auto& s : songs)
        if (s.id == id) return &s;
    return nullptr;
}

bool Data::merge(const Song& song) {
    if (song.id.isEmpty()) return false;
    for (auto& s : songs) {
        if (s.id != song.id) continue;
        if (s.time >= song.time) return false;
        s.title = song.title;
        s.time = song.time;
        s.projectNote = song.projectNote;
        s.channels = song.channels;
        return true;
    }
    songs.push_back(song);
    return true;
}

bool Data::merge(const Data& other) {
    bool changed = false;
    for (const auto& s : other.songs) changed = merge(s) || changed;
    return changed;
}

std::vector<Song> Data::sorted() const {
    auto out = songs;
    std::stable_sort(out.begin(), out.end(),
                     [](const Song& a, const Song& b) { return a.title.compareNatural(b.title, false) < 0; });
    return out;
}

juce::String Data::toJson() const {
    auto* root = new juce::DynamicObject();
    juce::var rootVar(root);
    root->setProperty("format", kFormat);
    root->setProperty("version", 1);
    juce::Array<juce::var> songList;
    for (const auto& s : songs) {
        auto* o = new juce::DynamicObject();
        juce::var songVar(o);
        o->setProperty("id", s.id);
        o->setProperty("title", s.title);
        o->setProperty("time", juce::String(s.time));
        o->setProperty("projectNote", s.projectNote);
        juce::Array<juce::var> channelList;
        for (const auto& c : s.channels) {
            auto* co = new juce::DynamicObject();
            juce::var channelVar(co);
            co->setProperty("name", c.name);
            co->setProperty("colour", rgb(c.colour));
            co->setProperty("note", c.note);
            channelList.add(channelVar);
        }
        o->setProperty("channels", channelList);
        songList.add(songVar);
    }
    root->setProperty("songs", songList);
    return juce::JSON::toString(rootVar, true, 15);
}

Data Data::fromJson(const juce::String& json) {
    Data data;
    if (!parsesSafely(json, kMaxJsonDepth)) return data;
    const auto root = juce::JSON::parse(json);
    if (root.getProperty("format", {}).toString() != kFormat) return data;
    const auto* list = root.getProperty("songs", {}).getArray();
    if (list == nullptr) return data;
    for (const auto& v : *list) {
        Song s;
        s.id = textOf(v, "id");
        s.title = textOf(v, "title");
        s.projectNote = textOf(v, "projectNote");
        s.time = v.getProperty("time", {}).toString().getLargeIntValue();
        if (const auto* channels = v.getProperty("channels", {}).getArray()) {
            for (const auto& c : *channels)
                s.channels.push_back({textOf(c, "name"), fromRgb(c.getProperty("colour", {}).toString()), textOf(c, "note")});
        }
        if (s.id.isNotEmpty()) data.songs.push_back(std::move(s));
    }
    return data;
}

juce::String formatTime(juce::int64 ms) {
    return ms <= 0 ? juce::String() : juce::Time(ms).formatted("%d.%m. %H:%M");
}

juce::String makeCsv(const Data& data) {
    juce::String csv = juce::String::fromUTF8("Song;Projektnotiz;Kanal;Kanalnotiz;Ge\xc3\xa4ndert\r\n");
    for (const auto& s : data.sorted()) {
        const auto head = quoted(s.title) + ";" + quoted(s.projectNote.trim()) + ";";
        const auto time = quoted(formatTime(s.time));
        if (s.channels.empty()) csv << head << "\"\";\"\";" << time << "\r\n";
        for (const auto& c : s.channels) csv << head << quoted(c.name) << ";" << quoted(c.note.trim()) << ";" << time << "\r\n";
    }
    return csv;
}

juce::String toCrlf(const juce::String& text) {
    // A pair stays one pair; a lone line feed gains its carriage return; a lone CR stays. One pass
    // over the bytes: JUCE's replace costs the text's length for every line.
    std::string out;
    const char* p = text.toRawUTF8();
    for (; *p != 0; ++p) {
        if (*p == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += *p;
    }
    return juce::String::fromUTF8(out.data(), int(out.size()));
}

juce::File dataFileFor(const juce::File& spreadsheet) {
    return spreadsheet.getSiblingFile("." + spreadsheet.getFileNameWithoutExtension() + ".parvane");
}

bool writeAtomically(const juce::File& target, const void* data, size_t size) {
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk()) return false;
        if (size > 0 && !out.write(data, size)) return false;
        out.flush();
        if (out.getStatus().failed()) return false;
    }
    // rename(2) alone: JUCE's replace falls back to deleting the target and copying into it when
    // the rename fails, which is neither atomic nor leaves the target as it was. The temporary
    // file's destructor removes it when the rename did not happen.
    return std::rename(temp.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

}  // namespace album

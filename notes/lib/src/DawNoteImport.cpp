// Reading DAW projects: detection, the three DAW readers and the report that joins them with the
// plug-in's own records.
#include "notes/DawNoteImport.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace dawnotes {

const char* const kUnreadableText = "Die Datei l\xc3\xa4sst sich nicht lesen.";
const char* const kTooLargeText = "Die Datei ist gr\xc3\xb6\xc3\x9f" "er als 1 GB, also kein Projekt.";

namespace {

const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// First occurrence of needle in [from, to) of data, or npos.
size_t find(const uint8_t* data, size_t from, size_t to, const char* needle, size_t len) {
    if (len == 0 || to < len || from > to - len) return std::string::npos;
    const void* hit = ::memmem(data + from, to - from, needle, len);
    return hit ? size_t(static_cast<const uint8_t*>(hit) - data) : std::string::npos;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool isAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The well-formedness test of the Cubase strings, on lead and continuation bytes read as one number.
bool cubaseUtf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        if (b < 0x80) { ++i; continue; }
        if (b < 0xC0 || b > 0xF4) return false;
        const size_t len = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
        if (i + len > n) return false;
        uint32_t v = 0;
        for (size_t k = 0; k < len; ++k) v = v << 8 | s[i + k];
        const bool ok = len == 2 ? (v >= 0xC280 && v < 0xDFC0)
                      : len == 3 ? ((v >= 0xE0A080 && v < 0xEDA080) || (v >= 0xEDBFC0 && v < 0xEFBFC0))
                                 : (v >= 0xF0908080u && v < 0xF48FBFC0u);
        if (!ok) return false;
        i += len;
    }
    return true;
}

// The first occurrence of a needle at or after a position, for positions that only grow: each
// search starts past the last hit, so all of them together read the buffer once.
class Next {
public:
    Next(const uint8_t* data, size_t size, const char* needle, size_t len)
        : data_(data), size_(size), needle_(needle), len_(len) {}
    size_t at(size_t from) {
        if (hit_ == std::string::npos && searched_ && from >= from_) return std::string::npos;
        if (!searched_ || from > hit_ || from < from_) {
            hit_ = len_ == 1 && needle_[0] == 0 ? zeroFrom(from) : find(data_, from, size_, needle_, len_);
            from_ = from;
            searched_ = true;
        }
        return hit_;
    }

private:
    size_t zeroFrom(size_t from) const {
        if (from >= size_) return std::string::npos;
        const void* z = std::memchr(data_ + from, 0, size_ - from);
        return z ? size_t(static_cast<const uint8_t*>(z) - data_) : std::string::npos;
    }
    const uint8_t* data_;
    size_t size_;
    const char* needle_;
    size_t len_;
    size_t hit_ = std::string::npos, from_ = 0;
    bool searched_ = false;
};

}  // namespace

// A length-prefixed, zero-terminated UTF-8 string whose length field starts in [s, e).
bool firstStringIn(const uint8_t* data, size_t size, size_t s, size_t e, juce::String& out) {
    const size_t limit = std::min(e, size);
    for (size_t a = s; a + 4 < limit; ++a) {
        size_t d = be32(data + a);
        if (d < 1 || d > 1000000 || d > size - (a + 4)) continue;
        const uint8_t* t = data + a + 4;
        if (d >= 3 && t[d - 3] == 0xEF && t[d - 2] == 0xBB && t[d - 1] == 0xBF) d -= 3;
        if (d == 0 || t[d - 1] != 0) continue;
        if (std::memchr(t, 0, d - 1) != nullptr) continue;
        if (!cubaseUtf8(t, d - 1)) continue;
        auto text = textFromBytes(t, d - 1);
        if (text.trim().isEmpty()) continue;
        out = text;
        return true;
    }
    return false;
}

bool looksLikeCubaseProject(const void* data, size_t size) {
    if (data == nullptr || size <= 16) return false;
    const auto* p = bytes(data);
    if (std::memcmp(p, "RIF", 3) != 0) return false;
    return find(p, 0, std::min<size_t>(size, 64), "NUND", 4) != std::string::npos;
}

bool looksLikeLogicProjectData(const void* data, size_t size) {
    if (data == nullptr || size <= 32) return false;
    // The first "gnoS" starts below 64 exactly when one starts there.
    return find(bytes(data), 0, std::min<size_t>(size, 67), "gnoS", 4) != std::string::npos;
}

bool looksLikeReaperProject(const void* data, size_t size, const juce::String& path) {
    if (juce::File::createFileWithoutCheckingPath(path).getFileExtension().equalsIgnoreCase(".rpp")) return true;
    if (data == nullptr || size == 0) return false;
    const auto head = textFromBytes(data, std::min<size_t>(size, 32));
    return head.startsWith("<REAPER_PROJECT");
}

std::vector<TrackNote> readCubaseNotes(const void* data, size_t size) {
    std::vector<TrackNote> notes;
    if (data == nullptr || size < 16) return notes;
    const auto* p = bytes(data);
    struct Track { size_t classStart, dataStart; };
    std::vector<Track> tracks;
    static constexpr char kTrack[] = "TrackEvent";  // with its zero byte: 11
    for (size_t at = find(p, 0, size, kTrack, 11); at != std::string::npos;) {
        size_t cs = at;
        while (cs > 0 && isAsciiLetter(p[cs - 1])) --cs;
        if (p[cs] == 'M') {
            tracks.push_back({cs, at + 11});
            at = find(p, at + 11, size, kTrack, 11);
        } else {
            at = find(p, at + 1, size, kTrack, 11);
        }
    }
    if (size < 18) return notes;
    static constexpr char kBuffer[] = "UTextEditorBuffer";  // with its zero byte: 18
    size_t owner = 0;  // tracks before the current hit
    // The owner's name is the first string whose length field starts between its data and the
    // buffer; a later buffer of the same track only looks at what lies past the last one, so many
    // buffers in one long track cost one walk over it.
    struct NameScan {
        size_t track = std::string::npos, next = 0;
        bool found = false;
        juce::String name;
    } scan;
    for (size_t u = find(p, 0, size, kBuffer, 18); u != std::string::npos; u = find(p, u + 1, size, kBuffer, 18)) {
        while (owner < tracks.size() && tracks[owner].classStart < u) ++owner;
        if (owner == 0) continue;
        const Track& track = tracks[owner - 1];
        const size_t t = find(p, u, std::min(size, u + 400 + 5), "Text", 5);
        if (t == std::string::npos || t - u > 400) continue;
        juce::String note;
        if (!firstStringIn(p, size, t + 5, t + 21, note)) continue;
        if (scan.track != owner - 1) scan = {owner - 1, track.dataStart, false, {}};
        if (!scan.found) {
            scan.found = firstStringIn(p, size, scan.next, u, scan.name);
            // Length fields starting before u - 4 have all been tried.
            if (!scan.found && u > 4) scan.next = std::max(scan.next, u - 4);
        }
        notes.push_back({scan.found ? scan.name.trim() : juce::String("?"), note});
    }
    return notes;
}

std::vector<TrackNote> readLogicNotes(const void* data, size_t size, juce::String* projectNote) {
    std::vector<TrackNote> notes;
    if (data == nullptr) return notes;
    const auto* p = bytes(data);
    std::map<uint32_t, juce::String> texts;
    std::vector<uint32_t> ids;
    // Chunk headers are looked for every 4 bytes on, so chunks may lie inside each other's data.
    // The next "{\rtf" and the next zero byte are kept from one chunk to the next (both searches
    // only move forward), and after a chunk whose RTF was read the search goes on past its data:
    // a crafted file of chunks nested in one another would otherwise convert the same text again
    // for every header.
    Next rtfs(p, size, "{\\rtf", 5), zeros(p, size, "", 1);
    for (size_t i = find(p, 0, size, "qSxT", 4); i != std::string::npos; ) {
        size_t resume = i + 4;
        if (size - i < 36) break;
        const size_t dsize = le32(p + i + 28);
        const size_t from = i + 36;
        if (dsize >= 5 && dsize <= size - from) {
            const uint32_t id = le32(p + i + 10);
            const size_t rtf = rtfs.at(from);
            if (rtf != std::string::npos && rtf + 5 <= from + dsize) {
                const size_t zero = zeros.at(rtf);
                const size_t end = zero != std::string::npos && zero < from + dsize ? zero : from + dsize;
                const auto text = rtfToPlainText(textFromBytes(p + rtf, end - rtf));
                resume = std::max(resume, from + dsize);
                if (text.isNotEmpty()) {
                    texts[id] = text;
                    ids.push_back(id);
                }
            }
        }
        i = find(p, resume, size, "qSxT", 4);
    }
    std::map<uint32_t, bool> used;
    for (size_t j = find(p, 0, size, "ivnE", 4); j != std::string::npos; j = find(p, j + 4, size, "ivnE", 4)) {
        if (size - j < 196) break;
        const uint32_t key = le16(p + j + 82);
        const size_t len = le16(p + j + 194);
        if (key == 0 || len == 0 || len > 255 || len > size - (j + 196)) continue;
        const auto text = texts.find(key);
        if (text == texts.end()) continue;
        used[key] = true;
        notes.push_back({textFromBytes(p + j + 196, len).trim(), text->second});
    }
    if (projectNote != nullptr) {
        for (const auto id : ids) {
            if (!used.count(id)) {
                *projectNote = texts[id];
                break;
            }
        }
    }
    return notes;
}

namespace {
juce::String unquoteName(const juce::String& s) {
    if (s.startsWithChar('"') || s.startsWithChar('\'') || s.startsWithChar('`'))
        return s.length() >= 2 ? s.substring(1, s.length() - 1) : juce::String();
    return s;
}
}  // namespace

std::vector<TrackNote> readReaperNotes(const juce::String& text, juce::String* projectNote) {
    std::vector<TrackNote> notes;
    juce::StringArray lines;
    lines.addLines(text);
    int depth = 0;
    int trackDepth = -1;
    juce::String trackName;
    for (int i = 0; i < lines.size(); ++i) {
        const auto line = lines[i].trim();
        if (line.startsWith("<NOTES")) {
            juce::StringArray collected;
            ++i;
            for (; i < lines.size(); ++i) {
                const auto inner = lines[i].trimStart();
                if (!inner.startsWithChar('|')) break;  // the closing line goes with the block
                collected.add(inner.substring(1).trimEnd());
            }
            const auto note = collected.joinIntoString("\n").trim();
            if (note.isEmpty()) continue;
            if (trackDepth >= 0 && depth == trackDepth + 1) notes.push_back({trackName, note});
            else if (depth == 1 && projectNote != nullptr) *projectNote = note;
            continue;
        }
        if (line.startsWithChar('<')) {
            if (line.startsWith("<TRACK")) {
                trackName = {};
                trackDepth = depth;
            }
            ++depth;
            continue;
        }
        if (line == ">") {
            if (trackDepth >= 0 && depth == trackDepth + 1) trackDepth = -1;
            --depth;
            continue;
        }
        if (trackDepth >= 0 && depth == trackDepth + 1 && line.startsWith("NAME "))
            trackName = unquoteName(line.substring(5).trim());
    }
    return notes;
}

juce::File findLogicProjectData(const juce::File& file) {
    if (!file.isDirectory()) return file;
    const auto alternatives = file.getChildFile("Alternatives");
    juce::File best;
    juce::Time bestTime;
    for (const auto& dir : alternatives.findChildFiles(juce::File::findDirectories, false, "*",
                                                       juce::File::FollowSymlinks::yes)) {
        const auto data = dir.getChildFile("ProjectData");
        if (!data.existsAsFile()) continue;
        const auto t = data.getLastModificationTime();
        if (best == juce::File() || t > bestTime) {
            best = data;
            bestTime = t;
        }
    }
    return best;
}

ProjectReport readProjectBytes(const void* data, size_t size, const juce::String& path) {
    ProjectReport report;
    std::vector<TrackNote> dawNotes;
    if (looksLikeCubaseProject(data, size)) {
        report.daw = "Cubase";
        dawNotes = readCubaseNotes(data, size);
    } else if (looksLikeLogicProjectData(data, size)) {
        report.daw = "Logic";
        dawNotes = readLogicNotes(data, size, &report.dawProjectNote);
    } else if (looksLikeReaperProject(data, size, path)) {
        report.daw = "Reaper";
        const auto text = textFromBytes(data, size);
        dawNotes = readReaperNotes(text, &report.dawProjectNote);
    }
    for (auto& n : dawNotes) report.rows.push_back({n.name, n.note, false, juce::Colour()});

    juce::int64 noteTime = -1;
    for (auto& s : findLegacyStates(data, size, true)) {
        if (s.note.trim().isNotEmpty()) report.rows.push_back({s.trackName, s.note, true, s.colour});
        if (s.projectNote.trim().isNotEmpty() && s.projectNoteTime > noteTime) {
            report.projectNote = s.projectNote;
            noteTime = s.projectNoteTime;
        }
        if (s.albumSong.isNotEmpty()) report.albumSong = s.albumSong;
    }
    report.ok = true;
    return report;
}

ProjectBytes loadProjectBytes(const juce::File& file, juce::MemoryBlock& into) {
    into.reset();
    const auto path = file.isDirectory() ? findLogicProjectData(file) : file;
    if (path == juce::File() || !path.existsAsFile()) return ProjectBytes::unreadable;
    if (path.getSize() > kMaxProjectBytes) return ProjectBytes::tooLarge;
    // Read, never mapped: a mapped file that shrinks while it is scanned (a DAW saving over it, a
    // synchronised folder) kills the process with SIGBUS. The stream takes what is there and stops
    // where the file now ends, or one byte past the limit for a file that grew since its size was
    // taken.
    juce::FileInputStream in(path);
    if (!in.openedOk()) return ProjectBytes::unreadable;
    in.readIntoMemoryBlock(into, ssize_t(kMaxProjectBytes + 1));
    if (!in.getStatus().wasOk()) return ProjectBytes::unreadable;
    if (juce::int64(into.getSize()) > kMaxProjectBytes) {
        into.reset();
        return ProjectBytes::tooLarge;
    }
    return ProjectBytes::read;
}

ProjectReport readProjectFile(const juce::File& file) {
    juce::MemoryBlock block;
    const auto loaded = loadProjectBytes(file, block);
    if (loaded == ProjectBytes::read) return readProjectBytes(block.getData(), block.getSize(), file.getFullPathName());
    ProjectReport report;
    report.tooLarge = loaded == ProjectBytes::tooLarge;
    report.error = juce::String::fromUTF8(report.tooLarge ? kTooLargeText : kUnreadableText);
    return report;
}

}  // namespace dawnotes

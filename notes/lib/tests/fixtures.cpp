/*
 * Builds project files as byte strings and puts them on disk for the tests. Each builder appends
 * header, tracks or chunks to one growing string, with filler bytes between the parts a reader
 * looks for. The output of record() goes in as `extra` for Cubase and Logic, or as base64 in a
 * Reaper track's FX chain. writeFile stores the result, usually below a TempDir that removes it
 * again. ThreadReadCounter stands apart: it takes the difference between two readings of the
 * kernel's count and corrects it for the reads it makes itself.
 */
#include "fixtures.h"

#include <juce_data_structures/juce_data_structures.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace notes_fixtures {
namespace {
// Appends, most significant byte first, whereas le32 and le16 overwrite bytes at a given offset,
// least significant first, and need a buffer that already reaches that far.
void be32(Bytes& b, uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s)); }
void le32(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i)); }
void le16(Bytes& b, size_t at, uint16_t v) { b[at] = char(v); b[at + 1] = char(v >> 8); }
// The length is in bytes and includes the closing zero and, if present, the three bytes after it:
// "Vox" gives 4, or 7 with the mark.
void cubaseString(Bytes& b, const std::string& s, bool bom) {
    be32(b, uint32_t(s.size() + 1 + (bom ? 3 : 0)));
    b += s;
    b.push_back('\0');
    if (bom) b += "\xEF\xBB\xBF";
}
}  // namespace

// A ValueTree writes its properties in the order they were first set, so the order of these calls
// is the byte layout. note, trackName and projectId are written even when empty.
Bytes record(const Record& r) {
    juce::ValueTree t{juce::Identifier(r.type)};
    if (r.withVersion) t.setProperty("version", 1, nullptr);
    t.setProperty("note", r.note, nullptr);
    t.setProperty("trackName", r.trackName, nullptr);
    t.setProperty("projectId", r.projectId, nullptr);
    if (r.hostTrackName.isNotEmpty()) t.setProperty("hostTrackName", r.hostTrackName, nullptr);
    if (r.trackColour.isNotEmpty()) t.setProperty("trackColour", r.trackColour, nullptr);
    if (r.projectNote.isNotEmpty()) {
        t.setProperty("projectNote", r.projectNote, nullptr);
        // Stored as text, not as a number, so the value in the stream carries the string marker.
        t.setProperty("projectNoteTime", juce::String(r.projectNoteTime), nullptr);
    }
    if (r.albumPath.isNotEmpty()) {
        t.setProperty("albumPath", r.albumPath, nullptr);
        t.setProperty("albumSong", r.albumSong, nullptr);
    }
    juce::MemoryOutputStream out;
    t.writeToStream(out);
    return Bytes(static_cast<const char*>(out.getData()), out.getDataSize());
}

Bytes dorodirByHand(const std::string& note, const std::string& trackName) {
    Bytes b("DORODIR", 8);  // type and its zero byte
    b += "\x01\x02";          // compressed count: one byte, 2 properties
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"note", note}, {"trackName", trackName}}) {
        b += name;
        b.push_back('\0');
        b.push_back('\x01');                      // compressed int, one byte:
        // One byte holds at most 255, so a text may have up to 253 bytes. "abc" is written as 01
        // 05 05, the three letters and 00.
        b.push_back(char(value.size() + 2));      //   marker + text + zero
        b.push_back('\x05');                      // string marker
        b += value;
        b.push_back('\0');
    }
    b.push_back('\0');  // no children
    return b;
}

// With a line length of 0 the text is one piece without a line break. Otherwise each line ends in
// one, and the last may be shorter: 300 characters at 128 give 128, 128 and 44.
Bytes base64(const Bytes& bytes, size_t lineLength, const char* lineIndent) {
    const auto text = juce::Base64::toBase64(bytes.data(), bytes.size()).toStdString();
    if (lineLength == 0) return text;
    Bytes out;
    for (size_t i = 0; i < text.size(); i += lineLength) out += lineIndent + text.substr(i, lineLength) + "\n";
    return out;
}

Bytes cubaseProject(const std::vector<CubaseTrack>& tracks, const Bytes& extra) {
    Bytes b = "RIFF";
    be32(b, 0);
    b += "NUNDROOT";
    b.append(16, '\x01');
    for (const auto& t : tracks) {
        b += "\x02\x07";
        b += t.className;
        b.push_back('\0');
        // An empty name writes no string at all, not one of length zero, so filler follows the
        // class name directly.
        if (!t.name.empty()) cubaseString(b, t.name, t.bomAfterName);
        b.append(6, '\x03');
        if (!t.note.empty()) {
            b += "UTextEditorBuffer";
            b.push_back('\0');
            b.append(12, '\x04');
            b += "Text";
            b.push_back('\0');
            cubaseString(b, t.note, false);
        }
        b.append(8, '\x05');
    }
    b += extra;
    return b;
}

// Headers start as filler and only the fields that matter are overwritten. A text chunk has a
// 36-byte header with its id at 10 and data length at 28; a channel has 196 bytes with its key at
// 82.
Bytes logicProjectData(const std::vector<LogicText>& texts, const std::vector<LogicChannel>& channels, const Bytes& extra) {
    Bytes b = "#\x01\x02\x03gnoS";
    b.append(40, '\x01');
    for (const auto& t : texts) {
        Bytes c(36, '\x06');
        c.replace(0, 4, "qSxT");
        le32(c, 10, t.id);
        // The two bytes before the RTF are part of the data and of its length: 20 bytes of RTF
        // give 22.
        Bytes data = "\x09\x09" + t.rtf;
        le32(c, 28, uint32_t(data.size()));
        b += c + data;
    }
    for (const auto& ch : channels) {
        Bytes c(196, '\x07');
        c.replace(0, 4, "ivnE");
        le16(c, 82, ch.key);
        // The name length fills the last two header bytes, 194 and 195, so the name follows at
        // once.
        le16(c, 194, uint16_t(ch.name.size()));
        b += c + ch.name;
    }
    b += extra;
    b.append(8, '\x08');
    return b;
}

Bytes reaperProject(const std::string& projectNote, const std::vector<ReaperTrack>& tracks) {
    Bytes t = "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  RIPPLE 0\n";
    if (!projectNote.empty()) {
        t += "  <NOTES 0 2\n";
        juce::StringArray lines;
        lines.addLines(juce::String(projectNote));
        for (const auto& l : lines) t += "    |" + l.toStdString() + "\n";
        t += "  >\n";
    }
    for (const auto& tr : tracks) {
        t += "  <TRACK {8E5B3C1A-0000-4000-8000-000000000001}\n";
        if (!tr.name.empty()) t += "    NAME \"" + tr.name + "\"\n";
        t += "    PEAKCOL 16576\n";
        if (!tr.note.empty()) {
            t += "    <NOTES 0 2\n";
            juce::StringArray lines;
            lines.addLines(juce::String(tr.note));
            for (const auto& l : lines) t += "      |" + l.toStdString() + "\n";
            t += "    >\n";
        }
        if (!tr.pluginState.empty()) {
            t += "    <FXCHAIN\n      SHOW 0\n      <VST \"VST3: KV Parvane (Kelvane Audio)\" \"KV Parvane.vst3\" 0 \"\" 1{ABCDEF}\n";
            // Base64 contains no angle bracket or bar, so none of these lines can be taken for the
            // start or end of a block.
            t += base64(tr.pluginState, 128, "        ");
            t += "      >\n      FLOATPOS 0 0 0 0\n    >\n";
        }
        t += "  >\n";
    }
    t += ">\n";
    return t;
}

// JUCE deletes the target when it is given zero bytes, so an empty file has to be made with
// create() instead.
bool writeFile(const juce::File& f, const Bytes& bytes) {
    f.getParentDirectory().createDirectory();
    return f.replaceWithData(bytes.data(), bytes.size());
}

juce::File freshDirectory(const juce::File& parent, const char* prefix) {
    std::string path = (parent.getFullPathName() + "/" + prefix + "-XXXXXX").toStdString();
    // mkdtemp replaces the six X in place, which is why the path is a writable string and is read
    // back afterwards.
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("cannot make a folder in " + parent.getFullPathName().toStdString() + ": " +
                                 std::strerror(errno));
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

bool sharedDirectory(const juce::File& dir) {
    std::error_code ec;  // a folder made by another process meanwhile is no error
    // The error code is left unread; whether the folder exists afterwards decides the result.
    std::filesystem::create_directories(dir.getFullPathName().toStdString(), ec);
    return dir.isDirectory();
}

TempDir::TempDir(const char* prefix)
    : dir(freshDirectory(juce::File::getSpecialLocation(juce::File::tempDirectory), prefix)) {}

TempDir::~TempDir() { dir.deleteRecursively(); }

juce::File TempDir::write(const char* path, const Bytes& bytes) const {
    const auto f = dir.getChildFile(path);
    writeFile(f, bytes);
    return f;
}

namespace {

// The thread's rchar as the kernel shows it before this read, and the bytes this read itself
// added to it; -1 when there is no count.
juce::int64 threadRchar(juce::int64& ownRead) {
    ownRead = 0;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    // One byte stays free for the zero that strstr needs.
    const ssize_t n = ::read(fd, text, sizeof text - 1);  // the whole file in one read
    ::close(fd);
    if (n <= 0) return -1;
    ownRead = n;
    text[n] = '\0';
    const char* at = std::strstr(text, "rchar: ");
    return at == nullptr ? -1 : juce::int64(std::strtoll(at + 7, nullptr, 10));
}

}  // namespace

ThreadReadCounter::ThreadReadCounter() {
    juce::int64 own = 0;
    const auto r = threadRchar(own);
    // The shown count lacks the read that fetched it, so that is added: 1000 shown by a read of
    // 100 bytes gives a start of 1100.
    start_ = r < 0 ? -1 : r + own;
}

juce::int64 ThreadReadCounter::bytes() const {
    juce::int64 own = 0;
    const auto r = threadRchar(own);
    if (start_ < 0 || r < 0) return -1;
    // With that start and nothing else read, the first call sees 1100 and returns 0. The second
    // sees 1200 and again returns 0, because the first call's 100 bytes are in ownReads_ by then.
    const auto read = r - start_ - ownReads_;
    ownReads_ += own;
    return read;
}

}  // namespace notes_fixtures

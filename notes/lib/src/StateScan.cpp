// Finding the notes plug-in's state records in raw bytes and inside base64 text.
#include "notes/DawNoteImport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dawnotes {
namespace {

constexpr char kCurrentType[] = "PARVANE";
constexpr char kLegacyType[] = "DORODIR";
constexpr size_t kTypeBytes = 8;  // name and its zero byte
constexpr size_t kMaxParseBytes = 0x100000;
constexpr int kMinRunChars = 12;
constexpr int kMaxLineStarts = 200;
constexpr size_t kMaxLineChars = 65536;
constexpr int kMaxTreeDepth = 32;
// JUCE looks up every property name among those already read, so a tree with very many
// properties costs time quadratic in their number; a record has about a dozen.
constexpr int kMaxProperties = 256;

// Mirrors what JUCE's stream reader does with the same bytes (it reads zeros past the end), and
// refuses counts that would make it reserve or loop more than the bytes could ever hold.
class TreeWalk {
public:
    TreeWalk(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    // Walks one tree as JUCE reads it: false when a count is out of bounds; valid tells whether
    // JUCE got a tree at all (an empty type name ends the parent's list of children).
    bool tree(int depth, bool& valid) {
        valid = false;
        if (depth > kMaxTreeDepth) return false;
        if (!nonEmptyString()) return true;
        valid = true;
        const int props = compressedInt();
        if (props < 0) return true;
        if (props > kMaxProperties || !fits(props)) return false;
        for (int i = 0; i < props && !atEnd(); ++i)
            if (nonEmptyString() && !value(depth + 1, false)) return false;  // JUCE reads no value for an empty name
        const int children = compressedInt();
        if (!fits(children)) return false;
        for (int i = 0; i < children && !atEnd(); ++i) {
            bool childValid = false;
            if (!tree(depth + 1, childValid)) return false;
            if (!childValid) return true;
        }
        return true;
    }

    size_t consumed() const { return pos_; }

private:
    bool atEnd() const { return pos_ >= n_; }
    size_t left() const { return n_ - pos_; }
    bool fits(int count) const { return count <= 0 || size_t(count) <= left(); }

    uint8_t byte() { return atEnd() ? 0 : p_[pos_++]; }
    void skip(size_t k) { pos_ = k >= left() ? n_ : pos_ + k; }

    bool nonEmptyString() {
        const size_t start = pos_;
        const void* z = atEnd() ? nullptr : std::memchr(p_ + pos_, 0, left());
        pos_ = z ? size_t(static_cast<const uint8_t*>(z) - p_) + 1 : n_;
        return pos_ > start + 1;
    }

    int compressedInt() {
        const uint8_t size = byte();
        const int k = size & 0x7f;
        if (size == 0 || k > 4) return 0;
        if (size_t(k) > left()) { pos_ = n_; return 0; }
        uint32_t v = 0;
        for (int i = 0; i < k; ++i) v |= uint32_t(p_[pos_ + size_t(i)]) << (8 * i);
        pos_ += size_t(k);
        const int num = int(v);
        return (size >> 7) ? -num : num;
    }

    // When a name repeats, JUCE compares the arrays element by element, and a NaN element compared
    // with a text goes through JUCE's double-to-text conversion, whose int cast NaN overflows.
    bool value(int depth, bool inArray) {
        if (depth > kMaxTreeDepth) return false;
        const int bytes = compressedInt();
        if (bytes <= 0) return true;
        switch (byte()) {
            case 1: skip(4); return true;                  // int
            case 2: case 3: return true;                   // bools
            case 4:                                        // double
                if (inArray && isNaNAhead()) return false;
                skip(8);
                return true;
            case 6: skip(8); return true;                  // int64
            case 5: skip(size_t(bytes) - 1); return true;  // string: bounded by the stream
            case 7: {                                      // array
                const int count = compressedInt();
                if (!fits(count)) return false;
                for (int i = 0; i < count && !atEnd(); ++i)
                    if (!value(depth + 1, true)) return false;
                return true;
            }
            case 8:  // blob: JUCE allocates it whole first, and compares empty ones through memcmp(nullptr)
                if (bytes == 1 || size_t(bytes) - 1 > left()) return false;
                skip(size_t(bytes) - 1);
                return true;
            default: skip(size_t(bytes) - 1); return true;
        }
    }

    // JUCE reads a double cut short by the end as 0.
    bool isNaNAhead() const {
        if (left() < 8) return false;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | p_[pos_ + size_t(i)];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return std::isnan(d);
    }

    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

bool isB64(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '/' || c == '_';
}
int b64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}
bool isRunSpace(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool typeAt(const uint8_t* p, size_t left, const char* type) {
    return left >= kTypeBytes && std::memcmp(p, type, kTypeBytes) == 0;  // includes the zero byte
}

juce::String propertyText(const juce::ValueTree& t, const char* name) {
    const auto& v = t.getProperty(juce::Identifier(name));
    if (v.isDouble() && !std::isfinite(double(v))) return {};  // JUCE's text of NaN or infinity is undefined
    return wellFormedText(v.toString());
}

juce::int64 decimalOrZero(const juce::String& s) {
    const auto t = s.trim();
    if (t.isEmpty() || !t.containsOnly("-0123456789") || t.lastIndexOfChar('-') > 0 || t == "-") return 0;
    return t.getLargeIntValue();
}

void scanRaw(const uint8_t* data, size_t size, std::vector<LegacyState>& out, bool includeCurrent) {
    // Records of a real project never overlap, so walking and reading them costs the file's size
    // once. Crafted candidates nested inside one another would each walk up to 1 MiB; past twice
    // the buffer's size in walked bytes the scan stops, which keeps it linear.
    size_t budget = 2 * size + kMaxParseBytes;
    for (size_t k = 0; k < size && budget > 0; ++k) {
        const uint8_t c = data[k];
        if (c != 'D' && c != 'P') continue;
        const size_t left = size - k;
        if (!typeAt(data + k, left, kLegacyType) && !(includeCurrent && typeAt(data + k, left, kCurrentType)))
            continue;
        const size_t n = std::min(left, kMaxParseBytes);
        TreeWalk walk(data + k, n);
        bool valid = false;
        const bool safe = walk.tree(0, valid);
        budget -= std::min(budget, walk.consumed());
        if (!safe) continue;
        const auto tree = juce::ValueTree::readFromData(data + k, n);
        const auto type = tree.getType().toString();
        if (type != kLegacyType && type != kCurrentType) continue;
        if (!tree.hasProperty("note") && !tree.hasProperty("version")) continue;
        LegacyState s;
        s.legacy = type == kLegacyType;
        s.note = propertyText(tree, "note");
        s.trackName = propertyText(tree, "trackName");
        if (s.trackName.isEmpty()) s.trackName = propertyText(tree, "hostTrackName");
        const auto colour = propertyText(tree, "trackColour");
        if (colour.length() == 6 && colour.containsOnly("0123456789abcdefABCDEF"))
            s.colour = juce::Colour(uint32_t(("FF" + colour).getHexValue32()));
        s.projectId = propertyText(tree, "projectId");
        s.projectNote = propertyText(tree, "projectNote");
        s.projectNoteTime = decimalOrZero(propertyText(tree, "projectNoteTime"));
        s.albumPath = propertyText(tree, "albumPath");
        s.albumSong = propertyText(tree, "albumSong");
        out.push_back(std::move(s));
    }
}

std::string decodeBase64Run(const char* text, size_t length) {
    std::string out;
    out.reserve(length / 4 * 3 + 3);
    uint32_t acc = 0;
    int filled = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = uint8_t(text[i]);
        if (c == '=') {
            if (filled == 3) {
                out.push_back(char(acc >> 10));
                out.push_back(char(acc >> 2));
            } else if (filled == 2) {
                out.push_back(char(acc >> 4));
            }
            acc = 0;
            filled = 0;
            continue;
        }
        const int v = b64Value(c);
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        if (++filled == 4) {
            out.push_back(char(acc >> 16));
            out.push_back(char(acc >> 8));
            out.push_back(char(acc));
            acc = 0;
            filled = 0;
        }
    }
    return out;
}

void scanDecoded(const char* text, size_t length, std::vector<LegacyState>& out, bool includeCurrent) {
    const auto bytes = decodeBase64Run(text, length);
    scanRaw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, includeCurrent);
}

juce::String unquote(juce::String s) {
    if (s.startsWithChar('"') || s.startsWithChar('\'') || s.startsWithChar('`'))
        return s.length() >= 2 ? s.substring(1, s.length() - 1) : juce::String();
    return s;
}

// The NAME of the Reaper track block that the run at 'end' sits in, if it comes before any
// nested block. Runs are asked for in file order, so the search for "<TRACK" and the walk over the
// track's lines go on from where the previous run left them: many runs in one long track cost one
// pass over it.
class ReaperTrackNames {
public:
    explicit ReaperTrackNames(const uint8_t* data) : data_(data) {}

    juce::String before(size_t end) {
        static constexpr char kTrack[] = "<TRACK";
        constexpr size_t tl = sizeof(kTrack) - 1;
        if (end < tl) return {};
        // The last "<TRACK" lying wholly before end.
        const size_t from = searchedTo_ >= tl ? searchedTo_ - tl + 1 : 0;
        for (size_t at = from; at + tl <= end;) {
            const void* hit = ::memmem(data_ + at, end - at, kTrack, tl);
            if (!hit) break;
            const size_t h = size_t(static_cast<const uint8_t*>(hit) - data_);
            if (!haveTrack_ || h != track_) {
                track_ = h;
                haveTrack_ = true;
                lineAt_ = std::string::npos;  // this track's lines are not walked yet
                lfFrom_ = h;
                settled_ = false;
            }
            at = h + 1;
        }
        searchedTo_ = std::max(searchedTo_, end);
        if (!haveTrack_) return {};
        if (settled_) return name_;
        if (lineAt_ == std::string::npos) {
            const size_t from = std::max(track_, lfFrom_);
            const void* lf = from < end ? std::memchr(data_ + from, '\n', end - from) : nullptr;
            if (!lf) {
                lfFrom_ = std::max(from, end);
                return {};
            }
            lineAt_ = size_t(static_cast<const uint8_t*>(lf) - data_) + 1;
        }
        // Lines wholly before end are settled for good; the last one, cut by end, is looked at
        // again next time.
        size_t pos = lineAt_;
        while (pos < end) {
            const size_t lineStart = pos;
            while (pos < end && (data_[pos] == ' ' || data_[pos] == '\t')) ++pos;
            const void* next = std::memchr(data_ + pos, '\n', end - pos);
            const size_t lineEnd = next ? size_t(static_cast<const uint8_t*>(next) - data_) : end;
            if (lineEnd - pos >= 5 && std::memcmp(data_ + pos, "NAME ", 5) == 0) {
                const auto name = unquote(textFromBytes(data_ + pos + 5, lineEnd - pos - 5).trim());
                if (next) settle(name);
                return name;
            }
            if (pos < end && data_[pos] == '<') {
                settle({});
                return {};
            }
            if (!next) {
                lineAt_ = lineStart;
                break;
            }
            pos = lineEnd + 1;
            lineAt_ = pos;
        }
        return {};
    }

private:
    void settle(const juce::String& name) {
        name_ = name;
        settled_ = true;
    }
    const uint8_t* data_;
    size_t searchedTo_ = 0, track_ = 0, lineAt_ = std::string::npos, lfFrom_ = 0;
    bool haveTrack_ = false, settled_ = false;
    juce::String name_;
};

}  // namespace

bool valueTreeLooksSafe(const void* data, size_t size) {
    if (data == nullptr || size == 0) return true;
    bool valid = false;
    return TreeWalk(static_cast<const uint8_t*>(data), size).tree(0, valid);
}

std::vector<LegacyState> findLegacyStates(const void* data, size_t size, bool includeCurrent) {
    std::vector<LegacyState> found;
    if (data == nullptr || size == 0) return found;
    const auto* p = static_cast<const uint8_t*>(data);
    scanRaw(p, size, found, includeCurrent);

    // Byte classes of the run walk: 0 other, 1 base64 or '=', 2 white space inside a run.
    static const auto kClass = [] {
        std::array<uint8_t, 256> c{};
        for (int b = 0; b < 256; ++b)
            c[size_t(b)] = (isB64(uint8_t(b)) || b == '=') ? 1 : isRunSpace(uint8_t(b)) ? 2 : 0;
        return c;
    }();
    ReaperTrackNames reaperNames(p);
    size_t i = 0;
    while (i < size) {
        if (kClass[p[i]] != 1) { ++i; continue; }
        const size_t start = i;
        int counted = 0;
        for (uint8_t k; i < size && (k = kClass[p[i]]) != 0; ++i) counted += k == 1;
        const size_t end = i;
        ++i;  // the byte that ended the run starts nothing
        if (counted < kMinRunChars) continue;

        std::vector<LegacyState> run;
        const auto* text = reinterpret_cast<const char*>(p);
        scanDecoded(text + start, end - start, run, includeCurrent);
        // A line start at which the whole decoding had no group open decodes to bytes the
        // whole run already held, so scanning them again finds nothing new: it still counts as
        // a try but is not decoded.
        int tries = 0;
        int open = 0;
        for (size_t k = start; run.empty() && k < end && tries < kMaxLineStarts; ++k) {
            if (p[k] == '=') open = 0;
            else if (isB64(p[k])) open = (open + 1) % 4;
            if (p[k] != '\n') continue;
            ++tries;
            if (open == 0) continue;
            scanDecoded(text + k + 1, std::min(end - (k + 1), kMaxLineChars), run, includeCurrent);
        }
        if (run.empty()) continue;
        juce::String trackName;
        bool named = false;
        for (auto& s : run) {
            if (s.trackName.isNotEmpty()) continue;
            if (!named) { trackName = reaperNames.before(start); named = true; }
            s.trackName = trackName;
        }
        for (auto& s : run) found.push_back(std::move(s));
    }

    // A record repeats a kept one with the same note and project note when their track names
    // match or its own is empty; kept records are looked up by those two texts.
    std::vector<LegacyState> kept;
    std::unordered_map<std::string, std::unordered_set<std::string>> keptNames;
    for (auto& s : found) {
        if (s.note.trim().isEmpty() && s.projectNote.trim().isEmpty()) continue;
        std::string key = s.note.toStdString();
        key += '\0';
        key += s.projectNote.toStdString();
        auto& names = keptNames[key];
        const bool repeat = !names.empty() && (s.trackName.isEmpty() || names.count(s.trackName.toStdString()) > 0);
        if (repeat) continue;
        names.insert(s.trackName.toStdString());
        kept.push_back(std::move(s));
    }
    return kept;
}

}  // namespace dawnotes

// Logic's RTF notes to plain text: a single pass that knows only the words that carry text.
#include "notes/DawNoteImport.h"

#include <cstring>
#include <string>
#include <vector>

namespace dawnotes {
namespace {

// Turns RTF into plain text and bytes of uncertain encoding into valid strings. rtfToPlainText
// walks the input once with a stack of skip flags, one per open group, and collects UTF-8 bytes
// that wellFormed repairs before JUCE gets them. textFromBytes and wellFormedText give the same
// repair to other text, with isStrictUtf8 as the short way for input that needs none. isStrictUtf8
// and wellFormed apply the same length and range rules, so these must change together.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Windows-1252 at 0x80..0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every byte sequence that is not well-formed UTF-8 becomes U+FFFD, so that plain bytes cut by a
// dropped fallback never reach the text as broken characters.
std::string wellFormed(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b = uint8_t(in[i]);
        // Length 0 marks bytes that cannot start a character: continuation bytes, 0xC0 and 0xC1,
        // and everything from 0xF5 up.
        int len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + size_t(len) <= in.size();
        uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = uint8_t(in[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Refuses characters written longer than needed, surrogate halves, and values above the
        // Unicode range.
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (ok && b == 0) {  // a zero byte would end the text early
            ++i;
            continue;
        }
        if (!ok) {
            appendUtf8(out, 0xFFFD);
            // Moves on by one byte only, so that a good character after a broken lead byte
            // survives: C3 41 becomes U+FFFD and then A.
            ++i;
            continue;
        }
        out.append(in, i, size_t(len));
        i += size_t(len);
    }
    return out;
}

// True when every sequence is well-formed UTF-8 (what wellFormed would leave unchanged).
bool isStrictUtf8(const char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const auto b = uint8_t(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int len = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (len == 0 || i + size_t(len) > n) return false;
        uint32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; ++k) {
            const auto cb = uint8_t(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        i += size_t(len);
    }
    return true;
}

}  // namespace

juce::String textFromBytes(const void* data, size_t size) {
    if (data == nullptr || size == 0) return {};
    const auto* p = static_cast<const char*>(data);
    // Most text is well-formed already and goes to JUCE without a repaired copy.
    if (std::memchr(p, 0, size) == nullptr && isStrictUtf8(p, size))
        return juce::String::fromUTF8(p, int(size));
    // Reached when there is a zero byte or a malformed sequence; the zero bytes are dropped and
    // the rest is replaced.
    const auto text = wellFormed(std::string(p, size));
    return juce::String::fromUTF8(text.data(), int(text.size()));
}

juce::String wellFormedText(const juce::String& text) {
    const char* raw = text.toRawUTF8();
    return textFromBytes(raw, std::strlen(raw));
}

juce::String rtfToPlainText(const juce::String& rtf) {
    const char* raw = rtf.toRawUTF8();
    const std::string in(raw, std::strlen(raw));
    const size_t n = in.size();
    std::string out;
    // The first entry stands for text outside any group and is never popped, so back() always has
    // an element.
    std::vector<bool> skipped{false};
    long long fallbackCount = 1;
    long long toDrop = 0;
    uint32_t pendingHigh = 0;  // a high surrogate waiting for its low half

    // A high half whose partner never came turns into one replacement character.
    auto flushHigh = [&] {
        if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
        pendingHigh = 0;
    };
    auto put = [&](uint32_t c) {
        flushHigh();
        appendUtf8(out, c);
    };
    auto putUnicode = [&](long long v) {
        if (v >= 0xD800 && v <= 0xDBFF) {
            flushHigh();
            pendingHigh = uint32_t(v);
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
            if (pendingHigh != 0) {
                // Joins the halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (uint32_t(v) - 0xDC00));
                pendingHigh = 0;
            } else {
                put(0xFFFD);
            }
        } else if (v < 0 || v > 0x10FFFF) {
            put(0xFFFD);
        } else {
            put(uint32_t(v));
        }
    };

    size_t i = 0;
    while (i < n) {
        const char c = in[i];
        const bool skip = skipped.back();
        // A nested group inherits the flag, so everything inside a skipped group is skipped too,
        // and the closing brace restores the outer state.
        if (c == '{') { skipped.push_back(skip); ++i; continue; }
        if (c == '}') { if (skipped.size() > 1) skipped.pop_back(); ++i; continue; }
        // Line breaks in the RTF source only wrap it; breaks in the text come from control words
        // or an escaped line break.
        if (c == '\r' || c == '\n') { ++i; continue; }
        if (c != '\\') {
            if (toDrop > 0) { --toDrop; ++i; continue; }
            const auto b = uint8_t(c);
            const size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            const size_t take = std::min(len, n - i);
            if (!skip) {
                flushHigh();
                out.append(in, i, take);
            }
            // In a skipped group the walk goes byte by byte, so the length a lead byte announces
            // cannot carry it past a closing brace.
            i += skip ? 1 : take;
            continue;
        }
        if (i + 1 >= n) break;  // trailing backslash
        const char d = in[i + 1];
        if (d == '\'') {
            const int hi = i + 2 < n ? hexDigit(in[i + 2]) : -1;
            const int lo = i + 3 < n ? hexDigit(in[i + 3]) : -1;
            if (!skip && toDrop == 0) {
                if (hi >= 0 && lo >= 0) {
                    const int byte = hi * 16 + lo;
                    // Outside 0x80 to 0x9F the byte equals its code point. For \'93 the byte is 9
                    // * 16 + 3 = 0x93, table entry 19, which is 0x201C. An entry of 0 puts out
                    // nothing.
                    const uint32_t ch = (byte >= 0x80 && byte <= 0x9F) ? kCp1252High[byte - 0x80] : uint32_t(byte);
                    if (ch != 0) put(ch);
                }
            } else if (toDrop > 0) {
                // A hex escape counts as one fallback character, although it takes four bytes.
                --toDrop;
            }
            i = std::min(n, i + 4);
            continue;
        }
        if (d == '\n' || d == '\r') { if (!skip) put('\n'); i += 2; continue; }
        if (d == '\\' || d == '{' || d == '}') { if (!skip) put(uint32_t(d)); i += 2; continue; }
        // Marks a destination that a reader may ignore if it does not know it; here the rest of
        // the group is skipped.
        if (d == '*') { skipped.back() = true; i += 2; continue; }
        if (!isLetter(d)) { i += 2; continue; }

        size_t j = i + 1;
        while (j < n && isLetter(in[j])) ++j;
        const std::string word = in.substr(i + 1, j - (i + 1));
        bool hasParam = false;
        long long param = 0;
        if (j < n && (in[j] == '-' || isDigit(in[j]))) {
            const bool negative = in[j] == '-';
            size_t k = j + 1;
            while (k < n && isDigit(in[k])) ++k;
            const size_t digitsFrom = negative ? j + 1 : j;
            // At most ten digits are evaluated, so v cannot overflow. A longer number is still
            // consumed but leaves the word without a parameter.
            if (k > digitsFrom && k - digitsFrom <= 10) {
                long long v = 0;
                for (size_t q = digitsFrom; q < k; ++q) v = v * 10 + (in[q] - '0');
                if (negative) v = -v;
                hasParam = v >= INT32_MIN && v <= INT32_MAX;
                param = v;
            }
            j = k;
        }
        // One space after a control word belongs to the word; a second one is text.
        if (j < n && in[j] == ' ') ++j;
        i = j;

        // These groups hold tables, metadata or picture data, not note text.
        if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict") {
            skipped.back() = true;
            continue;
        }
        if (skip) continue;
        if (word == "par" || word == "line") put('\n');
        else if (word == "tab") put('\t');
        else if (word == "uc" && hasParam) fallbackCount = param;
        else if (word == "u" && hasParam) {
            // RTF writes the value as a signed 16-bit number, so larger units appear negative:
            // -10179 + 65536 = 55357, the high half D83D.
            putUnicode(param < 0 ? param + 65536 : param);
            // Dropped fallback characters do not pass through put, so a waiting high half survives
            // them until its low half arrives.
            toDrop = fallbackCount > 0 ? fallbackCount : 0;
        }
    }
    // The text may end while a high half still waits.
    flushHigh();
    const auto text = wellFormed(out);
    return juce::String::fromUTF8(text.data(), int(text.size())).trim();
}

}  // namespace dawnotes

/*
 * Appends JSON text to a caller's string, in a compact form and an indented one that share the
 * same number and string writers. append_pretty() lays out non-empty arrays and objects itself and
 * hands the rest to appendCompact(), so both forms agree on scalars. Floating-point values end in
 * appendShortest(), which rearranges the digits that std::to_chars gives. utf8Length() is the one
 * UTF-8 check behind both valid_utf8(), which refuses bad bytes, and append_string(), which
 * replaces them.
 */
#include "tamsel/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tamsel::json {
namespace {

// Lays out the shortest round-trip digits the way the page's JSON reader expects them:
// plain decimals within a sensible range (a whole number keeps ".0"), otherwise
// scientific with a bare exponent ("1e21", "1.5e-7").
template <class F>
void appendShortest(std::string& out, F v, int maxPlain, int minPlain) {
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back to the same
    // F, so a float must not be widened to double before this call.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) {
        out += "null";
        return;
    }
    std::string_view sci(buf, std::size_t(end - buf));
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::string_view expText = sci.substr(e + 1);
    // std::from_chars accepts a minus sign but not the plus that to_chars writes, as in 1e+16.
    if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int length = int(digits.size());
    // For 1250 the text is 1.25e+03: digits 125, length 3, exp10 3, so k is 1 and kk is 4.
    const int k = exp10 - (length - 1);  // value = digits * 10^k
    const int kk = length + k;           // position of the decimal point
    if (negative) out += '-';
    // Whole numbers: 1250 appends one zero and gives 1250.0. Zero also comes here, with k 0 and kk
    // 1, as 0.0 or -0.0.
    if (0 <= k && kk <= maxPlain) {
        out += digits;
        out.append(std::size_t(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= maxPlain) {
        // The point falls inside the digits: 1.25 has k -2 and kk 1, so 1 goes before it and 25
        // after.
        out += digits.substr(0, std::size_t(kk));
        out += '.';
        out += digits.substr(std::size_t(kk));
    } else if (minPlain < kk && kk <= 0) {
        // 0.00123 has digits 123 and kk -2, so two zeros follow the point.
        out += "0.";
        out.append(std::size_t(-kk), '0');
        out += digits;
    } else {
        // As doubles, 3.5e-7 has kk -6 and 1e16 has kk 17; both lie outside the plain range and
        // come out as 3.5e-7 and 1e16.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

template <class I>
void appendInteger(std::string& out, I v) {
    // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void appendCompact(std::string& out, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null: out += "null"; break;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case T::number_integer: appendInteger(out, v.get<std::int64_t>()); break;
    // Kept apart from the signed case, because values above 9223372036854775807 would turn
    // negative as int64.
    case T::number_unsigned: appendInteger(out, v.get<std::uint64_t>()); break;
    case T::number_float: append_double(out, v.get<double>()); break;
    case T::string: append_string(out, v.get_ref<const std::string&>()); break;
    case T::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            appendCompact(out, e);
        }
        out += ']';
        break;
    }
    case T::object: {
        out += '{';
        bool first = true;
        // nlohmann::json keeps its members in a std::map, which gives the ascending key order.
        for (const auto& [key, e] : v.items()) {
            if (!first) out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            appendCompact(out, e);
        }
        out += '}';
        break;
    }
    default: out += "null"; break;  // binary and discarded values never reach the writer
    }
}

void indent(std::string& out, int level) { out.append(std::size_t(level) * 2, ' '); }

}  // namespace

// The same layout rules as the page side's JSON number writer: plain decimals for
// 1e-5 <= |v| < 1e16 (doubles) and 1e-6 <= |v| < 1e13 (floats), else scientific.
void append_double(std::string& out, double v) { appendShortest(out, v, 16, -5); }
void append_float(std::string& out, float v) { appendShortest(out, v, 13, -6); }

void append_optional(std::string& out, const std::optional<double>& v) {
    if (v) append_double(out, *v);
    else out += "null";
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid there.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1Fu; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0Fu; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07u; }
    else return 0;
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // inside s.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (d & 0x3Fu);
    }
    // The bit patterns alone would let through overlong forms such as C0 80, surrogates such as ED
    // A0 80, and values past the end of Unicode.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8Length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A file name that is not UTF-8 (possible on Linux) still gives valid JSON.
            const std::size_t len = utf8Length(s, i);
            if (len == 0) {
                // One replacement for each bad byte; the next byte is then tried afresh, so valid
                // text after a stray byte survives.
                out += "\xEF\xBF\xBD";  // U+FFFD
                i += 1;
            } else {
                out.append(s.substr(i, len));
                i += len;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // JSON forbids raw control bytes in strings, so those without a short escape get the
            // four-digit form.
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

std::string compact(const nlohmann::json& value) {
    std::string out;
    appendCompact(out, value);
    return out;
}

// The caller has already written the indent or the key in front of the value, so only the inner
// lines and the closing bracket are indented here.
void append_pretty(std::string& out, const nlohmann::json& v, int level) {
    if (v.is_array() && !v.empty()) {
        out += "[\n";
        std::size_t i = 0;
        for (const auto& e : v) {
            indent(out, level + 1);
            append_pretty(out, e, level + 1);
            // i counts the elements written so far, so the last one gets no comma.
            out += ++i < v.size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += ']';
    } else if (v.is_object() && !v.empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, e] : v.items()) {
            indent(out, level + 1);
            append_string(out, key);
            out += ": ";
            append_pretty(out, e, level + 1);
            out += ++i < v.size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += '}';
    } else {
        appendCompact(out, v);
    }
}

std::string describe_unexpected(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    // The nlohmann parser stores 5 as unsigned and -5 as signed; both are described as an integer.
    switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_float: {
        std::string s = "floating point `";
        // Written as in the replies, so 5.0 keeps its ".0" and is not mistaken for an integer.
        append_double(s, v.get<double>());
        return s + "`";
    }
    case T::string: {
        std::string s = "string ";
        append_string(s, v.get_ref<const std::string&>());
        return s;
    }
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "value";
    }
}

}  // namespace tamsel::json

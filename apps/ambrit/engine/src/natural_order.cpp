/*
 * Compares names the way people number them, ignoring ASCII case and reading runs of digits as
 * numbers, so "track 2" comes before "track 10".
 */
#include "ambrit/natural_order.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// tolower of the C locale, applied to the unsigned byte and read back as a signed byte.
signed char lowered(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<signed char>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
}
}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t j = 0, i = 0;
    while (j < a.size() && i < b.size()) {
        if (isDigit(a[j]) && isDigit(b[i])) {
            std::size_t ea = j, eb = i;
            while (ea < a.size() && isDigit(a[ea])) ++ea;
            while (eb < b.size() && isDigit(b[eb])) ++eb;
            // Leading zeros don't count, but the last digit stays, so "000" is compared as "0".
            std::size_t sa = j, sb = i;
            while (sa < ea - 1 && a[sa] == '0') ++sa;
            while (sb < eb - 1 && b[sb] == '0') ++sb;
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // digit by digit. Nothing is converted, so no run can overflow.
            const std::size_t la = ea - sa, lb = eb - sb;
            if (la != lb) return la < lb;
            const int c = std::memcmp(a.data() + sa, b.data() + sb, la);
            if (c != 0) return c < 0;
            j = ea;
            i = eb;
            continue;
        }
        // Bytes from 0x80 up are negative here and sort before ASCII.
        const signed char x = lowered(a[j]), y = lowered(b[i]);
        if (x != y) return x < y;
        ++j;
        ++i;
    }
    const std::size_t ra = a.size() - j, rb = b.size() - i;
    if (ra != rb) return ra < rb;
    // Names equal so far, such as "02" and "2", are ordered by raw bytes; just identical names
    // tie.
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

}  // namespace kelvane

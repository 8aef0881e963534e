// UTF-8 helpers shared by the text and PDF exports.
#pragma once

#include <cstddef>
#include <string_view>

namespace horvel::exportfmt {

// Characters in a UTF-8 string: every byte that does not continue a sequence.
inline size_t codePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace horvel::exportfmt

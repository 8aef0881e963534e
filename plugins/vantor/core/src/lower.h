// ASCII lower-casing for matching names, vendors and declared words.
#pragma once

#include <cctype>
#include <string>

namespace pc {

inline std::string Lower(std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace pc

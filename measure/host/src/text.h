#pragma once
// Helpers of the host's tab-separated line formats (catalog file, scan helper answer).
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::host {

// Fields of one line cut at every tab; never empty (an empty line is one empty field).
std::vector<std::string> split(std::string_view line);

// A field as written: tabs, line feeds and carriage returns become spaces, since the
// formats never escape.
std::string cleanField(std::string_view field);

// ASCII lower case; other bytes stay.
std::string asciiLower(std::string_view text);

}  // namespace kelvane::host

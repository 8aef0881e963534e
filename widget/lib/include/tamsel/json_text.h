#pragma once
// The exact JSON byte forms the widget writes: compact replies to the page and the
// indented settings file. Numbers are written locale-independently in their shortest
// round-trip form; a whole float keeps a trailing ".0"; non-finite values are null.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::json {

void append_double(std::string& out, double v);       // shortest form reading back to v
void append_float(std::string& out, float v);         // shortest form reading back to v as float
void append_optional(std::string& out, const std::optional<double>& v);  // null when absent
void append_string(std::string& out, std::string_view s);  // quoted, with escapes
bool valid_utf8(std::string_view s);  // well-formed UTF-8: no overlongs, surrogates or stray bytes

// Writes any value compactly ("{"a":1,"b":[true,null]}"); object members in ascending
// byte order of their keys.
std::string compact(const nlohmann::json& value);

// Appends value indented two spaces per level, starting at the given level; used for the
// settings file. Empty objects and arrays are written {} and [].
void append_pretty(std::string& out, const nlohmann::json& value, int level);

// serde-style description of a value's type for argument errors: "integer `5`",
// "string \"x\"", "null", "sequence", "map", "boolean `true`", "floating point `1.5`".
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace tamsel::json

#pragma once
// Small operating-system queries of the measurement app.
#include <string>
#include <string_view>

namespace sk_sys {

// The user's first preferred language ("de-DE", "en", ...), or empty when none is set.
std::string systemLanguage();

// Full path of a file in the program's resources folder, or empty when there is none.
// Whether the file exists is not checked.
std::string bundleResource(std::string_view name);

}  // namespace sk_sys

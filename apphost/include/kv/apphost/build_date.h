#pragma once
// The build date as every About card of the suite shows it. Pure function, no state; kept
// apart from the app shell so that plug-ins can show it without the app host.
#include <string>

namespace kv::apphost {

// "Dec 7 2026" from the compiler's __DATE__ text "Dec  7 2026": blanks between the words
// become one, none lead or trail; null or blank text gives "".
std::string BuildDate(const char* compilerDate);

}  // namespace kv::apphost

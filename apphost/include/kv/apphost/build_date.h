#pragma once
// The build date as every About card of the suite shows it. Kept apart from the app shell so
// that plug-ins can show it without the app host.
#include <string>

namespace kv::apphost {

// "Dec 7 2026" from the compiler's __DATE__ text "Dec  7 2026": blanks between the words
// become one, none lead or trail; null or blank text gives "". Pure function, no state.
std::string BuildDate(const char* compilerDate);

// The compiler date text an About card reads: own (the caller's __DATE__) unless a
// CompilerDateOverride is in place, so that a test can give a card a day below the 10th,
// which the compiler writes with two blanks.
const char* CompilerDate(const char* own);

// While it lives, CompilerDate answers text (which must outlive it) instead of the caller's
// own date. One at a time; the main thread's tests only.
class CompilerDateOverride {
public:
    explicit CompilerDateOverride(const char* text);
    ~CompilerDateOverride();
    CompilerDateOverride(const CompilerDateOverride&) = delete;
    CompilerDateOverride& operator=(const CompilerDateOverride&) = delete;
};

}  // namespace kv::apphost

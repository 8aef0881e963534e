/*
 * Squeezes the compiler's date text and lets a test replace it through one process-wide atomic
 * pointer, which is borrowed and never copied.
 */
#include "kv/apphost/build_date.h"

#include <atomic>

namespace kv::apphost {

namespace {
std::atomic<const char*> gOverride{nullptr};
}  // namespace

std::string BuildDate(const char* compilerDate) {
    std::string out;
    bool blank = false;
    for (const char* p = compilerDate; p && *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            blank = true;
            continue;
        }
        // A blank is written only once another character follows, so "Dec  7 2026" gives "Dec 7
        // 2026" and trailing blanks vanish.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

const char* CompilerDate(const char* own) {
    const char* text = gOverride.load();
    return text ? text : own;
}

CompilerDateOverride::CompilerDateOverride(const char* text) { gOverride.store(text); }

CompilerDateOverride::~CompilerDateOverride() { gOverride.store(nullptr); }

}  // namespace kv::apphost

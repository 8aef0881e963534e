#include "kv/apphost/build_date.h"

namespace kv::apphost {

std::string BuildDate(const char* compilerDate) {
    std::string out;
    bool blank = false;
    for (const char* p = compilerDate; p && *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

}  // namespace kv::apphost

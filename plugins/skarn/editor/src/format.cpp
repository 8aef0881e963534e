/*
 * Turns levels into display text and typed text back into numbers. ParseTypedNumber accepts the
 * typographic minus that FormatDb writes, so printed values can be typed back in.
 */
#include "skarn/ui/format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace skarn::ui {

double RoundHalfAway(double v) { return std::round(v); }

std::string FormatDb(float value, bool plusSign, int decimals) {
    const float s = std::pow(10.0f, float(decimals));
    const float scaled = value * s;
    // The offset is the float just below one half, so a value slightly under a half is not lifted
    // to the next step. With one decimal, -6.25 scales to -62.5 and prints as -6.3.
    const float offset = std::copysign(0.49999997f, scaled);
    float r = std::trunc(scaled + offset) / s;
    if (r == 0) r = 0;  // no "-0"
    char buf[24];
    if (plusSign && r > 0) std::snprintf(buf, sizeof buf, "+%.*f", decimals, double(r));
    else std::snprintf(buf, sizeof buf, "%.*f", decimals, double(r));
    std::string out = buf;
    if (!out.empty() && out[0] == '-') out.replace(0, 1, "\xE2\x88\x92");
    return out;
}

bool ParseTypedNumber(const char* text, double& out) {
    if (!text) return false;
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (std::strncmp(p, "\xE2\x88\x92", 3) == 0) {
            s += '-';
            p += 2;
        } else if (*p == ',') {
            s += '.';
        } else {
            s += *p;
        }
    }
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    s = s.substr(a);
    // A leading number, the rest ignored; words such as "nan" or "inf" are no number.
    const char c0 = s[0];
    if (!(std::isdigit(static_cast<unsigned char>(c0)) || c0 == '.' || c0 == '-' || c0 == '+')) return false;
    // The C locale keeps the dot as decimal sign whatever the process locale is; created once and
    // reused.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, cLocale);
    if (end == s.c_str()) return false;
    // Rejects overflow such as 1e999 and a "-inf" that passed the first-character test; out stays
    // unchanged.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace skarn::ui

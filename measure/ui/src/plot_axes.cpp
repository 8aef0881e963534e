// Tick values, tick labels and the sticky value ranges of the plot panels.
#include "sk_ui/plot_axes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace sk_ui {

namespace detail {

namespace {

// std::to_chars prints like printf in the C locale; the buffer grows until the text fits,
// so even "%.0f" of 1e308 comes out whole.
template <typename Print>
std::string Grow(Print print) {
    // The first try has room for 64 characters, which covers ordinary axis numbers without a
    // second pass.
    std::string out(64, '\0');
    for (;;) {
        const std::to_chars_result r = print(out.data(), out.data() + out.size());
        if (r.ec == std::errc{}) {
            out.resize(size_t(r.ptr - out.data()));
            return out;
        }
        // to_chars reports an error when the text does not fit. For 1e308 with no decimals, 309
        // digits, the size goes 64, 128, 256, 512.
        out.resize(out.size() * 2);
    }
}

}  // namespace

// NaN and the infinities are spelled out here, so every NaN reads "nan", whatever its sign bit.
std::string FixedText(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return Grow([&](char* a, char* b) { return std::to_chars(a, b, x, std::chars_format::fixed, decimals); });
}

std::string GeneralText(double x, int precision) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return Grow([&](char* a, char* b) { return std::to_chars(a, b, x, std::chars_format::general, precision); });
}

}  // namespace detail

// Divides the range by n and rounds the step up to 1, 2, 2.5, 5 or 10 times a power of ten. For 0
// to 100 with count 4 the raw step is 25, g is 10 and the ticks are 0, 25, 50, 75, 100. An empty,
// reversed or NaN range gives no ticks.
std::vector<double> NiceTicks(double lo, double hi, int count) {
    std::vector<double> out;
    if (!(lo < hi) || count <= 0) return out;
    // Rounding the step up can leave too few ticks, so finer divisions are tried. For 1 to 9 with
    // count 2 the step is 5 and only 5 fits; n = 4 gives step 2 and the ticks 2, 4, 6, 8.
    for (int n = count; n <= count + 8; ++n) {
        out.clear();
        const double f = (hi - lo) / n;
        const double g = std::pow(10.0, std::floor(std::log10(f)));
        double s = 10 * g;
        if (g >= f) s = g;
        else if (2 * g >= f) s = 2 * g;
        else if (2.5 * g >= f) s = 2.5 * g;
        else if (5 * g >= f) s = 5 * g;
        if (!(s > 0) || !std::isfinite(s)) return {};
        // Far from zero a step can be lost in the rounding of m; the cap ends such a run.
        double m = std::ceil(lo / s - 1e-9) * s;
        // The tolerance of a billionth of a step keeps an end tick that rounding pushed just past
        // hi, and turns a near-zero remainder into a plain 0.
        for (int i = 0; i < 64 && m <= hi + s * 1e-9; ++i, m += s) out.push_back(std::fabs(m) < s * 1e-9 ? 0.0 : m);
        if (out.size() >= 3) return out;
    }
    return out;
}

// Examples: 12345 gives "12k", 1500 gives "1.5k", 250 gives "250" and 0.25 stays "0.25".
std::string AxisNumber(double x) {
    const double a = std::fabs(x);
    if (a >= 10000) return detail::FixedText(x / 1000, 0) + "k";
    if (a >= 1000) return detail::FixedText(x / 1000, 1) + "k";
    if (a >= 100 || std::floor(x) == x) return detail::FixedText(x, 0);
    return detail::GeneralText(x, 2);
}

// Rounds to three significant digits by printing and parsing back, so 1234.5 becomes 1230 and
// 0.30000000000000004 becomes 0.3. Callers use it before AxisNumber, whose whole-number test would
// fail on such residue.
double Tidy(double x) {
    if (!std::isfinite(x)) return x;
    const std::string s = detail::GeneralText(x, 3);
    double v = x;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// A sticky range is cut into equal parts with a line on both ends. SteppedRange makes its ranges
// four steps wide, so the quarters land on round values.
std::vector<double> PanelTicks(double lo, double hi, bool sticky, float panelHeight) {
    const int intervals = panelHeight >= 90 ? 4 : 2;
    if (!sticky) return NiceTicks(lo, hi, intervals);
    std::vector<double> out;
    for (int i = 0; i <= intervals; ++i) out.push_back(lo + i * (hi - lo) / intervals);
    return out;
}

std::string PlotKey(const kelvane::Plot& plot) {
    return plot.title + "|" + plot.yLabel + (plot.difference ? "|d" : "");
}

// Takes the smallest step for which four steps cover the data plus margin m. For -20 to 3 dB, step
// 6 needs five, step 12 needs three (-24 to 12).
std::pair<double, double> SteppedRange(double min, double max, bool degrees) {
    static constexpr std::array<double, 9> dbSteps{1, 2, 3, 6, 12, 24, 48, 96, 192};
    static constexpr std::array<double, 11> degSteps{15, 30, 45, 90, 180, 360, 720, 1440, 2880, 5760, 11520};
    const double m = degrees ? 2 : 0.5;
    const double span = degrees ? 180 : 12;
    const double* steps = degrees ? degSteps.data() : dbSteps.data();
    const size_t count = degrees ? degSteps.size() : dbSteps.size();
    for (size_t i = 0; i < count; ++i) {
        const double s = steps[i];
        const double lower = std::floor((min - m) / s) * s;
        const double upper = std::ceil((max + m) / s) * s;
        const double k = (upper - lower) / s;
        if (k > 4.000000001) continue;
        // Nearly flat data gets a minimum span of 12 dB or 180 degrees, centred on a multiple of a
        // quarter span. Data from -1 to 1 dB gives -6 to 6.
        if (upper - lower < span) {
            const double q = span / 4;
            double c = std::round((min + max) / 2 / q) * q;
            if (c + span / 2 < max + m) c += q;
            else if (c - span / 2 > min - m) c -= q;
            return {c - span / 2, c + span / 2};
        }
        const double mid = (min + max) / 2;
        // Spare steps may go below the data when that centres it better: -24 to 12 around a middle
        // of -8.5 becomes -36 to 12. A tie keeps the smaller shift.
        const int extra = int(std::round(4 - k));
        double best = lower, bestDist = std::fabs(lower + 2 * s - mid);
        for (int j = 1; j <= extra; ++j) {
            const double cand = lower - j * s;
            const double d = std::fabs(cand + 2 * s - mid);
            if (d < bestDist - 1e-9) {
                best = cand;
                bestDist = d;
            }
        }
        return {best, best + 4 * s};
    }
    return {min, max};
}

// Leaves lo and hi untouched when there is no finite point inside the plot's x range. With a null
// memory the range is computed afresh on each call.
void StickyRange(AxisMemory* memory, const std::string& key, const kelvane::Plot& plot, double& lo, double& hi) {
    if (plot.series.empty()) return;
    double mn = std::numeric_limits<double>::infinity(), mx = -mn;
    for (const kelvane::Series& s : plot.series)
        for (const kelvane::Point& p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < plot.xMin || p.x > plot.xMax) continue;
            mn = std::min(mn, p.y);
            mx = std::max(mx, p.y);
        }
    if (!(mn <= mx)) return;
    const bool degrees = plot.yLabel.find("degrees") != std::string::npos;
    const double m = degrees ? 2 : 0.5;
    const auto [newLo, newHi] = SteppedRange(mn, mx, degrees);
    if (memory) {
        const auto it = memory->find(key);
        if (it != memory->end()) {
            const auto [oldLo, oldHi] = it->second;
            // The remembered range stays while the data keeps its margin inside it and it is at
            // most twice as wide as a fresh one, so small changes do not make the axis jump.
            if (mn >= oldLo + m && mx <= oldHi - m && (oldHi - oldLo) - 1e-9 < 2 * (newHi - newLo)) {
                lo = oldLo;
                hi = oldHi;
                return;
            }
        }
        (*memory)[key] = {newLo, newHi};
    }
    lo = newLo;
    hi = newHi;
}

}  // namespace sk_ui

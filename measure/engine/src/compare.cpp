/*
 * Builds one comparison report from two reports of the same page. A's plots are walked in order
 * and are either copied, beside B's plot where there is one, or turned into an overlay of both
 * sets of curves, followed on request by a plot of A minus B. An optional level shift is worked
 * out before the overlay is filled, because B's curves, B's limits and the differences all depend
 * on it. Notes are collected on the way and appended once the plots have their final order.
 */
#include "kelvane/compare.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "kelvane/axis.h"
#include "kelvane/stereo.h"
#include "kelvane/translate.h"

namespace kelvane {

namespace {

// Plot titles and series names enter the note arguments with this marker in front; report names,
// numbers and units enter without it.
std::string key(const std::string& english) { return std::string(1, kKeyMarker) + english; }

// A new plot over A's axes: title, labels, scale, vertical lines and pairing, no data.
Plot sameAxes(const Plot& a) {
    Plot p;
    p.title = a.title;
    p.xLabel = a.xLabel;
    p.yLabel = a.yLabel;
    p.logX = a.logX;
    p.xLines = a.xLines;
    p.pairWithPrevious = a.pairWithPrevious;
    return p;
}

// Interpolation needs non-decreasing x; such data is neither matched nor differenced.
bool unsorted(const Series& s) {
    for (std::size_t i = 1; i < s.points.size(); ++i)
        if (s.points[i].x < s.points[i - 1].x) return true;
    return false;
}

// B's value at x, linear in x (in log x on a log-x plot); none outside B's span.
std::optional<double> valueAt(const Series& s, double x, bool logX) {
    const auto& pts = s.points;
    // Finds the first point not left of x, so where several points share that x the first one
    // supplies the value.
    const auto it = std::lower_bound(pts.begin(), pts.end(), x, [](const Point& p, double v) { return p.x < v; });
    if (it == pts.end()) return std::nullopt;
    double v;
    if (it->x == x) {
        v = it->y;
    } else {
        if (it == pts.begin()) return std::nullopt;
        const Point& p0 = *(it - 1);
        const Point& p1 = *it;
        double t;
        if (logX) {
            if (!(p0.x > 0 && x > 0 && p1.x > 0)) return std::nullopt;
            // Between 100 and 400, x = 200 gives log 2 / log 4 = 0.5, the halfway point on a log
            // axis, where linear interpolation would give a third.
            t = std::log(x / p0.x) / std::log(p1.x / p0.x);
        } else {
            t = (x - p0.x) / (p1.x - p0.x);
        }
        v = p0.y + (p1.y - p0.y) * t;
    }
    // A non-finite neighbour makes the result non-finite; callers then skip this x as they do one
    // outside the span.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Copy of a plot shown beside its partner in a comparison.
Plot sideCopy(const Plot& source, const std::string& name) {
    Plot p = source;
    p.titleDetail = name;
    // The name now stands in titleDetail, so the curves do not carry a prefix as well.
    for (Series& s : p.series) s.prefix.clear();
    return p;
}

// Numbers for series names, per overlay: a name's position in the order of first appearance.
struct NameNumbers {
    std::vector<std::string> names;
    // If A brings "L" and "R" they become 0 and 1; "R" from B is 1 again, and a further name
    // becomes 2. One instance serves both reports' curves and the differences, which keeps their
    // colours in step.
    std::int32_t operator()(const std::string& name) {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) return static_cast<std::int32_t>(it - names.begin());
        names.push_back(name);
        return static_cast<std::int32_t>(names.size() - 1);
    }
};

}  // namespace

namespace detail {

void deviationPlace(const std::string& xLabel, double x, std::string& value, std::string& unit) {
    // rfind with position 0 can match only at the start, so this tests for a prefix; the tests
    // below look anywhere in the label.
    if (xLabel.rfind("Frequency", 0) == 0) {
        if (x >= 1000) {
            // Three significant digits up to 99.9 kHz: 1234 gives 1.23 kHz and 12345 gives 12.3
            // kHz.
            value = fmt(x / 1000.0, x >= 10000 ? 1 : 2);
            unit = " kHz";
        } else {
            value = fmt(x, 0);
            unit = " Hz";
        }
    } else if (xLabel.find("/ ms") != std::string::npos) {
        value = fmt(x, 1);
        unit = " ms";
    } else if (xLabel.find("/ dBFS") != std::string::npos) {
        value = fmt(x, 0);
        unit = " dBFS";
    } else {
        value = fmtGeneral(x, 9);
        unit.clear();
    }
}

}  // namespace detail

Report compare(const Report& a, const Report& b, const CompareOptions& options) {
    if (a.page != b.page)
        throw std::invalid_argument(std::string("Cannot compare ") + pageName(a.page) + " with " + pageName(b.page));
    const std::size_t P = std::min(a.plots.size(), b.plots.size());
    if (P == 0) throw std::invalid_argument("Reports have different plot layouts");

    Report result;
    result.page = a.page;
    result.title = a.title;
    result.titleSuffix = a.titleSuffix + ": " + options.nameA + " vs " + options.nameB;
    result.provisional = a.provisional || b.provisional;
    result.comparison = true;

    Note head = Note("Largest difference {0} - {1}:", {options.nameA, options.nameB});
    head.childSeparator = " | ";
    std::vector<Note> shiftNotes;

    for (std::size_t i = 0; i < a.plots.size(); ++i) {
        const Plot& pa = a.plots[i];
        // Beyond the shorter report only plots matched by title can go on. The first other plot
        // ends the loop, which keeps b.plots[i] below within range.
        if (i >= P && !pa.matchByTitle) break;

        if (pa.matchByTitle) {
            const Plot* match = nullptr;
            // Plots of B without series or grid values are passed over, and if several titles
            // match, the last one is taken. Without a match A's copy stands alone.
            for (const Plot& pb : b.plots)
                if (pb.title == pa.title && (!pb.series.empty() || !pb.grid.values.empty())) match = &pb;
            Plot left = sideCopy(pa, options.nameA);
            for (Series& s : left.series) s.colour = 0;
            result.plots.push_back(std::move(left));
            if (match != nullptr) {
                Plot right = sideCopy(*match, options.nameB);
                right.pairWithPrevious = true;
                for (Series& s : right.series) s.colour = 1;
                result.plots.push_back(std::move(right));
            }
            continue;
        }

        const Plot& pb = b.plots[i];
        // One waterfall on either side is enough to rule out an overlay; both plots are then shown
        // whole with equal height.
        if (pa.waterfall || pb.waterfall) {
            Plot left = sideCopy(pa, options.nameA);
            left.heightWeight = 1.0f;
            Plot right = sideCopy(pb, options.nameB);
            right.heightWeight = 1.0f;
            result.plots.push_back(std::move(left));
            result.plots.push_back(std::move(right));
            continue;
        }

        // ---- overlay ----
        Plot overlay = sameAxes(pa);
        overlay.levelMatch = pa.levelMatch;
        overlay.heightWeight = pa.heightWeight;
        overlay.identityLine = pa.identityLine;

        const auto isMeasured = [](const Series& s) { return !s.reference; };
        // With one curve against one, the two are paired whatever their names are, and the names
        // are dropped because the report names already tell them apart.
        const bool single =
            std::count_if(pa.series.begin(), pa.series.end(), isMeasured) == 1 && pb.series.size() == 1;

        // The mean of A minus B over the matching band, to be added to B. If A reads -3 and B
        // reads -5 throughout, it is +2. It stays 0 when matching is off or no point of A in the
        // band has a value in B.
        double shift = 0;
        if (options.levelMatch && pa.levelMatch && !pa.series.empty() && !pb.series.empty() &&
            !unsorted(pb.series.front())) {
            double sum = 0;
            std::size_t count = 0;
            for (const Point& p : pa.series.front().points) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < options.matchLow || p.x > options.matchHigh)
                    continue;
                if (const auto v = valueAt(pb.series.front(), p.x, pa.logX)) {
                    sum += p.y - *v;
                    ++count;
                }
            }
            if (count > 0) {
                const double m = sum / double(count);
                // A smaller mean would be printed as 0.00 with two decimals, so it is neither
                // applied nor noted.
                if (std::abs(m) >= 0.005) {
                    shift = m;
                    shiftNotes.push_back(Note("{0}: {1} shifted by {2} dB to match {3} ({4} Hz - {5} kHz).",
                                                  {key(pa.title), options.nameB, detail::signedFmt(m, 2),
                                                   options.nameA, detail::fmt(options.matchLow, 0),
                                                   detail::fmtGeneral(options.matchHigh / 1000.0, 9)}));
                }
            }
        }

        NameNumbers numbers;
        for (const Series& s : pa.series) {
            // Reference curves come from A alone, unchanged; B's are skipped below so that they
            // are not drawn twice.
            if (s.reference) {
                overlay.series.push_back(s);
                continue;
            }
            Series c = s;
            c.prefix = options.nameA;
            c.style = 0;
            c.colour = numbers(s.name);
            if (single) {
                c.name.clear();
                c.colour = 0;
            }
            overlay.series.push_back(std::move(c));
        }
        for (const Series& s : pb.series) {
            if (s.reference) continue;
            Series c = s;
            c.prefix = options.nameB;
            for (Point& p : c.points) p.y += shift;
            if (single) {
                c.name.clear();
                c.colour = 1;
                c.style = 0;
            } else {
                // With several curves the colour tells which name it is and the style tells which
                // report: 0 for A, 1 for B. A single pair uses two colours in one style instead.
                c.colour = numbers(s.name);
                c.style = 1;
            }
            overlay.series.push_back(std::move(c));
        }
        overlay.xMin = std::min(pa.xMin, pb.xMin);
        overlay.xMax = std::max(pa.xMax, pb.xMax);
        // Only B's limits move with the shift. A from -10 to 5 and B from -12 to 2 with a shift of
        // 4 give -10 to 6.
        overlay.yMin = std::min(pa.yMin, pb.yMin + shift);
        overlay.yMax = std::max(pa.yMax, pb.yMax + shift);

        // ---- difference ----
        Plot diff = sameAxes(pa);
        diff.difference = true;
        diff.differenceLabel = options.nameA + " - " + options.nameB;
        diff.heightWeight = 0.55f;

        for (const Series& sa : pa.series) {
            if (sa.reference) continue;
            const Series* partner = nullptr;
            for (const Series& sb : pb.series) {
                if (sb.reference) continue;
                // The channel must agree too, so curves that share a name across channels are not
                // subtracted from each other.
                if (single || (sb.name == sa.name && sb.channel == sa.channel)) partner = &sb;
            }
            if (partner == nullptr || unsorted(*partner)) continue;
            Series d;
            if (single) {
                d.colour = 2;
                d.prefix = options.nameA + " - " + options.nameB;
            } else {
                d.name = sa.name;
                d.colour = numbers(sa.name);
            }
            d.style = 0;
            d.channel = sa.channel;
            for (const Point& p : sa.points) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                // The shift belongs to B, so it is subtracted with it: A = -3, B = -5.5 and a
                // shift of 2 give 0.5. Points of A for which B has no value are left out rather
                // than extrapolated.
                if (const auto v = valueAt(*partner, p.x, pa.logX)) d.points.push_back({p.x, p.y - (*v + shift)});
            }
            if (!d.points.empty()) diff.series.push_back(std::move(d));
        }

        // These point into diff.series, so the note has to be built before diff is moved into the
        // result. Points outside A's x limits do not count, and on a tie the first one stays.
        const Series* maxSeries = nullptr;
        const Point* maxPoint = nullptr;
        for (const Series& s : diff.series) {
            for (const Point& p : s.points) {
                if (p.x < pa.xMin || p.x > pa.xMax) continue;
                if (maxPoint == nullptr || std::abs(p.y) > std::abs(maxPoint->y)) {
                    maxPoint = &p;
                    maxSeries = &s;
                }
            }
        }
        if (maxPoint != nullptr) {
            std::string unit, place, placeUnit;
            int decimals = 2;
            detail::deviationUnit(pa.yLabel, unit, decimals);
            detail::deviationPlace(pa.xLabel, maxPoint->x, place, placeUnit);
            std::vector<std::string> args{key(pa.title), detail::fmt(std::abs(maxPoint->y), decimals), unit, place,
                                          placeUnit};
            if (single) {
                head.children.push_back(Note("{0}: max. {1}{2} at {3}{4}", std::move(args)));
            } else {
                args.push_back(key(maxSeries->name));
                head.children.push_back(Note("{0}: max. {1}{2} at {3}{4} ({5})", std::move(args)));
            }
        }

        result.plots.push_back(std::move(overlay));
        // The largest difference has been noted by now, so the headline appears even when no
        // difference plot is wanted.
        if (options.difference) {
            // The span is at least 5 % of A's y range, so that tiny deviations do not fill the
            // plot: a range of 60 gives at least 3. The 1e-9 keeps the span above zero if A's
            // range is zero.
            detail::autoRange(diff, std::max(0.05 * (pa.yMax - pa.yMin), 1e-9), 0.08);
            // Centres zero: limits of -1 and 3 become -3 and 3.
            const double M = std::max(std::abs(diff.yMin), std::abs(diff.yMax));
            diff.yMin = -M;
            diff.yMax = M;
            // Replaces the x limits from autoRange with the overlay's, so both plots line up. The
            // overlay is still the last plot here, which is why this comes before the push below.
            diff.xMin = result.plots.back().xMin;
            diff.xMax = result.plots.back().xMax;
            result.plots.push_back(std::move(diff));
        }
    }

    // Side-by-side pairs read overlay, overlay, difference, difference.
    auto& plots = result.plots;
    // The loop above leaves overlay, difference, overlay, difference. Swapping the middle two puts
    // like beside like; the first difference then starts a new pair and the second joins it. Where
    // the pattern does not fit, the window moves on by one plot.
    for (std::size_t i = 0; i + 3 < plots.size();) {
        if (!plots[i].difference && plots[i + 1].difference && !plots[i + 2].difference && plots[i + 3].difference &&
            plots[i + 2].pairWithPrevious) {
            std::swap(plots[i + 1], plots[i + 2]);
            plots[i + 2].pairWithPrevious = false;
            plots[i + 3].pairWithPrevious = true;
            i += 4;
        } else {
            ++i;
        }
    }

    // Reports made up of side-by-side copies may hold no difference plot even when one was asked
    // for, and the explaining note would then have nothing to refer to.
    const bool anyDifference =
        std::any_of(plots.begin(), plots.end(), [](const Plot& p) { return p.difference; });
    if (!head.children.empty()) result.notes.push_back(std::move(head));
    result.notes.push_back(Note("{0} and {1} measured with the same stimulus, one after the other.",
                                    {options.nameA, options.nameB}));
    if (options.difference && anyDifference)
        result.notes.push_back(Note("Difference = {0} - {1}, {1} interpolated on the x values of {0}.",
                                        {options.nameA, options.nameB}));
    for (Note& n : shiftNotes) result.notes.push_back(std::move(n));
    const auto addLabelled = [&result](const std::vector<Note>& notes, const std::string& name) {
        for (Note n : notes) {
            // A label "Setup" from a report named "Dry" becomes "Dry Setup"; an empty label
            // becomes "Dry". The notes are copies, so the input reports keep theirs.
            n.label = n.label.empty() ? name : name + " " + n.label;
            result.notes.push_back(std::move(n));
        }
    };
    addLabelled(a.notes, options.nameA);
    addLabelled(b.notes, options.nameB);
    return result;
}

}  // namespace kelvane

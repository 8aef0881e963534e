/*
 * Finds the extremes of a plot's usable points, sets the x limits to them directly, and sets the y
 * limits after widening to a minimum span and adding a margin at both ends.
 */
#include "kelvane/axis.h"

#include <cmath>

namespace kelvane::detail {

void autoRange(Plot& plot, double minimumSpan, double margin) {
    bool any = false;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (const Series& s : plot.series) {
        for (const Point& p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            if (plot.logX && p.x <= 0) continue;
            if (!any) {
                xmin = xmax = p.x;
                ymin = ymax = p.y;
                any = true;
                continue;
            }
            if (p.x < xmin) xmin = p.x;
            if (p.x > xmax) xmax = p.x;
            if (p.y < ymin) ymin = p.y;
            if (p.y > ymax) ymax = p.y;
        }
    }
    if (!any) {
        xmin = plot.logX ? 20.0 : 0.0;
        xmax = plot.logX ? 20000.0 : 1.0;
        ymin = -1.0;
        ymax = 1.0;
    }
    // Equal x values would leave an axis without width: 5 alone becomes 5 to 6, or 5 to 10 on a
    // log axis.
    if (xmin >= xmax) xmax = plot.logX ? 2.0 * xmin : xmin + 1.0;
    plot.xMin = xmin;
    plot.xMax = xmax;

    const double span = ymax - ymin;
    double lo = ymin, hi = ymax, pad = span * margin;
    // For y from 2 to 4, a minimum span of 12 and a margin of 0.08, the result is -3.96 to 9.96.
    if (minimumSpan > span) {
        const double mid = (ymax + ymin) / 2.0;
        lo = mid - minimumSpan / 2.0;
        hi = mid + minimumSpan / 2.0;
        pad = minimumSpan * margin;
    }
    plot.yMin = lo - pad;
    plot.yMax = hi + pad;
}

}  // namespace kelvane::detail

// KV Ambrit's band view of the Loudness tab: A, the selected B and the cloud of every loaded B
// in four broad and 29 third-octave bands, each as the 10th, 50th and 90th percentile of its
// loudness over the whole file.
#include "ambrit/ambrit_app.h"
#include "ambrit/bands.h"
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrit_ui {
using namespace kit;

namespace {
constexpr unsigned kCloud = 0x96A4AE, kCloudBox = 0x788894;
constexpr int kFine = kelvane::BandLoudness::kFineBands;

// All three percentiles move by the same amount, so the spread p90 - p10 shown in the Dynamik row
// is the same before and after a shift. The valid flag is passed through untouched, and callers
// test it before using the numbers.
kelvane::BandStats shifted(kelvane::BandStats s, double n) {
    s.p10 += n;
    s.p50 += n;
    s.p90 += n;
    return s;
}

// The three statistics of one band: A, B and the cloud.
struct Trio {
    kelvane::BandStats a, b, cloud;
};
}  // namespace

// Finds the top and bottom of the level axis in multiples of 6, with 2 dB of air beyond the
// loudest p90 and the quietest p10. With no valid statistics the axis is -12 to -42. For p90 =
// -7.5 and p10 = -50.2, top goes from -5.5 to 0 and bottom from -52.2 to -54; in a curve view the
// bottom is then raised to -48.
std::pair<double, double> BandLevelRange(const std::vector<kelvane::BandStats>& stats, bool curves) {
    double top = -12, bottom = -42;
    for (const kelvane::BandStats& s : stats) {
        if (!s.valid) continue;
        top = std::max(top, s.p90 + 2);
        bottom = std::min(bottom, s.p10 - 2);
    }
    // For a top between -6 and 0, ceil returns negative zero, which would print with a minus sign;
    // adding positive zero makes it plain zero.
    top = std::ceil(top / 6) * 6 + 0.0;  // no "-0" label
    bottom = std::floor(bottom / 6) * 6;
    // Limits the span to 48 dB with curves and 72 dB without. Both are multiples of 6, so the
    // bottom stays on the grid; quieter values are pinned to the chart's lower edge by y() when
    // drawn.
    bottom = std::max(bottom, top - (curves ? 48 : 72));
    return {top, bottom};
}

// Runs in a fixed order: collect the cloud, compute the statistics, derive the axis from them,
// then draw grid, curves, boxes, figures and legend on top of each other. gA and gB are added to
// the levels of A and B, and shownMatched decides whether the cloud is shifted too.
void MainView::DrawBandLoudness(const kelvane::PreparedFile* A, const kelvane::PreparedFile* B, double gA, double gB,
                                bool shownMatched) {
    const kelvane::Engine& e = app.engine;
    // bandStyle 0 draws boxes alone, 1 curves alone, and other values both. Curves also switch the
    // horizontal axis from four equal columns to a frequency scale and shorten the chart to leave
    // room for its labels.
    const bool curves = bandStyle != 0, boxes = bandStyle != 1;
    const IRECT c(100, 272, 924, curves ? 470 : 494);
    FillRect(c.L, c.T, c.R, c.B, kChart);
    // nvgStroke outlines the path that is still current, so no other path may be begun between the
    // fill above and this stroke.
    nvgStrokeColor(vg, rgb(kOutline));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    // The cloud: every loaded B with band data, shifted onto A's loudness when shown matched.
    std::vector<const kelvane::BandLoudness*> cloud;
    std::vector<double> offsets;
    // A needs a finite integrated loudness above -70 to serve as the target; otherwise every cloud
    // offset stays 0.
    const bool aLevel = A && std::isfinite(A->profile.integrated) && A->profile.integrated > -70;
    for (std::size_t i = 0; i < e.library.entries.size() && i < e.files.size(); ++i) {
        const kelvane::PreparedFile* f = e.files[i].get();
        if (!f || f->bands.bands[0].empty()) continue;
        // With A at -14, this file at -20 and gA = -2, the offset is 6 - 2 = 4 dB. The match is
        // limited to 24 dB either way before gA is added, and a file without a usable loudness
        // gets no shift at all.
        double offset = 0;
        if (shownMatched && aLevel) {
            const double li = f->profile.integrated;
            offset = std::isfinite(li) && li > -70 ? std::clamp(A->profile.integrated - li, -24.0, 24.0) + gA : 0.0;
        }
        // The pointers refer to data owned by the engine's files and are used within this call.
        // cloud and offsets grow together, so index i means the same file in both.
        cloud.push_back(&f->bands);
        offsets.push_back(offset);
    }
    const int N = int(cloud.size());
    // Gathers one curve per cloud file in the order of offsets and pools them into a single set of
    // percentiles, then shifts the result by n. A curve may be null, but it keeps its place so
    // that later curves still meet their own offsets.
    const auto pooled = [&](auto curveOf, double n) {
        std::vector<const std::vector<float>*> cs;
        for (const kelvane::BandLoudness* b : cloud) cs.push_back(curveOf(*b));
        return shifted(kelvane::bandStats(cs, offsets), n);
    };

    Trio broad[4], fine[kFine];
    for (int b = 0; b < 4; ++b) {
        // In curve views a band's loudness is restated per octave, so wide and narrow bands can
        // share one axis. A band two octaves wide gets -10·log10(2), about -3 dB. Without curves
        // the plain band loudness is shown.
        const double n = curves ? -10 * std::log10(std::log2(kelvane::BandLoudness::kEdges[b + 1] /
                                                              kelvane::BandLoudness::kEdges[b]))
                                : 0.0;
        if (A) broad[b].a = shifted(kelvane::bandStats(A->bands, b, gA), n);
        if (B) broad[b].b = shifted(kelvane::bandStats(B->bands, b, gB), n);
        broad[b].cloud = pooled([b](const kelvane::BandLoudness& l) { return &l.bands[b]; }, n);
    }
    if (curves) {
        // The same per-octave rule for a third of an octave: -10·log10(1/3) lifts every fine band
        // by about 4.8 dB.
        const double n = -10 * std::log10(1.0 / 3);
        for (int k = 0; k < kFine; ++k) {
            if (A) fine[k].a = shifted(kelvane::fineBandStats(A->bands, k, gA), n);
            if (B) fine[k].b = shifted(kelvane::fineBandStats(B->bands, k, gB), n);
            fine[k].cloud = pooled(
                [k](const kelvane::BandLoudness& l) {
                    // A file with fewer fine bands contributes null here instead of being read
                    // past its end.
                    return std::size_t(k) < l.fine.size() ? &l.fine[std::size_t(k)] : nullptr;
                },
                n);
        }
    }

    std::vector<kelvane::BandStats> widening;
    if (boxes)
        for (const Trio& t : broad) widening.insert(widening.end(), {t.a, t.b, t.cloud});
    // Bands 2 to 26, about 39 Hz to 10 kHz, set the scale. The two bands at either end are still
    // drawn, but their levels cannot stretch the axis and are clamped to it.
    if (curves)
        for (int k = 2; k <= 26; ++k) widening.insert(widening.end(), {fine[k].a, fine[k].b, fine[k].cloud});
    const std::pair<double, double> range = BandLevelRange(widening, curves);
    const double top = range.first, bottom = range.second;
    const auto y = [&](double L) { return std::clamp(float(c.T + (top - L) / (top - bottom) * c.H()), c.T, c.B); };
    // Logarithmic axis from 20 Hz to 20 kHz, with frequencies outside pinned to the edges. For 200
    // Hz the fraction is log(10)/log(1000) = 1/3, which gives 100 + 824/3, about 374.7.
    const auto x = [&](double f) {
        return c.L + c.W() * float(std::log(std::clamp(f / 20, 1.0, 1000.0)) / std::log(1000.0));
    };

    const double step = top - bottom <= 42 ? 6 : 12;
    // The small tolerance keeps rounding from losing a line that falls exactly on the bottom; that
    // line is drawn but gets no label.
    for (double L = top; L >= bottom - 1e-9; L -= step) {
        Line(c.L, y(L), c.R, y(L), kGrid, 1, 1, false);
        if (L <= bottom + 1e-9) continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.0f", L);
        Text({"Label", 19.5f, kAxis, 2}, buf, IRECT(52, y(L) - 13, c.L - 10, y(L) + 13));
    }
    VerticalText(35, 381, {"LabelBold", 24.0f, kBright, 1}, "LUFS");

    if (curves) {
        for (const double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
            Line(x(f), c.T, x(f), c.B, kGrid, 1, 1, false);
            Text({"Label", 16.5f, kAxis, 1}, Hz(f), IRECT(x(f) - 40, c.B + 2, x(f) + 40, c.B + 26));
        }
        Text({"Label", 16.5f, kDim, 2}, "Hz", IRECT(c.R - 60, c.B + 2, c.R, c.B + 26));
        for (const double f : {250.0, 2000.0, 8000.0}) Line(x(f), c.T, x(f), c.B, kOutline, 1.5f);
    } else {
        for (int q = 1; q <= 3; ++q) {
            const float sx = c.L + c.W() * float(q) / 4;
            Line(sx, c.T, sx, c.B, kOutline, 1, 1, false);
        }
    }

    if (curves) {
        // Draws one source as a filled area between p90 and p10 with three lines over it. Invalid
        // bands are left out, so the lines run straight across the gap, and fewer than two valid
        // points draw nothing.
        const auto band = [&](auto statOf, unsigned colour, float area, float edge, float median) {
            std::vector<float> xs, hi, md, lo;
            for (int k = 0; k < kFine; ++k) {
                const kelvane::BandStats& s = statOf(fine[k]);
                if (!s.valid) continue;
                // Band 16 is centred on 1 kHz and each step is a third of an octave, so band 0
                // lies near 24.8 Hz and band 28 at 16 kHz.
                xs.push_back(X(x(1000 * std::pow(2.0, (k - 16) / 3.0))));
                hi.push_back(Y(y(s.p90)));
                md.push_back(Y(y(s.p50)));
                lo.push_back(Y(y(s.p10)));
            }
            if (xs.size() < 2) return;
            nvgBeginPath(vg);
            nvgMoveTo(vg, xs[0], hi[0]);
            for (std::size_t i = 1; i < xs.size(); ++i) nvgLineTo(vg, xs[i], hi[i]);
            // Returning along the lower edge from right to left closes the area without crossing
            // itself. The decrement inside the condition lets the unsigned index reach 0 and stop.
            for (std::size_t i = xs.size(); i-- > 0;) nvgLineTo(vg, xs[i], lo[i]);
            nvgClosePath(vg);
            nvgFillColor(vg, rgb(colour, area / 255));
            nvgFill(vg);
            const auto poly = [&](const std::vector<float>& ys, float alpha, float width) {
                nvgBeginPath(vg);
                nvgMoveTo(vg, xs[0], ys[0]);
                for (std::size_t i = 1; i < xs.size(); ++i) nvgLineTo(vg, xs[i], ys[i]);
                nvgStrokeColor(vg, rgb(colour, alpha));
                nvgStrokeWidth(vg, width * scale);
                nvgStroke(vg);
            };
            poly(hi, edge / 255, 1.4f);
            poly(lo, edge / 255, 1.4f);
            poly(md, 1, median);
        };
        // The areas of A and B are fainter when boxes will be drawn over them.
        const float sideArea = bandStyle == 1 ? 34 : 22;
        // The cloud goes first so A and B stay readable above it. It needs at least two files,
        // since one file's pool would merely repeat that file.
        if (N > 1) band([](const Trio& t) -> const kelvane::BandStats& { return t.cloud; }, kCloud, 52, 170, 1.4f);
        if (A) band([](const Trio& t) -> const kelvane::BandStats& { return t.a; }, colourA(), sideArea, 120, 2.6f);
        if (B) band([](const Trio& t) -> const kelvane::BandStats& { return t.b; }, colourB(), sideArea, 120, 2.6f);
    }

    for (int b = 0; b < 4; ++b) {
        const float l = curves ? x(kelvane::BandLoudness::kEdges[b]) : c.L + c.W() * float(b) / 4;
        const float r = curves ? x(kelvane::BandLoudness::kEdges[b + 1]) : c.L + c.W() * float(b + 1) / 4;
        const float mid = (l + r) / 2;
        const Trio& t = broad[b];
        // In curve views the cloud is already present as an area, so its boxes belong to the plain
        // box view.
        if (!curves && t.cloud.valid && N > 1) {
            FillRectA(mid - 78, y(t.cloud.p90), mid + 78, y(t.cloud.p10), kCloudBox, 46.0f / 255, 4);
            Line(mid - 78, y(t.cloud.p50), mid + 78, y(t.cloud.p50), kCloud, 1.5f, 160.0f / 255);
        }
        if (boxes) {
            // d is the distance of A and B from the band's centre, w half the box width and m half
            // the length of the median line. Curve views use smaller values because columns on the
            // frequency axis differ in width.
            const float d = curves ? 14 : 30, w = curves ? 10 : 18, m = curves ? 15 : 24;
            const auto marker = [&](const kelvane::BandStats& s, float at, unsigned colour) {
                if (!s.valid) return;
                FillRectA(at - w, y(s.p90), at + w, y(s.p10), colour, (curves ? 190.0f : 150.0f) / 255, 4);
                if (curves) {
                    // A rim in the chart colour separates the box from the curves beneath it; it
                    // strokes the path left by the fill above.
                    nvgStrokeColor(vg, rgb(kChart));
                    nvgStrokeWidth(vg, 1.5f * scale);
                    nvgStroke(vg);
                }
                Line(at - m, y(s.p50), at + m, y(s.p50), colour, 3);
            };
            marker(t.a, mid - d, colourA());
            marker(t.b, mid + d, colourB());
        }
        Text({"LabelBold", 19.5f, kTitle, 1}, kelvane::BandLoudness::name(b), IRECT(l, 276, r, 302));
        Text({"Label", 15.5f, kAxis, 1}, kelvane::BandLoudness::range(b), IRECT(l, 300, r, 322));
    }

    Text({"Label", 16.5f, kDim, 0}, "Dynamik", IRECT(24, 497, 100, 523));
    for (int b = 0; b < 4; ++b) {
        const kelvane::BandStats &sa = broad[b].a, &sb = broad[b].b;
        char buf[32];
        std::string text;
        if (curves) {
            text = kelvane::BandLoudness::name(b);
            if (sa.valid) {
                std::snprintf(buf, sizeof buf, "  A %.1f", sa.p90 - sa.p10);
                text += buf;
            }
            if (sb.valid) {
                std::snprintf(buf, sizeof buf, "  B %.1f", sb.p90 - sb.p10);
                text += buf;
            }
            text += sa.valid || sb.valid ? " LU" : "  --";
        } else {
            if (sa.valid) {
                std::snprintf(buf, sizeof buf, "A %.1f LU", sa.p90 - sa.p10);
                text += buf;
            }
            if (sb.valid) {
                std::snprintf(buf, sizeof buf, "%sB %.1f LU", text.empty() ? "" : "  ", sb.p90 - sb.p10);
                text += buf;
            }
            if (sa.valid && sb.valid) {
                // The difference is B's median minus A's, so a plus sign means B is louder in this
                // band. Both gains are already included.
                std::snprintf(buf, sizeof buf, "  Δ %+.1f", sb.p50 - sa.p50);
                text += buf;
            }
            if (text.empty()) text = "--";
        }
        const float l = 100 + 206.0f * float(b);
        Text({"Label", curves ? 17.5f : 18.5f, kAxis, 1}, text, IRECT(l, 497, l + 206, 523));
    }

    // The legend sits inside the chart, 30 units above its lower edge. With curves it gets a
    // nearly opaque backing so the lines do not run through the text; Measure's result is divided
    // by scale to return to layout units.
    const float y0 = curves ? 440 : 464;
    const TextStyle legend{"Label", 15.5f, kAxis, 0}, key{"Label", 15.5f, kDim, 2};
    if (N > 1) {
        const std::string text = "Liste: " + std::to_string(N) + " Dateien" + (shownMatched ? ", angeglichen" : "");
        if (curves)
            FillRectA(102, y0 + 2, 136 + Measure(legend, text) / scale + 12, y0 + 24, kChart, 225.0f / 255, 4);
        FillRectA(108, y0 + 6, 130, y0 + 20, kCloudBox, 90.0f / 255, 3);
        Text(legend, text, IRECT(136, y0, 436, y0 + 26));
    }
    const char* keyText = bandStyle == 0 ? "Balken: leise bis laute Stellen (10–90 %), Strich: Mittelwert"
                          : bandStyle == 1 ? "je Oktave · Fläche: leise bis laute Stellen (10–90 %), Linie: Mittelwert"
                                           : "je Oktave · Fläche/Balken: 10–90 %, Linie: Mittelwert";
    if (curves)
        FillRectA(918 - Measure(key, keyText) / scale - 12, y0 + 2, 924, y0 + 24, kChart, 225.0f / 255, 4);
    Text(key, keyText, IRECT(480, y0, 918, y0 + 26));
}

}  // namespace ambrit_ui

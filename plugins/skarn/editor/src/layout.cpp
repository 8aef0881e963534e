/*
 * Turns a window size into the editor's rectangles and keeps them in shared globals. SetSize
 * recomputes them together, choosing compact or two-row variants when space is short. LimitAt and
 * LimitFrac map a point to a knob and to a fraction from those cells, so their answers follow the
 * last size set. A static initialiser runs SetSize once, so the rectangles hold a 1280 by 760
 * layout before any window reports its size.
 */
#include "skarn/ui/layout.h"

#include <algorithm>

namespace skarn::ui {

float kWidth = 1280, kHeight = 760;

namespace layout {
Rect kPanel, kSettings, kBypass, kSolo, kPhase, kAnalyse, kFocus, kGroup, kMain, kWave, kOverview, kAmount, kAmountTrack,
    kStrip, kMeters, kMeasure;
Rect gCells[9];
Rect gAmountScope;
bool kCompactTools = false, kShowOverview = true, kShowBrandText = true, kLayoutReady = false;
// Knob number in each cell. kCellOfKnob is the inverse, with -1 for knobs 2, 3 and 6, which have
// no cell, so the two tables must change together.
const int kCells[9] = {0, 1, 11, 4, 5, 7, 9, 10, 8};
const int kCellOfKnob[12] = {0, 1, -1, -1, 3, 4, -1, 5, 8, 6, 7, 2};

void SetSize(float width, float height) {
    const float W = std::clamp(width, 1100.0f, 4096.0f);
    const float H = std::clamp(height, 440.0f, 2400.0f);
    kWidth = W;
    kHeight = H;
    kShowBrandText = W >= 1360;
    kCompactTools = W < 1240;
    kShowOverview = H >= 540;

    const float e = W - 32;
    const float f = (e - 356) / 9;
    // One row needs 125 px per cell, which a width of 1513 just gives. At 1280 a cell would get 99
    // px, so the cells wrap to five plus four.
    const bool twoRows = f < 125;
    const float g = twoRows ? 104.0f : 50.0f;
    const float m = twoRows ? 80.0f : 50.0f;
    const float r = kShowOverview ? 76.0f : 52.0f;

    kPanel = {8, 8, W - 16, H - 16};
    kSettings = {W - 50, 24, 28, 28};
    const float bw = kCompactTools ? 104.0f : 156.0f;
    kBypass = {W - 60 - bw, 23, bw, 30};
    const float sw = kCompactTools ? 100.0f : 150.0f;
    kSolo = {kBypass.x - 8 - sw, 23, sw, 30};
    const float pw = kCompactTools ? 124.0f : 134.0f;
    kPhase = {kSolo.x - 12 - pw, 22, pw, 32};
    const float aw = kCompactTools ? 38.0f : 136.0f;
    kAnalyse = {kPhase.x - 8 - aw, 22, aw, 32};

    const float L = kShowBrandText ? 290.0f : 168.0f;
    const float a = kAnalyse.x - 16 - L - 20;
    const float wf = std::clamp(0.42f * a, 225.0f, 380.0f);
    kFocus = {L, 22, wf, 32};
    kGroup = {L + wf + 20, 22, std::min(a - wf, 380.0f), 32};

    const float mh = H - 86 - g - r;
    kMain = {16, 76, e, mh};
    kWave = {78, 114, e - 74, mh - 68};
    kOverview = {16, 76 + mh + 6, e, kShowOverview ? 18.0f : 0.0f};

    // Either way ay comes to H - 56 - g, so the strip ends at H - 10 with or without the overview.
    const float ay = kShowOverview ? kOverview.y + 24 : 76 + mh + 6;
    kAmount = {16, ay, e, 40};
    kAmountTrack = {186, ay + 14, e - 570, 12};

    const float sy = ay + 46;
    kStrip = {16, sy, e, g};
    kMeters = {e - 144, sy, 160, m};
    kMeasure = {e - 276, sy + m / 2 - 16, 120, 32};

    if (!twoRows) {
        const float cw = (e - 356) / 9;
        const float xs[9] = {16, 20 + cw, 24 + 2 * cw, 38 + 3 * cw, 42 + 4 * cw, 46 + 5 * cw, 50 + 6 * cw, 54 + 7 * cw,
                             68 + 8 * cw};
        for (int i = 0; i < 9; ++i) gCells[i] = {xs[i], sy, cw, 50};
    } else {
        const float cw = (e - 330) / 5;
        const float xs[5] = {16, 20 + cw, 24 + 2 * cw, 38 + 3 * cw, 42 + 4 * cw};
        for (int i = 0; i < 5; ++i) gCells[i] = {xs[i], sy, cw, 50};
        for (int i = 0; i < 4; ++i) gCells[5 + i] = {xs[i], sy + 54, cw, 50};
    }
}

int LimitAt(float x, float y) {
    for (int i = 0; i < 9; ++i)
        if (gCells[i].contains(x, y)) return kCells[i];
    return -1;
}

float LimitFrac(int knob, float x) {
    if (knob < 0 || knob > 11) return 0;
    const int cell = kCellOfKnob[knob];
    if (cell < 0) return 0;
    const Rect& c = gCells[cell];
    // The outer 12 px on both sides are padding: x = c.x + 12 gives 0, and anything further left
    // clamps to 0 too.
    return std::clamp((x - (c.x + 12)) / (c.w - 24), 0.0f, 1.0f);
}

namespace {
struct Init {
    Init() {
        if (!kLayoutReady) {
            SetSize(1280, 760);
            kLayoutReady = true;
        }
    }
} gInit;
}  // namespace

}  // namespace layout
}  // namespace skarn::ui

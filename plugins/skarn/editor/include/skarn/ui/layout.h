#pragma once
// The editor's regions as window rectangles, recomputed from the window size by SetSize.
// Every handler and every frame lays out again from its own control size first, so several
// instances in one process each see their own layout while they run.
#include <vector>

namespace skarn::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // Half-open on the right and the bottom.
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    float r() const { return x + w; }
    float b() const { return y + h; }
};

extern float kWidth, kHeight;

namespace layout {
extern Rect kPanel, kSettings, kBypass, kSolo, kPhase, kAnalyse, kFocus, kGroup, kMain, kWave, kOverview, kAmount,
    kAmountTrack, kStrip, kMeters, kMeasure;
extern Rect gCells[9];
extern Rect gAmountScope;
extern bool kCompactTools, kShowOverview, kShowBrandText, kLayoutReady;
// The knob of each cell, and the cell of each knob (-1: no cell).
extern const int kCells[9];
extern const int kCellOfKnob[12];

void SetSize(float width, float height);
// Knob of the cell under the point, -1 none.
int LimitAt(float x, float y);
// Position 0..1 of x on a knob's slider; 0 for knobs without a cell.
float LimitFrac(int knob, float x);
}  // namespace layout

}  // namespace skarn::ui

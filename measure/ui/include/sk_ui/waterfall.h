#pragma once
// The two looks of a decay plot (one spectrum per time slice): a waterfall of slices in a
// tilted box, and a flat time-frequency map with a colour bar and a cell read-out.
#include <string>

#include "kelvane/report.h"
#include "kv/canvas.h"
#include "sk_ui/frame.h"

namespace sk_ui {

// The waterfall's view angle in degrees (35 at start).
float& WaterfallYaw();

// The waterfall's projection for one panel; `drawable` is false when the inner area is below
// 60 x 40 or the plot has no series.
struct WaterfallBox {
    bool drawable = false;
    float W = 0, H = 0;       // inner width and height
    float s = 0, c = 0;       // sine and cosine of the yaw
    float L = 0, D = 0, Hz = 0, k = 0;
    float cx = 0, cy = 0;
    double f0 = 20, f1 = 20000, yLo = 0, yTop = 1;

    float U(double f) const;          // frequency coordinate
    float Z(double level) const;      // height, pinned to the level range
    float SX(float u, float v) const;  // screen x
    float SY(float u, float v, float z) const;
};
WaterfallBox MakeWaterfallBox(const kelvane::Plot& plot, const Rect& panel);
void DrawWaterfall(NVGcontext* vg, const kelvane::Plot& plot, const Rect& panel, kelvane::Lang lang);

// The decay map's inner area and ranges; `drawable` as for the waterfall (60 x 40 inner).
struct DecayMapBox {
    bool drawable = false;
    float x0 = 0, y0 = 0, W = 0, H = 0, rowH = 0;
    double f0 = 20, f1 = 20000, vLo = 0, vTop = 1, lastT = 1;
    int n = 0;

    float X(double f) const;
    double CellLevel(double y) const;  // 0 at the top of the range, -60 at the bottom
};
DecayMapBox MakeDecayMapBox(const kelvane::Plot& plot, const Rect& panel);
// The read-out of the cell under the pointer; empty outside the inner area.
std::string DecayMapReadout(const kelvane::Plot& plot, const DecayMapBox& box, kelvane::Lang lang, float pointerX,
                            float pointerY);
void DrawDecayMap(NVGcontext* vg, const kelvane::Plot& plot, const Rect& panel, kelvane::Lang lang, float pointerX,
                  float pointerY);

}  // namespace sk_ui

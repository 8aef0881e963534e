#pragma once
// Colours, colour-table rows, parameter indices and tick labels the drawing files share.
#include "kv/canvas.h"

namespace spectrum_ui {

// Rows of a look's colour table.
inline constexpr int kCurve1 = 0, kCurve2 = 1, kHold = 2, kGlow = 3, kGrid = 4, kInTarget = 8, kOver = 9;
// Parameters the level meters read.
inline constexpr int kTruePeakLimit = 15, kLevelRange = 21;

// The greys of the page and menu text.
inline constexpr NVGcolor kLight{214 / 255.f, 216 / 255.f, 220 / 255.f, 1};
inline constexpr NVGcolor kDim{88 / 255.f, 91 / 255.f, 97 / 255.f, 1};
inline constexpr NVGcolor kGrey{140 / 255.f, 143 / 255.f, 149 / 255.f, 1};

// Scale labels of the correlation and balance bars; kNone leaves a scale unlabelled.
inline constexpr const char* kTicks[3] = {"-1", "0", "+1"};
inline constexpr const char* kBalTicks[3] = {"L", "C", "R"};
inline constexpr const char* kNone[3] = {"", "", ""};

}  // namespace spectrum_ui

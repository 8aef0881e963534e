#pragma once
// The fixed palette of the window and the small helpers every region's drawing shares.
#include "ambrit_ui/main_view.h"
#include "kv/canvas.h"

#include <filesystem>
#include <string>

namespace ambrit_ui::kit {

inline constexpr unsigned kHeader = 0x121C25, kTabBar = 0x132029, kPanel = 0x16222C, kFace = 0x1D2A35,
                   kBorder = 0x2E3F4D, kBright = 0xE8EEF3, kTabText = 0xC7D1D8, kDim = 0x8C9BA7,
                   kIcon = 0xDFE6EB, kSeparator = 0x2C3C48, kSources = 0x14202A, kWindow = 0x0F1820,
                   kControlText = 0xBEC9D1, kDisabled = 0x56636E, kOnA = 0x06202B, kOnB = 0x2A1300;
// The tabs' charts: background, outline, grid and axis labels.
inline constexpr unsigned kChart = 0x0F1922, kOutline = 0x2E3F4D, kGrid = 0x1F2D38, kAxis = 0xBEC9D1;
// Titles (panels and tables) and the thin rules between rows.
inline constexpr unsigned kTitle = 0xDFE6EB, kRule = 0x24333E;
// The frequency grid of the spectrum and correlation charts.
inline constexpr double kGridHz[10] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

inline NVGcolor rgb(unsigned c, float alpha = 1) {
    return nvgRGBAf(float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255, alpha);
}
inline unsigned colourA() { return col::kThemes[col::CurrentTheme()].a; }
inline unsigned colourB() { return col::kThemes[col::CurrentTheme()].b; }

inline bool contains(const IRECT& r, float x, float y) {
    if (r.L == 0 && r.T == 0 && r.R == 0 && r.B == 0) return false;
    return r.L <= x && x < r.R && r.T <= y && y < r.B;
}
inline IRECT grown(const IRECT& r, float by) { return IRECT(r.L - by, r.T - by, r.R + by, r.B + by); }

inline std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace ambrit_ui::kit

#pragma once
// KV Strakel's looks: the six colour themes, the themed neutral colours and the few drawing
// primitives every screen element is built from. They keep no state; the only state read
// is the current theme. The helpers other products draw too (DrawTracked, DrawBrandMark,
// FitLabel, FaceScale, SetFont) come from brand/ and are used here under the same names.
#include <array>
#include <cstdint>
#include <string>

#include "brand/brand_mark.h"
#include "brand/fit_label.h"
#include "brand/tracked.h"
#include "kv/canvas.h"
#include "sk_ui/frame.h"

namespace sk_ui {

namespace col {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Palette slots by role.
enum Role : int {
    kOrange = 0,
    kCyan = 1,
    kTeal = 2,
    kDeepTeal = 3,
    kRed = 4,
    kBright = 5,  // strongest contrast with the background (the darkest colour in Light)
    kText = 6,
    kLabel = 7,
    kDim = 8,
    kSeries0 = 9,  // series 0..5 are slots 9..14
};

struct Theme {
    const char* name;
    int tint[3];  // added to every themed neutral in the dark themes
    bool light;   // fixed light neutrals instead of tinted dark ones
    std::array<Rgb, 15> palette;
};

inline constexpr int kThemeCount = 6;
// "Kelvane", "Night", "Petrol", "Mint", "Ember", "Light".
const std::array<Theme, kThemeCount>& Themes();

// The current theme (0 at start); readers clamp anything outside 0..5 to 0.
int& ThemeIndex();
// The curve-width factor (1 at start).
float& LineScale();

// The current theme record, after clamping.
const Theme& Current();
// Palette colour of the current theme.
NVGcolor Pal(int slot, int alpha = 255);
NVGcolor Label();

// A neutral colour given as (dark base, light): light themes take the light colour as it is,
// dark themes add the tint to the base, each channel held to 0..255.
struct Neutral {
    Rgb dark;
    Rgb light;
};
NVGcolor Themed(const Neutral& n, int alpha = 255);

inline constexpr Neutral kButtonFace{{26, 28, 31}, {228, 227, 225}};
inline constexpr Neutral kButtonEdge{{64, 67, 72}, {202, 200, 196}};
inline constexpr Neutral kButtonHover{{40, 42, 46}, {218, 217, 214}};
inline constexpr Neutral kPlotBackground{{17, 19, 23}, {235, 233, 230}};
inline constexpr Neutral kMutedText{{88, 91, 97}, {185, 183, 179}};
inline constexpr Neutral kGreyDot{{110, 113, 118}, {169, 167, 164}};
inline constexpr Neutral kGrooveDark{{22, 23, 26}, {231, 230, 228}};
inline constexpr Neutral kGrooveLight{{52, 54, 58}, {210, 209, 206}};
inline constexpr Neutral kInsetRim{{60, 63, 68}, {204, 202, 199}};
inline constexpr Neutral kInsetTop{{14, 16, 19}, {237, 235, 233}};
inline constexpr Neutral kInsetBottom{{19, 21, 24}, {233, 232, 230}};
inline constexpr Neutral kInsetEdge{{6, 7, 9}, {242, 242, 240}};

}  // namespace col

enum class Accent : int { None = 0, Orange = 1, Red = 2 };
enum class StatusDot : int { None = 0, Grey = 1, Red = 2 };

// Display upper case of UTF-8 text: ASCII letters and the Latin-1 letters à..þ (not ÷).
std::string Upper(std::string text);

// A sunken well on r, in the current theme's neutrals.
void InsetPanel(NVGcontext* vg, const Rect& r);
// An engraved horizontal line from x0 to x1 at y.
void Groove(NVGcontext* vg, float x0, float x1, float y);
// A push button with a fitted, tracked label (drawn as given); records no hit.
void DrawButton(NVGcontext* vg, const Rect& r, const char* label, bool on, bool hover, bool pressed, Accent accent,
                bool enabled, StatusDot dot = StatusDot::None);

// How DrawButton sizes its label: the nominal size and tracking it settles on.
struct ButtonLabelFit {
    float size;
    float tracking;  // nominal, before the face factor
};
ButtonLabelFit FitButtonLabel(NVGcontext* vg, float w, float h, const char* label, StatusDot dot);

}  // namespace sk_ui

#pragma once
// Drawing of the KV Horvel editor: free functions that take the canvas, a rectangle and
// plain values, and the record the main view is drawn from. Immediate mode: nothing here
// keeps state between frames.
#include <cstdint>
#include <string>

#include "brand/brand_mark.h"
#include "brand/inset_panel.h"
#include "brand/resize_grip.h"
#include "brand/tracked.h"
#include "kv/canvas.h"

namespace horvel::ui {

// The shared brand helpers, under this interface's drawing namespace.
using cohera::ui::DrawBrandMark;
using sk_ui::DrawTracked;
using sk_ui::TrackedWidth;
using spectrum_ui::DrawResizeGrip;
using spectrum_ui::Gear;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

namespace layout {
inline constexpr Rect kMainButton{48, 287, 523, 94};
inline constexpr Rect kSettingsBtn{595, 288, 201, 95};
inline constexpr Rect kEyeButton{752, 91, 34, 28};
inline constexpr Rect kProjectName{604, 122, 184, 60};
inline constexpr Rect kShrinkButton{764, 41, 29, 29};
inline constexpr Rect kMiniExpand{294, 14, 22, 22};
inline constexpr Rect kTimePanel{44, 78, 532, 185};
inline constexpr Rect kMoneyPanel{591, 78, 207, 185};
}  // namespace layout
namespace olayout {
inline constexpr Rect kOverlay{44, 78, 754, 305};
inline constexpr Rect kToggleTransport{346, 151, 46, 22};
inline constexpr Rect kToggleAudio{346, 183, 46, 22};
inline constexpr Rect kIdleStepper{288, 213, 104, 26};
inline constexpr Rect kToggleAutoName{346, 247, 46, 22};
inline constexpr Rect kRateStepper{640, 149, 134, 26};
inline constexpr Rect kCurrency{606, 181, 168, 26};
inline constexpr Rect kToggleCountdown{728, 289, 46, 22};
inline constexpr Rect kBudgetUnit{512, 321, 120, 26};
inline constexpr Rect kBudgetStepper{640, 321, 134, 26};
inline constexpr Rect kDateFormat{212, 277, 180, 26};
inline constexpr Rect kResetButton{640, 245, 134, 26};
}  // namespace olayout

// What the main view shows; written only by the plug-in's display update.
struct DisplayData {
    double projectSeconds = 0;
    double hourlyRate = 50;
    int32_t currency = 0;  // 0 EUR, 1 USD, 2 GBP, 3 CHF
    int32_t status = 1;    // 0 tracking, 1 waiting, 2 paused, 3 other instance
    bool manual = false;
    bool running = true;
    bool overlayOpen = false;
    int32_t idleMinutes = 5;
    bool showEarnings = false;
    std::string projectName;
    bool nameFromDaw = true;
    double todaySeconds = 0;
    double sessionSeconds = 0;
    double budgetSeconds = 0;
    double moneyBudget = 0;
    bool countdown = false;
    bool teamLinked = false;
    const char* version = "v1.3.0";
    bool mini = false;
    bool sizeButtonHover = false;
};

// "%02lld:%02lld:%02lld" of whole seconds, hours unlimited.
std::string TimeText(double seconds);
// "%.2f" of max(amount, 0) with the currency's sign: "50.00 €", "$50.00", "£50.00", "50.00 CHF".
std::string FormatMoney(double amount, int32_t currency);

void DrawBackground(NVGcontext* vg, const DisplayData& d);
void DrawTimeAndEarnings(NVGcontext* vg, const DisplayData& d);
void DrawEarningsView(NVGcontext* vg, const DisplayData& d);
void DrawProjectView(NVGcontext* vg, const DisplayData& d);
void DrawMiniView(NVGcontext* vg, const DisplayData& d);
void InsetPanel(NVGcontext* vg, const Rect& r);
void DrawSizeButton(NVGcontext* vg, const Rect& r, bool shrink, bool hover);
void DrawEye(NVGcontext* vg, const Rect& r, bool open);
void DrawMainButton(NVGcontext* vg, const Rect& r, bool running, bool hover, bool pressed);
void DrawSettingsButton(NVGcontext* vg, const Rect& r, bool hover, bool pressed);
// Draws text left-aligned, centred on y, shrunk to fit and cut with "..."; returns the size.
float FitText(NVGcontext* vg, float x, float y, float maxWidth, const std::string& text, float size, float minSize);
// Letter-spaced label shrunk to maxWidth (when above 0); align 0 left, 1 centre, 2 right.
void LabelFit(NVGcontext* vg, const char* text, int align, const char* font, float x, float y, float size,
              NVGcolor colour, float tracking, float maxWidth);

// Small parameter controls.
void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover);
void DrawStepper(NVGcontext* vg, const Rect& r, const std::string& text, bool minusHot, bool plusHot);
void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* items, int count, int selected, int hovered);
void DrawResetButton(NVGcontext* vg, const Rect& r, bool armed, bool hover);

// Colours that recur.
namespace colour {
inline NVGcolor amber(unsigned char a = 255) { return nvgRGBA(255, 183, 74, a); }
inline NVGcolor cyan(unsigned char a = 255) { return nvgRGBA(62, 232, 242, a); }
inline NVGcolor red(unsigned char a = 255) { return nvgRGBA(255, 90, 80, a); }
inline NVGcolor nearWhite() { return nvgRGB(240, 241, 243); }
inline NVGcolor label() { return nvgRGB(176, 179, 185); }
inline NVGcolor light() { return nvgRGB(214, 216, 220); }
inline NVGcolor dim() { return nvgRGB(140, 143, 149); }
inline NVGcolor faint() { return nvgRGB(88, 91, 97); }
inline NVGcolor window() { return nvgRGB(17, 19, 23); }
}  // namespace colour

}  // namespace horvel::ui

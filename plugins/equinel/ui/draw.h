#pragma once
// Drawing of the KV Equinel editor: immediate-mode NanoVG on the 560 x 560 canvas from the
// snapshot. Main thread. Nothing is kept between calls but the text style record Mode(),
// which every routine that changes it restores on every way out (ModeScope).
#include <string>

#include "display_data.h"
#include "kv/canvas.h"

namespace equinel::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

namespace layout {
inline constexpr Rect kMode{40, 98, 300, 46};
inline constexpr Rect kChannel{360, 98, 160, 46};
inline constexpr Rect kMatch{150, 172, 56, 26};
inline constexpr Rect kGear{480, 168, 32, 32};
inline constexpr Rect kChain{40, 420, 480, 56};
inline constexpr Rect kWindow{62, 226, 436, 40};
inline constexpr Rect kResponse{62, 318, 208, 40};
inline constexpr Rect kRange{290, 318, 208, 40};
inline constexpr Rect kMain{40, 162, 480, 240};
}  // namespace layout

inline constexpr int kEditorSize = 560;

// The process-wide text style: large texts grow by f(size), all texts by scale.
struct TextMode {
    bool large = false;
    float scale = 1.0f;
};
TextMode& Mode();
// Sets the style for a scope and puts the previous one back when it ends.
class ModeScope {
public:
    ModeScope(bool large, float scale) : saved(Mode()) { Mode() = TextMode{large, scale}; }
    ~ModeScope() { Mode() = saved; }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;

private:
    TextMode saved;
};
// A base size and a base letter spacing under the current style.
float TextSize(float base);
float TextSpacing(float base);

float DrawTracked(NVGcontext* vg, float x, float y, const char* text, float spacing, int align);
void FitLabel(NVGcontext* vg, float x, float y, const std::string& text, float size, NVGcolor colour, float spacing,
              int align, float maxWidth, const char* font);
void GlowLabel(NVGcontext* vg, float x, float y, const std::string& text, float size, NVGcolor colour, float blur,
               float spacing, int align, const char* font);
// "50 ms" below 1 s, else "%.3g s".
std::string FormatSeconds(double seconds);
// A gain rounded to 0.1 with its sign, "0.0" without one when it rounds to 0.
std::string FormatGain(double gainDb);

void DrawReadout(NVGcontext* vg, float x, float y, const char* label, double lufs, NVGcolor colour, float size, bool glow);
void DrawGainBar(NVGcontext* vg, const Rect& r, double gainDb, double rangeDb, bool active);
void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int n, int selected, int hover, float size,
                   NVGcolor accent);
void DrawStepper(NVGcontext* vg, const Rect& r, const std::string& text, bool minusLit, bool plusLit, float size);
void DrawGearButton(NVGcontext* vg, const Rect& r, bool open, bool hover);
void DrawChainButton(NVGcontext* vg, const Rect& r, bool on, bool hover, bool pressed);

void DrawBackground(NVGcontext* vg, const DisplayData& d);
void DrawSenderView(NVGcontext* vg, const DisplayData& d);
void DrawSenderSettings(NVGcontext* vg, const DisplayData& d);
void DrawReceiverReadouts(NVGcontext* vg, const DisplayData& d);
void DrawSettings(NVGcontext* vg, const DisplayData& d);
// Everything the display control draws: background, then the page of the snapshot.
void DrawDisplay(NVGcontext* vg, const DisplayData& d);

// The texts of the header's link status and of the pages' status lines (for tests too).
std::string HeaderStatus(const DisplayData& d);
std::string SenderStatus(const DisplayData& d);
std::string ReceiverStatus(const DisplayData& d);

}  // namespace equinel::ui

#pragma once
// Drawing helpers of the KV Cohera panel: letter-spaced labels in the three faces with
// their size factors, glowing and fitted labels, the inset panel, the card and the About
// view. Stateless; each call draws into the context it is given, in panel units
// (720 x 580, y downwards), and leaves face, size, blur, fill and alignment as it set them.
#include <string>

#include "brand/brand_mark.h"
#include "brand/inset_panel.h"
#include "kv/canvas.h"

namespace cohera::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Nominal sizes and tracking are multiplied by the face's factor (sk_ui::FaceScale): 1.422 "Michroma",
// 1.276 "Rajdhani", 1.59 any other face. align: 1 centres on x, 2 ends at x, else starts.
float FaceFactor(const char* face);
float TextWidth(NVGcontext* vg, const char* text, float size, float tracking, const char* face);
float Label(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float tracking, int align,
            const char* face);
float GlowLabel(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float blur,
                float tracking, int align, const char* face);
// What FitLabel draws: the text, shrunk in steps of 0.5 down to about 0.8 x size (the size
// reached is stored in size), then cut character by character with ".." appended.
std::string FitText(NVGcontext* vg, std::string text, float& size, float maxWidth, float tracking, const char* face);
// Shrinks to at most 0.8 x size, then cuts and appends ".."; returns the drawn width.
float FitLabel(NVGcontext* vg, float x, float y, std::string text, float size, float maxWidth, NVGcolor colour,
               float tracking, int align, const char* face);
// The sunken panel with a corner radius; without colours in the KV Cohera panel's deeper body.
void InsetPanel(NVGcontext* vg, const Rect& r, float radius);
void InsetPanel(NVGcontext* vg, const Rect& r, float radius, const horvel::ui::InsetColours& colours);

// The card's look; the defaults are the KV Cohera panel's.
struct CardLook {
    NVGcolor top = nvgRGBA(45, 47, 51, 255);  // body gradient at the top edge (bottom 28, 30, 33)
    // The accent line's colour at its right end; it fades to transparent at its left end.
    NVGcolor accent = nvgRGBA(255, 183, 74, 230);
    // Cut the accent line to the card, with the canvas state saved and restored around it.
    bool clipAccent = false;
};
void DrawCard(NVGcontext* vg, const Rect& r, const CardLook& look = {});

// The About view above the panel; linkHovered is 1 while the pointer is on the web link.
struct AboutTexts {
    std::string version;   // "V1.0.3"
    std::string format;    // "VST3", "CLAP", "AU", "LV2"
    std::string platform;  // "Linux"
};
inline constexpr const char* kMakerUrl = "kelvane.audio";
inline constexpr Rect kAboutLink{126, 225, 190, 20};
void DrawAbout(NVGcontext* vg, const AboutTexts& texts, int linkHovered);

}  // namespace cohera::ui

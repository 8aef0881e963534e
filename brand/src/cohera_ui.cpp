/*
 * Draws the panel's text, sunken boxes, cards and about screen on a NanoVG canvas. Text calls take
 * a nominal size and tracking; SetFace and Gap turn these into font units per face, and the
 * character-by-character work goes to sk_ui, so measuring, fitting and drawing agree on one width.
 * FitLabel runs FitText first and draws at the size it hands back. DrawAbout paints back to front:
 * a dimming sheet, a card, then labels, some placed by the width an earlier label returned. Face,
 * size, blur and fill persist in the context between calls, so the text helpers set them anew.
 */
#include "brand/cohera_ui.h"

#include <utility>

#include "brand/fit_label.h"
#include "brand/tracked.h"
#include "fit_text.h"

namespace cohera::ui {

namespace {

// Leaves the blur alone, so callers set it themselves. Saira at nominal 10 becomes 15.9 font
// units.
void SetFace(NVGcontext* vg, const char* face, float size) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, FaceFactor(face) * size);
}

// For Saira, tracking 2 gives 1.59 * 2 * 0.8 = 2.544 units. Measuring, fitting and drawing must
// all go through here, or fitted text would miss its width.
float Gap(const char* face, float tracking) { return FaceFactor(face) * tracking * 0.8f; }

}  // namespace

float FaceFactor(const char* face) { return sk_ui::FaceScale(face); }

float TextWidth(NVGcontext* vg, const char* text, float size, float tracking, const char* face) {
    SetFace(vg, face, size);
    nvgFontBlur(vg, 0);
    return sk_ui::TrackedWidth(vg, text, Gap(face, tracking));
}

float Label(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float tracking, int align,
            const char* face) {
    SetFace(vg, face, size);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour);
    return sk_ui::DrawTracked(vg, x, y, text, Gap(face, tracking), align);
}

// Draws the text twice in the same place: the blurred pass must come first so that the sharp one
// lies on top. Label then clears the blur and restores the full colour.
float GlowLabel(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float blur,
                float tracking, int align, const char* face) {
    SetFace(vg, face, size);
    nvgFontBlur(vg, blur);
    NVGcolor glow = colour;
    // Replaces the colour's own alpha rather than scaling it, so a translucent label glows as
    // strongly as an opaque one.
    glow.a = 0.45f;
    nvgFillColor(vg, glow);
    sk_ui::DrawTracked(vg, x, y, text, Gap(face, tracking), align);
    return Label(vg, x, y, text, size, colour, tracking, align, face);
}

std::string FitText(NVGcontext* vg, std::string text, float& size, float maxWidth, float tracking, const char* face) {
    return sk_ui::detail::FitTextWithGap(vg, std::move(text), size, maxWidth, Gap(face, tracking), face);
}

float FitLabel(NVGcontext* vg, float x, float y, std::string text, float size, float maxWidth, NVGcolor colour,
               float tracking, int align, const char* face) {
    // FitText lowers the local size as well as the text, so it must run before Label reads either.
    // The caller never learns the size reached.
    text = FitText(vg, std::move(text), size, maxWidth, tracking, face);
    return Label(vg, x, y, text.c_str(), size, colour, tracking, align, face);
}

// Overrides just the two body colours; rim and edge keep the InsetColours defaults.
void InsetPanel(NVGcontext* vg, const Rect& r, float radius) {
    horvel::ui::InsetColours deeper;
    deeper.top = nvgRGBA(12, 14, 17, 255);
    deeper.bottom = nvgRGBA(18, 20, 23, 255);
    InsetPanel(vg, r, radius, deeper);
}

void InsetPanel(NVGcontext* vg, const Rect& r, float radius, const horvel::ui::InsetColours& colours) {
    horvel::ui::InsetPanel(vg, r.x, r.y, r.w, r.h, radius, colours);
}

void DrawCard(NVGcontext* vg, const Rect& r, const CardLook& look) {
    nvgBeginPath(vg);
    // The margin of 30 gives the soft shadow room outside the card; its 6-unit shift down makes it
    // show more below than above.
    nvgRect(vg, r.x - 30, r.y - 30, r.w + 60, r.h + 60);
    nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 6, r.w, r.h, 10, 26, nvgRGBA(0, 0, 0, 170), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, look.top, nvgRGBA(28, 30, 33, 255)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 10);
    nvgStrokeColor(vg, nvgRGBA(62, 65, 70, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    if (look.clipAccent) {
        // The scissor is part of the saved state, so this save needs the restore under the same
        // condition at the end.
        nvgSave(vg);
        nvgIntersectScissor(vg, r.x, r.y, r.w, r.h);
    }
    // Same hue at zero alpha, so the line fades in from the left without shifting colour.
    NVGcolor faded = look.accent;
    faded.a = 0;
    nvgBeginPath(vg);
    nvgRect(vg, r.x + 24, r.y, r.w - 48, 2);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x + 24, r.y, r.x + r.w - 24, r.y, faded, look.accent));
    nvgFill(vg);
    if (look.clipAccent) nvgRestore(vg);
}

void DrawAbout(NVGcontext* vg, const AboutTexts& t, int hovered) {
    // Centred on the 720 x 580 panel: (720 - 520) / 2 = 100 and (580 - 330) / 2 = 125.
    const float cx = 100, cy = 125, cw = 520, ch = 330;
    const NVGcolor light = nvgRGBA(240, 241, 243, 255), amber = nvgRGBA(255, 183, 74, 255);
    const NVGcolor bright = nvgRGBA(214, 216, 220, 255), dim = nvgRGBA(140, 143, 149, 255);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 720, 580);
    nvgFillColor(vg, nvgRGBA(6, 7, 9, 205));
    nvgFill(vg);
    DrawCard(vg, {cx, cy, cw, ch});
    DrawBrandMark(vg, cx + 26, cy + 38, 24, light, amber);
    // 29.625 is the width of the mark at size 24 (79 * 24 / 64); 12 is the space after it.
    const float xk = cx + 26 + 29.625f + 12;
    const float wk = Label(vg, xk, cy + 38.5f, "KV", 14, light, 2.2f, 0, "Michroma");
    Label(vg, xk + wk + 10, cy + 38.5f, "COHERA", 14, amber, 2.2f, 0, "Michroma");
    Label(vg, xk, cy + 60, "AUTOMATIC PHASE ALIGNMENT", 8, dim, 2, 0, "Saira");
    Label(vg, cx + 26, cy + 86, ("Version " + t.version).c_str(), 10, bright, 0.5f, 0, "Saira");
    // The returned width is kept because the hover underline below must be as long as the text.
    const float wl = Label(vg, cx + 26, cy + 110, kMakerUrl, 10, nvgRGBA(62, 232, 242, hovered ? 255 : 205), 0.4f, 0,
                           "Saira");
    if (hovered) {
        nvgBeginPath(vg);
        nvgRect(vg, cx + 26, cy + 118, wl, 1);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, 160));
        nvgFill(vg);
    }
    for (float ry : {cy + 124, cy + 192}) {
        nvgBeginPath(vg);
        nvgRect(vg, cx + 26, ry, cw - 52, 1);
        nvgFillColor(vg, nvgRGBA(62, 65, 70, 255));
        nvgFill(vg);
    }
    Label(vg, cx + 26, cy + 210, "\xC2\xA9 Kelvane Audio. All rights reserved.", 9, bright, 0.3f, 0, "Saira");
    std::string lines[3];
    int n = 0;
    if (t.format == "AU") {
        lines[n++] = "Audio Units plug-in for macOS";
        lines[n++] = "Audio Units and macOS are trademarks of Apple Inc.";
    } else if (t.format == "CLAP") {
        lines[n++] = "CLAP plug-in for " + t.platform;
        lines[n++] = "CLAP (CLever Audio Plug-in API), free-audio project, MIT license.";
    } else if (t.format == "LV2") {
        lines[n++] = "LV2 plug-in for " + t.platform;
        lines[n++] = "LV2 audio plug-in standard, ISC license.";
    } else {
        // Catches every format not named above, not just VST3.
        lines[n++] = "VST3 plug-in for " + t.platform;
        lines[n++] = "VST PlugIn Technology by Steinberg Media Technologies GmbH";
        lines[n++] = "VST is a registered trademark of Steinberg Media Technologies GmbH.";
    }
    // Each line is fitted to 520 - 52 = 468 units, so a long platform name shrinks or is cut
    // inside the card's margins.
    for (int i = 0; i < n; ++i)
        FitLabel(vg, cx + 26, cy + 234 + 18 * float(i), lines[i], i == 0 ? 9 : 8, cw - 52,
                 i == 0 ? nvgRGBA(176, 179, 185, 255) : dim, 0.2f, 0, "Saira");
    Label(vg, cx + cw, cy + ch + 14, "CLICK ANYWHERE TO CLOSE", 7.5f, dim, 1.8f, 2, "Saira");
}

}  // namespace cohera::ui

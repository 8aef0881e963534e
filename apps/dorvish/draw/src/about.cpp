/*
 * Paints the about card on top of what the window already shows, so it has to run after the page
 * beneath it. A translucent sheet dims the window first, in window units. The rest is placed by
 * one translate and scale from the layout, so the plain numbers are offsets from the top left
 * corner of a 540 by 372 card. The model supplies the texts and the hover state, and nothing is
 * kept between calls.
 */
#include <utility>
#include <vector>

#include "brand/brand_mark.h"
#include "brand/tracked.h"
#include "dorvish/pages.h"

namespace spectrum_ui {

namespace {

// The notice lines for a format and platform: (text, emphasised).
std::vector<std::pair<std::string, bool>> NoticeLines(const Model& model) {
  // The order here is the order on the card, and the flag picks the larger, lighter style in
  // DrawAbout.
  std::vector<std::pair<std::string, bool>> lines;
  lines.emplace_back("Dorvish " + model.wrapper + " for " + model.platform, true);
  lines.emplace_back("Uses libebur128, RtAudio and qrcodegen under their MIT licences.", false);
  lines.emplace_back("Typefaces under the SIL Open Font License.", false);
  return lines;
}

}  // namespace

// Two saves are nested: the outer one holds the card's translate and scale, the inner one its
// scissor. Both must be restored, or the caller's later drawing stays scaled or clipped.
void DrawAbout(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& w = l.window;
  nvgBeginPath(vg);
  nvgRect(vg, w.x, w.y, w.w, w.h);
  nvgFillColor(vg, nvgRGBA(6, 7, 9, 190));
  nvgFill(vg);
  nvgSave(vg);
  nvgTranslate(vg, l.about.x, l.about.y);
  nvgScale(vg, l.aboutScale, l.aboutScale);
  nvgBeginPath(vg);
  // Reaches 30 units past the card so the shadow has faded out before the rectangle ends; its box
  // sits 6 units lower than the card.
  nvgRect(vg, -30, -30, 600, 432);
  nvgFillPaint(vg, nvgBoxGradient(vg, 0, 6, 540, 372, 10, 26, nvgRGBA(0, 0, 0, 170), nvgRGBA(0, 0, 0, 0)));
  nvgFill(vg);
  RoundRect(vg, {0, 0, 540, 372}, 10);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 372, nvgRGBA(34, 36, 40, 255), nvgRGBA(22, 23, 26, 255)));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(66, 69, 74, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  nvgSave(vg);
  nvgScissor(vg, 0, 0, 540, 372);
  nvgBeginPath(vg);
  nvgRect(vg, 24, 0, 492, 2);
  nvgFillPaint(vg, nvgLinearGradient(vg, 24, 0, 516, 0, WithAlpha(kCyan, 0), WithAlpha(kCyan, 230)));
  nvgFill(vg);
  const NVGcolor white = nvgRGBA(240, 241, 243, 255), light = nvgRGBA(214, 216, 220, 255),
                 grey = nvgRGBA(140, 143, 149, 255);
  cohera::ui::DrawBrandMark(vg, 36, 48, 30, white, kAmber);
  Label(vg, 89.03125f, 48, "KELVANE", 25, white, 3, 0, "Michroma");
  // TrackedWidth takes no face or size and measures with the current font, so this stays right
  // after the label with the same word and tracking.
  const float W = sk_ui::TrackedWidth(vg, "KELVANE", 3);
  Label(vg, 89.03125f + W + 14, 48, "Dorvish", 25, nvgRGBA(176, 179, 185, 255), 3, 0, "Michroma");
  Label(vg, 89.03125f, 76, "AUDIO ANALYZER", 11, grey, 3.2f, 0, "Saira");
  Label(vg, 36, 106, ("Version " + model.version).c_str(), 15, light, 0.6f, 0, "Saira");
  if (!model.buildDate.empty()) Label(vg, 504, 106, ("Build " + model.buildDate).c_str(), 11.5f, grey, 0.5f, 2, "Saira");
  const bool webHover = model.hoverKind == HitAboutWebsite, mailHover = model.hoverKind == HitAboutMail;
  Label(vg, 36, 134, kMakerSite, 14, WithAlpha(kCyan, webHover ? 255 : 205), 0.6f, 0, "Saira");
  Label(vg, 504, 134, kMakerMail, 14, WithAlpha(kCyan, mailHover ? 255 : 205), 0.6f, 2, "Saira");
  if (webHover || mailHover) {
    // Face, size and tracking must equal those of the two links above, or the underline would not
    // match the text's width.
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 14);
    const float tw = sk_ui::TrackedWidth(vg, webHover ? kMakerSite : kMakerMail, 0.6f);
    nvgBeginPath(vg);
    if (webHover) {
      nvgMoveTo(vg, 36, 143.5f);
      nvgLineTo(vg, 36 + tw, 143.5f);
    } else {
      // The mail link ends at 504, so its underline is measured back from there.
      nvgMoveTo(vg, 504 - tw, 143.5f);
      nvgLineTo(vg, 504, 143.5f);
    }
    nvgStrokeColor(vg, WithAlpha(kCyan, 160));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
  nvgBeginPath(vg);
  nvgMoveTo(vg, 36, 162.5f);
  nvgLineTo(vg, 504, 162.5f);
  nvgMoveTo(vg, 36, 228.5f);
  nvgLineTo(vg, 504, 228.5f);
  nvgStrokeColor(vg, nvgRGBA(58, 61, 66, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  Label(vg, 36, 252, kMakerLegal, 13.5f, light, 0.4f, 0, "Saira");
  float y = 278;
  for (const auto& [text, emphasised] : NoticeLines(model)) {
    if (emphasised)
      Label(vg, 36, y, text.c_str(), 13, nvgRGBA(176, 179, 185, 255), 0.2f, 0, "Saira");
    else
      Label(vg, 36, y, text.c_str(), 12, grey, 0.2f, 0, "Saira");
    y += 19;
  }
  // Drops the card's scissor before the closing hint, which lies at 388, below the card's edge at
  // 372.
  nvgRestore(vg);
  Label(vg, 526, 388, "CLICK ANYWHERE TO CLOSE", 10.5f, grey, 2.4f, 2, "Saira");
  nvgRestore(vg);
}

}  // namespace spectrum_ui

/*
 * Draws the colour settings of one module from the model and a finished layout, and supplies the
 * look names, row labels and hue conversion they use. The module's look decides how far the
 * drawing goes: the vintage look shows its four detail switches, a module without its own colour
 * rows shows a hint, and the others get rows, picker and saved sets. Nothing here changes the
 * model; clicks and hovers are seen only through its hover fields. Indices from the model are
 * clamped before they reach the fixed tables.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/pages.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {
const NVGcolor kWhite = {240 / 255.f, 241 / 255.f, 243 / 255.f, 1};
const NVGcolor kEdge = {70 / 255.f, 73 / 255.f, 78 / 255.f, 1};

// Look number for each theme. Theme 2 gives 3, "AMBER"; theme 1 gives -1, which names no look.
// Looks 1 and 2 are absent because DrawModuleColours finds them from the parameters and the skin
// instead.
constexpr int kThemeLook[6] = {0, -1, 3, 4, 5, 6};
const char* const kLookNames[7] = {"KELVANE", "VISIBLE LIGHT", "VINTAGE", "AMBER", "MONO", "CONTRAST", "CLASSIC"};
// Five pages of five rows, in the order of a module's colour table: index 8 is "In target", the
// same row as kInTarget. Moving a label without its colour would mislabel the swatch.
const char* const kRowLabels[25] = {"L / Mid",  "R / Side", "Peak hold", "Glow",         "Grid",
                                    "Short-term", "Momentary", "Target",  "In target",    "Too loud",
                                    "Needle",   "Scale",    "Red zone",  "Face",         "Peak LED",
                                    "Quiet",    "Middle",   "Loud",      "Peak",         "Hottest",
                                    "In phase", "Wide",     "Out of phase", "Lowest hold", "Grid"};

void Stroke(NVGcontext* vg, NVGcolor c, float width) {
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, width);
  nvgStroke(vg);
}

void Title(NVGcontext* vg, float x, float y, const char* text) { Label(vg, x, y, text, 15, kCyan, 4, 0, "Saira"); }

}  // namespace

// An index outside the table gives the nearest end, so -1 reads "KELVANE".
const char* LookName(int look) { return kLookNames[std::clamp(look, 0, 6)]; }

const char* ColourRowLabel(int index) { return kRowLabels[std::clamp(index, 0, 24)]; }

// Full-strength colour for a hue counted in turns, where whole turns drop out: 1 is red again,
// like 0. For 0.25, s is 1.5, which is sector 1 with t 0.5, giving 128, 255, 0.
NVGcolor HueColour(float h) {
  const float f = h - std::floor(h), s = 6 * f;
  // A tiny negative hue can round f up to exactly 1, making s 6; the remainder brings that back to
  // sector 0.
  const int sector = static_cast<int>(s) % 6;
  const float t = s - std::floor(s);
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = 1, g = t; break;
    case 1: r = 1 - t, g = 1; break;
    case 2: g = 1, b = t; break;
    case 3: g = 1 - t, b = 1; break;
    case 4: r = t, b = 1; break;
    default: r = 1, b = 1 - t; break;
  }
  auto c = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return nvgRGBA(c(r), c(g), c(b), 255);
}

void DrawVintageDetails(NVGcontext* vg, const Model& model, const Layout& l) {
  // A first row without width means the layout has not placed these switches; the negated test
  // also stops on NaN.
  if (!(l.vintageDetails[0].w > 0)) return;
  static const char* const names[4] = {"Wear", "LED glow", "Meter lamps", "Lamp flicker"};
  static const char* const values[4][3] = {{"LIGHT", "NORMAL", "HEAVY"},
                                           {"SOFT", "NORMAL", "STRONG"},
                                           {"DIM", "NORMAL", "BRIGHT"},
                                           {"OFF", "RARE", "OFTEN"}};
  const float lx = l.vintageLabel[1];
  Title(vg, lx, l.vintageLabel[0], "VINTAGE DETAILS");
  for (int r = 0; r < 4; ++r) {
    const Rect& S = l.vintageDetails[r];
    Label(vg, lx, S.y + S.h / 2, names[r], 17, kLight, 0.5f, 0, "Saira");
    // hoverSub is the segment within one row, so it is passed on only for the row under the
    // pointer; the others get -1.
    const bool hovered = model.hoverKind == HitVintageDetail && model.hoverIndex == r;
    DrawSegmented(vg, S, values[r], 3, std::clamp(model.colours.vintageDetails[r], 0, 2), hovered ? model.hoverSub : -1,
                  15);
  }
}

void DrawModuleColours(NVGcontext* vg, const Model& model, const Layout& l) {
  const int m = model.settingsModule;
  // The clamped slot is for indexing the tables; the tests on which module is open use m itself,
  // so an index out of range does not pass for a neighbouring module.
  const int slot = std::clamp(m, 0, kModuleSlots - 1);
  const int g = std::clamp(model.colourPage, 0, 4);
  // Modules with colour rows of their own; the others get the look chips and a hint.
  const bool own = m == 0 || m == 1 || m == 2 || m == 6 || m == 9;
  // A negative entry in moduleSkin means the module follows the common skin. DrawModule applies
  // the same rule, so the page agrees with what is drawn.
  const int look = m >= 0 && m < kModuleSlots && model.colours.moduleSkin[m] >= 0 ? model.colours.moduleSkin[m]
                                                                                   : model.colours.skin;
  const float lx = l.leftX, rx = l.rightX, ty = l.gridRows[0];
  const auto& set = model.colours.moduleColours[slot];
  if (own) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, l.divider, ty - 22);
    nvgLineTo(vg, l.divider, l.defaultsButton.y - 18);
    Stroke(vg, nvgRGBA(42, 44, 48, 255), 1.4f);
  }
  const Rect& S = l.themeReset;
  if (S.w > 0) {
    Label(vg, S.x - 12, S.y + S.h / 2, "MODULE LIGHT", 12, kGrey, 2, 2, "Saira");
    static const char* const items[2] = {"OFF", "ON"};
    DrawSegmented(vg, S, items, 2, model.colours.surfaceLight ? 1 : 0,
                  model.hoverKind == HitModuleLight ? model.hoverSub : -1, 13);
  }
  const Rect& L = l.lookChips;
  Label(vg, lx, L.y + L.h / 2, "LOOK", 15, kCyan, 4, 0, "Saira");
  // The vintage skin wins over the parameter switch, and the switch over the theme. Module 6 with
  // parameter 43 at 1 marks look 1 whatever its theme, unless its look is vintage.
  int current = -1;
  if (look == 1)
    current = 2;
  else if ((m == 0 && std::lround(model.params[42]) == 1) || (m == 6 && std::lround(model.params[43]) == 1) ||
           (m == 7 && std::lround(model.params[44]) == 1))
    current = 1;
  else
    current = kThemeLook[std::clamp(static_cast<int>(model.colours.moduleTheme[slot]), 0, 5)];
  std::vector<const char*> labels;
  int selected = -1, hovered = -1;
  // Turns look numbers into chip positions, since the layout may list the looks in its own order.
  // If no chip has the current look, selected stays -1. The labels point into the static name
  // table, so they outlive the vector.
  for (size_t i = 0; i < l.looks.size(); ++i) {
    labels.push_back(LookName(l.looks[i]));
    if (l.looks[i] == current) selected = static_cast<int>(i);
    if (model.hoverKind == HitLook && model.hoverSub == l.looks[i]) hovered = static_cast<int>(i);
  }
  if (L.w > 0) DrawSegmented(vg, L, labels.data(), static_cast<int>(labels.size()), selected, hovered, 13);
  const float footY = l.defaultsButton.y + l.defaultsButton.h / 2;
  // The vintage look ends here: it shows no colour rows, and the defaults button keeps its place
  // and hit kind but resets the details instead.
  if (look == 1) {
    DrawVintageDetails(vg, model, l);
    Label(vg, l.content.x + 27, footY, "Vintage details apply to every module in the vintage look.", 13.5f, kDim, 0.4f,
          0, "Saira");
    DrawTextButton(vg, l.defaultsButton, "NORMAL DETAILS", model.hoverKind == HitDefaults, false);
    return;
  }
  const int theme = std::clamp(static_cast<int>(model.colours.moduleTheme[slot]), 0, 5);
  // Compares the whole table with the theme's, so one changed colour is enough to show the mark,
  // even if its row is on another page.
  if (own && set != Themes()[theme].colours)
    Label(vg, L.x + L.w + 14, L.y + L.h / 2, "+ OWN COLOURS", 11, kAmber, 1.6f, 0, "Saira");
  if (!own) {
    Label(vg, lx, ty, "This module takes its colours from the look above.", 17, kGrey, 0.5f, 0, "Saira");
    return;
  }
  Title(vg, lx, ty, "COLOURS");
  // The picker's row may lie on another page than the one shown. Then no row is highlighted, but
  // the title, preview and code still follow it.
  const int selectedSlot = std::clamp(model.pickerSlot, 0, 24);
  for (int k = 0; k < 5; ++k) {
    const int c = 5 * g + k;
    const Rect& H = l.colourRows[k];
    const Rect& W = l.colourSwatch[k];
    const float yk = l.gridRows[k + 1];
    const Rgb colour = set[c];
    const bool isSelected = c == model.pickerSlot;
    if (isSelected) {
      RoundRect(vg, H, 6);
      nvgFillColor(vg, nvgRGBA(255, 255, 255, 8));
      nvgFill(vg);
      Stroke(vg, kEdge, 1);
    }
    Label(vg, lx, yk, ColourRowLabel(c), 17, isSelected ? kWhite : kLight, 0.5f, 0, "Saira");
    RoundRect(vg, W, 4);
    nvgFillColor(vg, Colour(colour));
    nvgFill(vg);
    if (isSelected)
      Stroke(vg, kWhite, 2);
    else if (model.hoverKind == HitColourRow && model.hoverIndex == c)
      Stroke(vg, nvgRGBA(200, 203, 208, 255), 1);
    else
      Stroke(vg, nvgRGBA(0, 0, 0, 120), 1);
    const auto& quick = QuickColours();
    for (int j = 0; j < 12; ++j) {
      RoundRect(vg, {l.swatchX + j * (l.swatchSize + l.swatchGap), yk - l.swatchSize / 2, l.swatchSize, l.swatchSize},
                4);
      nvgFillColor(vg, Colour(quick[j]));
      nvgFill(vg);
      // The white ring for the colour in use comes before the hover ring, so pointing at the
      // chosen chip does not hide the choice.
      if (quick[j] == colour)
        Stroke(vg, kWhite, 2);
      else if (model.hoverKind == HitPaletteChip && model.hoverIndex == c && model.hoverSub == j)
        Stroke(vg, nvgRGBA(200, 203, 208, 255), 1);
      else
        Stroke(vg, nvgRGBA(0, 0, 0, 120), 1);
    }
  }
  const std::string right = "CUSTOM  " + Upper(ColourRowLabel(selectedSlot));
  Label(vg, rx, ty, right.c_str(), 15, kCyan, 3, 0, "Saira");

  const Rect& Q = l.pickerSquare;
  // Three layers build the square: the pure hue, white fading out to the right, then black growing
  // downwards. Saturation therefore rises to the right and value falls downwards. Black must come
  // last, or the bottom edge would not be fully black.
  RoundRect(vg, Q, 4);
  nvgFillColor(vg, HueColour(model.pickerHue));
  nvgFill(vg);
  RoundRect(vg, Q, 4);
  nvgFillPaint(vg, nvgLinearGradient(vg, Q.x, 0, Q.x + Q.w, 0, nvgRGBA(255, 255, 255, 255), nvgRGBA(255, 255, 255, 0)));
  nvgFill(vg);
  RoundRect(vg, Q, 4);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, Q.y, 0, Q.y + Q.h, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 255)));
  nvgFill(vg);
  RoundRect(vg, Q, 4);
  Stroke(vg, kEdge, 1);
  nvgBeginPath(vg);
  // Value counts from the bottom, hence 1 - value: saturation 0.25 and value 0.75 put the ring a
  // quarter across and a quarter down.
  nvgCircle(vg, Q.x + model.pickerSaturation * Q.w, Q.y + (1 - model.pickerValue) * Q.h, 6);
  // The same circle is stroked twice, wide and dark under narrow and white, so it shows on light
  // and dark colours alike.
  Stroke(vg, nvgRGBA(0, 0, 0, 160), 3);
  Stroke(vg, kWhite, 1.5f);

  const Rect& H = l.hueStrip;
  // Within one sixth of the hue range a single channel changes, and evenly, so a two-colour
  // gradient per band matches HueColour. The extra half unit of height covers the seam to the next
  // band.
  for (int j = 1; j <= 6; ++j) {
    const float y0 = H.y + H.h * (j - 1) / 6, y1 = H.y + H.h * j / 6;
    nvgBeginPath(vg);
    nvgRect(vg, H.x, y0, H.w, y1 - y0 + 0.5f);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, y0, 0, y1, HueColour((j - 1) / 6.0f), HueColour(j / 6.0f)));
    nvgFill(vg);
  }
  RoundRect(vg, H, 3);
  nvgStrokeColor(vg, kEdge);
  nvgStroke(vg);
  RoundRect(vg, {H.x - 3, H.y + model.pickerHue * H.h - 3, H.w + 6, 6}, 2);
  Stroke(vg, kWhite, 1.5f);

  const Rect& C = l.colourPreview;
  const Rgb sel = set[selectedSlot];
  RoundRect(vg, C, 6);
  nvgFillColor(vg, Colour(sel));
  nvgFill(vg);
  nvgStrokeColor(vg, kEdge);
  nvgStroke(vg);
  static const char* const hex = "0123456789ABCDEF";
  std::string code = "#";
  // Two digits per channel, high half first: 214 is 13 and 6, written "D6".
  for (uint8_t v : {sel.r, sel.g, sel.b}) {
    code += hex[v >> 4];
    code += hex[v & 15];
  }
  Label(vg, C.x, C.y + C.h + 20, code.c_str(), 22, kAmber, 1, 0, "Rajdhani");

  Title(vg, rx, l.savedTop, "MY COLOURS");
  // Stops at the shorter of the two lists. Chips without width are skipped but still count, so i
  // stays the index that hoverIndex refers to.
  for (size_t i = 0; i < l.savedChips.size() && i < model.savedColours.size(); ++i) {
    const Rect& R = l.savedChips[i];
    if (!(R.w > 0)) continue;
    const int idx = static_cast<int>(i);
    // The delete cross counts as part of its chip; otherwise the cross would vanish as soon as the
    // pointer reached it.
    const bool hov = (model.hoverKind == HitSavedColours || model.hoverKind == HitSavedColoursDelete) &&
                     model.hoverIndex == idx;
    RoundRect(vg, R, 6);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, hov ? 14 : 6));
    nvgFill(vg);
    Stroke(vg, hov ? WithAlpha(kCyan, 180) : nvgRGBA(60, 63, 68, 255), 1);
    const SavedColours& s = model.savedColours[i];
    for (int k = 0; k < 5; ++k) {
      // Five bars 7 wide, 9 apart, take up 8 to 51 from the chip's left edge; the name starts at
      // 61.
      RoundRect(vg, {R.x + 8 + 9 * k, R.y + R.h / 2 - 8, 7, 16}, 2);
      nvgFillColor(vg, Colour(s.colours[k]));
      nvgFill(vg);
    }
    // A hovered chip gives up 20 more units to the delete cross: at a width of 150 the name has
    // 81, or 61 under the pointer.
    const std::string name = FitLabel(vg, Upper(s.name), 12, 1.2f, R.w - 61 - (hov ? 28 : 8));
    Label(vg, R.x + 61, R.y + R.h / 2, name.c_str(), 12, hov ? kWhite : kLight, 1.2f, 0, "Saira");
    if (hov && i < l.savedDelete.size()) {
      const Rect& D = l.savedDelete[i];
      const float cx = D.x + D.w / 2 - 2, cy = D.y + D.h / 2;
      nvgBeginPath(vg);
      nvgMoveTo(vg, cx - 4.5f, cy - 4.5f);
      nvgLineTo(vg, cx + 4.5f, cy + 4.5f);
      nvgMoveTo(vg, cx + 4.5f, cy - 4.5f);
      nvgLineTo(vg, cx - 4.5f, cy + 4.5f);
      Stroke(vg, model.hoverKind == HitSavedColoursDelete ? nvgRGBA(255, 92, 80, 255) : kGrey, 1.6f);
    }
  }
  const Rect& A = l.saveChip;
  if (A.w > 0) {
    const bool hov = model.hoverKind == HitSavedColoursSave;
    RoundRect(vg, A, 6);
    Stroke(vg, hov ? kCyan : kEdge, 1);
    Label(vg, A.x + A.w / 2, A.y + A.h / 2, "+ SAVE AS ...", 12, hov ? kCyan : kGrey, 1.6f, 1, "Saira");
  }
  Label(vg, l.content.x + 27, footY, "Click a row, then pick a colour. SAVE AS keeps them for later and other projects.",
        13.5f, kDim, 0.4f, 0, "Saira");
  DrawTextButton(vg, l.defaultsButton, "RESET TO THEME", model.hoverKind == HitDefaults, false);
}

}  // namespace spectrum_ui

/*
 * Paints the header controls with NanoVG: the tabs for modules, presets and input, the two
 * drop-down menus, the curve switch and the small module icons. Its Draw functions take their
 * state from the model and their rectangles from the layout, and change neither, so the layout has
 * to be worked out beforehand. Tabs and the curve button are left out when their rectangle has no
 * width. Hover comes from hoverKind, for menu rows together with hoverIndex. Pills, panels and row
 * highlights go through shared helpers so they look alike, and both menus draw their icons with
 * ModuleIcon.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/pages.h"
#include "dorvish/text.h"
#include "dorvish/vintage_meters.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {


// Open wins over hover in both fill and outline, so an open tab looks the same with or without the
// pointer on it. A corner radius of half the height makes the ends full half circles.
void TabPill(NVGcontext* vg, const Rect& t, bool open, bool hover) {
  RoundRect(vg, t, t.h / 2);
  nvgFillColor(vg, open ? nvgRGBA(16, 52, 57, 255) : hover ? nvgRGBA(52, 54, 59, 255) : nvgRGBA(38, 40, 44, 255));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1.2f);
  nvgStrokeColor(vg, open ? kCyan : hover ? WithAlpha(kCyan, 170) : nvgRGBA(20, 21, 24, 255));
  nvgStroke(vg);
}

// The shadow is a blurred box moved 8 down, painted into a rectangle that reaches 30 past the
// panel at the sides, 20 above and 40 below, since y starts at m.y - 20 and the height is m.h +
// 60. DrawAddMenu gives its layer these same bounds, so the two have to change together.
void MenuPanel(NVGcontext* vg, const Rect& m) {
  nvgBeginPath(vg);
  nvgRect(vg, m.x - 30, m.y - 20, m.w + 60, m.h + 60);
  nvgFillPaint(vg, nvgBoxGradient(vg, m.x, m.y + 8, m.w, m.h, 10, 24, nvgRGBA(0, 0, 0, 160), nvgRGBA(0, 0, 0, 0)));
  nvgFill(vg);
  RoundRect(vg, m, 10);
  nvgFillColor(vg, nvgRGBA(30, 32, 36, 250));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(70, 73, 78, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

// Stops 2 short of the row at top and bottom, so it does not touch the rows beside it. White at
// alpha 12 only lightens what is below, so the panel has to be painted first.
void RowHover(NVGcontext* vg, const Rect& r) {
  RoundRect(vg, {r.x, r.y + 2, r.w, r.h - 4}, 6);
  nvgFillColor(vg, nvgRGBA(255, 255, 255, 12));
  nvgFill(vg);
}

// px is the left edge, while cy is the middle. Both bars are 10 long and 1.5 thick and cross at px
// + 5, since 4.25 plus half of 1.5 is 5.
void Plus(NVGcontext* vg, float px, float cy, NVGcolor c) {
  nvgBeginPath(vg);
  nvgRect(vg, px, cy - 0.75f, 10, 1.5f);
  nvgRect(vg, px + 4.25f, cy - 5, 1.5f, 10);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

// d is the reach from the centre along each axis, so d = 4 gives a cross 8 wide and 8 high, before
// the stroke's thickness.
void Cross(NVGcontext* vg, float cx, float cy, float d, NVGcolor c) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx - d, cy - d);
  nvgLineTo(vg, cx + d, cy + d);
  nvgMoveTo(vg, cx + d, cy - d);
  nvgLineTo(vg, cx - d, cy + d);
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, 1.6f);
  nvgStroke(vg);
}

// A negative entry means the module has no look of its own and follows the general skin. The index
// is not checked here.
int LookOf(const Model& model, int module) {
  const int own = model.colours.moduleSkin[module];
  return own >= 0 ? own : model.colours.skin;
}

}  // namespace

// Uses one colour for strokes and fills and stays within about 9 of (cx, cy). A module number
// without a case paints nothing. The path is begun once before the switch, so a case that strokes
// first and fills later has to begin a new one. Colours, stroke width and round joins stay set on
// return and only the line cap is put back, so callers set their own or wrap the call in nvgSave
// and nvgRestore.
void ModuleIcon(NVGcontext* vg, int module, float cx, float cy, NVGcolor colour) {
  nvgStrokeColor(vg, colour);
  nvgFillColor(vg, colour);
  nvgStrokeWidth(vg, 1.4f);
  nvgLineCap(vg, NVG_ROUND);
  nvgLineJoin(vg, NVG_ROUND);
  nvgBeginPath(vg);
  // Nineteen points across the icon, f(i) of them 6 points high, stroked.
  auto wave = [&](auto f) {
    // f receives the step number, not an angle; each lambda does its own scaling. y grows
    // downwards, so subtracting puts positive values above the middle.
    for (int i = 0; i <= 18; ++i) {
      const float x = cx - 9 + i, y = cy - 6 * f(i);
      if (i == 0)
        nvgMoveTo(vg, x, y);
      else
        nvgLineTo(vg, x, y);
    }
    nvgStroke(vg);
  };
  // Points are offsets from the centre. This only adds to the current path: closing and stroking
  // are left to the case, which lets case 4 close its diamond first.
  auto poly = [&](std::initializer_list<std::pair<float, float>> pts) {
    bool first = true;
    for (auto [x, y] : pts) {
      if (first)
        nvgMoveTo(vg, cx + x, cy + y);
      else
        nvgLineTo(vg, cx + x, cy + y);
      first = false;
    }
  };
  switch (module) {
    case 0:
      poly({{-9, 6}, {-5, -1}, {-2, 2}, {2, -6}, {6, 1}, {9, 4}});
      nvgStroke(vg);
      break;
    case 1:
      nvgRect(vg, cx - 8, cy + 2, 4, 5);
      nvgRect(vg, cx - 2, cy - 2, 4, 9);
      nvgRect(vg, cx + 4, cy - 6, 4, 13);
      nvgFill(vg);
      break;
    case 2:
      // Angles are in radians with y downwards, so -2.4 to -0.74 is the upper part of a circle
      // centred 7 below the icon's middle. The nvgMoveTo after it starts a separate sub-path;
      // without it a line would join the arc's end to that centre.
      nvgArc(vg, cx, cy + 7, 10, -2.4f, -0.74f, NVG_CW);
      nvgMoveTo(vg, cx, cy + 7);
      nvgLineTo(vg, cx + 5, cy - 2);
      nvgStroke(vg);
      break;
    case 3:
      nvgRect(vg, cx - 6, cy - 2, 4, 9);
      nvgRect(vg, cx + 2, cy - 5, 4, 12);
      nvgFill(vg);
      break;
    case 4:
      poly({{0, -8}, {8, 0}, {0, 8}, {-8, 0}});
      nvgClosePath(vg);
      nvgStroke(vg);
      // Without a new path the fill would cover the whole diamond instead of the ellipse alone.
      nvgBeginPath(vg);
      nvgEllipse(vg, cx, cy, 2.5f, 5);
      nvgFill(vg);
      break;
    case 5:
      // 6.283 over 18 steps is one full turn, so the curve starts and ends on the middle line.
      wave([](int i) { return std::sin(6.283f * i / 18); });
      break;
    case 6: {
      const float sq[7][2] = {{-9, -7}, {-9, 3}, {-4, -2}, {1, -7}, {1, -2}, {1, 3}, {6, -2}};
      for (const auto& s : sq) nvgRect(vg, cx + s[0], cy + s[1], 4, 4);
      nvgFill(vg);
      break;
    }
    case 7:
      nvgMoveTo(vg, cx, cy - 8);
      nvgLineTo(vg, cx, cy + 8);
      nvgStroke(vg);
      nvgBeginPath(vg);
      nvgEllipse(vg, cx - 4, cy + 4, 3.5f, 2);
      nvgEllipse(vg, cx + 3, cy - 1, 4, 2);
      nvgEllipse(vg, cx + 6, cy - 6, 2.5f, 1.5f);
      nvgFill(vg);
      break;
    case 8: {
      nvgCircle(vg, cx, cy + 1, 1.8f);
      const float sq[5][2] = {{-8, -8}, {-1.5f, -9}, {5, -8}, {-9, 5}, {6, 5}};
      for (const auto& s : sq) nvgRect(vg, cx + s[0], cy + s[1], 3, 3);
      nvgFill(vg);
      break;
    }
    case 9:
      nvgMoveTo(vg, cx - 9, cy);
      nvgLineTo(vg, cx + 9, cy);
      nvgStroke(vg);
      // The new path keeps the straight line from being stroked a second time. 9.4 radians is
      // about one and a half turns, so the cosine starts at the top and ends at the bottom.
      nvgBeginPath(vg);
      wave([](int i) { return std::cos(9.4f * i / 18); });
      break;
    default:
      break;
  }
  nvgLineCap(vg, NVG_BUTT);
}

void DrawLoudCurveButton(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& B = l.curveButton;
  // Both tests are needed: the button belongs to module 1, so a button rectangle alone does not
  // get it drawn.
  if (B.w <= 0 || l.moduleRect[1].w <= 0) return;
  // The parameter is a number used as a switch, hence the rounding: 0.4 counts as off, 0.6 as on.
  const bool on = std::lround(model.params[46]) != 0;
  const bool hover = model.hoverKind == HitLoudnessCurve;
  // Look 1 has its own drawing of this button; the flat pill below serves the other looks.
  if (LookOf(model, 1) == 1) {
    vintage::DrawCurveButton(vg, B, on, hover);
    return;
  }
  RoundRect(vg, B, B.h / 2);
  nvgFillColor(vg, on ? WithAlpha(kCyan, hover ? 50 : 30) : nvgRGBA(255, 255, 255, hover ? 16 : 7));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1);
  nvgStrokeColor(vg, on      ? WithAlpha(kCyan, hover ? 230 : 160)
                     : hover ? WithAlpha(kCyan, 200)
                             : nvgRGBA(150, 153, 158, 70));
  nvgStroke(vg);
  Label(vg, B.x + B.w / 2, B.y + B.h / 2 + 0.5f, "CURVE", 11, on ? kCyan : nvgRGBA(190, 193, 198, hover ? 230 : 150), 2,
        1, "Saira");
}

void DrawAddTab(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& T = l.addTab;
  if (T.w <= 0) return;
  const float cy = T.y + T.h / 2;
  const bool open = model.addMenuOpen, hover = model.hoverKind == HitAddTab;
  TabPill(vg, T, open, hover);
  const NVGcolor text = open || hover ? kCyan : kLight;
  // The plus covers 16 to 26 from the left edge, which leaves 10 before the text at 36.
  Plus(vg, T.x + 16, cy, text);
  Label(vg, T.x + 36, cy + 0.5f, "MODULE", 12, text, 2.4f, 0, "Saira");
}

void DrawPresetTab(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& P = l.presetTab;
  if (P.w <= 0) return;
  const float cy = P.y + P.h / 2;
  const bool open = model.presetMenuOpen, hover = model.hoverKind == HitPresetTab;
  TabPill(vg, P, open, hover);
  const NVGcolor text = open || hover ? kCyan : kLight;
  nvgBeginPath(vg);
  // Each bar is 1.5 thick, so these tops put the bars' middles at -4, 0 and +4 around cy.
  for (float dy : {-4.75f, -0.75f, 3.25f}) nvgRect(vg, P.x + 15, cy + dy, 10, 1.5f);
  nvgFillColor(vg, text);
  nvgFill(vg);
  const std::string name = model.presetName.empty() ? "PRESETS" : Upper(model.presetName);
  // The text starts at 34 and is fitted to P.w - 60, which keeps the last 26 clear. The arrow
  // needs 18.5 of that: its centre is 15 from the edge and it reaches 3.5 to each side.
  const std::string fitted = FitLabel(vg, name, 12, 2, P.w - 60);
  Label(vg, P.x + 34, cy + 0.5f, fitted.c_str(), 12, text, 2, 0, "Saira");
  const float cx = P.x + P.w - 15;
  // The sign of d turns the arrow over. Closed, d = 2 puts the middle point 4 below the ends, so
  // it points down; open, d = -2 puts it 4 above them.
  const float yc = open ? cy - 1.5f : cy + 1, d = open ? -2.0f : 2.0f;
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx - 3.5f, yc - d);
  nvgLineTo(vg, cx, yc + d);
  nvgLineTo(vg, cx + 3.5f, yc - d);
  nvgStrokeColor(vg, text);
  nvgStrokeWidth(vg, 1.4f);
  nvgStroke(vg);
}

// Face, size and the 0.6 tracking have to match what DrawInputTab gives Label, or the measured
// width is not the drawn one. Each pass drops at least four bytes and adds a three-byte ellipsis,
// so the string shrinks every time and the loop ends. ABCDEFGH becomes ABCD with an ellipsis, then
// ABC with one, as the second pass removes the old ellipsis and one letter. Below four bytes it
// stops, so a lone ellipsis can still be wider than maxWidth.
std::string FitDeviceName(NVGcontext* vg, std::string name, float maxWidth) {
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, 12);
  while (name.size() >= 4 && sk_ui::TrackedWidth(vg, name.c_str(), 0.6f) > maxWidth) {
    // Four bytes off the end, moved back to the start of a character so none is split.
    size_t cut = name.size() - 4;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    name += "\xE2\x80\xA6";
  }
  return name;
}

void DrawInputTab(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& I = l.inputTab;
  if (I.w <= 0) return;
  const float cy = I.y + I.h / 2;
  const bool hover = model.hoverKind == HitInputTab;
  TabPill(vg, I, false, hover);
  const auto& a = model.audio;
  // The glowing cyan dot needs a stream that runs and has signal; a stopped or silent input gets
  // the plain amber one.
  if (a.running && !a.noSignal) {
    nvgBeginPath(vg);
    nvgCircle(vg, I.x + 15, cy, 10.5f);
    nvgFillPaint(vg, nvgRadialGradient(vg, I.x + 15, cy, 1.75f, 10.5f, WithAlpha(kCyan, 115), WithAlpha(kCyan, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, I.x + 15, cy, 3.5f);
    nvgFillColor(vg, kCyan);
    nvgFill(vg);
  } else {
    nvgBeginPath(vg);
    nvgCircle(vg, I.x + 15, cy, 3.5f);
    nvgFillColor(vg, kAmber);
    nvgFill(vg);
  }
  std::string rate;
  float reserve = 0;
  // The rate does not depend on signal, so a silent stream still shows it beside the amber dot. It
  // is measured here because the name can only be fitted once the rate's width is known.
  if (a.running && a.streamRate > 0) {
    rate = Fixed(a.streamRate / 1000, 1) + " kHz";
    if (rate.size() > 23) rate.resize(23);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 11);
    reserve = sk_ui::TrackedWidth(vg, rate.c_str(), 1) + 12;
  }
  // With I.w = 300 and a rate 40 wide, reserve is 52 and the limit 206: the name runs from 28 to
  // at most 234 and the rate from 246 to 286, so 12 stay free between them. With no rate, reserve
  // is 0 and the name may run to 14 before the right edge.
  const std::string name = FitDeviceName(vg, a.device.empty() ? "NO INPUT" : a.device, I.w - 30 - reserve - 12);
  Label(vg, I.x + 28, cy + 0.5f, name.c_str(), 12, hover ? kCyan : kLight, 0.6f, 0, "Saira");
  if (!rate.empty()) Label(vg, I.x + I.w - 14, cy + 0.5f, rate.c_str(), 11, kAmber, 1, 2, "Saira");
}

void DrawAddMenu(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& M = l.addMenu;
  // The open menu stands still until the pointer moves to another row or a module comes or
  // goes: kept as a layer, shadow included.
  std::array<bool, 10> placedMask{};
  for (int k = 0; k < 10; ++k) placedMask[k] = ModuleLayout::Find(model.layout.root, k) != nullptr;
  // Every other kind of hover becomes -1, so moving the pointer elsewhere does not alter the key.
  const int hoveredRow = model.hoverKind == HitAddItem ? model.hoverIndex : -1;
  kv::canvas::LayerKey key;
  // Whatever the block below draws differently from frame to frame has to be in this key. A new
  // input that is left out would not make the kept picture change.
  key.add(M).add(l.addRows).add(placedMask).add(hoveredRow);
  nvgSave(vg);
  if (kv::canvas::beginLayer(vg, kv::canvas::LayerKey().add("DrawAddMenu").value(), key.value(), M.x - 30, M.y - 20,
                             M.w + 60, M.h + 60)) {
    MenuPanel(vg, M);
    for (int k = 0; k < 10; ++k) {
      const Rect& R = l.addRows[k];
      const float cy = R.y + R.h / 2;
      const bool placed = placedMask[k];
      const bool hovered = hoveredRow == k;
      if (hovered) RowHover(vg, R);
      ModuleIcon(vg, k, R.x + 22, cy, placed ? kCyan : nvgRGBA(140, 143, 149, 255));
      Label(vg, R.x + 46, cy + 0.5f, ModuleInfoOf(k).name, 13, placed ? nvgRGBA(240, 241, 243, 255) : kLight, 2, 0,
            "Saira");
      // A module that is not placed gets no mark at the right, even when its row is hovered.
      if (!placed) continue;
      const float rx = R.x + R.w - 20;
      // For a placed module the red cross takes the place of the tick while the pointer is on the
      // row.
      if (hovered) {
        Cross(vg, rx, cy, 4, kErrorRed);
      } else {
        nvgBeginPath(vg);
        nvgMoveTo(vg, rx - 5, cy);
        nvgLineTo(vg, rx - 1.5f, cy + 4);
        nvgLineTo(vg, rx + 5, cy - 4);
        nvgStrokeColor(vg, kCyan);
        nvgStrokeWidth(vg, 1.6f);
        nvgStroke(vg);
      }
    }
    Label(vg, M.x + 18, M.y + M.h - 19, "Drag a module by its top edge to move it", 11, nvgRGBA(88, 91, 97, 255),
          0.3f, 0, "Saira");
  }
  // Stands outside the if, so it runs whether or not the block did and every beginLayer has its
  // endLayer.
  kv::canvas::endLayer(vg);
  nvgRestore(vg);
}

// Keeps the last six modules in the order Collect gives them: of eight, entries 2 to 7. With six
// or fewer all are returned, and an empty layout gives an empty list.
std::vector<int> PresetIcons(const LayoutNode& root) {
  std::vector<int> all;
  ModuleLayout::Collect(root, all);
  const size_t n = std::min<size_t>(all.size(), 6);
  return std::vector<int>(all.end() - n, all.end());
}

// Rows are numbered straight through, factory presets first and then the user's own, so row i
// belongs to model.presets[i - nF] from nF on.
void DrawPresetMenu(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& M = l.presetMenu;
  MenuPanel(vg, M);
  const NVGcolor dim = nvgRGBA(88, 91, 97, 255);
  Label(vg, M.x + 18, l.presetLabelY[0], "FACTORY", 10, dim, 2.4f, 0, "Saira");
  Label(vg, M.x + 18, l.presetLabelY[1], "MY PRESETS", 10, dim, 2.4f, 0, "Saira");
  const auto& factory = FactoryPresets();
  const int nF = static_cast<int>(factory.size());
  const std::string current = Upper(model.presetName);
  for (int i = 0; i < static_cast<int>(l.presetRows.size()); ++i) {
    const Rect& R = l.presetRows[i];
    const float cy = R.y + R.h / 2;
    const Preset* preset = nullptr;
    // For HitPresetItem the hover index is the row number, but for HitPresetDelete it counts the
    // user's presets from 0 and is compared with u. With 5 factory presets, row 7 matches item 7
    // or delete 2. Either one highlights the row, so it stays lit while the pointer is on its
    // cross.
    bool hovered = model.hoverKind == HitPresetItem && model.hoverIndex == i;
    const int u = i - nF;
    if (i < nF) {
      preset = &factory[i];
    } else if (u < static_cast<int>(model.presets.size())) {
      preset = &model.presets[u];
      hovered = hovered || (model.hoverKind == HitPresetDelete && model.hoverIndex == u);
    }
    // The layout may hold more rows than there are presets; the spare ones stay blank.
    if (!preset) continue;
    if (hovered) RowHover(vg, R);
    const std::string name = Upper(preset->name);
    // Presets are matched by upper-cased name, so two that differ only in case are both marked.
    // The first test keeps an unnamed preset from matching an empty current name.
    const bool isCurrent = !model.presetName.empty() && name == current;
    if (isCurrent) {
      nvgBeginPath(vg);
      nvgCircle(vg, R.x + 14, cy, 2.5f);
      nvgFillColor(vg, kCyan);
      nvgFill(vg);
    }
    const std::string fitted = FitLabel(vg, name, 13, 2, R.w - 118);
    Label(vg, R.x + 28, cy + 0.5f, fitted.c_str(), 13,
          isCurrent ? kCyan : hovered ? nvgRGBA(240, 241, 243, 255) : kLight, 2, 0, "Saira");
    if (i >= nF && hovered && u < static_cast<int>(l.presetDelete.size())) {
      const Rect& D = l.presetDelete[u];
      Cross(vg, D.x + D.w / 2, D.y + D.h / 2, 4,
            model.hoverKind == HitPresetDelete ? kErrorRed : nvgRGBA(140, 143, 149, 255));
    }
    std::vector<int> all;
    ModuleLayout::Collect(preset->layout.root, all);
    float x = R.x + R.w - 14;
    // Walks backwards from the right edge, so the icons still read in layout order from left to
    // right. Centres lie at 14, 29, 44, 59, 74 and 89 from the edge and 104 fails the test, so at
    // most the last six are shown.
    for (auto it = all.rbegin(); it != all.rend() && x > R.x + R.w - 100; ++it, x -= 15) {
      nvgSave(vg);
      nvgTranslate(vg, x, cy);
      // The icon is drawn at the origin and moved by the transform. The scale shrinks its strokes
      // too and brings the 18 wide shapes to about 10, which fits the step of 15.
      nvgScale(vg, 0.55f, 0.55f);
      ModuleIcon(vg, *it, 0, 0, isCurrent ? nvgRGBA(62, 232, 242, 200) : dim);
      nvgRestore(vg);
    }
  }
  if (model.presets.empty())
    Label(vg, M.x + 34, l.presetLabelY[1] + 30, "None saved yet", 12, dim, 0.3f, 0, "Saira");
  const Rect& S = l.presetSave;
  nvgBeginPath(vg);
  nvgMoveTo(vg, M.x + 12, S.y - 5);
  nvgLineTo(vg, M.x + M.w - 12, S.y - 5);
  nvgStrokeColor(vg, nvgRGBA(52, 55, 60, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const float cy = S.y + S.h / 2;
  const bool hovered = model.hoverKind == HitPresetSave;
  if (hovered) RowHover(vg, S);
  Plus(vg, S.x + 9, cy, kCyan);
  Label(vg, S.x + 28, cy + 0.5f, "SAVE CURRENT AS ...", 12, hovered ? kCyan : kLight, 2, 0, "Saira");
}

}  // namespace spectrum_ui

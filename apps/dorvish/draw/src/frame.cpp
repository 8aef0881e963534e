/*
 * Draws one whole frame from the model. Draw sets the shared drawing state, computes a single
 * layout and paints from back to front: window frame, then either the settings page or the modules
 * with their handles, then drag preview, tabs, banner, menus and about card. A later call covers
 * an earlier one, so the order of calls is the stacking order. Every part takes the same layout,
 * which keeps outlines, buttons and contents aligned. The window frame is kept as a cached layer,
 * while the texts of the status row and the banner are built anew from the model.
 */
#include <algorithm>
#include <cmath>

#include "brand/brand_mark.h"
#include "brand/resize_grip.h"
#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/meters.h"
#include "dorvish/pages.h"
#include "dorvish/text.h"
#include "dorvish/vintage.h"
#include "dorvish/vintage_draw.h"
#include "dorvish/vintage_meters.h"

namespace spectrum_ui {

namespace {

bool Placed(const Layout& l, int m) {
  for (const PlacedModule& p : l.placed)
    if (p.module == m) return true;
  return false;
}

struct LoudTarget {
  const char* longName;
  const char* shortName;
  double lufs;
};
// Rows are picked by parameter 12. The last one leaves its level at 0 because StatusText reads
// parameter 13 for it.
constexpr LoudTarget kLoudTargets[6] = {{"Streaming", "STREAM", -14}, {"Apple Music", "APPLE", -16},
                                        {"EBU R128", "EBU", -23},     {"ATSC A/85", "ATSC", -24},
                                        {"Club", "CLUB", -8},         {"Custom", "CUSTOM", 0}};

// The first `limit` bytes, never ending inside a UTF-8 character.
std::string CutTo(std::string s, size_t limit) {
  // Since the text is longer than limit, s[limit] exists. If that byte continues a character, the
  // cut moves back to the character's first byte: with limit 95 and a two-byte dot at 94 and 95,
  // the cut falls at 94 and the whole dot goes.
  if (s.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}

// Keeps a module's drawing in its own cell and its half of the gaps around it (the vintage
// bezel's outer edge lies there): narrow cells would otherwise let read-outs and buttons spill
// into the neighbour.
void CutToCell(NVGcontext* vg, const Layout& l, int module) {
  // An index without a rectangle sets no scissor. The scissor set below stays in force until the
  // caller's nvgRestore, so each call needs a save around it.
  if (module < 0 || module >= static_cast<int>(l.moduleRect.size())) return;
  const Rect c = CellOf(l.moduleRect[module]);
  nvgScissor(vg, c.x, c.y, c.w, c.h);
}

void FillRect(NVGcontext* vg, const Rect& r, float radius, NVGcolor c) {
  RoundRect(vg, r, radius);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

}  // namespace

// One line for the status row, chosen by urgency: a failed analysis, then dropped samples, then
// the settings of module 0 if placed, then those of module 1, and otherwise the reference levels.
// Only the first two change the colour from grey. colour may be null when just the text is wanted.
std::string StatusText(const Model& model, const Layout& layout, NVGcolor* colour) {
  static const char* const modes[6] = {"LEFT", "RIGHT", "MID", "SIDE", "STEREO L/R", "MID/SIDE"};
  static const char* const ffts[4] = {"4K", "8K", "16K", "32K"};
  const auto& p = model.params;
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255);
  std::string s;
  NVGcolor c = grey;
  if (!model.analysisValid) {
    s = "ANALYSIS ERROR  |  RELOAD THE PLUGIN";
    c = kErrorRed;
  } else if (model.dropped > 0) {
    s = "ANALYSIS GAP  |  " + std::to_string(model.dropped) + " SAMPLES DROPPED";
    c = kAmber;
  } else if (Placed(layout, 0)) {
    // With Choice giving 4 for the mode and 1 for the FFT, a tilt of 4.5 and 48000 Hz this reads
    // "STEREO L/R  |  TILT +4.5 DB/OCT  |  8K FFT  |  48.0 KHZ".
    s = std::string(modes[Choice(p[2], 6)]) + "  |  TILT " + Fixed(p[0], 1, true) + " DB/OCT  |  " +
        ffts[Choice(p[4], 4)] + " FFT  |  " + Fixed(model.sampleRate / 1000, 1) + " KHZ";
  } else if (Placed(layout, 1)) {
    // Rounded before the test, so 4.6 already counts as the custom target and takes its level from
    // parameter 13.
    const double t = std::round(p[12]);
    const int row = Choice(p[12], 6);
    const double lufs = t >= 5 ? p[13] : kLoudTargets[row].lufs;
    s = std::string("TARGET ") + kLoudTargets[row].shortName + " " + Fixed(lufs, 1) + " LUFS  |  TP LIMIT " +
        Fixed(p[15], 1) + " DBTP";
  } else {
    s = "0 VU = " + Fixed(p[1], 1) + " DBFS  |  TP LIMIT " + Fixed(p[15], 1) + " DBTP  |  " +
        Fixed(model.sampleRate / 1000, 1) + " KHZ";
  }
  if (colour) *colour = c;
  return CutTo(s, 159);
}

namespace {

// Runs only when the layer has to be repainted. Whatever it reads from the model or layout must
// also be in DrawFrame's key, or a change would not show; status and its colour come in as
// arguments because the key needs them too.
void DrawFrameNow(NVGcontext* vg, const Model& model, const Layout& l, const std::string& status, NVGcolor sc) {
  const Rect& w = l.window;
  nvgBeginPath(vg);
  nvgRect(vg, w.x, w.y, w.w, w.h);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, w.y, 0, w.y + w.h, nvgRGBA(15, 16, 19, 255), nvgRGBA(11, 12, 14, 255)));
  nvgFill(vg);
  nvgBeginPath(vg);
  // Inset by half a unit so the one-unit outline lies wholly inside the window.
  nvgRect(vg, w.x + 0.5f, w.y + 0.5f, w.w - 1, w.h - 1);
  nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);

  // Brand row.
  const float by = l.headerY;
  const NVGcolor white = nvgRGBA(240, 241, 243, 255), light = nvgRGBA(176, 179, 185, 255);
  cohera::ui::DrawBrandMark(vg, w.x + 18, by, 20, white, kAmber);
  // The middle number is the room for the mark and goes with its size: 24.6875 for 20 here,
  // 14.8125 for 12 in the status row, both about 1.234 times the size. Changing a mark's size
  // means changing its offset.
  const float x1 = w.x + 18 + 24.6875f + 12;
  Label(vg, x1, by, "KELVANE", 18, white, 2.6f, 0, "Michroma");
  const float kw = sk_ui::TrackedWidth(vg, "KELVANE", 2.6f);
  Label(vg, x1 + kw + 12, by, "Dorvish", 18, light, 2.6f, 0, "Michroma");

  // Header gear button.
  const float gx = l.gearX, gy = l.gearY, gr = l.gearRadius;
  const bool open = model.settingsOpen, lit = model.hoverKind == HitGear;
  // A radius of zero leaves the gear out altogether.
  if (gr > 0) {
    // The glow is painted before the disc, which covers its middle. An open page glows twice as
    // strongly as a hovered gear, and open wins when both hold.
    if (open || lit) {
      nvgBeginPath(vg);
      nvgCircle(vg, gx, gy, 2.2f * gr);
      nvgFillPaint(vg, nvgRadialGradient(vg, gx, gy, 0.8f * gr, 2.2f * gr, WithAlpha(kCyan, open ? 70 : 35),
                                         WithAlpha(kCyan, 0)));
      nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, gx, gy, gr);
    nvgFillPaint(vg, open ? nvgLinearGradient(vg, 0, gy - gr, 0, gy + gr, nvgRGBA(16, 52, 57, 255),
                                              nvgRGBA(12, 36, 40, 255))
                          : nvgLinearGradient(vg, 0, gy - gr, 0, gy + gr, nvgRGBA(52, 54, 59, 255),
                                              nvgRGBA(36, 38, 42, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, open ? kCyan : lit ? WithAlpha(kCyan, 160) : nvgRGBA(20, 21, 24, 255));
    nvgStrokeWidth(vg, open ? 1.6f : 1.2f);
    nvgStroke(vg);
    Gear(vg, gx, gy, 8.5f, open || lit ? kCyan : nvgRGBA(170, 173, 178, 255));
  }

  // Separator and status row.
  nvgBeginPath(vg);
  nvgMoveTo(vg, w.x + 1, l.statusLineY);
  nvgLineTo(vg, w.x + w.w - 1, l.statusLineY);
  nvgStrokeColor(vg, nvgRGBA(28, 30, 34, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const float ry = l.statusTextY;
  Label(vg, w.x + 18, ry, status.c_str(), 11.5f, sc, 2.6f, 0, "Saira");

  // The font must be set before the two widths are measured, with the size and tracking of the
  // labels that follow.
  nvgFontFace(vg, "Michroma");
  nvgFontSize(vg, 10.5f);
  const std::string version = model.versionLabel ? model.versionLabel : "";
  const float V = sk_ui::TrackedWidth(vg, version.c_str(), 2.2f);
  const float M = sk_ui::TrackedWidth(vg, "KELVANE AUDIO", 2.2f);
  // The row is built leftwards from here. With right at 970, V 60 and M 120, the version starts at
  // 910, the maker's name at 774 and the mark at 751.1875, so a longer version text pushes the
  // others left.
  const float right = w.x + w.w - 30;
  Label(vg, right - V, ry + 0.5f, version.c_str(), 10.5f, nvgRGBA(140, 143, 149, 255), 2.2f, 0, "Michroma");
  Label(vg, right - V - 16 - M, ry + 0.5f, "KELVANE AUDIO", 10.5f, light, 2.2f, 0, "Michroma");
  cohera::ui::DrawBrandMark(vg, right - V - 16 - M - 8 - 14.8125f, ry, 12, light, WithAlpha(kAmber, 220));
}

}  // namespace

void DrawFrame(NVGcontext* vg, const Model& model, const Layout& l) {
  // The window's gradient, brand row, gear and status row change seldom: kept as a layer keyed
  // on all they show.
  NVGcolor sc;
  const std::string status = StatusText(model, l, &sc);
  const std::string_view version = model.versionLabel ? model.versionLabel : "";
  const Rect& w = l.window;
  kv::canvas::LayerKey key;
  key.add(w).add(l.headerY).add(l.gearX).add(l.gearY).add(l.gearRadius).add(l.statusLineY).add(l.statusTextY);
  // Hover enters only as whether the gear is lit, so moving over other parts does not force a
  // repaint. The sample rate and parameters enter through the status text that shows them.
  key.add(model.settingsOpen).add(model.hoverKind == HitGear).add(status).add(sc).add(version);
  nvgSave(vg);
  // The first key names the layer, the second stands for its content. The painting is skipped when
  // beginLayer returns false, but endLayer is called either way.
  if (kv::canvas::beginLayer(vg, kv::canvas::LayerKey().add("DrawFrame").value(), key.value(), w.x, w.y, w.w, w.h))
    DrawFrameNow(vg, model, l, status, sc);
  kv::canvas::endLayer(vg);
  nvgRestore(vg);
}

void DrawModule(NVGcontext* vg, const Model& model, const Layout& layout, int module) {
  int look = model.colours.skin;
  // The module's own skin, if not negative, replaces the common one. The range test comes first
  // because it guards the array access.
  if (module >= 0 && module <= 15 && model.colours.moduleSkin[module] >= 0) look = model.colours.moduleSkin[module];
  // Only look 1 has its own set of drawing functions; the others share the plain ones and differ
  // by colour.
  const bool vintage = look == 1;
  switch (module) {
    case 0:
      vintage ? vintage::DrawSpectrumModule(vg, model, layout) : DrawSpectrumModule(vg, model, layout);
      break;
    case 1:
      vintage ? vintage::DrawLoudnessModule(vg, model, layout) : DrawLoudnessModule(vg, model, layout);
      break;
    case 2:
      vintage ? vintage::DrawVuModule(vg, model, layout) : DrawVuModule(vg, model, layout);
      break;
    case 6:
      vintage ? vintage::DrawSpectrogramModule(vg, model, layout) : DrawSpectrogramModule(vg, model, layout);
      break;
    case 7:
      vintage ? vintage::DrawStereoSpectrumModule(vg, model, layout) : DrawStereoSpectrumModule(vg, model, layout);
      break;
    case 3:
      if (vintage)
        vintage::DrawLevelModule(vg, model, layout);
      else
        DrawLevelModule(vg, model, layout);
      break;
    case 4:
      if (vintage)
        vintage::DrawStereoModule(vg, model, layout);
      else
        DrawStereoModule(vg, model, layout);
      break;
    case 5:
      if (vintage)
        vintage::DrawScopeModule(vg, model, layout);
      else
        DrawScopeModule(vg, model, layout);
      break;
    case 8:
      if (vintage)
        vintage::DrawSurroundModule(vg, model, layout);
      else
        DrawSurroundModule(vg, model, layout);
      break;
    case 9:
      if (vintage)
        vintage::DrawPhaseModule(vg, model, layout);
      else
        DrawPhaseModule(vg, model, layout);
      break;
    // An unknown number draws nothing and leaves its cell empty.
    default:
      break;
  }
}

void DrawModuleChrome(NVGcontext* vg, const Model& model, const Layout& l) {
  // Handles and buttons are hidden during a drag, when the drop preview takes their place.
  if (model.dragModule >= 0) return;
  const NVGcolor light = nvgRGBA(176, 179, 185, 255);
  for (const PlacedModule& p : l.placed) {
    const int m = p.module;
    if (m < 0 || m > 9) continue;
    const Rect& h = l.moduleHandle[m];
    // All twelve dots form one path and are filled once: six columns 5 apart, from 12.5 left to
    // 12.5 right of the handle's centre, in two rows.
    nvgBeginPath(vg);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 6; ++c) nvgCircle(vg, h.x + h.w / 2 - 12.5f + 5 * c, h.y + 5 + 4 * r, 1.2f);
    const bool under = model.hoverModule == m;
    NVGcolor dots;
    // Brightest on the grip itself, weaker cyan elsewhere on the handle, and grey otherwise,
    // stronger when the pointer is in the module.
    if (model.hoverKind == HitModuleGrip && model.hoverIndex == m)
      dots = WithAlpha(kCyan, 235);
    else if (under && model.hoverHandle)
      dots = WithAlpha(kCyan, 170);
    else
      dots = nvgRGBA(150, 155, 162, under ? 150 : 70);
    nvgFillColor(vg, dots);
    nvgFill(vg);

    const Rect& g = l.moduleGear[m];
    const bool gearHover = model.hoverKind == HitModuleGear && model.hoverIndex == m;
    FillRect(vg, g, 5, gearHover ? nvgRGBA(42, 46, 50, 235) : nvgRGBA(24, 26, 30, 200));
    Gear(vg, g.x + g.w / 2, g.y + g.h / 2, 6.5f, gearHover ? kCyan : light);

    // A maximised module keeps its close button even when the pointer is elsewhere.
    if (under || model.layout.maximised == m)
      DrawChromeButton(vg, l.moduleClose[m], 2, model.hoverKind == HitModuleClose && model.hoverIndex == m,
                       under && model.hoverHandle);
  }
}

// Text for the banner, from the most basic trouble to the most specific. The last branch is
// reached with running audio and a signal, and sets the two rates side by side: 44100 against
// 48000 reads "44.1 KHZ" and "48.0 KHZ". The escaped bytes are a middle dot in UTF-8, which counts
// as two bytes towards the limit.
std::string NoSignalText(const Model& model) {
  const auto& a = model.audio;
  std::string s;
  if (!a.running) {
    s = "AUDIO NOT RUNNING \xC2\xB7 CHOOSE THE INPUT";
  } else if (a.noSignal) {
    // A null name gives the general advice instead of one naming the clock.
    if (const char* clock = a.OutsideClock())
      s = "NO SIGNAL FROM " + Upper(clock) + " \xC2\xB7 CHECK THE SAMPLE RATE";
    else
      s = "NO INPUT SIGNAL \xC2\xB7 CHOOSE THE INPUT";
  } else {
    s = "SAMPLES ARRIVE AT " + Fixed(a.arrivalRate / 1000, 1) + " KHZ \xC2\xB7 DEVICE SET TO " +
        Fixed(a.streamRate / 1000, 1) + " KHZ";
  }
  // The 96-byte buffer of the banner; a long clock name never leaves half a character.
  return CutTo(s, 95);
}

void DrawNoSignal(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect& b = l.banner;
  // The layout decides by the width whether there is a banner. NoSignalText cannot, as it returns
  // a message for every state.
  if (!(b.w > 0)) return;
  RoundRect(vg, b, b.h / 2);
  nvgFillColor(vg, nvgRGBA(46, 34, 18, 235));
  nvgFill(vg);
  nvgStrokeColor(vg, WithAlpha(kAmber, model.hoverKind == HitNoSignal ? 255 : 150));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const std::string text = NoSignalText(model);
  Label(vg, b.x + b.w / 2, b.y + b.h / 2 + 0.5f, text.c_str(), 12, kAmber, 1.6f, 1, "Saira");
}

void Draw(NVGcontext* vg, const Model& model) {
  // Cleared before anything is drawn, so a value left by the previous frame does not carry over.
  FrameUsedTime() = false;
  // The tuning and the light switch are shared state outside the model, so they are set again for
  // each frame before the modules are drawn.
  vintage::SetTuning(model.colours);
  SurfaceLight() = model.colours.surfaceLight;
  const Layout l = ComputeLayout(model);
  DrawFrame(vg, model, l);
  // The settings page replaces modules, tabs and menus. Because of the early return, the about
  // card has to be drawn here as well as at the end.
  if (model.settingsOpen) {
    DrawSettingsPage(vg, model, l);
    if (model.aboutOpen) DrawAbout(vg, model, l);
    return;
  }
  for (const PlacedModule& p : l.placed) {
    // The save and restore around each module remove its scissor, so the next cell starts without
    // it.
    nvgSave(vg);
    CutToCell(vg, l, p.module);
    DrawModule(vg, model, l, p.module);
    nvgRestore(vg);
  }
  if (l.placed.empty()) {
    const Rect& a = l.content;
    Label(vg, a.x + a.w / 2, a.y + a.h / 2 - 12, "NO MODULES", 15, nvgRGBA(140, 143, 149, 255), 4, 1, "Saira");
    Label(vg, a.x + a.w / 2, a.y + a.h / 2 + 16, "Add one with + MODULE in the top right corner", 13.5f,
          nvgRGBA(88, 91, 97, 255), 0.4f, 1, "Saira");
  }
  // The index is checked against this frame's dividers, since one past the end would read outside
  // the vector.
  if (model.hoverKind == HitDivider && model.hoverIndex >= 0 &&
      model.hoverIndex < static_cast<int>(l.dividers.size())) {
    const ModuleDivider& dv = l.dividers[model.hoverIndex];
    const Rect& d = dv.rect;
    Rect bar, line;
    if (dv.vertical) {
      bar = {d.x, d.y + d.h / 2 - 4, d.w, 8};
      line = {d.x + 2, d.y + d.h / 2 - 1, d.w - 4, 2};
    } else {
      bar = {d.x + d.w / 2 - 4, d.y, 8, d.h};
      line = {d.x + d.w / 2 - 1, d.y + 2, 2, d.h - 4};
    }
    FillRect(vg, bar, 4, WithAlpha(kCyan, 40));
    FillRect(vg, line, 1, WithAlpha(kCyan, 230));
  }
  nvgSave(vg);
  // The button is drawn after the modules, whose scissors are gone by now, so it needs the cut to
  // module 1's cell again.
  CutToCell(vg, l, 1);
  DrawLoudCurveButton(vg, model, l);
  nvgRestore(vg);
  DrawModuleChrome(vg, model, l);
  if (model.dragModule >= 0) {
    const float px = model.dragX, py = model.dragY;
    const Rect& a = l.content;
    // The faint strips along the content's edges appear only with at least two modules. The side
    // strips leave out 30 at the top and bottom so the four do not overlap.
    if (ModuleLayout::Count(model.layout.root) >= 2) {
      nvgBeginPath(vg);
      nvgRect(vg, a.x, a.y, a.w, 30);
      nvgRect(vg, a.x, a.y + a.h - 30, a.w, 30);
      nvgRect(vg, a.x, a.y + 30, 30, a.h - 60);
      nvgRect(vg, a.x + a.w - 30, a.y + 30, 30, a.h - 60);
      nvgFillColor(vg, WithAlpha(kCyan, 12));
      nvgFill(vg);
    }
    // Uses the same content area and placed modules as the drawing above, so the preview fits the
    // cells on screen.
    const Drop drop = DropAt(model.layout, model.dragModule, a, l.placed, px, py);
    if (drop.valid) {
      RoundRect(vg, drop.rect, 10);
      nvgFillColor(vg, WithAlpha(kCyan, 40));
      nvgFill(vg);
      nvgStrokeColor(vg, WithAlpha(kCyan, 200));
      nvgStrokeWidth(vg, 2);
      nvgStroke(vg);
      // The label is left out where the target is too small to hold it.
      if (!drop.label.empty() && drop.rect.w > 90 && drop.rect.h > 26)
        Label(vg, drop.rect.x + drop.rect.w / 2, drop.rect.y + drop.rect.h / 2, drop.label.c_str(), 12, kCyan, 2, 1,
              "Saira");
    }
    const char* name = ModuleInfoOf(std::clamp(model.dragModule, 0, 9)).name;
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12);
    // The tag is sized to the name: 28 more than its width, with the text starting 14 inside,
    // leaves 14 on both sides. The font set above has to match the label's.
    const float W = sk_ui::TrackedWidth(vg, name, 2);
    RoundRect(vg, {px + 12, py + 10, W + 28, 26}, 13);
    nvgFillColor(vg, nvgRGBA(16, 52, 57, 240));
    nvgFill(vg);
    nvgStrokeColor(vg, kCyan);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Label(vg, px + 26, py + 23.5f, name, 12, kCyan, 2, 0, "Saira");
  }
  // Tabs and banner come after the drag preview, open menus cover them, and the about card covers
  // everything.
  DrawAddTab(vg, model, l);
  DrawPresetTab(vg, model, l);
  DrawInputTab(vg, model, l);
  DrawNoSignal(vg, model, l);
  if (model.addMenuOpen) DrawAddMenu(vg, model, l);
  if (model.presetMenuOpen) DrawPresetMenu(vg, model, l);
  if (model.aboutOpen) DrawAbout(vg, model, l);
}

}  // namespace spectrum_ui

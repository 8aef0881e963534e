/*
 * Computes where everything on screen goes: from the model's window size, module arrangement and
 * settings it fills one Layout with the rectangles of modules, plots, buttons, menus and the
 * settings page. ComputeLayout works in numbered steps, and later ones measure from what earlier
 * ones stored, so their order matters. A rectangle that does not apply is left as Layout created
 * it, which the code here reads as absent by its zero size. Around this sit small functions for
 * finding the module under a point, reading a slider and converting colours, and a few of the
 * model's own queries.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/model.h"
#include "dorvish/widgets.h"

namespace spectrum_ui {

namespace {

float Right(const Rect& r) { return r.x + r.w; }
float Bottom(const Rect& r) { return r.y + r.h; }

// Clamping comes before the cast because casting a value outside int's range is undefined. NaN
// would slip through the clamp, so it is turned into 0 first, as are the infinities.
int Rounded(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::round(std::clamp(v, -1e6, 1e6)));
}

// Relies on moduleRect staying zero for a module the arrangement does not hold; m must be a valid
// index into it.
bool Placed(const Layout& l, int m) { return l.moduleRect[m].w > 0 || l.moduleRect[m].h > 0; }

// Needs l.content, so ComputeLayout calls it after the frame step. It runs whether or not the
// settings are open. A settingsModule below 0 means the general page with its tabs; 0 or more
// means that module's own page.
void SettingsPage(const Model& model, Layout& l) {
  const float cx = l.content.x, cy = l.content.y, cw = l.content.w, ch = l.content.h;
  const float W = model.width, H = model.height;
  const bool host = model.audio.host;

  // Buttons.
  l.doneButton = {cx + cw - 118, cy + 12, 102, 28};
  l.defaultsButton = {cx + cw - 190, cy + ch - 46, 160, 30};
  const float footY = l.defaultsButton.y;
  // The footer is built from right to left, each button 12 from the one before. With the content's
  // left edge at 0 and a width of 1000, manual starts at 840, crash at 638, about at 506 and
  // defaults at 334; without a host the crash button is skipped and the last two move to 708 and
  // 536.
  if (model.settingsOpen && model.settingsModule < 0) {
    l.manualButton = {cx + cw - 160, footY, 130, 30};
    float previous = l.manualButton.x;
    if (host) {
      l.crashButton = {l.manualButton.x - 12 - 190, footY, 190, 30};
      previous = l.crashButton.x;
    }
    l.aboutButton = {previous - 12 - 120, footY, 120, 30};
    l.defaultsButton.x = l.aboutButton.x - 12 - 160;
  }

  // About box.
  const float s = std::clamp(std::min((W - 40) / 540.0f, (H - 40) / 372.0f), 0.6f, 1.35f);
  // The box measures 540 by 372 at scale 1, and the scale leaves 20 free on each side of the
  // window: 580 by 412 gives exactly 1. Below the floor of 0.6 that margin is no longer kept.
  l.aboutScale = s;
  const float bw = std::round(540 * s), bh = std::round(372 * s);
  const float ox = std::round(W / 2 - bw / 2), oy = std::round(H / 2 - bh / 2);
  l.about = {ox, oy, bw, bh};
  l.aboutLinks[0] = {ox + 36 * s, oy + 122 * s, 200 * s, 24 * s};
  l.aboutLinks[1] = {ox + 294 * s, oy + 122 * s, 210 * s, 24 * s};

  // Grid.
  l.tabLineY = cy + 82;
  l.leftX = cx + 27;
  l.rightRight = cx + cw - 30;
  const float c = std::round(cx + cw / 2);
  l.divider = c + 0.5f;
  l.leftRight = c + 0.5f - 35;
  l.rightX = c + 0.5f + 35;
  // Seven rows have six gaps between them. The first row lies 128 below the content's top and the
  // last should end 24 above the footer, which starts 46 from the bottom: a content height of 440
  // gives (440 - 70 - 128) / 6 = 40.3. Below a height of 402 the floor of 34 takes precedence over
  // the fit.
  const float pitch = std::clamp((cy + ch - 46 - 24 - (cy + 128)) / 6, 34.0f, 50.0f);
  for (int k = 0; k < 7; ++k) l.gridRows[k] = cy + 128 + k * pitch;
  if (model.settingsModule < 0) {
    if (host) l.settingsTabs[7] = {cx + 19, cy + 12, 162, 30};
    // The shift of 174 is the host tab's width of 162 plus a gap of 12.
    l.settingsTabs[6] = {cx + 19 + (host ? 174.0f : 0.0f), cy + 12, 100, 30};
  }
  for (int k = 0; k < 5; ++k) {
    l.colourSwatch[k] = {l.leftX + 110, l.gridRows[k + 1] - 12, 34, 24};
    l.colourRows[k] = {l.leftX - 12, l.gridRows[k + 1] - 18, l.leftRight - l.leftX + 24, 36};
  }
  l.swatchX = l.leftX + 156;
  // Twelve swatches share the width, and each gives up 3 for the gap: a width of 240 makes them
  // 240 / 12 - 3 = 17.
  l.swatchSize = std::clamp((l.leftRight - l.swatchX) / 12 - 3, 12.0f, 24.0f);
  l.swatchGap = 3;
  {
    const float t = l.gridRows[1] - 16;
    const float h = l.gridRows[4] + 16 - t;
    // The 120 held back makes room for the hue strip and the preview: 14 + 22 + 18 is taken by
    // gaps and strip, which leaves 66 for the preview when the width is what limits the square.
    const float w = std::max(std::min(1.6f * h, l.rightRight - l.rightX - 120), 60.0f);
    l.pickerSquare = {l.rightX, t, w, h};
    l.hueStrip = {l.rightX + w + 14, t, 22, h};
    l.colourPreview = {Right(l.hueStrip) + 18, t, std::max(40.0f, l.rightRight - Right(l.hueStrip) - 18), 52};
  }

  // AUDIO INPUT tab.
  if (model.settingsModule < 0 && model.settingsTab == 7) {
    const auto& a = model.audio;
    const float t = l.tabLineY + 22;
    // d and e are the running tops of the left and right column. Driver chips push the device list
    // down by 94, and rate chips push the clock list from t + 182 to t + 222.
    float d = t;
    if (!a.drivers.empty()) {
      const float n = static_cast<float>(a.drivers.size());
      const float q = std::min(124.0f, (l.leftRight - l.leftX - 110) / n);
      for (size_t k = 0; k < a.drivers.size(); ++k) l.driverChips.push_back({l.leftX + k * q, t, q - 8, 30});
      l.driverLogo = {std::round(l.leftRight - 78.47222f), l.tabLineY - 14, 78, 50};
      d = t + 94;
    }
    if (!a.devices.empty()) {
      // As many rows of 34 as fit above the footer, but at least one. With footY at 500 and d at
      // 150, (500 - 72 - 150) / 34 gives 8; devices past that get no row.
      const int m = std::max(static_cast<int>((footY - 56 - 16 - d) / 34), 1);
      const int rows = std::min(static_cast<int>(a.devices.size()), m);
      for (int j = 0; j < rows; ++j) l.deviceRows.push_back({l.leftX - 12, d + 34 * j, l.leftRight - l.leftX + 12, 30});
    }
    // An odd channel count rounds up, so 5 channels make 3 pairs. A count below 1 still gets one
    // chip, and 8 is the most.
    const int pairs = a.channels < 1 ? 1 : std::clamp((a.channels + 1) / 2, 1, 8);
    const float pq = std::min(70.0f, (l.rightRight - l.rightX) / pairs);
    for (int k = 0; k < pairs; ++k) l.pairChips.push_back({l.rightX + k * pq, t, pq - 6, 30});
    float e = t + 182;
    // A single rate leaves nothing to choose, so it gets no chips and the space goes to the
    // clocks.
    if (a.rates.size() >= 2) {
      const int n = std::min<int>(6, static_cast<int>(a.rates.size()));
      const float q = std::min(70.0f, (l.rightRight - l.rightX) / n);
      for (int k = 0; k < n; ++k) l.rateChips.push_back({l.rightX + k * q, t + 114, q - 6, 28});
      e = t + 222;
    }
    if (!a.clockNames.empty()) {
      const int m = std::max(static_cast<int>((footY - 70 - e) / 34), 1);
      const int rows = std::min(static_cast<int>(a.clockNames.size()), m);
      for (int j = 0; j < rows; ++j) l.clockRows.push_back({l.rightX - 12, e + 34 * j, l.rightRight - l.rightX + 12, 30});
    } else if (a.driverPanel) {
      l.driverPanel = {l.rightX, e + 54, 220, 30};
    }
  }

  // REMOTE tab.
  l.remoteSwitch = {l.leftRight - 52, l.gridRows[0] - 13, 52, 26};
  {
    const float side = std::max(80.0f, std::min(footY - 24 - (l.gridRows[0] - 14), l.rightRight - l.rightX));
    l.qrArea = {l.rightX, l.gridRows[0] - 14, side, side};
  }

  // Settings widgets.
  const auto& defs = SettingWidgets();
  const int module = model.settingsModule;
  bool usesLeft = false, usesRight = false;
  if (module >= 0)
    for (const WidgetDef& d : defs)
      if (WidgetBelongs(d, module)) (d.column ? usesRight : usesLeft) = true;
  // The columns named in the definitions are kept only if this module's widgets use both of them.
  // Otherwise the widgets run down the left column and continue in the right.
  const bool bothColumns = usesLeft && usesRight;
  int pageCount[5][2] = {};
  int moduleCount = 0, moduleColumnCount[2] = {};
  l.widgetRects.reserve(defs.size());
  l.widgetLabelX.reserve(defs.size());
  // Each definition gets a rectangle, shown or not, so widgetRects and widgetLabelX keep the same
  // indices as SettingWidgets(). Widgets of different pages can share a place; Model::WidgetShown
  // tells which of them count.
  for (const WidgetDef& d : defs) {
    int column = d.column;
    int row = 0;
    if (d.page >= 0 && d.page < 5) row = pageCount[d.page][column]++;
    if (module >= 0 && WidgetBelongs(d, module)) {
      if (!bothColumns) {
        // The grid has seven rows, so the eighth widget starts the right column at row 0.
        column = moduleCount >= 7 ? 1 : 0;
      }
      row = moduleColumnCount[column]++;
      ++moduleCount;
    }
    const float left = column ? l.rightX : l.leftX;
    const float right = column ? l.rightRight : l.leftRight;
    const float height = d.kind == kSwitch ? 26.0f : 30.0f;
    const float width = std::min(right - left - 170, d.width);
    // Rows past the seventh are held on the last one, which keeps the index within the rows filled
    // above.
    l.widgetRects.push_back({right - width, l.gridRows[std::min(row, 6)] - height / 2, width, height});
    l.widgetLabelX.push_back(left);
  }

  // Module page.
  if (module >= 0) {
    l.lookSwitch = {l.doneButton.x - 24 - 250, l.doneButton.y, 250, 28};
    if (model.colourEditor) {
      l.looks = ModuleLooks(module);
      l.lookChips = {l.leftX + 80, l.tabLineY - 15,
                     std::min(l.rightRight - l.leftX - 80, 118.0f * static_cast<float>(l.looks.size())), 30};
      l.themeReset = {l.defaultsButton.x - 28 - 120, l.defaultsButton.y, 120, l.defaultsButton.h};
      const int group = ColourGroupOf(module);
      // colourRows was filled further up without regard to the page. It survives only in the
      // branch for a colour group; the other paths clear it, because their rows would lie over
      // other controls or belong to no editor.
      if (model.colours.Skin(module) == 1) {
        l.vintageLabel = {l.gridRows[0], l.leftX};
        const float q = std::min(330.0f, l.leftRight - l.leftX - 90);
        for (int k = 0; k < 4; ++k) l.vintageDetails[k] = {l.leftRight - q, l.gridRows[k + 1] - 15, q, 30};
        l.colourRows = {};
      } else if (group >= 0) {
        l.savedTop = l.gridRows[5];
        const float y0 = l.gridRows[5] + 22;
        const bool wide = l.rightRight - l.rightX >= 420;
        const int n = wide ? 3 : 2;
        const float q = (l.rightRight - l.rightX - (n - 1) * 10) / n;
        // A chip is 32 high with a gap of 10, and the last row needs no gap, hence the + 10: a
        // height of 116 gives 126 / 42 = 3 rows.
        const int r = std::max(static_cast<int>((l.defaultsButton.y - 14 - y0 + 10) / 42), 1);
        // Sized to the full list so that index i means the same entry as in model.savedColours.
        // Entries of another group, or beyond the limit, keep an empty rectangle.
        l.savedChips.assign(model.savedColours.size(), Rect{});
        l.savedDelete.assign(model.savedColours.size(), Rect{});
        int inGroup = 0;
        for (const SavedColours& s : model.savedColours)
          if (s.group == group) ++inGroup;
        // While the group can still grow, one cell is kept for the save chip: 2 rows of 3 show up
        // to 5 saved entries, and the save chip takes the cell after the last one shown.
        const int limit = inGroup < kMaxSavedPerGroup ? r * n - 1 : r * n;
        int j = 0;
        auto chipAt = [&](int k) {
          return Rect{l.rightX + (k % n) * (q + 10), y0 + static_cast<float>(k / n) * 42, q, 32};
        };
        for (size_t i = 0; i < model.savedColours.size() && j < limit; ++i) {
          if (model.savedColours[i].group != group) continue;
          l.savedChips[i] = chipAt(j);
          l.savedDelete[i] = {Right(l.savedChips[i]) - 26, l.savedChips[i].y, 26, 32};
          ++j;
        }
        if (inGroup < kMaxSavedPerGroup) l.saveChip = chipAt(j);
        return;
      } else {
        l.colourRows = {};
      }
    } else {
      l.colourRows = {};
    }
  } else {
    l.colourRows = {};
  }
}

}  // namespace

// Empty until there is both an address and a port, so an empty result means there is nothing to
// show yet.
std::string ModelFields::Remote::Url() const {
  if (address.empty() || port == 0) return {};
  return "http://" + address + ":" + std::to_string(port);
}

// Gives the current clock's name, or null if the index names no clock or the name contains
// "intern" in any ASCII case, as "Internal" does. The pointer leads into clockNames, not the
// lowered copy, so it holds only until that list or the entry changes.
const char* ModelFields::AudioIn::OutsideClock() const {
  if (currentClock < 0 || currentClock >= static_cast<int>(clockNames.size())) return nullptr;
  const std::string& name = clockNames[currentClock];
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("intern") != std::string::npos) return nullptr;
  return name.c_str();
}

// Hands out one flag shared by the whole process, for callers to set and clear through the
// reference. PictureKey leaves the frame time out, so this flag is what tells that a picture moved
// with time. It is a plain bool and must stay on one thread.
bool& FrameUsedTime() {
  static bool used = false;
  return used;
}

Model::Model() {
  layout.Add(0);
  for (int i = 0; i < kParamCount; ++i) params[i] = 0;
}

// The row is an index into SettingWidgets(), and so into the layout's widgetRects too. On a
// module's page the widget's own page number plays no part.
bool Model::WidgetShown(unsigned row) const {
  const auto& defs = SettingWidgets();
  if (row >= defs.size()) return false;
  if (settingsModule >= 0) return WidgetBelongs(defs[row], settingsModule);
  return defs[row].page == settingsTab;
}

// Look 1 is offered for modules 0, 6 and 7, which thus get seven looks where the others get six.
// SettingsPage sizes the row of chips from this count, at most 118 for each.
std::vector<int32_t> ModuleLooks(int module) {
  std::vector<int32_t> looks;
  for (int look : {0, 1, 6, 3, 4, 5, 2})
    if (look != 1 || module == 0 || module == 6 || module == 7) looks.push_back(look);
  return looks;
}

// A number outside 0 to 9, such as the -1 ModuleAt returns for no module, gets tab 0. A further
// module needs both an entry and a wider bound.
int ModuleTab(int module) {
  static constexpr int tabs[10] = {0, 1, 2, 3, 3, 4, 4, 3, 3, 3};
  return module >= 0 && module < 10 ? tabs[module] : 0;
}

// The right and bottom edges are excluded, so a point on the border between two touching modules
// belongs to one of them. Gaps between modules give -1.
int ModuleAt(const Layout& layout, float x, float y) {
  for (const PlacedModule& p : layout.placed)
    if (p.rect.x <= x && x < p.rect.x + p.rect.w && p.rect.y <= y && y < p.rect.y + p.rect.h) return p.module;
  return -1;
}

// In the wide form a, c and b are stacked on the left, with d to their right and e up in the
// header. In the tall form a, c and b stand side by side, with d and then e below them.
// ComputeLayout takes a and b as the bars and e as the control. The vintage skin draws in by 8 on
// each side before anything is measured.
LevelGeometry LevelLayout(const Rect& r, bool vintage) {
  LevelGeometry g;
  const float x = vintage ? r.x + 8 : r.x, y = vintage ? r.y + 8 : r.y;
  const float w = vintage ? r.w - 16 : r.w, h = vintage ? r.h - 16 : r.h;
  const float m = vintage ? 12.0f : 14.0f;
  const float top = vintage ? r.y + 46 : r.y + 44;
  g.wide = r.h < r.w && r.w >= 320;
  if (g.wide) {
    const float U = vintage ? 200.0f : 230.0f;
    g.d = {x + w - m - U, top, U, std::max(40.0f, y + h - m - top)};
    const float B = vintage ? x + w - 8 : r.x + r.w - 14;
    g.e = {B - 184, vintage ? r.y + 16 : r.y + 12, 90, 22};
    const float lx = x + m + 14;
    const float L = std::max(40.0f, g.d.x - 26 - lx);
    const float R = std::max(30.0f, y + h - m - top);
    // Solves 2 * bh + 26 + 8 = R for two bars, the strip between them and two gaps of 4: R = 130
    // gives 48. Past the cap of 56 the group is centred instead, so R = 200 uses 146 and starts 27
    // lower.
    float bh = (R - 26) / 2 - 4;
    bh = bh < 8 ? 8 : std::min(bh, 56.0f);
    const float ay = top + std::max(0.0f, (R - 2 * bh - 26 - 8) / 2);
    g.a = {lx, ay, L, bh};
    g.c = {lx, ay + bh + 4, L, 26};
    g.b = {lx, ay + bh + 4 + 26 + 4, L, bh};
  } else {
    const float t = vintage ? 32.0f : 26.0f;
    // The tall form is built from the bottom up: e first, d above it, and the bars take what
    // remains below the header.
    g.e = {x + m, y + h - m - t, w - 2 * m, t};
    const float K = vintage ? 150.0f : 136.0f;
    g.d = {x + m, g.e.y - 10 - K, w - 2 * m, K};
    // The strip between the bars comes to 38 + 2 * 4 = 46: with w = 200 and m = 14 the bars are 63
    // wide and 172 - 126 is left.
    const float bw = std::max(8.0f, (w - 2 * m - 38) / 2 - 4);
    const float bh = std::max(30.0f, g.d.y - 12 - top);
    g.a = {x + m, top, bw, bh};
    g.b = {x + w - m - bw, top, bw, bh};
    g.c = {Right(g.a), top, g.b.x - Right(g.a), bh};
  }
  return g;
}

// S is the spectrum's plot, or an empty rectangle if that module is not placed. The vintage form
// returns early, so it neither aligns with S nor has a history.
PhaseGeometry PhaseLayout(const Model& model, const Rect& r, const Rect& S) {
  PhaseGeometry p;
  p.vintage = model.colours.Skin(9) == 1;
  if (p.vintage) {
    const float x = r.x + 8, y = r.y + 8, w = r.w - 16, h = r.h - 16;
    const float pw = std::max(60.0f, w - 146), ph = std::max(40.0f, h - 70);
    p.plot = {x + 54, y + 34, pw, ph};
    p.scale = {x + w - 50, y + 74, 9, std::max(20.0f, ph - 40)};
    return p;
  }
  float x0 = r.x + 24, pw = std::max(60.0f, r.w - 88);
  const float y0 = r.y + 46, ph = std::max(40.0f, r.h - 76);
  // If both edges lie within 40 of the spectrum's plot, its left edge and width are taken over so
  // the two line up. Only horizontal positions are compared, and the width test keeps an absent
  // spectrum from attracting the plot.
  if (S.w > 0 && std::fabs(S.x - x0) < 40 && std::fabs(Right(S) - (x0 + pw)) < 40) {
    x0 = S.x;
    pw = S.w;
  }
  p.plot = {x0, y0, pw, ph};
  if (Rounded(model.params[61]) > 0 && r.h >= 300) {
    // The plot keeps 0.6 of the height and the history gets the rest less a gap of 22: 300 splits
    // into 180 and 98.
    const float ph2 = std::round(0.6f * ph);
    p.plot = {x0, y0, pw, ph2};
    p.history = {x0, y0 + ph2 + 22, pw, std::max(20.0f, ph - ph2 - 22)};
  }
  return p;
}

Layout ComputeLayout(const Model& model) {
  Layout l;
  const float W = model.width, H = model.height;

  // 1. Frame.
  l.window = {0, 0, W, H};
  l.content = {8, 48, W - 16, H - 80};
  l.headerY = 24;
  l.statusLineY = H - 26;
  l.statusTextY = H - 13;
  l.gearX = W - 26;
  l.gearY = 24;
  l.gearRadius = 14;
  l.swatchGap = 3;

  // 2. Modules (never maximised on screen: the view's layout never is, and is placed as it stands).
  ModuleLayout unmaximised;
  // The arrangement is copied only if its maximised mark has to be removed. The copy is declared
  // outside the branch because shown may point at it until the dividers are done.
  const ModuleLayout* shown = &model.layout;
  if (model.layout.maximised != -1) {
    unmaximised = model.layout;
    unmaximised.maximised = -1;
    shown = &unmaximised;
  }
  l.placed = shown->Place(l.content);
  l.dividers = shown->Dividers(l.content);
  for (const PlacedModule& p : l.placed) {
    // The per-module arrays are filled for 0 to 9 alone. Any other number stays in l.placed but
    // gets no gear, close button or handle.
    if (p.module < 0 || p.module > 9) continue;
    const Rect& r = p.rect;
    const int m = p.module;
    const bool vintage = model.colours.Skin(m) == 1;
    const float X = vintage ? r.x + r.w - 16 : r.x + r.w - 14;
    const float Y = vintage ? r.y + 15 : r.y + 11;
    l.moduleRect[m] = r;
    l.moduleGear[m] = {X - 24, Y, 24, 24};
    l.moduleClose[m] = {X - 54, Y, 24, 24};
    l.moduleHandle[m] = {r.x + r.w / 2 - 22, r.y + 1, 44, 16};
  }

  // 3.
  l.spectrumArea = l.moduleRect[0];
  l.loudnessArea = l.moduleRect[1];

  // 4. LEVEL.
  if (Placed(l, 3)) {
    const LevelGeometry g = LevelLayout(l.moduleRect[3], model.colours.Skin(3) == 1);
    l.levelControl = g.e;
    if (g.wide) {
      // These zones straddle the far end of each bar, 14 beyond it and 16 inside. The bars end at
      // the right in the wide form and at the top in the tall one.
      l.levelBars[0] = {Right(g.a) - 16, g.a.y - 2, 30, g.a.h + 4};
      l.levelBars[1] = {Right(g.b) - 16, g.b.y - 2, 30, g.b.h + 4};
    } else {
      l.levelBars[0] = {g.a.x - 2, g.a.y - 14, g.a.w + 4, 30};
      l.levelBars[1] = {g.b.x - 2, g.b.y - 14, g.b.w + 4, 30};
    }
  }

  // 5. SPECTROGRAM, 6. STEREO SPECTRUM.
  if (Placed(l, 6)) {
    const Rect& r = l.moduleRect[6];
    l.spectrogramPlot = model.colours.Skin(6) == 1
                            ? Rect{r.x + 56, r.y + 42, r.w - 80, std::max(30.0f, r.h - 78)}
                            : Rect{r.x + 48, r.y + 40, r.w - 64, std::max(30.0f, r.h - 70)};
  }
  if (Placed(l, 7)) {
    const Rect& r = l.moduleRect[7];
    l.stereoPlot = model.colours.Skin(7) == 1
                       ? Rect{r.x + 52, r.y + 42, std::max(30.0f, r.w - 76), std::max(30.0f, r.h - 80)}
                       : Rect{r.x + 44, r.y + 44, std::max(30.0f, r.w - 60), std::max(30.0f, r.h - 76)};
  }

  // 7.
  l.vuArea = l.moduleRect[2];

  // 8. Header tabs.
  l.addTab = {W - 178, 10, 122, 28};
  l.addMenu = {Right(l.addTab) - 260, Bottom(l.addTab) + 8, 260, 384};
  // The figures follow from the menu above: its top is at 46 and its left edge at W - 316, so the
  // rows start 8 below and 6 inside. Moving the add tab means changing them too.
  for (int k = 0; k < 10; ++k) l.addRows[k] = {W - 310, 54.0f + 34 * k, 248, 34};
  l.presetTab = {l.addTab.x - 12 - 150, 10, 150, 28};
  l.brandArea = {10, 9, 360, 30};
  if (model.audio.host) {
    // With the tab positions above this comes to W - 738. The input tab therefore appears from a
    // window width of 888, where it is 150 wide, and stops growing at 998.
    const float room = (l.presetTab.x - 12) - (Right(l.brandArea) + 16);
    const float width = std::min(260.0f, room);
    if (width >= 150) l.inputTab = {l.presetTab.x - 12 - width, 10, width, 28};
    const auto& a = model.audio;
    float bw = 0;
    // The order decides: a missing signal with an outside clock is a special case of a missing
    // signal, so it has to be tested first. The arrival rate counts only while the input runs with
    // a signal. A width of 0 leaves the banner empty.
    if (a.running && a.noSignal && a.OutsideClock())
      bw = 500;
    else if (a.noSignal || !a.running)
      bw = 340;
    else if (a.arrivalRate > 0)
      bw = 460;
    if (bw > 0) {
      const float cx = l.content.x + l.content.w / 2, cy = l.content.y + l.content.h / 2;
      l.banner = {cx - bw / 2, cy - 15, bw, 30};
    }
  }

  // 9. Preset menu.
  {
    // ox works out to W - 470, the menu's left edge written as a literal below; the rows sit 6
    // inside it.
    const float ox = Right(l.presetTab) - 280, y0 = Bottom(l.presetTab) + 8;
    l.presetLabelY[0] = y0 + 8 + 15.4f;
    float y = y0 + 8 + 28;
    // Factory rows come first and the user's follow in the same list, while presetDelete holds the
    // user's alone: presetDelete[k] belongs to presetRows[kFactoryPresetCount + k].
    for (int k = 0; k < kFactoryPresetCount; ++k, y += 32) l.presetRows.push_back({W - 464, y, 268, 32});
    y += 6;
    l.presetLabelY[1] = y + 15.4f;
    y += 28;
    for (size_t k = 0; k < model.presets.size(); ++k, y += 32) {
      l.presetRows.push_back({W - 464, y, 268, 32});
      l.presetDelete.push_back({ox + 280 - 40, y + 4, 28, 24});
    }
    // An empty list still takes up one row's height, though no row is added for it.
    if (model.presets.empty()) y += 32;
    y += 10;
    l.presetSave = {W - 464, y, 268, 34};
    l.presetMenu = {W - 470, y0, 280, y + 42 - y0};
  }

  // 10. SPECTRUM.
  if (Placed(l, 0)) {
    const Rect& r = l.moduleRect[0];
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    const bool vintage = model.colours.Skin(0) == 1;
    l.spectrumHeaderY = y + 23;
    if (!vintage) {
      static const char* const names[6][2] = {{"LEFT", nullptr}, {"RIGHT", nullptr}, {"MID", nullptr},
                                              {"SIDE", nullptr}, {"LEFT", "RIGHT"},  {"MID", "SIDE"}};
      const int c = std::clamp(Rounded(model.params[2]), 0, 5);
      const float len0 = static_cast<float>(std::char_traits<char>::length(names[c][0]));
      // The width is estimated from the letter count, not measured: "LEFT" gives 4 * 10.6 + 40 =
      // 82.4. The chips to the right start from that estimate.
      l.legendChips[0] = {x + 19, y + 11, len0 * 10.6f + 40, 24};
      Rect previous = l.legendChips[0];
      if (names[c][1]) {
        const float len1 = static_cast<float>(std::char_traits<char>::length(names[c][1]));
        l.legendChips[1] = {Right(previous) + 14, y + 11, len1 * 10.6f + 40, 24};
        previous = l.legendChips[1];
      }
      l.legendChips[2] = {Right(previous) + 14, y + 11, 135.4f, 24};
    }
    const bool piano = Rounded(model.params[9]) != 0;
    if (!vintage) {
      const float pw = std::max(0.0f, w - 66);
      l.spectrumPlot = {x + 16, y + 44, pw, std::max(40.0f, h - 78 - (piano ? 42.0f : 0.0f))};
      l.keyboard = {x + 16, y + h - 48, pw, piano ? 36.0f : 0.0f};
      l.keyButton = {x + 28 + pw, y + h - 41, 32, 22};
      if (w >= 420) l.avgButton = {l.moduleClose[0].x - 60, l.moduleGear[0].y + 1, 50, 22};
    } else {
      // The width is split into 62 parts, one left free on each side and 60 for the plot: w = 390
      // gives m = 5 and a plot 300 wide. The keyboard takes the same left edge and width.
      const float m = std::max(62.0f, w - 80) / 62;
      const float pw = std::max(62.0f, w - 80) - 2 * m;
      l.spectrumPlot = {x + 22 + m, y + 46, pw, std::max(40.0f, h - 88 - (piano ? 48.0f : 0.0f))};
      l.keyboard = {x + 22 + m, y + h - 50, pw, piano ? 36.0f : 0.0f};
      l.keyButton = {x + w - 45, y + h - 35, 24, 24};
    }
  }

  // 11. PHASE CORRELATION.
  if (Placed(l, 9)) {
    // Has to follow step 10, which sets the spectrum plot this may align with.
    const PhaseGeometry p = PhaseLayout(model, l.moduleRect[9], l.spectrumPlot);
    l.phasePlot = p.plot;
    l.phaseHistory = p.history;
  }

  // 12. LOUDNESS.
  if (Placed(l, 1)) {
    const Rect& r = l.moduleRect[1];
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    const bool curve = Rounded(model.params[46]) != 0;
    const bool vintage = model.colours.Skin(1) == 1;
    const float T = curve ? (w > h ? 500.0f : 560.0f) : 560.0f;
    // Too narrow for graph and numbers side by side. With the curve on, a module wider than it is
    // high needs 500, any other case 560.
    l.loudnessNarrow = T > w;
    const float x1 = vintage ? x + 8 : x, y1 = vintage ? y + 8 : y;
    const float w1 = vintage ? w - 16 : w, h1 = vintage ? h - 16 : h;
    const float px = vintage ? 12.0f : 16.0f, py = vintage ? 40.0f : 44.0f, edge = vintage ? 12.0f : 14.0f;
    if (!curve || l.loudnessNarrow) {
      float yb;
      bool graph = false;
      // In a single column the graph needs a height of 440. It then takes 0.38 of it, so 500 gives
      // 190, and the row of buttons moves up above the graph. Without a graph no time button is
      // placed.
      if (curve && h1 >= 440) {
        const float g = std::clamp(0.38f * h1, 110.0f, 260.0f);
        const float gy = y1 + h1 - px - 22 - g;
        l.loudnessGraph = {x1 + px + 4, gy, w1 - 2 * px - 52, g};
        yb = gy - 18 - 28;
        graph = true;
      } else {
        yb = y1 + h1 - edge - 28;
      }
      l.loudnessNumbers = {x1 + px, y1 + py, w1 - 2 * px, yb - 10 - y1 - py};
      l.loudnessReset = {x1 + w1 - px - 78, yb, 78, 28};
      if (graph) {
        l.loudnessTime = {l.loudnessReset.x - 100, yb, 92, 28};
        l.loudnessTarget = {x1 + px, yb, std::max(40.0f, w1 - 2 * px - 186), 28};
      } else {
        const float tw = vintage ? std::min(110.0f, (w1 - 2 * px) / 2 - 5) : std::max(40.0f, w1 - 2 * px - 88);
        l.loudnessTarget = {x1 + px, yb, tw, 28};
      }
    } else {
      const float yb = y1 + h1 - edge - 28;
      if (!vintage) {
        l.loudnessGraph = {x + 16, y + 44, std::max(60.0f, w - 386), h - 84};
        l.loudnessNumbers = {x + w - 316, y + 44, 300, yb - 10 - y - 44};
        l.loudnessTarget = {x + w - 316, yb, 112, 28};
        l.loudnessTime = {x + w - 196, yb, 100, 28};
        l.loudnessReset = {x + w - 88, yb, 72, 28};
      } else {
        l.loudnessGraph = {x1 + 14, y1 + 14, std::max(60.0f, w1 - 382), h1 - 44};
        l.loudnessNumbers = {x1 + w1 - 314, y1 + 40, 300, yb - 10 - y1 - 40};
        l.loudnessTarget = {x1 + w1 - 314, yb, 128, 28};
        l.loudnessTime = {x1 + w1 - 178, yb, 92, 28};
        l.loudnessReset = {x1 + w1 - 78, yb, 64, 28};
      }
    }
    l.curveButton = {l.moduleClose[1].x - 94, l.moduleGear[1].y + 1, 84, 22};
  }

  // 13. VU METER.
  if (Placed(l, 2)) {
    const Rect& r = l.moduleRect[2];
    const bool vintage = model.colours.Skin(2) == 1;
    const float xs = vintage ? r.x + 8 : r.x, W2 = vintage ? r.w - 16 : r.w;
    const float room = vintage ? r.h - 50 : r.h - 40, top = vintage ? r.y + 42 : r.y + 40;
    const int n = Rounded(model.params[19]) == 1 ? 1 : 2;
    const int a = Rounded(model.params[37]);
    // One meter, or a setting of 1, means side by side, and any other setting but 0 means stacked.
    // At 0 a module no wider than high compares the face width each way allows: without the
    // vintage skin, 300 by 400 gives 227 stacked against 137 side by side, so it stacks.
    bool side;
    if (n == 1 || a == 1)
      side = true;
    else if (a != 0)
      side = false;
    else
      side = r.h <= r.w ||
             std::min(1.6f * ((room - 16) / 2 - 30), W2 - 16) <= std::min(1.6f * (room - 36), 0.5f * (W2 - 26));
    l.vuSideBySide = side;
    for (int i = 0; i < n; ++i) {
      float sx, sy, sw, sh;
      if (side) {
        sx = xs + 8 + i * (W2 - 6) / n;
        sy = top;
        sw = (W2 - 6) / n - 10;
        sh = room - 36;
      } else {
        sx = xs + 8;
        sy = top + i * (room + 4) / n;
        sw = W2 - 16;
        sh = (room + 4) / n - 40;
      }
      // Fits the face into its cell with a width of 1.4 to 1.75 times its height before rounding:
      // a cell of 300 by 100 gives 175 by 100, one of 200 by 200 gives 200 by 143. The face is
      // then centred in the cell.
      const float fw = std::min(1.75f * std::max(sh, 25.0f), std::max(sw, 40.0f));
      const float fh = std::min(fw / 1.4f, std::max(sh, 25.0f));
      l.vuFace[i] = {std::round(sx + (sw - fw) / 2), std::round(sy + (sh - fh) / 2), std::round(fw), std::round(fh)};
    }
  }

  // 14. Settings page, about box, colour editor.
  SettingsPage(model, l);
  return l;
}

// The track starts 64 inside the rectangle and ends 10 before its right edge. At r.x = 0 and a
// width of 274 it is 200 long, so x = 114 reads 25. Positions past either end give 0 or 100.
double SliderValue(const Rect& r, float x) {
  const float L = std::max(r.w - 74, 20.0f);
  const float t = std::clamp((x - (r.x + 64)) / L, 0.0f, 1.0f);
  return std::round(t * 100.0);
}

// H counts in whole turns and wraps, so 1.25 equals 0.25, while S and V are clamped to 0 to 1. H =
// 0.5 at full S and V lands in sector 3 with f = 0 and gives 0, 255, 255.
Rgb HsvToRgb(float H, float S, float V) {
  const double h = (H - std::floor(H)) * 6.0;
  // For a tiny negative H the subtraction above can round up to a full 1, making h 6; the
  // remainder brings that back to sector 0.
  const int i = static_cast<int>(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  const double s = std::clamp<double>(S, 0, 1), v = std::clamp<double>(V, 0, 1);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double rgb[3];
  switch (i) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
  auto c = [](double x) { return static_cast<uint8_t>(std::round(std::clamp(x, 0.0, 1.0) * 255)); };
  return {c(rgb[0]), c(rgb[1]), c(rgb[2])};
}

// Grey and black have no hue of their own, so previousHue is returned for them. A picker that
// feeds its current hue in thus keeps it while saturation or value passes through 0.
void RgbToHsv(Rgb c, float previousHue, float& h, float& s, float& v) {
  const float R = c.r / 255.0f, G = c.g / 255.0f, B = c.b / 255.0f;
  const float V = std::max({R, G, B});
  const float C = V - std::min({R, G, B});
  const float S = V > 0 ? C / V : 0;
  float hue = 0;
  if (C > 0) {
    // The exact comparison works because V is a copy of one of the three channels. Where two share
    // the maximum, the first test that matches decides, and the formulas agree there.
    if (V == R)
      hue = (G - B) / C;
    else if (V == G)
      hue = (B - R) / C + 2;
    else
      hue = (R - G) / C + 4;
    hue /= 6;
    // Reds leaning towards blue come out negative: 255, 0, 128 gives about -0.084, which becomes
    // 0.916.
    if (hue < 0) hue += 1;
  }
  h = hue;
  s = S;
  v = V;
  if (V <= 0 || S <= 0) h = previousHue;
}

}  // namespace spectrum_ui

/*
 * A point in the window is turned into a Hit that says which control lies under it, with an index
 * and a sub value where the control has parts. HitTest computes the layout from the model on each
 * call, deals with the about panel, the brand area and the gear, and then hands over to the
 * settings view or the module view. In both views the first match wins, so the order of the tests
 * decides between overlapping areas. Nothing is stored or changed here; the caller acts on the
 * result.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/model.h"
#include "dorvish/widgets.h"

namespace spectrum_ui {

namespace {

// The left and top edges belong to the rectangle, the right and bottom ones do not, so two that
// touch cannot both claim a point: x = 10 and w = 5 take in 10 but not 15. A rectangle without
// width or height is never hit.
bool In(const Rect& r, float x, float y) { return r.w > 0 && r.h > 0 && r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

int Segment(const Rect& r, float x, int n) { return SegmentAt(r, x, n); }

// An index of -1 stands for a control that is not one of a list.
Hit Make(int kind, int index = -1, int sub = 0) { return Hit{kind, index, sub}; }

// Open menus are tested before the modules they cover, and a module's small buttons before its
// plot. Moving a test changes which control gets the press.
Hit ModuleView(const Model& model, const Layout& l, float x, float y) {
  if (In(l.addTab, x, y)) return Make(HitAddTab);
  if (In(l.presetTab, x, y)) return Make(HitPresetTab);
  if (In(l.inputTab, x, y)) return Make(HitInputTab);
  if (In(l.banner, x, y)) return Make(HitNoSignal);
  // Inside the open menu the later tests overwrite the earlier ones, so a delete button wins over
  // the row it sits in. A point on none of them still returns HitMenuPanel, which keeps the press
  // from reaching the module below.
  if (model.presetMenuOpen && In(l.presetMenu, x, y)) {
    Hit h = Make(HitMenuPanel);
    if (In(l.presetSave, x, y)) h = Make(HitPresetSave);
    for (size_t i = 0; i < l.presetRows.size(); ++i)
      if (In(l.presetRows[i], x, y)) h = Make(HitPresetItem, static_cast<int>(i));
    for (size_t i = 0; i < l.presetDelete.size(); ++i)
      if (In(l.presetDelete[i], x, y)) h = Make(HitPresetDelete, static_cast<int>(i));
    return h;
  }
  if (model.addMenuOpen && In(l.addMenu, x, y)) {
    Hit h = Make(HitMenuPanel);
    for (int m = 0; m < 10; ++m)
      if (In(l.addRows[m], x, y)) h = Make(HitAddItem, m);
    return h;
  }
  const int m = ModuleAt(l, x, y);
  if (m >= 0) {
    // The close button counts only while its module is hovered or maximised; otherwise the point
    // goes on to the later tests.
    if (In(l.moduleClose[m], x, y) && (m == model.hoverModule || m == model.layout.maximised))
      return Make(HitModuleClose, m);
    if (In(l.moduleGear[m], x, y)) return Make(HitModuleGear, m);
  }
  for (size_t i = 0; i < l.dividers.size(); ++i) {
    // The gap is hard to hit, so the grab zone reaches 5 further on both sides across the divider.
    // A divider between stacked modules at y = 100 is grabbed from 95 on. It is tested before the
    // plots, whose edges it overlaps.
    const Rect& r = l.dividers[i].rect;
    const bool grabs = l.dividers[i].vertical
                           ? (x >= r.x && x < r.x + r.w && y >= r.y - 5 && y < r.y + r.h + 5)
                           : (x >= r.x - 5 && x < r.x + r.w + 5 && y >= r.y && y < r.y + r.h);
    if (grabs) return Make(HitDivider, static_cast<int>(i));
  }
  for (int i = 0; i < 3; ++i)
    if (In(l.legendChips[i], x, y)) return Make(HitLegend, i);
  if (In(l.keyButton, x, y)) return Make(HitKeyboardButton);
  if (In(l.avgButton, x, y)) return Make(HitAverageButton);
  if (In(l.spectrumPlot, x, y) || In(l.keyboard, x, y)) return Make(HitSpectrumPlot);
  if (In(l.stereoPlot, x, y)) return Make(HitStereoSpectrumPlot);
  if (In(l.spectrogramPlot, x, y)) return Make(HitSpectrogramPlot);
  if (In(l.phasePlot, x, y) || In(l.phaseHistory, x, y)) return Make(HitPhasePlot);
  if (In(l.loudnessReset, x, y)) return Make(HitLoudnessReset);
  if (In(l.loudnessTarget, x, y)) return Make(HitLoudnessTarget);
  if (In(l.loudnessTime, x, y)) return Make(HitLoudnessTime);
  if (In(l.curveButton, x, y)) return Make(HitLoudnessCurve);
  if (In(l.levelControl, x, y) || In(l.levelBars[0], x, y) || In(l.levelBars[1], x, y)) return Make(HitLevelReset);
  // The handle comes last, so controls lying on it are found first and the remainder drags the
  // module.
  if (m >= 0 && In(l.moduleHandle[m], x, y)) return Make(HitModuleGrip, m);
  return Make(HitNone);
}

Hit Tabs(const Layout& l, float x, float y) {
  for (int t = 0; t < 8; ++t)
    if (In(l.settingsTabs[t], x, y)) return Make(HitTab, t);
  return Make(HitNone);
}

// A negative settingsModule means the general settings, otherwise the page of that module. The
// buttons shared by the pages are tested first, then tabs 7 and 6, which return by themselves so
// that no widget behind them is hit.
Hit SettingsView(const Model& model, const Layout& l, float x, float y) {
  if (In(l.doneButton, x, y)) return Make(HitDone);
  if (model.settingsModule >= 0 && In(l.lookSwitch, x, y))
    return Make(HitPageSwitch, -1, x >= l.lookSwitch.x + l.lookSwitch.w / 2 ? 1 : 0);
  if (model.settingsModule >= 0 && model.colourEditor) {
    // The delete mark lies inside its chip, so it is tested once the chip is hit. The size check
    // allows for fewer delete marks than chips.
    for (size_t i = 0; i < l.savedChips.size(); ++i)
      if (In(l.savedChips[i], x, y))
        return Make(i < l.savedDelete.size() && In(l.savedDelete[i], x, y) ? HitSavedColoursDelete : HitSavedColours,
                    static_cast<int>(i));
    if (In(l.saveChip, x, y)) return Make(HitSavedColoursSave);
  }
  if (In(l.manualButton, x, y)) return Make(HitManual);
  if (In(l.crashButton, x, y)) return Make(HitCrashReports);
  if (In(l.aboutButton, x, y)) return Make(HitAbout);

  if (model.settingsModule < 0 && model.settingsTab == 7) {
    // Testing t.kind as a condition relies on HitNone being zero.
    if (Hit t = Tabs(l, x, y); t.kind) return t;
    // Each list is paired with the kind it reports, and the index returned is the position within
    // that list.
    const std::pair<const std::vector<Rect>*, int> lists[] = {{&l.deviceRows, HitInputDevice},
                                                              {&l.pairChips, HitInputChannels},
                                                              {&l.clockRows, HitClockSource},
                                                              {&l.rateChips, HitSampleRate},
                                                              {&l.driverChips, HitDriver}};
    for (const auto& [rects, kind] : lists)
      for (size_t i = 0; i < rects->size(); ++i)
        if (In((*rects)[i], x, y)) return Make(kind, static_cast<int>(i));
    if (In(l.driverPanel, x, y)) return Make(HitDriverPanel);
    return Make(HitNone);
  }
  if (model.settingsModule < 0 && model.settingsTab == 6) {
    if (Hit t = Tabs(l, x, y); t.kind) return t;
    const Rect& s = l.remoteSwitch;
    // The sensitive area starts 12 left of leftX and ends at the switch's right edge, with 6 added
    // above and below, so a press on the row beside the switch also toggles it.
    if (x >= l.leftX - 12 && x < s.x + s.w && y >= s.y - 6 && y < s.y + s.h + 6) return Make(HitRemoteToggle);
    return Make(HitNone);
  }
  if (In(l.defaultsButton, x, y)) return Make(HitDefaults);
  if (In(l.themeReset, x, y)) return Make(HitModuleLight, -1, x >= l.themeReset.x + l.themeReset.w / 2 ? 1 : 0);
  if (Hit t = Tabs(l, x, y); t.kind) return t;

  if (model.settingsModule < 0 || !model.colourEditor) {
    const auto& defs = SettingWidgets();
    // Rectangle i belongs to widget i, and the loop stops at the shorter of the two lists. Hidden
    // widgets are passed over even if their rectangle contains the point.
    for (size_t i = 0; i < defs.size() && i < l.widgetRects.size(); ++i) {
      const Rect& r = l.widgetRects[i];
      if (!model.WidgetShown(static_cast<unsigned>(i)) || !In(r, x, y)) continue;
      const WidgetDef& d = defs[i];
      // For a choice, sub is the number of the option; for a stepper it is -1, 0 or 1; for other
      // widgets it stays 0.
      int sub = 0;
      if (d.kind == kChoice)
        sub = Segment(r, x, static_cast<int>(d.choices.size()));
      else if (d.kind == kStepper)
        sub = StepperPart(r, x);
      return Make(HitWidget, static_cast<int>(i), sub);
    }
    return Make(HitNone);
  }

  // A module's colour editor.
  const int module = model.settingsModule;
  // sub carries the entry from l.looks, not its position. The check for an empty list is needed
  // because SegmentAt returns 0 for no segments, and looks[0] would not exist.
  if (In(l.lookChips, x, y) && !l.looks.empty())
    return Make(HitLook, -1, l.looks[Segment(l.lookChips, x, static_cast<int>(l.looks.size()))]);
  for (int k = 0; k < 4; ++k)
    if (In(l.vintageDetails[k], x, y)) return Make(HitVintageDetail, k, Segment(l.vintageDetails[k], x, 3));
  // The picker and the colour rows exist only for a module with the modern skin and a colour
  // group.
  if (model.colours.Skin(module) == 1 || ColourGroupOf(module) < 0) return Make(HitNone);
  if (In(l.pickerSquare, x, y)) return Make(HitPickerSquare);
  if (In(l.hueStrip, x, y)) return Make(HitPickerHue);
  const int g = std::clamp(model.colourPage, 0, 4);
  for (int k = 0; k < 5; ++k) {
    if (!In(l.colourRows[k], x, y)) continue;
    // Page and row give the colour slot: page 1, row 2 is slot 7.
    const int slot = k + 5 * g;
    const float x0 = l.swatchX, s = l.swatchSize, a = l.swatchGap;
    // A chip and the gap after it form one step. With s = 20 and a = 4, an offset of 50 gives j =
    // 2 with 2 left over, so chip 2 is hit. An offset of 46 gives j = 1 with 22 left over, which
    // is in the gap and selects the row instead.
    const int j = static_cast<int>(std::floor((x - x0) / (s + a)));
    if (x >= x0 && j <= 11 && x - x0 - j * (s + a) <= s) return Make(HitPaletteChip, slot, j);
    return Make(HitColourRow, slot);
  }
  return Make(HitNone);
}

}  // namespace

// With a width of 300 and three segments, an offset of 250 gives segment 2. Points outside go to
// the nearest end segment. The value is clamped as a float first, because converting a float too
// large for int is undefined.
int SegmentAt(const Rect& r, float x, int n) {
  if (n <= 0 || !(r.w > 0)) return 0;
  const float f = std::floor((x - r.x) / (r.w / static_cast<float>(n)));
  return std::clamp(static_cast<int>(std::clamp(f, -1.0f, static_cast<float>(n))), 0, n - 1);
}

// The buttons are squares as wide as the rectangle is high: at w = 100 and h = 20, offsets below
// 20 give -1, those above 80 give 1, and the middle gives 0.
int StepperPart(const Rect& r, float x) { return x < r.x + r.h ? -1 : (x > r.x + r.w - r.h ? 1 : 0); }

Hit HitTest(const Model& model, float x, float y) {
  const Layout l = ComputeLayout(model);
  // While the about panel is open, everything except its two links returns HitAbout, so nothing
  // behind it can be pressed.
  if (model.aboutOpen) {
    if (In(l.aboutLinks[0], x, y)) return Make(HitAboutWebsite);
    if (In(l.aboutLinks[1], x, y)) return Make(HitAboutMail);
    return Make(HitAbout);
  }
  if (In(l.brandArea, x, y)) return Make(HitAbout);
  // The gear is a circle with 3 added to its radius; comparing squares saves the root.
  const float dx = x - l.gearX, dy = y - l.gearY, r = l.gearRadius + 3;
  if (dx * dx + dy * dy <= r * r) return Make(HitGear);
  return model.settingsOpen ? SettingsView(model, l, x, y) : ModuleView(model, l, x, y);
}

}  // namespace spectrum_ui

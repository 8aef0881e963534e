/*
 * Pins down which part of the drawn interface a point belongs to, and that colours survive the
 * trip through hue, saturation and value. The view tests build a Model, ask ComputeLayout for the
 * rectangles of that same Model, then probe HitTest a few pixels inside or outside them. Each
 * expected Hit is a kind, an index (-1 where there is none) and a sub-part. A Layout holds good
 * just for the state it was computed from, so a menu or page has to be opened before ComputeLayout
 * is called.
 */
#include <gtest/gtest.h>

#include "dorvish/model.h"
#include "dorvish/widgets.h"

using namespace spectrum_ui;

namespace {

// Ignores the result of Parse, so a mistyped layout text would not fail here but show up later as
// missing modules or dividers.
Model Plain(const char* layout = "T:0") {
  Model m;
  ModuleLayout::Parse(layout, m.layout);
  return m;
}

}  // namespace

TEST(HitTest, ElementPartsSplitWhereTheyShould) {
  const Rect choice{100, 0, 300, 30}, stepper{0, 0, 150, 20}, slider{0, 0, 200, 30};
  struct Case {
    const char* what;
    int got, want;
  };
  // The choice is 300 wide with six segments of 50, so 149.9 is the last of segment 0 and 150 the
  // first of segment 1; points beyond the left end clamp to 0. The stepper's end parts are 20
  // wide, and both inner borders, 20 and 130, count as the middle. The slider's track runs from 64
  // to 190, so 127 gives (127 - 64) / 126 = 50 percent, and 400 clamps to 100.
  const Case cases[] = {
      {"choice 149.9", SegmentAt(choice, 149.9f, 6), 0},  {"choice 150", SegmentAt(choice, 150, 6), 1},
      {"choice 399.9", SegmentAt(choice, 399.9f, 6), 5},  {"choice left of it", SegmentAt(choice, 50, 6), 0},
      {"stepper 19.9", StepperPart(stepper, 19.9f), -1}, {"stepper 20", StepperPart(stepper, 20), 0},
      {"stepper 130", StepperPart(stepper, 130), 0},     {"stepper 130.1", StepperPart(stepper, 130.1f), 1},
      {"slider 64", static_cast<int>(SliderValue(slider, 64)), 0},
      {"slider 127", static_cast<int>(SliderValue(slider, 127)), 50},
      {"slider 190", static_cast<int>(SliderValue(slider, 190)), 100},
      {"slider beyond", static_cast<int>(SliderValue(slider, 400)), 100},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(HitTest, PointsOfTheModuleViewHitWhatLiesThere) {
  // V stacks the two modules, so the single divider is a horizontal bar although its vertical flag
  // is true: the flag gives the direction of the group, not of the bar.
  Model m = Plain("T:V(0@0.5,1@0.5)");
  const Layout l = ComputeLayout(m);
  ASSERT_EQ(l.dividers.size(), 1u);
  const Rect d = l.dividers[0].rect;
  ASSERT_TRUE(l.dividers[0].vertical);
  // The close button answers only while its module is hovered, so the same point is probed with
  // and without hoverModule set.
  Model hoverClose = m;
  hoverClose.hoverModule = 0;
  Model about = m;
  about.aboutOpen = true;
  Model addOpen = m;
  addOpen.addMenuOpen = true;
  Model presetOpen = m;
  presetOpen.presetMenuOpen = true;
  presetOpen.presets.resize(2);
  // The rows below the built-in presets exist only once presets are in the model, so this layout
  // is computed after the resize.
  const Layout pl = ComputeLayout(presetOpen);
  struct Case {
    const char* what;
    const Model* model;
    float x, y;
    Hit want;
  };
  // The divider catches 5 px on either side of its gap and wins over a drag strip that reaches
  // into that zone. Menu row 3 starts at 54 + 34 * 3 = 156, so y 161 lies in it. A preset row and
  // a delete button count separately: row 4 is already a user preset, while delete index 1 is the
  // second button. The open about box takes every probed point, even one over the add tab, except
  // on its two links.
  const Case cases[] = {
      {"gear 3 px outside", &m, 1074 + 17, 24, {HitGear, -1, 0}},
      {"gear 4 px outside", &m, 1074 + 18, 24, {HitNone, -1, 0}},
      {"brand", &m, 20, 20, {HitAbout, -1, 0}},
      {"divider gap", &m, 400, d.y + 1, {HitDivider, 0, 0}},
      {"divider 5 px above", &m, 400, d.y - 5, {HitDivider, 0, 0}},
      {"divider 6 px above", &m, 400, d.y - 6, {HitNone, -1, 0}},
      {"divider 5 px below", &m, 400, d.y + d.h + 4.9f, {HitDivider, 0, 0}},
      {"close not hovered", &m, l.moduleClose[0].x + 2, l.moduleClose[0].y + 2, {HitNone, -1, 0}},
      {"close hovered", &hoverClose, l.moduleClose[0].x + 2, l.moduleClose[0].y + 2, {HitModuleClose, 0, 0}},
      {"module gear", &m, l.moduleGear[1].x + 2, l.moduleGear[1].y + 2, {HitModuleGear, 1, 0}},
      {"drag strip", &m, l.moduleHandle[0].x + 2, l.moduleHandle[0].y + 10, {HitModuleGrip, 0, 0}},
      {"drag strip inside the divider zone", &m, l.moduleHandle[1].x + 2, l.moduleHandle[1].y + 2, {HitDivider, 0, 0}},
      {"add tab", &m, 930, 20, {HitAddTab, -1, 0}},
      {"add menu row", &addOpen, 800, 54 + 34 * 3 + 5, {HitAddItem, 3, 0}},
      {"add menu between rows", &addOpen, 790, 50, {HitMenuPanel, -1, 0}},
      {"preset row", &presetOpen, 700, 90, {HitPresetItem, 0, 0}},
      {"user preset row", &presetOpen, 700, pl.presetRows[4].y + 2, {HitPresetItem, 4, 0}},
      {"user preset delete", &presetOpen, pl.presetDelete[1].x + 1, pl.presetDelete[1].y + 1, {HitPresetDelete, 1, 0}},
      {"preset save", &presetOpen, 700, pl.presetSave.y + 2, {HitPresetSave, -1, 0}},
      {"about box anywhere", &about, 400, 300, {HitAbout, -1, 0}},
      {"about website", &about, 186 + 36 * 1.35f + 2, 69 + 122 * 1.35f + 2, {HitAboutWebsite, -1, 0}},
      {"about mail", &about, 186 + 294 * 1.35f + 2, 69 + 122 * 1.35f + 2, {HitAboutMail, -1, 0}},
      {"about box over a tab", &about, 930, 20, {HitAbout, -1, 0}},
  };
  for (const Case& c : cases) {
    const Hit h = HitTest(*c.model, c.x, c.y);
    EXPECT_EQ(h.kind, c.want.kind) << c.what;
    EXPECT_EQ(h.index, c.want.index) << c.what;
    EXPECT_EQ(h.sub, c.want.sub) << c.what;
  }
}

// Two kinds of settings page are covered: those chosen by settingsTab, and the colour page of one
// module, chosen by settingsModule.
TEST(HitTest, SettingsPagesHitTheirWidgetsTabsAndSwitch) {
  Model remote = Plain();
  remote.settingsOpen = true;
  remote.settingsTab = 6;
  const Layout rl = ComputeLayout(remote);
  const Rect sw = rl.remoteSwitch;
  Model analyzer = Plain();
  analyzer.settingsOpen = true;
  analyzer.settingsTab = 0;
  const Layout al = ComputeLayout(analyzer);
  const Rect channels = al.widgetRects[0], tilt = al.widgetRects[1];
  Model colours = Plain();
  colours.settingsOpen = true;
  colours.settingsModule = 0;
  colours.colourEditor = true;
  colours.colourPage = 0;
  const Layout cl = ComputeLayout(colours);
  struct Case {
    const char* what;
    const Model* model;
    float x, y;
    Hit want;
  };
  // The remote switch reacts across its whole text row, from 12 px left of the column and 6 px
  // above the switch. A stepper reports its part as -1, 0 or 1 in sub, a choice its segment. The
  // look chips split their strip in seven, so 3.5 / 7 of the width is the middle of chip 3.
  // Palette chips repeat every swatchSize + 3 px, and their hit carries the colour row in index
  // and the chip in sub.
  const Case cases[] = {
      {"remote switch", &remote, sw.x + 4, sw.y + 4, {HitRemoteToggle, -1, 0}},
      {"remote text left of the switch", &remote, rl.leftX + 20, sw.y + 4, {HitRemoteToggle, -1, 0}},
      {"remote 6 px above", &remote, sw.x + 4, sw.y - 6, {HitRemoteToggle, -1, 0}},
      {"remote 7 px above", &remote, sw.x + 4, sw.y - 7, {HitNone, -1, 0}},
      {"remote 12 px left of the column", &remote, rl.leftX - 12, sw.y + 4, {HitRemoteToggle, -1, 0}},
      {"remote 13 px left of the column", &remote, rl.leftX - 13, sw.y + 4, {HitNone, -1, 0}},
      {"remote tab", &remote, rl.settingsTabs[6].x + 2, rl.settingsTabs[6].y + 2, {HitTab, 6, 0}},
      {"channels first segment", &analyzer, channels.x + 1, channels.y + 5, {HitWidget, 0, 0}},
      {"channels last segment", &analyzer, channels.x + channels.w - 1, channels.y + 5, {HitWidget, 0, 5}},
      {"tilt minus", &analyzer, tilt.x + 1, tilt.y + 5, {HitWidget, 1, -1}},
      {"tilt value", &analyzer, tilt.x + tilt.w / 2, tilt.y + 5, {HitWidget, 1, 0}},
      {"tilt plus", &analyzer, tilt.x + tilt.w - 1, tilt.y + 5, {HitWidget, 1, 1}},
      {"done", &analyzer, 980, 65, {HitDone, -1, 0}},
      {"defaults", &analyzer, al.defaultsButton.x + 2, al.defaultsButton.y + 2, {HitDefaults, -1, 0}},
      {"manual", &analyzer, 940, 565, {HitManual, -1, 0}},
      {"page switch colours half", &colours, cl.lookSwitch.x + cl.lookSwitch.w - 2, cl.lookSwitch.y + 2,
       {HitPageSwitch, -1, 1}},
      {"look AMBER", &colours, cl.lookChips.x + cl.lookChips.w * 3.5f / 7, cl.lookChips.y + 2, {HitLook, -1, 3}},
      {"picker", &colours, cl.pickerSquare.x + 2, cl.pickerSquare.y + 2, {HitPickerSquare, -1, 0}},
      {"hue", &colours, cl.hueStrip.x + 2, cl.hueStrip.y + 2, {HitPickerHue, -1, 0}},
      {"colour row swatch", &colours, cl.colourSwatch[2].x + 2, cl.colourSwatch[2].y + 2, {HitColourRow, 2, 0}},
      {"palette chip 0", &colours, cl.swatchX + 1, cl.colourRows[1].y + 10, {HitPaletteChip, 1, 0}},
      {"palette chip 11", &colours, cl.swatchX + 11 * (cl.swatchSize + 3) + 1, cl.colourRows[1].y + 10, {HitPaletteChip, 1, 11}},
      {"module light on", &colours, cl.themeReset.x + cl.themeReset.w - 2, cl.themeReset.y + 2, {HitModuleLight, -1, 1}},
  };
  for (const Case& c : cases) {
    const Hit h = HitTest(*c.model, c.x, c.y);
    EXPECT_EQ(h.kind, c.want.kind) << c.what;
    EXPECT_EQ(h.index, c.want.index) << c.what;
    EXPECT_EQ(h.sub, c.want.sub) << c.what;
  }
}

TEST(ColourPicker, HsvRoundTripsAndGreysKeepTheHue) {
  struct Case {
    Rgb c;
  };
  // The 0.5 passed in is a fallback hue that must not leak into a real colour; the comparison is
  // exact, so the way back has to round to the same bytes.
  for (Rgb c : {Rgb{0x3E, 0xE8, 0xF2}, Rgb{255, 0, 0}, Rgb{0x96, 0x78, 0xFF}, Rgb{10, 200, 30}}) {
    float h, s, v;
    RgbToHsv(c, 0.5f, h, s, v);
    EXPECT_EQ(HsvToRgb(h, s, v), c);
  }
  float h, s, v;
  // A grey has no hue of its own, so the one passed in comes back. Without that, dragging a picker
  // through grey or black would lose the chosen hue.
  RgbToHsv(Rgb{128, 128, 128}, 0.25f, h, s, v);
  EXPECT_FLOAT_EQ(h, 0.25f);
  EXPECT_FLOAT_EQ(s, 0);
  RgbToHsv(Rgb{0, 0, 0}, 0.75f, h, s, v);
  EXPECT_FLOAT_EQ(h, 0.75f);
}

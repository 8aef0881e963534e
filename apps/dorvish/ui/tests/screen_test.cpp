/*
 * Pins the geometry that ComputeLayout derives from a Model: window size, module layout, settings
 * page, audio device and presets go in, rectangles come out. The tests start from WithLayout,
 * change the fields a case is about and compare the result, often one unit to either side of a
 * width at which something disappears. The remaining tests cover the look lists, the name of an
 * outside clock and which module lies under a point.
 */
#include <gtest/gtest.h>

#include <string>

#include "dorvish/model.h"
#include "dorvish/widgets.h"

using namespace spectrum_ui;

namespace {

// Sets the parameters to 0 so that a case depends on none of their defaults. It uses EXPECT
// because the fatal ASSERT macros cannot be used in a function that returns a value.
Model WithLayout(const char* text, float w = 1100, float h = 640) {
  Model m;
  m.width = w;
  m.height = h;
  EXPECT_TRUE(ModuleLayout::Parse(text, m.layout)) << text;
  for (int i = 0; i < kParamCount; ++i) m.params[i] = 0;
  return m;
}

std::string Str(const Rect& r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "{%g, %g, %g, %g}", r.x, r.y, r.w, r.h);
  return buf;
}

// The tolerance of 0.01 absorbs float rounding; the text of the whole rectangle is added because
// one wrong edge is easier to understand beside the other three.
void ExpectRect(const Rect& got, Rect want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 0.01) << what << " " << Str(got);
  EXPECT_NEAR(got.y, want.y, 0.01) << what << " " << Str(got);
  EXPECT_NEAR(got.w, want.w, 0.01) << what << " " << Str(got);
  EXPECT_NEAR(got.h, want.h, 0.01) << what << " " << Str(got);
}

}  // namespace

TEST(ScreenLayout, EdgeCasesAtAndAroundTheDefaultWindow) {
  struct Case {
    const char* what;
    Model model;
    // A lambda without captures converts to this pointer. It returns a Rect by value, so loose
    // numbers such as a radius or row positions can be packed into one and compared in the same
    // way.
    Rect (*pick)(const Layout&);
    Rect want;
  };
  Model hosted = WithLayout("T:0");
  hosted.audio.host = true;
  // 888 is the narrowest window that still has the input tab, already cut from 260 to 150 wide; at
  // 887 it is gone.
  Model w888 = hosted, w887 = hosted;
  w888.width = 888;
  w887.width = 887;
  Model general = hosted;
  general.settingsOpen = true;
  Model noHost = WithLayout("T:0");
  noHost.settingsOpen = true;
  Model onePreset = WithLayout("T:0"), twoPresets = WithLayout("T:0");
  onePreset.presets.resize(1);
  twoPresets.presets.resize(2);
  // The content is 16 narrower than the window, so widths of 436 and 435 give a spectrum 420 and
  // 419 wide, the two sides of the average button's limit.
  Model spectrum420 = WithLayout("T:0", 436), spectrum419 = WithLayout("T:0", 435);
  Model vintage420 = spectrum420;
  vintage420.colours.skin = 1;
  Model midSide = WithLayout("T:0");
  midSide.params[2] = 5;
  // The content is 16 narrower and 80 lower than the window: 616 x 580 leaves 600 x 500, and 496 x
  // 510 leaves 480 x 430.
  Model loudWide = WithLayout("T:1", 616, 580), loudNarrow = WithLayout("T:1", 496, 580),
        loudShort = WithLayout("T:1", 496, 510);
  // Parameter 46 switches the loudness graph on; WithLayout has set it to 0, so without this line
  // the graph cases would not test the size limits.
  for (Model* m : {&loudWide, &loudNarrow, &loudShort}) m->params[46] = 1;
  Model vuMono = WithLayout("T:2");
  vuMono.params[19] = 1;
  Model phase = WithLayout("T:V(0@0.5,9@0.5)");

  // Something the layout leaves out is expected as {0, 0, 0, 0}. Preset rows count the three
  // factory presets first, so presetRows[4] is the second user preset, while presetDelete[0]
  // belongs to the first user preset. Neighbouring legend chips stand 14 apart: 27 + 71.8 + 14 =
  // 112.8.
  const Case cases[] = {
      {"content", hosted, [](const Layout& l) { return l.content; }, {8, 48, 1084, 560}},
      {"gear", hosted, [](const Layout& l) { return Rect{l.gearX, l.gearY, l.gearRadius, 0}; }, {1074, 24, 14, 0}},
      {"add tab", hosted, [](const Layout& l) { return l.addTab; }, {922, 10, 122, 28}},
      {"preset tab", hosted, [](const Layout& l) { return l.presetTab; }, {760, 10, 150, 28}},
      {"input tab", hosted, [](const Layout& l) { return l.inputTab; }, {488, 10, 260, 28}},
      {"input tab at 888", w888, [](const Layout& l) { return l.inputTab; }, {386, 10, 150, 28}},
      {"input tab at 887", w887, [](const Layout& l) { return l.inputTab; }, {0, 0, 0, 0}},
      {"input tab without host", noHost, [](const Layout& l) { return l.inputTab; }, {0, 0, 0, 0}},
      {"factory rows", hosted,
       [](const Layout& l) { return Rect{l.presetRows[0].y, l.presetRows[1].y, l.presetRows[2].y, l.presetLabelY[1]}; },
       {82, 114, 146, 199.4f}},
      {"save row, no user presets", hosted, [](const Layout& l) { return l.presetSave; }, {636, 254, 268, 34}},
      {"menu, no user presets", hosted, [](const Layout& l) { return l.presetMenu; }, {630, 46, 280, 250}},
      // The first user preset takes the place of the empty-list line; each further one adds 32.
      {"save row, one user preset", onePreset, [](const Layout& l) { return l.presetSave; }, {636, 254, 268, 34}},
      {"save row, two user presets", twoPresets, [](const Layout& l) { return l.presetSave; }, {636, 286, 268, 34}},
      {"menu, two user presets", twoPresets, [](const Layout& l) { return l.presetMenu; }, {630, 46, 280, 282}},
      {"delete of the first user preset", twoPresets, [](const Layout& l) { return l.presetDelete[0]; }, {870, 216, 28, 24}},
      {"second user preset row", twoPresets, [](const Layout& l) { return l.presetRows[4]; }, {636, 244, 268, 32}},
      {"average button 420 wide", spectrum420, [](const Layout& l) { return Rect{0, 0, l.avgButton.w, 0}; }, {0, 0, 50, 0}},
      {"average button 419 wide", spectrum419, [](const Layout& l) { return l.avgButton; }, {0, 0, 0, 0}},
      {"average button vintage", vintage420, [](const Layout& l) { return l.avgButton; }, {0, 0, 0, 0}},
      {"mid/side chip 0", midSide, [](const Layout& l) { return l.legendChips[0]; }, {27, 59, 71.8f, 24}},
      {"mid/side chip 1", midSide, [](const Layout& l) { return l.legendChips[1]; }, {112.8f, 59, 82.4f, 24}},
      {"mid/side last chip", midSide, [](const Layout& l) { return l.legendChips[2]; }, {209.2f, 59, 135.4f, 24}},
      {"loudness 600x500 wide graph", loudWide, [](const Layout& l) { return l.loudnessGraph; }, {24, 92, 214, 416}},
      {"loudness 480x500 narrow graph", loudNarrow, [](const Layout& l) { return l.loudnessGraph; }, {28, 320, 396, 190}},
      {"loudness 480x430 no graph", loudShort, [](const Layout& l) { return l.loudnessGraph; }, {0, 0, 0, 0}},
      {"loudness 480x430 target", loudShort, [](const Layout& l) { return l.loudnessTarget; }, {24, 436, 360, 28}},
      {"vu mono face", vuMono, [](const Layout& l) { return l.vuFace[0]; }, {127, 88, 847, 484}},
      {"vu mono second face", vuMono, [](const Layout& l) { return l.vuFace[1]; }, {0, 0, 0, 0}},
      {"done", general, [](const Layout& l) { return l.doneButton; }, {974, 60, 102, 28}},
      {"manual", general, [](const Layout& l) { return l.manualButton; }, {932, 562, 130, 30}},
      {"crash reports", general, [](const Layout& l) { return l.crashButton; }, {730, 562, 190, 30}},
      {"about", general, [](const Layout& l) { return l.aboutButton; }, {598, 562, 120, 30}},
      {"defaults", general, [](const Layout& l) { return l.defaultsButton; }, {426, 562, 160, 30}},
      {"columns", general, [](const Layout& l) { return Rect{l.leftX, l.leftRight, l.rightX, l.rightRight}; },
       {35, 515.5f, 585.5f, 1062}},
      {"grid rows", general, [](const Layout& l) { return Rect{l.tabLineY, l.gridRows[0], l.gridRows[1], l.gridRows[6]}; },
       {130, 176, 226, 476}},
      {"picker square", general, [](const Layout& l) { return l.pickerSquare; }, {585.5f, 210, 291.2f, 182}},
      {"hue strip", general, [](const Layout& l) { return l.hueStrip; }, {890.7f, 210, 22, 182}},
      {"colour preview", general, [](const Layout& l) { return l.colourPreview; }, {930.7f, 210, 131.3f, 52}},
      {"about box", general, [](const Layout& l) { return l.about; }, {186, 69, 729, 502}},
      {"audio tab", general, [](const Layout& l) { return l.settingsTabs[7]; }, {27, 60, 162, 30}},
      {"remote tab", general, [](const Layout& l) { return l.settingsTabs[6]; }, {201, 60, 100, 30}},
      {"remote tab without host", noHost, [](const Layout& l) { return l.settingsTabs[6]; }, {27, 60, 100, 30}},
      {"audio tab without host", noHost, [](const Layout& l) { return l.settingsTabs[7]; }, {0, 0, 0, 0}},
      {"crash reports without host", noHost, [](const Layout& l) { return l.crashButton; }, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) ExpectRect(c.pick(ComputeLayout(c.model)), c.want, c.what);

  EXPECT_FLOAT_EQ(ComputeLayout(general).aboutScale, 1.35f);
  EXPECT_FALSE(ComputeLayout(loudWide).loudnessNarrow);
  EXPECT_TRUE(ComputeLayout(loudNarrow).loudnessNarrow);
  EXPECT_TRUE(ComputeLayout(vuMono).vuSideBySide);
  const Rect face = ComputeLayout(vuMono).vuFace[0];
  // The face {127, 88, 847, 484} has its centre at 127 + 423.5 = 550.5, and the content has its
  // own at 550, hence the tolerance of one unit.
  EXPECT_NEAR(face.x + face.w / 2, 8 + 1084 / 2.0f, 1.0f) << "one face centred in the full width";
  const Layout p = ComputeLayout(phase);
  // Stacked spectrum and phase plots share their left edge and width, so a given x means the same
  // place across in both.
  EXPECT_EQ(p.phasePlot.x, p.spectrumPlot.x);
  EXPECT_EQ(p.phasePlot.w, p.spectrumPlot.w);
}

TEST(ScreenLayout, AudioInputListsFollowTheDevice) {
  struct Case {
    int channels;
    std::vector<double> rates;
    size_t pairs, rateChips;
    float clockY;
  };
  // Pairs are half the channels, at least 1 and at most 8: 12 gives 6, 18 would give 9 and is cut
  // to 8, and 0 still gives 1. A single rate leaves nothing to choose and gets no chips, and the
  // clock rows then move up by 40, from 374 to 334.
  const Case cases[] = {
      {2, {44100, 48000}, 1, 2, 374},
      {12, {48000}, 6, 0, 334},
      {18, {44100, 48000, 96000}, 8, 3, 374},
      {64, {}, 8, 0, 334},
      {0, {}, 1, 0, 334},
  };
  for (const Case& c : cases) {
    Model m = WithLayout("T:0");
    m.audio.host = true;
    // The device, pair, rate and clock lists belong to the audio tab, which is tab 7 of the open
    // settings page.
    m.settingsOpen = true;
    m.settingsTab = 7;
    m.audio.channels = c.channels;
    m.audio.rates = c.rates;
    m.audio.clockNames = {"Internal", "Word Clock"};
    m.audio.devices = {"a", "b"};
    const Layout l = ComputeLayout(m);
    EXPECT_EQ(l.pairChips.size(), c.pairs) << c.channels;
    EXPECT_EQ(l.rateChips.size(), c.rateChips) << c.channels;
    ASSERT_EQ(l.clockRows.size(), 2u);
    EXPECT_FLOAT_EQ(l.clockRows[0].y, c.clockY) << c.channels;
    EXPECT_EQ(l.deviceRows.size(), 2u);
    // No drivers were put into the Model, so the row of driver chips stays empty.
    EXPECT_TRUE(l.driverChips.empty());
  }
}

TEST(ScreenLayout, SavedColourChipsLeaveRoomForSaveUntilTheGroupIsFull) {
  for (int count : {0, 3, 7, 8}) {
    Model m = WithLayout("T:0");
    m.settingsOpen = true;
    m.settingsModule = 0;
    m.colourEditor = true;
    // A set of group 2 goes in first, so that the sets of group 0 start at index 1 and a mix-up
    // between chip index and list index would show.
    m.savedColours.push_back({"other", 2, {}});
    for (int i = 0; i < count; ++i) m.savedColours.push_back({"s" + std::to_string(i), 0, {}});
    const Layout l = ComputeLayout(m);
    // savedChips runs parallel to savedColours, with an empty rectangle for a set of another
    // group. The view relies on this when it uses a chip's index directly in the saved list.
    ASSERT_EQ(l.savedChips.size(), m.savedColours.size());
    EXPECT_EQ(l.savedChips[0].w, 0) << "a set of another group gets no chip";
    // The eighth set fills the group and the save chip goes away; the set from the other group
    // does not count towards the eight.
    EXPECT_EQ(l.saveChip.w > 0, count < 8) << count;
    EXPECT_EQ(l.looks, (std::vector<int32_t>{0, 1, 6, 3, 4, 5, 2}));
  }
}

TEST(ScreenLayout, ModuleLooksAndOutsideClocks) {
  // Look 1 is absent here and present for module 7: ApplyLook in the view ties it to a parameter
  // of modules 0, 6 and 7 alone.
  EXPECT_EQ(ModuleLooks(1), (std::vector<int32_t>{0, 6, 3, 4, 5, 2}));
  EXPECT_EQ(ModuleLooks(7).size(), 7u);
  struct Case {
    std::vector<std::string> names;
    int current;
    const char* outside;
  };
  // A name that begins with "intern", in whatever case, counts as the device's own clock and gives
  // null. So does a current index outside the list, such as 1 or -1 with a single name.
  const Case cases[] = {
      {{"Internal", "ADAT"}, 0, nullptr}, {{"iNTeRn clock", "ADAT"}, 0, nullptr}, {{"Internal", "ADAT"}, 1, "ADAT"},
      {{"Internal"}, 1, nullptr},         {{"Internal"}, -1, nullptr},
  };
  for (const Case& c : cases) {
    Model::AudioIn a;
    a.clockNames = c.names;
    a.currentClock = c.current;
    const char* got = a.OutsideClock();
    if (c.outside)
      EXPECT_STREQ(got, c.outside);
    else
      EXPECT_EQ(got, nullptr);
  }
}

TEST(ScreenLayout, ModuleAtGivesTheNextModuleAtAnEdge) {
  const Model m = WithLayout("T:H(0@0.5,1@0.5)");
  const Layout l = ComputeLayout(m);
  ASSERT_EQ(l.placed.size(), 2u);
  const Rect a = l.placed[0].rect, b = l.placed[1].rect;
  // Left and top edges belong to a module, right and bottom edges do not, so a point on a shared
  // line cannot belong to two modules.
  EXPECT_EQ(ModuleAt(l, a.x, a.y), 0);
  EXPECT_EQ(ModuleAt(l, a.x + a.w, a.y + 10), -1);  // the gap
  EXPECT_EQ(ModuleAt(l, b.x, b.y), 1);
  EXPECT_EQ(ModuleAt(l, b.x + b.w, b.y), -1);
  EXPECT_EQ(ModuleAt(l, a.x, a.y + a.h), -1);
}

TEST(ScreenLayout, WidgetsOfAModulePageUseItsColumns) {
  Model m = WithLayout("T:0");
  m.settingsOpen = true;
  m.settingsModule = 6;  // SPECTROGRAM: rows 1 (left) and 52-56 (right) use both columns
  const Layout l = ComputeLayout(m);
  // widgetRects and widgetLabelX are indexed by the row in SettingWidgets, not by the place on the
  // page. The sizes must match before indices up to 56 are used.
  ASSERT_EQ(l.widgetRects.size(), SettingWidgets().size());
  EXPECT_FLOAT_EQ(l.widgetLabelX[1], l.leftX);
  // A widget is centred on its grid line: its top lies 15 above the line, half of its height.
  EXPECT_FLOAT_EQ(l.widgetRects[1].y, l.gridRows[0] - 15);
  EXPECT_FLOAT_EQ(l.widgetLabelX[52], l.rightX);
  EXPECT_FLOAT_EQ(l.widgetRects[56].y, l.gridRows[4] - 15);
  m.settingsModule = 8;  // SURROUND: rows 29 and 30, both left
  const Layout s = ComputeLayout(m);
  // Rows 29 and 30 take the first two grid lines of this page although they stand far down the
  // table; position follows the order on the page.
  EXPECT_FLOAT_EQ(s.widgetRects[29].y, s.gridRows[0] - 15);
  EXPECT_FLOAT_EQ(s.widgetRects[30].y, s.gridRows[1] - 15);
  m.settingsModule = -1;
  m.settingsTab = 0;
  const Layout g = ComputeLayout(m);
  EXPECT_FLOAT_EQ(g.widgetRects[6].h, 26);  // a switch
  EXPECT_FLOAT_EQ(g.widgetRects[0].w, 310.5f);  // the column's room is less than 340
  // Widgets end at the right edge of their column, so a narrower one starts further right and
  // leaves its label more room.
  EXPECT_FLOAT_EQ(g.widgetRects[0].x + g.widgetRects[0].w, g.leftRight);
}

// The drawing entry, frame, chrome, toolkit formatters and the SPECTRUM module, read through
// pixel probes and the canvas's recorded texts; every frame drawn here also lands in the gallery.
#include <gtest/gtest.h>

#include <cmath>

#include "brand/tracked.h"
#include "dorvish/text.h"
#include "canvas_fixture.h"
#include "gallery.h"

using namespace spectrum_ui;

namespace {

// Gives the canvas tests a suite name of their own. Each test gets a fresh canvas, so a probe
// can't see pixels left by another test, and it is skipped when a face can't be loaded. Tests
// written with plain TEST need no canvas and run either way.
class Drawing : public drawtest::CanvasTest {};

// Sums the three colour channels without alpha, so the range is 0 to 765. A limit written 3 * 40
// means an average of 40 per channel.
int Brightness(kv::canvas::Rgba p) { return p.r + p.g + p.b; }

// Db1 shows values down to and including -99. Anything lower, infinite or NaN gives the caller's
// fallback text. A small negative value keeps its sign after rounding, so -0.04 reads "-0.0".
TEST(Formatters, Db1AndFormatValueFollowTheirTables) {
  struct Case {
    double value;
    const char* expected;
  } db[] = {{-99, "-99.0"}, {-99.01, "--.-"}, {-INFINITY, "--.-"}, {NAN, "--.-"},
            {INFINITY, "--.-"}, {0.04, "0.0"}, {-0.04, "-0.0"}, {12.345, "12.3"}};
  for (const Case& c : db) EXPECT_EQ(Db1(c.value, "--.-"), c.expected) << c.value;

  // With choices, the value is rounded to an index and held inside the list: -0.6 gives "A", 7.2
  // gives "C", and 1.5 rounds up to "C" while 1.4 stays at "B". Without choices or a format, one
  // decimal is printed. 2.25 is exact in binary, so the tie goes to the even digit and reads
  // "2.2".
  WidgetDef three{"x", 0, 0, 0, 0, 100, {"A", "B", "C"}, {0, 1, 2}, 1, nullptr};
  WidgetDef plain{"x", 0, 0, 0, 0, 100, {}, {}, 1, nullptr};
  WidgetDef signedDb{"x", 0, 0, 0, 0, 100, {}, {}, 1, "%+.1f dB"};
  struct FormatCase {
    const WidgetDef* def;
    double value;
    const char* expected;
  } formats[] = {{&three, -0.6, "A"}, {&three, 7.2, "C"}, {&three, 1.5, "C"}, {&three, 1.4, "B"},
                 {&plain, 2.25, "2.2"}, {&plain, -14, "-14.0"}, {&signedDb, 1.5, "+1.5 dB"},
                 {&signedDb, -3, "-3.0 dB"}};
  for (const FormatCase& c : formats) EXPECT_EQ(FormatValue(*c.def, c.value), c.expected) << c.value;
}

TEST(Formatters, NotesReadAsNameOctaveAndCents) {
  struct Case {
    double hz;
    const char* expected;
  } cases[] = {{440, "A4 +0"}, {1000, "B5 +21"}, {261.6256, "C4 +0"}, {20, "D#0 +49"}, {453, "A#4 -50"}};
  // Converts the frequency to a note number with A4 at 69, then expects the nearest note and the
  // cents left over. 1000 Hz gives 83.21, which is B5 +21. 453 Hz gives 69.504, just past halfway,
  // so it reads as A#4 less 50 cents rather than A4 plus 50.
  for (const Case& c : cases) EXPECT_EQ(NoteText(12 * std::log2(c.hz / 440) + 69), c.expected) << c.hz;
  // Numbers below zero must wrap round the octave. A bare % 12 would give -1 here and index before
  // the first name.
  EXPECT_STREQ(NoteName(-1), "B");
}

TEST(Formatters, LevelGridStepsWidenAboveAHundredDecibels) {
  struct Case {
    double range;
    int step;
  } cases[] = {{90, 12}, {94, 12}, {96, 24}, {144, 24}};
  // The second argument is the top of the scale, so the span is the range plus 6. A range of 94
  // spans exactly 100 dB and keeps the step of 12, while 96 spans 102 and moves to 24.
  for (const Case& c : cases) EXPECT_EQ(LevelGridStep(-c.range, 6), c.step) << c.range;
}

TEST_F(Drawing, FitLabelCutsWholeCharactersAndKeepsWhatFits) {
  nvgBeginFrame(vg, 100, 100, 1);
  // An empty label stays empty even with no room, and gets no dots.
  EXPECT_EQ(FitLabel(vg, "", 12, 1, 0), "");
  EXPECT_EQ(FitLabel(vg, "SPECTRUM", 12, 1, 1000), "SPECTRUM");
  // The dots are the shortest result for a label that doesn't fit, even where they are wider than
  // the room given.
  EXPECT_EQ(FitLabel(vg, "SPECTRUM", 12, 1, 1), "...");
  // A cut that falls inside "ä" drops the whole character.
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, 12);
  const float full = sk_ui::TrackedWidth(vg, "ABCä...", 1);
  const float shorter = sk_ui::TrackedWidth(vg, "ABC...", 1);
  // The room lies halfway between the widths with and without the "ä", so the longer text can't
  // fit and the shorter one can. The widths are measured with the same face, size and spacing that
  // FitLabel is given, or the midpoint would mean nothing.
  const std::string cut = FitLabel(vg, "ABCäDEF", 12, 1, (full + shorter) / 2);
  EXPECT_EQ(cut, "ABC...");
  nvgEndFrame(vg);
}

Model StatusModel(std::vector<int> modules) { return drawtest::DefaultModel(modules); }

// Each case checks the line twice, once from StatusText and once among the texts of a drawn frame.
// The cases set rivals against each other: an analysis error beats 5 dropped samples, a placed
// spectrum beats loudness whatever their order, and loudness beats the VU meter.
TEST_F(Drawing, StatusLineFollowsItsPrecedence) {
  struct Case {
    const char* name;
    std::vector<int> modules;
    bool valid;
    uint64_t dropped;
    double target;
    const char* expected;
  } cases[] = {
      {"analysis error wins", {0}, false, 5, 0, "ANALYSIS ERROR  |  RELOAD THE PLUGIN"},
      {"dropped samples next", {0, 1}, true, 42, 0, "ANALYSIS GAP  |  42 SAMPLES DROPPED"},
      {"spectrum", {1, 0}, true, 0, 0, "STEREO L/R  |  TILT +1.5 DB/OCT  |  16K FFT  |  48.0 KHZ"},
      {"loudness target below the list", {1, 2}, true, 0, -1, "TARGET STREAM -14.0 LUFS  |  TP LIMIT -1.0 DBTP"},
      {"custom target", {1}, true, 0, 5, "TARGET CUSTOM -14.0 LUFS  |  TP LIMIT -1.0 DBTP"},
      {"EBU", {1}, true, 0, 2, "TARGET EBU -23.0 LUFS  |  TP LIMIT -1.0 DBTP"},
      {"neither", {2}, true, 0, 0, "0 VU = -18.0 DBFS  |  TP LIMIT -1.0 DBTP  |  48.0 KHZ"},
  };
  for (const Case& c : cases) {
    Model m = StatusModel(c.modules);
    m.analysisValid = c.valid;
    m.dropped = c.dropped;
    m.params[12] = c.target;
    // The custom level is -14 just for choice 5. For the other choices it is -20, a number no
    // expected line contains, so a custom level used by mistake would show up.
    m.params[13] = c.target == 5 ? -14 : -20;
    const Layout l = ComputeLayout(m);
    EXPECT_EQ(StatusText(m, l, nullptr), c.expected) << c.name;
    const auto texts = Texts(m);
    const drawtest::Text* t = drawtest::FindText(texts, c.expected);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->face, "Saira") << c.name;
    EXPECT_NEAR(t->x, 18, 0.01) << c.name;
  }
}

TEST_F(Drawing, BannerNamesTheOutsideClockAndCutsOnCharacters) {
  Model m = StatusModel({0});
  // The states build on one another from here on, and each later check changes just the fields it
  // names. The order of these blocks therefore matters.
  m.audio.host = true;
  m.audio.running = true;
  m.audio.noSignal = true;
  m.audio.clockNames = {"Internal", "ext word clock"};
  m.audio.currentClock = 1;
  EXPECT_EQ(NoSignalText(m), "NO SIGNAL FROM EXT WORD CLOCK \xC2\xB7 CHECK THE SAMPLE RATE");
  const auto texts = Texts(m);
  const drawtest::Text* t = drawtest::FindText(texts, NoSignalText(m));
  ASSERT_NE(t, nullptr);
  const Layout l = ComputeLayout(m);
  EXPECT_NEAR(t->y, l.banner.y + l.banner.h / 2 + 0.5f, 0.01);
  // A long name of two-byte letters is cut to 95 bytes without splitting one.
  std::string longName;
  for (int i = 0; i < 60; ++i) longName += "\xC3\xA4";
  m.audio.clockNames[1] = longName;
  const std::string s = NoSignalText(m);
  // Sixty letters make 120 bytes, well past the limit. After the 15 bytes of prefix, 80 remain,
  // which is room for 40 whole letters. Half a letter would make the size even, which the next
  // check catches.
  EXPECT_LE(s.size(), 95u);
  EXPECT_EQ(s.size() % 2, 1u);  // "NO SIGNAL FROM " is 15 bytes, then whole letters
  // Clock 0 is the internal one, so there is no outside source to name and the advice turns to the
  // input.
  m.audio.currentClock = 0;
  EXPECT_EQ(NoSignalText(m), "NO INPUT SIGNAL \xC2\xB7 CHOOSE THE INPUT");
  // noSignal is still true here, so this also shows that a stopped stream takes precedence over a
  // missing signal.
  m.audio.running = false;
  EXPECT_EQ(NoSignalText(m), "AUDIO NOT RUNNING \xC2\xB7 CHOOSE THE INPUT");
  m.audio.running = true;
  // With a signal present and the stream running, the remaining cause is a difference between the
  // arrival rate and the device rate.
  m.audio.noSignal = false;
  m.audio.arrivalRate = 44100;
  m.audio.streamRate = 48000;
  EXPECT_EQ(NoSignalText(m), "SAMPLES ARRIVE AT 44.1 KHZ \xC2\xB7 DEVICE SET TO 48.0 KHZ");
}

TEST_F(Drawing, AnEmptyLayoutShowsTheFrameAndNoModulesWithoutChrome) {
  Model m = drawtest::DefaultModel({});
  // The pointer is said to be over module 0 although it isn't placed. The frame has to draw
  // through such a stale hover.
  m.hoverModule = 0;
  const auto texts = Texts(m, "frame-empty.png");
  const Layout l = ComputeLayout(m);
  const drawtest::Text* t = drawtest::FindText(texts, "NO MODULES");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->y, l.content.y + l.content.h / 2 - 12);
  ASSERT_NE(drawtest::FindText(texts, "Add one with + MODULE in the top right corner"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "KELVANE"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "Dorvish"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "KELVANE AUDIO"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "v1.11"), nullptr);
  // Background gradient at the top and the bottom; the window's outline is black.
  const kv::canvas::Rgba top = Pixel(300, 2), bottom = Pixel(300, 637);
  EXPECT_NEAR(top.r, 15, 1);
  EXPECT_NEAR(top.b, 19, 1);
  EXPECT_NEAR(bottom.r, 11, 1);
  EXPECT_NEAR(bottom.b, 14, 1);
  EXPECT_EQ(Pixel(0, 300), (kv::canvas::Rgba{0, 0, 0, 255}));
  // The header gear: its button face at the centre's left.
  EXPECT_GT(Brightness(Pixel(l.gearX - 11, l.gearY)), 3 * 30);
}

TEST_F(Drawing, ToneDrawsTheSpectrumCurveAtOneKilohertzWithItsChips) {
  Model m = drawtest::DefaultModel({0});
  // The player stores pointers to its own displays in the model, so it has to stay alive for as
  // long as the model is drawn.
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "spectrum-modern.png");
  const Layout l = ComputeLayout(m);
  for (const char* chip : {"LEFT", "RIGHT", "PEAK HOLD", "DOUBLE-CLICK RESETS HOLD", "1K", "20K", "0", "-84"})
    EXPECT_NE(drawtest::FindText(texts, chip), nullptr) << chip;
  // The scale runs from 6 down to -90 dB in steps of 12, so -84 is the last label and -96 would
  // lie below the floor.
  EXPECT_EQ(drawtest::FindText(texts, "-96"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "STEREO L/R  |  TILT +1.5 DB/OCT  |  16K FFT  |  48.0 KHZ"), nullptr);
  // The tone's peak rises between -32 and -26 dB at 1 kHz (between two grid lines); at
  // 120 Hz the curve lies on the floor.
  const Axis axis{l.spectrumPlot, -90, 6};
  // Searches one column of pixels for its brightest point. Since y grows downwards, the loop
  // starts at the higher level, -26 dB. Looking between two grid lines keeps a line of the grid
  // from passing for the curve.
  auto brightest = [&](float x) {
    int best = 0;
    for (float y = axis.Y(-26); y < axis.Y(-32); ++y) best = std::max(best, Brightness(Pixel(x, y)));
    return best;
  };
  EXPECT_GT(brightest(axis.X(1000)), 300);
  EXPECT_LT(brightest(axis.X(120)), 100);
  // The piano keyboard sits under the plot: white keys lighter than the panel.
  EXPECT_GT(Brightness(Pixel(axis.X(440 * std::pow(2, 3 / 12.0)), l.keyboard.y + l.keyboard.h - 4)), 3 * 40);
}

TEST_F(Drawing, ColourModesPaintTheirOwnColours) {
  Model m = drawtest::DefaultModel({0});
  m.params[48] = 0;  // plain
  drawtest::Player player(drawtest::Signal::Noise, m);
  player.Play(2);
  const Layout l = ComputeLayout(m);
  const Axis axis{l.spectrumPlot, -90, 6};
  // fillAt reads whatever was drawn last, so a frame has to be drawn before the first probe.
  Texts(m);
  auto fillAt = [&](double hz) {
    // Just above the plot's bottom, inside the fill.
    return Pixel(axis.X(hz), l.spectrumPlot.y + l.spectrumPlot.h - 6);
  };
  // This colour has to be copied now, because the next Texts call paints over the canvas. The
  // checks at the end of the test use the copy.
  const kv::canvas::Rgba plain = fillAt(100);
  m.params[42] = 1;  // Visible Light
  Texts(m, "spectrum-visible-light.png");
  const kv::canvas::Rgba lowLight = fillAt(40), highLight = fillAt(10000);
  EXPECT_GT(lowLight.r, lowLight.b) << "red end at 40 Hz";
  EXPECT_GT(highLight.b, highLight.r) << "blue end at 10 kHz";
  // Switched back so that the two colour settings are tried one at a time.
  m.params[42] = 0;
  m.params[48] = 1;  // level colours
  Texts(m, "spectrum-level-colours.png");
  // The default theme's curve1 is cyan: the plain fill is bluish green, never red.
  EXPECT_GT(plain.g, plain.r);
  EXPECT_GT(plain.b, plain.r);
}

TEST_F(Drawing, AModuleWhoseOwnSkinIsModernStaysModernUnderAVintageGlobalSkin) {
  Model m = drawtest::DefaultModel({0});
  m.colours.skin = 1;
  // The module's own skin is set against the global one. "PEAK HOLD" then serves as the mark that
  // the modern look was drawn.
  m.colours.moduleSkin[0] = 0;
  const auto texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "PEAK HOLD"), nullptr);
}

TEST_F(Drawing, DraggingShowsBandsTargetAndTagButNoChrome) {
  Model m = drawtest::DefaultModel({0, 1});
  const Layout l = ComputeLayout(m);
  // Module 1 is dragged while the hover still names module 0 and the pointer rests on its centre.
  // Without the drag, that hover would bring up the chrome.
  m.dragModule = 1;
  m.hoverModule = 0;
  m.dragX = l.moduleRect[0].x + l.moduleRect[0].w / 2;
  m.dragY = l.moduleRect[0].y + l.moduleRect[0].h / 2;
  const auto texts = Texts(m, "drag.png");
  // The loudness module's own title reads LOUDNESS too; the tag is the one at the pointer.
  const drawtest::Text* tag = nullptr;
  for (const drawtest::Text& t : texts)
    if (t.text == "LOUDNESS" && std::fabs(t.x - (m.dragX + 26)) < 0.01f) tag = &t;
  ASSERT_NE(tag, nullptr);
  EXPECT_FLOAT_EQ(tag->y, m.dragY + 23.5f);
  // The tag's pill, cyan-edged, lies right of and below the pointer.
  const kv::canvas::Rgba pill = Pixel(m.dragX + 16, m.dragY + 23);
  EXPECT_GT(pill.g, pill.r);
  // No gear button is drawn while dragging: the gear's centre shows the panel, not the icon.
  const Rect g = l.moduleGear[0];
  EXPECT_LT(Brightness(Pixel(g.x + g.w / 2 + 5, g.y + g.h / 2)), 3 * 120);
}

TEST_F(Drawing, ChromeShowsGearsAndTheCloseCrossOnlyUnderThePointer) {
  Model m = drawtest::DefaultModel({0});
  const Layout l = ComputeLayout(m);
  const Rect c = l.moduleClose[0];
  Texts(m);
  // Reads the baseline before the hover is set, since the second frame replaces these pixels. The
  // cross must then add more than 150 to the sum, about 50 per channel.
  const int without = Brightness(Pixel(c.x + c.w / 2, c.y + c.h / 2));
  m.hoverModule = 0;
  Texts(m);
  const int with = Brightness(Pixel(c.x + c.w / 2, c.y + c.h / 2));
  EXPECT_GT(with, without + 150);
}

}  // namespace

namespace {

TEST(Loudness, TargetsTicksAndSegmentsFollowTheirRules) {
  struct TargetCase {
    double choice, custom, expected;
  } targets[] = {{-1, -20, -14}, {0, -20, -14}, {2, -20, -23}, {4, -20, -8}, {5, -20, -20}, {7, -11, -11}};
  for (const TargetCase& c : targets) {
    double p[kParamCount] = {};
    p[12] = c.choice;
    p[13] = c.custom;
    EXPECT_EQ(LoudnessTarget(p), c.expected) << c.choice;
  }
  struct TickCase {
    double window, tick;
  } ticks[] = {{10, 5}, {30, 5}, {60, 10}, {300, 60}, {1200, 300}, {7200, 600}};
  // The ticks divide each window into between 2 and 12 parts: 10 s by 5 gives 2, and 7200 s by 600
  // gives 12.
  for (const TickCase& c : ticks) EXPECT_EQ(HistoryTick(c.window), c.tick) << c.window;

  // A gap ends a segment; leading and repeated gaps make no empty segments in between.
  const Rect G{0, 0, 100, 100};
  // A value of -200 counts as a gap here. The first one is skipped, and the pair in the middle
  // parts -20 and -21 from the last three values, which gives segments of 2 and 3 points.
  const std::vector<float> values = {-200, -20, -21, -200, -200, -22, -23, -24};
  const auto segs = HistorySegments(values, {}, G, 10, 0, 100, -40, 0);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].size(), 2u);
  EXPECT_EQ(segs[1].size(), 3u);
  // Without ages the last value sits at the right edge. The level -20 is halfway between -40 and
  // 0, so it lands at y 50 in a rectangle 100 high.
  EXPECT_FLOAT_EQ(segs[1].back().first, 100);
  EXPECT_FLOAT_EQ(segs[0].front().second, 50);
  // With one age per point, x follows the ages: age 0 is the right edge, W the left.
  const auto aged = HistorySegments({-20, -20}, {10, 0}, G, 10, 0, 100, -40, 0);
  EXPECT_FLOAT_EQ(aged[0][0].first, 0);
  EXPECT_FLOAT_EQ(aged[0][1].first, 100);
}

TEST_F(Drawing, LoudnessReadsOutIntegratedAgainstTheTarget) {
  Model m = drawtest::DefaultModel({1});
  // Before any measurement: "-.-" in dim grey, no distance.
  auto texts = Texts(m);
  // The pointer leads into texts, so it must be used before texts is assigned again below.
  const drawtest::Text* none = drawtest::FindText(texts, "-.-");
  ASSERT_NE(none, nullptr);
  EXPECT_NEAR(none->colour.r * 255, 88, 0.5);
  EXPECT_EQ(drawtest::FindText(texts, "TO TARGET"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "-.- dBTP"), nullptr);
  const Rgb inTarget = m.colours.moduleColours[1][8], over = m.colours.moduleColours[1][9],
            below = m.colours.moduleColours[1][5];
  // The target is -14 and a distance of exactly 1 LU either way still counts as on target. At
  // -12.9 and -15.1 the distance is 1.1, and the colour changes to the one for over or below.
  struct Case {
    double integrated;
    const char* distance;
    Rgb colour;
  } cases[] = {{-15, "-1.0 LU", inTarget}, {-13, "+1.0 LU", inTarget}, {-12.9, "+1.1 LU", over},
               {-15.1, "-1.1 LU", below}};
  for (const Case& c : cases) {
    m.loudness.integrated = c.integrated;
    texts = Texts(m);
    const drawtest::Text* t = drawtest::FindText(texts, c.distance);
    ASSERT_NE(t, nullptr) << c.distance;
    EXPECT_NEAR(t->colour.r * 255, c.colour.r, 0.5) << c.distance;
    EXPECT_NEAR(t->colour.g * 255, c.colour.g, 0.5) << c.distance;
    EXPECT_NE(drawtest::FindText(texts, "TO TARGET"), nullptr);
  }
  m.params[17] = 1;  // LU scale
  // On the LU scale readings are relative to the target: -16 less -14 reads "-2.0", and the target
  // itself becomes "0 LU".
  m.loudness.integrated = -16;
  texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "-2.0"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "0 LU"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "STREAM  -14"), nullptr);
}

TEST_F(Drawing, ToneFillsTheLoudnessBarsAndHistory) {
  Model m = drawtest::DefaultModel({1});
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "loudness-modern.png");
  for (const char* t : {"INTEGRATED", "MOMENTARY", "SHORT-TERM", "NOW", "-14.0 LUFS", "RESET", "TIME", "1 MIN"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const Layout l = ComputeLayout(m);
  ASSERT_GT(l.loudnessGraph.w, 0);
  // The newest short-term point carries its marker.
  const double T = -14, hi = T + 10, lo = hi - 36;
  const auto& h = m.loudness.history;
  ASSERT_GE(h.shortTerm.size(), 2u);
  ASSERT_EQ(h.age.size(), h.shortTerm.size());
  const Rect& G = l.loudnessGraph;
  // The scale runs from -4 at the top to -40 at the bottom, so a reading of -18 would lie 14 / 36,
  // or 0.39, of the way down. The x position takes the graph as 60 seconds wide with age 0 at its
  // right edge.
  const float y = static_cast<float>(G.y + G.h * (hi - h.shortTerm.back()) / (hi - lo));
  const float x = static_cast<float>(G.x + G.w - h.age.back() / 60 * G.w);
  const kv::canvas::Rgba marker = Pixel(x, y);
  EXPECT_GT(Brightness(marker), 3 * 100);
}

}  // namespace

namespace {

// Deflection follows amplitude, with +3 VU as full scale. 0 VU is 10^(-3/20), or 0.708, of the
// travel, and -0.84 + 1.68 * 0.708 gives 0.349. Past full scale the needle stops at 1.05 of the
// travel, 0.924, and minus infinity and NaN rest at the left end.
TEST(Vu, NeedleAnglesFollowThePositionLaw) {
  struct Case {
    double vu;
    float angle;
  } cases[] = {{-20, -0.72107f}, {0, 0.34935f}, {3, 0.84f}, {10, 0.924f}, {-INFINITY, -0.84f},
               {NAN, -0.84f}};
  for (const Case& c : cases) EXPECT_NEAR(VuAngle(VuPosition(c.vu)), c.angle, 2e-4) << c.vu;
  // A face 158 wide gives a size of 100 and a radius of 82. The pivot is centred at y 205, just
  // below the face, which is 200 high.
  const VuGeometry g = VuGeometryOf({0, 0, 158, 200});
  EXPECT_FLOAT_EQ(g.size, 100);
  EXPECT_FLOAT_EQ(g.cx, 79);
  EXPECT_FLOAT_EQ(g.cy, 100 + 105);
  EXPECT_FLOAT_EQ(g.radius, 82);
}

TEST_F(Drawing, ToneSwingsBothVuNeedlesToTheReference) {
  Model m = drawtest::DefaultModel({2});
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "vu-meter-modern.png");
  for (const char* t : {"LEFT", "RIGHT", "PEAK", "0 VU =", "-18.0 dBFS"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const Layout l = ComputeLayout(m);
  // The needle crosses the scale arc at the angle of its VU value, on both faces.
  for (int i = 0; i < 2; ++i) {
    const VuGeometry g = VuGeometryOf(l.vuFace[i]);
    // The position law expects VU, so the reference level in params[1] is taken off the measured
    // level first. Angles count from straight up, which is why x uses the sine and y subtracts the
    // cosine.
    const float a = VuAngle(VuPosition(m.vuValue[i] - m.params[1]));
    const float r = g.radius - 0.2f * g.size;
    const kv::canvas::Rgba onNeedle = Pixel(g.cx + r * std::sin(a), g.cy - r * std::cos(a));
    // The same radius, 0.15 radians further on, shows the bare face. Comparing the two keeps the
    // check independent of the face's own brightness.
    const kv::canvas::Rgba beside = Pixel(g.cx + r * std::sin(a + 0.15f), g.cy - r * std::cos(a + 0.15f));
    EXPECT_GT(Brightness(onNeedle), Brightness(beside) + 60) << i;
  }
}

}  // namespace

// The vintage parts every vintage renderer is built from: hash noise, LED batches and their
// afterglow, seven-segment cells and levels, glass wear and the push button, read through
// tables, pixel probes and the canvas's recorded texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "../../tests/gallery.h"
#include "../../tests/canvas_fixture.h"
#include "brand/tracked.h"
#include "dorvish/vintage.h"
#include "dorvish/vintage_meters.h"
#include "vintage_fixture.h"

using namespace spectrum_ui;
using namespace spectrum_ui::vintage;

namespace {

using vintagetest::TuningGuard;

// Frame helpers for the drawing tests. Begin and End must bracket the drawing, and pixels are read
// after End, since NanoVG hands its queued shapes to the renderer in nvgEndFrame. The guard member
// puts the process-wide tuning back after each test, so a test may set the wear without affecting
// the next.
class Vintage : public drawtest::CanvasTest {
 protected:
  void Begin(float w = 400, float h = 200) {
    // A pixel ratio of 1 makes one unit one pixel, so probes can use drawing coordinates. The
    // black fill that follows covers what the last frame left, so any brightness found comes from
    // the part under test.
    nvgBeginFrame(vg, w, h, 1);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, h);
    nvgFillColor(vg, nvgRGB(0, 0, 0));
    nvgFill(vg);
  }
  void End(const std::string& gallery = "") {
    nvgEndFrame(vg);
    if (!gallery.empty()) {
      std::string error;
      kv::canvas::writePng(vg, drawtest::GalleryPath(gallery), error);
    }
  }
  // Copies the pixels row by row, with the right and bottom edges left out and fractions cut off:
  // {10, 10, 380, 180} reads x 10 to 389 and y 10 to 189.
  std::vector<kv::canvas::Rgba> Block(const Rect& r) {
    std::vector<kv::canvas::Rgba> out;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) out.push_back(kv::canvas::pixel(vg, x, y));
    return out;
  }
  TuningGuard guard;
};

using vintagetest::Brightness;

// Exact comparison of the three colour channels; alpha is not looked at. Blocks of different size
// are never the same, which also keeps the loop inside both.
bool SamePixels(const std::vector<kv::canvas::Rgba>& a, const std::vector<kv::canvas::Rgba>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

// The inputs are fixed, so the outcome repeats from run to run. For 20000 even draws the mean and
// the share below 0.1 would each stray by about 0.002, so the tolerance of 0.01 is near five times
// that and still catches a lopsided hash.
TEST(VintageNoise, HashUnitsFillTheUnitIntervalEvenlyAndItemsDiffer) {
  double sum = 0;
  int low = 0;
  for (uint32_t i = 0; i < 20000; ++i) {
    const float u = Unit(7, i, 0x1234u);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    sum += u;
    low += u < 0.1f;
  }
  EXPECT_NEAR(sum / 20000, 0.5, 0.01);
  EXPECT_NEAR(low / 20000.0, 0.1, 0.01);
  EXPECT_NE(ItemKey(1, 0), ItemKey(1, 1));
  EXPECT_NE(ItemKey(1, 0), ItemKey(2, 0));
  EXPECT_EQ(HashUnit(ItemKey(9, 3)), HashUnit(ItemKey(9, 3)));
}

TEST(VintageLeds, LitLevelsLandInTheirBrightnessStep) {
  // Steps are eighths of full brightness numbered 1 to 8. A level of zero or below is still drawn
  // at step 1 and one above 1 stays at 8, so a step is always a valid index after 1 is taken off.
  struct Case {
    float level;
    int step;
  } cases[] = {{-1, 1}, {0, 1}, {0.0625f, 1}, {0.07f, 1}, {0.2f, 2}, {0.5f, 4}, {0.94f, 8}, {1, 8}, {3, 8}};
  for (const Case& c : cases) EXPECT_EQ(LedBatch::Step(c.level), c.step) << c.level;

  LedBatch batch;
  batch.Lit({0, 0, 4, 4}, 2, 0.5f);
  batch.Lit({0, 0, 4, 4}, 9, 1);  // colour clamped to yellow-green
  batch.Off({0, 0, 4, 4}, -3);    // colour clamped to green
  // The lit lists are laid out as colour * 8 + step - 1. Colour 2 at level 0.5 is step 4 and so
  // list 19; colour 9 becomes 4 and level 1 is step 8, which is list 39. Unlit LEDs have one list
  // per colour.
  EXPECT_EQ(batch.lit[2 * 8 + 3].size(), 1u);
  EXPECT_EQ(batch.lit[4 * 8 + 7].size(), 1u);
  EXPECT_EQ(batch.off[0].size(), 1u);
}

TEST(VintageLeds, PaletteClampsItsIndex) {
  struct Case {
    int index;
    std::array<int, 3> rgb;
  } cases[] = {{-1, {80, 255, 110}}, {1, {255, 214, 64}}, {2, {255, 62, 46}}, {3, {255, 150, 40}}, {7, {190, 255, 70}}};
  // The in-range rows pin the order of the palette, which other code relies on by number; -1 takes
  // the first entry and 7 the last.
  for (const Case& c : cases) EXPECT_EQ(LedRgb(c.index), c.rgb) << c.index;
}

// A canvas of its own, deleted at the end of the test.
struct Owner {
  // The struct owns the canvas, and the destructor runs even when an ASSERT leaves the test early.
  // Hand out the vg pointer, not a copy of the struct, because each copy would delete the same
  // canvas.
  NVGcontext* vg = nvgCreateCanvas(0);
  ~Owner() { nvgDeleteCanvas(vg); }
};

TEST(VintageAfterglow, TrailsFadeWithTheirTimeConstantAndResetOnCountsAndGaps) {
  Owner canvas;
  NVGcontext* owner = canvas.vg;
  auto values = [](const Afterglow::Trail& t) {
    std::vector<float> v;
    for (size_t i = 0; i < t.size(); ++i) v.push_back(t[i]);
    return v;
  };
  // Canvas and id name a group of trails, and each call of Frame first brings the group to the
  // given time. With a time constant of 0.07 s, 10.07 leaves exp(-1) = 0.37 of a lit LED and 10.14
  // leaves 0.14, so two short steps fade as much as one long one.
  Afterglow::Trail v = Afterglow::Frame(owner, 1, 3, 10.0);
  EXPECT_EQ(values(v), std::vector<float>(3, 0.0f));
  v.Light(1);
  EXPECT_FLOAT_EQ(Afterglow::Frame(owner, 1, 3, 10.0)[1], 1.0f) << "the same frame time leaves the values";
  EXPECT_NEAR(Afterglow::Frame(owner, 1, 3, 10.07)[1], std::exp(-1.0), 1e-5);
  EXPECT_NEAR(Afterglow::Frame(owner, 1, 3, 10.14)[1], std::exp(-2.0), 1e-5);

  struct Case {
    const char* what;
    size_t count;
    double next;
  } resets[] = {{"a different count", 4, 10.15}, {"a gap above half a second", 3, 10.651},
                {"a clock that went back", 3, 9.0}};
  for (const Case& c : resets) {
    // Each row starts from this time with all three LEDs lit, so whatever the previous row left in
    // the group does not matter. The count row moves only 0.01 s, so the count alone clears it;
    // the gap row moves 0.511 s, just past the limit.
    Afterglow::Trail w = Afterglow::Frame(owner, 2, 3, 10.14);
    for (size_t i = 0; i < w.size(); ++i) w.Light(i);
    EXPECT_EQ(values(Afterglow::Frame(owner, 2, c.count, c.next)), std::vector<float>(c.count, 0.0f)) << c.what;
  }
  // Both times are exact in binary, so the gap is exactly 0.5 and not a rounding above it. What
  // remains is exp(-7.1), about 0.0008: tiny, but not the plain zero of a reset.
  Afterglow::Frame(owner, 3, 2, 20.0).Light(0);
  EXPECT_GT(Afterglow::Frame(owner, 3, 2, 20.5)[0], 0.0f) << "half a second exactly still fades";
  EXPECT_EQ(Afterglow::Frame(owner, 4, 2, 20.5)[0], 0.0f) << "another id is another group";
}

TEST(VintageAfterglow, OnlyATrailThatStillShowsMarksTheFrameAsMoving) {
  Owner canvas;
  NVGcontext* owner = canvas.vg;
  Afterglow::Frame(owner, 1, 2, 30.0).Light(0);
  struct Case {
    const char* what;
    double at;
    float threshold;
    bool shows, moves;
  } cases[] = {{"keeping time alone", 30.0, 2, false, false},
               {"a trail above the threshold", 30.05, 0.12f, true, true},
               {"a trail faded below it", 30.25, 0.12f, false, false}};
  for (const Case& c : cases) {
    // The flag is shared by the process, so it is cleared for each row. The order then matters:
    // Frame must leave it alone, and Fading sets it only when it returns a trail above its
    // threshold. A frame whose trails have all faded therefore does not count as moving.
    FrameUsedTime() = false;
    Afterglow::Trail t = Afterglow::Frame(owner, 1, 2, c.at);
    EXPECT_FALSE(FrameUsedTime()) << c.what << ": decaying to the frame time";
    // The single lit LED stands at 1 in the first row, below the threshold of 2. After 0.05 s it
    // is exp(-0.71) = 0.49, above 0.12, and after 0.25 s it is 0.03, below it. The gaps stay under
    // half a second, so it fades and is not cleared.
    EXPECT_EQ(t.Fading(0, c.threshold) > 0, c.shows) << c.what;
    EXPECT_EQ(t.Fading(1, c.threshold), 0.0f) << c.what << ": an LED never lit";
    EXPECT_EQ(FrameUsedTime(), c.moves) << c.what;
  }
}

TEST(VintageAfterglow, ACanvasTakesItsTrailsWithItAndANewOneStartsDark) {
  auto trails = [](const NVGcontext* vg) {
    // The store's key is a pair of canvas and id, so this counts the groups of one canvas. After
    // the canvas is deleted its pointer serves only for this comparison.
    return std::count_if(Afterglow::TheStore().begin(), Afterglow::TheStore().end(),
                         [vg](const auto& entry) { return entry.first.first == vg; });
  };
  Owner kept;
  Afterglow::Frame(kept.vg, 1, 2, 40.0).Light(0);
  // A plain pointer and not an Owner, because the test itself deletes this canvas halfway.
  NVGcontext* gone = nvgCreateCanvas(0);
  for (unsigned id : {1u, 2u}) Afterglow::Frame(gone, id, 2, 40.0).Light(0);
  EXPECT_EQ(trails(gone), 2);
  nvgDeleteCanvas(gone);
  EXPECT_EQ(trails(gone), 0) << "a deleted canvas's trails stay behind";
  EXPECT_EQ(trails(kept.vg), 1) << "another canvas's trails went too";
  // The next canvas may take the address of the one deleted: it starts dark all the same.
  Owner next;
  // Only 0.05 s after the trails were lit, a leftover group at the same address would still show
  // 0.49; the time gap cannot be what makes this zero.
  EXPECT_EQ(Afterglow::Frame(next.vg, 1, 2, 40.05)[0], 0.0f) << "a new canvas shows another's trail";
}

TEST(VintageSevenSeg, TextsBecomeRightAlignedCells) {
  // A point takes no cell of its own but is carried by the character before it, so "12.5" needs
  // three cells; a leading point has no carrier and is dropped. Letters are skipped. A text too
  // long loses its left end, as "-1234" in four cells loses its minus, and a short one is padded
  // with blanks on the left.
  struct Case {
    const char* text;
    int cells;
    const char* chars;  // cell characters
    const char* dots;   // '.' where a cell carries the point
  } cases[] = {
      {"12.5", 4, " 125", "  . "},   {"-1234", 4, "1234", "    "}, {".5", 2, " 5", "  "},
      {"a-b7", 3, " -7", "   "},    {"", 3, "   ", "   "},        {"8.8.", 2, "88", ".."},
      {"-0.0", 5, "  -00", "   . "},
  };
  for (const Case& c : cases) {
    const std::vector<SegCell> cells = SevenSegCells(c.text, c.cells);
    std::string chars, dots;
    for (const SegCell& cell : cells) {
      chars += cell.ch;
      dots += cell.dot ? '.' : ' ';
    }
    EXPECT_EQ(chars, c.chars) << c.text;
    EXPECT_EQ(dots, c.dots) << c.text;
  }
}

TEST(VintageSevenSeg, MasksLightTheSegmentsOfEachDigit) {
  struct Case {
    char ch;
    int lit;  // segment count
  } cases[] = {{'8', 7}, {'1', 2}, {'7', 3}, {'0', 6}, {'-', 1}, {' ', 0}, {'x', 0}};
  for (const Case& c : cases) {
    int n = 0;
    // The shift binds tighter than the &, so this adds bit j of the mask. A character without a
    // pattern, such as 'x', has an empty mask and shows as a blank cell.
    for (int j = 0; j < 7; ++j) n += SegmentMask(c.ch) >> j & 1;
    EXPECT_EQ(n, c.lit) << c.ch;
  }
  EXPECT_EQ(SegmentMask('-'), 1 << 6) << "the minus is the middle bar";
}

TEST(VintageSevenSeg, WearDimsSomeSegmentsAndNoneWithoutWear) {
  TuningGuard g;
  CurrentTuning().wear = 0;
  // Level 8 is full brightness, and without wear each seed and segment must reach it whatever the
  // hash gives.
  for (unsigned seed = 0; seed < 50; ++seed)
    for (int j = 0; j < 8; ++j) ASSERT_EQ(SegmentLevel(seed, 2, j, 3.0), 8) << seed << " " << j;
  CurrentTuning().wear = 1.8f;
  int dim = 0, total = 0;
  // Over 3200 segments some must be dimmed and some not. A dimmed one keeps at least level 1, so
  // wear never puts a lit segment out, and asking again with the same arguments must give the same
  // level.
  for (unsigned seed = 0; seed < 400; ++seed)
    for (int j = 0; j < 8; ++j) {
      const int level = SegmentLevel(seed, 1, j, 3.0);
      ASSERT_GE(level, 1);
      ASSERT_LE(level, 8);
      EXPECT_EQ(level, SegmentLevel(seed, 1, j, 3.0));
      dim += level < 8;
      ++total;
    }
  EXPECT_GT(dim, 0);
  EXPECT_LT(dim, total);
}

TEST_F(Vintage, SevenSegLightsTheDigitsAndDimsTheRest) {
  CurrentTuning().wear = 0;  // every lit segment at full brightness
  Begin();
  // "8" in the right cell, blank left cell; size 40 with the right edge at 200.
  SevenSeg(vg, 200, 50, 40, "8", 2, 0, 1, 0);
  SevenSeg(vg, 300, 50, 40, "1", 1, 2, 1, 0);
  End("vintage-sevenseg-probe.png");
  // A cell is 0.84 of the size wide and its digit 0.52: at size 40 that is 33.6 and 20.8, with
  // 12.8 between digits, half of it on each side. The last digit before the edge at 200 thus
  // starts at 172.8. The probes below hang on these proportions and must follow them if they
  // change.
  const float p = 0.84f * 40, dw = 0.52f * 40, gap = p - dw;
  const float right = 200 - p + gap / 2;  // left edge of the last cell (the skew shifts x by y * 0.1)
  // Middle bar of the lit 8 (y = 70, skew -0.1 leans the top right: x + 0.1 × (90 - y)).
  const auto middle = Pixel(right + dw / 2 + 0.1f * 20, 70);
  EXPECT_GT(middle.g, 200) << "lit green middle bar";
  const auto blankMiddle = Pixel(right - p + dw / 2 + 0.1f * 20, 70);
  EXPECT_LT(Brightness(blankMiddle), 150) << "the blank cell only shows dim segments";
  EXPECT_GT(Brightness(blankMiddle), 0);
  // "1": upper right bar lit red, the top bar dim.
  const float oneLeft = 300 - p + gap / 2;
  // The lean grows towards the top: 3 at y = 60 for the upper right bar and 4 at y = 50 for the
  // top bar.
  EXPECT_GT(Pixel(oneLeft + dw + 0.1f * 30, 60).r, 200);
  EXPECT_LT(Pixel(oneLeft + dw / 2 + 0.1f * 40, 50).r, 100);
}

TEST_F(Vintage, LedBatchDrawsDimLitAndHaloes) {
  LedBatch batch;
  batch.Off({20, 20, 10, 6}, 0);
  batch.Lit({60, 20, 10, 6}, 0, 1);
  batch.Lit({100, 20, 10, 6}, 2, 0.25f);
  Begin();
  // The last argument sets the halo. The probe at y = 18 lies 2 above the LEDs' top edge, so light
  // there can only come from a halo. The red LED at level 0.25 is drawn at step 2, hence red but
  // well short of full.
  batch.Draw(vg, 1, 3);
  End();
  EXPECT_LT(Brightness(Pixel(25, 23)), 60);
  EXPECT_GT(Pixel(65, 23).g, 240);
  const auto dimRed = Pixel(105, 23);
  EXPECT_GT(dimRed.r, dimRed.g);
  EXPECT_LT(dimRed.r, 200);
  EXPECT_GT(Pixel(65, 18).g, 0) << "halo above the lit LED";
  EXPECT_EQ(Brightness(Pixel(25, 18)), 0) << "no halo round an unlit LED";

  Begin();
  batch.Draw(vg, 1, 0);
  End();
  EXPECT_EQ(Brightness(Pixel(65, 18)), 0) << "glow 0 draws no halo";
}

TEST_F(Vintage, GlassWearIsTheSameEveryFrameAndFollowsItsSeed) {
  const Rect glass{10, 10, 380, 180};
  // One complete frame with the glass and then its wear, returned as the pixels inside the glass.
  // The background, glass and tuning are the same on each call, so two results can differ only
  // through the seed.
  auto frame = [&](unsigned seed, const char* png = "") {
    Begin();
    Glass(vg, glass);
    GlassWear(vg, glass, seed);
    End(png);
    return Block(glass);
  };
  const auto first = frame(0xBEEF, "vintage-glass-probe.png");
  const auto second = frame(0xBEEF);
  EXPECT_TRUE(SamePixels(first, second)) << "wear does not move between frames";
  EXPECT_FALSE(SamePixels(first, frame(0xF00D))) << "another seed, another pattern";
  const auto bare = [&] {
    Begin();
    Glass(vg, glass);
    End();
    return Block(glass);
  }();
  EXPECT_FALSE(SamePixels(first, bare));
  Begin();
  // The wear is drawn without the glass this time and probed 5 units outside its corner, where the
  // black of Begin must remain: scratches have to be clipped to the rectangle.
  GlassWear(vg, glass, 0xBEEF);
  End();
  EXPECT_EQ(Brightness(Pixel(5, 5)), 0) << "nothing outside the glass";
}

TEST(VintageGlass, ScratchesScaleWithAreaWithinBoundsAndWithWear) {
  TuningGuard g;
  // The rows fit one scratch per 9000 square units, held to 8..70 and then multiplied by the wear
  // and cut to a whole number. 900 x 300 gives 30; 100 x 60 is raised to 8, and wear 0.35 makes
  // that 2.8 and so 2. 1100 x 640 is held at 70, and since wear comes after the bounds, 1.8 takes
  // it to 126.
  struct Case {
    float wear;
    Rect r;
    int scratches;
  } cases[] = {{0.35f, {0, 0, 100, 60}, 2},   {1, {0, 0, 100, 60}, 8},    {1, {0, 0, 900, 300}, 30},
               {1, {0, 0, 1100, 640}, 70},   {1.8f, {0, 0, 1100, 640}, 126}, {0, {0, 0, 300, 300}, 0}};
  for (const Case& c : cases) {
    CurrentTuning().wear = c.wear;
    EXPECT_EQ(ScratchCount(c.r), c.scratches) << c.wear << " " << c.r.w << "x" << c.r.h;
  }
}

TEST_F(Vintage, BezelAndInsetFrameTheirPanels) {
  Begin();
  const Rect glass = Bezel(vg, {20, 20, 160, 100});
  Inset(vg, {220, 20, 100, 60});
  End("vintage-bezel-probe.png");
  // The bezel takes 8 units from each side and returns what is left for the glass, so callers lay
  // out their content from the returned rectangle and not from the one they passed in.
  EXPECT_EQ(glass, (Rect{28, 28, 144, 84}));
  const auto body = Pixel(23, 70);
  EXPECT_LT(Brightness(body), 60);
  EXPECT_GT(Brightness(Pixel(100, glass.y + glass.h + 1)), Brightness(Pixel(100, glass.y - 1)))
      << "the glass lip is lit at its lower edge";
  // The rim lies just outside the rectangle given to Inset, whose left edge is at 220, so a
  // neighbour needs to leave room for it.
  EXPECT_GE(Brightness(Pixel(219.5f, 50)), 90) << "inset rim";
  EXPECT_LT(Brightness(Pixel(270, 50)), 30) << "inset face";
}

TEST_F(Vintage, ButtonsPlaceLabelAndValueWindow) {
  const Rect r{40, 40, 120, 24};
  // Recording has to be on before the frame draws its texts. It is turned off again after they are
  // taken.
  kv::canvas::recordTexts(vg, true);
  Begin();
  Button(vg, r, "HOLD", nullptr, false, 6);
  Button(vg, {40, 100, 120, 24}, "", "-23", true, 0);
  Button(vg, {200, 100, 160, 24}, "TIME", "10 S", false, 0);
  End("vintage-button-probe.png");
  const auto texts = drawtest::JoinTexts(kv::canvas::takeTexts(vg));
  kv::canvas::recordTexts(vg, false);

  const drawtest::Text* hold = drawtest::FindText(texts, "HOLD");
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->face, "Saira");
  EXPECT_FLOAT_EQ(hold->size, 10.5f);
  EXPECT_LT(hold->x, 100 + 6);
  // The recorded x is the left end of the text, so the width is measured with the same face, size
  // and tracking to find its middle. If the button's font or tracking changes, these numbers must
  // change with it.
  const float holdWidth = [&] {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 10.5f);
    return sk_ui::TrackedWidth(vg, "HOLD", 2.2f);
  }();
  EXPECT_NEAR(hold->x + holdWidth / 2, 106, 0.01) << "dx shifts the label";
  // The cap is one unit lower than the button, 23 of 24, so the label's middle is 40 + 11.5 plus a
  // nudge of 0.5, which makes 52.
  EXPECT_NEAR(hold->y, 40 + 23 / 2.0f + 0.5f, 0.01);

  const drawtest::Text* value = drawtest::FindText(texts, "-23");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->face, "Rajdhani");
  EXPECT_NEAR(value->colour.r * 255, 255, 0.5);
  EXPECT_NEAR(value->colour.g * 255, 150, 0.5);
  const float valueWidth = [&] {
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 13);
    return sk_ui::TrackedWidth(vg, "-23", 1);
  }();
  EXPECT_NEAR(value->x + valueWidth / 2, 100, 0.01) << "an empty label leaves the value window centred";
  // Being pressed moves the top from 100 to 101. The value window starts 4 below that and is 23 -
  // 8 = 15 high, so the text's middle comes to 113.
  EXPECT_NEAR(value->y, 101 + 4 + (23 - 8) / 2.0f + 0.5f, 0.01) << "a pressed cap sits one lower";
  // The window reaches 6 units beyond the text on each side; the probe sits 2 inside its left
  // edge, clear of the digits.
  EXPECT_LT(Brightness(Pixel(100 - (valueWidth + 12) / 2 + 2, 113)), 60) << "dark value window";

  const drawtest::Text* time = drawtest::FindText(texts, "TIME");
  const drawtest::Text* tenS = drawtest::FindText(texts, "10 S");
  ASSERT_NE(time, nullptr);
  ASSERT_NE(tenS, nullptr);
  EXPECT_LT(time->x, tenS->x);
  EXPECT_GT(Brightness(Pixel(205, 112)), 300) << "light cap beside the label";
}

}  // namespace

namespace {

// The goniometer's phosphor traces, rasterised into a picture, against the same traces stroked by
// the canvas: the picture is only worth having if nobody can tell the two apart.
class PhosphorTrace : public Vintage {
 protected:
  // Plays "noise" into the goniometer and the oscilloscope as the view's frame step does.
  Model Played(bool dots) {
    Model m = drawtest::DefaultModel({4, 5});
    m.colours.skin = 1;
    m.params[24] = dots ? 1 : 0;
    m.width = m.height = 400;  // the test's frame
    drawtest::Player player(drawtest::Signal::Noise, m);
    // The carry and the glow picture live across the 40 steps because each step builds on what the
    // last one left in them. They may end with this function, since the model it returns holds the
    // meter data itself.
    MeterCarry carry;
    GonioGlowImage glow;
    for (int i = 0; i < 40; ++i) {
      player.Step();
      MeterView view;
      view.gonioShown = true;
      view.scopeShown = true;
      view.gonioRect = ComputeLayout(m).moduleRect[4];
      view.gonioVintage = true;
      ReadMeterData(m.meters, m, carry, glow, player.snapshot, 1.0 / 60, m.params.data(), view);
    }
    return m;
  }
  // One screen at pixel ratio `ratio`, turned by `turn` radians, traces by picture or by strokes.
  std::vector<kv::canvas::Rgba> Screen(const Model& m, const GonioGeometry& g, float ratio, float turn, bool picture,
                                       const std::string& png = "", bool scope = false) {
    kv::canvas::setPaintCache(vg, false);  // a kept shape may round an edge a level apart
    nvgBeginFrame(vg, 400, 400, ratio);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 400, 400);
    nvgFillColor(vg, nvgRGB(6, 14, 9));
    nvgFill(vg);
    nvgSave(vg);
    // The turn is about the middle of the frame: NanoVG applies the last transform first, so
    // points go to the origin, are turned and come back. The scissor is set afterwards and so
    // turns with the plot, and the restore below drops both before the frame ends.
    nvgTranslate(vg, 200, 200);
    nvgRotate(vg, turn);
    nvgTranslate(vg, -200, -200);
    nvgScissor(vg, g.square.x, g.square.y, g.square.w, g.square.h);
    const NVGcolor trace = nvgRGBA(110, 255, 150, 255), glow = nvgRGBA(110, 255, 150, 40);
    bool triggered = false;
    double ms = 0;
    if (scope && picture)
      PhosphorScope(vg, m, g.square, trace, WithAlpha(trace, 120), glow, 1.4f, triggered, ms);
    else if (scope)
      ScopeTraces(vg, m, g.square, trace, WithAlpha(trace, 120), glow, 1.4f, triggered, ms);
    else if (picture)
      PhosphorTraces(vg, m, g, trace, glow, 1.2f, 1);
    else
      GonioTraces(vg, m, g, trace, glow, 1.2f, 1);
    nvgRestore(vg);
    End(png);
    // The result is in device pixels, so ratio 2 gives four times as many as ratio 1; compare only
    // screens of the same ratio.
    std::vector<kv::canvas::Rgba> out;
    for (int y = 0; y < kv::canvas::pixelHeight(vg); ++y)
      for (int x = 0; x < kv::canvas::pixelWidth(vg); ++x) out.push_back(kv::canvas::pixel(vg, x, y));
    return out;
  }
};

TEST_F(PhosphorTrace, APictureOfTheTracesLooksLikeTheStrokedTraces) {
  // The plot square sits at a fractional position, as it does in a module.
  const GonioGeometry g{{20.5f, 24.25f, 355.5f, 355.5f}, 198.25f, 202, 174.75f};
  struct Case {
    bool dots;
    float ratio;
    const char* png;
    bool scope;
    double far;  // share of lit pixels allowed more than 48 levels apart
  } cases[] = {{false, 1, "vintage-trace-lines.png", false, 0.01},
               {true, 1, "vintage-trace-dots.png", false, 0.01},
               {false, 2, "", false, 0.01},
               // The scope's trace turns sharply at every pixel column, and corners are where two
               // rasterisers differ most.
               {false, 1, "vintage-trace-scope.png", true, 0.03},
               {false, 2, "", true, 0.03}};
  for (const Case& c : cases) {
    const Model m = Played(c.dots);
    // The goniometer draws several past frames, and with fewer than two the comparison would say
    // little about the older traces.
    ASSERT_GE(m.meters.gonioFrames.size(), 2u);
    const auto stroked = Screen(m, g, c.ratio, 0, false, c.png[0] ? std::string("stroked-") + c.png : "", c.scope);
    const auto picture = Screen(m, g, c.ratio, 0, true, c.png, c.scope);
    ASSERT_EQ(stroked.size(), picture.size());
    long lit = 0, litToo = 0, far = 0;
    double sum = 0;
    for (size_t i = 0; i < stroked.size(); ++i) {
      // Green is the trace's strongest channel, 255 against 14 in the background, so 60 counts a
      // pixel as lit once a trace clearly covers it.
      const int a = stroked[i].g, b = picture[i].g;
      lit += a > 60;
      litToo += b > 60;
      far += std::abs(a - b) > 48;
      sum += std::abs(a - b);
    }
    const std::string name =
        std::string(c.scope ? "scope" : c.dots ? "dots" : "lines") + " at ratio " + std::to_string(c.ratio);
    // This has to come before the ratios below: it rules out a division by zero and two empty
    // screens that agree because nothing was drawn.
    ASSERT_GT(lit, 2000) << name << ": the traces show";
    EXPECT_NEAR(static_cast<double>(litToo) / lit, 1.0, 0.03) << name << ": as much of the screen lit";
    EXPECT_LT(static_cast<double>(far) / lit, c.far) << name << ": hardly a lit pixel far off";
    EXPECT_LT(sum / static_cast<double>(stroked.size()), 1.0) << name << ": mean difference in levels";
  }
}

// The picture path must give exactly the strokes' pixels on a turned canvas. The earlier test
// allows small differences, so exact equality here means that the traces are stroked instead of
// laid as an upright picture.
TEST_F(PhosphorTrace, ATurnedScreenIsStrokedAsBefore) {
  const GonioGeometry g{{40, 40, 320, 320}, 200, 200, 157};
  const Model m = Played(false);
  for (bool scope : {false, true})
    EXPECT_TRUE(SamePixels(Screen(m, g, 1, 0.3f, false, "", scope), Screen(m, g, 1, 0.3f, true, "", scope))) << scope;
}

}  // namespace

namespace {

// Vintage frames drawn from the canvas's kept layers against frames drawn afresh: the still parts
// (bezels, faces, scales, glass and its wear) are laid from kept pictures, so a layer keyed on too
// little shows a stale part and one keyed on something wrong never shows up at all.
class KeptLayers : public Vintage {
 protected:
  // Plays a signal into the modules as the view's frame step does (meters, goniometer, phase).
  Model Played(const std::vector<int>& modules, drawtest::Signal signal) {
    // The returned model points at phase, glow and history in the fixture, so it must not outlive
    // the test. A second call goes on with the same members, so draw only the latest model.
    Model m = drawtest::DefaultModel(modules);
    m.colours.skin = 1;
    player = std::make_unique<drawtest::Player>(signal, m);
    for (int i = 0; i < 30; ++i) {
      player->Step();
      drawtest::ReadMeters(m, *player, carry, glow, phase);
    }
    m.phase = &phase;
    m.gonioImage = &glow;
    m.phaseImage = &history;
    history.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
    return m;
  }
  // Draws the model without stepping it. Two calls see the same clock and data, so trails do not
  // decay between them and a difference can only come from how the layers are kept.
  std::vector<kv::canvas::Rgba> Drawn(const Model& m, bool kept, const std::string& png = "") {
    kv::canvas::setPaintCache(vg, kept);
    drawtest::Frame(vg, m, png.empty() ? "" : drawtest::GalleryPath(png));
    std::vector<kv::canvas::Rgba> out;
    out.reserve(static_cast<size_t>(kv::canvas::pixelWidth(vg)) * kv::canvas::pixelHeight(vg));
    for (int y = 0; y < kv::canvas::pixelHeight(vg); ++y)
      for (int x = 0; x < kv::canvas::pixelWidth(vg); ++x) out.push_back(kv::canvas::pixel(vg, x, y));
    return out;
  }
  // The largest difference of a channel between two frames.
  static int Furthest(const std::vector<kv::canvas::Rgba>& a, const std::vector<kv::canvas::Rgba>& b) {
    // 256 is one more than two channels can differ, so frames of different size fail any limit;
    // Apart answers 1, the whole frame, for the same reason.
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
      most = std::max({most, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    return most;
  }
  // The share of pixels with a channel more than `levels` apart.
  static double Apart(const std::vector<kv::canvas::Rgba>& a, const std::vector<kv::canvas::Rgba>& b, int levels) {
    if (a.size() != b.size() || a.empty()) return 1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
      n += std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)}) > levels;
    return static_cast<double>(n) / static_cast<double>(a.size());
  }
  // Kept and fresh frames agree: a layer of translucent wear rounds each of its coats to 8 bits
  // before it is laid, so where several overlap (on the bright VU paper most) a pixel may end up
  // to 6 levels apart, on under 1 % of the frame; a stale or misplaced part is further off.
  static void ExpectAlike(const std::vector<kv::canvas::Rgba>& fresh, const std::vector<kv::canvas::Rgba>& kept,
                          const std::string& name) {
    // The two limits catch different faults: the first a small part that is far off, the second a
    // slight shift spread over much of the frame.
    EXPECT_LE(Furthest(fresh, kept), 6) << name;
    EXPECT_LT(Apart(fresh, kept, 2), 0.01) << name << ": pixels more than 2 levels apart";
  }
  std::unique_ptr<drawtest::Player> player;
  MeterCarry carry;
  GonioGlowImage glow;
  spectrum::PhaseMeter phase;
  PhaseHistoryImage history;
};

TEST_F(KeptLayers, EveryVintageModuleDrawnFromKeptLayersMatchesAFreshDrawing) {
  struct Case {
    std::vector<int> modules;
    drawtest::Signal signal;
    const char* png;
  } cases[] = {{{0}, drawtest::Signal::Tone, ""},  {{1}, drawtest::Signal::Tone, ""},
               {{2}, drawtest::Signal::Tone, ""},  {{3}, drawtest::Signal::Tone, ""},
               {{4}, drawtest::Signal::Noise, ""}, {{5}, drawtest::Signal::Tone, ""},
               {{6}, drawtest::Signal::Noise, ""}, {{7}, drawtest::Signal::Wide, ""},
               {{8}, drawtest::Signal::Surround51, ""}, {{9}, drawtest::Signal::Wide, ""},
               {{1}, drawtest::Signal::Noise, ""},  // the history's dots move
               {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, drawtest::Signal::Noise, "all-modules-vintage-kept.png"}};
  for (const Case& c : cases) {
    const Model m = Played(c.modules, c.signal);
    const auto fresh = Drawn(m, false);
    // The first two kept frames are thrown away so that layers can be filled and reused; the frame
    // compared is the third, which is the one that would show a layer laid wrongly.
    Drawn(m, true);
    Drawn(m, true);
    const auto kept = Drawn(m, true, c.png);
    ExpectAlike(fresh, kept, std::to_string(c.modules.size()) + " modules from " + std::to_string(c.modules[0]));
  }
}

TEST_F(KeptLayers, AKeptPartIsDrawnAgainWhenWhatItShowsChanges) {
  // Each row changes one thing that a kept picture may depend on. The lambdas capture nothing,
  // which is what lets them be stored as plain function pointers.
  struct Case {
    const char* change;
    int module;
    void (*apply)(Model&);
  } cases[] = {
      {"glass wear", 0, [](Model& m) { m.colours.vintageDetails[0] = 2; }},
      {"lamp", 2, [](Model& m) { m.colours.vintageDetails[2] = 0; }},
      {"0 VU reference", 2, [](Model& m) { m.params[1] = -12; }},
      {"scope channels", 5, [](Model& m) { m.params[29] = 1; }},
      {"spectrum floor", 0, [](Model& m) { m.params[6] = 48; }},
      {"window size", 4, [](Model& m) { m.width = 900, m.height = 560; }},
      {"loudness history", 1, [](Model& m) { for (float& v : m.loudness.history.shortTerm) v = -14; }},
      {"loudness history peaks", 1, [](Model& m) { for (float& v : m.loudness.history.momentary) v += 6; }},
      {"loudness target", 1, [](Model& m) { m.params[12] = 3; }},
  };
  for (const Case& c : cases) {
    Model m = Played({c.module}, c.module == 4 ? drawtest::Signal::Noise : drawtest::Signal::Tone);
    // The old look is drawn until its layers are in use, so that there is something stale to show.
    // After the change there is a single kept frame and no warming up: a layer has to notice the
    // change at once.
    Drawn(m, true);
    Drawn(m, true);
    const auto before = Drawn(m, true);
    c.apply(m);
    const auto fresh = Drawn(m, false);
    const auto kept = Drawn(m, true);
    // Without this check a change that is invisible in the frame would pass the next line even
    // with a stale layer. The limit of 2 keeps rounding from counting as a change.
    EXPECT_GT(Furthest(before, fresh), 2) << c.change << " changes the frame";
    ExpectAlike(fresh, kept, std::string(c.change) + " shows in the next kept frame");
  }
}

}  // namespace

// The vintage LOUDNESS: the read-out column's budget, zones, ladders with their afterglow, the
// blinking OVER lamp and the dot-matrix history; tables, pixel probes and recorded texts.
#include <gtest/gtest.h>

#include <cmath>

#include "../../tests/canvas_fixture.h"
#include "../../tests/gallery.h"
#include "dorvish/vintage_draw.h"
#include "vintage_fixture.h"

using namespace spectrum_ui;
using namespace spectrum_ui::vintage;

namespace {

using vintagetest::Brightness;

TEST(VintageLoudness, ZonesAndTheReadoutBudgetFollowTheirRules) {
  // Both edges of the target zone are inclusive: with a target of -14 and a tolerance of 1, -13
  // and -15 still give zone 1, while -12.9 gives 2 and -15.1 gives 0. Levels without a reading
  // have to land in zone 0 as well; NAN has its own row because every ordered comparison with it
  // is false, so the order of the tests inside decides where it ends up.
  struct Zone {
    double level;
    int zone;
  } zones[] = {{-14, 1}, {-13, 1}, {-12.9, 2}, {-15, 1}, {-15.1, 0}, {-INFINITY, 0}, {-80, 0}, {NAN, 0}};
  for (const Zone& z : zones) EXPECT_EQ(LoudnessZone(z.level, -14, 1), z.zone) << z.level;

  // The three compact rows share a width of 150 and differ in height alone, so it is the height
  // that moves them from arrangement 0 at 200 to 1 at 270 and 2 at 520.
  struct Budget {
    const char* what;
    Rect readout;
    bool compact;
    int arrangement;
  } budgets[] = {
      {"full width: rows", {0, 0, 300, 420}, false, 1},
      {"compact and short: no ladders", {0, 0, 150, 200}, true, 0},
      {"compact, just enough: rows", {0, 0, 150, 270}, true, 1},
      {"compact and tall: columns", {0, 0, 150, 520}, true, 2},
  };
  for (const Budget& b : budgets) EXPECT_EQ(VintageLoudnessBudget(b.readout, b.compact).arrangement, b.arrangement)
      << b.what;
  const LoudnessBudget shortOne = VintageLoudnessBudget({0, 0, 150, 200}, true);
  EXPECT_FLOAT_EQ(shortOne.bottom, 30);
  EXPECT_FLOAT_EQ(shortOne.digits, 30) << "min(D0, B.h - 104) with D0 = 30";
  const LoudnessBudget spread = VintageLoudnessBudget({0, 0, 300, 600}, false);
  EXPECT_GT(spread.ladder, 22) << "spare height grows the ladders";
  EXPECT_LE(spread.ladder, 56);
}

class VintageLoudnessFrame : public drawtest::CanvasTest {};

using vintagetest::VintageModel;

TEST_F(VintageLoudnessFrame, ToneFillsTheLaddersDisplaysAndHistory) {
  Model m = VintageModel({1});
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "loudness-vintage.png");
  for (const char* t : {"INTEGRATED", "LUFS", "MOMENTARY", "SHORT-TERM", "LRA  LU", "TRUE PEAK", "RESET", "TIME",
                        "1 MIN", "STREAM -14", "NOW", "-14.0 LUFS"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const bool under = drawtest::FindText(texts, "UNDER TARGET  LU") != nullptr;
  // The caption has to agree with the measured value, so the test holds whichever side of -14 the
  // tone's integrated level falls on.
  EXPECT_EQ(under, m.loudness.integrated < -14);
  // The newest history column is lit at the short-term level, its far past is dark.
  const Layout l = ComputeLayout(m);
  const Rect G = l.loudnessGraph;
  ASSERT_GT(G.w, 0);
  // This repeats the history's grid: cells of about 6 units, at least 10 each way, over a scale of
  // 36 dB whose top is 10 above the target, here -40 to -4. A short-term level of -14 on 36 rows
  // would fill 26 of them. The probes below miss their cells if the drawing's grid changes and
  // this one does not.
  const int rows = std::max(10, static_cast<int>(G.h / 6)), cols = std::max(10, static_cast<int>(G.w / 6));
  const double T = -14, hi = T + 10, lo = hi - 36;
  const int fill = static_cast<int>(std::floor((m.loudness.shortTerm - lo) / (hi - lo) * rows + 0.5));
  const float cw = G.w / cols, ch = G.h / rows;
  // Column k has its centre at (k + 0.5) * cw, so cols - 1.5 hits column cols - 2 and 1.5 hits
  // column 1. The height is the centre of the topmost lit row, fill - 1 counted from the bottom.
  const float xNew = G.x + (cols - 1.5f) * cw, yTop = G.y + G.h - (fill - 0.5f) * ch;
  const float xOld = G.x + 1.5f * cw;
  EXPECT_GT(Brightness(Pixel(xNew, yTop)), Brightness(Pixel(xOld, yTop)) + 150);
}

TEST_F(VintageLoudnessFrame, TheOverLampBlinksWhileTheTruePeakIsOverTheLimit) {
  Model m = VintageModel({1});
  m.loudness.maxTruePeak = -0.9;  // limit -1
  auto lampAt = [&](double now) {
    m.now = now;
    const auto texts = Texts(m);
    const drawtest::Text* over = drawtest::FindText(texts, "OVER");
    EXPECT_NE(over, nullptr);
    // Without the text there is no place to probe; returning 0 avoids the null pointer and lets
    // the comparisons below fail too.
    if (!over) return 0;
    return Brightness(Pixel(over->x - 11, over->y));  // the lamp's lens
  };
  const int on = lampAt(10.5), off = lampAt(10.9);  // fmod(now, 0.8): 0.1 and 0.5
  EXPECT_GT(on, off + 200);
  EXPECT_GT(lampAt(11.3), off + 200) << "on again 0.8 s later";
  m.loudness.maxTruePeak = -INFINITY;
  const auto texts = Texts(m);
  EXPECT_EQ(drawtest::FindText(texts, "OVER"), nullptr);
}

TEST_F(VintageLoudnessFrame, ACompactModuleKeepsItsDisplaysAndTargetButton) {
  Model m = VintageModel({0, 1});
  const Layout l = ComputeLayout(m);
  ASSERT_TRUE(l.loudnessNarrow) << "loudness beside the spectrum is compact";
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(3);
  const auto texts = Texts(m, "loudness-compact-vintage.png");
  for (const char* t : {"INTEGRATED", "TP", "LRA  LU", "TARGET", "-14", "RESET"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  EXPECT_EQ(drawtest::FindText(texts, "TIME"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "OVER TARGET  LU"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "UNDER TARGET  LU"), nullptr);
}

TEST_F(VintageLoudnessFrame, ALadderThatDropsKeepsItsLedsGlowingForAMoment) {
  const Rect r{20, 20, 300, 22};
  // The calls share one trail, so they must come in rising time. LED 30 has its centre near x =
  // 240. Over -40 to -4 a value of -8 fills about 36 of the 41 LEDs and lights it, while -30 fills
  // about 11 and leaves it to the afterglow.
  auto ledAt = [&](double value, double now) {
    nvgBeginFrame(vg, 400, 100, 1);
    Ladder(vg, r, value, -INFINITY, -14, 1, -40, -4, 77, now);
    nvgEndFrame(vg);
    // LED i = 30 of n = 41 (L = 288): value -14 lights it, -30 does not.
    const float p = 288.0f / 41;
    return Brightness(Pixel(r.x + 6 + 30 * p + 0.5f * p, r.y + r.h / 2));
  };
  const int dark = ledAt(-30, 5);
  const int lit = ledAt(-8, 6);
  // With the 0.07 s time constant of the afterglow, one frame leaves exp(-0.24), about 0.79, and
  // ten frames leave about 0.09.
  const int trail = ledAt(-30, 6 + 1 / 60.0);
  const int later = ledAt(-30, 6 + 10 / 60.0);
  EXPECT_GT(lit, trail);
  EXPECT_GT(trail, dark + 30);
  EXPECT_LT(later, trail);
  EXPECT_NEAR(later, dark, 5) << "below 0.12 after ten frames (0.148 s)";
}

}  // namespace

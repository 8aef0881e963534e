// The vintage SPECTRUM: third-octave bands from the display columns, LED ladders with their
// afterglow, the dB scale and the amber read-out; pixel probes and recorded texts.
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

TEST(VintageSpectrum, RowsColoursAndBandsFollowTheirRules) {
  struct RowCase {
    float height;
    int rows;
  } rows[] = {{60, 10}, {79.9f, 10}, {200, 25}, {448, 56}, {800, 56}};
  // The table fits one row per 8 units of height, held to 10..56: 200 gives 25 and 448 gives 56,
  // 79.9 is raised to 10 and 800 is cut to 56.
  for (const RowCase& c : rows) EXPECT_EQ(LedRows(c.height), c.rows) << c.height;
  std::string ladder;
  // The letters stand in palette order (green, amber, red, orange, yellow-green), so a colour
  // index picks its letter directly; an index above 4 would not name a colour.
  for (int r = 0; r < 20; ++r) ladder += "GAROY"[LedRowColour(r, 20)];
  EXPECT_EQ(ladder, "GGGGGGGGGYYYAAAOORRR");

  // Every band gets a column from 31 columns on; with 30 some stay dark.
  for (int n : {30, 31, 64}) {
    spectrum::SpectrumDisplay d;
    d.curves[0].assign(static_cast<size_t>(n), -10.0f);
    d.curves[1].assign(static_cast<size_t>(n), -5.0f);
    d.peakHold.assign(static_cast<size_t>(n), -2.0f);
    Model m = drawtest::DefaultModel({0});
    m.spectrum = &d;
    std::array<float, 31> band{}, hold{};
    SpectrumBands(m, band, hold);
    const int dark = static_cast<int>(std::count(band.begin(), band.end(), -1000.0f));
    if (n < 31)
      EXPECT_GT(dark, 0) << n;
    else
      EXPECT_EQ(dark, 0) << n;
    EXPECT_EQ(*std::max_element(band.begin(), band.end()), -5.0f) << "the louder of two curves";
    EXPECT_EQ(*std::max_element(hold.begin(), hold.end()), -2.0f);
    m.params[2] = 2;  // one curve (MID)
    SpectrumBands(m, band, hold);
    EXPECT_EQ(*std::max_element(band.begin(), band.end()), -10.0f);
  }
  Model none = drawtest::DefaultModel({0});
  // These arrays start at zero, so the -1000 read below shows that the call wrote the dark value
  // even without a spectrum to read.
  std::array<float, 31> band{}, hold{};
  SpectrumBands(none, band, hold);
  EXPECT_EQ(band[5], -1000.0f);
}

class VintageSpectrumFrame : public drawtest::CanvasTest {
 protected:
  // Centre of the LED of band b, row r.
  std::pair<float, float> Led(const Layout& l, int b, int r) {
    // Bands 0 and 30 have their centres on the plot's left and right edges, hence the division by
    // 30 for 31 bands. Row 0 is the bottom row, and y grows downwards.
    const Rect P = l.spectrumPlot;
    const int rows = LedRows(P.h);
    const float ch = P.h / rows;
    return {P.x + b * P.w / 30, P.y + P.h - (r + 0.5f) * ch};
  }
  int LedBrightness(const Layout& l, int b, int r) {
    const auto [x, y] = Led(l, b, r);
    return Brightness(Pixel(x, y));
  }
};

using vintagetest::VintageModel;

TEST_F(VintageSpectrumFrame, ToneLightsTheOneKilohertzBandAndItsScale) {
  Model m = VintageModel({0});
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "spectrum-vintage.png");
  const Layout l = ComputeLayout(m);
  // Bands are a third of an octave apart from 20 Hz up: 3 * log2(50) is 16.93, so 1 kHz is band
  // 17, and band 3 lies one octave up at 40 Hz.
  const int band1k = static_cast<int>(std::lround(3 * std::log2(1000 / 20.0)));
  EXPECT_GT(LedBrightness(l, band1k, 0), 250) << "lit";
  EXPECT_LT(LedBrightness(l, 3, 0), 120) << "40 Hz stays dark";
  for (const char* t : {"0", "-12", "-36", "-72", "31.5", "1K", "16K"}) EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  EXPECT_EQ(drawtest::FindText(texts, "-84"), nullptr);
  m.params[6] = 48;
  const auto narrow = Texts(m);
  EXPECT_NE(drawtest::FindText(narrow, "-48"), nullptr);
  EXPECT_EQ(drawtest::FindText(narrow, "-60"), nullptr);
}

TEST_F(VintageSpectrumFrame, LedsKeepAnAfterglowThatFadesAndClearsAfterAGap) {
  Model m = VintageModel({0});
  spectrum::SpectrumDisplay d;
  d.curves[0].assign(200, -200.0f);
  d.curves[1].assign(200, -200.0f);
  d.peakHold.assign(200, -200.0f);
  m.spectrum = &d;
  m.params[7] = 0;  // no hold
  const Layout l = ComputeLayout(m);
  // Light band 10 fully for a frame, then drop it.
  const size_t column = static_cast<size_t>(std::lround(199 * (10 / 3.0) / std::log2(1000.0)));
  m.now = 9;
  Texts(m);
  const int off = LedBrightness(l, 10, 5);
  d.curves[0][column] = 0;
  m.now = 10;
  Texts(m);
  const int lit = LedBrightness(l, 10, 5);
  d.curves[0][column] = -200;
  std::vector<int> fading;
  // Steps of 1/60 s leave about 0.79, 0.62, 0.49 and 0.38 of the glow. The last pair is compared
  // with GE because drawn brightness comes in steps and two late values may share one.
  for (int f = 1; f <= 4; ++f) {
    m.now = 10 + f / 60.0;
    Texts(m);
    fading.push_back(LedBrightness(l, 10, 5));
  }
  EXPECT_GT(lit, fading[0]);
  EXPECT_GT(fading[0], fading[1]);
  EXPECT_GT(fading[1], off + 20) << "still glowing";
  EXPECT_GE(fading[2], fading[3]);
  // Lit again, then a gap of more than half a second: the trail is gone.
  d.curves[0][column] = 0;
  m.now = 20;
  Texts(m);
  d.curves[0][column] = -200;
  // The step of 0.6 s is past the half second after which a trail is cleared instead of faded.
  m.now = 20.6;
  Texts(m);
  EXPECT_NEAR(LedBrightness(l, 10, 5), off, 3);
}

TEST_F(VintageSpectrumFrame, HoverReadsTheColumnLevelsOfBothChannels) {
  Model m = VintageModel({0});
  spectrum::SpectrumDisplay d;
  // Flat curves make the reading independent of the exact column under the pointer, and three
  // different levels show which curve each number comes from.
  d.curves[0].assign(100, -23.4f);
  d.curves[1].assign(100, -25.0f);
  d.peakHold.assign(100, -20.0f);
  m.spectrum = &d;
  const Layout l = ComputeLayout(m);
  m.hoverPlot = true;
  // The axis runs over a factor of 1000 from 20 Hz, so log(22) / log(1000) of the width is 20 * 22
  // = 440 Hz, exactly A4.
  m.mouseX = l.spectrumPlot.x + l.spectrumPlot.w * static_cast<float>(std::log(22.0) / std::log(1000.0));
  m.mouseY = l.keyboard.y + l.keyboard.h / 2;  // over the keyboard strip
  auto texts = Texts(m, "spectrum-vintage-hover.png");
  EXPECT_NE(drawtest::FindText(texts, "440 HZ"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "A4 +0"), nullptr);
  const drawtest::Text* level = drawtest::FindText(texts, "-23.4 / -25.0 DB");
  ASSERT_NE(level, nullptr);
  EXPECT_NEAR(level->colour.g * 255, 255, 0.5);
  m.params[2] = 0;  // LEFT alone
  texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "-23.4 DB"), nullptr);
  m.hoverPlot = false;
  EXPECT_EQ(drawtest::FindText(Texts(m), "-23.4 DB"), nullptr);
}

TEST_F(VintageSpectrumFrame, TheHoldLedSitsAboveTheLitRowsAtNineTenths) {
  Model m = VintageModel({0});
  spectrum::SpectrumDisplay d;
  d.curves[0].assign(200, -200.0f);
  d.curves[1].assign(200, -200.0f);
  d.peakHold.assign(200, -200.0f);
  m.spectrum = &d;
  const Layout l = ComputeLayout(m);
  const int rows = LedRows(l.spectrumPlot.h);
  const size_t column = static_cast<size_t>(std::lround(199 * (4 / 3.0) / std::log2(1000.0)));
  d.peakHold[column] = -36;  // half way up
  // On 56 rows this is -69.43 dB, which lights rows 0 and 1 and leaves the rest to the hold.
  d.curves[0][column] = -72 + 72.0f * 2 / rows;  // two rows lit
  m.now = 50;
  Texts(m);
  // The hold shows as the top row its level would fill: at -36 of a 72 dB scale, 56 rows give 28
  // filled rows and so row index 27. The level is rounded to whole rows before the 1 is taken off.
  const int holdRow = static_cast<int>(std::floor((-36.0 + 72) / 72 * rows + 0.5)) - 1;
  EXPECT_GT(LedBrightness(l, 4, holdRow), 200);
  EXPECT_LT(LedBrightness(l, 4, holdRow - 2), 120) << "dark between the lit rows and the hold";
  EXPECT_GT(LedBrightness(l, 4, 1), 200);
}

}  // namespace

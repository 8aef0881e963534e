/*
 * Checks the spectrogram and stereo cloud pictures, their palettes and the goniometer glow, partly
 * on images driven directly and partly through the Update functions that take a Snapshot,
 * parameters and a view. Flat made-up spectra give levels that can be worked out by hand, while
 * Frames runs real audio through the meter core for the painted pictures. The spectrogram's
 * values, clock and write column carry over between calls, as do the stereo cloud's energy and
 * reference level, so a test's calls depend on their order. The final test also writes PNG files
 * into the build directory and checks broad features of each picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "dorvish/display.h"
#include "dorvish/params.h"
#include "dorvish/pictures.h"
#include "param_defaults.h"

using spectrum_ui::GonioGlowImage;
using spectrum_ui::Rgb;
using spectrum_ui::RgbOf;
using spectrum_ui::SpectrogramImage;
using spectrum_ui::StereoCloudImage;
namespace param = spectrum_ui::param;
using dorvish_test::Defaults;

namespace {

// The KELVANE theme's 25 colours.
const Rgb kKelvane[25] = {
    RgbOf(0x3EE8F2), RgbOf(0xB2F8FC), RgbOf(0xFFB74A), RgbOf(0x3EE8F2), RgbOf(0xFFFFFF),
    RgbOf(0x3EE8F2), RgbOf(0xB2F8FC), RgbOf(0xFFB74A), RgbOf(0x78E68C), RgbOf(0xFF5A50),
    RgbOf(0x3EE8F2), RgbOf(0xD6D8DC), RgbOf(0xFF5A50), RgbOf(0x1E2024), RgbOf(0xFF5A50),
    RgbOf(0x1B4247), RgbOf(0x2C959C), RgbOf(0x3EE8F2), RgbOf(0xFFB74A), RgbOf(0xFFFAEC),
    RgbOf(0x3EE8F2), RgbOf(0xFFB74A), RgbOf(0xFF5A50), RgbOf(0xE4E6EA), RgbOf(0xFFFFFF),
};

spectrum_ui::PictureView View(float w, float h, float scale = 1, bool vintage = false) {
  spectrum_ui::PictureView v;
  v.plot = {0, 0, w, h};
  v.scale = scale;
  v.vintage = vintage;
  v.colours = {kKelvane};
  return v;
}

// Each spectrum holds one level in all its bins, 2049 of them for a size of 4096, so a display row
// reads the same level wherever its frequency falls. The third spectrum takes the louder of the
// two channels and the fourth is set to -240 dB.
spectrum::Snapshot FlatStereo(float left, float right, uint64_t fft = 4096) {
  spectrum::Snapshot s;
  s.fftSize = fft;
  s.spectra[0].assign(fft / 2 + 1, left);
  s.spectra[1].assign(fft / 2 + 1, right);
  s.spectra[2].assign(fft / 2 + 1, std::max(left, right));
  s.spectra[3].assign(fft / 2 + 1, -240);
  return s;
}

// Reads four bytes per pixel, row by row from the top, and drops the opacity.
Rgb PixelOf(const std::vector<uint8_t>& px, int width, int x, int y) {
  const size_t i = 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  return Rgb{px[i], px[i + 1], px[i + 2]};
}

std::filesystem::path Artifact(const char* name) {
  const auto dir = std::filesystem::path(KV_BINARY_DIR) / "test-artifacts" / "kv-dorvish";
  std::filesystem::create_directories(dir);
  return dir / name;
}

void WritePng(const char* name, int w, int h, const std::vector<uint8_t>& rgba) {
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on.
  ASSERT_TRUE(stbi_write_png(Artifact(name).c_str(), w, h, 4, rgba.data(), w * 4)) << name;
}

// Feeds interleaved stereo through a meter core in display frames of `frame` samples and
// calls `each` with every Snapshot.
template <typename F>
void Frames(const std::vector<float>& lr, uint64_t frame, F each) {
  spectrum::MeterCore core(48000);
  core.fftSize = 4096;
  core.prepareFft();
  const uint64_t frames = lr.size() / 2;
  // Samples left over after the last full display frame are dropped.
  for (uint64_t at = 0; at + frame <= frames; at += frame) {
    // Audio goes in as blocks of at most 256 stereo frames: a display frame of 960 is fed as 256,
    // 256, 256 and 192. The offset is doubled because the samples are interleaved.
    for (uint64_t b = 0; b < frame; b += 256) core.process(lr.data() + 2 * (at + b), std::min<uint64_t>(256, frame - b));
    auto s = core.snapshot();
    // Stamps the snapshot with the audio time at the end of its frame, 0.02 s after the first 960
    // samples.
    s.seconds = static_cast<double>(at + frame) / 48000;
    each(s);
  }
}

}  // namespace

TEST(SpectrogramImage, ThePictureFollowsThePlotTheScaleAndTheDirection) {
  // The scale is held between 1 and 4: 6 gives the size for 4, and 0.5 the size for 1. Direction 1
  // swaps the sides, so columns stay the time axis. Columns stop at 2048, where 900 x 4 would be
  // 3600, and neither side goes below 2.
  struct Case {
    float w, h, scale;
    int direction;
    int columns, rows;
  } cases[] = {
      {300, 200, 2, 0, 600, 400}, {300, 200, 2, 1, 400, 600}, {300, 200, 6, 0, 1200, 800},
      {300, 200, 0.5f, 0, 300, 200}, {1, 1, 1, 0, 2, 2}, {900, 100, 4, 0, 2048, 400},
  };
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kSpectrogramDirection] = c.direction;
    SpectrogramImage img;
    spectrum::SpectrumDisplay d;
    std::vector<float> prev;
    spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-30, -30), 0, p.data(), View(c.w, c.h, c.scale));
    EXPECT_EQ(img.columns, c.columns) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(img.rows, c.rows) << c.w << "x" << c.h << " at " << c.scale;
    // The display keeps one curve value for each picture row, so its size has to follow the rows
    // when the picture changes.
    EXPECT_EQ(d.curves[0].size(), static_cast<size_t>(c.rows));
    EXPECT_EQ(img.pixels.size(), static_cast<size_t>(c.columns * c.rows * 4));
  }
}

TEST(SpectrogramImage, ColumnsAreWrittenAtTheChosenPaceWhateverTheFrameRate) {
  // Ten seconds over 600 columns is 60 columns a second. In 0.06 s that is 3.6 columns: three are
  // written and the remaining 0.01 s waits in the clock. In 0.004 s none is due. In 100 s 6000
  // would be due, so one full turn is written and the rest of the time is dropped.
  struct Case {
    double dt;
    int written;
    double kept;
  } cases[] = {{0.06, 3, 0.01}, {0.004, 0, 0.004}, {100, 600, 0}};
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kSpectrogramTime] = 1;  // 10 s
    p[param::kSpectrogramDirection] = 0;
    SpectrogramImage img;
    spectrum::SpectrumDisplay d;
    std::vector<float> prev;
    // A first call with no elapsed time sizes the picture without writing a column, so the next
    // call's columns can be counted from zero.
    spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-30, -30), 0, p.data(), View(600, 100));
    ASSERT_EQ(img.columns, 600);
    spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-30, -30), c.dt, p.data(), View(600, 100));
    // Writing all 600 columns brings the write position back to 0, hence the remainder.
    EXPECT_EQ(img.writeColumn, c.written % 600) << c.dt;
    EXPECT_NEAR(img.clock, c.kept, 1e-9) << c.dt;
    int touched = 0;
    // -400 marks a value not yet written. Looking at the first row is enough, because a column is
    // written over its full height.
    for (int x = 0; x < 600; ++x) touched += img.values[static_cast<size_t>(x)] != -400;
    EXPECT_EQ(touched, c.written) << c.dt;
  }
}

TEST(SpectrogramImage, ColumnsWrittenInOneFrameAreSpreadBetweenTheLastTwoRows) {
  auto p = Defaults();
  p[param::kSpectrogramTime] = 1;
  p[param::kSpectrogramDirection] = 0;
  p[param::kSpectrogramChannel] = 2;  // Left
  // Without tilt a row shows the level of the spectrum itself, whatever its frequency.
  p[param::kSpectrumTilt] = 0;
  SpectrogramImage img;
  spectrum::SpectrumDisplay d;
  std::vector<float> prev;
  spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-60, -60), 1.0 / 60, p.data(), View(600, 50));
  ASSERT_EQ(img.writeColumn, 1);
  // The display snaps on a new size only; feed the same level until its curve is steady.
  d.curves[0].assign(d.curves[0].size(), -20.0f);
  // Curve and target are both set to the new level so that the display's smoothing has nothing
  // left to do and the new row is exactly -20.
  d.targets[0].assign(d.targets[0].size(), -20.0f);
  // The extra 1e-9 s keeps rounding from leaving the time just short of two columns. They go from
  // the earlier row at -60 to the new one at -20, so the first is -40 and the second -20.
  spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-20, -20), 2.0 / 60 + 1e-9, p.data(), View(600, 50));
  ASSERT_EQ(img.writeColumn, 3);
  EXPECT_NEAR(img.values[1], -40, 1e-3);  // halfway between the previous row and the new one
  EXPECT_NEAR(img.values[2], -20, 1e-3);
}

TEST(SpectrogramImage, StereoRowsTakeTheMeanPowerOfBothCurves) {
  // Powers are averaged, not decibels. With one side at -20 and the other near silence the mean is
  // half the power, which is 3.01 dB lower, while a mean of the decibels would give -110. Equal
  // sides keep their level.
  struct Case {
    float left, right;
    double db;
  } cases[] = {{-20, -20, -20}, {-20, -200, -20 + 10 * std::log10(0.5 + 0.5e-18)}, {-200, -20, -23.0103}};
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kSpectrogramChannel] = 4;
    p[param::kSpectrumTilt] = 0;
    p[param::kSpectrogramDirection] = 0;
    SpectrogramImage img;
    spectrum::SpectrumDisplay d;
    std::vector<float> prev;
    spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(c.left, c.right), 1, p.data(), View(100, 40));
    // Reads the first column of row 20, the middle of the 40 rows.
    EXPECT_NEAR(img.values[static_cast<size_t>(20 * img.columns)], c.db, 1e-3) << c.left << "/" << c.right;
  }
}

TEST(SpectrogramImage, UnwrittenPixelsShowTheBottomOfTheScale) {
  for (int colours : {0, 1}) {
    auto p = Defaults();
    p[param::kSpectrogramColours] = colours;
    SpectrogramImage img;
    spectrum::SpectrumDisplay d;
    std::vector<float> prev;
    // No time passes, so no column has been written and any pixel will do for the check.
    spectrum_ui::UpdateSpectrogram(img, d, prev, FlatStereo(-30, -30), 0, p.data(), View(100, 40));
    const Rgb expected = colours ? RgbOf(0x0E0F12) : img.palette[0];
    EXPECT_EQ(PixelOf(img.pixels, img.columns, 5, 5), expected) << colours;
    // Only the second colour choice needs a colour for each row; with the first, all rows share
    // the palette and the tint stays empty.
    EXPECT_EQ(img.tint.size(), colours ? static_cast<size_t>(img.rows) : 0u);
  }
}

TEST(Palettes, EndsAreTheStopsAndVisibleLightFollowsTheRowFrequencies) {
  for (bool vintage : {false, true}) {
    const auto pal = spectrum_ui::SpectrogramPalette({kKelvane}, vintage);
    EXPECT_EQ(pal[0], vintage ? RgbOf(0x060503) : RgbOf(0x0E0F12));
    EXPECT_EQ(pal[255], vintage ? RgbOf(0xFFF6D2) : RgbOf(0xFFFAEC));
  }
  const auto stereo = spectrum_ui::StereoCloudPalette();
  EXPECT_EQ(stereo[0], RgbOf(0x040A06));
  EXPECT_EQ(stereo[255], RgbOf(0xE1FFE6));
  // Modern entry 128 (f = 0.502) lies just past "sgquiet" toward "sgmiddle".
  const auto pal = spectrum_ui::SpectrogramPalette({kKelvane}, false);
  // Position 0.502 lies 0.018 of the way between the stops at 0.5 and 0.61. Green therefore is 66
  // + 83 x 0.018 = 67.48, and the conversion to a byte cuts it to 67.
  const double t = (128 / 255.0 - 0.5) / 0.11;
  EXPECT_EQ(pal[128].g, static_cast<uint8_t>(0x42 + (0x95 - 0x42) * t));

  const auto rows = spectrum_ui::VisibleLightRows(4, 20000, false);
  // Heights of the four row centres as a fraction from the bottom: the first row is the top one
  // and has the highest frequency. The frequency is 20 x (top / 20)^q, so q = 0.875 of a 20 kHz
  // scale is about 8.4 kHz.
  const double qs[4] = {0.875, 0.625, 0.375, 0.125};
  for (int i = 0; i < 4; ++i) {
    const double f = 20 * std::pow(1000.0, qs[i]);
    // A picture of one row has its centre at q = 0.5, so choosing its top frequency places that
    // row on any frequency wanted. Both calls must then give the same colour for the same
    // frequency.
    const auto one = spectrum_ui::VisibleLightRows(1, 20 * std::pow(1000.0, qs[i] / 0.5), false);  // q 0.5 of that top
    EXPECT_EQ(rows[static_cast<size_t>(i)], one[0]) << f;
  }
  // Anchored rows: the middle of the 100 Hz to 1 kHz stretch is 316 Hz, between 150 and 350.
  const auto anchored = spectrum_ui::VisibleLightRows(1000, 10000, true);
  const Rgb lo = RgbOf(0xFFAA34), hi = RgbOf(0xF2DE40);
  // Colours are blended along the logarithm of frequency: 316 Hz is 0.88 of the way from 150 to
  // 350 Hz, which puts green near 216.
  const double tt = std::log(std::sqrt(100.0 * 1000) / 150) / std::log(350.0 / 150);
  const Rgb mid = anchored[static_cast<size_t>(1000 - 1 - 575)];  // q = 0.575 at row 424.5
  EXPECT_NEAR(mid.g, lo.g + (hi.g - lo.g) * tt, 1.5);
  EXPECT_EQ(anchored[999].r, 0xE8);  // 20.04 Hz: the first stop's colour, nearly
  EXPECT_EQ(anchored[999].g, 0x3A);
}

TEST(StereoCloudImage, TheStylesSizeThePictureFromThePlotAndThickness) {
  // At thickness 2 the glow style divides the plot by 1.5 across and 2 down, and the classic style
  // by 3 and 2. Thickness 3 shrinks only the glow picture. The last two cases show the limits: at
  // most 512 x 1024, and at least 24 x 2.
  struct Case {
    int style, thickness;
    float w, h;
    int width, height;
  } cases[] = {{1, 2, 450, 400, 300, 200}, {0, 2, 450, 400, 150, 200}, {1, 3, 450, 400, 176, 117},
               {0, 3, 450, 400, 150, 200}, {1, 0, 2000, 3000, 512, 1024}, {0, 0, 30, 2, 24, 2}};
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kStereoStyle] = c.style;
    p[param::kStereoThickness] = c.thickness;
    StereoCloudImage img;
    spectrum::SpectrumDisplay d;
    spectrum_ui::UpdateStereoCloud(img, d, FlatStereo(-30, -30), 0.02, p.data(), View(c.w, c.h));
    EXPECT_EQ(img.width, c.width) << c.style << "/" << c.thickness;
    EXPECT_EQ(img.height, c.height) << c.style << "/" << c.thickness;
    EXPECT_EQ(img.glowStyle, c.style == 1);
  }
}

TEST(StereoCloudImage, BandsSitWhereTheirPanPutsThem) {
  const double pan = 0.5;
  const double aR = 1.5, aL = 0.5;  // (aR - aL) / (aR + aL) = 0.5
  // A pan of 0.5 is drawn at (1 + 0.5^0.54) / 2 = 0.844 of the width, further out than a linear
  // 0.75. Taking 20 dB off both amplitudes leaves their ratio, and so the place, unchanged.
  struct Case {
    float left, right;
    double x;  // fraction of width - 1
  } cases[] = {{-20, -20, 0.5},
               {-20, -200, 0.0},
               {-200, -20, 1.0},
               {static_cast<float>(20 * std::log10(aL) - 20), static_cast<float>(20 * std::log10(aR) - 20),
                (1 + std::pow(pan, 0.54)) / 2}};
  for (const auto& c : cases) {
    StereoCloudImage img;
    // With 101 columns the fraction times 100 is the column itself.
    img.Resize(101, 4);
    std::vector<float> L(4, c.left), R(4, c.right);
    img.Update(L, R, 60, 0.02, 0.25);
    int best = 0;
    // Finds the brightest column of the top picture row; on a tie the leftmost stays.
    for (int x = 0; x < 101; ++x)
      if (img.energy[static_cast<size_t>(x)] > img.energy[static_cast<size_t>(best)]) best = x;
    EXPECT_NEAR(best, c.x * 100, 0.5) << c.left << "/" << c.right;
    EXPECT_GT(img.energy[static_cast<size_t>(best)], 0.98);  // within half a column of the centre
  }
}

TEST(StereoCloudImage, QuietBandsDrawByTheirDistanceFromTheLoudestWithinTheRange) {
  // The quiet row is 70 dB below the loud one. A range of 96 leaves (96 - 70) / 96 = 0.27 of full
  // strength; with 60 or 6 it falls outside and must add nothing.
  struct Case {
    double range;
    double J;
  } cases[] = {{60, 0}, {96, 26.0 / 96}, {6, 0}};
  for (const auto& c : cases) {
    StereoCloudImage img;
    img.Resize(41, 2);
    std::vector<float> L = {-80, -10}, R = {-80, -10};  // display row 0 quiet, row 1 loud
    img.Update(L, R, c.range, 0, 0.25);
    EXPECT_NEAR(img.energy[static_cast<size_t>(1 * 41 + 20)], c.J, 1e-5) << c.range;  // picture row 1 is display row 0
    EXPECT_NEAR(img.energy[20], 1.0, 1e-6);
  }
}

TEST(StereoCloudImage, TheReferenceFollowsRisesAtOnceAndSinksSixDecibelsASecond) {
  StereoCloudImage img;
  img.Resize(40, 2);
  img.Update({-10, -10}, {-10, -10}, 60, 0.02, 0.25);
  const double loud = img.reference;
  // The reference adds the power of both channels, so two at -10 dB give -6.99 dB.
  EXPECT_NEAR(loud, -10 + 10 * std::log10(2.0), 1e-6);
  img.Update({-40, -40}, {-40, -40}, 60, 0.5, 0.25);
  // Half a second at 6 dB a second lowers it by 3 dB, although the input fell by 30.
  EXPECT_NEAR(img.reference, loud - 3, 1e-6);
  img.Update({-5, -5}, {-5, -5}, 60, 0.5, 0.25);
  // The rise takes full effect in one call, with no limit from the elapsed time.
  EXPECT_NEAR(img.reference, -5 + 10 * std::log10(2.0), 1e-6);
}

TEST(StereoCloudImage, GlowEnergyIsSteadyForSteadyBandsAndHotForSuddenRises) {
  // Light goes to one layer or the other: steady bands must leave the hot layer empty, and a jump
  // from -40 to -20 must leave the ordinary one empty.
  struct Case {
    const char* what;
    float before, after;
    bool steady, hot;
  } cases[] = {{"steady", -20, -20, true, false}, {"9 dB rise", -40, -20, false, true}};
  for (const auto& c : cases) {
    StereoCloudImage img;
    img.Resize(120, 1 + 1);
    img.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
    // Six seconds at the starting level let the levels the image carries between calls settle, so
    // that only the later change can count as a rise.
    for (int i = 0; i < 300; ++i) img.Update({c.before, c.before}, {c.before, c.before}, 60, 0.02, 0.7);
    // Clears the light of the settling frames, so the sums below hold only what the next call
    // adds.
    std::fill(img.energy.begin(), img.energy.end(), 0.0f);
    std::fill(img.hotEnergy.begin(), img.hotEnergy.end(), 0.0f);
    img.Update({c.after, c.after}, {c.after, c.after}, 60, 0.0, 0.7);
    double steady = 0, hot = 0;
    for (size_t i = 0; i < img.energy.size(); ++i) {
      steady += img.energy[i];
      hot += img.hotEnergy[i];
    }
    EXPECT_EQ(steady > 0, c.steady) << c.what;
    EXPECT_EQ(hot > 0, c.hot) << c.what;
  }
}

TEST(StereoCloudImage, TheSameSeedAndInputGiveTheSamePictureAndSwitchingStyleClearsIt) {
  // Returns the whole image by value, so its pixels and its seed after the run can both be
  // compared.
  auto run = [](uint32_t seed) {
    StereoCloudImage img;
    img.Resize(200, 60);
    img.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
    img.seed = seed;
    // The levels differ from row to row and between the channels, which spreads the light over
    // many positions.
    std::vector<float> L(60), R(60);
    for (int i = 0; i < 60; ++i) {
      L[static_cast<size_t>(i)] = static_cast<float>(-20 - i % 7);
      R[static_cast<size_t>(i)] = static_cast<float>(-25 + i % 5);
    }
    for (int f = 0; f < 30; ++f) img.Update(L, R, 60, 0.02, 0.7);
    return img;
  };
  const auto a = run(1), b = run(1), c = run(2);
  EXPECT_EQ(a.pixels, b.pixels);
  // The seed moves on as random numbers are drawn, so equal seeds at the end mean that both runs
  // used the sequence alike.
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_NE(a.pixels, c.pixels);
  auto d = a;
  // Keeps the colours and changes only the style, so the clearing can come from nothing else. The
  // reference goes back to its floor too, as levels of one style must not carry into the other.
  d.SetGlow(false, d.glowColour, d.hotColour);
  for (float v : d.energy) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(d.reference, -200);
}

TEST(StereoCloudImage, SilenceDrawsEveryRowAtTheCentreOnceTheReferenceHasSunk) {
  StereoCloudImage img;
  img.Resize(41, 3);
  std::vector<float> floor(3, -200.0f);
  // Starts far above the input. At 6 dB a second the 197 dB down to the silent level take about 33
  // s, and the loop gives it 200 s.
  img.reference = 0;
  for (int i = 0; i < 400; ++i) img.Update(floor, floor, 60, 0.5, 0.25);
  // Once the reference equals the rows' own level, each row is the loudest there is and draws at
  // full strength. Equal channels put it in the middle, column 20 of 41.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(img.energy[static_cast<size_t>(r * 41 + 20)], 1.0, 1e-6) << r;
}

TEST(StereoCloudImage, InTheGlowStyleASilenceFadesToDarkAndThenStaysStill) {
  StereoCloudImage img;
  img.Resize(60, 8);
  img.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
  std::vector<float> tone(8, -200.0f), floor(8, -200.0f);
  // One loud row lights the picture and lifts the reference, so the silence that follows has
  // something to fade.
  tone[3] = -12;
  for (int i = 0; i < 60; ++i) img.Update(tone, tone, 60, 1.0 / 60, 0.7);
  // A minute of silence: the reference has sunk to the floor long before.
  for (int i = 0; i < 3600; ++i) img.Update(floor, floor, 60, 1.0 / 60, 0.7);
  // The version and pixels are noted after the fade, so that the next 30 frames show whether
  // silence still changes anything.
  const uint64_t version = img.version;
  const std::vector<uint8_t> pixels = img.pixels;
  for (int i = 0; i < 30; ++i) img.Update(floor, floor, 60, 1.0 / 60, 0.7);
  EXPECT_EQ(img.version, version);
  EXPECT_EQ(img.pixels, pixels);
  // Compares each pixel with the first one: any light left in one place would make the picture
  // uneven.
  for (size_t i = 0; i < pixels.size(); i += 4)
    ASSERT_TRUE(std::equal(pixels.begin() + static_cast<long>(i), pixels.begin() + static_cast<long>(i) + 4,
                           pixels.begin()))
        << "pixel " << i / 4 << " is lit";
}

// The view's picture key reads a picture's version instead of its pixels: it moves when the pixels
// do, and only then.
TEST(GlowPictures, TheVersionMovesWithThePixelsAndOnlyThen) {
  GonioGlowImage gonio;
  gonio.Resize(64);
  StereoCloudImage classic, glow;
  const std::vector<Rgb> palette = spectrum_ui::StereoCloudPalette();
  // This image is recoloured directly, without UpdateStereoCloud, so the test fills in the palette
  // itself.
  std::copy(palette.begin(), palette.end(), classic.palette);
  classic.Resize(40, 8);
  glow.Resize(60, 8);
  glow.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
  // The functions reach the images by reference, so lighting, recolouring and reading the version
  // all act on the same picture.
  struct Case {
    const char* picture;
    std::function<void()> light, recolour;
    std::function<uint64_t()> version;
  };
  const Case cases[] = {
      {"the goniometer's glow", [&] { gonio.Splat(20.5f, 30.5f, 1, 0); }, [&] { gonio.Recolour(); },
       [&] { return gonio.version; }},
      {"the classic stereo cloud", [&] { classic.energy[50] = 0.8f; }, [&] { classic.Recolour(); },
       [&] { return classic.version; }},
      {"the glowing stereo cloud", [&] { glow.energy[130] = 0.8f; }, [&] { glow.Recolour(); },
       [&] { return glow.version; }},
  };
  for (const Case& c : cases) {
    // The first recolouring brings the pixels in line with the energy, whatever state they began
    // in; only after that can the version serve as a starting point.
    c.recolour();
    const uint64_t version = c.version();
    c.recolour();
    EXPECT_EQ(c.version(), version) << c.picture << ": recoloured as it was";
    c.light();
    // Changing the energy alone does not touch the pixels, so the version is read only after they
    // have been drawn again.
    c.recolour();
    EXPECT_GT(c.version(), version) << c.picture << ": lit";
  }
}

// Pictures of fixed inputs, written for a person to look at.
TEST(Pictures, ASweepSpectrogramThreePannedTonesAndTwoGoniometersArePainted) {
  auto p = Defaults();
  p[param::kSpectrogramTime] = 1;  // 10 s across
  p[param::kSpectrogramDirection] = 0;
  p[param::kSpectrogramChannel] = 0;  // Mid
  {
    const double seconds = 10;
    std::vector<float> lr(static_cast<size_t>(2 * 48000 * seconds));
    double phase = 0;
    for (size_t i = 0; i < lr.size() / 2; ++i) {
      const double t = static_cast<double>(i) / 48000;
      const double hz = 20 * std::pow(1000.0, t / seconds);
      // Adds up the phase step by step, because the frequency changes with each sample: sin(2 pi f
      // t) with a moving f would sweep faster than intended.
      phase += 2 * std::numbers::pi * hz / 48000;
      lr[2 * i] = lr[2 * i + 1] = static_cast<float>(0.5 * std::sin(phase));
    }
    SpectrogramImage img;
    spectrum::SpectrumDisplay d;
    std::vector<float> prev;
    int frames = 0;
    Frames(lr, 960, [&](const spectrum::Snapshot& s) {
      // 960 samples at 48 kHz are 0.02 s, so the elapsed time passed here matches the audio. At 60
      // columns a second that is 1.2 columns a frame, and the clock carries the fraction.
      spectrum_ui::UpdateSpectrogram(img, d, prev, s, 0.02, p.data(), View(600, 400));
      ++frames;
    });
    ASSERT_EQ(img.columns, 600);
    ASSERT_EQ(img.rows, 400);
    // The ring's oldest column is at writeColumn: unroll it so time runs left to right.
    std::vector<uint8_t> unrolled(img.pixels.size());
    for (int y = 0; y < img.rows; ++y)
      for (int x = 0; x < img.columns; ++x) {
        const int from = (x + img.writeColumn) % img.columns;
        std::copy_n(&img.pixels[4 * static_cast<size_t>(y * img.columns + from)], 4,
                    &unrolled[4 * static_cast<size_t>(y * img.columns + x)]);
      }
    WritePng("spectrogram-sweep.png", img.columns, img.rows, unrolled);
    // The sweep climbs: in the left quarter the brightest row is low, in the right quarter high.
    auto brightestRow = [&](int x) {
      // Row 0 is the top and the highest frequency, so a climbing tone shows as a falling row
      // number. The column is taken through the ring in the same way as for the unrolled picture.
      int best = 0;
      for (int y = 0; y < img.rows; ++y)
        if (img.values[static_cast<size_t>(y * img.columns + (x + img.writeColumn) % img.columns)] >
            img.values[static_cast<size_t>(best * img.columns + (x + img.writeColumn) % img.columns)])
          best = y;
      return best;
    };
    EXPECT_GT(brightestRow(100), brightestRow(300));
    EXPECT_GT(brightestRow(300), brightestRow(500));
  }
  {
    // Three tones: 200 Hz left, 1 kHz centre, 5 kHz right.
    std::vector<float> lr(2 * 48000 * 2);
    for (size_t i = 0; i < lr.size() / 2; ++i) {
      const double t = static_cast<double>(i) / 48000;
      const double a = 0.3 * std::sin(2 * std::numbers::pi * 200 * t), b = 0.3 * std::sin(2 * std::numbers::pi * 1000 * t),
                   c = 0.3 * std::sin(2 * std::numbers::pi * 5000 * t);
      // The weights set the pan: the 200 Hz tone has 0.9 left and 0.1 right, a pan of -0.8; the 1
      // kHz tone is equal in both, and 5 kHz mirrors the first.
      lr[2 * i] = static_cast<float>(0.9 * a + 0.5 * b + 0.1 * c);
      lr[2 * i + 1] = static_cast<float>(0.1 * a + 0.5 * b + 0.9 * c);
    }
    for (int style : {1, 0}) {
      p[param::kStereoStyle] = style;
      p[param::kStereoThickness] = 2;
      p[param::kStereoBlur] = 2;
      // Each style starts with a new image and display, so no light or level from the other one
      // shows in its picture.
      StereoCloudImage img;
      spectrum::SpectrumDisplay d;
      Frames(lr, 960, [&](const spectrum::Snapshot& s) {
        spectrum_ui::UpdateStereoCloud(img, d, s, 0.02, p.data(), View(450, 400));
      });
      ASSERT_EQ(img.width, style ? 300 : 150);
      ASSERT_EQ(img.height, 200);
      WritePng(style ? "stereo-spectrum-glow.png" : "stereo-spectrum-classic.png", img.width, img.height, img.pixels);
    }
  }
  {
    struct Case {
      const char* file;
      bool noise;
    } cases[] = {{"goniometer-mono-sine.png", false}, {"goniometer-noise.png", true}};
    for (const auto& c : cases) {
      // Seeded anew for each case, so the noise does not depend on the order of the cases.
      std::mt19937 rng(11);
      std::normal_distribution<float> n(0, 0.2f);
      std::vector<float> lr(2 * 48000);
      for (size_t i = 0; i < lr.size() / 2; ++i) {
        if (c.noise) {
          // Two separate draws make the channels independent, which is what spreads the points
          // sideways.
          lr[2 * i] = n(rng);
          lr[2 * i + 1] = n(rng);
        } else {
          lr[2 * i] = lr[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
        }
      }
      // These live outside the frame loop because each reading continues from the last; the glow
      // in particular builds up over the frames.
      spectrum_ui::MeterData m;
      spectrum_ui::DisplayFields f;
      spectrum_ui::MeterCarry carry;
      spectrum_ui::GonioGlowImage glow;
      spectrum_ui::MeterView view;
      view.gonioShown = true;
      view.gonioRect = {0, 0, 68 + 384, 86 + 384};  // a side of 384 at "Medium": 256 pixels
      Frames(lr, 960, [&](const spectrum::Snapshot& s) {
        spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.02, p.data(), view);
      });
      ASSERT_EQ(glow.size, 256);
      // Transparent pixels take the dark background they are drawn over.
      std::vector<uint8_t> shown(glow.pixels.size());
      for (size_t i = 0; i < glow.pixels.size(); i += 4) {
        const double a = glow.pixels[i + 3] / 255.0;
        const uint8_t bg[3] = {14, 15, 18};
        // The picture's colours are not multiplied by their opacity, so they are weighted here:
        // opacity 0 gives the plain background and 255 the glow colour alone.
        for (int ch = 0; ch < 3; ++ch) shown[i + ch] = static_cast<uint8_t>(glow.pixels[i + ch] * a + bg[ch] * (1 - a));
        shown[i + 3] = 255;
      }
      WritePng(c.file, glow.size, glow.size, shown);
      int lit = 0, litOffAxis = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          // Opacity of 20 or less is ignored, so the faint edge of the blur does not count as lit.
          const bool on = glow.pixels[4 * static_cast<size_t>(y * 256 + x) + 3] > 20;
          lit += on;
          // Equal channels put each point on the centre column, 128 of 256, so light further out
          // than the blur can carry it must come from channels that differ.
          litOffAxis += on && std::abs(x - 128) > 12;  // beyond the blur's reach
        }
      EXPECT_GT(lit, 50) << c.file;
      // A mono sine stays on the vertical axis; noise spreads across.
      if (c.noise) {
        EXPECT_GT(litOffAxis, lit / 2) << c.file;
      } else {
        EXPECT_EQ(litOffAxis, 0) << c.file;
      }
    }
  }
}

// The glow pictures are coloured from tables and kept scratch buffers, and the blur runs down
// all columns at once. These checks hold them to the exponentials and running sums they replace,
// byte for byte, so the pictures stay the ones the formulas give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dorvish/display.h"
#include "dorvish/pictures.h"

using spectrum_ui::GlowRamp;
using spectrum_ui::Rgb;
using spectrum_ui::RgbOf;

namespace {

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The blur one line at a time with a stride, a running sum in double per line.
void StridedBox(const float* src, float* dst, int count, int stride, int r) {
  const auto at = [&](int i) { return src[static_cast<ptrdiff_t>(std::clamp(i, 0, count - 1)) * stride]; };
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += at(i);
  const double scale = 1.0 / (2 * r + 1);
  for (int i = 0; i < count; ++i) {
    dst[static_cast<ptrdiff_t>(i) * stride] = static_cast<float>(sum * scale);
    sum += at(i + r + 1) - at(i - r);
  }
}

std::vector<float> LineBlur(std::vector<float> g, int w, int h, int rx, int ry) {
  std::vector<float> t(g.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) StridedBox(g.data() + y * w, t.data() + y * w, w, 1, rx);
    for (int x = 0; x < w; ++x) StridedBox(t.data() + x, g.data() + x, h, w, ry);
  }
  return g;
}

// The stereo spectrum's glow colouring, one exponential per channel and pixel.
std::vector<uint8_t> StereoGlowByFormula(const spectrum_ui::StereoCloudImage& img) {
  const int level = std::clamp(img.blur, 0, 4);
  const double k = spectrum_ui::kBlurStrength[level], z = spectrum_ui::kBlurSize[level];
  const size_t n = img.energy.size();
  std::vector<float> A(n, 0.0f), B(n, 0.0f);
  if (level > 0) {
    A = img.energy;
    B = img.hotEnergy;
    int base = img.width / 28;
    if (base < 3) base = 2;
    const int rx = std::max(static_cast<int>(std::lround(base * z)), 1);
    const int ry = std::max(static_cast<int>(std::lround(2 * z)), 1);
    A = LineBlur(A, img.width, img.height, rx, ry);
    B = LineBlur(B, img.width, img.height, rx, ry);
  }
  const bool tinted = img.tint.size() == static_cast<size_t>(img.height);
  static constexpr double kBase[3] = {14, 15, 18};
  std::vector<uint8_t> out(4 * n);
  for (size_t i = 0; i < n; ++i) {
    const double o = 1.8 * k * A[i] + img.energy[i];
    const double u = 2.2 * k * B[i] + img.hotEnergy[i];
    const double white = std::max(o + u - 1.2, 0.0) * 0.25;
    const Rgb c1 = tinted ? img.tint[i / static_cast<size_t>(img.width)] : img.glowColour;
    const Rgb c2 = tinted ? RgbOf(0xFFFFFF) : img.hotColour;
    const double a1[3] = {double(c1.r), double(c1.g), double(c1.b)}, a2[3] = {double(c2.r), double(c2.g), double(c2.b)};
    for (int ch = 0; ch < 3; ++ch) {
      const double v = 1 - std::exp(-1.4 * (white + (o * a1[ch] + u * a2[ch]) / 255));
      out[4 * i + static_cast<size_t>(ch)] = Byte(255 * v + (1 - v) * kBase[ch]);
    }
    out[4 * i + 3] = 255;
  }
  return out;
}

// The goniometer's colouring with light as opacity; `stale` stands for what the colour bytes
// of a transparent pixel held before (only its opacity is written).
std::vector<uint8_t> GonioByFormula(const spectrum_ui::GonioGlowImage& img, const std::vector<uint8_t>& stale) {
  const int level = std::clamp(img.blur, 0, 4);
  const double k = spectrum_ui::kBlurStrength[level], z = spectrum_ui::kBlurSize[level];
  std::vector<float> A = img.energy, B = img.hotEnergy;
  if (level > 0) {
    int base = img.size / 56;
    if (base < 3) base = 2;
    const int r = std::max(static_cast<int>(std::lround(base * z)), 1);
    A = LineBlur(A, img.size, img.size, r, r);
    B = LineBlur(B, img.size, img.size, r, r);
  }
  const Rgb g = img.glowColour, h = img.hotColour;
  const double c1[3] = {double(g.r), double(g.g), double(g.b)}, c2[3] = {double(h.r), double(h.g), double(h.b)};
  std::vector<uint8_t> out = stale;
  for (size_t i = 0; i < img.energy.size(); ++i) {
    const double a = img.energy[i] + (level > 0 ? 1.1 * k * A[i] : 0.0);
    const double b = img.hotEnergy[i] + (level > 0 ? 1.6 * k * B[i] : 0.0);
    const double white = std::max(a + b - 1.2, 0.0) * 0.25;
    double v[3], D = 0;
    for (int ch = 0; ch < 3; ++ch) {
      v[ch] = 1 - std::exp(-1.4 * (white + (a * c1[ch] + b * c2[ch]) / 255));
      D = std::max(D, v[ch]);
    }
    uint8_t* px = &out[4 * i];
    if (D < 1.0 / 255) {
      px[3] = 0;
      continue;
    }
    for (int ch = 0; ch < 3; ++ch) px[ch] = Byte(v[ch] / D * 255);
    px[3] = Byte(D * 255);
  }
  return out;
}

// Energy layers with empty stretches, faint tails and saturated spots, like a running picture.
void Fill(std::vector<float>& steady, std::vector<float>& hot, uint32_t seed, float top) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  for (size_t i = 0; i < steady.size(); ++i) {
    const float pick = u(rng);
    steady[i] = pick < 0.4f ? 0.0f : pick < 0.7f ? u(rng) * 1e-3f : u(rng) * top;
    hot[i] = pick < 0.8f ? 0.0f : u(rng) * top;
  }
}

}  // namespace

TEST(GlowRamp, GivesTheExponentialsByteAtEveryThresholdItsNeighboursAndAnywhereBetween) {
  const double bases[] = {14, 15, 18, 0, 200};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> anywhere(-2, 60), low(0, 1);
  for (double base : bases) {
    const GlowRamp ramp(base);
    auto expect = [&](double y) {
      const double v = 1 - std::exp(-y);
      ASSERT_EQ(ramp(y), Byte(255 * v + (1 - v) * base)) << "base " << base << " y " << y;
    };
    auto around = [&](double y) {
      for (int step = 0; step < 64; ++step) y = std::nextafter(y, -1e9);
      for (int step = 0; step < 128; ++step, y = std::nextafter(y, 1e9)) expect(y);
    };
    for (int byte = 1; byte <= 255; ++byte) {
      if (!std::isfinite(ramp.Threshold(byte))) continue;
      around(ramp.Threshold(byte));
      // Where the exponential itself turns to this byte, found by halving.
      double lo = -64, hi = 64;
      const auto exact = [&](double y) { return ramp.Exact(y); };
      if (exact(hi) < byte) continue;
      for (double mid = lo + (hi - lo) / 2; mid > lo && mid < hi; mid = lo + (hi - lo) / 2) (exact(mid) >= byte ? hi : lo) = mid;
      around(hi);
    }
    for (int i = 0; i < 200000; ++i) {
      expect(anywhere(rng));
      expect(low(rng));
    }
    // Light that has faded to almost nothing, from the smallest normal float up.
    for (double y : {0.0, -0.0, 1.1754944e-38, 1e-30, 1e-17, 1.2e-16, 1e-15, 1e-13, 4e-12, 1e-9, 1e-6, 1e-3, 47.999999,
                     48.0, 1e3, -1e3})
      expect(y);
  }
}

TEST(GlowBlur, DownAllColumnsAtOnceEqualsColumnByColumnRunningSumsExactly) {
  struct Case {
    int w, h, rx, ry;
  } cases[] = {{340, 266, 12, 3}, {129, 129, 5, 5}, {7, 300, 1, 9}, {300, 2, 4, 4}, {1, 1, 2, 2}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1.5f);
  for (const auto& c : cases) {
    std::vector<float> g(static_cast<size_t>(c.w * c.h));
    for (float& v : g) v = u(rng) < 0.5f ? 0.0f : u(rng);
    const auto expected = LineBlur(g, c.w, c.h, c.rx, c.ry);
    spectrum_ui::GlowBlur(g, c.w, c.h, c.rx, c.ry);
    ASSERT_EQ(std::memcmp(g.data(), expected.data(), g.size() * sizeof(float)), 0) << c.w << "x" << c.h;
  }
}

TEST(StereoCloudImage, TheGlowPictureIsTheOneItsExponentialsGiveForEveryBlurAndTint) {
  struct Case {
    int w, h, blur;
    bool tinted;
    float top;
  } cases[] = {{340, 266, 2, false, 1.5f}, {340, 266, 0, false, 1.5f}, {120, 90, 1, true, 1.5f},
               {120, 90, 3, false, 0.2f},  {64, 200, 4, true, 1.5f},   {48, 2, 4, false, 1.5f}};
  for (const auto& c : cases) {
    spectrum_ui::StereoCloudImage img;
    img.Resize(c.w, c.h);
    img.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
    img.blur = c.blur;
    if (c.tinted) img.tint = spectrum_ui::VisibleLightRows(c.h, 10000, true);
    for (uint32_t round = 0; round < 3; ++round) {
      Fill(img.energy, img.hotEnergy, 100 * round + static_cast<uint32_t>(c.w), c.top);
      img.Recolour();
      ASSERT_EQ(img.pixels, StereoGlowByFormula(img)) << c.w << "x" << c.h << " blur " << c.blur << " round " << round;
    }
  }
}

// The glow picture's Update fades only rows that are not all 0, and recolours from what it
// found while fading: a band of light that moves away, fades to nothing and comes back gives
// at every frame the layers of a picture faded in full and the pixels the exponentials give.
TEST(StereoCloudImage, RowsLeftAsAllZeroEqualRowsFadedInFull) {
  for (int blur : {0, 2}) {
    spectrum_ui::StereoCloudImage skipping, full;
    for (auto* img : {&skipping, &full}) {
      img->Resize(80, 48);
      img->SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
      img->blur = blur;
    }
    std::vector<float> left(48), right(48);
    for (int frame = 0; frame < 120; ++frame) {
      // A loud row keeps the reference up; a band moves between three places and back.
      const int band = (frame / 15) % 4 == 3 ? 8 : 8 + 12 * ((frame / 15) % 4);
      for (int i = 0; i < 48; ++i) {
        left[static_cast<size_t>(i)] = i == 2 ? -10.0f : std::abs(i - band) < 3 ? -20.0f - 3.0f * i / 48 : -200.0f;
        right[static_cast<size_t>(i)] = left[static_cast<size_t>(i)] - 4.0f * (i % 5);
      }
      full.zeroRows.clear();
      for (auto* img : {&skipping, &full}) img->Update(left, right, 60, 0.4, 0.25);
      ASSERT_EQ(skipping.energy, full.energy) << "blur " << blur << " frame " << frame;
      ASSERT_EQ(skipping.hotEnergy, full.hotEnergy) << "blur " << blur << " frame " << frame;
      ASSERT_EQ(skipping.pixels, StereoGlowByFormula(skipping)) << "blur " << blur << " frame " << frame;
    }
    // The moving band has left rows that faded to nothing: those were the ones skipped.
    EXPECT_GT(std::count(skipping.zeroRows.begin(), skipping.zeroRows.end(), 1), 10) << "blur " << blur;
  }
}

// Rows that hold only light far below the first step are written dark once and then left: a
// picture whose rows fade, light up again and fade once more, some of them to just below or
// above where the first byte shows, is still the one the exponentials give at every frame.
TEST(StereoCloudImage, RowsSkippedAsDarkEqualRowsColouredInFull) {
  const double firstStep = -std::log(1 - 1.0 / (255 - 18));  // the bluest ramp's first byte, a little under
  const float faint[] = {0.0f, 1e-30f, 1e-9f, static_cast<float>(firstStep * 1e-3), static_cast<float>(firstStep / 20),
                         static_cast<float>(firstStep / 3), static_cast<float>(firstStep / 1.4 * 0.9),
                         static_cast<float>(firstStep / 1.4 * 1.1), 0.5f};
  constexpr int kFaint = sizeof faint / sizeof faint[0];
  for (int blur = 0; blur <= 4; ++blur) {
    for (bool tinted : {false, true}) {
      spectrum_ui::StereoCloudImage img;
      img.Resize(96, 40);
      img.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
      img.blur = blur;
      if (tinted) img.tint = spectrum_ui::VisibleLightRows(40, 10000, true);
      std::mt19937 rng(static_cast<uint32_t>(blur * 2 + tinted));
      std::uniform_real_distribution<float> u(0, 1);
      for (int frame = 0; frame < 12; ++frame) {
        for (int row = 0; row < img.height; ++row) {
          // Each row takes one light level per frame, the level moving on every few frames.
          const float top = faint[(row + frame / (1 + row % 3)) % kFaint];
          for (int x = 0; x < img.width; ++x) {
            const size_t i = static_cast<size_t>(row * img.width + x);
            img.energy[i] = u(rng) < 0.5f ? top * u(rng) : top;
            img.hotEnergy[i] = u(rng) < 0.7f ? 0.0f : top * u(rng);
          }
        }
        img.Recolour();
        ASSERT_EQ(img.pixels, StereoGlowByFormula(img)) << "blur " << blur << " tinted " << tinted << " frame " << frame;
      }
    }
  }
}

TEST(GonioGlowImage, ThePictureIsTheOneItsExponentialsGiveForEveryBlurAndEmptyPixelsOnlyLoseOpacity) {
  for (int blur = 0; blur <= 4; ++blur) {
    for (int side : {32, 129, 300}) {
      spectrum_ui::GonioGlowImage img;
      img.Resize(side);
      img.blur = blur;
      for (uint32_t round = 0; round < 3; ++round) {
        Fill(img.energy, img.hotEnergy, 31 * round + static_cast<uint32_t>(side), 2.0f);
        const std::vector<uint8_t> before = img.pixels;
        img.Recolour();
        ASSERT_EQ(img.pixels, GonioByFormula(img, before)) << "side " << side << " blur " << blur << " round " << round;
      }
    }
  }
}

// A snapshot whose four spectra hold levels drawn evenly from lo..hi dB.
static spectrum::Snapshot RandomSpectra(uint64_t fftSize, unsigned seed, float lo, float hi) {
  spectrum::Snapshot s;
  s.fftSize = fftSize;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  for (int c = 0; c < 4; ++c) {
    s.spectra[c].resize(fftSize / 2 + 1);
    for (float& v : s.spectra[c]) v = u(rng);
  }
  return s;
}

TEST(SpectrumDisplay, ADisplayWhoseFrequencyMapOrWidthChangesReadsWhatAFreshDisplayReads) {
  const spectrum::Snapshot s = RandomSpectra(4096, 5, -120, -10);
  spectrum::DisplaySettings plain;
  plain.channel = 4;
  plain.smoothing = 4;
  spectrum::DisplaySettings anchored = plain;
  anchored.highHz = 10000;
  anchored.anchor1Hz = 100;
  anchored.anchor1At = 0.4;
  anchored.anchor2Hz = 1000;
  anchored.anchor2At = 0.75;
  spectrum::DisplaySettings moved = anchored;
  moved.anchor2At = 0.8;
  spectrum::DisplaySettings lower = plain;
  lower.lowHz = 40;
  struct Step {
    const spectrum::DisplaySettings* settings;
    int columns;
  } steps[] = {{&plain, 200}, {&anchored, 200}, {&moved, 200}, {&lower, 200}, {&lower, 57}, {&plain, 57}};
  spectrum::SpectrumDisplay running;
  for (const auto& step : steps) {
    running.update(s, *step.settings, step.columns, 1.0 / 60);
    spectrum::SpectrumDisplay fresh;
    fresh.update(s, *step.settings, step.columns, 1.0 / 60);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(running.targets[c], fresh.targets[c]) << step.columns;
  }
}

// Smoothed columns read the bins' power sums only as far up as their top edge, and a display
// that reaches higher on the same spectrum (the spectrogram's 20 kHz after the stereo
// spectrum's 10 kHz) sums on from there: every column reads what sums over all bins give.
TEST(SpectrumDisplay, SmoothedColumnsReadWhatPowerSumsOverAllBinsGive) {
  const spectrum::Snapshot s = RandomSpectra(8192, 9, -140, -5);
  spectrum::DisplaySettings low;
  low.channel = 4;
  low.smoothing = 4;
  low.tilt = 0;
  low.highHz = 10000;
  spectrum::DisplaySettings full = low;
  full.highHz = 20000;
  spectrum::DisplaySettings top = low;
  top.highHz = 23990;
  const double octaves = spectrum::smoothingOctaves[4];
  for (const auto* st : {&low, &full, &top}) {
    spectrum::SpectrumDisplay d;
    d.update(s, *st, 300, 1.0 / 60);
    for (int c = 0; c < 2; ++c) {
      std::vector<double> sums(s.spectra[c].size() + 1, 0.0);
      for (size_t k = 0; k < s.spectra[c].size(); ++k) sums[k + 1] = sums[k] + std::pow(10.0, s.spectra[c][k] / 10.0);
      for (int j = 0; j < 300; ++j) {
        const double lo = d.columnHz[3 * static_cast<size_t>(j)], f = d.columnHz[3 * static_cast<size_t>(j) + 1],
                     hi = d.columnHz[3 * static_cast<size_t>(j) + 2];
        const float level = spectrum::SpectrumDisplay::columnLevel(s.spectra[c], &sums, s.sampleRate, s.fftSize, lo, f, hi, octaves);
        ASSERT_EQ(d.targets[c][static_cast<size_t>(j)], level <= spectrum::displayFloor ? spectrum::displayFloor : level)
            << st->highHz << " Hz, curve " << c << ", column " << j;
      }
    }
  }
}

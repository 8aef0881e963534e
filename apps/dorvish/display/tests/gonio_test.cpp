/*
 * Checks the goniometer glow picture, its box blur and its automatic gain against values worked
 * out by hand or by a slower direct method. Update takes interleaved left/right samples, fades the
 * two energy layers by the elapsed time and adds new light to them; Recolour turns the layers into
 * RGBA pixels. Update does nothing until Resize has given the picture a side, so sizing comes
 * first. An elapsed time of 0 leaves deposits unfaded, which lets them be compared with exact
 * sums. The last test drives the goniometer and both stereo picture styles through one shared
 * signature to compare a faded picture with one never lit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "dorvish/pictures.h"

using spectrum_ui::GonioGlowImage;

namespace {

// Two passes of horizontal then vertical box means, each value summed directly.
std::vector<float> DirectBlur(std::vector<float> g, int w, int h, int rx, int ry) {
  // Positions outside the picture read the nearest edge value, so a window always has 2r + 1 terms
  // and the divisor stays the same at the borders.
  auto at = [&](const std::vector<float>& v, int x, int y) {
    return v[static_cast<size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
  };
  // The vertical step writes back into g, so the second pass starts from the first pass's result.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> t(g.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -rx; k <= rx; ++k) s += at(g, x + k, y);
        t[static_cast<size_t>(y * w + x)] = static_cast<float>(s / (2 * rx + 1));
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -ry; k <= ry; ++k) s += at(t, x, y + k);
        g[static_cast<size_t>(y * w + x)] = static_cast<float>(s / (2 * ry + 1));
      }
  }
  return g;
}

// Adds both layers, so a total can be checked without knowing which layer a point's light went to.
double Sum(const GonioGlowImage& img) {
  double s = 0;
  for (size_t i = 0; i < img.energy.size(); ++i) s += img.energy[i] + img.hotEnergy[i];
  return s;
}

float EnergyAt(const GonioGlowImage& img, int x, int y) {
  const size_t i = static_cast<size_t>(y * img.size + x);
  return img.energy[i] + img.hotEnergy[i];
}

}  // namespace

TEST(GlowBlur, MatchesTwoPassesOfDirectBoxMeansForEveryRadius) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 2);
  // Radius 0 must leave the values as they are. Radius 7 on a 5 x 5 picture makes a window of 15
  // values, wider than the picture, and the 1 x 8 case has a single column, where each horizontal
  // window reads one value repeatedly.
  struct Case {
    int w, h, rx, ry;
  } cases[] = {{17, 11, 0, 0}, {17, 11, 1, 2}, {9, 23, 3, 1}, {5, 5, 7, 7}, {1, 8, 2, 2}};
  for (const auto& c : cases) {
    std::vector<float> g(static_cast<size_t>(c.w * c.h));
    for (float& v : g) v = u(rng);
    // Taken before GlowBlur runs, because that call overwrites g in place while DirectBlur works
    // on its own copy.
    const auto expected = DirectBlur(g, c.w, c.h, c.rx, c.ry);
    spectrum_ui::GlowBlur(g, c.w, c.h, c.rx, c.ry);
    for (size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], expected[i], 1e-5) << c.w << "x" << c.h << " r " << c.rx << "," << c.ry;
  }
}

TEST(GonioGlowImage, TheSideIsHeldBetweenThirtyTwoAndFiveHundredTwelve) {
  // Sides below 32, negative ones included, become 32 and sides above 512 become 512; 200 passes
  // through. The pixel buffer must match the held side, not the one asked for, at four bytes per
  // pixel.
  struct Case {
    int ask, size;
  } cases[] = {{20, 32}, {600, 512}, {200, 200}, {-1, 32}};
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(c.ask);
    EXPECT_EQ(img.size, c.size) << c.ask;
    EXPECT_EQ(img.pixels.size(), static_cast<size_t>(c.size * c.size * 4));
    EXPECT_TRUE(img.recreate);
  }
  GonioGlowImage none;
  none.Update({0.5f, 0.5f}, 1, 0.02, 0.3);  // not yet sized: nothing happens
  EXPECT_TRUE(none.energy.empty());
}

TEST(GonioGlowImage, AFrameOfManyPairsDepositsLessPerPoint) {
  // The expected amounts fit 120 / pairs held between 0.03 and 0.2: 300 pairs would give 0.4 and
  // are cut to 0.2, 2000 give 0.06, 4000 give 0.03, and 8000 would give 0.015 but stay at 0.03.
  struct Case {
    size_t pairs;
    double perPoint;
  } cases[] = {{300, 0.2}, {2000, 0.06}, {4000, 0.03}, {8000, 0.03}};
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(200);
    // One pair away from the centre, the rest silent at the centre, more than 6 % of the side
    // from it: the lone point's neighbourhood holds exactly one point's light.
    std::vector<float> frame(2 * c.pairs, 0.0f);
    frame[0] = 0.5f;
    img.Update(frame, 1, 0, 0.3);
    // Pixels per unit of sample value at zoom 1: half the side less an inset of 3/220 of the side,
    // halved because left plus right can reach 2. Here k is 48.64, so a left sample of 0.5 alone
    // lands at 75.68 on both axes.
    const double k = (100 - 600.0 / 220) * 0.5;
    const int x = static_cast<int>(std::floor(100 - 0.5 * k)), y = x;
    double around = 0;
    // The point's light is split over the 2 x 2 pixels from (x, y). Summing one pixel further on
    // each side tolerates a rounding difference in the position without losing any of it.
    for (int dy = -1; dy <= 2; ++dy)
      for (int dx = -1; dx <= 2; ++dx) around += EnergyAt(img, x + dx, y + dy);
    EXPECT_NEAR(around, c.perPoint, 1e-5) << c.pairs;
  }
}

TEST(GonioGlowImage, MonoSamplesMoveVerticallyAndOppositeOnesAcross) {
  const double k = (100 - 600.0 / 220) * 0.5;  // 48.64 on a 200-pixel picture at zoom 1
  // The cases follow x = 100 - (L - R) k and y = 100 - (L + R) k. Equal samples therefore stay in
  // column 100 and positive ones go up, while 1 and -1 move only to the left.
  struct Case {
    float L, R;
    double x, y;
  } cases[] = {{1, 1, 100, 100 - 2 * k}, {1, -1, 100 - 2 * k, 100}, {-0.5f, -0.5f, 100, 100 + k}};
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(200);
    img.Update({c.L, c.R}, 1, 0, 0.3);
    const int X = static_cast<int>(std::floor(c.x)), Y = static_cast<int>(std::floor(c.y));
    // The fractions are the bilinear weights. For 1, 1 the point is at y = 2.727, so row 2 gets
    // 0.2 x 0.273 = 0.055 and row 3 gets 0.145; fx is 0, so column 101 must stay empty.
    const double fx = c.x - X, fy = c.y - Y;
    EXPECT_NEAR(EnergyAt(img, X, Y), 0.2 * (1 - fx) * (1 - fy), 1e-4) << c.L << "," << c.R;
    EXPECT_NEAR(EnergyAt(img, X + 1, Y), 0.2 * fx * (1 - fy), 1e-4) << c.L << "," << c.R;
    EXPECT_NEAR(EnergyAt(img, X, Y + 1), 0.2 * (1 - fx) * fy, 1e-4) << c.L << "," << c.R;
    // The four weights add up to 1, so splitting a point must neither gain nor lose light.
    EXPECT_NEAR(Sum(img), 0.2, 1e-4) << c.L << "," << c.R;
  }
  GonioGlowImage zoomed;
  zoomed.Resize(200);
  zoomed.Update({0.5f, 0.5f}, 2, 0, 0.3);  // zoom 2 puts 0.5 where 1 lands at zoom 1
  EXPECT_GT(EnergyAt(zoomed, 100, 2) + EnergyAt(zoomed, 100, 3), 0.19);
}

TEST(GonioGlowImage, OnlyPeaksWellAboveTheRunningRmsGlowHot) {
  // The steady pairs all have the same magnitude, so no peak stands out from the average. The loud
  // pair stands far above the average because the many pairs at 0.001 pull it down. The 1e-6 case
  // also has a peak above its silent neighbours, yet is too quiet to count.
  struct Case {
    const char* what;
    std::vector<float> frame;
    bool hot;
  } cases[] = {
      {"steady sine-like pairs", {0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f}, false},
      {"samples at 1e-6 never count", {1e-6f, 1e-6f, 0, 0, 0, 0, 0, 0}, false},
      {"one loud pair among quiet ones", {0.9f, 0.9f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f},
       true},
  };
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(200);
    img.Update(c.frame, 1, 0, 0.3);
    double hot = 0;
    for (float v : img.hotEnergy) hot += v;
    // Only the presence of hot light is compared, not its amount.
    EXPECT_EQ(hot > 0, c.hot) << c.what;
  }
}

TEST(GonioGlowImage, ShortJumpsAreBridgedAndLongOnesAreNot) {
  const double k = (50 - 300.0 / 220) * 0.5;  // a 100-pixel picture at zoom 1
  // Two points give 2 x 0.2 = 0.4. A jump of 5.2 pixels adds four points between them, weighted
  // 1/5 to 4/5 of 0.03, which is 0.06 more. At 12 pixels the jump is too long and at 1.5 too
  // short, so both stay at 0.4.
  struct Case {
    double pixels;
    double total;
  } cases[] = {{5.2, 0.4 + 0.03 * (1 + 2 + 3 + 4) / 5.0}, {12, 0.4}, {1.5, 0.4}};
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(100);
    // Samples of -half and half cancel in the sum and differ by 2 x half, so the second point
    // moves straight across by exactly c.pixels from the centre.
    const auto half = static_cast<float>(c.pixels / 2 / k);
    img.Update({0, 0, -half, half}, 1, 0, 0.3);
    EXPECT_NEAR(Sum(img), c.total, 1e-4) << c.pixels << " pixels apart";
  }
}

TEST(GonioGlowImage, TheLayersFadeWithThePersistenceAndNeverExceedTwo) {
  GonioGlowImage img;
  img.Resize(64);
  std::vector<float> still(2 * 100, 0.0f);  // every pair on the centre pixel
  img.Update(still, 1, 0, 0.3);
  // A hundred points at 0.2 would add up to 20 on this one pixel, so the value read here is the
  // ceiling for both layers together.
  EXPECT_FLOAT_EQ(EnergyAt(img, 32, 32), 2.0f);
  // An empty frame adds no light and only fades: 0.3 s at a persistence of 0.3 s multiplies the
  // energy by exp(-1).
  img.Update({}, 1, 0.3, 0.3);
  EXPECT_NEAR(EnergyAt(img, 32, 32), 2 * std::exp(-1.0), 1e-5);
  // The 0.5 s that pass are divided by the held 0.05 s, which gives exp(-10); the 0.01 s asked for
  // would have given exp(-50).
  img.Update({}, 1, 0.5, 0.01);  // persistence held to 0.05 s
  EXPECT_NEAR(EnergyAt(img, 32, 32), 2 * std::exp(-1.0) * std::exp(-10.0), 1e-7);
}

TEST(GonioGlowImage, WithoutBlurAPointIsATwoByTwoSpotInTheGlowColourAsOpacity) {
  struct Case {
    int blur;
    bool spread;
  } cases[] = {{0, false}, {2, true}, {4, true}};
  for (const auto& c : cases) {
    GonioGlowImage img;
    img.Resize(100);
    img.blur = c.blur;
    // A point halfway between pixel centres on both axes leaves a quarter of its energy on each of
    // (40, 60), (41, 60), (40, 61) and (41, 61).
    img.Splat(40.5f, 60.5f, 1.0f, 0.0f);
    img.Recolour();
    int lit = 0;
    // A pixel counts as lit by its fourth byte, the opacity, since a transparent pixel may still
    // hold colour.
    for (size_t i = 0; i < img.pixels.size(); i += 4) lit += img.pixels[i + 3] > 0;
    if (c.spread) {
      EXPECT_GT(lit, 4) << c.blur;
    } else {
      EXPECT_EQ(lit, 4) << c.blur;
      // 0.25 energy of 3EE8F2: v = 1 - exp(-1.4 x 0.25 x c / 255), shown unpremultiplied.
      double v[3];
      const int cols[3] = {0x3E, 0xE8, 0xF2};
      for (int ch = 0; ch < 3; ++ch) v[ch] = 1 - std::exp(-1.4 * 0.25 * cols[ch] / 255);
      // The strongest channel becomes the opacity and the channels are divided by it, so the
      // brightest reads 255. Here blue gives 0.283, and the pixel comes out near 74, 246, 255 with
      // opacity 72.
      const double D = std::max({v[0], v[1], v[2]});
      const uint8_t* px = &img.pixels[static_cast<size_t>(4 * (60 * 100 + 40))];
      EXPECT_NEAR(px[0], v[0] / D * 255, 1);
      EXPECT_NEAR(px[1], v[1] / D * 255, 1);
      EXPECT_EQ(px[2], 255);
      EXPECT_NEAR(px[3], D * 255, 1);
    }
  }
}

TEST(GonioAutoGain, AimsAtTheNinetyEighthPercentileWithinOneToSixteen) {
  // Left runs from 0.1 down to 0.001 and right has half the size and the opposite sign, so left
  // sets each pair's peak. The 98th percentile of the hundred peaks is the second largest, 0.099.
  // The largest come first, so a result that relied on the input being sorted upwards would fail.
  std::vector<float> hundred;
  for (int i = 100; i >= 1; --i) {
    hundred.push_back(static_cast<float>(i) / 1000);
    hundred.push_back(-static_cast<float>(i) / 2000);
  }
  // With no complete pair, or only silence, there is no level to aim at and the gain rests at its
  // upper limit of 16. At full scale 0.85 / 1 would turn the picture down, so it is held at 1.
  struct Case {
    const char* what;
    std::vector<std::vector<float>> frames;
    float gain;
  } cases[] = {
      {"no frames", {}, 16},
      {"a frame of one value", {{0.5f}}, 16},
      {"silence", {{0, 0, 0, 0}}, 16},
      {"a hundred pairs", {hundred}, 0.85f / 0.099f},
      {"full scale", {{1, -1, 0.9f, 0.2f}}, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(spectrum_ui::GonioAutoGain(c.frames), c.gain, 1e-4) << c.what;
}

// A glow picture left to fade holds no subnormal value at any frame (arithmetic on them costs a
// hundred times more, and a picture that faded for a minute would be held in them), and once
// faded it shows what a picture never lit shows.
TEST(GlowPictures, AFadingPictureHoldsNoSubnormalValueAndEndsAsOneNeverLit) {
  using spectrum_ui::StereoCloudImage;
  // Row 0 stays lit so the stereo picture's reference stays up and the other rows only fade.
  std::vector<float> lit(16, -200.0f);
  lit[0] = -20;
  // Each run hands its results back through references because ASSERT macros need a function
  // returning void. A failed ASSERT ends only that run, before the results are copied out.
  struct Case {
    const char* what;
    std::function<void(bool light, std::vector<float>& energy, std::vector<float>& hot,
                       std::vector<uint8_t>& pixels)>
        run;
  };
  auto cloud = [&](bool glow) {
    // glow is captured by value because it is a parameter of the outer lambda and is gone once
    // this one is returned; lit is reached by reference and outlives the runs.
    return [&, glow](bool light, std::vector<float>& energy, std::vector<float>& hot, std::vector<uint8_t>& pixels) {
      StereoCloudImage img;
      img.Resize(64, 16);
      img.SetGlow(glow, spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xFFB74A));
      img.blur = 2;
      if (light) {
        std::fill(img.energy.begin(), img.energy.end(), 1.0f);
        if (glow) std::fill(img.hotEnergy.begin(), img.hotEnergy.end(), 1.0f);  // the classic style has none
      }
      for (int f = 0; f < 2000; ++f) {
        img.Update(lit, lit, 60, 0.05, 0.7);
        for (float v : img.energy) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "frame " << f;
        for (float v : img.hotEnergy) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "frame " << f;
      }
      energy = img.energy, hot = img.hotEnergy, pixels = img.pixels;
    };
  };
  const Case cases[] = {
      {"stereo spectrum, glow", cloud(true)},
      {"stereo spectrum, classic", cloud(false)},
      {"goniometer", [](bool light, std::vector<float>& energy, std::vector<float>& hot, std::vector<uint8_t>& pixels) {
         GonioGlowImage img;
         img.Resize(64);
         if (light) {
           std::fill(img.energy.begin(), img.energy.end(), 1.0f);
           std::fill(img.hotEnergy.begin(), img.hotEnergy.end(), 1.0f);
         }
         // Each frame multiplies the energy by exp(-0.05 / 0.3). From 1.0 that passes the smallest
         // normal float, about 1.2e-38, after some 524 frames, so 2000 frames cross the whole
         // range where subnormals could appear.
         for (int f = 0; f < 2000; ++f) {
           img.Update({}, 1, 0.05, 0.3);
           for (float v : img.energy) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "frame " << f;
           for (float v : img.hotEnergy) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "frame " << f;
         }
         energy = img.energy, hot = img.hotEnergy, pixels = img.pixels;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> energy, hot, freshEnergy, freshHot;
    std::vector<uint8_t> pixels, freshPixels;
    c.run(true, energy, hot, pixels);
    // The same frames run without the initial light, so the layers can be compared exactly:
    // nothing of the light may remain, however small.
    c.run(false, freshEnergy, freshHot, freshPixels);
    EXPECT_EQ(energy, freshEnergy);
    EXPECT_EQ(hot, freshHot);
    // A transparent pixel keeps the colour it last had: only what shows is compared.
    for (auto* px : {&pixels, &freshPixels})
      for (size_t i = 0; i + 3 < px->size(); i += 4)
        if ((*px)[i + 3] == 0) (*px)[i] = (*px)[i + 1] = (*px)[i + 2] = 0;
    // Compared as a plain condition so that a failure prints this message and not two whole pixel
    // buffers.
    EXPECT_TRUE(pixels == freshPixels) << "the faded picture differs from one never lit";
  }
}

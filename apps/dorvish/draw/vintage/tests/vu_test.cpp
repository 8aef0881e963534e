// The vintage VU meter: lamp surges, the cracked pane and the face with its needle and
// seven-segment read-out, read through pixel probes and the recorded texts.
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
using vintagetest::TuningGuard;

TEST(VintageLamp, SurgesOnlyWithFlickerAndNeverDims) {
  TuningGuard guard;
  CurrentTuning().flicker = 0;
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(LampSurge(i * 0.013), 1.0f) << i;
  for (int flicker : {1, 2}) {
    CurrentTuning().flicker = flicker;
    float highest = 1;
    int bright = 0;
    for (int i = 0; i < 600 * 60; ++i) {  // ten minutes at 60 frames a second
      const float s = LampSurge(i / 60.0);
      ASSERT_GE(s, 1.0f) << i;
      ASSERT_LE(s, 1.16f) << i;
      highest = std::max(highest, s);
      bright += s > 1;
    }
    EXPECT_GT(highest, 1.03f) << flicker;
    EXPECT_LT(bright, 600 * 60 / 20) << "mostly at rest, flicker " << flicker;
  }
}

class VintageVu : public drawtest::CanvasTest {
 protected:
  std::vector<int> Block(const Rect& r) {
    std::vector<int> out;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
        const auto p = kv::canvas::pixel(vg, x, y);
        out.push_back(p.r << 16 | p.g << 8 | p.b);
      }
    return out;
  }
  TuningGuard guard;
};

using vintagetest::VintageModel;

TEST_F(VintageVu, ToneSwingsTheNeedlesOverLampLitFaces) {
  Model m = VintageModel({2});
  drawtest::Player player(drawtest::Signal::Tone, m);
  player.Play(5);
  const auto texts = Texts(m, "vu-meter-vintage.png");
  for (const char* t : {"0 VU = -18.0 dBFS", "LEFT", "RIGHT", "PEAK", "VU", "L", "R"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const drawtest::Text* vu = drawtest::FindText(texts, "VU");
  ASSERT_NE(vu, nullptr);
  EXPECT_EQ(vu->face, "Michroma");
  const Layout l = ComputeLayout(m);
  for (int i = 0; i < 2; ++i) {
    const Rect F = l.vuFace[i];
    const VuGeometry g = VuGeometryOf(F);
    const double v = m.vuValue[i] - m.params[1];
    const float a = VuAngle(VuPosition(v));
    const float r = g.radius - 0.25f * g.size;
    // A dark needle on the light paper.
    const auto onNeedle = Pixel(g.cx + r * std::sin(a), g.cy - r * std::cos(a));
    const auto paper = Pixel(g.cx + r * std::sin(a - 0.2f), g.cy - r * std::cos(a - 0.2f));
    EXPECT_GT(Brightness(paper), Brightness(onNeedle) + 150) << i;
    EXPECT_GT(paper.r, paper.b + 40) << "warm paper " << i;
  }
}

TEST_F(VintageVu, TheMinusBarLightsOnlyBelowMinusAHundredthAndAHalf) {
  Model m = VintageModel({2});
  const Layout l = ComputeLayout(m);
  const Rect F = l.vuFace[0];
  const VuGeometry g = VuGeometryOf(F);
  const float t = g.size, top = F.y + F.h - t;
  const float Fd = std::clamp(0.075f * t, 8.0f, 20.0f), Gp = std::max(0.3f * Fd, 2.5f), D = 0.84f * Fd;
  const float xr = F.x + 0.21f * F.w, Ly = top + 0.74f * t;
  const float barX = xr - (3.55f * D + 2 * Gp) / 2 + Gp + 0.12f * 0.55f * D + 0.31f * 0.55f * D;
  struct Case {
    double vu;
    bool lit;
  } cases[] = {{-6, true}, {-0.06, true}, {-0.04, false}, {2, false}, {-INFINITY, true}, {30, false}};
  for (const Case& c : cases) {
    m.vuValue[0] = m.params[1] + c.vu;
    Texts(m);
    const auto bar = Pixel(barX, Ly);
    if (c.lit) {
      EXPECT_GT(bar.r, 200) << c.vu;
      EXPECT_GT(bar.g, 100) << c.vu << " orange below 0 VU";
    } else {
      EXPECT_LT(bar.r, 100) << c.vu;
    }
  }
}

TEST_F(VintageVu, WearAndCracksStandStillWhileTheLampIsSteady) {
  Model m = VintageModel({2});
  m.now = 100;
  Texts(m);
  const Layout l = ComputeLayout(m);
  const Rect crackCorner{l.vuFace[0].x + l.vuFace[0].w * 0.7f, l.vuFace[0].y, l.vuFace[0].w * 0.3f,
                         l.vuFace[0].h * 0.3f};
  const auto first = Block(crackCorner);
  m.now = 101.5;
  Texts(m);
  EXPECT_EQ(first, Block(crackCorner));
  // The crack is there: the same corner without it differs.
  nvgBeginFrame(vg, m.width, m.height, 1);
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, m.width, m.height);
  nvgFillColor(vg, nvgRGB(0, 0, 0));
  nvgFill(vg);
  VuFace(vg, l.vuFace[0], 1, 60);
  nvgEndFrame(vg);
  const auto faceOnly = Block(crackCorner);
  nvgBeginFrame(vg, m.width, m.height, 1);
  VuFace(vg, l.vuFace[0], 1, 60);
  Crack(vg, l.vuFace[0], 5);
  nvgEndFrame(vg);
  EXPECT_NE(faceOnly, Block(crackCorner));
}

TEST_F(VintageVu, MonoDrawsOneFaceNamedMono) {
  Model m = VintageModel({2});
  m.params[19] = 1;
  const auto texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "MONO"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "RIGHT"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "LEFT"), nullptr);
}

TEST_F(VintageVu, ALampSurgeBrightensThePaper) {
  Model m = VintageModel({2});
  CurrentTuning().flicker = 2;
  // Find a frame time inside a surge and one at rest.
  double surging = -1, resting = -1;
  for (int i = 0; i < 3600 * 60 && (surging < 0 || resting < 0); ++i) {
    const double now = i / 60.0;
    const float s = LampSurge(now);
    if (s > 1.1f && surging < 0) surging = now;
    if (s == 1.0f && resting < 0) resting = now;
  }
  ASSERT_GE(surging, 0);
  const Layout l = ComputeLayout(m);
  const Rect F = l.vuFace[0];
  auto paperAt = [&](double now) {
    m.now = now;
    m.colours.vintageDetails[3] = 2;  // Draw sets the tuning from the scheme each frame
    Texts(m);
    return Brightness(Pixel(F.x + 0.3f * F.w, F.y + 0.45f * F.h));
  };
  EXPECT_GT(paperAt(surging), paperAt(resting));
}

}  // namespace

namespace {

TEST(VuHorizon, LightColoursRunFromBlueThroughCyanAndOrangeToRed) {
  const NVGcolor red = nvgRGBA(255, 0, 0, 255);
  struct Case {
    double db;
    int r, g, b;
  } cases[] = {{-INFINITY, 60, 110, 255}, {NAN, 60, 110, 255}, {-30, 60, 110, 255}, {-20, 60, 110, 255},
               {-1, 110, 205, 255},       {0.5, 255, 168, 60}, {2.2, 255, 0, 0},     {9, 255, 0, 0}};
  for (const Case& c : cases) {
    const NVGcolor col = HorizonColour(c.db, red);
    EXPECT_NEAR(col.r * 255, c.r, 0.6) << c.db;
    EXPECT_NEAR(col.g * 255, c.g, 0.6) << c.db;
    EXPECT_NEAR(col.b * 255, c.b, 0.6) << c.db;
  }
}

TEST_F(VintageVu, HorizonDrawsItsLightLineAndTrailButNoNeedle) {
  Model m = drawtest::DefaultModel({2});
  m.params[38] = 1;  // Horizon
  m.params[19] = 1;  // one face
  const Layout l = ComputeLayout(m);
  const VuGeometry g = VuGeometryOf(l.vuFace[0]);
  auto at = [&](float position, float r) {
    const float a = VuAngle(position);
    return Pixel(g.cx + r * std::sin(a), g.cy - r * std::cos(a));
  };
  const float mid = 0.935f * g.radius;  // between the inner and outer radius of the track
  // At rest on 0 VU: the white line on the track, no trail beside it.
  m.vuValue[0] = m.params[1];
  m.vuNeedle[0] = VuPosition(0);
  Texts(m, "vu-meter-horizon.png");
  const auto line = at(VuPosition(0), mid);
  EXPECT_GT(Brightness(line), 600);
  const int trackBeside = Brightness(at(VuPosition(0) - 0.08f, mid));
  EXPECT_LT(trackBeside, 200);
  // Rising to +2 with the smoothed position still at 0 VU: the trail lights the track between.
  m.vuValue[0] = m.params[1] + 2;
  Texts(m);
  EXPECT_GT(Brightness(at((VuPosition(0) + VuPosition(2)) / 2 + 0.03f, mid)), trackBeside + 60);
  // Silence: no line and no needle crossing the face below the track.
  m.vuValue[0] = -INFINITY;
  m.vuNeedle[0] = 0;
  Texts(m);
  EXPECT_LT(Brightness(at(0, mid)), 200);
  EXPECT_LT(Brightness(at(0, 0.5f * g.radius)), 200);
}

}  // namespace

namespace {

// Whether a frame moves with time alone, as the view learns it to decide whether the next frame
// may be skipped: a lamp that may flicker, LEDs still fading; a still frame does not.
TEST_F(VintageVu, AFrameSaysWhenItMovesWithTimeAlone) {
  struct Case {
    const char* name;
    std::vector<int> modules;
    int look;     // 0 modern, 1 vintage
    int flicker;  // "vintage.flicker"
    bool lit;     // a signal lights the level meter's LEDs in the frame before
    bool moves;
  } cases[] = {
      {"modern spectrum", {0}, 0, 1, false, false},
      {"vintage VU meter, steady lamp", {2}, 1, 0, false, false},
      {"vintage VU meter, lamp that may flicker", {2}, 1, 2, false, true},
      {"vintage level meter, LEDs fading", {3}, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    Model m = drawtest::DefaultModel(c.modules);
    m.colours.skin = c.look;
    m.colours.vintageDetails[3] = c.flicker;
    m.now = 50;
    if (c.lit) {
      m.meters.peak[0] = m.meters.peak[1] = -3;
      m.meters.rms[0] = m.meters.rms[1] = -6;
      drawtest::Frame(vg, m);
      m.meters.peak[0] = m.meters.peak[1] = MeterData::kNone;
      m.meters.rms[0] = m.meters.rms[1] = MeterData::kNone;
      m.now += 1.0 / 60;
    }
    drawtest::Frame(vg, m);
    EXPECT_EQ(FrameUsedTime(), c.moves) << c.name;
  }
}

}  // namespace

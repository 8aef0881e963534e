// The meter modules (LEVEL, GONIOMETER, OSCILLOSCOPE, SURROUND, PHASE CORRELATION) and their
// strips, read through their rules, pixel probes and the canvas's recorded texts; signals are
// played through the meter core and the display steps as the view's frame step plays them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "dorvish/vintage_meters.h"
#include "canvas_fixture.h"
#include "gallery.h"

using namespace spectrum_ui;

namespace {

// Shared state for tests that need meters with a past. The members live as long as the fixture
// because Play hands the Model plain pointers to them, so a Model must not be drawn after its test
// ends. Tests play a signal first, then draw with Texts or Pixels and probe what came out.
class Meters : public drawtest::CanvasTest {
 protected:
  // Plays a signal for `seconds` with the meter, goniometer, scope and phase steps the view runs.
  // The player stays alive with the fixture: the Model points into its display state.
  void Play(Model& m, drawtest::Signal signal, double seconds) {
    // A second Play in the same test builds a new player and destroys the previous one, so a Model
    // filled by the earlier call must no longer be drawn. The carry, glow, phase and history
    // members are not reset here and go on from where the last call left them.
    player = std::make_unique<drawtest::Player>(signal, m);
    // Steps run at 60 per second and the count is rounded, so 0.5 seconds gives 30 steps and 1.5
    // gives 90. The player must step before ReadMeters, which reads what that step produced.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) {
      player->Step();
      drawtest::ReadMeters(m, *player, carry, glow, phase);
    }
    // The Model only borrows these three. Until they are set, a test that wants one of them has to
    // assign it itself, as the phase test does with the history picture before any audio is
    // played.
    m.phase = &phase;
    m.gonioImage = &glow;
    m.phaseImage = &history;
  }
  // Every pixel of one frame of the Model, row by row.
  std::vector<kv::canvas::Rgba> Pixels(const Model& model) {
    // Drawing comes first, since the size is then read from the canvas and not from the Model. The
    // pixel at x, y lands at index y * w + x, which the cell test undoes with a remainder and a
    // division by the width.
    drawtest::Frame(vg, model);
    std::vector<kv::canvas::Rgba> px;
    const int w = kv::canvas::pixelWidth(vg), h = kv::canvas::pixelHeight(vg);
    px.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(kv::canvas::pixel(vg, x, y));
    return px;
  }
  std::unique_ptr<drawtest::Player> player;
  MeterCarry carry;
  GonioGlowImage glow;
  spectrum::PhaseMeter phase;
  // Play does not pass this to ReadMeters; it only lends it to the Model, so its pixels change
  // through calls made elsewhere, such as Resize in the phase test.
  PhaseHistoryImage history;
};

// Compares a drawn 8-bit pixel with a colour held as floats from 0 to 1, scaling the latter by
// 255. The tolerance is per channel and in levels, leaving room for blending and rounding; alpha
// is not looked at.
bool Near(kv::canvas::Rgba p, NVGcolor c, int tolerance = 6) {
  return std::abs(p.r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
         std::abs(p.g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
         std::abs(p.b - static_cast<int>(std::lround(c.b * 255))) <= tolerance;
}

// One 8-bit level is about 0.0039, more than the 0.003 allowed here, so two colours made from
// bytes that are one level apart count as different. Alpha is ignored.
bool SameColour(NVGcolor a, NVGcolor b) {
  return std::fabs(a.r - b.r) < 0.003f && std::fabs(a.g - b.g) < 0.003f && std::fabs(a.b - b.b) < 0.003f;
}

TEST(Strips, ValuesMapOntoTheStripFromBottomOrLeft) {
  struct Case {
    double value, position;
  } cases[] = {{-1, 0}, {0, 0.5}, {1, 1}, {0.925, 0.9625}, {0.975, 0.9875}, {3, 1}, {-7, 0}, {NAN, 0}};
  // The position is (value + 1) / 2, so 0.925 gives 0.9625. Values beyond -1 and 1 stop at the
  // ends (3 gives 1, -7 gives 0) and NAN goes to 0, so nothing is ever placed off the strip.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StripPosition(c.value), c.position) << c.value;
}

TEST_F(Meters, AMeterStripDrawsItsMarkerAtTheValueAndNothingWhenNotShown) {
  // The track runs from x = 100 to 300. A value of 0.5 sits at three quarters of it, 100 + 0.75 *
  // 200 = 250, while 3 is held at the right end. A markerX of -1 stands for a strip that must show
  // no marker.
  const Rect r{100, 100, 200, 8};
  struct Case {
    double value;
    bool shown;
    float markerX;
  } cases[] = {{0.5, true, 250}, {-1, true, 100}, {3, true, 300}, {0.5, false, -1}};
  for (const Case& c : cases) {
    // Each case paints its own black frame, so a marker left by the case before cannot be read as
    // this one's.
    nvgBeginFrame(vg, 400, 300, 1);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 400, 300);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 255));
    nvgFill(vg);
    MeterStrip(vg, r, c.value, c.shown, nvgRGBA(255, 0, 0, 255), nullptr);
    nvgEndFrame(vg);
    if (c.markerX >= 0) {
      // The white marker overhangs the track by 1.5 points above and below.
      const auto p = Pixel(c.markerX, r.y - 1);
      // Pure red sums to at most 255, so a sum above 300 cannot come from the red bar and has to
      // be the marker.
      EXPECT_GT(p.r + p.g + p.b, 300) << c.value;
    } else {
      // The hidden case carries the value 0.5, so x = 250 is exactly where its marker would stand,
      // and y + 4 is the middle of the 8-point track.
      EXPECT_LT(Pixel(250, r.y - 1).r, 40);
      EXPECT_LT(Pixel(250, r.y + 4).r, 60) << "no bar without a value";
    }
  }
}

TEST(Level, OffsetRangeStepsAndCrestColoursFollowTheirRules) {
  double params[kParamCount] = {};
  params[22] = 1;
  // The offset is 10 * log10(2), the gap between the peak and the RMS of a sine. With it a
  // full-scale sine reads 0 dB RMS; without it, -3.01.
  EXPECT_DOUBLE_EQ(LevelRmsOffset(params), 3.0103);
  params[22] = 0;
  EXPECT_DOUBLE_EQ(LevelRmsOffset(params), 0);
  struct Step {
    double range;
    float len;
    int step;
  } steps[] = {{60, 300, 5}, {96, 150, 20}, {60, 200, 10}};
  // The rows fit 20 points as the least distance between marks. 60 dB over 300 points is 5 points
  // per dB, so a step of 5 gives 25. Over 200 points a step of 5 would give only 16.7, so it
  // becomes 10. 96 dB over 150 points needs 20, as 10 would give 15.6.
  for (const Step& s : steps) EXPECT_EQ(LevelScaleStep(s.range, s.len, 20), s.step) << s.range << " " << s.len;
  Model m;
  const PaletteView p{m.colours.moduleColours[3].data()};
  const NVGcolor c1 = Colour(p[0]), hold = Colour(p[2]), over = Colour(p[9]);
  struct Crest {
    double crest;
    NVGcolor expected;
  } crests[] = {{10, c1},
                {9.5, nvgLerpRGBA(hold, c1, 0.5f)},
                {8.5, nvgLerpRGBA(over, hold, 0.5f)},
                {8, over},
                {NAN, nvgRGBA(88, 91, 97, 255)}};
  // The colour blends between fixed points: c1 at 10 dB, hold at 9 and over at 8. So 9.5 is half
  // hold and half c1, and 8.5 is half over and half hold. A crest that is NAN gets a neutral grey
  // instead of a blend.
  for (const Crest& c : crests) EXPECT_TRUE(SameColour(LevelCrestColour(c.crest, p), c.expected)) << c.crest;
}

TEST_F(Meters, LevelReadsOutTheAes17RmsAndLightsTheOverIndicator) {
  Model m = drawtest::DefaultModel({3});
  m.params[22] = 1;  // AES17 (+3 dB)
  for (int c = 0; c < 2; ++c) {
    // With the AES17 offset an RMS of -20 becomes -20 + 3.0103 = -16.9897, which rounds to the
    // -17.0 looked for below and also sets where the bar ends.
    m.meters.rms[c] = -20;
    m.meters.peak[c] = -17;
    m.meters.truePeak[c] = -16.5;
    m.meters.crest[c] = 3;
    m.meters.peakHold[c] = -16;
  }
  // The two channels sit on either side of the over limit: -0.01 dBFS lights the indicator and
  // -0.02 leaves it dark.
  m.meters.samplePeak[0] = -0.01;
  m.meters.samplePeak[1] = -0.02;
  const auto texts = Texts(m, "level-modern.png");
  const drawtest::Text* rms = drawtest::FindText(texts, "-17.0");
  ASSERT_NE(rms, nullptr);
  EXPECT_EQ(rms->face, "Rajdhani");
  ASSERT_NE(drawtest::FindText(texts, "RESET"), nullptr);
  const Layout l = ComputeLayout(m);
  const LevelGeometry g = LevelLayout(l.moduleRect[3], false);
  ASSERT_TRUE(g.wide) << "alone in the window the meters lie down";
  const NVGcolor over = Colour(m.colours.moduleColours[3][9]);
  // Wide: the over indicators stand 4 points right of each meter.
  EXPECT_TRUE(Near(Pixel(g.a.x + g.a.w + 6.5f, g.a.y + g.a.h / 2), over)) << "left reached -0.01 dBFS";
  EXPECT_TRUE(Near(Pixel(g.b.x + g.b.w + 6.5f, g.b.y + g.b.h / 2), nvgRGBA(40, 42, 46, 255))) << "right did not";
  // The RMS bar of the upper meter (its main bar on top) ends at -16.9897 dB.
  const double range = LevelRange(m.params.data());
  // The bar runs from -range at the left to 0 dB at the right. If the range were 60, for example,
  // -16.9897 would end it at 43.01 / 60, about 72 percent of the width.
  const float end = g.a.x + static_cast<float>((-16.9897 + range) / range) * g.a.w;
  // The probes stand 2.5 points to each side of the computed end, so an offset left out or applied
  // twice would move the edge by 3 dB and off this spot.
  const auto inside = Pixel(end - 2.5f, g.a.y + 6), outside = Pixel(end + 2.5f, g.a.y + 6);
  EXPECT_GT(inside.r + inside.g + inside.b, outside.r + outside.g + outside.b + 60);
}

TEST_F(Meters, AWideLevelModuleLaysItsBarsDown) {
  // One point of width decides it: 320 by 319 lies down, while a 319-point square still stands
  // upright.
  EXPECT_TRUE(LevelLayout({0, 0, 320, 319}, false).wide);
  EXPECT_FALSE(LevelLayout({0, 0, 319, 319}, false).wide);
}

TEST(Stereo, BalanceTextsAndTheSquareFollowTheirRules) {
  struct Case {
    double db;
    bool valid;
    const char* text;
  } cases[] = {{0.2, true, "C"}, {-0.3, true, "L0.3"}, {14, true, "R9.9"}, {0.25, true, "R0.2"},
               {-0.25, true, "L0.2"}, {0, false, "-.-"}, {3.46, true, "R3.5"}};
  // A balance of 0.2 dB still counts as centred, and 14 is cut to 9.9 so that the text keeps its
  // width. 0.25 is an exact tie in binary and prints as 0.2, the even digit, where 3.46 rounds up
  // to 3.5. An invalid balance shows dashes whatever its number.
  for (const Case& c : cases) EXPECT_EQ(BalanceText(c.db, c.valid), c.text) << c.db;
  const GonioGeometry tiny = GonioSquare({0, 0, 60, 60}, 10, 40, 10, 10);
  EXPECT_EQ(tiny.square.w, 40) << "a square never shrinks below 40 points";
}

TEST_F(Meters, GoniometerPlotsAToneStraightUpAndReadsItsCorrelation) {
  Model m = drawtest::DefaultModel({4});
  // Style and zoom are both fixed here: the probes below rely on thin traces and on a known scale,
  // and an automatic gain would change how far the trace reaches.
  m.params[param::kGonioStyle] = 0;  // Classic traces
  m.params[param::kGonioZoom] = 2;   // 2x
  Play(m, drawtest::Signal::Tone, 1.0);
  const auto texts = Texts(m, "goniometer-modern.png");
  ASSERT_NE(drawtest::FindText(texts, "+1.00"), nullptr) << "a mono tone correlates fully";
  ASSERT_NE(drawtest::FindText(texts, "C"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "x1.0"), nullptr) << "no gain text at a fixed zoom";
  const Layout l = ComputeLayout(m);
  const GonioGeometry g = GonioSquare(l.moduleRect[4], 10, 40, 10, 10);
  // -18 dBFS peaks at 2x reach 0.126 * 2 * r above and below the centre on the vertical axis.
  const float reach = 0.5f * g.r * 2 * 2 * 0.1259f;
  // The first probe is halfway up the trace, about an eighth of the radius above the centre. The
  // second is at the same height but 0.4 of the radius to the side, where a mono tone draws
  // nothing.
  const auto onTrace = Pixel(g.cx, g.cy - reach * 0.5f), offTrace = Pixel(g.cx + g.r * 0.4f, g.cy - reach * 0.5f);
  EXPECT_GT(onTrace.g + onTrace.b, offTrace.g + offTrace.b + 100);
}

// A silence lands every pair on the centre, and the goniometer keeps its frames as two pairs so
// that they are the same whatever the time between ticks: two must draw what any number does.
TEST_F(Meters, ASilentGoniometerFrameOfTwoPairsDrawsWhatOneOfAnyNumberDoes) {
  for (int look : {0, 1})
    for (bool dots : {false, true}) {
      Model m = drawtest::DefaultModel({4});
      m.colours.skin = look;
      m.params[param::kGonioStyle] = 0;
      m.params[24] = dots;
      // A pair takes two floats, so four zeros are one frame of two pairs, and 2 * pairs zeros
      // below make a frame of any other size.
      m.meters.gonioFrames.assign(1, std::vector<float>(4, 0.0f));
      // A fresh canvas draws its shapes directly and keeps their masks from the second frame on, a
      // level apart here and there: the frames compared are both drawn from kept masks.
      Pixels(m);
      const auto two = Pixels(m);
      for (size_t pairs : {256, 1024, 1366}) {
        // Only the frame's contents are swapped in the same Model, so the kept masks stay in use
        // and a differing pixel can only come from the number of pairs.
        m.meters.gonioFrames.assign(1, std::vector<float>(2 * pairs, 0.0f));
        EXPECT_TRUE(Pixels(m) == two) << (look ? "vintage" : "modern") << (dots ? " dots, " : " traces, ") << pairs
                                      << " pairs";
      }
    }
}

TEST_F(Meters, TheGlowStyleUploadsThePictureOnceAndRemakesItAfterAResize) {
  Model m = drawtest::DefaultModel({4});
  m.params[param::kGonioStyle] = 1;
  Play(m, drawtest::Signal::Noise, 0.5);
  ASSERT_GT(glow.size, 0);
  Texts(m, "goniometer-glow-modern.png");
  const Layout l = ComputeLayout(m);
  const GonioGeometry g = GonioSquare(l.moduleRect[4], 10, 40, 10, 10);
  // This pixel has to be read now, since each later Texts call draws over the canvas. It serves at
  // the end as the lit reference against the emptied picture.
  const auto cloud = Pixel(g.cx, g.cy - g.r * 0.1f);
  // A texture of 0 means that none has been made. The first draw creates one and clears the
  // recreate flag; keeping its number lets the next draw prove that it updated the same texture.
  const int first = glow.texture;
  EXPECT_NE(first, 0);
  EXPECT_EQ(glow.textureContext, vg);
  EXPECT_FALSE(glow.recreate);
  Texts(m);
  EXPECT_EQ(glow.texture, first) << "updated in place";
  glow.Resize(glow.size / 2);
  // A texture made for the old size cannot take the halved picture, so the flag asks the next draw
  // for a new one. The draw clears it again, which is what the checks after it look at.
  glow.recreate = true;
  Texts(m);
  EXPECT_FALSE(glow.recreate);
  EXPECT_NE(glow.texture, 0);
  // With its pixels zeroed the picture adds no light, so whatever remains at the probe is the
  // module's own background. The cloud must have been at least 20 levels brighter in sum.
  std::fill(glow.pixels.begin(), glow.pixels.end(), 0);
  Texts(m);
  const auto empty = Pixel(g.cx, g.cy - g.r * 0.1f);
  EXPECT_GT(cloud.r + cloud.g + cloud.b, empty.r + empty.g + empty.b + 20) << "the cloud comes from the picture";
}

TEST(Scope, WindowsFollowTimeRateBufferAndTrigger) {
  std::vector<float> sine(8192);
  // 1000 Hz at 48000 samples per second is 48 samples per period, so a window of 960 samples holds
  // 20 periods and there is a rising zero crossing every 48 samples.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(6.283185307179586 * 1000 * i / 48000.0));
  const std::vector<float> silence(8192, 0.0f), short100(100, 0.5f);
  struct Case {
    const char* name;
    const std::vector<float>* x;
    double ms;
    bool trigger;
    int length;
    double shownMs;
    bool triggered;
  } cases[] = {{"960 samples at 20 ms", &sine, 20, true, 960, 20, true},
               {"free running", &sine, 20, false, 960, 20, false},
               {"96 clipped to half of 100", &short100, 2, true, 50, 50 * 1000 / 48000.0, false},
               {"silence never triggers", &silence, 20, true, 960, 20, false}};
  for (const Case& c : cases) {
    // The length is ms * 48 samples, but at most half the buffer. 20 ms gives 960; 2 ms would give
    // 96, which a buffer of 100 cuts to 50, and the shown time follows the cut length: about 1.04
    // ms. The constant 0.5 and the silence never rise through zero, so they run free although the
    // trigger is asked for.
    const ScopeWindow w = ScopeWindowOf(*c.x, c.x->size(), c.ms, 48000, c.trigger);
    EXPECT_TRUE(w.drawn) << c.name;
    EXPECT_EQ(w.length, c.length) << c.name;
    EXPECT_NEAR(w.ms, c.shownMs, 1e-9) << c.name;
    EXPECT_EQ(w.triggered, c.triggered) << c.name;
    // A trigger is a rising zero crossing: the sample before the start is negative and the start
    // itself is not. It must also lie within the newest two windows, here from sample 8192 - 1920
    // = 6272 on, so the scope never shows old signal.
    if (w.triggered) {
      EXPECT_LT((*c.x)[w.start - 1], 0) << c.name;
      EXPECT_GE((*c.x)[w.start], 0) << c.name;
      EXPECT_GE(w.start, static_cast<int>(c.x->size()) - 2 * w.length) << c.name;
    }
  }
  // 63 samples are too few to draw at all, whatever window is asked for.
  EXPECT_FALSE(ScopeWindowOf(std::vector<float>(63), 63, 20, 48000, true).drawn);
  EXPECT_FALSE(ScopeWindowOf(sine, 100, 20, 48000, true).drawn) << "buffers of different length";
  // The time is rounded to whole milliseconds, and a gain of 1 or a trigger that is switched off
  // leaves its part out. With the trigger on but nothing found, the text says FREE.
  EXPECT_EQ(ScopeStatus(1.04, false, false, 1), "1 MS");
  EXPECT_EQ(ScopeStatus(20, true, false, 2.5), "20 MS  |  FREE  |  x2.5");
}

TEST_F(Meters, OscilloscopeTriggersOnTheToneAndSaysSo) {
  Model m = drawtest::DefaultModel({5});
  Play(m, drawtest::Signal::Tone, 0.5);
  const auto texts = Texts(m, "oscilloscope-modern.png");
  bool found = false;
  for (const auto& t : texts)
    if (t.text.rfind("20 MS  |  TRIG", 0) == 0) {
      found = true;
      EXPECT_TRUE(SameColour(t.colour, kAmber));
    }
  EXPECT_TRUE(found);
  ASSERT_NE(drawtest::FindText(texts, "LEFT"), nullptr);
}

TEST(Surround, FloorsColumnsAndTheStereoFallbackFollowTheirRules) {
  double params[kParamCount] = {};
  struct Floor {
    double range, floor;
  } floors[] = {{120, -96}, {12, -24}, {60, -60}};
  for (const Floor& f : floors) {
    params[21] = f.range;
    // The floor is the range negated and held between -24 and -96, so 120 gives -96 and 12 gives
    // -24, while 60 passes unchanged.
    EXPECT_DOUBLE_EQ(SurroundFloor(params), f.floor) << f.range;
  }
  // The inner width is the module's less 2 x 16 (modern) or 2 x 20 (vintage).
  EXPECT_EQ(SurroundPairColumns(6, 452 - 32), 1);
  // Both looks change at the same inner width: 420 points keep six pairs in one column and 421
  // split them into two. A single pair stays in one column however wide the module is.
  EXPECT_EQ(SurroundPairColumns(6, 453 - 32), 2);
  EXPECT_EQ(SurroundPairColumns(6, 460 - 40), 1);
  EXPECT_EQ(SurroundPairColumns(6, 461 - 40), 2);
  EXPECT_EQ(SurroundPairColumns(1, 900), 1);
  Model m;
  m.meters.correlation = 0.4;
  m.meters.correlationValid = true;
  // No surround channels are set on this Model, so the module falls back to plain stereo: two
  // channels and one pair, whose value is the main correlation of 0.4.
  const SurroundChannels s = SurroundOf(m);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.pairs, 1);
  EXPECT_STREQ(SurroundFormatName(s.format), "STEREO");
  EXPECT_DOUBLE_EQ(s.pair[0], 0.4);
}

// A 5.1 Model filled by hand, so that the levels are exact and no signal has to be played. Each
// RMS is 8 dB under its peak and each true peak 0.4 above: channel 1 has -4, -12 and -3.6. Channel
// 0's true peak is then raised on its own.
Model FiveOne() {
  Model m = drawtest::DefaultModel({8});
  m.surroundFormat = 1;
  m.surroundChannels = 6;
  const double peaks[6] = {-3, -4, -6, -12, -14, -15};
  for (int i = 0; i < 6; ++i) {
    m.surroundPeak[i] = peaks[i];
    m.surroundRms[i] = peaks[i] - 8;
    m.surroundTruePeak[i] = peaks[i] + 0.4;
  }
  m.surroundTruePeak[0] = -0.5;  // above the -1 dBTP limit
  const double pairs[4] = {0.8, 0.2, -0.4, 0.6};
  for (int j = 0; j < 4; ++j) {
    m.pairCorrelation[j] = pairs[j];
    m.pairValid[j] = true;
  }
  return m;
}

TEST_F(Meters, SurroundFillsItsZonesUpToTheLevel) {
  Model m = FiveOne();
  m.surroundRms[0] = -7;    // zone 1 only
  m.surroundRms[1] = -0.5;  // zones 1, 2 and 3 up to -0.5
  // -200 is far below any floor the module uses, so the peaks of these two channels cannot light
  // the spots probed above the RMS fill.
  for (int i = 0; i < 2; ++i) m.surroundPeak[i] = -200;
  const auto texts = Texts(m);
  ASSERT_NE(drawtest::FindText(texts, "5.1"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "Ls-Rs"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "LFE"), nullptr);
  const drawtest::Text* over = drawtest::FindText(texts, "-0.5");
  ASSERT_NE(over, nullptr);
  const PaletteView pal{m.colours.moduleColours[8].data()};
  EXPECT_TRUE(SameColour(over->colour, Colour(pal[9]))) << "a true peak above the limit";
  // The strips' geometry as the module lays it out.
  const Rect P = ComputeLayout(m).moduleRect[8];
  const float W = P.w - 32;
  const int columns = SurroundPairColumns(4, W);
  // The pair rows take 24 points each plus 6, rounded up to whole rows: four pairs need 4 * 24 + 6
  // = 102 points in one column and 54 in two. The strips end above that block, so their height
  // depends on the column count. These numbers repeat the module's own and must change along with
  // it.
  const float H = ((4 + columns - 1) / columns) * 24.0f + 6, pY = P.y + P.h - 12 - H;
  const float top = P.y + 52, mh = pY - P.y - 100, c = (W - 30) / 6;
  const double lo = SurroundFloor(m.params.data());
  // 0 dB is at the top and the floor at top + mh. With a floor of -60, for example, -6 lies a
  // tenth of the way down.
  auto y = [&](double v) { return top + static_cast<float>(-v / -lo) * mh; };
  // After the 16-point margin and 30 points for the scale, the six channels share the width
  // equally, so the middle of channel n is n + 0.5 columns in.
  const float x0 = P.x + 16 + 30 + 0.5f * c, x1 = P.x + 16 + 30 + 1.5f * c;
  EXPECT_TRUE(Near(Pixel(x0, y(-8)), Colour(pal[0]), 10)) << "zone 1 below -7";
  const auto above = Pixel(x0, y(-6));
  EXPECT_LT(above.r + above.g + above.b, 80) << "nothing above -7";
  EXPECT_TRUE(Near(Pixel(x1, y(-4)), Colour(pal[2]), 10)) << "zone 2 full";
  EXPECT_TRUE(Near(Pixel(x1, y(-0.75)), Colour(pal[9]), 10)) << "zone 3 from -1";
  const auto top1 = Pixel(x1, y(-0.2));
  EXPECT_LT(top1.r + top1.g + top1.b, 80) << "nothing above -0.5";
}

TEST(Phase, ColoursGroupsAndTheHistoryPictureFollowTheirRules) {
  Model m;
  const PaletteView v{m.colours.moduleColours[9].data()};
  // The expected halfway colour, rounded per channel so that it can be compared with the bytes
  // PhaseColour returns.
  auto mid = [](Rgb a, Rgb b) {
    return Rgb{static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * 0.5)),
               static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * 0.5)),
               static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * 0.5))};
  };
  const Rgb in = v[20], wide = v[21], out = v[22];
  struct Case {
    float c;
    // The colour goes from wide at 0 to in at 0.5 and to out at -0.3. So 0.25 and -0.15 are both
    // midpoints, and -0.6, past the end, stays at pure out.
    Rgb expected;
  } cases[] = {{0.25f, mid(wide, in)}, {-0.15f, mid(wide, out)}, {-0.6f, out}, {0.5f, in}, {0, wide}};
  // A midpoint may round either way by one: -0.15 in single precision lies a hair past it.
  for (const Case& c : cases) {
    const Rgb got = PhaseColour(v, c.c);
    EXPECT_NEAR(got.r, c.expected.r, 1) << c.c;
    EXPECT_NEAR(got.g, c.expected.g, 1) << c.c;
    EXPECT_NEAR(got.b, c.expected.b, 1) << c.c;
  }
  EXPECT_EQ(PhaseColour(v, -0.6f), out);

  spectrum::PhaseMeter meter;
  for (int k = 0; k < spectrum::PhaseMeter::kBands; ++k) {
    // With both powers at 1 the correlation equals the cross term: +1 in the first 60 bands and -1
    // above. Group 0 therefore reads 1 and group 30 reads -1, and a power of 1 is a level of 0 dB.
    meter.cross[k] = k < 60 ? 1 : -1;
    meter.powerL[k] = meter.powerR[k] = 1;
    meter.lowest[k] = k == 9 ? -0.5f : 1;
  }
  const PhaseGroups g = PhaseGroupsOf(meter, true);
  EXPECT_FLOAT_EQ(g.correlation[0], 1);
  EXPECT_FLOAT_EQ(g.correlation[30], -1);
  EXPECT_FLOAT_EQ(g.level[3], 0);
  EXPECT_FLOAT_EQ(g.hold[2], -0.5f) << "group 2 holds bands 6 to 9";
  // A group's hold is the lowest value among its bands, so band 9 alone pulls group 2 down to
  // -0.5. With the hold switched off that low is not shown.
  EXPECT_FLOAT_EQ(PhaseGroupsOf(meter, false).hold[2], 1);

  // History: the newest row at the top, rows beyond the filled ones are background.
  meter.correlationHistory.assign(160 * 120, 1.0f);
  meter.levelHistory.assign(160 * 120, 0.0f);
  meter.maxLevel = 0;
  // The history is a ring of 160 rows of 120 bands, and historyRow is the index of the newest.
  // Ring row 5 must therefore land in picture row 0 and the row before it in picture row 1. Only
  // two rows are filled, so the +1 values in the rest must not appear.
  meter.historyRow = 5;
  meter.historyRows = 2;
  for (int j = 0; j < 120; ++j) meter.correlationHistory[5 * 120 + j] = -1;  // newest row cancels
  PhaseHistoryImage image;
  image.Resize(120, 160);
  const Rgb bg{20, 22, 26};
  image.Fill(meter, v, bg);
  auto px = [&](int row, int col) {
    // The picture has four bytes per pixel, red, green, blue and alpha, stored row after row at
    // 120 pixels each. The last check reads the alpha of the very first pixel.
    const uint8_t* p = &image.pixels[(static_cast<size_t>(row) * 120 + col) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  // Row 0: c = -1, strength 1.0, pure phout; row 1: c = +1, strength 0.16; row 2: background.
  EXPECT_EQ(px(0, 10), out);
  // A strength of 0.16 mixes 16 percent of the in colour with 84 percent of the background; the
  // background's red, for example, adds 20 * 0.84 = 16.8.
  const Rgb dim{static_cast<uint8_t>(std::lround(in.r * 0.16 + bg.r * 0.84)),
                static_cast<uint8_t>(std::lround(in.g * 0.16 + bg.g * 0.84)),
                static_cast<uint8_t>(std::lround(in.b * 0.16 + bg.b * 0.84))};
  EXPECT_EQ(px(1, 10), dim);
  EXPECT_EQ(px(2, 10), bg);
  EXPECT_EQ(image.pixels[3], 255);
}

TEST_F(Meters, PhaseWaitsForAudioAndThenDrawsTheWideBandOutOfPhase) {
  Model m = drawtest::DefaultModel({9});
  m.phaseImage = &history;
  history.Resize(120, 160);
  {
    // This frame is drawn before Play, when the test has not yet given the Model a phase meter, so
    // the module has nothing to plot.
    const auto texts = Texts(m);
    ASSERT_NE(drawtest::FindText(texts, "WAITING FOR AUDIO"), nullptr);
  }
  Play(m, drawtest::Signal::Wide, 2.0);
  ASSERT_TRUE(phase.primed);
  m.hoverPlot = true;
  m.hoverKind = HitPhasePlot;
  const Layout l = ComputeLayout(m);
  const Rect& P = l.phasePlot;
  // The axis is logarithmic from 20 Hz over a factor of 1000, so 290 Hz lies at ln(14.5) /
  // ln(1000), about 0.39 of the width. The pointer is set before Texts because the read-out is
  // drawn in that frame.
  m.mouseX = P.x + P.w * static_cast<float>(std::log(290.0 / 20) / std::log(1000.0));
  m.mouseY = P.y + P.h * 0.3f;
  const auto texts = Texts(m, "phase-correlation-modern.png");
  EXPECT_EQ(drawtest::FindText(texts, "WAITING FOR AUDIO"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "NOW"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "-10 S"), nullptr);
  bool cancels = false;
  // Either wording will do: full cancellation is named, while a partial one shows a negative mono
  // level.
  for (const auto& t : texts)
    if (t.text == "CANCELS" || t.text.rfind("MONO -", 0) == 0) cancels = true;
  EXPECT_TRUE(cancels) << "the pointer read-out over the inverted band";
  EXPECT_NE(history.texture, 0);
  EXPECT_EQ(history.textureContext, vg);
  // The curve dips below the zero line around 290 Hz.
  const float x = m.mouseX;
  const auto below = Pixel(x, P.y + P.h * 0.75f), aboveZero = Pixel(x, P.y + P.h * 0.1f);
  const Rgb out = m.colours.moduleColours[9][22];
  // Weighting each pixel by the out-of-phase colour measures how much of that colour it holds, so
  // the fill below the zero line has to win over the empty area above it.
  EXPECT_GT(below.r * out.r + below.g * out.g + below.b * out.b, aboveZero.r * out.r + aboveZero.g * out.g + aboveZero.b * out.b);
}

TEST_F(Meters, AllTenModulesDrawInTheModernLook) {
  Model m = drawtest::DefaultModel({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Play(m, drawtest::Signal::Noise, 1.0);
  const auto texts = Texts(m, "all-modules-modern.png");
  for (const char* title : {"LEVEL", "GONIOMETER", "OSCILLOSCOPE", "SURROUND", "PHASE CORRELATION"})
    EXPECT_NE(drawtest::FindText(texts, title), nullptr) << title;
}

TEST_F(Meters, EveryModuleDrawsOnlyInsideItsOwnCell) {
  // Six modules share the top row, so their cells are narrow: changing one module's look may
  // change its own cell and half the gap around it, and nothing else. New colours show the modern
  // look (the spectrogram keeps its colours in its picture, so it turns vintage instead); turning
  // one module vintage shows that look, whose buttons, glass and LED fields cut areas of their own.
  // The narrower window squeezes the cells further.
  struct Case {
    const char* name;
    float width, height;
    void (*change)(Model&, int module);
  } cases[] = {{"new colours", 0, 0,
                [](Model& m, int module) {
                  for (Rgb& c : m.colours.moduleColours[module]) c = Rgb{255, 0, 255};
                  if (module == 6) m.colours.moduleSkin[module] = 1;
                }},
               {"vintage look", 0, 0, [](Model& m, int module) { m.colours.moduleSkin[module] = 1; }},
               {"vintage look, narrow window", 900, 600,
                [](Model& m, int module) { m.colours.moduleSkin[module] = 1; }}};
  // The checks in the loop are EXPECTs, which do not leave the test, so the line that turns the
  // cache on again is reached even when a cell fails.
  kv::canvas::setPaintCache(vg, false);  // every frame drawn afresh, so only the change differs
  for (const Case& c : cases) {
    Model m = drawtest::DefaultModel({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    if (c.width > 0) m.width = c.width, m.height = c.height;
    Play(m, drawtest::Signal::Noise, 1.0);
    const Layout l = ComputeLayout(m);
    const auto before = Pixels(m);
    const int w = kv::canvas::pixelWidth(vg);
    for (int module = 0; module < 10; ++module) {
      // Each module starts again from the untouched Model. The copy still shares the glow, phase
      // and history behind its pointers, so nothing may step them between the two frames.
      Model changed = m;
      c.change(changed, module);
      const auto after = Pixels(changed);
      const Rect& r = l.moduleRect[module];
      const float half = kGap / 2;
      // Rounding outwards counts a pixel the cell covers only in part as inside. x1 and y1 are
      // exclusive. The layout is in points and is compared directly with pixel positions, which
      // needs one pixel per point.
      const int x0 = static_cast<int>(std::floor(r.x - half)), x1 = static_cast<int>(std::ceil(r.x + r.w + half));
      const int y0 = static_cast<int>(std::floor(r.y - half)), y1 = static_cast<int>(std::ceil(r.y + r.h + half));
      int inside = 0, outside = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
        (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += 1;
      }
      // A change that drew nothing would pass the check for outside pixels without proving
      // anything, so it must show in its own cell first.
      EXPECT_GT(inside, 0) << c.name << ", " << ModuleInfoOf(module).name << ": the change shows in its cell";
      EXPECT_EQ(outside, 0) << c.name << ", " << ModuleInfoOf(module).name << " drew outside its cell";
    }
  }
  kv::canvas::setPaintCache(vg, true);
}

// The largest difference of one channel between two frames, and how many pixels differ.
struct Difference {
  int most = 0, pixels = 0, overTwo = 0;
};
Difference Compare(const std::vector<kv::canvas::Rgba>& a, const std::vector<kv::canvas::Rgba>& b) {
  Difference d;
  // Frames of different size cannot be compared pixel by pixel. The result is the largest possible
  // difference, which fails a limit on most, while overTwo stays 0.
  if (a.size() != b.size()) return {255, static_cast<int>(std::max(a.size(), b.size()))};
  for (size_t i = 0; i < a.size(); ++i) {
    // A pixel counts by its worst channel, alpha included: differences of 0, 3, 1 and 0 give 3 and
    // add one to both pixels and overTwo.
    const int m = std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                            std::abs(a[i].a - b[i].a)});
    d.most = std::max(d.most, m);
    d.pixels += m > 0;
    d.overTwo += m > 2;
  }
  return d;
}

TEST_F(Meters, FramesDrawnFromKeptLayersMatchFreshlyDrawnOnes) {
  struct Case {
    const char* name;
    std::vector<int> modules;
    bool vintage, addMenu;
    int most;  // vintage wear coats are kept rounded to 8 bits each, see the vintage tests
  } cases[] = {{"five modules, modern", {0, 1, 2, 6, 7}, false, false, 2},
               {"ten modules, modern", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, false, 2},
               {"ten modules, modern, add menu", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, true, 2},
               {"ten modules, vintage", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, false, 6}};
  for (const Case& c : cases) {
    Model m = drawtest::DefaultModel(c.modules);
    m.colours.skin = c.vintage ? 1 : 0;
    m.addMenuOpen = c.addMenu;
    Play(m, drawtest::Signal::Noise, 0.5);
    kv::canvas::setPaintCache(vg, false);
    const auto fresh = Pixels(m);
    kv::canvas::setPaintCache(vg, true);
    // The two frames drawn and dropped here let the cache fill, as shapes and layers are only kept
    // after they have been drawn. The frame compared below is then made from kept ones.
    Pixels(m);
    Pixels(m);
    const Difference d = Compare(fresh, Pixels(m));
    // Kept pictures laid over translucent drawing may round a level or two differently.
    EXPECT_LE(d.most, c.most) << c.name << ": " << d.pixels << " pixels differ";
    // A small difference may occur anywhere, but one above 2 levels only in fewer than one pixel
    // in a hundred: a frame of 540000 pixels may have at most 5399 of them.
    EXPECT_LT(d.overTwo, static_cast<int>(fresh.size() / 100)) << c.name << ": pixels more than 2 levels apart";
  }
}

TEST_F(Meters, AKeptPartIsDrawnAgainWhenWhatItShowsChanges) {
  struct Case {
    const char* name;
    bool addMenu;
    void (*change)(Model&);
    bool spectrumAlone = false;  // the app's first layout, where the spectrum shows all its buttons
  } cases[] = {{"the surface light goes off", false, [](Model& m) { m.colours.surfaceLight = false; }},
               {"the window shrinks", false, [](Model& m) { m.width = 1000, m.height = 600; }},
               {"the status line changes", false, [](Model& m) { m.dropped = 48; }},
               {"the version label changes", false, [](Model& m) { m.versionLabel = "v9.99"; }},
               {"the settings gear is hovered", false, [](Model& m) { m.hoverKind = HitGear; }},
               {"the spectrum's colours change", false, [](Model& m) { m.colours.moduleColours[0][4] = Rgb{255, 0, 0}; }},
               // The spectrum's buttons, legend chips and hold hint are kept in its layer.
               {"the spectrum's keyboard button is hovered", false, [](Model& m) { m.hoverKind = HitKeyboardButton; }, true},
               {"the spectrum's average button is hovered", false, [](Model& m) { m.hoverKind = HitAverageButton; }, true},
               {"the spectrum's first legend chip is hovered", false,
                [](Model& m) { m.hoverKind = HitLegend, m.hoverIndex = 0; }, true},
               {"the spectrum's peak hold chip is hovered", false,
                [](Model& m) { m.hoverKind = HitLegend, m.hoverIndex = 2; }, true},
               {"the spectrum shows two channels", false, [](Model& m) { m.params[param::kSpectrumChannel] = 4; }, true},
               {"the spectrum's peak hold goes off", false, [](Model& m) { m.params[param::kPeakHold] = 0; }, true},
               {"the spectrum's average goes on", false, [](Model& m) { m.params[param::kSpectrumAverage] = 1; }, true},
               {"the spectrum's visible light goes on", false, [](Model& m) { m.params[42] = 1; }, true},
               {"the spectrum hides a curve", false, [](Model& m) { m.params[56] = 1; }, true},
               // With the read-out showing, they are drawn after it, outside the layer.
               {"the spectrum's read-out shows", false,
                [](Model& m) {
                  const Layout l = ComputeLayout(m);
                  m.hoverPlot = true, m.hoverKind = HitSpectrumPlot;
                  m.mouseX = l.spectrumPlot.x + l.spectrumPlot.w / 3, m.mouseY = l.spectrumPlot.y + l.spectrumPlot.h / 2;
                },
                true},
               {"an add menu row is hovered", true, [](Model& m) { m.hoverKind = HitAddItem, m.hoverIndex = 3; }},
               {"a module leaves the add menu's list", true, [](Model& m) { m.layout.Remove(4); }}};
  for (const Case& c : cases) {
    Model m = drawtest::DefaultModel(c.spectrumAlone ? std::vector<int>{0} : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    m.addMenuOpen = c.addMenu;
    Play(m, drawtest::Signal::Noise, 0.5);
    kv::canvas::setPaintCache(vg, true);
    Pixels(m);
    Pixels(m);
    const auto before = Pixels(m);
    c.change(m);
    // This has to be the first frame after the change and still with the cache on. A layer whose
    // key misses the change would be shown as it was, and would then differ from the fresh frame
    // drawn next.
    const auto kept = Pixels(m);
    kv::canvas::setPaintCache(vg, false);
    const auto fresh = Pixels(m);
    kv::canvas::setPaintCache(vg, true);
    // Makes sure that the change is visible at all; otherwise an outdated layer would match the
    // fresh frame and the case would prove nothing.
    EXPECT_GT(Compare(before, fresh).pixels, 0) << c.name << ": the change shows";
    const Difference d = Compare(fresh, kept);
    EXPECT_LE(d.most, 2) << c.name << ": " << d.pixels << " pixels differ from a fresh frame";
  }
}

TEST(VintageStrips, TheLedAtTheValueLightsAndTheLfeStaysOrange) {
  struct Case {
    double value;
    bool shown;
    int led;
  } cases[] = {{-1, true, 0}, {0, true, 10}, {1, true, 20}, {0.925, true, 19}, {0.975, true, 20}, {0.5, false, -1}};
  // The row has 21 LEDs, and the index is the strip position times 20, rounded: 0.925 gives 0.9625
  // * 20 = 19.25, so 19, and 0.975 gives 19.75, so 20. A value that is not shown gives -1, no LED.
  for (const Case& c : cases) EXPECT_EQ(vintage::LedRowIndex(c.value, c.shown), c.led) << c.value;
  struct Colour {
    double level;
    bool lfe;
    int colour;
  } colours[] = {{-0.5, false, 2}, {-5, false, 3}, {-10, false, 1}, {-20, false, 4}, {-30, false, 0},
                 {-20, true, 3},   {-30, true, 3},  {-10, true, 1}};
  // The LFE differs only at the low levels tried: -20 and -30 give 4 and 0 on a normal channel but
  // 3 on the LFE. At -10 both give 1.
  for (const Colour& c : colours) EXPECT_EQ(vintage::SurroundLedColour(c.level, c.lfe), c.colour) << c.level << c.lfe;
}

// Turns the whole window vintage through the common skin, unlike the cell test, which changes one
// module's skin at a time.
Model Vintage(std::vector<int> modules) {
  Model m = drawtest::DefaultModel(modules);
  m.colours.skin = 1;
  return m;
}

TEST_F(Meters, VintageLevelKeepsOneTrailPerChannelAndLabelsItsTapes) {
  Model m = Vintage({3});
  Play(m, drawtest::Signal::Tone, 1.0);
  const auto texts = Texts(m, "level-vintage.png");
  for (const char* t : {"TP", "RMS", "Crest", "LEVEL"}) EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const drawtest::Text* tape = drawtest::FindText(texts, "Crest");
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(tape->face, "PermanentMarker");
  auto& store = vintage::Afterglow::TheStore();
  // Trails are kept under the canvas together with an id, so those of another canvas do not mix
  // in. They are looked up after Texts because drawing the module is what creates them.
  const auto left = store.find({vg, vintage::kLevelGlowLeft}), right = store.find({vg, vintage::kLevelGlowRight});
  ASSERT_NE(left, store.end());
  ASSERT_NE(right, store.end());
  EXPECT_EQ(left->second.values.size(), right->second.values.size());
  EXPECT_EQ(left->second.values.size() % 2, 0u) << "main and peak columns";
  float lit = 0;
  for (float v : left->second.values) lit += v;
  EXPECT_GT(lit, 0) << "the tone lights LEDs that leave a trail";
}

TEST_F(Meters, EveryVintageMeterDrawsItsFace) {
  Model m = Vintage({3, 4, 5, 8, 9});
  Play(m, drawtest::Signal::Wide, 1.5);
  const auto texts = Texts(m);
  for (const char* t : {"PHASE CORRELATION  /  31 BAND", "SURROUND  STEREO", "CH1 LEFT   CH2 RIGHT", "SUM", "PHASE", "BAL"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const auto& store = vintage::Afterglow::TheStore();
  const auto phaseGlow = store.find({vg, vintage::kPhaseGlow});
  ASSERT_NE(phaseGlow, store.end());
  // 651 is 31 * 21: the 31 bands named in the title, with 21 LEDs each.
  EXPECT_EQ(phaseGlow->second.values.size(), 651u);
}

TEST_F(Meters, VintageScreensReadTheirSignals) {
  struct Shot {
    std::vector<int> modules;
    drawtest::Signal signal;
    const char* name;
    const char* text;  // a text of the frame that starts so
  } shots[] = {{{4}, drawtest::Signal::Tone, "goniometer-vintage.png", "PHASE"},
               {{5}, drawtest::Signal::Tone, "oscilloscope-vintage.png", "2.0 MS / DIV   TRIG'D"},
               {{9}, drawtest::Signal::Wide, "phase-correlation-vintage.png", "PHASE CORRELATION  /  31 BAND"},
               {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, drawtest::Signal::Noise, "all-modules-vintage.png", "SURROUND  STEREO"}};
  for (const Shot& s : shots) {
    Model m = Vintage(s.modules);
    Play(m, s.signal, 1.0);
    // The scope shows 20 ms, and 2.0 MS / DIV in its text is that time spread over ten divisions.
    const auto texts = Texts(m, s.name);
    bool found = false;
    for (const auto& t : texts)
      if (t.text.rfind(s.text, 0) == 0) found = true;
    EXPECT_TRUE(found) << s.name;
  }
}

TEST_F(Meters, TheFivePointOneSignalShowsEachChannelsTruePeakInBothLooks) {
  for (int look = 0; look < 2; ++look) {
    Model m = drawtest::DefaultModel({8});
    m.colours.skin = look;
    Play(m, drawtest::Signal::Surround51, 1.0);
    // The channel count comes from the played signal. It is an ASSERT because the loop below reads
    // six channels and would compare meaningless values if fewer had been set.
    ASSERT_EQ(m.surroundChannels, 6u);
    const auto texts = Texts(m, look ? "surround-vintage.png" : "surround-modern.png");
    EXPECT_NE(drawtest::FindText(texts, look ? "SURROUND  5.1" : "5.1"), nullptr) << look;
    EXPECT_NE(drawtest::FindText(texts, "LFE"), nullptr) << look;
    for (int c = 0; c < 6; ++c) {
      // Each tone's peak level is its true peak, within the meter's interpolation.
      EXPECT_NEAR(m.surroundTruePeak[c], drawtest::kSurroundTones[c][1], 0.3) << c;
      // The text is built from the Model's measured value and not from the nominal tone, so this
      // checks only the display; the line above it checks the measurement.
      EXPECT_NE(drawtest::FindText(texts, Db1(m.surroundTruePeak[c], "-.-")), nullptr) << look << " " << c;
    }
  }
}

}  // namespace

// SPECTROGRAM and STEREO SPECTRUM: the pictures reach the canvas as images (created once per
// context and size, then only updated, scrolled by the pattern), and the axes, cursors and
// read-outs land where they belong; read through pixel probes and recorded texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "brand/tracked.h"
#include "dorvish/vintage_draw.h"
#include "gallery.h"
#include "canvas_fixture.h"

using namespace spectrum_ui;

namespace {

// The sum runs from 0 for black to 765 for white. Alpha is ignored.
int Brightness(kv::canvas::Rgba p) { return p.r + p.g + p.b; }

// Hides the fixture's own Texts with one that can also draw on a second canvas, which the tests
// about image ownership need.
class Pictures : public drawtest::CanvasTest {
 protected:
  // Recording is switched on before the frame and the texts are taken before it is switched off.
  // The drawn frame stays on the canvas, so a test can probe pixels right after this call. Without
  // `on` the fixture's canvas is used.
  std::vector<drawtest::Text> Texts(const Model& m, const std::string& gallery = "", NVGcontext* on = nullptr) {
    NVGcontext* c = on ? on : vg;
    kv::canvas::recordTexts(c, true);
    drawtest::Frame(c, m, gallery.empty() ? "" : drawtest::GalleryPath(gallery));
    auto texts = drawtest::JoinTexts(kv::canvas::takeTexts(c));
    kv::canvas::recordTexts(c, false);
    return texts;
  }
};

bool Has(const std::vector<drawtest::Text>& texts, const std::string& t) { return drawtest::FindText(texts, t); }

// ---- spectrogram

TEST_F(Pictures, ToneDrawsABrightOneKilohertzLineDownTheWaterfall) {
  // 0 is the modern look and 1 the vintage one; titles and gallery names below are chosen by it.
  for (int look : {0, 1}) {
    Model m = drawtest::DefaultModel({6});
    m.colours.skin = look;
    drawtest::Player player(drawtest::Signal::Tone, m);
    player.Play(5);
    const auto texts = Texts(m, look ? "spectrogram-vintage.png" : "spectrogram-modern.png");
    const Layout l = ComputeLayout(m);
    const Rect R = l.spectrogramPlot;
    // The frequency axis is logarithmic from 20 Hz to 20 kHz, a factor of 1000. 1 kHz is 50 times
    // the lower end: log 50 / log 1000 is about 0.57 of the width. 100 Hz is 5 times, about 0.23,
    // and serves as the quiet place to compare with.
    const float at1k = static_cast<float>(std::log(1000 / 20.0) / std::log(1000.0));
    const float x1k = R.x + at1k * R.w, x100 = R.x + static_cast<float>(std::log(5.0) / std::log(1000.0)) * R.w;
    int line = 0, beside = 0;
    // The newest sound is at the top, so the upper half is sure to hold part of the five seconds
    // played.
    for (float y = R.y + 4; y < R.y + R.h / 2; y += 4) {
      int best = 0;
      // The brightest of seven neighbouring pixels counts, since the line may be a few pixels off
      // the computed place through rounding to image columns.
      for (float dx = -3; dx <= 3; ++dx) best = std::max(best, Brightness(Pixel(x1k + dx, y)));
      line += best;
      beside += Brightness(Pixel(x100, y));
    }
    // The factor alone would accept a faint line on black. The added 1000 also demands real light,
    // and an empty plot, 0 against 0, fails.
    EXPECT_GT(line, beside * 2 + 1000) << "look " << look;
    for (const char* t : {"NOW", "-5s", "1K", "10K", "50"}) EXPECT_TRUE(Has(texts, t)) << t << " look " << look;
    EXPECT_TRUE(Has(texts, look ? "SPECTRUM HISTORY  STEREO" : "SPECTROGRAM")) << look;
    if (!look) {
      EXPECT_TRUE(Has(texts, "STEREO  |  90 DB"));
    }
  }
}

TEST_F(Pictures, TheSpectrogramImageIsCreatedOnceThenUpdatedAndRemadeForNewSizesAndContexts) {
  Model m = drawtest::DefaultModel({6});
  // The picture belongs to the test, and the Model just points at it. Its texture number, context
  // and recreate flag therefore carry over from frame to frame and can be read after each one.
  SpectrogramImage img;
  img.Resize(64, 32);
  m.spectrogram = &img;
  Texts(m);
  // 0 means that no image has been made. The first frame has to make one, note the canvas it
  // belongs to and clear the recreate flag.
  const int32_t first = img.texture;
  ASSERT_NE(first, 0);
  EXPECT_EQ(img.textureContext, vg);
  EXPECT_FALSE(img.recreate);
  for (int i = 0; i < 3; ++i) {
    // Moves the ring on as a new column would, with the wrap at the end. This changes where the
    // picture starts and must not cost a new image.
    img.writeColumn = (img.writeColumn + 1) % img.columns;
    Texts(m);
    EXPECT_EQ(img.texture, first) << "frames after the first only update the image";
  }
  // A new size cannot go into the old image, so Resize asks for a new one. The size is then read
  // back from the canvas; the number is not compared, because a canvas may hand out a freed number
  // again.
  img.Resize(80, 32);
  ASSERT_TRUE(img.recreate);
  Texts(m);
  EXPECT_NE(img.texture, 0);
  EXPECT_FALSE(img.recreate);
  int w = 0, h = 0;
  nvgImageSize(vg, img.texture, &w, &h);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 32);
  const int32_t resized = img.texture;

  std::string missing;
  // Image numbers have a meaning just within the canvas that gave them out. On another canvas the
  // stored number could name a different image or none, so the changed context must lead to a new
  // one.
  NVGcontext* other = drawtest::MakeCanvas(missing);
  ASSERT_NE(other, nullptr);
  Texts(m, "", other);
  EXPECT_EQ(img.textureContext, other) << "a new context gets an image of its own";
  nvgImageSize(other, img.texture, &w, &h);
  EXPECT_EQ(w, 80);
  Texts(m, "", other);
  const int32_t onOther = img.texture;
  Texts(m, "", other);
  EXPECT_EQ(img.texture, onOther);
  // The picture now holds a number from a deleted canvas. The next frame on the first canvas must
  // notice the other context and make an image afresh.
  nvgDeleteCanvas(other);
  Texts(m);
  EXPECT_EQ(img.textureContext, vg);
  (void)resized;
}

TEST_F(Pictures, AColouredColumnReachesTheCanvasAsInAFreshOne) {
  // Frames on one canvas take up only the columns coloured since the last; each must show
  // what a canvas that takes the whole picture shows.
  Model m = drawtest::DefaultModel({6});
  SpectrogramImage img;
  // Each of the 256 entries is a different colour, so a pixel taken from a wrong value or left
  // over from an earlier frame shows up in the comparison.
  for (int i = 0; i < 256; ++i)
    img.palette[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  img.Resize(64, 32);
  m.spectrogram = &img;
  // Writes one column and colours it, as new sound would. Values are stored row by row, and each
  // row is 1 dB below the one above: colour(3, -20) fills column 3 from -20 down to -51 over the
  // 32 rows.
  auto colour = [&](int column, float db) {
    for (int r = 0; r < img.rows; ++r) {
      img.values[static_cast<size_t>(r) * static_cast<size_t>(img.columns) + static_cast<size_t>(column)] = db - r;
      img.Colour(r, column);
    }
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps build on each other, so their order matters. They cover one column, a column
  // together with a move of the ring, the two outermost columns in one frame, no change, and a
  // tint that recolours the whole picture.
  const Step steps[] = {
      {"a column coloured", [&] { colour(3, -20); }},
      {"the ring moves on with a new column", [&] { colour(4, -10), img.writeColumn = 5; }},
      {"two far columns", [&] { colour(0, -30), colour(63, -5); }},
      {"nothing new", [] {}},
      {"recoloured with a tint", [&] { img.SetTint(std::vector<Rgb>(32, RgbOf(0xFF8040))); }},
  };
  // The first frame uploads the whole picture. Without it the first step would be a full upload
  // too and would not test the partial update.
  Texts(m);
  const Layout l = ComputeLayout(m);
  const Rect R = l.spectrogramPlot;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    Texts(m);
    SpectrogramImage whole = img;  // the same picture, uploaded whole to a canvas of its own
    // The copy still carries the first canvas's number and context. Clearing both and asking for a
    // new image makes the fresh canvas take up the complete picture.
    whole.texture = 0;
    whole.textureContext = nullptr;
    whole.recreate = true;
    Model n = m;
    n.spectrogram = &whole;
    std::string missing;
    NVGcontext* fresh = drawtest::MakeCanvas(missing);
    ASSERT_NE(fresh, nullptr);
    drawtest::Frame(fresh, n);
    int differing = 0;
    // Compares each pixel inside the spectrogram's plot, the part where the picture is drawn.
    for (int y = static_cast<int>(R.y); y < static_cast<int>(R.y + R.h); ++y)
      for (int x = static_cast<int>(R.x); x < static_cast<int>(R.x + R.w); ++x) {
        const kv::canvas::Rgba a = kv::canvas::pixel(vg, x, y), b = kv::canvas::pixel(fresh, x, y);
        // The whole condition is evaluated first and adds 0 or 1, so a pixel counts once even if
        // several of its channels differ.
        differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
      }
    EXPECT_EQ(differing, 0);
    nvgDeleteCanvas(fresh);
  }
}

TEST_F(Pictures, ScrollingShiftsThePatternByOneColumnPerWrittenColumn) {
  Model m = drawtest::DefaultModel({6});
  m.params[45] = 0;  // Sideways: time runs to the right
  SpectrogramImage img;
  img.Resize(16, 8);
  // One white column (5) in a black picture.
  for (int r = 0; r < img.rows; ++r)
    for (int c = 0; c < img.columns; ++c) {
      // The pixels are written directly, four bytes each and row by row, so the test does not
      // depend on palette or levels.
      uint8_t* px = &img.pixels[(static_cast<size_t>(r) * img.columns + c) * 4];
      const uint8_t v = c == 5 ? 255 : 0;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  m.spectrogram = &img;
  const Layout l = ComputeLayout(m);
  const Rect R = l.spectrogramPlot;
  const float cw = R.w / img.columns;
  // Finds the brightest pixel along the middle row and turns its place into a column number. If
  // the row is black, best stays -1 and the result is negative, which matches none of the cases.
  auto whiteColumn = [&] {
    float best = -1;
    int bright = 0;
    for (float x = R.x + 1; x < R.x + R.w - 1; x += 1) {
      const int b = Brightness(Pixel(x, R.y + R.h / 2));
      if (b > bright) bright = b, best = x;
    }
    return static_cast<int>(std::floor((best - R.x) / cw));
  };
  // The column at writeColumn is the oldest and stands at the left, so column 5 appears at (5 -
  // writeColumn) modulo 16: 6 gives 15, the right edge, 7 gives 14, 0 gives 5 and 10 gives 11.
  struct Case {
    int writeColumn, screenColumn;
  } cases[] = {{6, 15}, {7, 14}, {0, 5}, {10, 11}};
  for (const Case& c : cases) {
    img.writeColumn = c.writeColumn;
    Texts(m);
    EXPECT_EQ(whiteColumn(), c.screenColumn) << "write column " << c.writeColumn;
  }
}

TEST_F(Pictures, TheSpectrogramCursorReadsFrequencyNoteLevelAndAge) {
  Model m = drawtest::DefaultModel({6});
  SpectrogramImage img;
  img.Resize(100, 50);
  // The next column to be written is 30, so 29 is the newest and 30, the next to be overwritten,
  // is the oldest.
  img.writeColumn = 30;
  // -12.25 is exact in binary and lies midway between two printed values; it comes out as "-12.2",
  // rounded to the even digit.
  img.values[static_cast<size_t>(0) * 100 + 29] = -12.25f;  // newest column, top row (20 kHz)
  m.spectrogram = &img;
  const Layout l = ComputeLayout(m);
  const Rect R = l.spectrogramPlot;
  struct Case {
    const char* what;
    // Direction 1 is the waterfall and 0 sideways. Time 1 spans 10 seconds and 3 spans 60.
    int direction, time;
    float x, y;  // fractions of the plot
    std::vector<std::string> texts;
    // A negative column means that the case checks texts alone. In the 440 Hz case y is counted
    // from the top while frequency rises upwards, so log 22 / log 1000 is taken from 1.
    int column;
  } cases[] = {
      {"waterfall top: now, the newest column", 1, 1, 0.9999f, 0, {"19.99 kHz", "-12.2 dB", "now"}, 29},
      {"waterfall bottom: the whole span", 1, 1, 0.5f, 0.9999f, {"-- dB", "-10.0 s"}, 30},
      {"sideways left edge over 60 s", 0, 3, 0, 0.5f, {"-60.0 s"}, 30},
      {"sideways, 440 Hz", 0, 1, 0.99f, 1 - static_cast<float>(std::log(22.0) / std::log(1000.0)), {"440 Hz", "A4 +0"}, -2},
  };
  for (const Case& c : cases) {
    m.params[45] = c.direction;
    m.params[31] = c.time;
    const float x = R.x + c.x * R.w, y = R.y + c.y * R.h;
    const SpectrogramReading r = ReadSpectrogram(m, R, x, y);
    const auto texts = SpectrogramReadoutTexts(m, r);
    for (const std::string& t : c.texts)
      EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << c.what << ": " << t << " in " << texts[0]
                                                                        << " " << texts[1] << " " << texts[2] << " "
                                                                        << texts[3];
    if (c.column >= 0) {
      EXPECT_EQ(r.column, c.column) << c.what;
    }
  }
  // The tuning is clamped to 400..480 for the note.
  m.params[10] = 300;
  EXPECT_EQ(SpectrogramReadoutTexts(m, ReadSpectrogram(m, R, R.x + 0.99f * R.w, R.y + R.h / 2))[1].substr(0, 1),
            SpectrogramReadoutTexts([&] { Model n = m; n.params[10] = 400; return n; }(),
                                    ReadSpectrogram(m, R, R.x + 0.99f * R.w, R.y + R.h / 2))[1].substr(0, 1));
  // Drawn only with the hover flag; then the four texts sit in the box.
  m.params[10] = 440;
  m.params[45] = 1;
  m.params[31] = 1;
  // The middle of a 10-second waterfall is 5 seconds ago. No level was written there, so it reads
  // "-- dB".
  m.mouseX = R.x + R.w / 2;
  m.mouseY = R.y + R.h / 2;
  m.hoverPlot = false;
  EXPECT_FALSE(Has(Texts(m), "-5.0 s"));
  m.hoverPlot = true;
  const auto texts = Texts(m);
  EXPECT_TRUE(Has(texts, "-5.0 s"));
  EXPECT_TRUE(Has(texts, "-- dB"));
}

TEST_F(Pictures, TimeLabelsStopShortOfTheFullSpanInBothDirections) {
  Model m = drawtest::DefaultModel({6});
  // Labels stand at each quarter of the span: 15, 30 and 45 seconds. The fourth would fall on the
  // plot's edge and is left out.
  m.params[31] = 3;  // 60 s
  for (int direction : {0, 1}) {
    m.params[45] = direction;
    const auto texts = Texts(m);
    for (const char* t : {"NOW", "-15s", "-30s", "-45s"}) EXPECT_TRUE(Has(texts, t)) << t << " " << direction;
    EXPECT_FALSE(Has(texts, "-60s")) << direction;
  }
}

TEST_F(Pictures, ANarrowSpectrogramShowsOnlyItsTitle) {
  struct Case {
    // The numbers after @ are each module's share of the width. Module 6 gets 30 % in the first
    // layout and 70 % in the second, with the same window size.
    const char* layout;
    bool subtitle;
  } cases[] = {{"T:H(0@0.7000,6@0.3000);max=-1", false}, {"T:H(0@0.3000,6@0.7000);max=-1", true}};
  for (const Case& c : cases) {
    Model m = drawtest::DefaultModel({});
    ASSERT_TRUE(ModuleLayout::Parse(c.layout, m.layout)) << c.layout;
    m.layout.maximised = -1;
    const Layout l = ComputeLayout(m);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 11);
    // The free width between the title's area, 200 pixels from the left edge, and the gear with a
    // gap of 10.
    const float room = l.moduleGear[6].x - 10 - (l.moduleRect[6].x + 200);
    // Checks the setup before the drawing: if layout or font change so that a case no longer lies
    // on its side of the limit, the test stops here and does not blame the subtitle.
    ASSERT_EQ(room > sk_ui::TrackedWidth(vg, "STEREO  |  90 DB", 2), c.subtitle) << "width " << l.moduleRect[6].w;
    const auto texts = Texts(m);
    EXPECT_TRUE(Has(texts, "SPECTROGRAM")) << c.layout;
    EXPECT_EQ(Has(texts, "STEREO  |  90 DB"), c.subtitle) << c.layout;
  }
}

// ---- stereo spectrum

TEST(StereoAxis, FrequencyAndBalanceFollowTheirAxes) {
  // The axis joins three logarithmic pieces: 20 to 100 Hz takes 0 to 0.4, up to 1 kHz 0.75, up to
  // 10 kHz 1. The last two cases are geometric means within a piece and land halfway: 44.72 Hz at
  // 0.2, and 316.2 Hz at 0.575, midway between 0.4 and 0.75.
  struct Case {
    double hz, position;
  } axis[] = {{20, 0}, {100, 0.4}, {1000, 0.75}, {10000, 1}, {44.72135955, 0.2}, {316.227766, 0.575}};
  for (const Case& c : axis) {
    EXPECT_NEAR(StereoPosition(c.hz), c.position, 1e-6) << c.hz;
    EXPECT_NEAR(StereoFrequency(c.position), c.hz, c.hz * 1e-6) << c.position;
  }
  // The fraction runs from -1 at the left edge to 1 at the right. Its sign picks the letter and
  // the dB figure is written with a plus on both sides, so -0.758 reads "L +12.0 dB".
  struct Balance {
    double fraction;
    const char* text;
  } balance[] = {{0, "C"}, {1, "R only"}, {-1, "L only"}, {0.5515838, "R +6.0 dB"}, {-0.7578911, "L +12.0 dB"}};
  for (const Balance& b : balance) EXPECT_EQ(BalanceText(StereoDifference(b.fraction)), b.text) << b.fraction;
  EXPECT_NEAR(StereoDifference(1), 86.0, 0.1);
  // A place beyond the edge reads like the edge itself and does not grow further.
  EXPECT_NEAR(StereoDifference(2), 86.0, 0.1);
}

TEST_F(Pictures, StereoCursorReadsTheHeightsAndTheCentre) {
  Model m = drawtest::DefaultModel({7});
  const Layout l = ComputeLayout(m);
  const Rect R = l.stereoPlot;
  struct Case {
    // Halfway across is the centre, balance fraction 0; 0.9999 is close enough to the edge to read
    // "R only". The heights 0.4 and 0.75 are the joints of the frequency axis. A null balance
    // leaves that text unchecked.
    float from, up;  // fractions: across from the left, up from the bottom
    const char* hz;
    const char* balance;
  } cases[] = {{0.5f, 0.4f, "100 Hz", "C"}, {0.9999f, 0.75f, "1.00 kHz", "R only"}, {0.2f, 0.99999f, "10.00 kHz", nullptr}};
  for (const Case& c : cases) {
    const auto texts = StereoReadoutTexts(m, R, R.x + c.from * R.w, R.y + R.h - c.up * R.h);
    EXPECT_EQ(texts[0], c.hz);
    if (c.balance) {
      EXPECT_EQ(texts[2], c.balance);
    }
  }
  m.hoverPlot = true;
  m.mouseX = R.x + R.w / 2;
  m.mouseY = R.y + R.h * 0.6f;
  EXPECT_TRUE(Has(Texts(m), "C"));
}

TEST_F(Pictures, WideNoiseFillsTheStereoFieldAndLabelsFollowThePlotSize) {
  for (int look : {0, 1}) {
    Model m = drawtest::DefaultModel({7});
    m.colours.skin = look;
    drawtest::Player player(drawtest::Signal::Wide, m);
    player.Play(3);
    const auto texts = Texts(m, look ? "stereo-spectrum-vintage.png" : "stereo-spectrum-modern.png");
    const Layout l = ComputeLayout(m);
    const Rect R = l.stereoPlot;
    // Playing the signal has to give the Model its cloud picture; the frame drawn from it then has
    // to make the image.
    ASSERT_NE(m.stereoCloud, nullptr);
    EXPECT_NE(m.stereoCloud->texture, 0);
    // Samples the plot every 6 pixels, 5 pixels in from its border. A point counts as lit above
    // 150 of 765, and more than 20 are needed, so a stray label or crossing of grid lines is not
    // enough.
    int lit = 0;
    for (float y = R.y + 5; y < R.y + R.h - 5; y += 6)
      for (float x = R.x + 5; x < R.x + R.w - 5; x += 6) lit += Brightness(Pixel(x, y)) > 150;
    EXPECT_GT(lit, 20) << look;
    for (const char* t : {"L", "C", "R", "12", "6", "100", "1K", "8K", "30", "4K"})
      EXPECT_TRUE(Has(texts, t)) << t << " look " << look;
    EXPECT_TRUE(Has(texts, look ? "STEREO FIELD" : "STEREO SPECTRUM"));
  }
}

TEST_F(Pictures, SmallStereoPlotsDropTheirMinorLabels) {
  // The axes are drawn alone into a small rectangle, without a Model or module around them, so the
  // size that decides about the labels is known exactly. Frame and recording are therefore handled
  // here and not by Texts.
  const Rect R{100, 100, 140, 170};
  nvgBeginFrame(vg, 400, 400, 1);
  kv::canvas::recordTexts(vg, true);
  StereoSpectrumAxes(vg, R, nvgRGBA(255, 255, 255, 30), nvgRGBA(255, 255, 255, 70), nvgRGBA(88, 91, 97, 255));
  const auto texts = drawtest::JoinTexts(kv::canvas::takeTexts(vg));
  kv::canvas::recordTexts(vg, false);
  nvgEndFrame(vg);
  for (const char* t : {"100", "1K", "8K", "L", "C", "R"}) EXPECT_TRUE(Has(texts, t)) << t;
  for (const char* t : {"12", "6", "30", "200", "4K"}) EXPECT_FALSE(Has(texts, t)) << t;
}

TEST_F(Pictures, TheModernStereoGridTakesTheModulesGridColour) {
  Model m = drawtest::DefaultModel({7});
  const Layout l = ComputeLayout(m);
  const Rect R = l.stereoPlot;
  // The place of the grid line for 6 dB to the right: 0.5515838 of the half width from the centre,
  // the same fraction as in the balance test. It is rounded to hit the line's pixel.
  const float x = std::round(R.x + R.w / 2 + 0.5515838f * R.w / 2);
  const float y = R.y + R.h * 0.2f;
  m.colours.moduleColours[7][4] = Rgb{255, 0, 0};
  Texts(m);
  const auto red = Pixel(x, y);
  m.colours.moduleColours[7][4] = Rgb{0, 0, 255};
  const auto texts = Texts(m);
  const auto blue = Pixel(x, y);
  // The line is blended with what lies beneath, so its exact colour is not known. Comparing red
  // with blue in both frames is enough to show that it follows the setting.
  EXPECT_GT(red.r, red.b);
  EXPECT_GT(blue.b, blue.r);
  const drawtest::Text* label = drawtest::FindText(texts, "1K");
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->colour.r * 255, 88, 0.5) << "labels keep their grey";
}

// ---- the recorded signals

TEST_F(Pictures, FivePointOneGivesEachChannelItsToneAndTheStereoModulesTheFrontPair) {
  Model m = drawtest::DefaultModel({2});
  drawtest::Player player(drawtest::Signal::Surround51, m);
  player.Play(2);
  // A reference into the player, which must outlive it. The snapshot holds all six channels even
  // though the layout shows just the module with the VU needles.
  const spectrum::SurroundSnapshot& s = player.snapshot.surround;
  ASSERT_EQ(s.channels, 6u);
  // Each channel has its own level in the table, so swapped channels with different levels would
  // fail the 0.2 tolerance.
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(s.samplePeak[c], drawtest::kSurroundTones[c][1], 0.2) << c;
  // Silence would give minus infinity, so a finite value shows that loudness was measured.
  EXPECT_TRUE(std::isfinite(player.snapshot.momentary)) << "loudness of all six channels";
  // The VU needles read front L and R: 3 dB apart.
  EXPECT_NEAR(m.vuValue[0] - m.vuValue[1], 3, 0.3);
  const auto texts = Texts(m);
  EXPECT_TRUE(Has(texts, "LEFT"));
}

}  // namespace

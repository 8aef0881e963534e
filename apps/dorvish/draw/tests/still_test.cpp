// A frame that says it does not move looks the same drawn again, at once and later; the states at
// rest say they do not move; after a tone every module comes to rest, key and frame, within the
// bound its decays give; and a change of the Model changes its picture key and reaches a kept
// canvas as a fresh drawing shows it. Every module in both looks, as the gallery plays them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvish/meters.h"
#include "dorvish/vintage.h"
#include "gallery.h"
#include "kv/digest.h"

using namespace spectrum_ui;

namespace {

// One module in one look, played as the gallery plays it; the Model points into the scene.
struct Scene {
  std::string name;
  Model model;
  std::unique_ptr<drawtest::Player> player;
  MeterCarry carry;
  GonioGlowImage glow;
  spectrum::PhaseMeter phase;
  PhaseHistoryImage history;
  std::unique_ptr<Model> lit;  // drawn a frame before the Model, when its trails are to fade
  bool keepNothing = false;    // the player's steps keep nothing from frame to frame

  Scene(std::string n, int module, int look) : name(std::move(n)), model(drawtest::DefaultModel({module})) {
    model.colours.skin = look;
    history.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
  }
  void Play(drawtest::Signal signal, double seconds) {
    if (!player) {
      player = std::make_unique<drawtest::Player>(signal, model);
      player->keepNothing = keepNothing;
    } else {
      player->Switch(signal);
    }
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60 / player->framesPerStep)); ++i) {
      player->Step();
      drawtest::ReadMeters(model, *player, carry, glow, phase);
    }
    model.phase = &phase;
    model.gonioImage = &glow;
    model.phaseImage = &history;
  }
};

const char* kModules[10] = {"SPECTRUM",     "LOUDNESS",    "VU METER",        "LEVEL",    "GONIOMETER",
                            "OSCILLOSCOPE", "SPECTROGRAM", "STEREO SPECTRUM", "SURROUND", "PHASE CORRELATION"};

std::string NameOf(int module, int look, const char* what) {
  return std::string(look == 1 ? "vintage " : "modern ") + kModules[module] + what;
}

// A canvas of the app's faces that keeps retained frames, as the window's does; an afterglow
// trail of a canvas freed before at the same address is not this one's.
NVGcontext* NewCanvas() {
  std::string missing;
  NVGcontext* vg = drawtest::MakeCanvas(missing);
  if (!vg) return nullptr;
  kv::canvas::setRetainedFrames(vg, true);
  return vg;
}

// The frame's pixels as the canvas holds them (premultiplied ARGB), row by row.
std::vector<uint32_t> Pixels(NVGcontext* vg) {
  auto* surface = static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg));
  if (!surface) return {};
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(w), data + static_cast<ptrdiff_t>(y) * stride,
                static_cast<size_t>(w) * 4);
  return out;
}

// Draws the Model at time t; returns whether the frame said it moves with time alone.
bool DrawAt(NVGcontext* vg, Model& m, double t) {
  m.now = t;
  nvgBeginFrame(vg, m.width, m.height, 1);
  Draw(vg, m);
  nvgEndFrame(vg);
  return FrameUsedTime();
}

struct Difference {
  int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  std::string Where() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d pixels within (%d,%d)-(%d,%d)", count, x0, y0, x1, y1);
    return buf;
  }
};

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  Difference d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) {
      const int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
      ++d.count;
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
    }
  return d;
}

// The scenes of the gallery: every module in both looks with a tone played for 2 s, the vintage
// LEVEL just after the tone stopped, drawn a frame before with the tone lit so that its LED
// trails still fade, and the vintage LOUDNESS with a latched true-peak over, also after the input
// stopped.
std::vector<std::unique_ptr<Scene>> PlayedScenes() {
  std::vector<std::unique_ptr<Scene>> out;
  for (int look = 0; look < 2; ++look)
    for (int m = 0; m < 10; ++m) {
      auto s = std::make_unique<Scene>(NameOf(m, look, ", a tone"), m, look);
      s->Play(drawtest::Signal::Tone, 2);
      out.push_back(std::move(s));
    }
  {
    auto s = std::make_unique<Scene>(NameOf(3, 1, ", a tone that just stopped, its trails fading"), 3, 1);
    s->Play(drawtest::Signal::Tone, 2);
    s->lit = std::make_unique<Model>(s->model);
    s->Play(drawtest::Signal::Silence, 0.1);
    out.push_back(std::move(s));
  }
  for (double silence : {0.0, 4.0}) {
    auto s = std::make_unique<Scene>(NameOf(1, 1, silence > 0 ? ", over latched, input stopped" : ", over latched"),
                                     1, 1);
    s->model.params[15] = -24;  // True Peak Limit: the tone's -18 dBTP is over it
    s->Play(drawtest::Signal::Tone, 2);
    if (silence > 0) s->Play(drawtest::Signal::Silence, silence);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(StillFrames, AFrameThatSaysItDoesNotMoveLooksTheSameDrawnAgainAndLater) {
  NVGcontext* vg = NewCanvas();
  if (!vg) GTEST_SKIP() << "a face file is missing (third_party/fonts not linked)";
  // Later times: both halves of the OVER lamp's 0.8 s blink, the flicker's periods (0.5 to 1 s
  // and their products), a long wait and the 3600 s wrap of the flicker's clock.
  const double kLater[] = {0, 0.2, 0.4, 0.6, 1.3, 7.7, 3599.3, 3600.9};
  for (const auto& scene : PlayedScenes()) {
    Model& m = scene->model;
    const double t0 = m.now.Seconds();
    if (scene->lit) DrawAt(vg, *scene->lit, scene->lit->now.Seconds());
    // The held Model drawn until it says it does not move (a trail fading out first).
    double still = -1;
    for (double t = t0; t < t0 + 12; t += 0.25)
      if (!DrawAt(vg, m, t)) {
        still = t;
        break;
      }
    if (scene->lit) {
      EXPECT_GT(still, t0) << scene->name << ": no trail fades at its first drawing (tests nothing)";
    }
    if (still < 0) continue;  // a lamp that blinks for good: nothing here to hold it to
    const std::vector<uint32_t> first = Pixels(vg);
    const int w = kv::canvas::pixelWidth(vg);
    for (double later : kLater) {
      DrawAt(vg, m, still + later);
      const Difference d = Compare(first, Pixels(vg), w);
      EXPECT_EQ(d.count, 0) << scene->name << ": still at " << still << " s, drawn again " << later
                            << " s later: " << d.Where();
    }
    m.now = t0;
  }
  nvgDeleteCanvas(vg);
}


TEST(StillFrames, AtRestEveryModuleSaysItsFrameDoesNotMove) {
  NVGcontext* vg = NewCanvas();
  if (!vg) GTEST_SKIP() << "a face file is missing (third_party/fonts not linked)";
  // At rest: no audio (none ever, or a tone that stopped 6 s ago, its meters fallen and its
  // trails faded), no latched over, the lamp's flicker off. Drawn a frame every 0.25 s as the
  // tone plays and falls, as a window would be. The vintage loudness history's wear flickers a few
  // of its lit dots, which move with time for as long as the history shows the tone: its graph is
  // off after the tone.
  struct Rest {
    const char* what;
    double tone;
  } rests[] = {{", no audio", 0}, {", a tone that stopped, no loudness graph", 2}};
  for (const Rest& rest : rests)
    for (int look = 0; look < 2; ++look)
      for (int module = 0; module < 10; ++module) {
        Scene scene(NameOf(module, look, rest.what), module, look);
        if (rest.tone > 0) scene.model.params[46] = 0;  // "Loudness Curve" off
        ASSERT_EQ(scene.model.colours.vintageDetails[3], 0) << "the lamp's flicker is off by default";
        auto play = [&](drawtest::Signal signal, double seconds) {
          for (double t = 0; t < seconds - 1e-9; t += 0.25) {
            scene.Play(signal, 0.25);
            DrawAt(vg, scene.model, scene.model.now.Seconds());
          }
        };
        if (rest.tone > 0) play(drawtest::Signal::Tone, rest.tone);
        play(drawtest::Signal::Silence, 6);
        EXPECT_FALSE(DrawAt(vg, scene.model, scene.model.now.Seconds())) << scene.name;
      }
  nvgDeleteCanvas(vg);
}

// How long each module takes to come to rest after the gallery's tone (1 kHz, -18 dBFS peak,
// 2 s) stops, at the default settings, from its decay constants. Every module's key also holds
// the level meters, which the player fills whatever is shown: the last of them to rest is the
// crest, shown until the 3 s mean of the power has fallen from the tone's -24 dB (2 s of its
// -21 dB) to -70 dB, 3 s x ln 10^4.6 = 31.8 s after the RMS it is fed has fallen (0.3 s).
constexpr double kMetersSettle = 32.5;
struct Settling {
  int module;
  double seconds;  // the module's own; the bound is the larger of it and kMetersSettle, and a tick
  const char* why;
  const char* what = "";            // a setting apart from the defaults, and
  void (*set)(Model&) = nullptr;  // what it sets
};
constexpr const char* kGonioSettles =
    "the automatic zoom rises to 16 by 1.5 of the gap a second: ln(15 / 4e-5) / 1.5 s; the glow is dark in 4 s";
const Settling kSettling[] = {
    {0, 16.5, "the 0.5 s average of the tone's column falls from -17 dB to the plot's -160 dB floor: 0.5 s x 33"},
    {1, 63.5, "the last short-term value, 3 s after the tone, leaves the 60 s graph"},
    {2, 22.5, "the peak its lamp reads falls 10 dB/s from -18 dB to the -240 dB floor"},
    {3, kMetersSettle, "the crest (the level meters)"},
    {4, 9, kGonioSettles},
    {4, 9, kGonioSettles, ", classic traces", [](Model& m) { m.params[param::kGonioStyle] = 0; }},
    {4, 9, kGonioSettles, ", classic dots", [](Model& m) { m.params[param::kGonioStyle] = 0, m.params[24] = 1; }},
    {5, 10.5, "the zoom rises to 16 by 1.2 of the gap a second: ln(10 / 5e-5) / 1.2 s"},
    {6, 10.5, "the last lit column leaves the 10 s picture"},
    {7, 4, "the 0.42 s afterglow fades the marks below the first step of the picture's colours"},
    {8, 0, "nothing of its own: no surround input"},
    {9, 29.5, "the 0.3 s band means fall from the tone's power to 1e-30 (19 s), then the 10 s history fills"},
};

// In every module and both looks: a tone, then silence until the module has settled within its
// bound, and from then on at least 30 ticks in which neither its key nor its frame moves, then 30
// slow ticks of a resting window. Drawn every 0.25 s as the tone plays and falls, and every tick
// from the bound on.
void SettlesWithinItsBound(int look) {
  NVGcontext* vg = NewCanvas();
  if (!vg) GTEST_SKIP() << "a face file is missing (third_party/fonts not linked)";
  // A silence analysed on every frame, and one in JACK's blocks as a live input with nothing
  // connected gives it: a snapshot a period apart, so some frames bring no samples.
  const std::pair<drawtest::Signal, const char*> silences[] = {{drawtest::Signal::Silence, ""},
                                                               {drawtest::Signal::SilenceInBlocks, ", in blocks"}};
  for (const auto& [silence, blocks] : silences) {
    for (const Settling& s : kSettling) {
      Scene scene(NameOf(s.module, look, s.what) + blocks, s.module, look);
      if (s.set) s.set(scene.model);
      for (int i = 0; i < 8; ++i) {
        scene.Play(drawtest::Signal::Tone, 0.25);
        DrawAt(vg, scene.model, scene.model.now.Seconds());
      }
      const double bound = std::max(s.seconds, kMetersSettle) + 1.0 / 60;
      const int ticks = static_cast<int>(std::ceil(bound * 60)) + 30;
      uint64_t key = PictureKey(scene.model);
      double moved = 0;  // seconds into the silence of the last tick whose key or frame moved
      for (int i = 1; i <= ticks; ++i) {
        scene.Play(silence, 1.0 / 60);
        const uint64_t next = PictureKey(scene.model);
        bool moves = next != key;
        key = next;
        if (i % 15 == 0 || i > ticks - 30) moves = DrawAt(vg, scene.model, scene.model.now.Seconds()) || moves;
        if (moves) moved = i / 60.0;
      }
      char at[64];
      std::snprintf(at, sizeof at, "%.2f s into the silence, past its bound of %.2f s", moved, bound);
      EXPECT_LE(moved, bound) << scene.name << ": still moving " << at << " (" << s.why << ")";
      // Then the window rests: it ticks at a quarter of its frame rate, and the picture it rests
      // on must hold at that rate too, or each slow tick would wake it again.
      scene.player->framesPerStep = 4;
      for (int i = 1; i <= 30; ++i) {
        scene.Play(silence, 4.0 / 60);
        const uint64_t next = PictureKey(scene.model);
        const bool moves = DrawAt(vg, scene.model, scene.model.now.Seconds()) || next != key;
        key = next;
        if (!moves) continue;
        ADD_FAILURE() << scene.name << ": at rest, slow tick " << i << " of 4 frames moves the picture";
        break;
      }
    }
  }
  nvgDeleteCanvas(vg);
}

TEST(StillFrames, AfterAToneEveryModernModuleComesToRestWithinItsBound) { SettlesWithinItsBound(0); }
TEST(StillFrames, AfterAToneEveryVintageModuleComesToRestWithinItsBound) { SettlesWithinItsBound(1); }

// What a frame shows of a Model, without the addresses of the records it points at: the picture
// key of the Model with them left out, and what the drawing reads of each record (a picture by
// its version, and by its pixels when `pixels`).
uint64_t Shown(const Model& m, bool pixels) {
  Model own = m;
  own.spectrum = nullptr, own.gonioImage = nullptr, own.phase = nullptr;
  own.spectrogram = nullptr, own.stereoCloud = nullptr, own.phaseImage = nullptr;
  kv::Digest d;
  d.add(PictureKey(own));
  auto floats = [&](const std::vector<float>& v) { d.add(v.size()).add(v.data(), v.size() * sizeof(float)); };
  auto bytes = [&](const std::vector<uint8_t>& v) {
    if (pixels) d.add(v.size()).add(v.data(), v.size());
  };
  if (const auto* s = m.spectrum) {
    for (const auto* v : {&s->curves[0], &s->curves[1], &s->peakHold, &s->average}) floats(*v);
    d.add(s->reference);
  }
  if (const auto* g = m.gonioImage) d.add(g->size).add(g->version), bytes(g->pixels);
  if (const auto* s = m.spectrogram) d.add(s->columns).add(s->rows).add(s->writeColumn).add(s->version), bytes(s->pixels);
  if (const auto* s = m.stereoCloud) d.add(s->width).add(s->height).add(s->version), bytes(s->pixels);
  if (const auto* p = m.phase) {
    d.add(p->correlation).add(p->level).add(p->lowest).add(p->maxLevel).add(p->historyRow);
    floats(p->correlationHistory), floats(p->levelHistory);
  }
  return d.value();
}

// A step that keeps work from frame to frame to spare it at rest (the spectra's targets, the
// spectrogram's row, the stereo spectrum's levels and marks, a picture's colouring) shows what
// the same step shows when it keeps nothing and works everything out anew, after every frame:
// a tone, a long silence, tones and silence in JACK's blocks (where no snapshot comes on some
// frames), the picture modules in both looks and in the styles whose pictures are worked out
// otherwise. By the end of the long silence every picture rests: the kept run worked no picture
// and no spectrum out again in its last second, and its frame is drawn as the other's.
TEST(StillFrames, AStepThatKeepsWorkShowsWhatAStepThatKeepsNothingShows) {
  NVGcontext* vg = NewCanvas();
  if (!vg) GTEST_SKIP() << "a face file is missing (third_party/fonts not linked)";
  NVGcontext* other = NewCanvas();
  struct Case {
    const char* what;
    int look;
    std::vector<std::pair<int, double>> params;
  };
  const Case cases[] = {
      {"modern, the defaults", 0, {}},
      {"vintage, the defaults", 1, {}},
      // The classic stereo spectrum blurred (coloured whole) with a short afterglow, tinted rows,
      // a spectrum average, no peak hold, the classic goniometer.
      {"modern, classic and blurred stereo spectrum, visible light, an average, no peak hold", 0,
       {{39, 0}, {53, 3}, {34, 0}, {43, 1}, {44, 1}, {40, 1}, {7, 0}, {41, 0}}},
  };
  struct Phase {
    drawtest::Signal signal;
    double seconds;
    const char* what;
  };
  const Phase phases[] = {{drawtest::Signal::Tone, 1, "a tone"},
                          {drawtest::Signal::Silence, 40, "the silence after it"},
                          {drawtest::Signal::TonesInBlocks, 1, "tones in blocks"},
                          {drawtest::Signal::SilenceInBlocks, 8, "a silence in blocks"}};
  for (const Case& c : cases) {
    std::unique_ptr<Scene> runs[2];
    for (int k = 0; k < 2; ++k) {
      runs[k] = std::make_unique<Scene>(c.what, 0, c.look);
      runs[k]->keepNothing = k == 1;
      for (int module : {4, 5, 6, 7}) runs[k]->model.layout.Add(module);
      for (const auto& [index, value] : c.params) runs[k]->model.params[static_cast<size_t>(index)] = value;
    }
    Scene &kept = *runs[0], &fresh = *runs[1];
    bool same = true;
    for (const Phase& phase : phases) {
      const int ticks = static_cast<int>(std::lround(phase.seconds * 60));
      uint64_t worked = 0;  // what the kept run worked out, a second before the long silence ends
      auto workedOut = [&] {
        return kept.glow.coloured + kept.player->stereoCloud.coloured + kept.model.spectrum->targetsWorkedOut;
      };
      for (int i = 1; i <= ticks && same; ++i) {
        kept.Play(phase.signal, 1.0 / 60);
        fresh.Play(phase.signal, 1.0 / 60);
        const bool pixels = i % 30 == 0 || i == ticks;
        same = Shown(kept.model, pixels) == Shown(fresh.model, pixels);
        EXPECT_TRUE(same) << c.what << ": " << phase.what << ", frame " << i << ": the kept run shows otherwise";
        if (phase.signal == drawtest::Signal::Silence && i == ticks - 60) worked = workedOut();
      }
      if (!same) break;
      if (phase.signal == drawtest::Signal::Silence) {
        EXPECT_EQ(workedOut(), worked) << c.what << ": the kept run still works pictures or spectra out at rest";
      }
      DrawAt(vg, kept.model, kept.model.now.Seconds());
      DrawAt(other, fresh.model, fresh.model.now.Seconds());
      const Difference d = Compare(Pixels(vg), Pixels(other), kv::canvas::pixelWidth(vg));
      EXPECT_EQ(d.count, 0) << c.what << ": " << phase.what << ": the frames differ: " << d.Where();
    }
  }
  nvgDeleteCanvas(other);
  nvgDeleteCanvas(vg);
}

// A canvas with its own copies of the pictures the Model points at, as a window keeps them: a
// picture's canvas image belongs to the canvas that made it.
struct Window {
  NVGcontext* vg = NewCanvas();
  SpectrogramImage spectrogram;
  StereoCloudImage stereoCloud;
  GonioGlowImage gonio;
  PhaseHistoryImage phase;

  ~Window() {
    if (vg) nvgDeleteCanvas(vg);
  }
  // The picture as `from` holds it with this canvas's image, put up whole every frame: what is
  // tested here is the Model's way to the pixels, not the upload of a picture's changes.
  template <class T>
  static void Mirror(const T* from, T& to) {
    const int32_t texture = to.texture;
    void* context = to.textureContext;
    to = *from;
    to.texture = texture;
    to.textureContext = context;
    if constexpr (requires { to.recreate; }) to.recreate = true;
  }
  std::vector<uint32_t> Draw(Model m, double t) {
    if (m.spectrogram) Mirror(m.spectrogram, spectrogram), m.spectrogram = &spectrogram;
    if (m.stereoCloud) Mirror(m.stereoCloud, stereoCloud), m.stereoCloud = &stereoCloud;
    if (m.gonioImage) Mirror(m.gonioImage, gonio), m.gonioImage = &gonio;
    if (m.phaseImage) Mirror(m.phaseImage, phase), m.phaseImage = &phase;
    DrawAt(vg, m, t);
    return Pixels(vg);
  }
};

// Copies of the display state a Model points at, and the Model pointed at them.
struct DisplayState {
  spectrum::SpectrumDisplay spectrum;
  GonioGlowImage gonio;
  spectrum::PhaseMeter phase;
  SpectrogramImage spectrogram;
  StereoCloudImage stereoCloud;
  Model model;

  explicit DisplayState(const Model& m)
      : spectrum(*m.spectrum), gonio(*m.gonioImage), phase(*m.phase), spectrogram(*m.spectrogram),
        stereoCloud(*m.stereoCloud), model(m) {
    model.spectrum = &spectrum;
    model.gonioImage = &gonio;
    model.phase = &phase;
    model.spectrogram = &spectrogram;
    model.stereoCloud = &stereoCloud;
  }
};

// What a Model points at, to be changed in place: the case's own copy (DisplayState).
template <class T>
T& Own(const T* p) {
  return *const_cast<T*>(p);
}

TEST(StillFrames, EveryChangeThatChangesThePixelsChangesTheKeyAndReachesAKeptCanvas) {
  if (!Window().vg) GTEST_SKIP() << "a face file is missing (third_party/fonts not linked)";
  auto settings = [](Model& m, int tab) {
    m.settingsOpen = true;
    m.settingsModule = -1;
    m.settingsTab = tab;
  };
  auto inputPage = [&](Model& m) {
    settings(m, 7);
    auto& a = m.audio;
    a.host = a.running = true;
    a.devices = {"USB", "Built-in"};
    a.device = "USB";
    a.channels = 2;
    a.channelNames = {"In 1", "In 2"};
    a.streamRate = 48000;
    a.rates = {44100, 48000, 96000};
  };
  struct Case {
    const char* group;
    const char* what;
    std::function<void(Model&)> setup;  // applied before and after
    std::function<void(Model&)> change;
  };
  auto none = [](Model&) {};
  const Case cases[] = {
      {"parameters", "Spectrum Tilt", none, [](Model& m) { m.params[0] = 4.5; }},
      {"parameters", "Display Range", none, [](Model& m) { m.params[6] = 60; }},
      {"parameters", "Piano Keyboard off", none, [](Model& m) { m.params[9] = 0; }},
      {"parameters", "Loudness Target", none, [](Model& m) { m.params[12] = 2; }},
      {"parameters", "Loudness Scale LU", none, [](Model& m) { m.params[17] = 1; }},
      {"parameters", "VU Reference", none, [](Model& m) { m.params[1] = -12; }},
      {"parameters", "Level Range", none, [](Model& m) { m.params[21] = 36; }},
      {"parameters", "Goniometer Mode dots", none, [](Model& m) { m.params[24] = 1; }},
      {"parameters", "Phase Correlation Display bars", none, [](Model& m) { m.params[57] = 1; }},
      {"parameters", "the sample rate", none, [](Model& m) { m.sampleRate = 44100; }},
      {"parameters", "dropped samples", none, [](Model& m) { m.dropped = 12; }},
      {"parameters", "the analysis failed", none, [](Model& m) { m.analysisValid = false; }},
      {"colours", "a module colour", none, [](Model& m) { m.colours.moduleColours[0][0] = Rgb{250, 20, 200}; }},
      {"colours", "a theme", none, [](Model& m) { m.colours.ApplyTheme(2); }},
      {"colours", "a module's own look", none, [](Model& m) { m.colours.moduleSkin[1] = m.colours.skin == 1 ? 0 : 1; }},
      {"colours", "the vintage wear", none, [](Model& m) { m.colours.vintageDetails[0] = 2; }},
      {"colours", "the vintage glow", none, [](Model& m) { m.colours.vintageDetails[1] = 0; }},
      {"colours", "the surface light", none, [](Model& m) { m.colours.surfaceLight = false; }},
      {"layout", "a module removed", none, [](Model& m) { m.layout.Remove(5); }},
      {"layout", "a module maximised", none, [](Model& m) { m.layout.maximised = 1; }},
      {"layout", "the window's size", none, [](Model& m) { m.width = 1000, m.height = 700; }},
      {"hover", "the header gear", none, [](Model& m) { m.hoverKind = HitGear; }},
      {"hover", "a module's handle", none, [](Model& m) { m.hoverModule = 2, m.hoverHandle = true; }},
      {"hover", "a module's close button", none,
       [](Model& m) { m.hoverModule = 3, m.hoverKind = HitModuleClose, m.hoverIndex = 3; }},
      {"hover", "a divider", none, [](Model& m) { m.hoverKind = HitDivider, m.hoverIndex = 0; }},
      {"hover", "the loudness RESET", none, [](Model& m) { m.hoverKind = HitLoudnessReset; }},
      {"hover", "the level reset", none, [](Model& m) { m.hoverKind = HitLevelReset; }},
      {"hover", "the pointer over the spectrum", [](Model& m) { m.hoverPlot = true, m.hoverKind = HitSpectrumPlot; },
       [](Model& m) {
         const Layout l = ComputeLayout(m);
         m.mouseX = l.spectrumPlot.x + l.spectrumPlot.w / 3, m.mouseY = l.spectrumPlot.y + l.spectrumPlot.h / 2;
       }},
      {"menus", "the add menu", none, [](Model& m) { m.addMenuOpen = true; }},
      {"menus", "the preset menu", none, [](Model& m) { m.presetMenuOpen = true; }},
      {"menus", "a user preset in the menu", [](Model& m) { m.presetMenuOpen = true; },
       [](Model& m) { m.presets.push_back(Preset{"Mine", {}, {}}); }},
      {"menus", "the settings page", none, [&](Model& m) { settings(m, 0); }},
      {"menus", "a module's colour page", none,
       [](Model& m) { m.settingsOpen = true, m.settingsModule = 1, m.colourEditor = true; }},
      {"menus", "the About card", none, [](Model& m) { m.aboutOpen = true; }},
      {"menus", "a dragged module", none, [](Model& m) { m.dragModule = 2, m.dragX = 300, m.dragY = 300; }},
      {"remote", "the address", [&](Model& m) { settings(m, 6), m.remote.shown = m.remote.running = true; },
       [](Model& m) { m.remote.address = "10.0.0.7", m.remote.port = 8470; }},
      {"remote", "a display connected",
       [&](Model& m) {
         settings(m, 6);
         m.remote.shown = m.remote.running = true, m.remote.address = "10.0.0.7", m.remote.port = 8470;
       },
       [](Model& m) { m.remote.displays = 2; }},
      {"audio input", "the input stopped", none, [](Model& m) { m.audio.host = true, m.audio.running = false; }},
      {"audio input", "another device", inputPage, [](Model& m) { m.audio.device = "Built-in"; }},
      {"audio input", "a rate the stream could not open at", inputPage,
       [](Model& m) { m.audio.notice = "96 kHz could not be opened: the stream runs at 48 kHz."; }},
      {"meters and pictures", "the integrated loudness", none, [](Model& m) { m.loudness.integrated = -9; }},
      {"meters and pictures", "a level", none, [](Model& m) { m.meters.rms[1] = -40, m.meters.peak[1] = -36; }},
      {"meters and pictures", "a VU value", none, [](Model& m) { m.vuValue[0] = -6, m.vuNeedle[0] = 0.3f; }},
      {"meters and pictures", "the goniometer's frames", none,
       [](Model& m) { m.meters.gonioFrames.push_back({0.5f, -0.5f, 0.4f, -0.3f, 0.1f, 0.2f}); }},
      {"meters and pictures", "the scope", none,
       [](Model& m) { std::fill(m.meters.scopeL.begin(), m.meters.scopeL.end(), 0.4f); }},
      {"meters and pictures", "a surround level", none,
       [](Model& m) { m.surroundChannels = 6, m.surroundFormat = 1, m.surroundRms[2] = -10; }},
      {"meters and pictures", "the spectrum's curve", none,
       [](Model& m) {
         std::vector<float>& curve = Own(m.spectrum).curves[0];
         const auto third = static_cast<long>(curve.size() / 3), half = static_cast<long>(curve.size() / 2);
         std::fill(curve.begin() + third, curve.begin() + half, -6.0f);
       }},
      {"meters and pictures", "the spectrum's reference, which places its level colours", none,
       [](Model& m) { Own(m.spectrum).reference -= 12; }},
      {"meters and pictures", "the spectrogram's pixels", none,
       [](Model& m) {
         SpectrogramImage& s = Own(m.spectrogram);
         std::fill(s.values.begin(), s.values.begin() + static_cast<long>(s.values.size() / 2), -3.0f);
         s.RecolourAll();
       }},
      {"meters and pictures", "the stereo cloud", none,
       [](Model& m) {
         StereoCloudImage& s = Own(m.stereoCloud);
         std::fill(s.pixels.begin(), s.pixels.begin() + static_cast<long>(s.pixels.size() / 3), 200);
         ++s.version;
       }},
      {"meters and pictures", "the goniometer's glow", none,
       [](Model& m) {
         std::vector<float> frame;
         for (int i = 0; i < 200; ++i) frame.insert(frame.end(), {0.3f, -0.25f});
         Own(m.gonioImage).Update(frame, 1, 1.0 / 60, 0.5);
       }},
      {"meters and pictures", "the balance", none, [](Model& m) { m.balance = 0.6; }},
      {"meters and pictures", "the phase meter", none,
       [](Model& m) {
         for (float& c : Own(m.phase).correlation) c = -0.8f;
       }},
      {"meters and pictures", "the phase meter's band sums, which its bars read", none,
       [](Model& m) {
         spectrum::PhaseMeter& p = Own(m.phase);
         for (int k = 0; k < spectrum::PhaseMeter::kBands; ++k) p.cross[k] = -p.cross[k];
       }},
      {"remote", "the host name", [&](Model& m) {
         settings(m, 6);
         m.remote.shown = m.remote.running = true, m.remote.address = "10.0.0.7", m.remote.port = 8470;
       },
       [](Model& m) { m.remote.hostName = "studio.local"; }},
      {"audio input", "the clock sources", inputPage, [](Model& m) { m.audio.clockNames = {"Internal", "S/PDIF"}; }},
  };
  std::vector<bool> shows(std::size(cases), false);
  for (int look = 0; look < 2; ++look) {
    // Every module placed, a tone played for 2 s.
    Scene scene(look == 1 ? "vintage" : "modern", 0, look);
    for (int k = 1; k < 10; ++k) scene.model.layout.Add(k);
    scene.Play(drawtest::Signal::Tone, 2);
    // Drawn 1 s after the frame before, past any trail, so a kept and a fresh canvas hold the same.
    const double t = scene.model.now.Seconds(), later = t + 1;
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      // The display state the Model points at, of this case alone: a change edits it in place,
      // at the same address, as the view's frame step does.
      DisplayState state(scene.model);
      Model before = state.model;
      c.setup(before);
      const std::string name = std::string(scene.name) + ", " + c.group + ", " + c.what;
      Window kept, fresh, freshBefore;
      kept.Draw(before, t);
      kept.Draw(before, t + 0.5);
      const std::vector<uint32_t> unchanged = freshBefore.Draw(before, later);
      const uint64_t keyBefore = PictureKey(before);
      Model after = before;
      c.change(after);
      const std::vector<uint32_t> keptAfter = kept.Draw(after, later);
      const std::vector<uint32_t> freshAfter = fresh.Draw(after, later);
      const int w = kv::canvas::pixelWidth(fresh.vg);
      const bool moved = unchanged.size() != freshAfter.size() || Compare(unchanged, freshAfter, w).count > 0;
      shows[k] = shows[k] || moved;
      if (moved) {
        EXPECT_NE(keyBefore, PictureKey(after)) << name << ": the pixels change, the key does not";
      }
      ASSERT_EQ(keptAfter.size(), freshAfter.size()) << name;
      const Difference d = Compare(keptAfter, freshAfter, w);
      EXPECT_EQ(d.count, 0) << name << ": the kept canvas differs from a fresh drawing: " << d.Where();
    }
  }
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_TRUE(shows[k]) << cases[k].group << ", " << cases[k].what << ": shows in neither look (tests nothing)";
}

}  // namespace

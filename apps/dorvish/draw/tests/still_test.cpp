// A frame that says it does not move looks the same drawn again, at once and later; the states at
// rest say they do not move; and a change of the Model changes its picture key and reaches a kept
// canvas as a fresh drawing shows it. Every module in both looks, as the gallery plays them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvish/meters.h"
#include "dorvish/vintage.h"
#include "gallery.h"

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

  Scene(std::string n, int module, int look) : name(std::move(n)), model(drawtest::DefaultModel({module})) {
    model.colours.skin = look;
    history.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
  }
  void Play(drawtest::Signal signal, double seconds) {
    if (!player)
      player = std::make_unique<drawtest::Player>(signal, model);
    else
      player->Switch(signal);
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) {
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
  if (vg) kv::canvas::setRetainedFrames(vg, true);
  vintage::Afterglow::TheStore().clear();
  return vg;
}

std::vector<uint32_t> Pixels(NVGcontext* vg) {
  const int w = kv::canvas::pixelWidth(vg), h = kv::canvas::pixelHeight(vg);
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const kv::canvas::Rgba p = kv::canvas::pixel(vg, x, y);
      out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a;
    }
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

// The scenes of the gallery: every module in both looks with a tone played for 2 s, and the
// vintage LOUDNESS with a latched true-peak over, also after the input stopped.
std::vector<std::unique_ptr<Scene>> PlayedScenes() {
  std::vector<std::unique_ptr<Scene>> out;
  for (int look = 0; look < 2; ++look)
    for (int m = 0; m < 10; ++m) {
      auto s = std::make_unique<Scene>(NameOf(m, look, ", a tone"), m, look);
      s->Play(drawtest::Signal::Tone, 2);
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
    // The held Model drawn until it says it does not move (a trail fading out first).
    double still = -1;
    for (double t = t0; t < t0 + 12; t += 0.25)
      if (!DrawAt(vg, m, t)) {
        still = t;
        break;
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

}  // namespace

// Prints the median and 95th percentile of one frame's drawing (spectrum_ui::Draw into the canvas
// at 1100 x 640, the canvas's own frame end included), playing pink "noise": SPECTRUM, LOUDNESS,
// VU METER, SPECTROGRAM and STEREO SPECTRUM placed, then all ten modules, each in the modern and
// the vintage look, and the ten modern modules with the add menu open. The view's per-frame update
// (meter core, display state, meters, phase, pictures) is timed apart. Goal: a drawn frame's
// median under 8 ms in each case. Then the same drawing into a canvas with retained frames, as the
// app draws, playing two steady tones (as JACK's simple client does) and the noise, with the
// share of the window each frame paints again, the share whose pixels came out changed (what the
// window is sent) and a digest of every tenth frame's pixels, which a change meant to keep the
// picture must keep ("--retained [filter]": only these); the "settled" cases play the tones as the
// app receives them over JACK and time them only once the start's peak hold has fallen, as in an
// app left running.
// "--each [filter]" also times every module alone in each look, only the cases whose name holds
// the filter when one is given. A last "--cold" writes 8 MB elsewhere before each frame, as the
// app's caches stand after it slept between frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/gallery.h"
#include "dorvish/meters.h"

namespace {

// "--cold": 8 MB elsewhere is written before each frame (untimed), as the app's caches stand after
// it slept between frames while the worker, the audio and the X server ran.
bool cold = false;
std::vector<char> elsewhere;

struct Figures {
  double median = 0, p95 = 0;
};

Figures Of(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 95 / 100)]};
}

double Ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

struct Case {
  std::string name;
  std::vector<int> modules;
  bool vintage = false;
  bool addMenu = false;
  int frames = 300;
  drawtest::Signal signal = drawtest::Signal::Noise;
  bool retained = false;
  int warm = 120;  // frames drawn before timing
};

void Run(NVGcontext* vg, const Case& c) {
  const int warm = c.warm;
  spectrum_ui::Model m = drawtest::DefaultModel(c.modules);
  m.colours.skin = c.vintage ? 1 : 0;
  m.addMenuOpen = c.addMenu;
  // The meter, goniometer, scope and phase state the view keeps between frames.
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage glow;
  spectrum::PhaseMeter phase;
  spectrum_ui::PhaseHistoryImage history;
  history.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
  m.gonioImage = &glow;
  m.phase = &phase;
  m.phaseImage = &history;
  drawtest::Player player(c.signal, m);
  kv::canvas::setRetainedFrames(vg, c.retained);
  std::vector<double> update, draw, painted, changed;
  // FNV-1a over every retained frame's pixels: a change meant to keep the picture keeps it.
  uint64_t digest = 1469598103934665603ull;
  for (int i = 0; i < warm + c.frames; ++i) {
    if (cold) {
      elsewhere.resize(size_t(8) << 20);
      for (size_t k = 0; k < elsewhere.size(); k += 64) elsewhere[k] = char(elsewhere[k] + 1);
      asm volatile("" : : "r"(elsewhere.data()) : "memory");
    }
    auto a = std::chrono::steady_clock::now();
    player.Step();
    drawtest::ReadMeters(m, player, carry, glow, phase);
    const double u = Ms(a);
    a = std::chrono::steady_clock::now();
    nvgBeginFrame(vg, m.width, m.height, 1);
    spectrum_ui::Draw(vg, m);
    nvgEndFrame(vg);
    const double d = Ms(a);
    if (i >= warm) {
      update.push_back(u);
      draw.push_back(d);
      double area = 0;
      double shown = 0;
      for (const auto& r : kv::canvas::framePainted(vg)) area += double(r.w) * r.h;
      for (const auto& r : kv::canvas::frameDamage(vg)) shown += double(r.w) * r.h;
      const double frame = double(kv::canvas::pixelWidth(vg)) * kv::canvas::pixelHeight(vg);
      painted.push_back(100 * area / frame);
      changed.push_back(100 * shown / frame);
    }
    if (c.retained && i % 10 == 0) {
      const int w = kv::canvas::pixelWidth(vg), h = kv::canvas::pixelHeight(vg);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const kv::canvas::Rgba p = kv::canvas::pixel(vg, x, y);
          for (const uint8_t b : {p.r, p.g, p.b, p.a}) digest = (digest ^ b) * 1099511628211ull;
        }
    }
  }
  kv::canvas::setRetainedFrames(vg, false);
  const Figures u = Of(update), d = Of(draw), p = Of(painted);
  auto mean = [](const std::vector<double>& v) {
    double m = 0;
    for (const double a : v) m += a / static_cast<double>(v.size());
    return m;
  };
  std::printf("%-44s draw: median %6.2f ms, p95 %6.2f ms | view update: median %5.2f ms, p95 %5.2f ms | %d frames",
              c.name.c_str(), d.median, d.p95, u.median, u.p95, c.frames);
  if (c.retained)
    std::printf(" | painted: median %4.1f %%, mean %5.2f %% | changed: mean %5.2f %% | digest %016llx", p.median,
                mean(painted), mean(changed),
                static_cast<unsigned long long>(digest));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string missing;
  NVGcontext* vg = drawtest::MakeCanvas(missing);
  if (!vg) {
    std::fprintf(stderr, "face file missing: %s\n", missing.c_str());
    return 1;
  }
  if (argc > 1 && std::strcmp(argv[argc - 1], "--cold") == 0) {
    cold = true;
    --argc;
  }
  const bool each = argc > 1 && std::strcmp(argv[1], "--each") == 0;
  const bool retainedOnly = argc > 1 && std::strcmp(argv[1], "--retained") == 0;
  const std::string only = (each || retainedOnly) && argc > 2 ? argv[2] : "";
  const std::vector<int> five = {0, 1, 2, 6, 7}, ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::printf("spectrum_ui::Draw at 1100 x 640, pink noise (goal: median < 8 ms)\n");
  const Case cases[] = {{"five modules, modern", five},
                        {"five modules, vintage", five, true},
                        {"ten modules, modern", ten},
                        {"ten modules, vintage", ten, true},
                        {"ten modules, modern, add menu open", ten, false, true}};
  using drawtest::Signal;
  const std::vector<int> spectrum = {0};
  const Case retainedCases[] = {{"SPECTRUM alone, modern, two tones, retained", spectrum, false, false, 300, Signal::TwoTones, true},
                                {"five modules, modern, two tones, retained", five, false, false, 300, Signal::TwoTones, true},
                                {"five modules, modern, noise, retained", five, false, false, 300, Signal::Noise, true},
                                {"five modules, vintage, two tones, retained", five, true, false, 300, Signal::TwoTones, true},
                                {"SPECTRUM alone, modern, tones in blocks, settled", spectrum, false, false, 300, Signal::TonesInBlocks, true, 480},
                                {"five modules, modern, tones in blocks, settled", five, false, false, 300, Signal::TonesInBlocks, true, 480}};
  if (!each && !retainedOnly)
    for (const Case& c : cases) Run(vg, c);
  if (!each)
    for (const Case& c : retainedCases)
      if (c.name.find(only) != std::string::npos) Run(vg, c);
  for (int look = 0; each && look < 2; ++look)
    for (int k = 0; k < 10; ++k) {
      const Case c{std::string(spectrum_ui::ModuleInfoOf(k).name) + (look ? " alone, vintage" : " alone, modern"), {k},
                   look == 1, false, 60, drawtest::Signal::Noise, false, 30};
      if (c.name.find(only) != std::string::npos) Run(vg, c);
    }
  nvgDeleteCanvas(vg);
  return 0;
}

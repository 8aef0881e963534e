// Prints the median and 95th percentile of one frame's drawing (spectrum_ui::Draw into the canvas
// at 1100 x 640, the canvas's own frame end included) with SPECTRUM, LOUDNESS, VU METER,
// SPECTROGRAM and STEREO SPECTRUM placed, playing pink "noise", once in the modern look and once
// in the vintage look. The view's per-frame update (meter core, display state, pictures) is timed
// apart. Goal: a drawn frame's median under 8 ms in each look.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/gallery.h"

namespace {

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

}  // namespace

int main() {
  std::string missing;
  NVGcontext* vg = drawtest::MakeCanvas(missing);
  if (!vg) {
    std::fprintf(stderr, "face file missing: %s\n", missing.c_str());
    return 1;
  }
  constexpr int kWarm = 120, kFrames = 300;
  for (int look = 0; look < 2; ++look) {
    spectrum_ui::Model m = drawtest::DefaultModel({0, 1, 2, 6, 7});
    m.colours.skin = look;
    drawtest::Player player(drawtest::Signal::Noise, m);
    std::vector<double> update, draw;
    for (int i = 0; i < kWarm + kFrames; ++i) {
      auto a = std::chrono::steady_clock::now();
      player.Step();
      const double u = Ms(a);
      a = std::chrono::steady_clock::now();
      nvgBeginFrame(vg, m.width, m.height, 1);
      spectrum_ui::Draw(vg, m);
      nvgEndFrame(vg);
      const double d = Ms(a);
      if (i >= kWarm) {
        update.push_back(u);
        draw.push_back(d);
      }
    }
    const Figures u = Of(update), d = Of(draw);
    std::printf("%-7s draw: median %.2f ms, p95 %.2f ms (goal: median < 8 ms) | view update: median %.2f ms, "
                "p95 %.2f ms | %d frames\n",
                look ? "vintage" : "modern", d.median, d.p95, u.median, u.p95, kFrames);
  }
  nvgDeleteCanvas(vg);
  return 0;
}

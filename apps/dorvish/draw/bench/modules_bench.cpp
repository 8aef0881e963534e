// Frame cost of spectrum_ui::Draw at 1100 x 640 with all ten modules placed, modern and vintage,
// and with the add menu open over the modern frame (goal: median under 8 ms each). Pink noise is
// played through the meter core and the display steps between frames, as the view's frame step
// does; only the drawing (begin frame, Draw, end frame) is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/gallery.h"
#include "dorvish/meters.h"

namespace {

struct Case {
  std::string name;
  bool vintage;
  bool addMenu;
  std::vector<int> modules = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  int frames = 200;
};

void Run(NVGcontext* vg, const Case& c) {
  spectrum_ui::Model m = drawtest::DefaultModel(c.modules);
  m.colours.skin = c.vintage ? 1 : 0;
  m.addMenuOpen = c.addMenu;
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage glow;
  spectrum::PhaseMeter phase;
  spectrum_ui::PhaseHistoryImage history;
  history.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
  m.gonioImage = &glow;
  m.phase = &phase;
  m.phaseImage = &history;
  drawtest::Player player(drawtest::Signal::Noise, m);
  std::vector<double> ms;
  for (int frame = 0; frame < 60 + c.frames; ++frame) {
    player.Step();
    const spectrum_ui::Layout l = spectrum_ui::ComputeLayout(m);
    spectrum_ui::MeterView view;
    view.scopeShown = view.gonioShown = true;
    view.gonioRect = l.moduleRect[4];
    view.gonioVintage = c.vintage;
    spectrum_ui::ReadMeterData(m.meters, m, carry, glow, player.snapshot, 1.0 / 60, m.params.data(), view);
    spectrum_ui::UpdatePhase(phase, carry, player.snapshot, m.params.data());
    const auto t0 = std::chrono::steady_clock::now();
    nvgBeginFrame(vg, m.width, m.height, 1);
    spectrum_ui::Draw(vg, m);
    nvgEndFrame(vg);
    const auto t1 = std::chrono::steady_clock::now();
    if (frame >= 60) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2], p95 = ms[ms.size() * 95 / 100];
  std::printf("%-36s median %6.2f ms   p95 %6.2f ms   (%zu frames)\n", c.name.c_str(), median, p95, ms.size());
}

}  // namespace

// An argument runs only the cases whose name holds it ("GONIOMETER, vintage").
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string missing;
  NVGcontext* vg = drawtest::MakeCanvas(missing);
  if (!vg) {
    std::printf("face file missing: %s\n", missing.c_str());
    return 1;
  }
  std::printf("spectrum_ui::Draw at 1100 x 640, ten modules, pink noise (goal: median < 8 ms)\n");
  const Case cases[] = {{"ten modules, modern", false, false},
                        {"ten modules, vintage", true, false},
                        {"ten modules, modern, add menu open", false, true}};
  for (const Case& c : cases)
    if (c.name.find(only) != std::string::npos) Run(vg, c);
  std::printf("each module alone in the window:\n");
  for (int look = 0; look < 2; ++look)
    for (int k = 0; k < 10; ++k)
    {
      const Case c{std::string("  ") + spectrum_ui::ModuleInfoOf(k).name + (look ? ", vintage" : ", modern"), look == 1,
                   false, {k}, 40};
      if (c.name.find(only) != std::string::npos) Run(vg, c);
    }
  nvgDeleteCanvas(vg);
  return 0;
}

// Prints the median cost of one hover (FillModel, two screen layouts, the hit test), of the
// per-frame FillModel plus screen layout, of the whole frame step without a new snapshot and of
// the picture key the frame step takes on every tick, with all ten modules placed and 24 user
// presets. Goals: a hover under 0.2 ms, a frame's share under 0.1 ms. Settings go to a temporary
// folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dorvish/app.h"
#include "dorvish/view.h"

namespace fs = std::filesystem;

namespace {

template <typename F>
double MedianMicroseconds(int runs, F&& f) {
  std::vector<double> t;
  t.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f(i);
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  std::nth_element(t.begin(), t.begin() + runs / 2, t.end());
  return t[runs / 2];
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("dorvish-view-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path folder = root / "config" / "Kelvane Audio" / "KV Dorvish";
  fs::create_directories(folder);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  {
    std::ofstream presets(folder / "presets.cfg");
    presets << "# Dorvish presets 1\n";
    for (int i = 0; i < 24; ++i) {
      presets << "Preset " << i << "\tT:H(0@0.5,1@0.5)\t";
      for (int p = 0; p < 62; ++p) presets << (p ? " " : "") << p << "=0";
      presets << "\n";
    }
  }
  int result = 0;
  {
    SpectrumAnalyzer app{iplug::InstanceInfo{}};
    {
      std::lock_guard lock(app.layoutMutex);
      for (int m = 1; m < 10; ++m) app.layout.Add(m);
    }
    spectrum_ui::AnalyzerView view(iplug::igraphics::IRECT(0, 0, 1100, 640), app);
    view.FillModel();
    if (view.model().presets.size() != 24 || spectrum_ui::ComputeLayout(view.model()).placed.size() != 10) {
      std::fprintf(stderr, "set-up failed: %zu presets, %zu modules\n", view.model().presets.size(),
                   spectrum_ui::ComputeLayout(view.model()).placed.size());
      result = 1;
    } else {
      const iplug::igraphics::IMouseMod none;
      const double hover = MedianMicroseconds(2000, [&](int i) {
        view.OnMouseOver(float(20 + (i * 37) % 1060), float(50 + (i * 53) % 560), none);
      });
      const double frame = MedianMicroseconds(2000, [&](int) {
        view.FillModel();
        volatile size_t n = spectrum_ui::ComputeLayout(view.model()).placed.size();
        (void)n;
      });
      // The frame step without a new snapshot (no input: the worker has no audio), as at rest.
      const double step = MedianMicroseconds(2000, [&](int) { view.Step(); });
      // The key of the Model as the frame step leaves it: the scope's traces, the phase history
      // and every record filled from the worker's snapshot.
      const double key = MedianMicroseconds(2000, [&](int) {
        volatile uint64_t k = spectrum_ui::PictureKey(view.model());
        (void)k;
      });
      std::printf("dorvish_view_bench: ten modules, 24 user presets\n");
      std::printf("  hover (FillModel, two layouts, hit test): median %.1f us (goal under 200 us)\n", hover);
      std::printf("  frame (FillModel and layout):             median %.1f us (goal under 100 us)\n", frame);
      std::printf("  frame step without a new snapshot:        median %.1f us\n", step);
      std::printf("  picture key (after 2000 frame steps):     median %.1f us\n", key);
    }
  }
  fs::remove_all(root);
  return result;
}

#pragma once
// Helpers the vintage face tests share.
#include <vector>

#include "../../tests/canvas_fixture.h"
#include "../../tests/gallery.h"
#include "dorvish/vintage.h"

namespace vintagetest {

// Keeps the process-wide tuning as the test found it.
struct TuningGuard {
  spectrum_ui::vintage::Tuning saved = spectrum_ui::vintage::CurrentTuning();
  ~TuningGuard() { spectrum_ui::vintage::CurrentTuning() = saved; }
};

inline int Brightness(kv::canvas::Rgba p) { return p.r + p.g + p.b; }

// The default model of these modules, drawn with the vintage skin.
inline spectrum_ui::Model VintageModel(const std::vector<int>& modules) {
  spectrum_ui::Model m = drawtest::DefaultModel(modules);
  m.colours.skin = 1;
  return m;
}

}  // namespace vintagetest

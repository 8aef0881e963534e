// The vintage look's shared parts: the process-wide tuning of wear, glow, lamp and flicker.
// UI thread only; the tuning is rewritten at the start of every frame and never locked.
#pragma once

#include "dorvish/colours.h"

namespace spectrum_ui::vintage {

struct Tuning {
  float wear = 1, glow = 1, lamp = 1;
  int flicker = 0;
};

// The process-wide record, 1, 1, 1, 0 at start.
Tuning& CurrentTuning();
// From the scheme's four detail levels, each clamped to 0..2.
void SetTuning(const ColourScheme& scheme);

}  // namespace spectrum_ui::vintage

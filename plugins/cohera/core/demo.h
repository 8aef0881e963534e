#pragma once
// The built-in drum-kit session: invented tracks with canned results on the bus, so every
// part of the panel can be shown without a host session. Main thread.
#include "phase/instance.h"

namespace cohera {

// Mode 0 all tracks without results; 1 all results; 2 results and a running job's live
// view; 3 results with the drum kit selected; 4 the same in samples; 5 and above as 1.
void LoadDemoSession(phase::Instance& instance, int mode);

}  // namespace cohera

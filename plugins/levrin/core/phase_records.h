// KV Levrin's phase correction of one track (the corrector's record with two level trims) and
// the published state of a phase learn.
#pragma once

#include <cstdint>
#include <string>

#include "phase/allpass.h"
#include "phase/corrector_core.h"

namespace levrin {

struct PhaseSettings {
    bool enabled = false;
    float delay = 0;  // samples
    bool flip = false;
    bool spectral = false;
    float levelTrimDb = 0;
    float allPassTrimDb = 0;
    int32_t count = 0;
    phase::AllPass sections[4];
};
static_assert(sizeof(PhaseSettings) == 72, "the correction record keeps its 72-byte layout");

// Exact comparison of what Set reads, trims included; a NaN counts as different.
bool SettingsEqual(const PhaseSettings& a, const PhaseSettings& b);

using Corrector = phase::BasicCorrector<PhaseSettings>;

struct PhaseInfo {
    int32_t state = 0;  // 0 none, 2 learning, 3 finished
    std::string source;
    std::string reference;
    std::string why;
    int32_t members = 0;
    bool isReference = false;
    float elapsed = 0;
    float limit = 60;
    float delay = 0;
    bool inverted = false;
    int32_t grade = 0;
    float trim[2] = {0, 0};
};

// The gain in dB the engine applies for a correction's trims.
float PhaseTrimGainDb(const PhaseSettings& s);

}  // namespace levrin

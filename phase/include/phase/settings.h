#pragma once
// One track's correction as KV Cohera hands it to its corrector, and that corrector.
// Plain value: copies are independent.
#include <cmath>
#include <cstdint>

#include "phase/allpass.h"
#include "phase/corrector_core.h"

namespace phase {

struct Settings {
    bool enabled = false;
    float delay = 0;  // samples, may be fractional
    bool flip = false;
    bool spectral = false;
    int32_t count = 0;  // valid sections, 0..4
    AllPass sections[4];
};

// Exact comparison of what the corrector reads; a NaN counts as different.
inline bool SettingsEqual(const Settings& a, const Settings& b) {
    if (a.enabled != b.enabled || !(a.delay == b.delay) || a.flip != b.flip || a.spectral != b.spectral ||
        a.count != b.count)
        return false;
    for (int k = 0; k < a.count && k < 4; ++k)
        if (!(a.sections[k].freq == b.sections[k].freq) || !(a.sections[k].q == b.sections[k].q)) return false;
    return true;
}

using Corrector = BasicCorrector<Settings>;

}  // namespace phase

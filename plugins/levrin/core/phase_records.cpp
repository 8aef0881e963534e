/*
 * Compares two phase corrections field by field and folds a correction's level trims into one
 * gain.
 */
#include "phase_records.h"

#include <algorithm>

namespace levrin {

bool SettingsEqual(const PhaseSettings& a, const PhaseSettings& b) {
    if (a.enabled != b.enabled || !(a.delay == b.delay) || a.flip != b.flip || a.spectral != b.spectral ||
        a.count != b.count || !(a.levelTrimDb == b.levelTrimDb) || !(a.allPassTrimDb == b.allPassTrimDb))
        return false;
    // Sections past count are ignored, so leftovers there make no difference.
    for (int k = 0; k < a.count && k < 4; ++k)
        if (!(a.sections[k].freq == b.sections[k].freq) || !(a.sections[k].q == b.sections[k].q)) return false;
    return true;
}

float PhaseTrimGainDb(const PhaseSettings& s) {
    if (!s.enabled) return 0;
    // With spectral on, trims of 4 and 3 dB add to 7 and give -6.
    return -std::clamp(s.levelTrimDb + (s.spectral ? s.allPassTrimDb : 0.0f), -6.0f, 6.0f);
}

}  // namespace levrin

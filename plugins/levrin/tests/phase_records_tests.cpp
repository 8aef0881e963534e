// The correction record with its two trims and the corrector built over it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phase_records.h"

using levrin::PhaseSettings;

// Pins down when two phase correction records count as equal, what gain their trims give, and when
// the corrector crossfades. Each equality case changes one field in a fresh copy of a record with
// a single valid section, so section 2 lies outside the comparison. The corrector test then shows
// that a trim alone is enough of a change to start a fade.
TEST(PhaseRecords, EqualityCoversTrimsAndValidSectionsOnly) {
    PhaseSettings a;
    a.enabled = true;
    a.count = 1;
    struct Case {
        const char* what;
        void (*change)(PhaseSettings&);
        bool equal;
    } cases[] = {
        {"level trim", [](PhaseSettings& s) { s.levelTrimDb = 0.5f; }, false},
        {"all-pass trim", [](PhaseSettings& s) { s.allPassTrimDb = -1; }, false},
        {"NaN trim", [](PhaseSettings& s) { s.levelTrimDb = NAN; }, false},
        {"first section", [](PhaseSettings& s) { s.sections[0].q = 2; }, false},
        {"unused section", [](PhaseSettings& s) { s.sections[2].freq = 50; }, true},
        {"section kind", [](PhaseSettings& s) { s.sections[0].kind = 1; }, true},
        {"delay", [](PhaseSettings& s) { s.delay = 1; }, false},
    };
    for (const Case& c : cases) {
        PhaseSettings b = a;
        c.change(b);
        EXPECT_EQ(levrin::SettingsEqual(a, b), c.equal) << c.what;
    }
}

// The gain is the negated level trim, and the all-pass trim joins in only for a spectral record: 3
// and 2 give -5. The result stops at 6 dB either way, so 5 + 5 gives -6 and -9 gives +6.
TEST(PhaseRecords, TrimGainIsClampedAndOnlyWhileEnabled) {
    struct Case {
        bool enabled, spectral;
        float level, allPass, gain;
    } cases[] = {{false, true, 3, 3, 0}, {true, false, 3, 3, -3}, {true, true, 3, 2, -5}, {true, true, 5, 5, -6},
                 {true, true, -9, 0, 6}};
    for (const Case& c : cases) {
        PhaseSettings s;
        s.enabled = c.enabled;
        s.spectral = c.spectral;
        s.levelTrimDb = c.level;
        s.allPassTrimDb = c.allPass;
        EXPECT_FLOAT_EQ(levrin::PhaseTrimGainDb(s), c.gain) << c.level << " " << c.allPass;
    }
}

TEST(PhaseRecords, ChangingOnlyALevelTrimStartsACrossfade) {
    levrin::Corrector corrector;
    corrector.Reset(48000);
    PhaseSettings s;
    s.enabled = true;
    s.delay = 10;
    corrector.Set(s);
    std::vector<float> buf(48000, 1.0f);
    float* ch[1] = {buf.data()};
    // One second of audio lets any fade from the first Set run out, so the fade seen later comes
    // from the trim.
    corrector.Process(ch, 1, static_cast<int>(buf.size()));
    EXPECT_FALSE(corrector.Fading());
    s.levelTrimDb = 1;
    corrector.Set(s);
    EXPECT_TRUE(corrector.Fading());
}

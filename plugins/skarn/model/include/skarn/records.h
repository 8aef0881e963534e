#pragma once
// The drum plug-in's plain value records: hits, hit edits, levelling and detection settings,
// and the gain envelope built from them. Copies are deep; an envelope is never changed after
// it is published to the renderer, every rebuild makes a new one.
#include <cstdint>
#include <vector>

namespace skarn {

// Level of an amplitude in dB full scale; -180 when the amplitude is at or below 1e-9.
float levelDb(double amplitude);

// One detected hit. Positions are sample indices on the timeline it was detected on.
struct Hit {
    int64_t position = 0;    // onset sample
    float peakDb = -180;     // largest |sample| over the channels within the peak window
    float rmsDb = -180;      // RMS of the per-sample channel maxima over the peak window
    float lowDb = -180;      // channel mean below 150 Hz, over the band window
    float midDb = -180;      // channel mean 150..2500 Hz
    float highDb = -180;     // channel mean above 6000 Hz
    float bleedScore = 0;    // dB distance of the band shape from the group's reference
    bool bleed = false;      // automatic verdict
    // The hit's edit applied (defaults as detected).
    float gainDb = 0;
    bool active = true;           // false: unity gain, no levelling
    int32_t bleedOverride = -1;   // negative: use `bleed`; 0 never bleed; 1 always bleed
    float levelling = -2;         // own fraction -1..1; below -1: the group's
};

// A manual edit, kept per group keyed by the hit's position.
struct HitEdit {
    float gainDb = 0;
    bool active = true;
    int32_t bleedOverride = -1;
    float levelling = -2;

    // All four at their defaults: counts as no edit.
    bool isDefault() const { return gainDb == 0 && active && bleedOverride < 0 && levelling < -1; }
};

struct LevelSettings {
    float targetDb = -12;
    float levelling = 0.5f;        // -1..1; negative expands
    float maxBoostDb = 6;
    float maxCutDb = 12;           // positive number
    float thresholdRangeDb = 18;   // hits further below the target than this are not levelled
    float ceilingRangeDb = 6;      // a levelled hit never ends above target + this
    float fadeMs = 1;
    float holdMs = 500;            // 500 or more: hold until the next hit
    float recoveryMs = 100;
    float outputDb = 0;
    int32_t measure = 0;           // 0 peak, otherwise RMS
    bool bypass = false;
};

struct DetectionSettings {
    int32_t focus = 2;             // 0 Full, 1 Kick, 2 Snare, 3 Tom, 4 Hat
    float sensitivityDb = 6;
    float floorDb = -50;
    float retriggerMs = 30;
    float peakWindowMs = 10;
    float bandWindowMs = 25;
    float releaseMs = 8;
    float slowAttackMs = 15;
    float slowReleaseMs = 40;
    float bleedDb = 9;
};

// Gain in dB that levelling gives one (not bleed) hit: the rule shared by the offline
// envelope and the live leveller.
float keyGainDb(const Hit& hit, const LevelSettings& settings);

struct GainEnvelope {
    struct Point {
        int64_t start = 0;   // first sample of the ramp
        int64_t end = 0;     // endGain holds from here
        float startGain = 1; // linear
        float endGain = 1;
    };
    std::vector<Point> points;  // ascending start
    float outputGain = 1;
    bool bypass = false;

    // Linear gain at sample s (raised-cosine ramps, single precision).
    float gainAt(int64_t s) const;
    // Replaces the curve from hits in ascending position with their edits applied.
    void build(const std::vector<Hit>& hits, const LevelSettings& settings, double rate);
};

// Marks the hits whose band shape lies more than threshold dB from the loudest hits' shape.
void classifyBleed(std::vector<Hit>& hits, float threshold);

}  // namespace skarn

#pragma once
// Kit phase: how much later each drum track hears the kit than the earliest track related to
// it, whether its polarity is reversed and which all-pass sections make it sum better; and the
// correction that applies a result to a track's samples. analyse runs on a worker thread and
// is a pure function of its inputs apart from the cancel flag and the progress value.
#include <atomic>
#include <cstdint>
#include <vector>

namespace skarn {

struct KitTrackInput {
    std::vector<const float*> channels;  // the source's raw samples, one pointer per channel
    int64_t length = 0;                  // samples per channel
    int64_t offset = 0;                  // song position of sample 0, playback samples
    bool trigger = false;                // trigger, sample or MIDI track: not measured
    int32_t group = 0;                   // drum group id, 0 none
};

struct KitTrackPhase {
    struct Section {
        float frequency = 1000;  // Hz
        float q = 0.7f;
    };
    int32_t status = 0;       // 0 not measured, 1 no partner, 2 key track, 3 aligned to the key
    int32_t group = -1;       // alignment group, -1 none
    float advance = 0;        // samples the track is read earlier, never negative
    bool invert = false;
    int32_t light = 0;        // 0 red, 1 yellow, 2 green
    float coherence = 0;
    bool phaseOn = true;      // the user's switch for this track
    bool allPassOn = false;
    float fitGainDb = 0;
    int32_t sectionCount = 0; // 0..4
    Section sections[4];
};

// A result asks for a corrected copy of the track's samples.
bool needsPhaseCache(const KitTrackPhase& r);

struct KitPhase {
    // One record per input, or an empty vector when cancelled during the window stage.
    static std::vector<KitTrackPhase> analyse(const std::vector<KitTrackInput>& tracks, double rate,
                                              const std::atomic<bool>* cancel, std::atomic<float>* progress);
    // y = x read `advance` samples later, polarity applied, then the sections when switched on.
    // A non-finite or negative advance counts as 0; one beyond the samples gives silence.
    static void apply(const float* x, float* y, int64_t count, const KitTrackPhase& r, double rate);
};

// Puts the calling worker thread into the batch scheduling class at nice 10.
void lowerWorkerPriority();

}  // namespace skarn

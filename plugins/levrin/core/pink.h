// Pink-noise trim: moves each track so its strongest bands stand equally far above a
// pink-noise reference spectrum while the mix keeps its loudness.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "meters.h"

namespace levrin::Pink {

using Bands = std::array<float, kBands>;

struct Calibration {
    float lufs = 0;
    Bands bandsDb{};
};

struct Track {
    Bands bandsDb{};
    float lufs = 0;
    float appliedGainDb = 0;
    float levelPlaneDb = 0;
    bool locked = false;
};

struct Solution {
    bool solved = false;
    float mixLufs = -1.0f / 0.0f;
    Bands noiseDb{};
    float offsetDb = 0;
    std::vector<float> trimDb;
    std::vector<bool> solvedTrack;
    std::vector<Bands> levelsDb;
    std::vector<float> overlap;
    Solution();
};

struct PairOverlap {
    uint64_t track = 0;
    int32_t bands = 0;
    int32_t firstBand = 0;
    int32_t lastBand = 0;
};

// The reference noise's loudness and band levels, measured once per process.
const Calibration& calibration();
// One measurement of 20 s of the reference noise (what calibration() keeps).
Calibration measureCalibration();
Bands noiseBands(float lufs);
float currentMixLufs(const std::vector<Track>& tracks);
Solution solve(const std::vector<Track>& tracks, float mixLufs);
std::vector<float> overlaps(const std::vector<Bands>& levels, const std::vector<int>* ids = nullptr);
std::vector<PairOverlap> pairOverlaps(const std::vector<Bands>& levels, size_t a, const std::vector<int>* ids = nullptr);

}  // namespace levrin::Pink

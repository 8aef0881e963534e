#pragma once
// Loudness of four broad and 29 third-octave bands over time (one point a second, each the
// K-weighted loudness of a 3 s window), and percentiles over such curves. Pure functions of
// plain values; loader and UI threads.
#include <cstdint>
#include <vector>

namespace kelvane {

struct BandLoudness {
    static constexpr double kEdges[5] = {20, 250, 2000, 8000, 20000};  // Hz
    static constexpr int kFineBands = 29;  // centres 1000 x 2^((i - 16) / 3) Hz
    std::vector<float> bands[4];           // LUFS or -200 per point
    std::vector<std::vector<float>> fine;  // 29 curves, or none when the file is too short
    static const char* name(int band);     // "Bass", "Tiefmitten", "Mitten", "Höhen"
    static const char* range(int band);    // "20–250 Hz", ...
};

struct BandStats {
    bool valid = false;
    double p10 = 0, p50 = 0, p90 = 0;  // LUFS
};

// `integrated` is the file's integrated loudness (gate: windows 20 LU below it, or below
// -70 LUFS, read -200).
BandLoudness analyzeBandLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate,
                                 double integrated);

// Percentiles over every point above -199 of every non-null curve, each shifted by its own
// offset (0 for a missing one); invalid under three points.
BandStats bandStats(const std::vector<const std::vector<float>*>& curves, const std::vector<double>& offsets);
BandStats bandStats(const BandLoudness& loudness, std::int32_t band, double offset);  // band clamped 0..3
BandStats fineBandStats(const BandLoudness& loudness, std::int32_t band, double offset);  // invalid out of range

}  // namespace kelvane

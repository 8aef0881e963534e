#pragma once
// Loudness analysis of one audio file: decode it from start to end, meter every sample
// after EBU R128 and report the readings, or one German error text for the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::core {

// The result of one analysis. Field order is also the key order of the page's reply.
struct LoudnessReport {
    std::string file_name;                 // final path component ("" when none)
    std::optional<double> integrated;      // LUFS, gated
    std::optional<double> lra;             // LU
    std::optional<double> true_peak;       // dBTP, loudest channel
    std::optional<double> sample_peak;     // dBFS, loudest channel
    std::optional<double> max_short_term;  // LUFS, from the third second on
    std::optional<double> max_momentary;   // LUFS
    std::vector<float> curve;              // LUFS, each >= -60, at most 600 values
    std::uint32_t sample_rate = 0;         // Hz, of the first decoded buffer
    std::uint32_t channels = 0;            // of the first decoded buffer
    double duration_secs = 0.0;            // frames fed to the meter / sample_rate
};

// Either a report or the text shown to the user.
struct AnalysisResult {
    std::optional<LoudnessReport> report;
    std::string error;
    bool ok() const { return report.has_value(); }
};

// How the work of one call is spread over threads; the readings do not depend on it.
struct AnalysisTuning {
    unsigned peak_meters = 0;  // threads sharing the peak work; 0: by core and channel count
    unsigned loudness_threads = 0;  // threads sharing the loudness work; 0: by core and channel count
    // Every reading from the loudness library's own meters: peaks from meters taking turns
    // on stretches of the stream, loudness from two full meters, instead of the vectorised
    // per-channel interpolator and the batched per-channel loudness sums; and PCM in WAV
    // through the decoding library's decoder rather than converted straight from the file.
    // Same readings, much slower; kept as the reference the fast path is checked against.
    bool library_only = false;
};

// Decodes and measures the file at path. Self-contained and thread-safe: several calls
// may run at once on different threads. Inside, decoding runs on a thread of its own and
// the readings are spread over a few meters with a thread each; the calling thread feeds
// the main meter and returns when everything is measured.
AnalysisResult analyze_file(const std::string& path, AnalysisTuning tuning = {});

// Largest curve length handed to the page; longer curves are reduced to exactly this many.
inline constexpr std::size_t kMaxCurvePoints = 600;

// Reduces a curve of more than 600 points to 600 maxima of -60 and each covered run.
std::vector<float> reduce_curve(const std::vector<float>& points);

// Final component of a path: "a/b.wav" -> "b.wav", "a/b/" -> "b", "/" and "x/.." -> "".
std::string final_component(std::string_view path);

}  // namespace tamsel::core

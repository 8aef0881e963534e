#pragma once
// Momentary and short-term loudness (the last 400 ms and 3 s, K-weighted) read at chosen
// points of a stream, with the loudness library's own arithmetic: the same K-weighting filter, the same ring of
// 3 s and the same order of summation, so every reading is bit for bit the library's.
// What differs is when the sums are done: readings are collected and summed several at a
// time, each in a chain of its own, instead of one long dependent chain per reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::core {

class WindowedLoudness {
public:
    WindowedLoudness(std::uint32_t channels, std::uint32_t rate);

    // Interleaved frames in stream order.
    void add(const float* samples, std::size_t frames);
    enum Window { Momentary, ShortTerm };
    // Takes a reading of the window up to here (summed later).
    void mark(Window w = ShortTerm);
    // Every reading of the window so far, in LUFS (minus infinity for silence), in order.
    const std::vector<double>& readings(Window w = ShortTerm);

    static constexpr std::size_t kLanes = 8;  // readings summed side by side

private:
    void filter(const float* samples, std::size_t frames);
    struct Readings {
        std::size_t frames = 0;               // 4 or 30 x 100 ms
        std::vector<std::uint64_t> pending;  // frame counts at which readings wait
        std::vector<double> values;
    };
    void flush(Readings& r);

    std::uint32_t channels_;
    std::size_t ringFrames_;   // the library's ring: 3 s rounded up to whole 100 ms
    std::size_t capacity_;     // frames of filtered history kept here
    std::vector<int> slot_;    // per channel: filter state in use, or -1 when not counted
    std::vector<double> weight_;
    double b_[5] = {}, a_[5] = {};
    std::vector<std::array<double, 5>> state_;
    std::vector<std::vector<double>> history_;  // per channel, frame g at g % capacity_
    std::uint64_t total_ = 0;
    Readings windows_[2];
};

}  // namespace tamsel::core

#pragma once
// Short-term loudness (the last 3 s, K-weighted) read at chosen points of a stream, with
// the loudness library's own arithmetic: the same K-weighting filter, the same ring of
// 3 s and the same order of summation, so every reading is bit for bit the library's.
// What differs is when the sums are done: readings are collected and summed several at a
// time, each in a chain of its own, instead of one long dependent chain per reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::core {

class ShortTermLoudness {
public:
    ShortTermLoudness(std::uint32_t channels, std::uint32_t rate);

    // Interleaved frames in stream order.
    void add(const float* samples, std::size_t frames);
    // Takes a reading of the 3 s up to here (summed later).
    void mark();
    // Every reading so far, in LUFS (minus infinity for silence), in the order taken.
    const std::vector<double>& readings();

    static constexpr std::size_t kLanes = 8;  // readings summed side by side

private:
    void filter(const float* samples, std::size_t frames);
    void flush();

    std::uint32_t channels_;
    std::size_t ringFrames_;   // the library's ring: 3 s rounded up to whole 100 ms
    std::size_t blockFrames_;  // 30 x 100 ms
    std::size_t capacity_;     // frames of filtered history kept here
    std::vector<int> slot_;    // per channel: filter state in use, or -1 when not counted
    std::vector<double> weight_;
    double b_[5] = {}, a_[5] = {};
    std::vector<std::array<double, 5>> state_;
    std::vector<std::vector<double>> history_;  // per channel, frame g at g % capacity_
    std::uint64_t total_ = 0;
    std::vector<std::uint64_t> pending_;  // frame counts at which readings wait
    std::vector<double> readings_;
};

}  // namespace tamsel::core

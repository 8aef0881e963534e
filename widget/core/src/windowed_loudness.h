#pragma once
// K-weighted loudness over the last 400 ms and 3 s, read at points of a stream, with the
// loudness library's own arithmetic: the same K-weighting filter, the same ring of 3 s and
// the same order of summation, so every reading is bit for bit the library's.
// What differs is when and where the sums are done: readings are collected and summed
// several at a time, each in a chain of its own, and one instance may follow only some of
// the channels, so that several threads share a stream; their per-channel sums are added
// up afterwards in channel order, as the library adds them.
//
// Besides the momentary and short-term readings taken where the caller marks them, an
// instance can take the readings integrated loudness and loudness range are made of, at
// the points the library takes them: a 400 ms block every 100 ms from 400 ms on, and a
// 3 s block every second from 3 s on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tamsel::core {

class WindowedLoudness {
public:
    // Follows the given channels of an interleaved stream (all when `own` is empty);
    // channels the library leaves out of the sum are left out here too.
    WindowedLoudness(std::uint32_t channels, std::uint32_t rate, std::vector<std::uint32_t> own = {},
                     bool gatingBlocks = false);

    // Interleaved frames (all channels of the stream) in stream order.
    void add(const float* samples, std::size_t frames);
    enum Window { Momentary, ShortTerm, GatingBlock, RangeBlock };
    // Takes a reading of the window up to here (summed later). Momentary or ShortTerm.
    void mark(Window w = ShortTerm);
    // Sums every reading still waiting.
    void finish();

    // Mean square energies of every reading of a window, in order, with the channel sums
    // of `parts` (instances that together follow the stream's channels, each fed the same
    // frames and marks, all finished) added up in channel order.
    static std::vector<double> energies(const std::vector<const WindowedLoudness*>& parts, Window w);
    // Every reading of the window so far in LUFS (minus infinity for silence), in order,
    // of an instance that follows every channel.
    std::vector<double> readings(Window w = ShortTerm);

    static constexpr std::size_t kLanes = 16;  // readings summed side by side, a multiple of 4
    // Whether the library counts this channel of a stream with this many channels.
    static bool counted(std::uint32_t channel, std::uint32_t channels);

private:
    void filter(const float* samples, std::size_t frames);
    struct Readings {
        std::size_t frames = 0;               // 4 or 30 x 100 ms
        std::vector<std::uint64_t> pending;  // frame counts at which readings wait
        std::vector<double> laps;            // per waiting reading, each own channel's lap sum
        std::vector<double> sums;            // per reading, the weighted sum of each own channel
    };
    void flush(Readings& r);
    void take(Window w);

    std::uint32_t channels_;
    std::vector<std::uint32_t> own_;  // counted channels followed here, ascending
    std::size_t per100ms_;
    std::size_t ringFrames_;   // the library's ring: 3 s rounded up to whole 100 ms
    std::size_t capacity_;     // frames of filtered history kept here
    std::vector<int> slot_;    // per own channel: the filter state the library uses
    std::vector<double> weight_;  // per own channel
    double b_[5] = {}, a_[5] = {};
    std::vector<std::array<double, 5>> state_;
    // Per own channel, the square of frame g at g % capacity_. Left uninitialised: only
    // frames already filtered are ever read.
    struct FreeHistory {
        void operator()(double* p) const;
    };
    static std::unique_ptr<double[], FreeHistory> allocateHistory(std::size_t frames);
    std::vector<std::unique_ptr<double[], FreeHistory>> history_;
    std::vector<double> lap_;  // per own channel: squares summed since the ring's lap began
    std::uint64_t total_ = 0;
    bool gating_;
    std::uint64_t nextBlock_;  // frame count of the next gating block
    Readings windows_[4];
};

// Energy as loudness in LUFS, as the library converts it.
double loudnessOf(double energy);
// Integrated loudness of the gating blocks' energies (in stream order): the absolute gate
// at -70 LUFS, then the relative gate 10 LU below the mean; minus infinity when none pass.
double gatedLoudness(const std::vector<double>& blockEnergies);
// Loudness range of the 3 s blocks' energies: -70 LUFS and 20 LU below their mean gate
// them, then the 95th minus the 10th percentile; 0 when none pass.
double loudnessRange(const std::vector<double>& blockEnergies);

}  // namespace tamsel::core

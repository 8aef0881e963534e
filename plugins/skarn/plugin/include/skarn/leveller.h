#pragma once
// The insert-mode leveller: detects hits in live input, gives each the offline envelope's gain
// rule and applies it to the input delayed by 26 ms, so every ramp is in place before its hit
// comes out. Audio thread only, except the editor's lock-free reads of the level history and
// the hit log. Nothing allocates after prepare, a detector rebuild included.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "skarn/detector.h"
#include "skarn/records.h"

namespace skarn {

class RealtimeLeveller {
public:
    static constexpr int kQueue = 16;
    static constexpr int kLog = 256;
    static constexpr int kHistory = 16384;
    static constexpr int kMemory = 32;
    static constexpr int kFramesPerEntry = 128;

    struct Ramp {
        int64_t start = 0;
        int64_t length = 1;
        float target = 1;
    };
    // One logged hit. Written by the audio thread between two increments of `sequence`
    // (odd while writing); a reader keeps a copy only when it saw the same even value twice.
    struct LogEntry {
        std::atomic<uint32_t> sequence{0};
        std::atomic<int64_t> position{0};  // output sample of the onset
        std::atomic<float> levelDb{-180};
        std::atomic<float> gainDb{0};
        std::atomic<bool> bleed{false};
    };
    struct LogValue {
        int64_t position = 0;
        float levelDb = -180, gainDb = 0;
        bool bleed = false;
    };

    RealtimeLeveller();

    // Main thread (plug-in reset): sizes everything for this rate and channel count.
    void prepare(double rate, int32_t channels);
    // Audio thread: processes in place; reads as many channels as prepared.
    void process(float* const* channels, int32_t channelCount, int32_t frames);

    // Written by the audio thread from the parameters before each block.
    LevelSettings level;
    // A change of detection takes effect at the next block, through a new detector.
    void setDetection(const DetectionSettings& d);
    const DetectionSettings& detection() const { return detection_; }

    int64_t lookAhead() const { return lookAhead_; }
    int64_t sampleCounter() const { return counter_; }
    double rate() const { return rate_; }
    float currentGain() const { return gain_; }

    // Editor thread.
    int64_t historyCount() const { return historyCounter_.load(std::memory_order_acquire); }
    float inputHistory(int64_t entry) const;
    float outputHistory(int64_t entry) const;
    int64_t logCount() const { return logCounter_.load(std::memory_order_acquire); }
    bool readLog(int64_t entry, LogValue& out) const;

    // Live bleed test against the memory of recent hits: verdict and score.
    std::pair<bool, float> isBleed(const Hit& hit);
    void onHit(const Hit& hit);

private:
    void rebuildDetector();
    void queue(const Ramp& r);

    double rate_ = 48000;
    int32_t channels_ = 1;
    int64_t lookAhead_ = 1;
    int64_t counter_ = 0;
    std::vector<std::vector<float>> delay_;
    int64_t writeIndex_ = 0;
    int64_t detectorOffset_ = 0;
    DetectionSettings detection_;
    std::unique_ptr<HitDetector> detector_;
    bool rebuild_ = true;
    bool prepared_ = false;

    std::array<Ramp, kQueue> queue_{};
    int queueCount_ = 0;
    Ramp active_{};
    float activeStartGain_ = 1;
    bool ramping_ = false;
    float gain_ = 1;

    struct Memory {
        float dl, dm, dh, peak;
    };
    std::array<Memory, kMemory> memory_{};
    int memoryCount_ = 0;
    int64_t replacements_ = 0;

    std::unique_ptr<std::atomic<float>[]> inHistory_, outHistory_;
    std::atomic<int64_t> historyCounter_{0};
    float runIn_ = 0, runOut_ = 0;
    int32_t sinceEntry_ = 0;

    std::unique_ptr<LogEntry[]> log_;
    std::atomic<int64_t> logCounter_{0};
};

}  // namespace skarn

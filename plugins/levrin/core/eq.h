// The "UNMASK" equaliser of every KV Levrin instance: eight static or dynamic bands, self- or
// key-driven, in three phase modes with fixed latencies of 0, 31 and 3072 samples.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "phase/fft.h"

namespace levrin::eq {

struct Band {
    bool used = false;
    bool on = true;
    int32_t type = 0;  // 0 Bell, 1 Low Cut, 2 High Cut, 3 Low Shelf, 4 High Shelf
    float freqHz = 1000;
    float gainDb = 0;
    float q = 0.71f;
    bool dynamic = false;
    int32_t keySlot = -1;
    float rangeDb = -3;
    bool autoThreshold = true;
    float thresholdDb = -40;
    bool autoAttack = true;
    float attackMs = 15;
    bool autoRelease = true;
    float releaseMs = 150;
    bool unmask = false;

    bool Active() const { return used && on; }
};

struct State {
    int32_t mode = 0;  // 0 zero latency, 1 minimum phase, 2 linear phase
    float amount = 1;
    int32_t listenBand = -1;
    std::array<Band, 8> bands{};
};

inline constexpr int kEqBands = 8;
inline constexpr int kLatency[3] = {0, 31, 3072};

// Magnitude of a band's analogue prototype at a frequency; 1 for a band that is not active.
double BandMag(const Band& band, double frequencyHz, double gainOffsetDb);
// Response of eight bands in dB at a frequency, each band's gain raised by extraDb[i] when given.
float CurveDb(const Band* bands, float frequencyHz, const float* extraDb);
// The dynamic range a new UNMASK band gets at a centre frequency (dB, 0 or below).
float DefaultRangeDb(float frequencyHz);
float AutoAttackMs(float frequencyHz);
float AutoReleaseMs(float frequencyHz);

using Fft = phase::Fft;

struct Coefficients {
    float a1 = 0, a2 = 0, a3 = 0, m0 = 1, m1 = 0, m2 = 0;
};

class UnmaskEq {
public:
    static constexpr int kBlock = 2048;
    static constexpr int kFftSize = 4096;
    static constexpr int kTaps = 63;

    struct Dyn {
        float reduction = 0, longTerm = -200, fast = -120, slow = -120, crest = 3, average = 0;
    };

    UnmaskEq();
    // Clears all signal state for a rate; every buffer is a fixed member, so this never
    // allocates and is safe on the audio thread.
    void Prepare(double sampleRate);
    void Process(float* const* io, int channels, int frames, const float* ownLevels, const float* const* keyLevels);
    // Main-thread hand-over of new settings; the audio thread adopts them on its next block.
    void Push(const State& state);
    Coefficients Design(const Band& band, float gainOffsetDb, double rate) const;

    bool neutral = false;
    float dryMix = 0;
    const State& Active() const { return active_; }
    const std::array<std::array<float, kEqBands>, 5>& Live() const { return live_; }
    const std::array<Dyn, kEqBands>& Dynamics() const { return dyn_; }

private:
    void AdoptPending();
    void ClearSignal();
    void UpdateDynamics(int n, const float* own, const float* const* key);
    void RunBands(float* const* x, int c, int n, double rate);
    void ProcessOversampled(float* const* x, int c, int n);
    void ProcessLinear(float* const* x, int c, int n);
    void DesignKernel();

    float listenState_[2][2] = {};
    int32_t listenBandNow_ = -1;
    double sampleRate_ = 48000;
    State active_;
    State pending_;
    std::atomic<bool> pendingLock_{false};
    std::atomic<int32_t> pendingSeq_{0};
    int32_t adoptedSeq_ = 0;
    float bandState_[2][kEqBands][2] = {};
    std::array<Dyn, kEqBands> dyn_{};
    std::array<std::array<float, kEqBands>, 5> live_{};
    std::array<float, kTaps> halfBand_{};
    // Filter histories of the 2x oversampling, each followed by room for one chunk: the last 31
    // input samples (times 2) before the upsampler's new ones, the last 62 upsampled samples
    // before the downsampler's. The zeros the upsampler stuffs in never enter its sums.
    static constexpr int kUpHist = (kTaps - 1) / 2;
    float upHist_[2][kUpHist + 32] = {};
    float downHist_[2][kTaps - 1 + 64] = {};
    Fft fft_;
    std::array<phase::Complexf, kBlock> inBlock_{}, outBlock_{}, overlap_{};
    std::array<phase::Complexf, kFftSize> work_{}, kernel_{};
    std::array<double, kBlock + 1> magnitude_{};
    int32_t blockPos_ = 0;
    std::array<float, kEqBands> kernelGains_{};
    bool kernelDirty_ = true;
    float dryRing_[2][kFftSize] = {};
    int32_t dryPos_ = 0;
};

}  // namespace levrin::eq

#pragma once
// The stereo matrix of KV Orvane: left/right or mid/side in, mid/side processing
// (gains, mute, solo, polarity, width, rotation, mono bass), left/right or mid/side out
// (pans, swap, mono check, output gain, flip, channel solo and mute, balance, bypass).
// Every coefficient glides linearly over 10 ms, so no setting clicks; the same pass
// accumulates the output meters and feeds the vector-scope ring.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace brann {

// The plain values of all parameters for one block; the field names are the parameter
// identifiers.
struct Settings {
    int32_t routing = 0;  // 0 Stereo, 1 Encode L/R to M/S, 2 Decode M/S to L/R, 3 M/S in and out
    double mid_gain = 0;
    double side_gain = 0;
    double width = 100;
    double mono_bass = 0;
    double output = 0;
    double mid_pan = 0;
    double side_pan = 0;
    double rotation = 0;
    double input_gain = 0;
    double balance = 0;
    bool mute_mid = false, mute_side = false;
    bool solo_mid = false, solo_side = false;
    bool invert_mid = false, invert_side = false;
    bool swap = false;
    bool mono = false;
    bool bypass = false;
    bool input_swap = false;
    bool flip = false;
    bool mute_left = false, mute_right = false;
    bool solo_left = false, solo_right = false;
    bool solo_in_place = true;
    bool invert_left = false, invert_right = false;
};

// One smoothed coefficient.
struct Ramp {
    double current = 0;
    double target = 0;
    double step = 0;
    int32_t remaining = 0;
};

// Vector-scope samples: written by the engine on the audio thread, read by the panel.
struct ScopeBuffer {
    static constexpr uint32_t kSize = 2048;
    struct Pair {
        std::atomic<float> left{0.f};
        std::atomic<float> right{0.f};
    };
    Pair pairs[kSize];
    std::atomic<uint32_t> writeCount{0};  // pairs ever written; pair n lies in slot n % kSize
};

// Coefficient slots.
enum Coef : int {
    kMsIn, kMsOut, kMidGain, kSideGain, kWidthFactor, kBassCoef, kBassOn, kOutGain, kSwapLR, kMonoSum,
    kWet, kInputSwap, kFlip, kRotCos, kRotSin, kMidToL, kMidToR, kSideToL, kSideToR, kBalL, kBalR,
    kInGainL, kInGainR, kSideSignR, kSoloLL, kSoloLR, kSoloRL, kSoloRR, kNumCoefs
};

class MatrixEngine {
public:
    Ramp ramps[kNumCoefs];
    bool snap = true;
    double sampleRate = 48000;
    double bassState = 0;
    double meanSqL = 0, meanSqR = 0, meanLR = 0;
    double peak = 0;
    double decay = 0.9999305579667652;
    int32_t rampSamples = 480;
    ScopeBuffer* scope = nullptr;

    // New rate (raised to 8000 Hz), glide length and meter decay; clears filter and meter
    // state; the next configure snaps every coefficient.
    void reset(double rate);
    // The 28 targets from the settings; starts or snaps the glides. Once per block.
    void configure(const Settings& s);
    // The coefficient targets configure would compute, for a rate.
    static void computeTargets(const Settings& s, double sampleRate, double (&t)[kNumCoefs]);

    // Processes channels 1 and 2; in and out may be the same buffers.
    template <class T>
    void process(const T* const* in, T* const* out, int32_t frames);
};

// The pan law: left and right gains for -100..+100 (0 dB in the centre).
void panGains(double value, double& left, double& right);
// A gain in dB as a factor: limited to +24 dB, and -60 dB for anything below -60.
double gainOf(double dB);

template <class T>
void MatrixEngine::process(const T* const* in, T* const* out, int32_t frames) {
    if (frames <= 0) return;
    const T* in1 = in[0];
    const T* in2 = in[1];
    T* out1p = out[0];
    T* out2p = out[1];
    double c[kNumCoefs];
    for (int32_t i = 0; i < frames; ++i) {
        for (int k = 0; k < kNumCoefs; ++k) {
            Ramp& r = ramps[k];
            if (r.remaining != 0) {
                if (--r.remaining == 0) r.current = r.target;
                else r.current += r.step;
            }
            c[k] = r.current;
        }
        const double x1 = double(in1[i]), x2 = double(in2[i]);
        // Input gain, polarity and swap.
        const double a1 = x1 * c[kInGainL], a2 = x2 * c[kInGainR];
        const double b1 = a1 + c[kInputSwap] * (a2 - a1);
        const double b2 = a2 + c[kInputSwap] * (a1 - a2);
        // Encode (a mid/side input passes unchanged).
        const double msIn = c[kMsIn];
        const double M = (1 - msIn) * (b1 + b2) / 2 + msIn * b1;
        const double S = (1 - msIn) * (b1 - b2) / 2 + msIn * b2;
        // Gains, width, rotation.
        const double M1 = M * c[kMidGain];
        const double S1 = S * c[kSideGain] * c[kWidthFactor];
        const double M2 = M1 * c[kRotCos] + S1 * c[kRotSin];
        const double S2 = S1 * c[kRotCos] - M1 * c[kRotSin];
        // Mono bass: one-pole low-pass of the side, always running.
        const double g = c[kBassCoef];
        const double v = (S2 - bassState) * g / (1 + g);
        const double low = v + bassState;
        bassState = low + v;
        if (std::fabs(bassState) < 1e-30) bassState = 0;
        const double S3 = S2 - c[kBassOn] * low;
        // Decode, swap, mono check.
        const double L = M2 * c[kMidToL] + S3 * c[kSideToL];
        const double R = M2 * c[kMidToR] + c[kSideSignR] * S3 * c[kSideToR];
        const double P = L + c[kSwapLR] * (R - L);
        const double Q = R + c[kSwapLR] * (L - R);
        const double P1 = P + c[kMonoSum] * (Q - P) / 2;
        const double Q1 = Q + c[kMonoSum] * (P - Q) / 2;
        // Output format, gain, flip, bypass fade.
        const double S4 = (1 - c[kMonoSum]) * (1 - 2 * c[kSwapLR]) * S3;
        const double msOut = c[kMsOut];
        double X = (1 - msOut) * P1 + msOut * M2;
        double Y = (1 - msOut) * Q1 + msOut * S4;
        const double G = c[kOutGain] * (1 - 2 * c[kFlip]) * c[kWet];
        X *= G;
        Y *= G;
        // Solo matrix, mute and balance, plus the dry path.
        const double dry = 1 - c[kWet];
        const double o1 = c[kBalL] * (c[kSoloLL] * X + c[kSoloRL] * Y) + dry * x1;
        const double o2 = c[kBalR] * (c[kSoloLR] * X + c[kSoloRR] * Y) + dry * x2;
        out1p[i] = T(o1);
        out2p[i] = T(o2);

        // Meters: the output seen as left/right.
        const double a = c[kWet] * msOut;
        const double Lm = o1 + a * o2;
        const double Rm = (1 - a) * o2 + a * (o1 - o2);
        peak = std::fmax(peak * decay, std::fmax(std::fabs(o1), std::fabs(o2)));
        meanSqL = decay * meanSqL + (1 - decay) * Lm * Lm;
        meanSqR = decay * meanSqR + (1 - decay) * Rm * Rm;
        meanLR = decay * meanLR + (1 - decay) * Lm * Rm;
        if (meanSqL < 1e-30) meanSqL = 0;
        if (meanSqR < 1e-30) meanSqR = 0;
        if (std::fabs(meanLR) < 1e-30) meanLR = 0;
        if (std::fabs(peak) < 1e-30) peak = 0;
        if (scope) {
            const uint32_t n = scope->writeCount.load(std::memory_order_relaxed);
            ScopeBuffer::Pair& slot = scope->pairs[n % ScopeBuffer::kSize];
            slot.left.store(float(Lm), std::memory_order_relaxed);
            slot.right.store(float(Rm), std::memory_order_relaxed);
            scope->writeCount.store(n + 1, std::memory_order_release);
        }
    }
    // A NaN or infinity would stay in the low-pass and the meters for good; they start again
    // from silence (the sum is non-finite when any of them is; checked once a block).
    if (!std::isfinite(bassState + meanSqL + meanSqR + meanLR + peak)) bassState = meanSqL = meanSqR = meanLR = peak = 0;
}

}  // namespace brann

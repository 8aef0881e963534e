/*
 * Turns the settings of a block into coefficient targets and starts the glides that process walks
 * one step per sample. reset fixes the rate first, because configure needs it for the bass
 * coefficient and for the glide length; it also raises snap, so the next configure jumps to its
 * targets and later ones glide.
 */
#include "matrix_engine.h"

#include <algorithm>
#include <numbers>

namespace brann {

double gainOf(double dB) {
    if (dB < -60) return 0.001;
    return std::pow(10.0, std::min(dB, 24.0) / 20.0);
}

void panGains(double value, double& left, double& right) {
    double p = value / 100.0;
    if (value < -100) p = -1;
    if (value > 100) p = 1;
    constexpr double halfPi = std::numbers::pi / 2;
    // Only the side panned away from drops: 50 gives left cos(pi/4) = 0.707 and right 1.
    left = p > 0 ? std::cos(p * halfPi) : 1.0;
    right = p < 0 ? std::cos(-p * halfPi) : 1.0;
}

void MatrixEngine::computeTargets(const Settings& s, double rate, double (&t)[kNumCoefs]) {
    const auto flag = [](bool b) { return b ? 1.0 : 0.0; };
    t[kMsIn] = flag(s.routing == 2 || s.routing == 3);
    t[kMsOut] = flag(s.routing == 1 || s.routing == 3);
    // Both solos at once cancel, so neither channel mutes the other.
    t[kMidGain] = (s.mute_mid || (s.solo_side && !s.solo_mid)) ? 0.0 : gainOf(s.mid_gain) * (s.invert_mid ? -1 : 1);
    t[kSideGain] = (s.mute_side || (s.solo_mid && !s.solo_side)) ? 0.0 : gainOf(s.side_gain) * (s.invert_side ? -1 : 1);
    t[kWidthFactor] = std::clamp(s.width, 0.0, 200.0) / 100.0;
    // Below 20 Hz the filter keeps running at 20 and only kBassOn takes it out, so its state
    // already follows the side when it is switched in.
    const double f = s.mono_bass < 20 ? 20.0 : std::min(s.mono_bass, 500.0);
    t[kBassCoef] = std::tan(std::numbers::pi * f / rate);
    t[kBassOn] = flag(s.mono_bass >= 20);
    t[kOutGain] = gainOf(s.output);
    t[kSwapLR] = flag(s.swap);
    t[kMonoSum] = flag(s.mono);
    t[kWet] = s.bypass ? 0.0 : 1.0;
    t[kInputSwap] = flag(s.input_swap);
    t[kFlip] = flag(s.flip);
    const double a = s.rotation < -180 ? -std::numbers::pi : std::min(s.rotation, 180.0) * std::numbers::pi / 180.0;
    t[kRotCos] = std::cos(a);
    t[kRotSin] = std::sin(a);
    panGains(s.mid_pan, t[kMidToL], t[kMidToR]);
    panGains(s.side_pan, t[kSideToL], t[kSideToR]);
    double bl, br;
    panGains(s.balance, bl, br);
    t[kBalL] = s.mute_left ? 0.0 : bl;
    t[kBalR] = s.mute_right ? 0.0 : br;
    const double in = gainOf(s.input_gain);
    t[kInGainL] = s.invert_left ? -in : in;
    t[kInGainR] = s.invert_right ? -in : in;
    t[kSideSignR] = (s.solo_side && !s.solo_mid && !s.solo_in_place) ? 1.0 : -1.0;
    const bool onlyLeft = s.solo_left && !s.solo_right, onlyRight = s.solo_right && !s.solo_left;
    double ll = 1, lr = 0, rl = 0, rr = 1;
    if (onlyLeft) {
        // Out of place, output 2 gets the left signal too; in place it is silent.
        ll = 1, lr = s.solo_in_place ? 0 : 1, rl = 0, rr = 0;
    } else if (onlyRight) {
        ll = 0, lr = 0, rl = s.solo_in_place ? 0 : 1, rr = 1;
    }
    t[kSoloLL] = ll;
    t[kSoloLR] = lr;
    t[kSoloRL] = rl;
    t[kSoloRR] = rr;
}

void MatrixEngine::configure(const Settings& s) {
    double t[kNumCoefs];
    computeTargets(s, sampleRate, t);
    for (int k = 0; k < kNumCoefs; ++k) {
        Ramp& r = ramps[k];
        if (snap) {
            r.current = r.target = t[k];
            r.step = 0;
            r.remaining = 0;
        } else if (!(t[k] == r.target)) {  // exact; a NaN always differs
            // The step is taken from the value reached, since a change can come mid-glide and a
            // jump to the old target would click.
            r.target = t[k];
            r.remaining = rampSamples;
            r.step = (t[k] - r.current) / rampSamples;
        }
    }
    snap = false;
}

void MatrixEngine::reset(double rate) {
    sampleRate = std::max(rate, 8000.0);
    rampSamples = std::max<int32_t>(1, int32_t(0.01 * sampleRate));
    // Time constant 0.3 s: at 48000 Hz, exp(-1/14400) per sample.
    decay = std::exp(-1.0 / (0.3 * sampleRate));
    bassState = meanSqL = meanSqR = meanLR = peak = 0;
    snap = true;
}

}  // namespace brann

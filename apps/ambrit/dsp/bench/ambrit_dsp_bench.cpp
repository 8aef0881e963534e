// ambrit_dsp_bench: speed of Ambrit's analyses on one core, 48 kHz stereo, as printed figures
// beside their goals. Not a test: nothing here passes or fails.
#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "ambrit/live_analysis.h"
#include "ambrit/loudness.h"
#include "ambrit/onsets.h"
#include "gravenor/loudness_meter.h"

namespace {

constexpr double kRate = 48000;

// The steady clock never steps back, so a change of the system time cannot distort a figure.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A linear congruential generator that wraps at 32 bits, so a seed gives the same samples on each
// run. Dividing by 2^31 and subtracting 1 maps the state to -1..1: state 0 gives -amplitude, 2^31
// gives 0.
std::vector<float> noise(std::size_t n, std::uint32_t seed, double amplitude) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(amplitude * (double(seed) / 2147483648.0 - 1.0));
    }
    return v;
}

// Irregular hits (as in the alignment tests), `delay` seconds of silence first.
void hits(double total, double delay, std::vector<float>& l, std::vector<float>& r) {
    // Only the buffers grow by the delay; the pattern is drawn over n alone. Two calls with the
    // same total therefore produce identical hits, shifted by d samples.
    const std::size_t n = std::size_t(total * kRate), d = std::size_t(delay * kRate);
    l.assign(n + d, 0.0f);
    r.assign(n + d, 0.0f);
    const std::vector<float> hiss = noise(n, 3, 1.0);
    std::uint32_t s = 77;
    for (std::size_t at = 0; at < n;) {
        s = s * 1664525u + 1013904223u;
        // The top two bits choose the sound: 0 is an 80 Hz tone, 1 a 700 Hz tone, and 2 or 3 leave
        // f at 0, which selects the hiss.
        const double f = (s >> 30) == 0 ? 80 : (s >> 30) == 1 ? 700 : 0;
        // A hit lasts at most 9600 samples, by when the envelope has fallen to exp(-4), about
        // 0.018. The second condition cuts a hit at the end of the pattern.
        for (std::size_t i = 0; i < std::size_t(0.2 * kRate) && at + i < n; ++i) {
            const double t = double(i) / kRate, e = std::exp(-20 * t);
            const float v = float(0.3 * e * (f > 0 ? std::sin(2 * M_PI * f * t) : hiss[at + i]));
            // Adds instead of assigning, because the next hit can start after 0.12 s while this
            // one still sounds.
            l[d + at + i] += v;
            r[d + at + i] += 0.8f * v;
        }
        // The next start is 0.12 s to just under 0.57 s later. The uneven gaps keep the pattern
        // from matching itself at a regular shift.
        at += std::size_t((0.12 + double((s >> 8) % 1000) / 1000.0 * 0.45) * kRate);
    }
}

}  // namespace

// Each measurement has its own scope, so its buffers are released before the next begins. Test
// signals are made before the clock starts, and printing results also keeps the measured work from
// being unused.
int main() {
    std::printf("ambrit_dsp_bench: one core, 48 kHz stereo\n");
    {
        const std::size_t n = std::size_t(kRate * 120);
        const auto l = noise(n, 1, 0.3), r = noise(n, 2, 0.3);
        auto m = std::make_unique<gravenor::LoudnessMeter>();
        gravenor::prepare(*m, kRate);
        const float* chans[2] = {l.data(), r.data()};
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < n;) {
            // Feeds up to the end of the meter's current block, or to the end of the signal if
            // that is nearer. The loop relies on ProcessSegment updating blockFill and starting a
            // new block when one is full; otherwise c would become 0 and the loop would not end.
            const std::size_t c = std::min<std::size_t>(std::size_t(m->blockLength - m->blockFill), n - at);
            m->ProcessSegment(chans, 2, std::int32_t(at), std::int32_t(c));
            at += c;
        }
        // Taken before integratedLoudness runs, so the figure covers metering only. 0.12 s for the
        // 120 s signal would be 1000x.
        const double s = seconds(t0);
        std::printf("loudness meter:          %8.0fx real time   (goal at least 1000x; %.1f LUFS)\n", 120 / s,
                    gravenor::integratedLoudness(*m));
    }
    {
        const std::size_t n = std::size_t(kRate * 600);
        const auto l = noise(n, 5, 0.3), r = noise(n, 6, 0.2);
        auto t0 = std::chrono::steady_clock::now();
        const kelvane::LoudnessProfile p = kelvane::analyzeLoudness(l, r, kRate);
        const double ours = seconds(t0);
        // libebur128 takes interleaved frames. The conversion lies between the two timings and
        // counts for neither side.
        std::vector<float> inter(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            inter[2 * i] = l[i];
            inter[2 * i + 1] = r[i];
        }
        t0 = std::chrono::steady_clock::now();
        ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(st, inter.data(), n);
        double I, lra, tp0, tp1;
        ebur128_loudness_global(st, &I);
        ebur128_loudness_range(st, &lra);
        ebur128_true_peak(st, 0, &tp0);
        ebur128_true_peak(st, 1, &tp1);
        ebur128_destroy(&st);
        const double theirs = seconds(t0);
        std::printf("analyzeLoudness 10 min:  %8.3f s            (goal under 2 s; libebur128 I+LRA+TP %.3f s)\n", ours, theirs);
        // Prints both results side by side as a plausibility check. The library gives true peak
        // per channel as a linear value, so the larger one is converted to dB here.
        std::printf("                         I %.2f / %.2f LUFS, LRA %.2f / %.2f LU, TP %.2f / %.2f dBTP\n", p.integrated,
                    I, p.loudnessRange, lra, p.truePeak, 20 * std::log10(std::max(tp0, tp1)));
    }
    {
        const double length = 60;
        const std::size_t n = std::size_t(kRate * length);
        const auto al = noise(n, 7, 0.3), ar = noise(n, 8, 0.3), bl = noise(n, 9, 0.2), br = noise(n, 10, 0.2);
        kelvane::LiveAnalysis live;
        live.analyzerA.prepare(kRate);
        live.analyzerB.prepare(kRate);
        live.settings.band = 2;  // the costliest set-up: four filter stages per channel
        std::vector<kelvane::ScopeTap::Frame> frames(1600);
        std::vector<double> times(1600);
        double busy = 0;
        // Feeds 1600 frames at a time, 1/30 s, which makes 1800 calls for the 60 s.
        for (std::size_t at = 0; at + 1600 <= n; at += 1600) {
            for (std::size_t i = 0; i < 1600; ++i) {
                frames[i] = {al[at + i], ar[at + i], bl[at + i], br[at + i]};
                times[i] = double(at + i) / kRate;
            }
            // Only feed is timed; filling the frames is left out. The sum is set against the
            // signal's length: 2.4 s busy in 60 s would be 4 %.
            const auto t0 = std::chrono::steady_clock::now();
            live.feed(frames, times, true);
            busy += seconds(t0);
        }
        std::printf("both mix analyzers:      %8.2f %% of a core  (goal under 4 %%)\n", 100 * busy / length);
    }
    {
        std::vector<float> al, ar, bl, br;
        hits(300, 0, al, ar);
        // B is A behind 1.5 s of silence, so the true shift is 72,000 samples, against which the
        // printed sample count can be judged.
        hits(300, 1.5, bl, br);
        // The curves are computed before the clock starts: the "onsets" time printed below is that
        // of alignOnsets alone.
        const auto ca = kelvane::onsetCurves(al, ar, kRate, 0.01), cb = kelvane::onsetCurves(bl, br, kRate, 0.01);
        const auto t0 = std::chrono::steady_clock::now();
        const kelvane::AlignResult r = kelvane::alignOnsets(ca, cb, 30);
        const double coarse = seconds(t0);
        // Starts from the coarse offset and goes back to the audio itself. It runs whatever the
        // status, so the total always includes both stages.
        const double refined = kelvane::refineOffsetOnWaveform(al, ar, bl, br, kRate, r.offset, 0.012);
        const double s = seconds(t0);
        std::printf("align 5-minute pair:     %8.3f s            (goal under 0.5 s; onsets %.3f s, refinement %.3f s;\n"
                    "                                               status %d, %.0f samples)\n",
                    s, coarse, s - coarse, r.status, refined * kRate);
    }
    return 0;
}

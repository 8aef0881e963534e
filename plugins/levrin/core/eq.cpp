/*
 * Runs an eight-slot-style chain of equaliser bands over up to two channels, each band able to
 * duck its own gain from measured 28-band levels. Push hands over settings under a small lock;
 * Process adopts them, then works in chunks of up to 32 samples. For each chunk UpdateDynamics
 * writes gain offsets into live_[0], and one of three paths reads them: filters at the host rate
 * (mode 0), the same filters at twice the rate (mode 1), or an FFT kernel with the same magnitude
 * (mode 2). A dry ring delayed to match feeds the neutral fade and band listening. Prepare must
 * follow a change of sample rate.
 */
#include "eq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>

namespace levrin::eq {

namespace {

// Third-octave centres counted from band 15 at 1000 Hz: band 0 lies at 31.25 Hz and band 27 at
// 16000 Hz.
double CentreHz(int k) { return 1000.0 * std::pow(2.0, (k - 15) / 3.0); }

// Power series of the modified Bessel function, used for the Kaiser window in Prepare. Each pass
// turns term into (x/2)^k / k!, whose square is added.
double BesselI0(double x) {
    double sum = 0, term = 1;
    for (int k = 0; k < 30; ++k) {
        if (k > 0) term *= (x / 2) / k;
        sum += term * term;
    }
    return sum;
}

// Log-frequency interpolation through n points, held flat past either end.
template <int n>
float Interpolate(float f, const float (&fs)[n], const float (&vs)[n]) {
    // The negated test also sends a NaN frequency to the first value, so the logarithms below see
    // only positive numbers.
    if (!(f > fs[0])) return vs[0];
    if (f > fs[n - 1]) return vs[n - 1];
    for (int i = 1; i < n; ++i)
        if (f <= fs[i]) return vs[i - 1] + (vs[i] - vs[i - 1]) * std::log(f / fs[i - 1]) / std::log(fs[i] / fs[i - 1]);
    return vs[n - 1];
}

constexpr float kTimeHz[6] = {40, 120, 350, 1200, 4000, 10000};

// Level in dB of a 28-band array over [fl, fh].
float LevelOver(const float* levels, double fl, double fh) {
    double sum = 0;
    bool any = false;
    for (int k = 0; k < 28; ++k) {
        const double fc = CentreHz(k);
        // The factor 1.12 is about a sixth of an octave, so a band counts as soon as its own
        // third-octave range touches the asked one. Powers are added, not decibels: two bands at
        // -20 dB give about -17 dB.
        if (fl < 1.12 * fc && fh > fc / 1.12) {
            sum += std::pow(10.0, levels[k] / 10.0);
            any = true;
        }
    }
    if (!any) {
        // A range beyond the outer bands, or in the sliver between two, touches none; the band
        // nearest its geometric middle stands in, clamped to 0..27.
        const int k = std::clamp(static_cast<int>(std::lround(3 * std::log2(std::sqrt(fl * fh) / 1000) + 15)), 0, 27);
        sum = std::pow(10.0, levels[k] / 10.0);
    }
    return sum > 1e-12 ? static_cast<float>(10 * std::log10(sum)) : -120.0f;
}

void Svf(float& s1, float& s2, float x, float a1, float a2, float a3, float& b, float& l) {
    const float u = x - s2;
    b = a1 * s1 + a2 * u;
    l = s2 + a2 * s1 + a3 * u;
    // The states move only after both outputs are formed from the old ones. The caller keeps s1
    // and s2 between samples, one pair per channel and band.
    s1 = 2 * b - s1;
    s2 = 2 * l - s2;
}

}  // namespace

// Magnitude of the analogue prototype at f, with s = j f / freqHz. It has no bilinear warping, so
// near half the sample rate it departs from what Design gives. Types 1 and 2 are high-pass and
// low-pass and ignore gain; 3 and 4 are low and high shelf, and the rest a bell.
double BandMag(const Band& band, double f, double offsetDb) {
    if (!band.Active()) return 1;
    using C = std::complex<double>;
    const C s(0, f / std::max<double>(band.freqHz, 1));
    const double q = std::max<double>(band.q, 0.1);
    C h;
    if (band.type == 2) {
        h = 1.0 / (s * s + s / q + 1.0);
    } else if (band.type == 1) {
        h = s * s / (s * s + s / q + 1.0);
    } else {
        const double g = band.gainDb + offsetDb;
        if (std::fabs(g) < 1e-5) return 1;
        // A is the square root of the linear gain, since the formulas reach A squared at the
        // bell's peak or the shelf's plateau: 6 dB gives A of about 1.41 and a gain of about 2.
        const double A = std::pow(10.0, g / 40);
        const double u = std::sqrt(A) / q;
        if (band.type == 4)
            h = A * (A * s * s + u * s + 1.0) / (s * s + u * s + A);
        else if (band.type == 3)
            h = A * (s * s + u * s + A) / (A * s * s + u * s + 1.0);
        else
            h = (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0);
    }
    return std::abs(h);
}

// The bands run in series, so their decibels add. A null extra means no offsets, and each band is
// floored at -180 dB to keep the logarithm finite where a pass filter reaches zero.
float CurveDb(const Band* bands, float f, const float* extra) {
    double db = 0;
    for (int i = 0; i < kEqBands; ++i)
        db += 20 * std::log10(std::max(BandMag(bands[i], f, extra ? extra[i] : 0.0), 1e-9));
    return float(db);
}

float DefaultRangeDb(float f) {
    static constexpr float fs[5] = {60, 200, 800, 3000, 9000};
    static constexpr float vs[5] = {-3, -4, -4, -5, -3};
    return Interpolate(f, fs, vs);
}

// Low bands get slower times. Halfway between 40 and 120 Hz on the log scale, about 69 Hz, the
// attack is 37.5 ms.
float AutoAttackMs(float f) {
    static constexpr float vs[6] = {50, 25, 12, 8, 5, 4};
    return Interpolate(f, kTimeHz, vs);
}

float AutoReleaseMs(float f) {
    static constexpr float vs[6] = {300, 220, 160, 120, 100, 80};
    return Interpolate(f, kTimeHz, vs);
}

UnmaskEq::UnmaskEq() {
    fft_.Init(kFftSize);
    Prepare(48000);
}

void UnmaskEq::Prepare(double sampleRate) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 48000;
    float sum = 0;
    // A 63-tap Kaiser-windowed sinc cutting at a quarter of the doubled rate. It is symmetric, so
    // it delays by 31 samples at that rate, and dividing by the sum gives unit gain at zero
    // frequency.
    for (int n = -31; n <= 31; ++n) {
        const double h = n == 0 ? 0.5 : std::sin(n * M_PI / 2) / (n * M_PI);
        const double r = static_cast<double>(n) / 31;
        const double w = BesselI0(8 * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(8);
        halfBand_[n + 31] = static_cast<float>(h * w);
        sum += halfBand_[n + 31];
    }
    for (float& t : halfBand_) t /= sum;
    for (Dyn& d : dyn_) d = Dyn{};
    ClearSignal();
}

// Drops all audio held in filters, blocks and the dry ring, but leaves dyn_ alone, so a change of
// mode keeps the current reduction. The kernel is marked for rebuilding because the rate may have
// changed.
void UnmaskEq::ClearSignal() {
    std::fill(&bandState_[0][0][0], &bandState_[0][0][0] + 2 * kEqBands * 2, 0.0f);
    std::fill(&upHist_[0][0], &upHist_[0][0] + 2 * (kUpHist + 32), 0.0f);
    std::fill(&downHist_[0][0], &downHist_[0][0] + 2 * (kTaps - 1 + 64), 0.0f);
    inBlock_.fill({});
    outBlock_.fill({});
    overlap_.fill({});
    work_.fill({});
    blockPos_ = 0;
    std::fill(&dryRing_[0][0], &dryRing_[0][0] + 2 * kFftSize, 0.0f);
    dryPos_ = 0;
    kernelDirty_ = true;
}

void UnmaskEq::Push(const State& state) {
    // The writer spins until the lock is free; the other side holds it only for a copy. Several
    // pushes between two Process calls leave just the last state to adopt.
    while (pendingLock_.exchange(true, std::memory_order_acquire)) {
    }
    pending_ = state;
    pendingSeq_.fetch_add(1, std::memory_order_relaxed);
    pendingLock_.store(false, std::memory_order_release);
}

void UnmaskEq::AdoptPending() {
    if (pendingSeq_.load(std::memory_order_relaxed) == adoptedSeq_) return;
    // One try only: if a writer holds the lock, the old settings stay for this call and the next
    // Process tries again, so the audio path never waits.
    if (pendingLock_.exchange(true, std::memory_order_acquire)) return;
    const State next = pending_;
    adoptedSeq_ = pendingSeq_.load(std::memory_order_relaxed);
    pendingLock_.store(false, std::memory_order_release);
    if (next.mode != active_.mode) ClearSignal();
    for (int b = 0; b < kEqBands; ++b) {
        const Band& o = active_.bands[b];
        const Band& n = next.bands[b];
        if (o.used != n.used || o.on != n.on || o.type != n.type)
            for (int ch = 0; ch < 2; ++ch) bandState_[ch][b][0] = bandState_[ch][b][1] = 0;
        // A new key restarts the level followers, but the reduction is carried over so that the
        // band's gain does not jump.
        if (o.keySlot != n.keySlot) {
            const float keep = dyn_[b].reduction;
            dyn_[b] = Dyn{};
            dyn_[b].reduction = keep;
        }
    }
    active_ = next;
    // A non-finite amount counts as 1. It scales gain and range alike: at 0.5, a gain of +2 dB and
    // a range of -6 dB become +1 and -3. Pass filters have no gain and are untouched.
    const float a = std::clamp(std::isfinite(next.amount) ? next.amount : 1.0f, 0.0f, 1.0f);
    for (Band& b : active_.bands) {
        b.gainDb *= a;
        b.rangeDb *= a;
    }
    kernelDirty_ = true;
}

// Turns a band into state-variable coefficients, with the output mixed as m0 * input + m1 *
// band-pass + m2 * low-pass. The frequency is held below half the rate, where the tangent would
// blow up. The rate must be that of the samples filtered, hence the doubled one in mode 1.
Coefficients UnmaskEq::Design(const Band& band, float offset, double rate) const {
    double g = std::tan(M_PI * std::min<double>(band.freqHz, 0.49 * rate) / rate);
    const double q = std::max<double>(band.q, 0.1);
    double k = 1 / q;
    const double A = std::pow(10.0, (offset + band.gainDb) / 40.0);
    double m0 = 1, m1 = 0, m2 = 0;
    switch (band.type) {
        case 1: m0 = 1; m1 = -k; m2 = -1; break;
        case 2: m0 = 0; m1 = 0; m2 = 1; break;
        case 3: g /= std::sqrt(A); m0 = 1; m1 = k * (A - 1); m2 = A * A - 1; break;
        case 4: g *= std::sqrt(A); m0 = A * A; m1 = k * (1 - A) * A; m2 = 1 - A * A; break;
        default: k = 1 / (q * A); m0 = 1; m1 = k * (A * A - 1); m2 = 0; break;
    }
    Coefficients c;
    const double a1 = 1 / (1 + g * (g + k));
    c.a1 = static_cast<float>(a1);
    c.a2 = static_cast<float>(g * a1);
    c.a3 = static_cast<float>(g * g * a1);
    c.m0 = static_cast<float>(m0);
    c.m1 = static_cast<float>(m1);
    c.m2 = static_cast<float>(m2);
    return c;
}

// Called once per chunk before any filtering, as the paths read live_[0]. Time constants are
// converted for the chunk length n, so a short last chunk moves the followers by proportionally
// less.
void UnmaskEq::UpdateDynamics(int n, const float* own, const float* const* key) {
    const double dt = n / sampleRate_;
    auto cf = [dt](double tau) { return static_cast<float>(1 - std::exp(-dt / tau)); };
    const float c3 = cf(3), c5ms = cf(0.005), c300 = cf(0.3), c1 = cf(1), c2 = cf(2);
    for (int b = 0; b < kEqBands; ++b) {
        const Band& band = active_.bands[b];
        Dyn& d = dyn_[b];
        const bool driven = band.Active() && band.dynamic && (band.type == 0 || band.type == 3 || band.type == 4) && own;
        float target = 0, T = 0;
        if (driven) {
            double w = 1;
            if (band.type == 0) {
                // Bandwidth of a bell in octaves from its Q: Q = 1 gives about 1.39, so at 1000 Hz
                // the level is taken over about 618 to 1618 Hz. Shelves use one octave around
                // their corner.
                w = 2 * std::asinh(1 / (2 * std::max(band.q, 0.05f))) / std::log(2.0);
                w = std::clamp(w, 1.0 / 3, 3.0);
            }
            const double fl = band.freqHz * std::pow(2.0, -w / 2), fh = band.freqHz * std::pow(2.0, w / 2);
            auto follow = [&](float L) {
                // Below -150 means nothing heard yet, so the first level is taken at once instead
                // of climbing for seconds. Callers skip levels at or under -70 dB, so pauses do
                // not pull the average down.
                d.longTerm = d.longTerm < -150 ? L : d.longTerm + (L - d.longTerm) * c3;
            };
            if (band.keySlot < 0) {
                const float S = LevelOver(own, fl, fh);
                const bool sounding = S > -70;
                if (sounding) follow(S);
                d.fast += (S - d.fast) * c5ms;
                d.slow += (S - d.slow) * c300;
                if (sounding) d.crest += (std::max(d.fast - d.slow, 0.0f) - d.crest) * c1;
                T = band.autoThreshold ? (d.longTerm < -150 ? -40.0f : std::clamp(d.longTerm, -70.0f, -6.0f)) : band.thresholdDb;
                if (sounding) {
                    const float x = S - T;
                    // Soft knee 6 dB wide around the threshold, then 0.6 dB of cut per dB over.
                    // Both pieces give 1.8 dB with equal slope at x = 3. At x = 6 the cut is 3.6
                    // dB, which a range of -3 limits to 3.
                    const float cut = x <= -3 ? 0.0f : x < 3 ? 0.05f * (x + 3) * (x + 3) : 0.6f * x;
                    target = band.rangeDb < 0 ? std::min(cut, -band.rangeDb) : 0.0f;
                }
            } else {
                const float* kl = key ? key[b] : nullptr;
                const float J = kl ? LevelOver(kl, fl, fh) : -120.0f;
                if (J > -70) follow(J);
                d.fast += (J - d.fast) * c5ms;
                d.slow += (J - d.slow) * c300;
                if (J > -70) d.crest += (std::max(d.fast - d.slow, 0.0f) - d.crest) * c1;
                // The automatic threshold sits 12 dB under the key's long-term level, so the key
                // counts as present through its quieter passages.
                T = band.autoThreshold ? (d.longTerm < -150 ? -52.0f : std::clamp(d.longTerm - 12, -70.0f, -10.0f))
                                       : band.thresholdDb;
                const float X = LevelOver(own, fl, fh);
                if (kl && X > -70) {
                    const float wk = std::clamp((J - T) / 6, 0.0f, 1.0f);
                    // Aims to bring this track 6 dB below the key, within the range. With X = -20
                    // and J = -18 that asks for 4 dB; wk fades it in smoothly as the key rises
                    // from T to T + 6, giving 2 dB halfway.
                    const float u = band.rangeDb < 0 ? std::clamp(X - J + 6, 0.0f, -band.rangeDb) : 0.0f;
                    target = (3 - 2 * wk) * wk * wk * u;
                }
            }
        }
        const float A = band.autoAttack ? AutoAttackMs(band.freqHz) : band.attackMs;
        // Peaky material releases faster: a crest of 3 dB leaves the table time as it is, and 9 dB
        // or more halves it.
        const float R = band.autoRelease
                            ? AutoReleaseMs(band.freqHz) * std::clamp(std::pow(2.0f, (3 - d.crest) / 6), 0.5f, 2.0f)
                            : band.releaseMs;
        const float tau = std::max(d.reduction < target ? A : R, 0.5f);
        d.reduction += (target - d.reduction) * static_cast<float>(1 - std::exp(-dt / (tau * 0.001)));
        if (d.reduction < 1e-4f) d.reduction = 0;
        if (target > 0.05f) d.average += (d.reduction - d.average) * c2;
        // Reduction is kept positive but published as a negative offset. Slot 0 drives the filters
        // and the kernel; the threshold slot keeps its last value while the band is not driven.
        live_[0][b] = -d.reduction;
        live_[1][b] = -d.reduction;
        live_[2][b] = -d.average;
        if (driven) live_[3][b] = T;
        live_[4][b] = R;
    }
}

void UnmaskEq::RunBands(float* const* x, int c, int n, double rate) {
    for (int b = 0; b < kEqBands; ++b) {
        const Band& band = active_.bands[b];
        if (!band.Active()) continue;
        // Coefficients are fixed for the whole call, so the gain moves in steps of one chunk,
        // shared by both channels.
        const Coefficients k = Design(band, live_[0][b], rate);
        for (int ch = 0; ch < c; ++ch) {
            float s1 = bandState_[ch][b][0], s2 = bandState_[ch][b][1];
            float* p = x[ch];
            for (int j = 0; j < n; ++j) {
                float bp, lp;
                const float in = p[j];
                Svf(s1, s2, in, k.a1, k.a2, k.a3, bp, lp);
                p[j] = k.m0 * in + k.m1 * bp + k.m2 * lp;
            }
            // A non-finite state would feed back into every later sample; clearing it lets the
            // band recover on the next call.
            bandState_[ch][b][0] = std::isfinite(s1) ? s1 : 0.0f;
            bandState_[ch][b][1] = std::isfinite(s2) ? s2 : 0.0f;
        }
    }
}

// The filter's sums over a history in ascending tap order, for four outputs at a time: four
// independent chains of additions in flight, each adding the same products in the same order
// as a sum of its own.
namespace {
// Reads backwards from last, so Taps - 1 older samples must lie before it. An outStride of 2 lets
// two calls interleave their results.
template <int Taps, int Stride>
void FirSums(const float* h, const float* last, int count, int step, float* out, int outStride) {
    // out[o * outStride] = sum over t of h[t * Stride] * last[o * step - t]
    int o = 0;
    for (; o + 4 <= count; o += 4) {
        const float* p0 = last + o * step;
        const float* p1 = p0 + step;
        const float* p2 = p1 + step;
        const float* p3 = p2 + step;
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int t = 0; t < Taps; ++t) {
            const float c = h[t * Stride];
            a0 += c * p0[-t];
            a1 += c * p1[-t];
            a2 += c * p2[-t];
            a3 += c * p3[-t];
        }
        out[o * outStride] = a0;
        out[(o + 1) * outStride] = a1;
        out[(o + 2) * outStride] = a2;
        out[(o + 3) * outStride] = a3;
    }
    for (; o < count; ++o) {
        const float* p = last + o * step;
        float a = 0;
        for (int t = 0; t < Taps; ++t) a += h[t * Stride] * p[-t];
        out[o * outStride] = a;
    }
}
}  // namespace

void UnmaskEq::ProcessOversampled(float* const* x, int c, int n) {
    // Holds two samples per input, which limits n to 32, the chunk size of Process.
    float up[2][64];
    const float* h = halfBand_.data();
    for (int ch = 0; ch < c; ++ch) {
        // Polyphase upsampler: the even outputs take the even taps, the odd outputs the odd taps.
        float* hist = upHist_[ch];
        // Doubled because inserting a zero between samples halves the level after the filter.
        for (int j = 0; j < n; ++j) hist[kUpHist + j] = 2 * x[ch][j];
        const float* cur = hist + kUpHist;  // cur[j - m]: input j - m
        FirSums<kUpHist + 1, 2>(h, cur, n, 1, up[ch], 2);
        FirSums<kUpHist, 2>(h + 1, cur, n, 1, up[ch] + 1, 2);
        std::memmove(hist, hist + n, sizeof(float) * kUpHist);
    }
    float* ptr[2] = {up[0], up[1]};
    RunBands(ptr, c, 2 * n, 2 * sampleRate_);
    for (int ch = 0; ch < c; ++ch) {
        float* hist = downHist_[ch];
        std::memcpy(hist + kTaps - 1, up[ch], sizeof(float) * size_t(2 * n));
        // Every second upsampled sample is kept.
        FirSums<kTaps, 1>(h, hist + kTaps - 1, n, 2, x[ch], 1);
        std::memmove(hist, hist + 2 * n, sizeof(float) * (kTaps - 1));
    }
}

void UnmaskEq::DesignKernel() {
    bool rebuild = kernelDirty_;
    // Redesign is costly, so dynamic changes count only once an active band has moved more than
    // 0.05 dB from the gain in the current kernel.
    for (int b = 0; b < kEqBands && !rebuild; ++b)
        if (active_.bands[b].Active() && std::fabs(live_[0][b] - kernelGains_[b]) > 0.05f) rebuild = true;
    if (!rebuild) return;
    kernelDirty_ = false;
    for (int b = 0; b < kEqBands; ++b) kernelGains_[b] = live_[0][b];
    for (int i = 0; i <= kBlock; ++i) {
        const double f = std::max(i * sampleRate_ / kFftSize, 1.0);
        double m = 1;
        for (int b = 0; b < kEqBands; ++b)
            if (active_.bands[b].Active()) m *= BandMag(active_.bands[b], f, live_[0][b]);
        magnitude_[i] = m;
    }
    auto& w = kernel_;  // used as scratch before it becomes the kernel spectrum
    for (int i = 0; i <= kBlock; ++i) w[i] = {static_cast<float>(magnitude_[i]), 0};
    // Mirroring the real spectrum makes the impulse real and symmetric around index 0.
    for (int i = 1; i < kBlock; ++i) w[kFftSize - i] = w[i];
    fft_.Inverse(w.data());
    std::array<float, kBlock + 1> h;
    for (int i = 0; i <= kBlock; ++i) {
        const double win = 0.42 - 0.5 * std::cos(2 * M_PI * i / kBlock) + 0.08 * std::cos(4 * M_PI * i / kBlock);
        // Rotates the impulse so its centre falls at tap 1024, taking the negative times from the
        // end of the buffer, and tapers it with a Blackman window. This shift is the kernel's
        // delay.
        h[i] = static_cast<float>(w[(i - 1024 + kFftSize) % kFftSize].re * win);
    }
    for (int i = 0; i < kFftSize; ++i) w[i] = {i <= kBlock ? h[i] : 0.0f, 0};
    fft_.Forward(w.data());
}

void UnmaskEq::ProcessLinear(float* const* x, int c, int n) {
    for (int j = 0; j < n; ++j) {
        // The output is read before this slot takes new input, so samples leave one block after
        // they enter. Left travels as the real part and right as the imaginary part: the kernel is
        // real, so one transform filters both without mixing them.
        const phase::Complexf out = outBlock_[blockPos_];
        const float l = x[0][j];
        const float r = c > 1 ? x[1][j] : 0.0f;
        x[0][j] = out.re;
        if (c > 1) x[1][j] = out.im;
        inBlock_[blockPos_] = {l, r};
        if (++blockPos_ < kBlock) continue;
        blockPos_ = 0;
        DesignKernel();
        for (int i = 0; i < kBlock; ++i) {
            work_[i] = inBlock_[i];
            work_[kBlock + i] = {};
        }
        fft_.Forward(work_.data());
        for (int i = 0; i < kFftSize; ++i) {
            const phase::Complexf a = work_[i], k = kernel_[i];
            work_[i] = {a.re * k.re - a.im * k.im, a.re * k.im + a.im * k.re};
        }
        fft_.Inverse(work_.data());
        for (int i = 0; i < kBlock; ++i) {
            // Overlap-add: the first half completes the previous block's tail, and the second half
            // is kept for the next block. The zeros after the input leave room for that tail.
            outBlock_[i] = {overlap_[i].re + work_[i].re, overlap_[i].im + work_[i].im};
            overlap_[i] = work_[kBlock + i];
        }
    }
}

void UnmaskEq::Process(float* const* io, int channels, int frames, const float* own, const float* const* key) {
    AdoptPending();
    const int c = std::clamp(channels, 0, 2);
    bool anyUsed = false;
    for (const Band& b : active_.bands) anyUsed = anyUsed || b.used;
    // With no band used, mode 0 leaves the audio untouched. The other modes keep running, since
    // their output is delayed even when flat.
    if (!anyUsed && active_.mode == 0) {
        live_[1].fill(0);
        return;
    }
    const int mode = active_.mode;
    // Read offset into the dry ring; on a ring of 4096 the delay is 4096 - D. Mode 1 needs 31
    // samples (two filters of 31 at the doubled rate), mode 2 needs 3072 (a block of 2048 plus
    // 1024 for the kernel), and mode 0 none.
    const int D = mode == 1 ? 4065 : mode == 2 ? 1024 : 4096;
    float dry[2][32];
    for (int at = 0; at < frames; at += 32) {
        const int n = std::min(32, frames - at);
        UpdateDynamics(n, own, key);
        float* x[2] = {c > 0 ? io[0] + at : nullptr, c > 1 ? io[1] + at : nullptr};
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < n; ++j) {
                dryRing_[i][(dryPos_ + j) % kFftSize] = x[i][j];
                dry[i][j] = dryRing_[i][(dryPos_ + j + D) % kFftSize];
            }
        dryPos_ = (dryPos_ + n) % kFftSize;
        if (c > 0) {
            if (mode == 2) ProcessLinear(x, c, n);
            else if (mode == 1) ProcessOversampled(x, c, n);
            else RunBands(x, c, n, sampleRate_);
        }
        const float t = neutral ? 1.0f : 0.0f;
        // Fades linearly between processed and delayed dry sound over 50 ms, 2400 samples at 48
        // kHz. The second test keeps a finished fade applied while neutral stays on.
        if (dryMix != t || dryMix > 0) {
            const float step = static_cast<float>(1 / std::max(0.05 * sampleRate_, 1.0));
            for (int j = 0; j < n; ++j) {
                dryMix = dryMix < t ? std::min(t, dryMix + step) : std::max(t, dryMix - step);
                for (int i = 0; i < c; ++i) x[i][j] += (dry[i][j] - x[i][j]) * dryMix;
            }
        }
        const int lb = active_.listenBand;
        if (lb >= 0 && lb < kEqBands && active_.bands[lb].Active()) {
            const Band& band = active_.bands[lb];
            if (lb != listenBandNow_) {
                listenState_[0][0] = listenState_[0][1] = listenState_[1][0] = listenState_[1][1] = 0;
                listenBandNow_ = lb;
            }
            const double g = std::tan(M_PI * std::min<double>(band.freqHz, 0.45 * sampleRate_) / sampleRate_);
            const double k = 1 / std::max<double>(band.q, 0.3);
            const double a1 = 1 / (1 + g * (g + k));
            const float fa1 = static_cast<float>(a1), fa2 = static_cast<float>(g * a1), fa3 = static_cast<float>(g * g * a1);
            const float fk = static_cast<float>(k);
            for (int i = 0; i < c; ++i)
                for (int j = 0; j < n; ++j) {
                    float bp, lp;
                    const float d = dry[i][j];
                    Svf(listenState_[i][0], listenState_[i][1], d, fa1, fa2, fa3, bp, lp);
                    // Plays the region the band acts on, taken from the dry signal: below the
                    // corner for a high-pass or low shelf, above it for a low-pass or high shelf.
                    // For a bell, the factor fk gives the band-pass unit gain at its centre.
                    if (band.type == 1 || band.type == 3) x[i][j] = lp;
                    else if (band.type == 2 || band.type == 4) x[i][j] = d - fk * bp - lp;
                    else x[i][j] = fk * bp;
                }
        } else {
            // Forgetting the band makes the next listen start from cleared filter states.
            listenBandNow_ = -1;
        }
    }
}

}  // namespace levrin::eq

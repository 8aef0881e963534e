// Built with -ffp-contract=off, like true_peak.cpp: the readings must round as the
// library's scalar code does.
#include "windowed_loudness.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMSEL_X86 1
#endif

namespace tamsel::core {
namespace {

// The library's default channel roles: 1 left, 2 right, 3 centre, 4/5 surrounds, 0 unused.
int roleOf(std::uint32_t channel, std::uint32_t channels) {
    if (channels == 4) {
        static constexpr int four[] = {1, 2, 4, 5};
        return four[channel];
    }
    if (channels == 5) {
        static constexpr int five[] = {1, 2, 3, 4, 5};
        return five[channel];
    }
    static constexpr int any[] = {1, 2, 3, 0, 4, 5};
    return channel < 6 ? any[channel] : 0;
}

// acc[k] += p[k][j]^2 for j = 0 .. n-1 in that order, for each of the eight lanes.
static_assert(WindowedLoudness::kLanes == 8, "the summing loops are written for eight lanes");

void sumSquares(const double* const* p, std::size_t n, double* acc) {
    double a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3], a4 = acc[4], a5 = acc[5], a6 = acc[6], a7 = acc[7];
    for (std::size_t j = 0; j < n; ++j) {
        const double x0 = p[0][j], x1 = p[1][j], x2 = p[2][j], x3 = p[3][j];
        const double x4 = p[4][j], x5 = p[5][j], x6 = p[6][j], x7 = p[7][j];
        a0 += x0 * x0;
        a1 += x1 * x1;
        a2 += x2 * x2;
        a3 += x3 * x3;
        a4 += x4 * x4;
        a5 += x5 * x5;
        a6 += x6 * x6;
        a7 += x7 * x7;
    }
    acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3, acc[4] = a4, acc[5] = a5, acc[6] = a6, acc[7] = a7;
}

#ifdef TAMSEL_X86
// The same sums with four lanes to a register: four frames of four lanes are read as rows
// and turned into columns, so each lane still adds its squares one frame after another.
__attribute__((target("avx"))) void sumSquaresAvx(const double* const* p, std::size_t n, double* acc) {
    __m256d lo = _mm256_loadu_pd(acc), hi = _mm256_loadu_pd(acc + 4);
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        for (int half = 0; half < 2; ++half) {
            const double* const* q = p + 4 * half;
            const __m256d r0 = _mm256_loadu_pd(q[0] + j), r1 = _mm256_loadu_pd(q[1] + j);
            const __m256d r2 = _mm256_loadu_pd(q[2] + j), r3 = _mm256_loadu_pd(q[3] + j);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            const __m256d c0 = _mm256_permute2f128_pd(t0, t2, 0x20), c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
            const __m256d c2 = _mm256_permute2f128_pd(t0, t2, 0x31), c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
            __m256d a = half ? hi : lo;
            a = _mm256_add_pd(a, _mm256_mul_pd(c0, c0));
            a = _mm256_add_pd(a, _mm256_mul_pd(c1, c1));
            a = _mm256_add_pd(a, _mm256_mul_pd(c2, c2));
            a = _mm256_add_pd(a, _mm256_mul_pd(c3, c3));
            (half ? hi : lo) = a;
        }
    }
    _mm256_storeu_pd(acc, lo);
    _mm256_storeu_pd(acc + 4, hi);
    if (j < n) {
        const double* rest[8];
        for (int k = 0; k < 8; ++k) rest[k] = p[k] + j;
        sumSquares(rest, n - j, acc);
    }
}
#endif

void sumSquaresBest(const double* const* p, std::size_t n, double* acc) {
#ifdef TAMSEL_X86
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return sumSquaresAvx(p, n, acc);
#endif
    sumSquares(p, n, acc);
}

}  // namespace

WindowedLoudness::WindowedLoudness(std::uint32_t channels, std::uint32_t rate, std::vector<std::uint32_t> own,
                                   bool gatingBlocks)
    : channels_(channels), gating_(gatingBlocks) {
    const std::size_t per100ms = (std::size_t(rate) + 5) / 10;
    per100ms_ = per100ms;
    ringFrames_ = std::size_t(rate) * 3000 / 1000;
    if (ringFrames_ % per100ms) ringFrames_ += per100ms - ringFrames_ % per100ms;
    windows_[Momentary].frames = per100ms * 4;
    windows_[ShortTerm].frames = per100ms * 30;
    windows_[GatingBlock].frames = per100ms * 4;
    windows_[RangeBlock].frames = per100ms * 30;
    nextBlock_ = per100ms * 4;
    // Room for readings up to four seconds old: the 3 s blocks of the loudness range,
    // one a second, are then summed a few at a time.
    capacity_ = ringFrames_ + 4 * std::size_t(rate);

    // K-weighting: a high shelf and a high pass, as the library computes them.
    double f0 = 1681.974450955533;
    double G = 3.999843853973347;
    double Q = 0.7071752369554196;
    double K = std::tan(M_PI * f0 / (double)rate);
    double Vh = std::pow(10.0, G / 20.0);
    double Vb = std::pow(Vh, 0.4996667741545416);
    double pb[3] = {0.0, 0.0, 0.0};
    double pa[3] = {1.0, 0.0, 0.0};
    double rb[3] = {1.0, -2.0, 1.0};
    double ra[3] = {1.0, 0.0, 0.0};
    double a0 = 1.0 + K / Q + K * K;
    pb[0] = (Vh + Vb * K / Q + K * K) / a0;
    pb[1] = 2.0 * (K * K - Vh) / a0;
    pb[2] = (Vh - Vb * K / Q + K * K) / a0;
    pa[1] = 2.0 * (K * K - 1.0) / a0;
    pa[2] = (1.0 - K / Q + K * K) / a0;
    f0 = 38.13547087602444;
    Q = 0.5003270373238773;
    K = std::tan(M_PI * f0 / (double)rate);
    ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
    ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
    b_[0] = pb[0] * rb[0];
    b_[1] = pb[0] * rb[1] + pb[1] * rb[0];
    b_[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    b_[3] = pb[1] * rb[2] + pb[2] * rb[1];
    b_[4] = pb[2] * rb[2];
    a_[0] = pa[0] * ra[0];
    a_[1] = pa[0] * ra[1] + pa[1] * ra[0];
    a_[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    a_[3] = pa[1] * ra[2] + pa[2] * ra[1];
    a_[4] = pa[2] * ra[2];

    state_.assign(5, {0.0, 0.0, 0.0, 0.0, 0.0});
    for (std::uint32_t c = 0; c < channels; ++c) {
        const int role = roleOf(c, channels);
        if (!role) continue;
        if (!own.empty() && std::find(own.begin(), own.end(), c) == own.end()) continue;
        own_.push_back(c);
        slot_.push_back(role - 1);
        weight_.push_back(role == 4 || role == 5 ? 1.41 : 1.0);
        history_.emplace_back(capacity_, 0.0);
    }
    lap_.assign(own_.size(), 0.0);
    for (auto& w : windows_) {
        w.pending.reserve(kLanes);
        w.laps.reserve(kLanes * own_.size());
    }
}

void WindowedLoudness::filter(const float* samples, std::size_t frames) {
#ifdef TAMSEL_X86
    // The library filters with flush-to-zero on.
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | _MM_FLUSH_ZERO_ON);
#endif
    // Each sample waits on the one before through a chain of five operations; two
    // channels filtered in one loop keep two such chains in flight. Each channel's own
    // arithmetic is unchanged.
    // Alongside, each channel's squares are summed from the start of the ring's current
    // lap: the first part of every reading whose window reaches into the last lap, which
    // the library also sums first and from zero.
    const std::size_t count = own_.size();
    const std::size_t start = std::size_t(total_ % capacity_);
    const std::size_t lapStart = std::size_t(total_ % ringFrames_);
    std::size_t u = 0;
    for (; u + 2 <= count; u += 2) {
        auto& s0 = state_[std::size_t(slot_[u])];
        auto& s1 = state_[std::size_t(slot_[u + 1])];
        double p0 = s0[1], p1 = s0[2], p2 = s0[3], p3 = s0[4];
        double q0 = s1[1], q1 = s1[2], q2 = s1[3], q3 = s1[4];
        double* out0 = history_[u].data();
        double* out1 = history_[u + 1].data();
        const float* x0 = samples + own_[u];
        const float* x1 = samples + own_[u + 1];
        double l0 = lap_[u], l1 = lap_[u + 1];
        std::size_t at = start, lap = lapStart;
        for (std::size_t i = 0; i < frames; ++i) {
            const double v0 = (double)x0[i * channels_] - a_[1] * p0 - a_[2] * p1 - a_[3] * p2 - a_[4] * p3;
            const double w0 = (double)x1[i * channels_] - a_[1] * q0 - a_[2] * q1 - a_[3] * q2 - a_[4] * q3;
            const double y0 = b_[0] * v0 + b_[1] * p0 + b_[2] * p1 + b_[3] * p2 + b_[4] * p3;
            const double y1 = b_[0] * w0 + b_[1] * q0 + b_[2] * q1 + b_[3] * q2 + b_[4] * q3;
            out0[at] = y0;
            out1[at] = y1;
            if (lap == 0) l0 = l1 = 0.0;
            l0 += y0 * y0;
            l1 += y1 * y1;
            p3 = p2, p2 = p1, p1 = p0, p0 = v0;
            q3 = q2, q2 = q1, q1 = q0, q0 = w0;
            if (++at == capacity_) at = 0;
            if (++lap == ringFrames_) lap = 0;
        }
        s0 = {p0, p0, p1, p2, p3};
        s1 = {q0, q0, q1, q2, q3};
        lap_[u] = l0;
        lap_[u + 1] = l1;
    }
    for (; u < count; ++u) {
        auto& st = state_[std::size_t(slot_[u])];
        double p0 = st[1], p1 = st[2], p2 = st[3], p3 = st[4];
        double* out = history_[u].data();
        const float* x = samples + own_[u];
        double l = lap_[u];
        std::size_t at = start, lap = lapStart;
        for (std::size_t i = 0; i < frames; ++i) {
            const double v0 = (double)x[i * channels_] - a_[1] * p0 - a_[2] * p1 - a_[3] * p2 - a_[4] * p3;
            const double y = b_[0] * v0 + b_[1] * p0 + b_[2] * p1 + b_[3] * p2 + b_[4] * p3;
            out[at] = y;
            if (lap == 0) l = 0.0;
            l += y * y;
            p3 = p2, p2 = p1, p1 = p0, p0 = v0;
            if (++at == capacity_) at = 0;
            if (++lap == ringFrames_) lap = 0;
        }
        st = {p0, p0, p1, p2, p3};
        lap_[u] = l;
    }
#ifdef TAMSEL_X86
    _mm_setcsr(csr);
#endif
}

void WindowedLoudness::add(const float* samples, std::size_t frames) {
    while (frames > 0) {
        // Never overwrite history a waiting reading still needs, and stop at each point
        // where the library takes a gating block.
        std::size_t n = std::min<std::size_t>(frames, capacity_ - ringFrames_);
        if (gating_) n = std::size_t(std::min<std::uint64_t>(n, nextBlock_ - total_));
        for (auto& w : windows_)
            if (!w.pending.empty() && total_ + n > w.pending.front() - ringFrames_ + capacity_) flush(w);
        filter(samples, n);
        total_ += n;
        samples += n * channels_;
        frames -= n;
        if (gating_ && total_ == nextBlock_) {
            take(GatingBlock);
            // The library's 3 s blocks: at 3 s, then every second.
            if (total_ >= 30 * per100ms_ && (total_ - 30 * per100ms_) % (10 * per100ms_) == 0) take(RangeBlock);
            nextBlock_ += per100ms_;
        }
    }
}

bool WindowedLoudness::counted(std::uint32_t channel, std::uint32_t channels) { return roleOf(channel, channels) != 0; }

void WindowedLoudness::take(Window w) {
    windows_[w].pending.push_back(total_);
    windows_[w].laps.insert(windows_[w].laps.end(), lap_.begin(), lap_.end());
    if (windows_[w].pending.size() == kLanes) flush(windows_[w]);
}

void WindowedLoudness::mark(Window w) { take(w); }

void WindowedLoudness::finish() {
    for (auto& w : windows_) flush(w);
}

std::vector<double> WindowedLoudness::energies(const std::vector<const WindowedLoudness*>& parts, Window w) {
    std::vector<double> out;
    if (parts.empty() || parts.front()->own_.empty()) return out;
    const WindowedLoudness& first = *parts.front();
    const std::size_t n = first.windows_[w].sums.size() / first.own_.size();
    // Which part follows each channel, and where its sums stand.
    struct Source {
        const std::vector<double>* sums = nullptr;
        std::size_t at = 0, stride = 0;
    };
    std::vector<Source> byChannel(first.channels_);
    for (const WindowedLoudness* p : parts)
        for (std::size_t u = 0; u < p->own_.size(); ++u)
            byChannel[p->own_[u]] = {&p->windows_[w].sums, u, p->own_.size()};
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (const Source& s : byChannel)
            if (s.sums) sum += (*s.sums)[i * s.stride + s.at];
        out.push_back(sum / (double)first.windows_[w].frames);
    }
    return out;
}

std::vector<double> WindowedLoudness::readings(Window w) {
    finish();
    std::vector<double> out = energies({this}, w);
    for (double& e : out) e = e <= 0.0 ? -HUGE_VAL : loudnessOf(e);
    return out;
}

double loudnessOf(double energy) { return 10 * (std::log(energy) / std::log(10.0)) - 0.691; }

namespace {

// The library's gates, computed at run time by the same pow as its own.
struct Gates {
    double absolute, relative, minusTwenty;
    Gates() {
        volatile double ten = 10.0;
        absolute = std::pow(ten, (-70.0 + 0.691) / 10.0);
        relative = std::pow(ten, -10.0 / 10.0);
        minusTwenty = std::pow(ten, -20.0 / 10.0);
    }
};
const Gates& gates() {
    static const Gates g;
    return g;
}

}  // namespace

double gatedLoudness(const std::vector<double>& blockEnergies) {
    const Gates& g = gates();
    double threshold = 0.0;
    std::size_t count = 0;
    for (double e : blockEnergies)
        if (e >= g.absolute) {
            ++count;
            threshold += e;
        }
    if (!count) return -HUGE_VAL;
    threshold /= (double)count;
    threshold *= g.relative;
    double sum = 0.0;
    count = 0;
    for (double e : blockEnergies)
        if (e >= g.absolute && e >= threshold) {
            ++count;
            sum += e;
        }
    if (!count) return -HUGE_VAL;
    sum /= (double)count;
    return loudnessOf(sum);
}

double loudnessRange(const std::vector<double>& blockEnergies) {
    const Gates& g = gates();
    std::vector<double> v;
    v.reserve(blockEnergies.size());
    for (double e : blockEnergies)
        if (e >= g.absolute) v.push_back(e);
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    double power = 0.0;
    for (double e : v) power += e;
    power /= (double)v.size();
    const double gate = g.minusTwenty * power;
    std::size_t from = 0;
    while (from < v.size() && v[from] < gate) ++from;
    const std::size_t m = v.size() - from;
    if (!m) return 0.0;
    const double high = v[from + (std::size_t)((m - 1) * 0.95 + 0.5)];
    const double low = v[from + (std::size_t)((m - 1) * 0.1 + 0.5)];
    return loudnessOf(high) - loudnessOf(low);
}

void WindowedLoudness::flush(Readings& r) {
    if (r.pending.empty()) return;
    const std::size_t blockFrames = r.frames;
    const std::size_t lanes = r.pending.size();
    // The library sums its ring from position 0 up: first the newest frames of the
    // current lap, then the older ones of the last lap. In stream frames that is up to
    // two runs per reading; a frame before the stream start reads as 0.
    struct Run {
        std::int64_t first;
        std::size_t length;
    };
    // Where the first run is the current lap up to the reading, its sum was kept when the
    // reading was marked, and only the older frames are left to add.
    std::array<std::array<Run, 2>, kLanes> runs{};
    std::array<bool, kLanes> fromLap{};
    std::size_t longest = 0;
    for (std::size_t k = 0; k < kLanes; ++k) {
        const std::int64_t T = std::int64_t(r.pending[std::min(k, lanes - 1)]);
        const std::int64_t idx = T % std::int64_t(ringFrames_);
        const std::int64_t block = std::int64_t(blockFrames);
        if (idx == 0 && block == std::int64_t(ringFrames_)) {
            // The window is the lap just completed, whose sum is kept whole.
            fromLap[k] = true;
            runs[k][0] = {T, 0};
            runs[k][1] = {T, 0};
        } else if (idx < block) {
            fromLap[k] = idx > 0;
            runs[k][0] = {T - idx, fromLap[k] ? 0 : std::size_t(idx)};
            runs[k][1] = {T - block, std::size_t(block - idx)};
        } else {
            runs[k][0] = {T - block, blockFrames};
            runs[k][1] = {T, 0};
        }
        longest = std::max(longest, runs[k][0].length + runs[k][1].length);
    }
    // A lane that is done reads zeros: adding 0 leaves its sum as it is.
    static const std::array<double, 1024> none{};
    std::vector<std::array<double, kLanes>> perChannel(own_.size());
    for (std::size_t c = 0; c < own_.size(); ++c) {
        const double* h = history_[c].data();
        const std::int64_t cap = std::int64_t(capacity_);
        std::array<double, kLanes> acc{};
        std::array<std::size_t, kLanes> run{}, left{};
        std::array<std::int64_t, kLanes> pos{};
        for (std::size_t k = 0; k < kLanes; ++k) {
            run[k] = 0;
            left[k] = runs[k][0].length;
            pos[k] = runs[k][0].first;
            if (fromLap[k]) acc[k] = r.laps[std::min(k, lanes - 1) * own_.size() + c];
        }
        std::size_t done = 0;
        while (done < longest) {
            // The longest stretch over which every lane reads consecutive stored frames.
            std::size_t step = longest - done;
            std::array<const double*, kLanes> p{};
            bool zeros = false;
            for (std::size_t k = 0; k < kLanes; ++k) {
                while (left[k] == 0 && run[k] < 2) {
                    if (++run[k] == 2) break;
                    left[k] = runs[k][run[k]].length;
                    pos[k] = runs[k][run[k]].first;
                }
                if (run[k] == 2) {
                    p[k] = none.data();
                    step = std::min(step, none.size());
                    continue;
                }
                std::size_t s = left[k];
                if (pos[k] < 0) {
                    s = std::min<std::size_t>(s, std::size_t(-pos[k]));
                    zeros = true;
                } else {
                    const std::int64_t at = pos[k] % cap;
                    s = std::min<std::size_t>(s, std::size_t(cap - at));
                    p[k] = h + at;
                }
                step = std::min(step, s);
            }
            if (zeros) {
                // Readings from before the window has filled: the ring held zeros there.
                for (std::size_t k = 0; k < kLanes; ++k)
                    for (std::size_t j = 0; j < step && run[k] < 2; ++j) {
                        const double x = pos[k] + std::int64_t(j) < 0 ? 0.0 : h[(pos[k] + std::int64_t(j)) % cap];
                        acc[k] += x * x;
                    }
            } else {
                sumSquaresBest(p.data(), step, acc.data());
            }
            for (std::size_t k = 0; k < kLanes; ++k) {
                if (run[k] == 2) continue;
                left[k] -= step;
                pos[k] += std::int64_t(step);
            }
            done += step;
        }
        for (std::size_t k = 0; k < kLanes; ++k)
            if (weight_[c] != 1.0) acc[k] *= weight_[c];
        perChannel[c] = acc;
    }
    for (std::size_t k = 0; k < lanes; ++k)
        for (const auto& acc : perChannel) r.sums.push_back(acc[k]);
    r.pending.clear();
    r.laps.clear();
}

}  // namespace tamsel::core

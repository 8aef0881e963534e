// Built with -ffp-contract=off, like true_peak.cpp: the readings must round as the
// library's scalar code does.
#include "windowed_loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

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

// Position-major summing: every reading waiting adds a stretch of one channel's squared
// history to its sum, one frame after another. Readings of a flush overlap, so the stretch
// is walked once, frame by frame, and each frame is added to the sum of every reading
// whose stretch holds it; the others add +0, which leaves a sum of squares as it is. Each
// sum still adds its frames in stream order, as the library adds them.
//
// acc[g][i] += (mask[g][i] ? src[g][j] : +0) for j = 0 .. n-1, four sums to a group.
void addBroadcast(const double* const* src, const std::uint64_t (*mask)[4], double (*acc)[4], std::size_t groups,
                  std::size_t n) {
    for (std::size_t g = 0; g < groups; ++g)
        for (int i = 0; i < 4; ++i) {
            if (!mask[g][i]) continue;
            double a = acc[g][i];
            for (std::size_t j = 0; j < n; ++j) a += src[g][j];
            acc[g][i] = a;
        }
}

#ifdef TAMSEL_X86
// G groups side by side: each register waits only on itself, so their adds overlap.
template <int G>
__attribute__((target("avx"), always_inline)) inline void addBroadcastAvxGroups(const double* const* src,
                                                                                const std::uint64_t (*mask)[4],
                                                                                double (*acc)[4], std::size_t n) {
    __m256d a[G], m[G];
    const double* s[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        a[g] = _mm256_loadu_pd(acc[g]);
        m[g] = _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask[g])));
        s[g] = src[g];
    }
    for (std::size_t j = 0; j < n; ++j) {
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) a[g] = _mm256_add_pd(a[g], _mm256_and_pd(_mm256_broadcast_sd(s[g] + j), m[g]));
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) _mm256_storeu_pd(acc[g], a[g]);
}

__attribute__((target("avx"))) void addBroadcastAvx(const double* const* src, const std::uint64_t (*mask)[4],
                                                    double (*acc)[4], std::size_t groups, std::size_t n) {
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8) addBroadcastAvxGroups<8>(src + g, mask + g, acc + g, n);
    for (; g + 4 <= groups; g += 4) addBroadcastAvxGroups<4>(src + g, mask + g, acc + g, n);
    switch (groups - g) {
    case 3: addBroadcastAvxGroups<3>(src + g, mask + g, acc + g, n); break;
    case 2: addBroadcastAvxGroups<2>(src + g, mask + g, acc + g, n); break;
    case 1: addBroadcastAvxGroups<1>(src + g, mask + g, acc + g, n); break;
    default: break;
    }
}
#endif

void addBroadcastBest(const double* const* src, const std::uint64_t (*mask)[4], double (*acc)[4], std::size_t groups,
                      std::size_t n) {
#ifdef TAMSEL_X86
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return addBroadcastAvx(src, mask, acc, groups, n);
#endif
    addBroadcast(src, mask, acc, groups, n);
}

}  // namespace

void WindowedLoudness::FreeHistory::operator()(double* p) const { std::free(p); }

// A few MiB per channel, in huge pages where the system gives them on request: a page fault
// per 4 KiB would cost more than filling them.
std::unique_ptr<double[], WindowedLoudness::FreeHistory> WindowedLoudness::allocateHistory(std::size_t frames) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t bytes = (frames * sizeof(double) + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, bytes);
    if (!p) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only; without it the pages come one by one
    return std::unique_ptr<double[], FreeHistory>(static_cast<double*>(p));
}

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
        history_.push_back(allocateHistory(capacity_));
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
        double* out0 = history_[u].get();
        double* out1 = history_[u + 1].get();
        const float* x0 = samples + own_[u];
        const float* x1 = samples + own_[u + 1];
        double l0 = lap_[u], l1 = lap_[u + 1];
        std::size_t at = start, lap = lapStart;
        for (std::size_t i = 0; i < frames; ++i) {
            const double v0 = (double)x0[i * channels_] - a_[1] * p0 - a_[2] * p1 - a_[3] * p2 - a_[4] * p3;
            const double w0 = (double)x1[i * channels_] - a_[1] * q0 - a_[2] * q1 - a_[3] * q2 - a_[4] * q3;
            const double y0 = b_[0] * v0 + b_[1] * p0 + b_[2] * p1 + b_[3] * p2 + b_[4] * p3;
            const double y1 = b_[0] * w0 + b_[1] * q0 + b_[2] * q1 + b_[3] * q2 + b_[4] * q3;
            const double e0 = y0 * y0, e1 = y1 * y1;
            out0[at] = e0;
            out1[at] = e1;
            if (lap == 0) l0 = l1 = 0.0;
            l0 += e0;
            l1 += e1;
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
        double* out = history_[u].get();
        const float* x = samples + own_[u];
        double l = lap_[u];
        std::size_t at = start, lap = lapStart;
        for (std::size_t i = 0; i < frames; ++i) {
            const double v0 = (double)x[i * channels_] - a_[1] * p0 - a_[2] * p1 - a_[3] * p2 - a_[4] * p3;
            const double y = b_[0] * v0 + b_[1] * p0 + b_[2] * p1 + b_[3] * p2 + b_[4] * p3;
            const double e = y * y;
            out[at] = e;
            if (lap == 0) l = 0.0;
            l += e;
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
    const std::int64_t block = std::int64_t(r.frames);
    const std::int64_t ring = std::int64_t(ringFrames_);
    const std::size_t lanes = r.pending.size();
    const std::size_t count = own_.size();
    // The library sums its ring from position 0 up: first the newest frames of the current
    // lap, then the older ones of the last lap. The current lap's part was kept when the
    // reading was marked, so what is left is one stretch of stream frames [from, to) added
    // to that start; a frame before the stream start reads as 0 and leaves the sum as is.
    std::array<std::int64_t, kLanes> from{}, to{};
    std::vector<double> acc(count * kLanes, 0.0);  // sum of reading k of own channel c at c * kLanes + k
    for (std::size_t k = 0; k < lanes; ++k) {
        const std::int64_t T = std::int64_t(r.pending[k]);
        const std::int64_t idx = T % ring;
        bool fromLap = false;
        if (idx == 0 && block == ring) {
            // The window is the lap just completed, whose sum is kept whole.
            fromLap = true;
            from[k] = to[k] = T;
        } else if (idx < block) {
            fromLap = idx > 0;
            from[k] = T - block;
            to[k] = T - idx;
        } else {
            from[k] = T - block;
            to[k] = T;
        }
        from[k] = std::max<std::int64_t>(from[k], 0);
        to[k] = std::max(to[k], from[k]);
        if (fromLap)
            for (std::size_t c = 0; c < count; ++c) acc[c * kLanes + k] = r.laps[k * count + c];
    }
    // Cut the frames at every stretch's ends and where the history wraps, so that each
    // piece is contiguous in memory and read by a fixed set of readings.
    std::vector<std::int64_t> cuts;
    cuts.reserve(2 * lanes + 4);
    for (std::size_t k = 0; k < lanes; ++k)
        if (from[k] < to[k]) {
            cuts.push_back(from[k]);
            cuts.push_back(to[k]);
        }
    if (!cuts.empty()) {
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        const std::int64_t cap = std::int64_t(capacity_);
        for (std::int64_t w = (cuts.front() / cap + 1) * cap; w < cuts.back(); w += cap) cuts.push_back(w);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    constexpr std::size_t kGroups = kLanes / 4;
    std::vector<const double*> src(count * kGroups);
    std::vector<std::array<std::uint64_t, 4>> mask(count * kGroups);
    std::vector<std::array<double, 4>> sums(count * kGroups);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::int64_t a = cuts[i], b = cuts[i + 1];
        const std::size_t at = std::size_t(a % std::int64_t(capacity_));
        std::size_t groups = 0;
        for (std::size_t q = 0; q < kGroups; ++q) {
            std::array<std::uint64_t, 4> m{};
            bool any = false;
            for (std::size_t l = 0; l < 4; ++l) {
                const std::size_t k = 4 * q + l;
                m[l] = k < lanes && from[k] <= a && b <= to[k] ? ~std::uint64_t(0) : 0;
                any = any || m[l];
            }
            if (!any) continue;
            for (std::size_t c = 0; c < count; ++c) {
                src[groups] = history_[c].get() + at;
                mask[groups] = m;
                for (std::size_t l = 0; l < 4; ++l) sums[groups][l] = acc[c * kLanes + 4 * q + l];
                ++groups;
            }
        }
        if (!groups) continue;
        addBroadcastBest(src.data(), reinterpret_cast<const std::uint64_t(*)[4]>(mask.data()),
                         reinterpret_cast<double(*)[4]>(sums.data()), groups, std::size_t(b - a));
        // Back into the sums, in the order the groups were made.
        groups = 0;
        for (std::size_t q = 0; q < kGroups; ++q) {
            bool any = false;
            for (std::size_t l = 0; l < 4; ++l) {
                const std::size_t k = 4 * q + l;
                any = any || (k < lanes && from[k] <= a && b <= to[k]);
            }
            if (!any) continue;
            for (std::size_t c = 0; c < count; ++c, ++groups)
                for (std::size_t l = 0; l < 4; ++l) acc[c * kLanes + 4 * q + l] = sums[groups][l];
        }
    }
    for (std::size_t c = 0; c < count; ++c)
        if (weight_[c] != 1.0)
            for (std::size_t k = 0; k < kLanes; ++k) acc[c * kLanes + k] *= weight_[c];
    for (std::size_t k = 0; k < lanes; ++k)
        for (std::size_t c = 0; c < count; ++c) r.sums.push_back(acc[c * kLanes + k]);
    r.pending.clear();
    r.laps.clear();
}

}  // namespace tamsel::core

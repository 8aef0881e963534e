// Built with -ffp-contract=off: a fused multiply-add would round differently from the
// library's separate multiply and add, and the readings are meant to be identical.
#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMSEL_X86 1
// GCC 12's AVX-512 conversion intrinsics trip this warning on their own placeholders.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tamsel::core {
namespace {

constexpr double kAlmostZero = 0.000001;
constexpr unsigned kPoints = 49;

// The filter as the library builds it: points whose coefficient is (nearly) zero are
// dropped, the others go to phase j % factor reading j / factor frames back.
TruePeak::Phases makePhases(std::uint32_t rate) {
    TruePeak::Phases p;
    const unsigned factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 0;
    if (factor == 0) return p;
    p.count = factor;
    // Read at run time so that the compiler cannot fold sin and cos with other rounding
    // than the C library's, which the library's own filter is built with.
    volatile unsigned pointsAtRunTime = kPoints;
    const unsigned taps = pointsAtRunTime;
    for (unsigned j = 0; j < taps; ++j) {
        const double m = double(j) - double(taps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero) c = std::sin(m * M_PI / factor) / (m * M_PI / factor);
        c *= 0.5 * (1 - std::cos(2 * M_PI * j / (taps - 1)));
        if (std::fabs(c) > kAlmostZero) {
            const unsigned f = j % factor;
            const unsigned t = p.taps[f]++;
            p.coeff[f][t] = c;
            p.delay[f][t] = j / factor;
        }
    }
    return p;
}

// x[-kHistory .. n-1] are valid. Returns the larger of peak and every |output|.
double scalarKernel(const TruePeak::Phases& p, const double* x, std::size_t n, double peak) {
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned f = 0; f < p.count; ++f) {
            double acc = 0.0;
            for (unsigned t = 0; t < p.taps[f]; ++t) acc += x[std::ptrdiff_t(i) - std::ptrdiff_t(p.delay[f][t])] * p.coeff[f][t];
            const double v = double(float(acc));
            const double a = v > -v ? v : -v;  // NaN never wins
            if (a > peak) peak = a;
        }
    }
    return peak;
}

#ifdef TAMSEL_X86
// The larger of m and |float(acc)| per lane. max_pd returns its second operand when the
// first is NaN: a NaN output is passed over, as in the scalar code.
__attribute__((target("avx"), always_inline)) inline __m256d keepAvx(__m256d m, __m256d acc) {
    const __m256d v = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_cvtps_pd(_mm256_cvtpd_ps(acc)));
    return _mm256_max_pd(v, m);
}
__attribute__((target("avx512f"), always_inline)) inline __m512d keepAvx512(__m512d m, __m512d acc) {
    return _mm512_max_pd(_mm512_abs_pd(_mm512_cvtps_pd(_mm512_cvtpd_ps(acc))), m);
}

// Each lane is one output frame with exactly the scalar sequence of operations.
__attribute__((target("avx"))) double avxKernel(const TruePeak::Phases& p, const double* x, std::size_t n,
                                                double peak) {
    __m256d m = _mm256_set1_pd(peak);
#define keep(acc) m = keepAvx(m, acc)
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (unsigned f = 0; f < p.count; ++f) {
            __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (unsigned t = 0; t < p.taps[f]; ++t) {
                const double* s = x + i - p.delay[f][t];
                const __m256d c = _mm256_set1_pd(p.coeff[f][t]);
                a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(s), c));
                a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(s + 4), c));
                a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(s + 8), c));
                a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(s + 12), c));
            }
            keep(a0);
            keep(a1);
            keep(a2);
            keep(a3);
        }
    }
    for (; i + 4 <= n; i += 4) {
        for (unsigned f = 0; f < p.count; ++f) {
            __m256d a = _mm256_setzero_pd();
            for (unsigned t = 0; t < p.taps[f]; ++t)
                a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x + i - p.delay[f][t]), _mm256_set1_pd(p.coeff[f][t])));
            keep(a);
        }
    }
#undef keep
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, m);
    for (double v : lanes)
        if (v > peak) peak = v;
    return scalarKernel(p, x + i, n - i, peak);
}

__attribute__((target("avx512f"))) double avx512Kernel(const TruePeak::Phases& p, const double* x, std::size_t n,
                                                       double peak) {
    __m512d m = _mm512_set1_pd(peak);
#define keep(acc) m = keepAvx512(m, acc)
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (unsigned f = 0; f < p.count; ++f) {
            __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (unsigned t = 0; t < p.taps[f]; ++t) {
                const double* s = x + i - p.delay[f][t];
                const __m512d c = _mm512_set1_pd(p.coeff[f][t]);
                a0 = _mm512_add_pd(a0, _mm512_mul_pd(_mm512_loadu_pd(s), c));
                a1 = _mm512_add_pd(a1, _mm512_mul_pd(_mm512_loadu_pd(s + 8), c));
                a2 = _mm512_add_pd(a2, _mm512_mul_pd(_mm512_loadu_pd(s + 16), c));
                a3 = _mm512_add_pd(a3, _mm512_mul_pd(_mm512_loadu_pd(s + 24), c));
            }
            keep(a0);
            keep(a1);
            keep(a2);
            keep(a3);
        }
    }
#undef keep
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, m);
    for (double v : lanes)
        if (v > peak) peak = v;
    return avxKernel(p, x + i, n - i, peak);
}
#endif

}  // namespace

bool TruePeak::supported(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar: return true;
#ifdef TAMSEL_X86
    case Kernel::Avx: return __builtin_cpu_supports("avx");
    case Kernel::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx");
#endif
    default: return false;
    }
}

TruePeak::Kernel TruePeak::bestKernel() {
    static const Kernel best = supported(Kernel::Avx512) ? Kernel::Avx512
                               : supported(Kernel::Avx)  ? Kernel::Avx
                                                         : Kernel::Scalar;
    return best;
}

TruePeak::TruePeak(std::uint32_t rate, Kernel kernel)
    : phases_(makePhases(rate)), kernel_(supported(kernel) ? kernel : Kernel::Scalar),
      buf_(phases_.count ? kHistory + kBlock : 0, 0.0) {}

namespace {

// The larger of sp and |v|, as the library takes the sample peak: magnitudes compared in
// double, NaN passed over (a comparison with NaN is false). Branch-free.
inline double samplePeakOf(double v, double sp) {
    const double a = std::fabs(v);
    return a > sp ? a : sp;
}

// Copies n samples first[0], first[stride], ... to x as doubles and returns the larger of
// sp and their largest magnitude, as samplePeakOf takes it.
double readChannel(const float* first, std::size_t n, std::size_t stride, double* x, double sp) {
    // Four running maxima, so that no comparison waits on the one before; the largest of
    // them is the same number whatever the grouping.
    double s1 = sp, s2 = sp, s3 = sp;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        x[i] = first[i * stride];
        x[i + 1] = first[(i + 1) * stride];
        x[i + 2] = first[(i + 2) * stride];
        x[i + 3] = first[(i + 3) * stride];
        sp = samplePeakOf(x[i], sp);
        s1 = samplePeakOf(x[i + 1], s1);
        s2 = samplePeakOf(x[i + 2], s2);
        s3 = samplePeakOf(x[i + 3], s3);
    }
    for (; i < n; ++i) {
        x[i] = first[i * stride];
        sp = samplePeakOf(x[i], sp);
    }
    return samplePeakOf(s1, samplePeakOf(s2, samplePeakOf(s3, sp)));
}

#ifdef TAMSEL_X86
// The same for one channel of a stereo stream (stride 2), eight frames at a time. max_pd
// returns its second operand when the first is NaN, so a NaN sample is passed over.
__attribute__((target("avx"))) double readStereoAvx(const float* first, std::size_t n, double* x, double sp) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d m0 = _mm256_set1_pd(sp), m1 = m0;
    std::size_t i = 0;
    // The last frame's other channel may lie past the buffer: the loads stop a frame early.
    for (; i + 9 <= n; i += 8) {
        const __m128 l0 = _mm_loadu_ps(first + 2 * i), l1 = _mm_loadu_ps(first + 2 * i + 4);
        const __m128 l2 = _mm_loadu_ps(first + 2 * i + 8), l3 = _mm_loadu_ps(first + 2 * i + 12);
        const __m256d v0 = _mm256_cvtps_pd(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d v1 = _mm256_cvtps_pd(_mm_shuffle_ps(l2, l3, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_pd(x + i, v0);
        _mm256_storeu_pd(x + i + 4, v1);
        m0 = _mm256_max_pd(_mm256_andnot_pd(sign, v0), m0);
        m1 = _mm256_max_pd(_mm256_andnot_pd(sign, v1), m1);
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, m0);
    _mm256_store_pd(lanes + 4, m1);
    for (double v : lanes)
        if (v > sp) sp = v;
    return readChannel(first + 2 * i, n - i, 2, x + i, sp);
}
#endif

double readChannelBest(const float* first, std::size_t n, std::size_t stride, double* x, double sp) {
#ifdef TAMSEL_X86
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx && stride == 2) return readStereoAvx(first, n, x, sp);
#endif
    return readChannel(first, n, stride, x, sp);
}

}  // namespace

void TruePeak::add(const float* first, std::size_t frames, std::size_t stride) {
    // Sample peak as the library takes it: magnitudes compared in double, NaN passed over
    // (a comparison with NaN is false).
    double sp = samplePeak_;
    if (phases_.count == 0) {
        for (std::size_t i = 0; i < frames; ++i) sp = samplePeakOf(first[i * stride], sp);
        samplePeak_ = sp;
        return;
    }

#ifdef TAMSEL_X86
    // The library filters with flush-to-zero on, which turns outputs below the float
    // range into 0; so do we.
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | _MM_FLUSH_ZERO_ON);
#endif
    double* x = buf_.data() + kHistory;
    double peak = truePeak_;
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        sp = readChannelBest(first, n, stride, x, sp);
        switch (kernel_) {
#ifdef TAMSEL_X86
        case Kernel::Avx512: peak = avx512Kernel(phases_, x, n, peak); break;
        case Kernel::Avx: peak = avxKernel(phases_, x, n, peak); break;
#endif
        default: peak = scalarKernel(phases_, x, n, peak); break;
        }
        // The last frames become the history of the next block.
        std::memmove(buf_.data(), buf_.data() + n, kHistory * sizeof(double));
        first += n * stride;
        frames -= n;
    }
    truePeak_ = peak;
    samplePeak_ = sp;
#ifdef TAMSEL_X86
    _mm_setcsr(csr);
#endif
}

}  // namespace tamsel::core

#include "dorvish/meter.h"

#include <ebur128.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#if defined(__SSE2__) && defined(__GLIBC__)
// glibc's vector maths library: log2 of four floats per call, the best kernel for the
// processor chosen when the program loads.
extern "C" __m128 _ZGVbN4v_log2f(__m128);
#endif

namespace spectrum {

namespace {

constexpr int kLoudnessMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                              EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
static_assert(kLoudnessMode == 127);

double Db(double v) { return v > 1e-12 ? 20 * std::log10(v) : -240; }
// The spectra's dB are those of the square root of the power, without taking it: tens of
// thousands of bins per Snapshot, where single-precision log2 is a fraction of the cost of
// log10 in double, and its error (below 1e-4 dB) is under what the float result keeps anyway.
constexpr float kDbPerOctave = static_cast<float>(10 * std::numbers::ln2 / std::numbers::ln10);

// The power as it waits in the spectrum for SpectraDb; 0 stands for "below 1e-24" (-240 dB).
float PowerFor(double p) { return p > 1e-24 ? static_cast<float>(p) : 0.0f; }

// The spectrum's PowerFor values to dB, four bins per call where the vector library is there
// (its log2 is within a few units in the last place, far under 1e-4 dB).
void SpectraDb(std::vector<float>& spectrum) {
  float* x = spectrum.data();
  const size_t n = spectrum.size();
  size_t k = 0;
#if defined(__SSE2__) && defined(__GLIBC__)
  const __m128 scale = _mm_set1_ps(kDbPerOctave), floor = _mm_set1_ps(-240.0f), zero = _mm_setzero_ps();
  for (; k + 4 <= n; k += 4) {
    const __m128 p = _mm_loadu_ps(x + k);
    const __m128 silent = _mm_cmpeq_ps(p, zero);
    const __m128 db = _mm_mul_ps(_ZGVbN4v_log2f(_mm_or_ps(p, _mm_and_ps(silent, _mm_set1_ps(1.0f)))), scale);
    _mm_storeu_ps(x + k, _mm_or_ps(_mm_and_ps(silent, floor), _mm_andnot_ps(silent, db)));
  }
#endif
  for (; k < n; ++k) x[k] = x[k] > 0 ? kDbPerOctave * std::log2(x[k]) : -240.0f;
}

// Doubles to floats, rounded as static_cast rounds them (the same conversion, four at a time
// where there is SSE2: at -O2 the compiler leaves a plain loop of these scalar).
void ToFloats(const double* from, float* to, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128 low = _mm_cvtpd_ps(_mm_loadu_pd(from + i)), high = _mm_cvtpd_ps(_mm_loadu_pd(from + i + 2));
    _mm_storeu_ps(to + i, _mm_movelh_ps(low, high));
  }
#endif
  for (; i < count; ++i) to[i] = static_cast<float>(from[i]);
}

double MeanSquareDb(double m) { return Db(std::sqrt(std::max(m, 0.0))); }

void ValidateRate(double rate) {
  if (!std::isfinite(rate) || rate < 8000 || rate > 384000) throw std::invalid_argument("Unsupported sample rate");
}

// VU needle: a damped second-order system whose steady reading of a sine is its peak.
void VuStep(MeterCore::Vu& v, double a) {
  const double target = a * std::numbers::pi / 2;
  const double acceleration = (target - v.position) * 180.16619076 - v.velocity * 21.744612;
  v.velocity += acceleration * v.step;
  v.position += v.velocity * v.step;
}

const char* const kNames51[6] = {"L", "R", "C", "LFE", "Ls", "Rs"};
const char* const kNames714[12] = {"L", "R", "C", "LFE", "Lrs", "Rrs", "Lss", "Rss", "Ltf", "Rtf", "Ltr", "Rtr"};
const int kRoles51[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                         EBUR128_RIGHT_SURROUND};
const int kRoles714[12] = {EBUR128_LEFT,   EBUR128_RIGHT,  EBUR128_CENTER, EBUR128_UNUSED,
                           EBUR128_Mp135,  EBUR128_Mm135,  EBUR128_Mp090,  EBUR128_Mm090,
                           EBUR128_Up030,  EBUR128_Um030,  EBUR128_Up135,  EBUR128_Um135};
const ChannelPair kPairsNone[1] = {{0, 1, "L-R"}};
const ChannelPair kPairs51[4] = {{0, 1, "L-R"}, {4, 5, "Ls-Rs"}, {0, 4, "L-Ls"}, {1, 5, "R-Rs"}};
const ChannelPair kPairs714[6] = {{0, 1, "L-R"},   {6, 7, "Lss-Rss"}, {4, 5, "Lrs-Rrs"},
                                  {0, 6, "L-Lss"}, {1, 7, "R-Rss"},   {8, 9, "Ltf-Rtf"}};

ebur128_state* NewState(unsigned channels, double rate) {
  ebur128_state* s = ebur128_init(channels, static_cast<unsigned long>(rate), kLoudnessMode);
  if (!s) throw std::runtime_error("Loudness state allocation failed");
  return s;
}

template <typename F>
void Read(F f, ebur128_state* s, double& out) {
  double v = 0;
  if (f(s, &v) == EBUR128_SUCCESS) out = v;
}

// A window reading once the meter has heard at least the window's length; -inf before (and
// when libebur128 gives none). Taken from `kept` when it was read at this sample count.
template <typename F>
double ReadAfter(F f, ebur128_state* s, uint64_t total, double rate, double seconds, MeterCore::WindowRead& kept) {
  double v = -INFINITY;
  if (static_cast<double>(total) < seconds * rate) return v;
  if (kept.total == total) return kept.value;
  Read(f, s, v);
  kept.total = total;
  kept.value = v;
  return v;
}

// The window's loudness as last read, when that was within the last fifth of a second (the
// history reads it every tenth); else read now.
template <typename F>
double LastRead(F f, ebur128_state* s, uint64_t total, double rate, double seconds, MeterCore::WindowRead& kept) {
  if (kept.total != MeterCore::WindowRead::kUnread && kept.total <= total &&
      static_cast<double>(total - kept.total) <= rate / 5 && static_cast<double>(total) >= seconds * rate)
    return kept.value;
  return ReadAfter(f, s, total, rate, seconds, kept);
}

}  // namespace

SurroundSnapshot::SurroundSnapshot() {
  std::fill(std::begin(samplePeak), std::end(samplePeak), -240.0);
  std::fill(std::begin(truePeak), std::end(truePeak), -240.0);
  std::fill(std::begin(rms), std::end(rms), -240.0);
  std::fill(std::begin(peak), std::end(peak), -240.0);
}

Snapshot::Snapshot() {
  for (auto& s : spectra) s.assign(2049, -240.0f);
  traceL.assign(8192, 0.0f);
  traceR.assign(8192, 0.0f);
}

int ChannelCount(ChannelFormat format) { return format == 1 ? 6 : format == 2 ? 8 : format == 3 ? 12 : 2; }

const char* ChannelName(ChannelFormat format, int channel) {
  if (channel < 0 || channel >= ChannelCount(format)) return "";
  if (format == 1) return kNames51[channel];
  if (format == 2 || format == 3) return kNames714[channel];
  return channel == 0 ? "L" : "R";
}

int LoudnessChannel(ChannelFormat format, int channel) {
  if (channel < 0 || channel >= ChannelCount(format)) return EBUR128_UNUSED;
  if (format == 1) return kRoles51[channel];
  if (format == 2 || format == 3) return kRoles714[channel];
  return channel == 0 ? EBUR128_LEFT : EBUR128_RIGHT;
}

int PairCount(ChannelFormat format) { return format == 1 ? 4 : format == 2 ? 5 : format == 3 ? 6 : 1; }

ChannelPair Pair(ChannelFormat format, int index) {
  index = std::clamp(index, 0, PairCount(format) - 1);
  if (format == 1) return kPairs51[index];
  if (format == 2 || format == 3) return kPairs714[index];
  return kPairsNone[0];
}

// ---- stereo core ----

MeterCore::MeterCore(double rate) : ringL(kRing, 0.0), ringR(kRing, 0.0) {
  prepareFft();
  reset(rate);
}

MeterCore::~MeterCore() {
  if (state) ebur128_destroy(&state);
}

void MeterCore::reset(double rate) {
  ValidateRate(rate);
  if (state) ebur128_destroy(&state);
  sampleRate = rate;
  state = NewState(2, rate);
  momentaryRead = shortTermRead = {};
  holdDecay = std::pow(10.0, -0.5 / rate);
  for (auto& v : vu) v = Vu{1.0 / rate, 0, 0};
  rmsCoef = 1 - std::exp(-1 / (0.3 * rate));
  std::fill(std::begin(hold), std::end(hold), 0.0);
  productMean = 0;
  total = 0;
  writePos = 0;
  std::fill(std::begin(meanSquare), std::end(meanSquare), 0.0);
  std::fill(std::begin(maxAbs), std::end(maxAbs), 0.0);
  std::fill(ringL.begin(), ringL.end(), 0.0);
  std::fill(ringR.begin(), ringR.end(), 0.0);
}

void MeterCore::prepareFft() {
  const uint64_t n = fftSize;
  windowTable.resize(n);
  fftBuffer.resize(n);
  twiddles.resize(n / 2);
  windowSum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    windowTable[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    windowSum += windowTable[i];
  }
  for (uint64_t j = 0; j < n / 2; ++j) {
    const double a = -2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
    twiddles[j] = {std::cos(a), std::sin(a)};
  }
  stageTwiddles.clear();
  stageTwiddles.reserve(2 * n);
  constexpr uint64_t kQuadOrder[4] = {0, 2, 1, 3};
  for (uint64_t m = 8; m <= n; m <<= 1)
    for (uint64_t j = 0; j < m / 2; j += 4) {
      for (uint64_t k : kQuadOrder) stageTwiddles.push_back(twiddles[n / m * (j + k)].real());
      for (uint64_t k : kQuadOrder) stageTwiddles.push_back(twiddles[n / m * (j + k)].imag());
    }
  bitReverse.resize(n / 2);
  for (uint64_t i = 0, j = 0; i < n / 2; ++i) {
    bitReverse[i] = static_cast<uint32_t>(j);
    uint64_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
  }
}

void MeterCore::process(const float* frames, uint64_t count) {
  if (count && ebur128_add_frames_float(state, frames, count) != EBUR128_SUCCESS)
    throw std::runtime_error("Loudness processing failed");
  const double c = rmsCoef;
  for (uint64_t i = 0; i < count; ++i) {
    const double l = frames[2 * i], r = frames[2 * i + 1];
    productMean += (l * r - productMean) * c;
    ringL[writePos] = l;
    meanSquare[0] += (l * l - meanSquare[0]) * c;
    maxAbs[0] = std::max(std::abs(l), maxAbs[0]);
    ringR[writePos] = r;
    meanSquare[1] += (r * r - meanSquare[1]) * c;
    maxAbs[1] = std::max(std::abs(r), maxAbs[1]);
    VuStep(vu[0], std::abs(l));
    VuStep(vu[1], std::abs(r));
    hold[0] = std::max(std::abs(l), hold[0] * holdDecay);
    hold[1] = std::max(std::abs(r), hold[1] * holdDecay);
    const double m = std::abs((l + r) / 2), s = std::abs((l - r) / 2);
    VuStep(vu[2], m);
    VuStep(vu[3], s);
    hold[2] = std::max(m, hold[2] * holdDecay);
    hold[3] = std::max(s, hold[3] * holdDecay);
    writePos = (writePos + 1) % kRing;
  }
  total += count;
}

void MeterCore::levels(Snapshot& s) const {
  for (unsigned ch = 0; ch < 2; ++ch) {
    double tp = 0;
    if (ebur128_true_peak(state, ch, &tp) == EBUR128_SUCCESS) s.truePeak[ch] = Db(tp);
    s.samplePeak[ch] = Db(maxAbs[ch]);
    s.rms[ch] = MeanSquareDb(meanSquare[ch]);
  }
  for (int k = 0; k < 4; ++k) {
    s.vu[k] = Db(std::max(vu[k].position, 0.0));
    s.peak[k] = Db(hold[k]);
  }
  const double d = std::sqrt(meanSquare[0] * meanSquare[1]);
  s.correlationValid = d > 1e-12;
  if (s.correlationValid) s.correlation = std::clamp(productMean / d, -1.0, 1.0);
}

double MeterCore::momentaryNow() const {
  return ReadAfter(ebur128_loudness_momentary, state, total, sampleRate, 0.4, momentaryRead);
}

double MeterCore::momentaryLastRead() const {
  return LastRead(ebur128_loudness_momentary, state, total, sampleRate, 0.4, momentaryRead);
}

double MeterCore::shortTermNow() const {
  return ReadAfter(ebur128_loudness_shortterm, state, total, sampleRate, 3, shortTermRead);
}

double MeterCore::shortTermLastRead() const {
  return LastRead(ebur128_loudness_shortterm, state, total, sampleRate, 3, shortTermRead);
}

namespace {

// One radix-2 butterfly. The product is written out in real arithmetic: the library's complex
// multiply is a call per butterfly. With finite data it gives the same values; with an infinite
// input (Careful) a product whose parts both come out NaN is taken from the library instead,
// which recovers the infinities.
template <bool Careful>
inline void Butterfly(std::complex<double>* lo, std::complex<double>* hi, std::complex<double> w) {
#if defined(__SSE2__)
  if constexpr (!Careful) {
    // Two lanes (real, imaginary) at once: t = h wr + (-hi wi, hr wi), the same products and
    // sums as the scalar form below, so the same bits.
    const __m128d h = _mm_loadu_pd(reinterpret_cast<const double*>(hi));
    const __m128d swapped = _mm_shuffle_pd(h, h, 1);
    const __m128d t = _mm_add_pd(_mm_mul_pd(h, _mm_set1_pd(w.real())),
                                 _mm_mul_pd(_mm_mul_pd(swapped, _mm_set1_pd(w.imag())), _mm_set_pd(1.0, -1.0)));
    const __m128d l = _mm_loadu_pd(reinterpret_cast<const double*>(lo));
    _mm_storeu_pd(reinterpret_cast<double*>(hi), _mm_sub_pd(l, t));
    _mm_storeu_pd(reinterpret_cast<double*>(lo), _mm_add_pd(l, t));
    return;
  }
#endif
  const double hr = hi->real(), hiIm = hi->imag();
  double tr = w.real() * hr - w.imag() * hiIm, ti = w.real() * hiIm + w.imag() * hr;
  if constexpr (Careful) {
    if (std::isnan(tr) && std::isnan(ti)) {
      const std::complex<double> t = w * *hi;
      tr = t.real();
      ti = t.imag();
    }
  }
  const double lr = lo->real(), li = lo->imag();
  *hi = {lr - tr, li - ti};
  *lo = {lr + tr, li + ti};
}

// Stages m = first, 2 first, ..., last over data[0..size); twiddle stride for stage m is n / m.
template <bool Careful>
void Stages(std::complex<double>* data, size_t size, size_t n, size_t first, size_t last,
            const std::complex<double>* twiddles) {
  for (size_t m = first; m <= last; m <<= 1) {
    const size_t g = n / m, half = m / 2;
    for (size_t start = 0; start < size; start += m) {
      std::complex<double>* lo = data + start;
      std::complex<double>* hi = lo + half;
      for (size_t j = 0; j < half; ++j) Butterfly<Careful>(lo + j, hi + j, twiddles[g * j]);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KV_WIDE_TRANSFORM 1
// The finite stages two butterflies at a time in 256-bit registers, for processors that have
// them. The same products and sums in the same order as Butterfly, without fused
// multiply-adds, so the same bits: the subtract-add gives the real part's wr hr - wi hi and the
// imaginary part's wr hi + wi hr.
__attribute__((target("avx"))) inline void WideButterfly(__m256d& lo, __m256d& hi, __m256d wr, __m256d wi) {
  const __m256d t = _mm256_addsub_pd(_mm256_mul_pd(hi, wr), _mm256_mul_pd(_mm256_permute_pd(hi, 0x5), wi));
  hi = _mm256_sub_pd(lo, t);
  lo = _mm256_add_pd(lo, t);
}

// Twiddles j and j + 1 of stage m (twiddles[n / m * j] and the next), as real and imaginary
// parts each twice.
struct WideTwiddle {
  __m256d re, im;
};
__attribute__((target("avx"))) inline WideTwiddle TwiddlePair(const std::complex<double>* w, size_t stride, size_t j) {
  const __m256d v = _mm256_loadu2_m128d(reinterpret_cast<const double*>(w + stride * (j + 1)),
                                        reinterpret_cast<const double*>(w + stride * j));
  return {_mm256_movedup_pd(v), _mm256_permute_pd(v, 0xF)};
}

// Stages m = first, 2 first, ..., last over data[0..size). Two stages a pass where two are
// left: the four values of a block of 2m that they combine are loaded once, go through stage
// m's two butterflies and stage 2m's two, and are stored once.
__attribute__((target("avx"))) void WideStages(std::complex<double>* data, size_t size, size_t n, size_t first,
                                                size_t last, const std::complex<double>* twiddles) {
  if (first == 2) {
    Stages<false>(data, size, n, 2, 2, twiddles);
    first = 4;
  }
  size_t stages = 0;
  for (size_t m = first; m <= last; m <<= 1) ++stages;
  size_t m = first;
  if (stages % 2) {
    const size_t g = n / m, half = m / 2;
    for (size_t start = 0; start < size; start += m) {
      double* lo = reinterpret_cast<double*>(data + start);
      double* hi = lo + 2 * half;
      for (size_t j = 0; j < half; j += 2) {
        const WideTwiddle t = TwiddlePair(twiddles, g, j);
        __m256d l = _mm256_loadu_pd(lo + 2 * j), h = _mm256_loadu_pd(hi + 2 * j);
        WideButterfly(l, h, t.re, t.im);
        _mm256_storeu_pd(hi + 2 * j, h);
        _mm256_storeu_pd(lo + 2 * j, l);
      }
    }
    m <<= 1;
  }
  for (; m < last; m <<= 2) {
    const size_t g = n / m, q = m / 2;
    for (size_t start = 0; start < size; start += 2 * m) {
      double* a = reinterpret_cast<double*>(data + start);
      double *b = a + 2 * q, *c = b + 2 * q, *d = c + 2 * q;
      for (size_t j = 0; j < q; j += 2) {
        const WideTwiddle t1 = TwiddlePair(twiddles, g, j), t2 = TwiddlePair(twiddles, g / 2, j),
                          t3 = TwiddlePair(twiddles, g / 2, j + q);
        __m256d va = _mm256_loadu_pd(a + 2 * j), vb = _mm256_loadu_pd(b + 2 * j);
        __m256d vc = _mm256_loadu_pd(c + 2 * j), vd = _mm256_loadu_pd(d + 2 * j);
        WideButterfly(va, vb, t1.re, t1.im);
        WideButterfly(vc, vd, t1.re, t1.im);
        WideButterfly(va, vc, t2.re, t2.im);
        WideButterfly(vb, vd, t3.re, t3.im);
        _mm256_storeu_pd(a + 2 * j, va);
        _mm256_storeu_pd(b + 2 * j, vb);
        _mm256_storeu_pd(c + 2 * j, vc);
        _mm256_storeu_pd(d + 2 * j, vd);
      }
    }
  }
}

// The snapshot's transform from the third stage on keeps its values in quads: values 4g to
// 4g + 3 as their four real parts, then their four imaginary parts, each four in the order
// 4g, 4g + 2, 4g + 1, 4g + 3 (the order in which unpacking pairs them back). A butterfly of a
// stage m >= 8 then takes whole quads, real and imaginary parts in registers of their own,
// with no shuffles; the last pass writes the plain layout. Stage m's twiddles j to j + 3 are a
// quad of MeterCore::stageTwiddles at m - 8 + 2j.
struct Quad {
  __m256d re, im;
};

__attribute__((target("avx"))) inline Quad LoadQuad(const double* at) {
  return {_mm256_loadu_pd(at), _mm256_loadu_pd(at + 4)};
}

template <bool Plain>
__attribute__((target("avx"))) inline void StoreQuad(double* at, Quad q) {
  if constexpr (Plain) {
    _mm256_storeu_pd(at, _mm256_unpacklo_pd(q.re, q.im));
    _mm256_storeu_pd(at + 4, _mm256_unpackhi_pd(q.re, q.im));
  } else {
    _mm256_storeu_pd(at, q.re);
    _mm256_storeu_pd(at + 4, q.im);
  }
}

// Butterfly's arithmetic lane by lane, so the same bits.
__attribute__((target("avx"))) inline void QuadButterfly(Quad& lo, Quad& hi, const double* w) {
  const __m256d wr = _mm256_loadu_pd(w), wi = _mm256_loadu_pd(w + 4);
  const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(wr, hi.re), _mm256_mul_pd(wi, hi.im));
  const __m256d ti = _mm256_add_pd(_mm256_mul_pd(wr, hi.im), _mm256_mul_pd(wi, hi.re));
  hi = {_mm256_sub_pd(lo.re, tr), _mm256_sub_pd(lo.im, ti)};
  lo = {_mm256_add_pd(lo.re, tr), _mm256_add_pd(lo.im, ti)};
}

// One stage m over quads data[0..size) (in values; doubles 2x from `data`).
template <bool Plain>
__attribute__((target("avx"))) void QuadStage(double* data, size_t size, size_t m, const double* table) {
  const size_t half = m / 2;
  const double* w = table + (m - 8);
  for (size_t start = 0; start < size; start += m)
    for (size_t j = 0; j < half; j += 4) {
      double* lo = data + 2 * (start + j);
      double* hi = lo + 2 * half;
      Quad l = LoadQuad(lo), h = LoadQuad(hi);
      QuadButterfly(l, h, w + 2 * j);
      StoreQuad<Plain>(lo, l);
      StoreQuad<Plain>(hi, h);
    }
}

// Stages m and 2m in one pass, as WideStages pairs them.
template <bool Plain>
__attribute__((target("avx"))) void QuadStagePair(double* data, size_t size, size_t m, const double* table) {
  const size_t q = m / 2;
  const double *w1 = table + (m - 8), *w2 = table + (2 * m - 8);
  for (size_t start = 0; start < size; start += 2 * m)
    for (size_t j = 0; j < q; j += 4) {
      double* a = data + 2 * (start + j);
      double *b = a + 2 * q, *c = b + 2 * q, *d = c + 2 * q;
      Quad va = LoadQuad(a), vb = LoadQuad(b), vc = LoadQuad(c), vd = LoadQuad(d);
      QuadButterfly(va, vb, w1 + 2 * j);
      QuadButterfly(vc, vd, w1 + 2 * j);
      QuadButterfly(va, vc, w2 + 2 * j);
      QuadButterfly(vb, vd, w2 + 2 * (j + q));
      StoreQuad<Plain>(a, va);
      StoreQuad<Plain>(b, vb);
      StoreQuad<Plain>(c, vc);
      StoreQuad<Plain>(d, vd);
    }
}

// Stages first (>= 8) to last over quads data[0..size), one stage alone first when their count
// is odd, then pairs; with `plain` the pass that does `last` leaves the plain layout.
__attribute__((target("avx"))) void QuadStages(double* data, size_t size, size_t first, size_t last,
                                                const double* table, bool plain) {
  size_t stages = 0;
  for (size_t m = first; m <= last; m <<= 1) ++stages;
  size_t m = first;
  if (stages % 2) {
    (plain && m == last ? QuadStage<true> : QuadStage<false>)(data, size, m, table);
    m <<= 1;
  }
  for (; m < last; m <<= 2) (plain && 2 * m == last ? QuadStagePair<true> : QuadStagePair<false>)(data, size, m, table);
}

// Four ring values from p on (p < kRing), across the ring's end when they cross it.
__attribute__((target("avx"))) inline __m256d RingFour(const double* ring, uint64_t p) {
  constexpr uint64_t size = MeterCore::kRing;
  if (p + 4 <= size) return _mm256_loadu_pd(ring + p);
  return _mm256_set_pd(ring[(p + 3) % size], ring[(p + 2) % size], ring[(p + 1) % size], ring[p]);
}

// All ones in the lanes holding a finite value (std::isfinite's answer).
__attribute__((target("avx"))) inline __m256d FiniteLanes(__m256d v) {
  const __m256d magnitude = _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)));
  return _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ);
}

// PowerFor of re^2 + im^2 in four lanes holding bins k, k + 2, k + 1, k + 3, stored at `to` in
// bin order.
__attribute__((target("avx"))) inline void PowerFour(__m256d re, __m256d im, float* to) {
  const __m256d p = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
  const __m128 f = _mm256_cvtpd_ps(_mm256_and_pd(p, _mm256_cmp_pd(p, _mm256_set1_pd(1e-24), _CMP_GT_OQ)));
  _mm_storeu_ps(to, _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Stage m's butterfly for four lanes at once, each lane its own pair, real and imaginary parts
// apart: Butterfly's scalar arithmetic lane by lane, so the same bits.
__attribute__((target("avx"))) inline void LaneButterfly(__m256d& lr, __m256d& li, __m256d& hr, __m256d& hi,
                                                          std::complex<double> w) {
  const __m256d wr = _mm256_set1_pd(w.real()), wi = _mm256_set1_pd(w.imag());
  const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(wr, hr), _mm256_mul_pd(wi, hi));
  const __m256d ti = _mm256_add_pd(_mm256_mul_pd(wr, hi), _mm256_mul_pd(wi, hr));
  hr = _mm256_sub_pd(lr, tr);
  hi = _mm256_sub_pd(li, ti);
  lr = _mm256_add_pd(lr, tr);
  li = _mm256_add_pd(li, ti);
}

// The snapshot's windowing into bit-reversed places with the first two stages done, four
// indices at a time: the same products and butterflies as its scalar loop, so the same bits.
// Index i's samples i, i + n/4, i + n/2 and i + 3n/4 meet in those stages and go to four
// places in a row from bitReverse[i], so each index writes one quad (64 bytes), once. The quads
// scatter over the whole buffer, and their misses are most of the loop's time; four issued
// together keep more of them in flight. (Going through the indices in tiles of their top and
// bottom bits, or writing in order and reading scattered, measured slower: the ring's and the
// window's power-of-two strides then crowd a few cache sets.) For n >= 16; clears `finite`
// when a product is not.
__attribute__((target("avx"))) void WidePlace(const double* ringL, const double* ringR, const double* window,
                                               const uint32_t* bitReverse, const std::complex<double>* twiddles,
                                               uint64_t first, uint64_t n, std::complex<double>* out, bool& finite) {
  constexpr uint64_t size = MeterCore::kRing;
  const uint64_t quarter = n / 4;
  const std::complex<double> w0 = twiddles[0], w1 = twiddles[quarter];
  __m256d allFinite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  double* o = reinterpret_cast<double*>(out);
  for (uint64_t i = 0; i < quarter; i += 4) {
    // Lanes i to i + 3 of the samples a quarter (b), a half (c) and three quarters (d) on.
    __m256d re[4], im[4];
    for (int k = 0; k < 4; ++k) {
      const uint64_t at = i + static_cast<uint64_t>(k) * quarter, p = (first + at) % size;
      const __m256d w = _mm256_loadu_pd(window + at);
      re[k] = _mm256_mul_pd(RingFour(ringL, p), w);
      im[k] = _mm256_mul_pd(RingFour(ringR, p), w);
      allFinite = _mm256_and_pd(allFinite, _mm256_and_pd(FiniteLanes(re[k]), FiniteLanes(im[k])));
    }
    // Places bitReverse[i] on hold a, c, b, d: the first stage pairs a with c and b with d,
    // the second a with b (twiddle j = 0) and c with d (j = 1). As a quad they go in the order
    // a, b, c, d.
    LaneButterfly(re[0], im[0], re[2], im[2], w0);
    LaneButterfly(re[1], im[1], re[3], im[3], w0);
    LaneButterfly(re[0], im[0], re[1], im[1], w0);
    LaneButterfly(re[2], im[2], re[3], im[3], w1);
    // Index i + k's quad holds a, b, c, d in lane k of each: a four-by-four transpose.
    for (__m256d* v : {re, im}) {
      const __m256d ab02 = _mm256_unpacklo_pd(v[0], v[1]), ab13 = _mm256_unpackhi_pd(v[0], v[1]);
      const __m256d cd02 = _mm256_unpacklo_pd(v[2], v[3]), cd13 = _mm256_unpackhi_pd(v[2], v[3]);
      v[0] = _mm256_permute2f128_pd(ab02, cd02, 0x20);
      v[1] = _mm256_permute2f128_pd(ab13, cd13, 0x20);
      v[2] = _mm256_permute2f128_pd(ab02, cd02, 0x31);
      v[3] = _mm256_permute2f128_pd(ab13, cd13, 0x31);
    }
    for (int k = 0; k < 4; ++k) {
      double* to = o + 2 * bitReverse[i + static_cast<uint64_t>(k)];
      _mm256_storeu_pd(to, re[k]);
      _mm256_storeu_pd(to + 4, im[k]);
    }
  }
  if (_mm256_movemask_pd(allFinite) != 0xF) finite = false;
}

// The snapshot's bins 1 to n/2 - 1 (weight w) four at a time, from the transform x of L + iR:
// the same arithmetic as its scalar loop, lane by lane, so the same bits. Does the first
// 4 * floor((n/2 - 1) / 4) of them and returns the next bin.
__attribute__((target("avx"))) uint64_t WideBins(const double* x, uint64_t n, double w, std::complex<double>* binsL,
                                                  std::complex<double>* binsR, float* const spectra[4]) {
  const __m256d weight = _mm256_set1_pd(w), halved = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
  uint64_t k = 1;
  for (; k + 4 <= n / 2; k += 4) {
    // The lanes hold bins k, k + 2, k + 1, k + 3 (the order the unpacking gives), and their
    // mirrors n - k, n - k - 2, n - k - 1, n - k - 3.
    const uint64_t c = n - k;
    const __m256d a = _mm256_loadu_pd(x + 2 * k), b = _mm256_loadu_pd(x + 2 * k + 4);
    const __m256d zr = _mm256_unpacklo_pd(a, b), zi = _mm256_unpackhi_pd(a, b);
    const __m256d high = _mm256_loadu_pd(x + 2 * (c - 1)), low = _mm256_loadu_pd(x + 2 * (c - 3));
    const __m256d h = _mm256_permute2f128_pd(high, high, 1), l = _mm256_permute2f128_pd(low, low, 1);
    const __m256d cr = _mm256_unpacklo_pd(h, l), ci = _mm256_xor_pd(_mm256_unpackhi_pd(h, l), sign);
    const __m256d lr = _mm256_mul_pd(_mm256_mul_pd(weight, _mm256_add_pd(zr, cr)), halved);
    const __m256d li = _mm256_mul_pd(_mm256_mul_pd(weight, _mm256_add_pd(zi, ci)), halved);
    const __m256d rr = _mm256_mul_pd(_mm256_mul_pd(weight, _mm256_sub_pd(zi, ci)), halved);
    const __m256d ri = _mm256_mul_pd(_mm256_mul_pd(weight, _mm256_sub_pd(cr, zr)), halved);
    double* toL = reinterpret_cast<double*>(binsL + k);
    double* toR = reinterpret_cast<double*>(binsR + k);
    _mm256_storeu_pd(toL, _mm256_unpacklo_pd(lr, li));
    _mm256_storeu_pd(toL + 4, _mm256_unpackhi_pd(lr, li));
    _mm256_storeu_pd(toR, _mm256_unpacklo_pd(rr, ri));
    _mm256_storeu_pd(toR + 4, _mm256_unpackhi_pd(rr, ri));
    const __m256d mr = _mm256_mul_pd(_mm256_add_pd(lr, rr), halved), mi = _mm256_mul_pd(_mm256_add_pd(li, ri), halved);
    const __m256d sr = _mm256_mul_pd(_mm256_sub_pd(lr, rr), halved), si = _mm256_mul_pd(_mm256_sub_pd(li, ri), halved);
    PowerFour(lr, li, spectra[0] + k);
    PowerFour(rr, ri, spectra[1] + k);
    PowerFour(mr, mi, spectra[2] + k);
    PowerFour(sr, si, spectra[3] + k);
  }
  return k;
}

// Adds to the four bands' sums their terms for bins at[b] (in doubles); with `Ended`, `active`
// clears those of bands that have ended.
template <bool Ended>
__attribute__((target("avx"))) inline void BandTerms(const double* l, const double* r, const int64_t at[4],
                                                      __m256d active, __m256d& c, __m256d& sl, __m256d& sr) {
  const __m256d l02 = _mm256_loadu2_m128d(l + at[2], l + at[0]), l13 = _mm256_loadu2_m128d(l + at[3], l + at[1]);
  const __m256d r02 = _mm256_loadu2_m128d(r + at[2], r + at[0]), r13 = _mm256_loadu2_m128d(r + at[3], r + at[1]);
  const __m256d lr = _mm256_unpacklo_pd(l02, l13), li = _mm256_unpackhi_pd(l02, l13);
  const __m256d rr = _mm256_unpacklo_pd(r02, r13), ri = _mm256_unpackhi_pd(r02, r13);
  __m256d dc = _mm256_add_pd(_mm256_mul_pd(lr, rr), _mm256_mul_pd(li, ri));
  __m256d dl = _mm256_add_pd(_mm256_mul_pd(lr, lr), _mm256_mul_pd(li, li));
  __m256d dr = _mm256_add_pd(_mm256_mul_pd(rr, rr), _mm256_mul_pd(ri, ri));
  if constexpr (Ended) {
    dc = _mm256_and_pd(dc, active);
    dl = _mm256_and_pd(dl, active);
    dr = _mm256_and_pd(dr, active);
  }
  c = _mm256_add_pd(c, dc);
  sl = _mm256_add_pd(sl, dl);
  sr = _mm256_add_pd(sr, dr);
}

// The phase bands' sums of finite bins four bands at once, a band a lane: each lane takes its
// band's bins in order with the scalar loop's products and sums, so the same bits, while the
// four chains of additions run side by side rather than one after another. A lane whose band
// has ended adds +0, which changes no sum (one that starts from +0 is never -0).
__attribute__((target("avx"))) void WideBandSums(const std::complex<double>* binsL,
                                                  const std::complex<double>* binsR, const int64_t lo[4],
                                                  const int64_t hi[4], double cross[4], double pl[4], double pr[4]) {
  const double* l = reinterpret_cast<const double*>(binsL);
  const double* r = reinterpret_cast<const double*>(binsR);
  int64_t shortest = hi[0] - lo[0] + 1, longest = shortest;
  for (int b = 1; b < 4; ++b) {
    shortest = std::min(shortest, hi[b] - lo[b] + 1);
    longest = std::max(longest, hi[b] - lo[b] + 1);
  }
  const __m256d length = _mm256_set_pd(static_cast<double>(hi[3] - lo[3] + 1), static_cast<double>(hi[2] - lo[2] + 1),
                                       static_cast<double>(hi[1] - lo[1] + 1), static_cast<double>(hi[0] - lo[0] + 1));
  __m256d c = _mm256_setzero_pd(), sl = _mm256_setzero_pd(), sr = _mm256_setzero_pd();
  int64_t at[4] = {2 * lo[0], 2 * lo[1], 2 * lo[2], 2 * lo[3]};
  for (int64_t t = 0; t < shortest; ++t) {
    BandTerms<false>(l, r, at, _mm256_setzero_pd(), c, sl, sr);
    for (int64_t& a : at) a += 2;
  }
  // Past the shortest band, the ended lanes read their last bin again and add +0 for it.
  for (int64_t t = shortest; t < longest; ++t) {
    for (int b = 0; b < 4; ++b) at[b] = 2 * (lo[b] + std::min(t, hi[b] - lo[b]));
    BandTerms<true>(l, r, at, _mm256_cmp_pd(_mm256_set1_pd(static_cast<double>(t)), length, _CMP_LT_OQ), c, sl, sr);
  }
  _mm256_storeu_pd(cross, c);
  _mm256_storeu_pd(pl, sl);
  _mm256_storeu_pd(pr, sr);
}
#endif

// The phase bands; `wide` for finite bins on the 256-bit path.
void PhaseBandsOf(PhaseBands& bands, const std::vector<std::complex<double>>& binsL,
                  const std::vector<std::complex<double>>& binsR, uint64_t n, double rate, bool wide) {
  bands.valid = rate > 0 && n >= 2;
  if (!bands.valid) return;
  const double binHz = rate / static_cast<double>(n);
  const int64_t top = static_cast<int64_t>(n / 2);
  // The bands' edges and centres in Hz, worked out once: three powers a band at every snapshot.
  struct Edges {
    double edge[PhaseBands::kBands + 1], centre[PhaseBands::kBands];
  };
  static const Edges hz = [] {
    Edges e;
    for (int i = 0; i <= PhaseBands::kBands; ++i) e.edge[i] = 20 * std::pow(2.0, i / 12.0);
    for (int i = 0; i < PhaseBands::kBands; ++i) e.centre[i] = 20 * std::pow(2.0, (i + 0.5) / 12.0);
    return e;
  }();
  int64_t los[PhaseBands::kBands], his[PhaseBands::kBands];
  for (int i = 0; i < PhaseBands::kBands; ++i) {
    int64_t lo = std::max<int64_t>(static_cast<int64_t>(std::ceil(hz.edge[i] / binHz)), 1);
    int64_t hi = std::max<int64_t>(static_cast<int64_t>(std::floor(hz.edge[i + 1] / binHz - 1e-9)), 0);
    if (lo + 2 > hi) {
      const int64_t c = std::max<int64_t>(static_cast<int64_t>(std::round(hz.centre[i] / binHz)), 1);
      lo = c < 2 ? 1 : c - 1;
      hi = c + 1;
    }
    hi = std::min(hi, top);
    los[i] = std::min(lo, hi);
    his[i] = hi;
  }
  double cross[PhaseBands::kBands], pl[PhaseBands::kBands], pr[PhaseBands::kBands];
  int i = 0;
#if defined(KV_WIDE_TRANSFORM)
  if (wide)
    for (; i + 4 <= PhaseBands::kBands; i += 4)
      WideBandSums(binsL.data(), binsR.data(), los + i, his + i, cross + i, pl + i, pr + i);
#else
  (void)wide;
#endif
  for (; i < PhaseBands::kBands; ++i) {
    cross[i] = pl[i] = pr[i] = 0;
    for (int64_t k = los[i]; k <= his[i]; ++k) {
      const auto& l = binsL[static_cast<size_t>(k)];
      const auto& r = binsR[static_cast<size_t>(k)];
      cross[i] += l.real() * r.real() + l.imag() * r.imag();
      pl[i] += std::isinf(l.real()) || std::isinf(l.imag()) ? INFINITY : std::norm(l);
      pr[i] += std::isinf(r.real()) || std::isinf(r.imag()) ? INFINITY : std::norm(r);
    }
  }
  for (i = 0; i < PhaseBands::kBands; ++i) {
    const double count = static_cast<double>(his[i] - los[i] + 1);
    bands.cross[i] = static_cast<float>(cross[i] / count);
    bands.powerL[i] = static_cast<float>(pl[i] / count);
    bands.powerR[i] = static_cast<float>(pr[i] / count);
  }
}

// Blocks this size stay in the first-level caches while their early stages run.
constexpr size_t kFftBlock = 2048;

// Stages `first` (2, or 8 when the caller did the first two) to n.
template <bool Careful>
void AllStages(std::complex<double>* data, size_t n, size_t first, const std::complex<double>* twiddles) {
  const size_t block = std::min(n, kFftBlock);
#if defined(KV_WIDE_TRANSFORM)
  if (!Careful && MeterCore::wideTransform) {
    for (size_t start = 0; start < n; start += block) WideStages(data + start, block, n, first, block, twiddles);
    WideStages(data, n, n, std::max(block * 2, first), n, twiddles);
    return;
  }
#endif
  for (size_t start = 0; start < n; start += block) Stages<Careful>(data + start, block, n, first, block, twiddles);
  Stages<Careful>(data, n, n, std::max(block * 2, first), n, twiddles);
}

void Transform(std::complex<double>* data, size_t n, const std::complex<double>* twiddles) {
  if (n < 2) return;
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Every butterfly of a stage reads only the previous stage's values of its own block, so the
  // stages up to the block size run block by block while the block is in cache; each butterfly
  // still sees the same operands as in the stage-by-stage order, and the result is the same.
  // Finite audio cannot overflow on the way (at most n times the largest sample), so only data
  // holding an infinity or NaN needs the careful products.
  bool finite = true;
  for (size_t i = 0; i < n; ++i) finite &= std::isfinite(data[i].real()) & std::isfinite(data[i].imag());
  if (finite)
    AllStages<false>(data, n, 2, twiddles);
  else
    AllStages<true>(data, n, 2, twiddles);
}

}  // namespace

void computePhaseBands(PhaseBands& bands, const std::vector<std::complex<double>>& binsL,
                       const std::vector<std::complex<double>>& binsR, uint64_t n, double rate) {
  PhaseBandsOf(bands, binsL, binsR, n, rate, false);
}

void MeterCore::fft(std::vector<std::complex<double>>& data, const std::vector<std::complex<double>>& twiddles) {
  Transform(data.data(), data.size(), twiddles.data());
}

Snapshot MeterCore::snapshot() {
  Snapshot s;
  snapshot(s);
  return s;
}

void MeterCore::snapshot(Snapshot& s, bool loudnessShown) {
  // Every value of the spectra and traces is written below: only the rest starts over from the
  // defaults, while the vectors are held aside (copying the defaults' in first cost as much as
  // half the bins loop). Nothing allocates for a reused Snapshot.
  static const Snapshot kDefault = [] {
    Snapshot d;
    for (auto& sp : d.spectra) sp = {};
    d.traceL = {};
    d.traceR = {};
    return d;
  }();
  {
    std::vector<float> held[6];
    for (int k = 0; k < 4; ++k) held[k].swap(s.spectra[k]);
    held[4].swap(s.traceL);
    held[5].swap(s.traceR);
    s = kDefault;
    for (int k = 0; k < 4; ++k) held[k].swap(s.spectra[k]);
    held[4].swap(s.traceL);
    held[5].swap(s.traceR);
  }
  s.traceL.resize(8192);
  s.traceR.resize(8192);
  s.sampleRate = sampleRate;
  s.seconds = static_cast<double>(total) / sampleRate;
  s.fftSize = fftSize;
  const double t = static_cast<double>(total);
  s.momentary = loudnessShown ? momentaryNow() : momentaryLastRead();
  s.shortTerm = loudnessShown ? shortTermNow() : shortTermLastRead();
  if (t >= 0.4 * sampleRate) Read(ebur128_loudness_global, state, s.integrated);
  if (t >= 3 * sampleRate) Read(ebur128_loudness_range, state, s.loudnessRange);
  levels(s);
  {
    // The last 8192 samples in two runs, either side of the ring's end: runs convert four at a
    // time, where an index taken modulo the ring per sample does not.
    const uint64_t start = (writePos + kRing - 8192) % kRing, before = std::min<uint64_t>(8192, kRing - start);
    ToFloats(ringL.data() + start, s.traceL.data(), before);
    ToFloats(ringR.data() + start, s.traceR.data(), before);
    ToFloats(ringL.data(), s.traceL.data() + before, 8192 - before);
    ToFloats(ringR.data(), s.traceR.data() + before, 8192 - before);
  }
  const uint64_t n = fftSize, quarter = n / 4;
  // The windowed samples go straight to their bit-reversed places, and the first two stages are
  // done on the way, with the stages' own butterflies (the first stage's twiddle is 1 - 0i, and
  // a sum and difference in its place would turn some zeros' signs). Sample i, i + n/4, i + n/2
  // and i + 3n/4 meet in one group of four.
  const uint64_t first = writePos + kRing - n;
  // Sizes under four have no groups and take the careful path with the rest.
  bool finite = n >= 4;
#if defined(KV_WIDE_TRANSFORM)
  const bool quads = wideTransform && n >= 16;
  if (quads)
    WidePlace(ringL.data(), ringR.data(), windowTable.data(), bitReverse.data(), twiddles.data(), first % kRing, n,
              fftBuffer.data(), finite);
#else
  const bool quads = false;
#endif
  for (uint64_t i = 0; i < quarter && !quads; ++i) {
    // In the order of their places: i, i + n/2, i + n/4, i + 3n/4.
    std::complex<double> v[4];
    for (uint64_t k = 0; k < 4; ++k) {
      const uint64_t at = i + (k % 2 * 2 + k / 2) * quarter, p = (first + at) % kRing;
      const double w = windowTable[at], re = ringL[p] * w, im = ringR[p] * w;
      finite &= std::isfinite(re) & std::isfinite(im);
      v[k] = {re, im};
    }
    Butterfly<false>(v, v + 1, twiddles[0]);
    Butterfly<false>(v + 2, v + 3, twiddles[0]);
    Butterfly<false>(v, v + 2, twiddles[0]);
    Butterfly<false>(v + 1, v + 3, twiddles[quarter]);
    std::copy(v, v + 4, fftBuffer.begin() + bitReverse[i]);
  }
  if (finite && quads) {
#if defined(KV_WIDE_TRANSFORM)
    // Stages 8 to the block size block by block in the first-level cache, as AllStages runs them.
    double* data = reinterpret_cast<double*>(fftBuffer.data());
    const size_t block = std::min<size_t>(n, kFftBlock);
    for (size_t start = 0; start < n; start += block)
      QuadStages(data + 2 * start, block, 8, block, stageTwiddles.data(), block == n);
    QuadStages(data, n, block * 2, n, stageTwiddles.data(), true);
#endif
  } else if (finite) {
    AllStages<false>(fftBuffer.data(), n, 8, twiddles.data());
  } else {
    // Infinities need the careful first stages too.
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t p = (first + i) % kRing;
      fftBuffer[i] = {ringL[p] * windowTable[i], ringR[p] * windowTable[i]};
    }
    Transform(fftBuffer.data(), n, twiddles.data());
  }
  const uint64_t bins = n / 2 + 1;
  for (auto& sp : s.spectra) sp.resize(bins);
  binsL.resize(bins);
  binsR.resize(bins);
  const double wEdge = 1.0 / windowSum, wInner = 2.0 / windowSum;
  // Read as plain doubles: complex temporaries here cost a store-forwarding stall per bin.
  const double* x = reinterpret_cast<const double*>(fftBuffer.data());
  const auto bin = [&](uint64_t k) {
    // L and R out of the one transform of L + iR, in real arithmetic: the library's complex
    // division and magnitude guard against overflow at several times the cost. zc is the
    // conjugate of bin n - k.
    const uint64_t c = k == 0 ? 0 : n - k;
    const double zr = x[2 * k], zi = x[2 * k + 1], cr = x[2 * c], ci = -x[2 * c + 1];
    const double w = k == 0 || k == n / 2 ? wEdge : wInner;
    const double lr = w * (zr + cr) / 2, li = w * (zi + ci) / 2;
    const double rr = w * (zi - ci) / 2, ri = w * (cr - zr) / 2;
    binsL[k] = {lr, li};
    binsR[k] = {rr, ri};
    s.spectra[0][k] = PowerFor(lr * lr + li * li);
    s.spectra[1][k] = PowerFor(rr * rr + ri * ri);
    const double mr = (lr + rr) / 2, mi = (li + ri) / 2, sr = (lr - rr) / 2, si = (li - ri) / 2;
    s.spectra[2][k] = PowerFor(mr * mr + mi * mi);
    s.spectra[3][k] = PowerFor(sr * sr + si * si);
  };
  bin(0);
  uint64_t k = 1;
#if defined(KV_WIDE_TRANSFORM)
  // Finite bins only: with NaNs about, the scalar loop's operand order would decide their payloads.
  if (wideTransform && finite) {
    float* const spectra[4] = {s.spectra[0].data(), s.spectra[1].data(), s.spectra[2].data(), s.spectra[3].data()};
    k = WideBins(x, n, wInner, binsL.data(), binsR.data(), spectra);
  }
#endif
  for (; k < bins; ++k) bin(k);
  for (auto& sp : s.spectra) SpectraDb(sp);
  PhaseBandsOf(s.phase, binsL, binsR, n, sampleRate, wideTransform && finite);
}

// ---- surround ----

SurroundMeter::~SurroundMeter() {
  if (state) ebur128_destroy(&state);
}

void SurroundMeter::reset(ChannelFormat f, double rate) {
  ValidateRate(rate);
  if (state) ebur128_destroy(&state);
  format = (f >= 1 && f <= 3) ? f : 0;
  channels = static_cast<uint64_t>(ChannelCount(format));
  sampleRate = rate;
  state = NewState(static_cast<unsigned>(channels), rate);
  momentaryRead = shortTermRead = {};
  for (unsigned c = 0; c < channels; ++c)
    if (ebur128_set_channel(state, c, LoudnessChannel(format, static_cast<int>(c))) != EBUR128_SUCCESS)
      throw std::runtime_error("Loudness channel map failed");
  rmsCoef = 1 - std::exp(-1 / (0.3 * rate));
  holdDecay = std::pow(10.0, -0.5 / rate);
  total = 0;
  std::fill(std::begin(meanSquare), std::end(meanSquare), 0.0);
  std::fill(std::begin(maxAbs), std::end(maxAbs), 0.0);
  std::fill(std::begin(hold), std::end(hold), 0.0);
  std::fill(std::begin(pairProduct), std::end(pairProduct), 0.0);
}

void SurroundMeter::process(const float* frames, uint64_t count) {
  if (count && ebur128_add_frames_float(state, frames, count) != EBUR128_SUCCESS)
    throw std::runtime_error("Loudness processing failed");
  const int pairs = PairCount(format);
  for (uint64_t i = 0; i < count; ++i) {
    const float* x = frames + i * channels;
    for (uint64_t c = 0; c < channels; ++c) {
      const double v = x[c];
      meanSquare[c] += (v * v - meanSquare[c]) * rmsCoef;
      maxAbs[c] = std::max(std::abs(v), maxAbs[c]);
      hold[c] = std::max(std::abs(v), hold[c] * holdDecay);
    }
    for (int p = 0; p < pairs; ++p) {
      const ChannelPair pr = Pair(format, p);
      pairProduct[p] += (static_cast<double>(x[pr.a]) * x[pr.b] - pairProduct[p]) * rmsCoef;
    }
  }
  total += count;
}

void SurroundMeter::levels(SurroundSnapshot& s) const {
  s.format = format;
  s.channels = channels;
  for (unsigned c = 0; c < channels; ++c) {
    double tp = 0;
    if (ebur128_true_peak(state, c, &tp) == EBUR128_SUCCESS) s.truePeak[c] = Db(tp);
    s.samplePeak[c] = Db(maxAbs[c]);
    s.rms[c] = MeanSquareDb(meanSquare[c]);
    s.peak[c] = Db(hold[c]);
  }
  for (int p = 0; p < PairCount(format); ++p) {
    const ChannelPair pr = Pair(format, p);
    const double d = std::sqrt(meanSquare[pr.a] * meanSquare[pr.b]);
    s.pairValid[p] = d > 1e-12;
    if (s.pairValid[p]) s.pairCorrelation[p] = std::clamp(pairProduct[p] / d, -1.0, 1.0);
  }
}

SurroundSnapshot SurroundMeter::snapshot(bool loudnessShown) const {
  SurroundSnapshot s;
  const double t = static_cast<double>(total);
  s.momentary = loudnessShown ? momentaryNow() : momentaryLastRead();
  s.shortTerm = loudnessShown ? shortTermNow() : shortTermLastRead();
  if (t >= 0.4 * sampleRate) Read(ebur128_loudness_global, state, s.integrated);
  if (t >= 3 * sampleRate) Read(ebur128_loudness_range, state, s.loudnessRange);
  levels(s);
  return s;
}

double SurroundMeter::momentaryNow() const {
  return ReadAfter(ebur128_loudness_momentary, state, total, sampleRate, 0.4, momentaryRead);
}

double SurroundMeter::momentaryLastRead() const {
  return LastRead(ebur128_loudness_momentary, state, total, sampleRate, 0.4, momentaryRead);
}

double SurroundMeter::shortTermNow() const {
  return ReadAfter(ebur128_loudness_shortterm, state, total, sampleRate, 3, shortTermRead);
}

double SurroundMeter::shortTermLastRead() const {
  return LastRead(ebur128_loudness_shortterm, state, total, sampleRate, 3, shortTermRead);
}

}  // namespace spectrum

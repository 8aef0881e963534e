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

void computePhaseBands(PhaseBands& bands, const std::vector<std::complex<double>>& binsL,
                       const std::vector<std::complex<double>>& binsR, uint64_t n, double rate) {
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
  for (int i = 0; i < PhaseBands::kBands; ++i) {
    int64_t lo = std::max<int64_t>(static_cast<int64_t>(std::ceil(hz.edge[i] / binHz)), 1);
    int64_t hi = std::max<int64_t>(static_cast<int64_t>(std::floor(hz.edge[i + 1] / binHz - 1e-9)), 0);
    if (lo + 2 > hi) {
      const int64_t c = std::max<int64_t>(static_cast<int64_t>(std::round(hz.centre[i] / binHz)), 1);
      lo = c < 2 ? 1 : c - 1;
      hi = c + 1;
    }
    hi = std::min(hi, top);
    lo = std::min(lo, hi);
    double cross = 0, pl = 0, pr = 0;
    for (int64_t k = lo; k <= hi; ++k) {
      const auto& l = binsL[static_cast<size_t>(k)];
      const auto& r = binsR[static_cast<size_t>(k)];
      cross += l.real() * r.real() + l.imag() * r.imag();
      pl += std::isinf(l.real()) || std::isinf(l.imag()) ? INFINITY : std::norm(l);
      pr += std::isinf(r.real()) || std::isinf(r.imag()) ? INFINITY : std::norm(r);
    }
    const double count = static_cast<double>(hi - lo + 1);
    bands.cross[i] = static_cast<float>(cross / count);
    bands.powerL[i] = static_cast<float>(pl / count);
    bands.powerR[i] = static_cast<float>(pr / count);
  }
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
  stageTwiddles.reserve(n);
  for (uint64_t m = 4; m <= n; m <<= 1)
    for (uint64_t j = 0; j < m / 2; ++j) stageTwiddles.push_back(twiddles[n / m * j]);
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
// multiply-adds, so the same bits. With `staged` each stage reads its twiddles in a row, one
// load a pair, instead of n / m apart (a cache line each in the early stages).
__attribute__((target("avx"))) void WideStages(std::complex<double>* data, size_t size, size_t n, size_t first,
                                                size_t last, const std::complex<double>* twiddles,
                                                const std::complex<double>* staged) {
  const __m256d signs = _mm256_set_pd(1.0, -1.0, 1.0, -1.0);
  for (size_t m = first; m <= last; m <<= 1) {
    const size_t g = n / m, half = m / 2;
    if (half < 2) {
      Stages<false>(data, size, n, m, m, twiddles);
      continue;
    }
    for (size_t start = 0; start < size; start += m) {
      double* lo = reinterpret_cast<double*>(data + start);
      double* hi = lo + 2 * half;
      for (size_t j = 0; j < half; j += 2) {
        const __m256d w = staged ? _mm256_loadu_pd(reinterpret_cast<const double*>(staged + (half - 2) + j))
                                 : _mm256_loadu2_m128d(reinterpret_cast<const double*>(twiddles + g * (j + 1)),
                                                       reinterpret_cast<const double*>(twiddles + g * j));
        const __m256d wr = _mm256_movedup_pd(w), wi = _mm256_permute_pd(w, 0xF);
        const __m256d h = _mm256_loadu_pd(hi + 2 * j);
        const __m256d swapped = _mm256_permute_pd(h, 0x5);
        const __m256d t = _mm256_add_pd(_mm256_mul_pd(h, wr), _mm256_mul_pd(_mm256_mul_pd(swapped, wi), signs));
        const __m256d l = _mm256_loadu_pd(lo + 2 * j);
        _mm256_storeu_pd(hi + 2 * j, _mm256_sub_pd(l, t));
        _mm256_storeu_pd(lo + 2 * j, _mm256_add_pd(l, t));
      }
    }
  }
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

// The snapshot's windowing into bit-reversed places with the first stage done, four indices
// at a time: the same products, sums and differences as its scalar loop, so the same bits. The
// stores scatter over the whole buffer, a cache line each, and their misses are most of the
// loop's time; four issued together keep more of them in flight. (Going through the indices in
// tiles of their top and bottom bits, or writing in order and reading scattered, measured
// slower: the ring's and the window's power-of-two strides then crowd a few cache sets.)
// Places the first 4 * floor(half / 4) indices and returns how many; clears `finite` when a
// product is not.
__attribute__((target("avx"))) uint64_t WidePlace(const double* ringL, const double* ringR, const double* window,
                                                   const uint32_t* bitReverse, uint64_t first, uint64_t half,
                                                   std::complex<double>* out, bool& finite) {
  constexpr uint64_t size = MeterCore::kRing;
  __m256d allFinite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  double* o = reinterpret_cast<double*>(out);
  uint64_t i = 0;
  for (; i + 4 <= half; i += 4) {
    const uint64_t p = (first + i) % size, q = (first + i + half) % size;
    const __m256d wa = _mm256_loadu_pd(window + i), wb = _mm256_loadu_pd(window + i + half);
    const __m256d ar = _mm256_mul_pd(RingFour(ringL, p), wa), ai = _mm256_mul_pd(RingFour(ringR, p), wa);
    const __m256d br = _mm256_mul_pd(RingFour(ringL, q), wb), bi = _mm256_mul_pd(RingFour(ringR, q), wb);
    allFinite = _mm256_and_pd(allFinite, _mm256_and_pd(_mm256_and_pd(FiniteLanes(ar), FiniteLanes(ai)),
                                                       _mm256_and_pd(FiniteLanes(br), FiniteLanes(bi))));
    const __m256d sr = _mm256_add_pd(ar, br), si = _mm256_add_pd(ai, bi);
    const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_sub_pd(ai, bi);
    // Index i + k's sum and difference side by side, as they go to bitReverse[i + k] and one after.
    const __m256d s02 = _mm256_unpacklo_pd(sr, si), s13 = _mm256_unpackhi_pd(sr, si);
    const __m256d d02 = _mm256_unpacklo_pd(dr, di), d13 = _mm256_unpackhi_pd(dr, di);
    _mm256_storeu_pd(o + 2 * bitReverse[i], _mm256_permute2f128_pd(s02, d02, 0x20));
    _mm256_storeu_pd(o + 2 * bitReverse[i + 1], _mm256_permute2f128_pd(s13, d13, 0x20));
    _mm256_storeu_pd(o + 2 * bitReverse[i + 2], _mm256_permute2f128_pd(s02, d02, 0x31));
    _mm256_storeu_pd(o + 2 * bitReverse[i + 3], _mm256_permute2f128_pd(s13, d13, 0x31));
  }
  if (_mm256_movemask_pd(allFinite) != 0xF) finite = false;
  return i;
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
#endif

// Blocks this size stay in the first-level caches while their early stages run.
constexpr size_t kFftBlock = 2048;

// Stages `first` (2, or 4 when the caller did the first) to n.
template <bool Careful>
void AllStages(std::complex<double>* data, size_t n, size_t first, const std::complex<double>* twiddles,
               const std::complex<double>* staged = nullptr) {
  const size_t block = std::min(n, kFftBlock);
#if defined(KV_WIDE_TRANSFORM)
  if (!Careful && MeterCore::wideTransform) {
    for (size_t start = 0; start < n; start += block)
      WideStages(data + start, block, n, first, block, twiddles, staged);
    WideStages(data, n, n, std::max(block * 2, first), n, twiddles, staged);
    return;
  }
#endif
  for (size_t start = 0; start < n; start += block) Stages<Careful>(data + start, block, n, first, block, twiddles);
  Stages<Careful>(data, n, n, std::max(block * 2, first), n, twiddles);
}

}  // namespace

void MeterCore::fft(std::vector<std::complex<double>>& data, const std::vector<std::complex<double>>& twiddles) {
  const size_t n = data.size();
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
  for (const auto& z : data) finite &= std::isfinite(z.real()) & std::isfinite(z.imag());
  if (finite)
    AllStages<false>(data.data(), n, 2, twiddles.data());
  else
    AllStages<true>(data.data(), n, 2, twiddles.data());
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
    // The last 8192 samples in two runs, either side of the ring's end: plain loops the
    // compiler can vectorise, where an index taken modulo the ring per sample is not.
    const uint64_t start = (writePos + kRing - 8192) % kRing, before = std::min<uint64_t>(8192, kRing - start);
    for (uint64_t i = 0; i < before; ++i) s.traceL[i] = static_cast<float>(ringL[start + i]);
    for (uint64_t i = 0; i < before; ++i) s.traceR[i] = static_cast<float>(ringR[start + i]);
    for (uint64_t i = before; i < 8192; ++i) s.traceL[i] = static_cast<float>(ringL[i - before]);
    for (uint64_t i = before; i < 8192; ++i) s.traceR[i] = static_cast<float>(ringR[i - before]);
  }
  const uint64_t n = fftSize, half = n / 2;
  // The windowed samples go straight to their bit-reversed places, and the first stage is done
  // on the way: its twiddle is 1, so each pair is only a sum and a difference (the butterfly's
  // multiplies by 1 and -0 give the same values). Sample i and i + n/2 meet in one pair.
  const uint64_t first = writePos + kRing - n;
  bool finite = true;
  uint64_t placed = 0;
#if defined(KV_WIDE_TRANSFORM)
  if (wideTransform)
    placed = WidePlace(ringL.data(), ringR.data(), windowTable.data(), bitReverse.data(), first % kRing, half,
                       fftBuffer.data(), finite);
#endif
  for (uint64_t i = placed; i < half; ++i) {
    const uint64_t p = (first + i) % kRing, q = (first + i + half) % kRing;
    const double wa = windowTable[i], wb = windowTable[i + half];
    const double ar = ringL[p] * wa, ai = ringR[p] * wa, br = ringL[q] * wb, bi = ringR[q] * wb;
    finite &= std::isfinite(ar) & std::isfinite(ai) & std::isfinite(br) & std::isfinite(bi);
    const uint32_t j = bitReverse[i];
    fftBuffer[j] = {ar + br, ai + bi};
    fftBuffer[j + 1] = {ar - br, ai - bi};
  }
  if (finite) {
    AllStages<false>(fftBuffer.data(), n, 4, twiddles.data(), stageTwiddles.data());
  } else {
    // Infinities need the careful first stage too.
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t p = (first + i) % kRing;
      fftBuffer[i] = {ringL[p] * windowTable[i], ringR[p] * windowTable[i]};
    }
    fft(fftBuffer, twiddles);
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
  computePhaseBands(s.phase, binsL, binsR, n, sampleRate);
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

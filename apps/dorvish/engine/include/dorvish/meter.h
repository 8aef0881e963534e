// Meter core of the analyzer: loudness through libebur128, sample and true peaks, RMS, VU
// ballistics, falling peaks, correlation, windowed FFT spectra of L, R, M, S, traces and
// phase bands for one stereo pair, plus the per-channel surround meter.
// Single-threaded: only the analysis worker calls a meter. Failures throw std::exception
// with the messages the worker shows ("Unsupported sample rate", "Loudness ...").
#pragma once

#include <ebur128.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace spectrum {

using ChannelFormat = uint32_t;  // 0 none (stereo), 1 5.1, 2 7.1, 3 7.1.4

struct PhaseBands {
  static constexpr int kBands = 120;  // twelve per octave from 20 Hz to 20,480 Hz
  float cross[kBands] = {};   // mean over the band's bins of Re(L x conj(R))
  float powerL[kBands] = {};  // mean of |L|^2
  float powerR[kBands] = {};  // mean of |R|^2
  bool valid = false;
};

struct SurroundSnapshot {
  ChannelFormat format = 0;
  uint64_t channels = 0;
  double samplePeak[12], truePeak[12], rms[12], peak[12];  // dB, -240 floor
  double pairCorrelation[6] = {};
  bool pairValid[6] = {};
  double momentary = -std::numeric_limits<double>::infinity();
  double shortTerm = -std::numeric_limits<double>::infinity();
  double integrated = -std::numeric_limits<double>::infinity();
  double loudnessRange = std::numeric_limits<double>::quiet_NaN();
  SurroundSnapshot();
};

struct Snapshot {
  uint64_t sequence = 0;  // the workers' count of full snapshots made in the process, from 1; 0 for one made elsewhere
  double sampleRate = 48000;
  double seconds = 0;
  double momentary = -std::numeric_limits<double>::infinity();   // LUFS
  double shortTerm = -std::numeric_limits<double>::infinity();
  double integrated = -std::numeric_limits<double>::infinity();
  double loudnessRange = std::numeric_limits<double>::quiet_NaN();  // LU
  double samplePeak[2] = {-240, -240};  // dBFS, L then R
  double truePeak[2] = {-240, -240};    // dBTP
  double rms[2] = {-240, -240};         // 300 ms
  double vu[4] = {-240, -240, -240, -240};    // L, R, M, S
  double peak[4] = {-240, -240, -240, -240};  // falling 10 dB/s
  double correlation = 0;
  bool correlationValid = false;
  bool valid = true;
  uint64_t dropped = 0;
  uint64_t fftSize = 4096;
  std::vector<float> spectra[4];  // dB of L, R, M, S; fftSize/2 + 1 bins
  std::vector<float> traceL, traceR;  // last 8192 samples, oldest first
  PhaseBands phase;
  SurroundSnapshot surround;
  Snapshot();
};

// Names, loudness roles and correlated pairs of the surround formats.
const char* ChannelName(ChannelFormat format, int channel);
int LoudnessChannel(ChannelFormat format, int channel);  // libebur128 channel role value
struct ChannelPair {
  int a, b;
  const char* label;
};
int PairCount(ChannelFormat format);
ChannelPair Pair(ChannelFormat format, int index);
int ChannelCount(ChannelFormat format);  // 6, 8, 12, else 2

void computePhaseBands(PhaseBands& bands, const std::vector<std::complex<double>>& binsL,
                       const std::vector<std::complex<double>>& binsR, uint64_t n, double rate);

// Storage from a 64-byte boundary: the wide transform's 32-byte loads and stores then never
// straddle a cache line (they cost it a tenth more when they do).
template <typename T>
struct LineAligned {
  using value_type = T;
  LineAligned() = default;
  template <typename U>
  LineAligned(const LineAligned<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{64})); }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{64}); }
  friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
};

class MeterCore {
 public:
  static constexpr uint64_t kRing = 32768;

  explicit MeterCore(double sampleRate);
  ~MeterCore();
  MeterCore(const MeterCore&) = delete;
  MeterCore& operator=(const MeterCore&) = delete;

  void reset(double sampleRate);
  // The caller sets fftSize (a power of two, 4096 to 32768) first.
  void prepareFft();
  void process(const float* interleavedLR, uint64_t frames);
  Snapshot snapshot();
  // The same into `into`, reusing its storage: the worker builds dozens a second, and fresh
  // buffers each time cost it page faults.
  // `loudnessShown` false: nothing shows the momentary and short-term loudness, which then are
  // the values last read, when that was within a fifth of a second (the history's step reads
  // both ten times a second), instead of new sums of 0.4 and three seconds.
  void snapshot(Snapshot& into, bool loudnessShown = true);
  void levels(Snapshot& s) const;
  static void fft(std::vector<std::complex<double>>& data, const std::vector<std::complex<double>>& twiddles);
  // Whether finite transforms take the 256-bit path (same values; on where the processor has it).
#if defined(__x86_64__) && defined(__GNUC__)
  static inline bool wideTransform = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
#else
  static inline bool wideTransform = false;
#endif

  double momentaryNow() const;  // -inf until 0.4 s measured
  double momentaryLastRead() const;  // as last read within 0.2 s; else read now
  double shortTermNow() const;  // -inf until 3 s measured
  double shortTermLastRead() const;  // as last read within 0.2 s; else read now

  // A window's loudness as last read, with the sample count it was read at: libebur128 sums
  // the whole window on every call, and the history step and the snapshot often ask at the
  // same count, where the answer is the same. kUnread after a reset.
  struct WindowRead {
    static constexpr uint64_t kUnread = ~uint64_t{0};
    uint64_t total = kUnread;
    double value = 0;
  };

  ebur128_state* state = nullptr;
  double sampleRate = 48000;
  double rmsCoef = 0;
  uint64_t total = 0;
  uint64_t writePos = 0;
  uint64_t fftSize = 4096;
  std::vector<double> ringL, ringR;
  double meanSquare[2] = {};
  double maxAbs[2] = {};
  struct Vu {
    double step = 1.0 / 48000, position = 0, velocity = 0;
  } vu[4];
  double hold[4] = {};
  double holdDecay = 1;
  double productMean = 0;
  std::vector<double> windowTable;
  std::vector<uint32_t> bitReverse;  // of the first half's indices; i + n/2 goes one after i
  std::vector<std::complex<double>, LineAligned<std::complex<double>>> fftBuffer;
  std::vector<std::complex<double>> twiddles, binsL, binsR;
  // The twiddles of stages 8 to n as the wide transform reads them: stage m's m / 2 from m - 8,
  // in fours (j to j + 3 as their real parts, then their imaginary parts, each four in the
  // order j, j + 2, j + 1, j + 3).
  std::vector<double> stageTwiddles;
  double windowSum = 0;
  mutable MeterCore::WindowRead momentaryRead, shortTermRead;
};

class SurroundMeter {
 public:
  SurroundMeter() = default;
  ~SurroundMeter();
  SurroundMeter(const SurroundMeter&) = delete;
  SurroundMeter& operator=(const SurroundMeter&) = delete;

  void reset(ChannelFormat format, double sampleRate);
  void process(const float* interleaved, uint64_t frames);  // `channels` samples per frame
  SurroundSnapshot snapshot(bool loudnessShown = true) const;  // as MeterCore's
  void levels(SurroundSnapshot& s) const;
  double momentaryNow() const;
  double momentaryLastRead() const;
  double shortTermNow() const;
  double shortTermLastRead() const;

  ebur128_state* state = nullptr;
  ChannelFormat format = 0;
  uint64_t channels = 2;
  double sampleRate = 48000;
  double rmsCoef = 0;
  double holdDecay = 1;
  uint64_t total = 0;
  double meanSquare[12] = {};
  double maxAbs[12] = {};
  double hold[12] = {};
  double pairProduct[6] = {};
  mutable MeterCore::WindowRead momentaryRead, shortTermRead;
};

}  // namespace spectrum

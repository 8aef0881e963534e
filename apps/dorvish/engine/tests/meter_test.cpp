#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dorvish/meter.h"

using spectrum::MeterCore;
using spectrum::Snapshot;
using spectrum::SurroundMeter;

namespace {

// Feeds interleaved stereo in worker-sized blocks.
void Feed(MeterCore& core, const std::vector<float>& lr) {
  const uint64_t frames = lr.size() / 2;
  for (uint64_t at = 0; at < frames; at += 256) core.process(lr.data() + 2 * at, std::min<uint64_t>(256, frames - at));
}

std::vector<float> Sine(double rate, double hz, double amplitude, double seconds, double rightGain = 1) {
  const auto frames = static_cast<uint64_t>(rate * seconds);
  std::vector<float> out(2 * frames);
  for (uint64_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    out[2 * i] = static_cast<float>(v);
    out[2 * i + 1] = static_cast<float>(v * rightGain);
  }
  return out;
}

std::vector<float> Noise(uint64_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.2f);
  std::vector<float> out(2 * frames);
  for (auto& v : out) v = d(rng);
  return out;
}

// libebur128's own reading of a meter's state.
template <typename Meter, typename Read>
double Direct(const Meter& meter, Read read) {
  double v = -std::numeric_limits<double>::infinity();
  read(meter.state, &v);
  return v;
}

}  // namespace

TEST(MeterCore, OneKilohertzAtMinus23ReadsMinus23Lufs) {
  MeterCore core(48000);
  Feed(core, Sine(48000, 1000, std::pow(10.0, -23.0 / 20), 20));
  auto s = core.snapshot();
  EXPECT_NEAR(s.momentary, -23.0, 0.1);
  EXPECT_NEAR(s.shortTerm, -23.0, 0.1);
  EXPECT_NEAR(s.integrated, -23.0, 0.1);
  EXPECT_NEAR(s.seconds, 20.0, 1e-9);
}

TEST(MeterCore, LoudnessStaysUnsetUntilEnoughIsMeasured) {
  struct Case {
    double seconds;
    bool momentary, shortTerm;
  };
  const Case cases[] = {{0.3, false, false}, {0.5, true, false}, {2.9, true, false}, {3.1, true, true}};
  for (const auto& c : cases) {
    MeterCore core(48000);
    Feed(core, Sine(48000, 1000, 0.5, c.seconds));
    auto s = core.snapshot();
    EXPECT_EQ(std::isfinite(s.momentary), c.momentary) << c.seconds;
    EXPECT_EQ(std::isfinite(s.shortTerm), c.shortTerm) << c.seconds;
    EXPECT_EQ(std::isfinite(core.momentaryNow()), c.momentary) << c.seconds;
    EXPECT_EQ(std::isfinite(core.shortTermNow()), c.shortTerm) << c.seconds;
    EXPECT_EQ(!std::isnan(s.loudnessRange), c.shortTerm) << c.seconds;
  }
}

// The window loudness is read once per sample count and reused: after more samples, and after
// a reset that brings the count back to the same figure with other samples, every reading is
// still the one libebur128 gives at that moment.
TEST(MeterCore, WindowLoudnessIsLibebur128sReadingAtEverySampleCountAcrossResets) {
  const auto direct = [](const auto& meter, auto read) { return Direct(meter, read); };
  MeterCore core(48000);
  SurroundMeter surround;
  const std::vector<float> quiet = Sine(48000, 1000, 0.05, 3.6), loud = Sine(48000, 440, 0.5, 3.6);
  bool first = true;
  for (const std::vector<float>* signal : {&quiet, &loud, &quiet}) {
    core.reset(48000);
    surround.reset(1, 48000);
    std::vector<float> six(signal->size() * 3, 0.0f);
    for (size_t i = 0; i < signal->size() / 2; ++i) six[6 * i] = six[6 * i + 1] = (*signal)[2 * i];
    // The first signal is read at 3.5 s and again at 3.6 s; each one after a reset is first
    // read at 3.6 s, the count the one before was last read at.
    const std::vector<uint64_t> reads = first ? std::vector<uint64_t>{168000, 172800} : std::vector<uint64_t>{172800};
    first = false;
    uint64_t from = 0;
    for (const uint64_t to : reads) {
      core.process(signal->data() + 2 * from, to - from);
      surround.process(six.data() + 6 * from, to - from);
      from = to;
      // The history step's reading, then the snapshot's at the same count, then both again.
      for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(core.momentaryNow(), direct(core, ebur128_loudness_momentary)) << core.total;
        EXPECT_EQ(core.shortTermNow(), direct(core, ebur128_loudness_shortterm)) << core.total;
        const auto s = core.snapshot();
        EXPECT_EQ(s.momentary, direct(core, ebur128_loudness_momentary)) << core.total;
        EXPECT_EQ(s.shortTerm, direct(core, ebur128_loudness_shortterm)) << core.total;
        EXPECT_EQ(surround.momentaryNow(), direct(surround, ebur128_loudness_momentary)) << surround.total;
        const auto t = surround.snapshot();
        EXPECT_EQ(t.momentary, direct(surround, ebur128_loudness_momentary)) << surround.total;
        EXPECT_EQ(t.shortTerm, direct(surround, ebur128_loudness_shortterm)) << surround.total;
      }
    }
  }
}

// While nothing shows the loudness, a snapshot carries each window's last reading (the history's
// step) instead of summing the window again; never one from before a reset, nor one over a fifth
// of a second old.
TEST(MeterCore, ASnapshotNothingShowsTheLoudnessOfCarriesItsLastReadings) {
  struct Window {
    const char* name;
    int (*read)(ebur128_state*, double*);
    double seconds;
    double Snapshot::*field;
    double spectrum::SurroundSnapshot::*surroundField;
    double (MeterCore::*now)() const;
    double (SurroundMeter::*surroundNow)() const;
  } const windows[] = {{"momentary", ebur128_loudness_momentary, 0.4, &Snapshot::momentary,
                        &spectrum::SurroundSnapshot::momentary, &MeterCore::momentaryNow, &SurroundMeter::momentaryNow},
                       {"short-term", ebur128_loudness_shortterm, 3, &Snapshot::shortTerm,
                        &spectrum::SurroundSnapshot::shortTerm, &MeterCore::shortTermNow, &SurroundMeter::shortTermNow}};
  MeterCore core(48000);
  SurroundMeter surround;
  const std::vector<float> quiet = Sine(48000, 1000, 0.05, 3.6), loud = Sine(48000, 440, 0.5, 0.3);
  std::vector<float> six(quiet.size() * 3, 0.0f), sixLoud(loud.size() * 3, 0.0f);
  for (size_t i = 0; i < quiet.size() / 2; ++i) six[6 * i] = six[6 * i + 1] = quiet[2 * i];
  for (size_t i = 0; i < loud.size() / 2; ++i) sixLoud[6 * i] = sixLoud[6 * i + 1] = loud[2 * i];
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    const auto direct = [&w](const auto& meter) { return Direct(meter, w.read); };
    const auto carried = [&](bool shown) {
      Snapshot s;
      core.snapshot(s, shown);
      return s.*w.field;
    };
    const auto carriedSurround = [&](bool shown) { return surround.snapshot(shown).*w.surroundField; };
    for (int round = 0; round < 2; ++round) {
      core.reset(48000);
      surround.reset(1, 48000);
      // Under the window's length there is none either way.
      const uint64_t under = static_cast<uint64_t>(w.seconds * 48000 / 2);
      core.process(quiet.data(), under);
      surround.process(six.data(), under);
      EXPECT_TRUE(std::isinf(core.snapshot().*w.field));
      EXPECT_TRUE(std::isinf(carried(false)));
      EXPECT_TRUE(std::isinf(carriedSurround(false)));
      core.process(quiet.data() + 2 * under, quiet.size() / 2 - under);
      surround.process(six.data() + 6 * under, quiet.size() / 2 - under);
      // Not read since the reset (the second round follows a louder signal): read now.
      EXPECT_EQ(carried(false), direct(core)) << round;
      EXPECT_EQ(carriedSurround(false), direct(surround)) << round;
      const double coreRead = (core.*w.now)(), surroundRead = (surround.*w.surroundNow)();
      core.process(loud.data(), 9600);  // 0.2 s: the reading is still carried
      surround.process(sixLoud.data(), 9600);
      ASSERT_NE(direct(core), coreRead);
      EXPECT_EQ(carried(false), coreRead);
      EXPECT_EQ(carriedSurround(false), surroundRead);
      core.process(loud.data() + 2 * 9600, 1);  // now older: read again
      surround.process(sixLoud.data() + 6 * 9600, 1);
      EXPECT_EQ(carried(false), direct(core));
      EXPECT_EQ(carriedSurround(false), direct(surround));
      core.process(loud.data() + 2 * 9601, 100);
      surround.process(sixLoud.data() + 6 * 9601, 100);
      EXPECT_EQ(carried(true), direct(core));
      EXPECT_EQ(carriedSurround(true), direct(surround));
    }
  }
}

TEST(MeterCore, FullScaleSineLevelsAndCorrelation) {
  struct Case {
    double rightGain;
    double correlation;
  };
  for (const Case c : {Case{1, 1}, Case{-1, -1}}) {
    MeterCore core(48000);
    Feed(core, Sine(48000, 1000, 1.0, 2, c.rightGain));
    auto s = core.snapshot();
    EXPECT_NEAR(s.samplePeak[0], 0, 0.01);
    EXPECT_NEAR(s.truePeak[0], 0, 0.2);
    EXPECT_NEAR(s.rms[0], -3.0103, 0.05);
    EXPECT_NEAR(s.vu[0], 0, 0.3);
    EXPECT_TRUE(s.correlationValid);
    EXPECT_NEAR(s.correlation, c.correlation, 1e-6);
  }
  MeterCore silentRight(48000);
  Feed(silentRight, Sine(48000, 1000, 1.0, 1, 0));
  auto s = silentRight.snapshot();
  EXPECT_FALSE(s.correlationValid);
  EXPECT_EQ(s.correlation, 0);
  EXPECT_EQ(s.samplePeak[1], -240);
}

TEST(MeterCore, RatesOutsideTheSupportedRangeAreRefused) {
  for (double rate : {7999.0, 384001.0, std::nan(""), double(INFINITY)}) {
    EXPECT_THROW(MeterCore core(rate), std::invalid_argument) << rate;
    SurroundMeter m;
    EXPECT_THROW(m.reset(1, rate), std::invalid_argument) << rate;
  }
  for (double rate : {8000.0, 44100.0, 384000.0}) EXPECT_NO_THROW(MeterCore core(rate)) << rate;
}

TEST(MeterCore, SpectraMatchADirectDftOfTheWindowedLastSamples) {
  for (uint64_t n : {4096u, 8192u, 16384u, 32768u}) {
    MeterCore core(48000);
    core.fftSize = n;
    core.prepareFft();
    const auto input = Noise(n + 777, static_cast<unsigned>(n));
    Feed(core, input);
    auto s = core.snapshot();
    ASSERT_EQ(s.spectra[0].size(), n / 2 + 1);
    ASSERT_EQ(s.fftSize, n);
    const uint64_t frames = input.size() / 2, first = frames - n;
    double windowSum = 0;
    std::vector<double> window(n);
    for (uint64_t t = 0; t < n; ++t) {
      window[t] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n));
      windowSum += window[t];
    }
    double largest = 0;
    for (uint64_t k = 0; k <= n / 2; ++k) largest = std::max({largest, std::abs(core.binsL[k]), std::abs(core.binsR[k])});
    std::vector<uint64_t> bins = {0, 1, 2, n / 2 - 1, n / 2};
    for (uint64_t k = 3; k < n / 2; k += n / 64 + 1) bins.push_back(k);
    for (uint64_t k : bins) {
      std::complex<double> xl = 0, xr = 0;
      for (uint64_t t = 0; t < n; ++t) {
        const double a = -2 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
        const std::complex<double> e(std::cos(a), std::sin(a));
        xl += static_cast<double>(input[2 * (first + t)]) * window[t] * e;
        xr += static_cast<double>(input[2 * (first + t) + 1]) * window[t] * e;
      }
      const double w = (k == 0 || k == n / 2 ? 1.0 : 2.0) / windowSum;
      xl *= w;
      xr *= w;
      EXPECT_LT(std::abs(core.binsL[k] - xl), 1e-9 * largest) << n << " bin " << k;
      EXPECT_LT(std::abs(core.binsR[k] - xr), 1e-9 * largest) << n << " bin " << k;
      const double expected[4] = {std::abs(xl), std::abs(xr), std::abs((xl + xr) / 2.0), std::abs((xl - xr) / 2.0)};
      for (int ch = 0; ch < 4; ++ch) {
        const double db = 20 * std::log10(expected[ch]);
        if (db < 20 * std::log10(largest) - 120) continue;
        EXPECT_NEAR(s.spectra[ch][k], db, 0.001) << n << " bin " << k << " channel " << ch;
      }
    }
  }
}

// The textbook radix-2 order: bit reversal, then one whole stage after another, with the
// library's complex arithmetic throughout.
void StageByStageFft(std::vector<std::complex<double>>& data, const std::vector<std::complex<double>>& twiddles) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t m = 2; m <= n; m <<= 1)
    for (size_t start = 0; start < n; start += m)
      for (size_t j = 0; j < m / 2; ++j) {
        const std::complex<double> t = twiddles[n / m * j] * data[start + j + m / 2];
        data[start + j + m / 2] = data[start + j] - t;
        data[start + j] = data[start + j] + t;
      }
}

bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MeterCore, TheTransformGivesTheStageByStageValuesForEverySizeAndForInfiniteSamples) {
  struct Case {
    size_t n;
    double special;  // put at index 3 when not 0
  };
  // Every size from 2 to 65536 (an odd or even count of stages left for the paired passes).
  std::vector<Case> cases = {{8, INFINITY}, {4096, -INFINITY}, {32768, INFINITY}, {32768, NAN}};
  for (size_t n = 2; n <= 65536; n <<= 1) cases.push_back({n, 0});
  for (const auto& c : cases) {
    std::vector<std::complex<double>> twiddles(c.n / 2);
    for (size_t j = 0; j < c.n / 2; ++j) {
      const double a = -2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(c.n);
      twiddles[j] = {std::cos(a), std::sin(a)};
    }
    std::mt19937 random(static_cast<unsigned>(c.n));
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<std::complex<double>> data(c.n);
    for (auto& z : data) z = {value(random), value(random)};
    if (c.special != 0) data[3] = {c.special, 0.25};
    auto expected = data;
    StageByStageFft(expected, twiddles);
    // Both the 128-bit and, where the processor has it, the 256-bit path.
    const bool wide = MeterCore::wideTransform;
    for (const bool useWide : {false, wide}) {
      MeterCore::wideTransform = useWide;
      auto got = data;
      MeterCore::fft(got, twiddles);
      for (size_t k = 0; k < c.n; ++k) {
        ASSERT_TRUE(SameBits(got[k].real(), expected[k].real()) && SameBits(got[k].imag(), expected[k].imag()))
            << "size " << c.n << " special " << c.special << " wide " << useWide << " bin " << k << ": " << got[k]
            << " vs " << expected[k];
      }
    }
    MeterCore::wideTransform = wide;
  }
}

// Ring contents for the transform's cases, written into the ring directly (the snapshot reads
// nothing else): zeros of either sign and non-finite values reach it exactly as given.
enum class Signal { kNoise, kSine, kSilence, kNegativeZeros, kSignedZeros, kInfinity, kNan };

void FillRing(MeterCore& core, Signal signal, uint64_t writePos) {
  std::mt19937 random(static_cast<unsigned>(signal) * 7919 + static_cast<unsigned>(writePos));
  std::normal_distribution<double> noise(0.0, 0.2);
  std::uniform_int_distribution<int> pick(0, 3);
  const double picks[4] = {0.0, -0.0, 0.5, -0.25};
  for (uint64_t i = 0; i < MeterCore::kRing; ++i) {
    double& l = core.ringL[i];
    double& r = core.ringR[i];
    switch (signal) {
      case Signal::kNoise:
      case Signal::kInfinity:
      case Signal::kNan:
        l = noise(random);
        r = noise(random);
        break;
      case Signal::kSine:
        l = 0.5 * std::sin(2 * std::numbers::pi * 997 * static_cast<double>(i) / 48000);
        r = 0.3 * std::cos(2 * std::numbers::pi * 1999 * static_cast<double>(i) / 48000);
        break;
      case Signal::kSilence:
        l = r = 0.0;
        break;
      case Signal::kNegativeZeros:
        l = r = -0.0;
        break;
      case Signal::kSignedZeros:
        l = picks[pick(random)];
        r = picks[pick(random)];
        break;
    }
  }
  core.writePos = writePos;
  const uint64_t last = (writePos + MeterCore::kRing - 3) % MeterCore::kRing;
  if (signal == Signal::kInfinity) core.ringL[last] = -INFINITY;
  if (signal == Signal::kNan) core.ringR[last] = NAN;
}

// Calls f(core, what) for every ring of the snapshot's transform cases, `what` naming it: each
// signal at every size from 2 to 32768 (the app offers 4096 up; the smaller ones are where the
// placement and the paired passes run out of stages), with the ring's end clear of the last n
// samples, on the edge of their halves, or inside the first group of four of each quarter.
template <typename F>
void ForEachRing(F f) {
  const Signal signals[] = {Signal::kNoise,       Signal::kSine,     Signal::kSilence, Signal::kNegativeZeros,
                            Signal::kSignedZeros, Signal::kInfinity, Signal::kNan};
  for (uint64_t n = 2; n <= 32768; n <<= 1) {
    MeterCore core(48000);
    core.fftSize = n;
    core.prepareFft();
    // writePos n - e puts the ring's end before sample e.
    std::vector<uint64_t> writePositions = {0, n / 2};
    for (uint64_t quarter = 0; quarter < 4 && n >= 8; ++quarter) writePositions.push_back(n - quarter * n / 4 - 2);
    for (const Signal signal : signals)
      for (const uint64_t writePos : writePositions) {
        FillRing(core, signal, writePos);
        f(core, "size " + std::to_string(n) + " signal " + std::to_string(static_cast<int>(signal)) + " writePos " +
                    std::to_string(writePos));
      }
  }
}

// The snapshot windows the ring straight into bit-reversed order with the first two stages
// done on the way, and pairs the stages after; its transform and bins must be those of the
// stage-by-stage transform of the windowed samples, bit for bit (any NaN for a NaN), on the
// 128-bit and the 256-bit path.
TEST(MeterCore, SnapshotBinsAreThoseOfTheStageByStageTransformOfTheWindowedRing) {
  const bool wide = MeterCore::wideTransform;
  ForEachRing([&](MeterCore& core, const std::string& ring) {
    const uint64_t n = core.fftSize;
    std::vector<std::complex<double>> expected(n);
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t p = (core.writePos + MeterCore::kRing - n + i) % MeterCore::kRing;
      expected[i] = {core.ringL[p] * core.windowTable[i], core.ringR[p] * core.windowTable[i]};
    }
    StageByStageFft(expected, core.twiddles);
    for (const bool useWide : {false, wide}) {
      MeterCore::wideTransform = useWide;
      core.snapshot();
      for (uint64_t k = 0; k < n; ++k)
        ASSERT_TRUE(SameBits(core.fftBuffer[k].real(), expected[k].real()) &&
                    SameBits(core.fftBuffer[k].imag(), expected[k].imag()))
            << ring << " wide " << useWide << " value " << k << ": " << core.fftBuffer[k] << " vs " << expected[k];
      const double wEdge = 1.0 / core.windowSum, wInner = 2.0 / core.windowSum;
      for (uint64_t k = 0; k <= n / 2; ++k) {
        const std::complex<double> z = expected[k], zc = std::conj(expected[k == 0 ? 0 : n - k]);
        const double w = k == 0 || k == n / 2 ? wEdge : wInner;
        const std::complex<double> l{w * (z.real() + zc.real()) / 2, w * (z.imag() + zc.imag()) / 2};
        const std::complex<double> r{w * (z.imag() - zc.imag()) / 2, w * (zc.real() - z.real()) / 2};
        ASSERT_TRUE(SameBits(core.binsL[k].real(), l.real()) && SameBits(core.binsL[k].imag(), l.imag()) &&
                    SameBits(core.binsR[k].real(), r.real()) && SameBits(core.binsR[k].imag(), r.imag()))
            << ring << " wide " << useWide << " bin " << k << ": " << core.binsL[k] << " vs " << l << ", "
            << core.binsR[k] << " vs " << r;
      }
    }
  });
  MeterCore::wideTransform = wide;
}

// Whether two arrays hold the same bits.
template <typename T>
bool SameArray(const T* a, const T* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(T)) == 0;
}

// The 256-bit placement, stages, bins loop and phase bands against the scalar ones, bit for
// bit: spectra, bins and phase bands, on the rings of the transform's cases.
TEST(MeterCore, TheWidePathsGiveTheScalarSnapshotBitForBit) {
  if (!MeterCore::wideTransform) GTEST_SKIP() << "the processor has no 256-bit path";
  ForEachRing([](MeterCore& core, const std::string& ring) {
    const uint64_t bins = core.fftSize / 2 + 1;
    MeterCore::wideTransform = false;
    const Snapshot scalar = core.snapshot();
    const auto scalarL = core.binsL, scalarR = core.binsR;
    MeterCore::wideTransform = true;
    const Snapshot wide = core.snapshot();
    for (int ch = 0; ch < 4; ++ch) {
      ASSERT_EQ(wide.spectra[ch].size(), bins);
      EXPECT_TRUE(SameArray(wide.spectra[ch].data(), scalar.spectra[ch].data(), bins)) << ring << ", channel " << ch;
    }
    EXPECT_TRUE(SameArray(core.binsL.data(), scalarL.data(), bins)) << ring;
    EXPECT_TRUE(SameArray(core.binsR.data(), scalarR.data(), bins)) << ring;
    EXPECT_TRUE(SameArray(wide.phase.cross, scalar.phase.cross, spectrum::PhaseBands::kBands)) << ring;
    EXPECT_TRUE(SameArray(wide.phase.powerL, scalar.phase.powerL, spectrum::PhaseBands::kBands)) << ring;
    EXPECT_TRUE(SameArray(wide.phase.powerR, scalar.phase.powerR, spectrum::PhaseBands::kBands)) << ring;
  });
}

// The traces are the ring's last 8192 samples, oldest first, also when the ring's end falls
// among them (after a run of a multiple of four or not); and a Snapshot reused from a larger
// transform and other values comes out as a new one does.
TEST(MeterCore, ASnapshotIntoReusedStorageEqualsANewOneAndTracesTheLastSamples) {
  struct Case {
    uint64_t n, frames;
  };
  for (const Case c : {Case{4096, 5000}, Case{4096, 5003}, Case{4096, 20000}, Case{4096, 40000},
                       Case{8192, 32768 + 8192}, Case{32768, 32768 + 100}}) {
    MeterCore core(44100);
    core.fftSize = c.n;
    core.prepareFft();
    Feed(core, Noise(c.frames, static_cast<unsigned>(c.frames + 1)));
    Snapshot reused;
    for (auto& sp : reused.spectra) sp.assign(16385, 7.0f);
    reused.traceL.assign(8192, 3.0f);
    reused.traceR.assign(100, 3.0f);
    reused.integrated = reused.loudnessRange = reused.correlation = 0.5;
    reused.correlationValid = true;
    reused.sequence = reused.dropped = 9;
    reused.surround.channels = 6;
    reused.surround.rms[4] = 1;
    core.snapshot(reused);
    const Snapshot fresh = core.snapshot();
    for (uint64_t i = 0; i < 8192; ++i) {
      const uint64_t p = (core.writePos + MeterCore::kRing - 8192 + i) % MeterCore::kRing;
      ASSERT_EQ(fresh.traceL[i], static_cast<float>(core.ringL[p])) << c.frames << " frames, sample " << i;
      ASSERT_EQ(fresh.traceR[i], static_cast<float>(core.ringR[p])) << c.frames << " frames, sample " << i;
    }
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(reused.spectra[ch], fresh.spectra[ch]) << c.n << " channel " << ch;
    EXPECT_EQ(reused.traceL, fresh.traceL) << c.n;
    EXPECT_EQ(reused.traceR, fresh.traceR) << c.n;
    EXPECT_EQ(reused.sequence, 0u);
    EXPECT_EQ(reused.dropped, 0u);
    EXPECT_EQ(reused.correlationValid, fresh.correlationValid);
    EXPECT_EQ(reused.correlation, fresh.correlation);
    EXPECT_EQ(reused.integrated, fresh.integrated);
    EXPECT_EQ(std::isnan(reused.loudnessRange), std::isnan(fresh.loudnessRange));
    EXPECT_EQ(reused.surround.channels, 0u);
    EXPECT_EQ(reused.surround.rms[4], -240);
    EXPECT_EQ(reused.fftSize, c.n);
    EXPECT_TRUE(SameArray(reused.phase.powerL, fresh.phase.powerL, spectrum::PhaseBands::kBands)) << c.n;
  }
}

TEST(MeterCore, AFullScaleSineOnABinReadsZeroDecibels) {
  for (uint64_t n : {4096u, 32768u}) {
    MeterCore core(48000);
    core.fftSize = n;
    core.prepareFft();
    const uint64_t k = n / 16;
    Feed(core, Sine(48000, static_cast<double>(k) * 48000 / static_cast<double>(n), 1.0, 1.0));
    auto s = core.snapshot();
    EXPECT_NEAR(s.spectra[0][k], 0.0, 0.001) << n;
    EXPECT_NEAR(s.spectra[1][k], 0.0, 0.001) << n;
    EXPECT_NEAR(s.spectra[2][k], 0.0, 0.001) << n;
    EXPECT_EQ(s.spectra[3][k], -240.0f) << n;
  }
}

TEST(MeterCore, PhaseBandsCorrelatePlusOneForEqualAndMinusOneForInverted) {
  for (double sign : {1.0, -1.0}) {
    MeterCore core(48000);
    auto input = Noise(20000, 7);
    for (size_t i = 0; i < input.size(); i += 2) input[i + 1] = static_cast<float>(sign * input[i]);
    Feed(core, input);
    auto s = core.snapshot();
    ASSERT_TRUE(s.phase.valid);
    for (int b = 0; b < spectrum::PhaseBands::kBands; ++b) {
      const double r = s.phase.cross[b] / std::sqrt(double(s.phase.powerL[b]) * s.phase.powerR[b]);
      EXPECT_NEAR(r, sign, 1e-4) << "band " << b;
    }
  }
}

TEST(MeterCore, NarrowPhaseBandsUseTheBinsAroundTheirCentreAndHighOnesTheTopBin) {
  std::vector<std::complex<double>> l(2049), r(2049);
  for (size_t k = 0; k < l.size(); ++k) l[k] = r[k] = {static_cast<double>(k), 0};
  spectrum::PhaseBands bands;
  spectrum::computePhaseBands(bands, l, r, 4096, 48000);
  // Band 0 is centred near 20.6 Hz, bin 2 at 11.72 Hz spacing: bins 1..3, mean power of 1, 4, 9.
  EXPECT_FLOAT_EQ(bands.powerL[0], (1 + 4 + 9) / 3.0f);
  spectrum::computePhaseBands(bands, l, r, 4096, 8000);
  EXPECT_FLOAT_EQ(bands.powerL[119], 2048.0f * 2048.0f);
}

// A band averages the bins from 20 * 2^(i/12) Hz to 20 * 2^((i + 1)/12) Hz; one too narrow for
// three bins takes the bin nearest its centre and the two beside it.
TEST(MeterCore, PhaseBandsAverageTheBinsBetweenTheirEdges) {
  struct Case {
    int band;
    uint64_t n;
    double rate;
    int64_t lo, hi;
  } const cases[] = {
      {60, 32768, 48000, 437, 462}, {100, 4096, 48000, 551, 583},      {30, 4096, 48000, 9, 11},
      {84, 16384, 44100, 952, 1007}, {119, 32768, 96000, 6599, 6990}, {12, 4096, 48000, 3, 5},
      {5, 4096, 44100, 2, 4},
  };
  for (const Case& c : cases) {
    std::vector<std::complex<double>> l(c.n / 2 + 1), r(c.n / 2 + 1);
    for (size_t k = 0; k < l.size(); ++k) l[k] = r[k] = {static_cast<double>(k), 0};
    spectrum::PhaseBands bands;
    spectrum::computePhaseBands(bands, l, r, c.n, c.rate);
    double sum = 0;
    for (int64_t k = c.lo; k <= c.hi; ++k) sum += static_cast<double>(k * k);
    EXPECT_FLOAT_EQ(bands.powerL[c.band], static_cast<float>(sum / static_cast<double>(c.hi - c.lo + 1)))
        << "band " << c.band << " at " << c.n << " points, " << c.rate << " Hz";
  }
}

TEST(SurroundMeter, FiveOneLoudnessAndTruePeaksEqualLibebur128OnTheSameSamples) {
  const uint64_t frames = 48000 * 5;
  std::vector<float> x(frames * 6);
  std::mt19937 rng(3);
  std::normal_distribution<float> d(0.0f, 0.1f);
  for (uint64_t i = 0; i < frames; ++i)
    for (int c = 0; c < 6; ++c) x[i * 6 + c] = d(rng) * (c == 3 ? 5.0f : 1.0f);  // a loud LFE

  SurroundMeter m;
  m.reset(1, 48000);
  for (uint64_t at = 0; at < frames; at += 256) m.process(x.data() + at * 6, std::min<uint64_t>(256, frames - at));
  auto s = m.snapshot();

  // The meter runs libebur128 in histogram mode; so does the oracle.
  ebur128_state* st = ebur128_init(6, 48000, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                                 EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
  ASSERT_NE(st, nullptr);
  const int roles[6] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                        EBUR128_RIGHT_SURROUND};
  for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(st, c, roles[c]);
  ebur128_add_frames_float(st, x.data(), frames);
  double integrated = 0, momentary = 0, shortTerm = 0;
  ebur128_loudness_global(st, &integrated);
  ebur128_loudness_momentary(st, &momentary);
  ebur128_loudness_shortterm(st, &shortTerm);
  EXPECT_DOUBLE_EQ(s.integrated, integrated);
  EXPECT_DOUBLE_EQ(s.momentary, momentary);
  EXPECT_DOUBLE_EQ(s.shortTerm, shortTerm);
  for (unsigned c = 0; c < 6; ++c) {
    double tp = 0;
    ebur128_true_peak(st, c, &tp);
    EXPECT_DOUBLE_EQ(s.truePeak[c], 20 * std::log10(tp)) << c;
  }
  ebur128_destroy(&st);
  EXPECT_EQ(s.channels, 6u);
  EXPECT_GT(s.rms[3], s.rms[0]);  // the LFE shows its level
}

TEST(SurroundMeter, FormatsNameTheirChannelsAndPairs) {
  struct Case {
    spectrum::ChannelFormat format;
    int channels, pairs;
    const char* lastPair;
    const char* channel4;
  };
  const Case cases[] = {{0, 2, 1, "L-R", ""}, {1, 6, 4, "R-Rs", "Ls"}, {2, 8, 5, "R-Rss", "Lrs"}, {3, 12, 6, "Ltf-Rtf", "Lrs"},
                        {9, 2, 1, "L-R", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(spectrum::ChannelCount(c.format), c.channels) << c.format;
    EXPECT_EQ(spectrum::PairCount(c.format), c.pairs) << c.format;
    EXPECT_STREQ(spectrum::Pair(c.format, c.pairs - 1).label, c.lastPair) << c.format;
    EXPECT_STREQ(spectrum::ChannelName(c.format, 4), c.channel4) << c.format;
  }
  EXPECT_EQ(spectrum::LoudnessChannel(3, 11), EBUR128_Um135);
  EXPECT_EQ(spectrum::LoudnessChannel(0, 5), EBUR128_UNUSED);
}

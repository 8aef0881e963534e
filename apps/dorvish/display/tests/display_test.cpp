/*
 * Drives the display side of the spectrum, level, VU, oscilloscope, goniometer, phase and loudness
 * meters with made-up or measured input and compares the numbers they would draw with values
 * worked out by hand. Most input is a Snapshot filled in directly, while a few tests run sine
 * samples through a meter core first. The display objects carry state from one update to the next,
 * so the tests depend on the order of calls: a first update primes the state, and later ones pass
 * an elapsed time that drives smoothing, holds and decay. Frames are repeated where a value must
 * settle before it can be compared. Tests of the parameter readers begin with the default
 * parameter vector and override single entries by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "dorvish/display.h"
#include "dorvish/meter.h"
#include "dorvish/params.h"
#include "param_defaults.h"

using spectrum::DisplaySettings;
using spectrum::PhaseMeter;
using spectrum::PhaseSettings;
using spectrum::Snapshot;
using spectrum::SpectrumDisplay;
namespace param = spectrum_ui::param;
using dorvish_test::Defaults;

namespace {

// A Snapshot whose four spectra hold `level` dB in every bin.
Snapshot FlatSpectra(double rate, uint64_t fftSize, float level) {
  Snapshot s;
  s.sampleRate = rate;
  s.fftSize = fftSize;
  // A real transform of N samples has N / 2 + 1 bins, so 4096 gives 2049. The display is handed
  // the FFT size separately, and the two must agree for bins to map to the right frequencies.
  for (auto& sp : s.spectra) sp.assign(fftSize / 2 + 1, level);
  return s;
}

// Tilt and smoothing are zero so that a flat spectrum should come out at its own level. Tests
// change single fields from here, and the expected holds rely on the 2 seconds set below unless
// they override it.
DisplaySettings Plain(int channel = 0) {
  DisplaySettings st;
  st.channel = channel;
  st.tilt = 0;
  st.speed = 1;
  st.smoothing = 0;
  st.peakHold = true;
  st.holdSeconds = 2;
  return st;
}

// Feeds interleaved stereo to a meter core in worker-sized blocks and returns its Snapshot.
Snapshot Measure(const std::vector<float>& lr, uint64_t fftSize = 4096) {
  spectrum::MeterCore core(48000);
  core.fftSize = fftSize;
  // The size is set first and the FFT prepared before any block is processed, so the analysis runs
  // at the size the caller asked for.
  core.prepareFft();
  const uint64_t frames = lr.size() / 2;
  // The offset is doubled because a frame is two interleaved floats. The last block is cut to what
  // remains: 48000 frames make 187 blocks of 256 and one of 128, and a full last block would read
  // past the vector.
  for (uint64_t at = 0; at < frames; at += 256) core.process(lr.data() + 2 * at, std::min<uint64_t>(256, frames - at));
  return core.snapshot();
}

}  // namespace

// Parameters are read by position from a plain array, so an entry inserted or moved in the table
// would silently make the display read another setting. Pairing index and name turns such a shift
// into a failure.
TEST(DisplayParams, TheIndicesTheDisplayReadsNameTheParametersTheyMean) {
  struct Case {
    int index;
    const char* name;
  } cases[] = {
      {param::kSpectrumTilt, "Spectrum Tilt"},
      {param::kVuReference, "VU Reference"},
      {param::kSpectrumChannel, "Spectrum Channel"},
      {param::kSpeed, "Speed"},
      {param::kSmoothing, "Smoothing"},
      {param::kPeakHold, "Peak Hold"},
      {param::kHoldTime, "Hold Time"},
      {param::kLoudnessHistory, "Loudness History"},
      {param::kVuChannels, "VU Channels"},
      {param::kLevelPeakHold, "Level Peak Hold"},
      {param::kGonioAfterglow, "Goniometer Afterglow"},
      {param::kGonioZoom, "Goniometer Zoom"},
      {param::kSpectrogramRange, "Spectrogram Range"},
      {param::kSpectrogramTime, "Spectrogram Time"},
      {param::kSpectrogramChannel, "Spectrogram Channel"},
      {param::kStereoRange, "Stereo Spectrum Range"},
      {param::kStereoAfterglow, "Stereo Spectrum Afterglow"},
      {param::kStereoStyle, "Stereo Spectrum Style"},
      {param::kSpectrumAverage, "Spectrum Average"},
      {param::kGonioStyle, "Goniometer Style"},
      {param::kSpectrogramColours, "Spectrogram Colours"},
      {param::kStereoColours, "Stereo Spectrum Colours"},
      {param::kSpectrogramDirection, "Spectrogram Direction"},
      {param::kGonioThickness, "Goniometer Thickness"},
      {param::kGonioBlur, "Goniometer Blur"},
      {param::kGonioSpeed, "Goniometer Speed"},
      {param::kStereoThickness, "Stereo Spectrum Thickness"},
      {param::kStereoBlur, "Stereo Spectrum Blur"},
      {param::kStereoSpeed, "Stereo Spectrum Speed"},
      {param::kSpectrogramContrast, "Spectrogram Contrast"},
      {param::kPhaseResolution, "Phase Correlation Resolution"},
      {param::kPhaseSpeed, "Phase Correlation Speed"},
      {param::kPhaseLowestHold, "Phase Correlation Lowest Hold"},
      {param::kPhaseHistory, "Phase Correlation History"},
  };
  // STREQ compares the characters; comparing the two pointers would depend on how string literals
  // are stored.
  for (const auto& c : cases) EXPECT_STREQ(spectrum::ParamDefOf(c.index).name, c.name) << c.index;
}

// The expected values drop 2.13 dB per doubling of the size. Going from 4096 down to 256 is four
// halvings, so -41.34 + 4 * 2.13 = -32.82, and smaller sizes, zero included, give that same value.
TEST(SpectrumDisplay, TheNominalReferenceFollowsTheFftSizeAndTreatsTinySizesAs256) {
  struct Case {
    uint64_t fft;
    double db;
  } cases[] = {{4096, -41.34}, {8192, -43.47}, {16384, -45.6}, {32768, -47.73}, {256, -32.82}, {64, -32.82}, {0, -32.82}};
  for (const auto& c : cases) {
    EXPECT_NEAR(SpectrumDisplay::NominalReference(c.fft), c.db, 1e-9) << c.fft;
    // A fresh display takes the nominal reference on its first update when the input is silent.
    SpectrumDisplay d;
    // Sizes below 256 are raised for the spectra, since a size of 0 would give a single bin. The
    // expected reference is the same either way.
    d.update(FlatSpectra(48000, c.fft < 256 ? 256 : c.fft, -240), Plain(), 10, 0.02);
    EXPECT_NEAR(d.reference, c.db, 1e-9) << c.fft;
  }
}

TEST(SpectrumDisplay, ColumnCountsBelowThreeGiveTwoColumnsAtTheEndsOfTheRange) {
  for (int columns : {-5, 0, 1, 2}) {
    SpectrumDisplay d;
    d.update(FlatSpectra(48000, 4096, -20), Plain(), columns, 0.02);
    // An ASSERT stops the test here, because a wrong size would make the rest of the loop
    // meaningless.
    ASSERT_EQ(d.curves[0].size(), 2u) << columns;
  }
  const DisplaySettings st = Plain();
  EXPECT_DOUBLE_EQ(SpectrumDisplay::Frequency(st, 0), 20);
  EXPECT_NEAR(SpectrumDisplay::Frequency(st, 1), 20000, 1e-9);
  // The axis is logarithmic, so its middle is the geometric mean of the ends, about 632 Hz, and
  // not the arithmetic 10010 Hz.
  EXPECT_NEAR(SpectrumDisplay::Frequency(st, 0.5), std::sqrt(20.0 * 20000), 1e-9);
}

TEST(SpectrumDisplay, AnchorsBendTheColumnMapOnlyWhenTheyLieInOrder) {
  DisplaySettings st = Plain();
  st.highHz = 10000;
  st.anchor1Hz = 100;
  st.anchor1At = 0.4;
  st.anchor2Hz = 1000;
  st.anchor2At = 0.75;
  struct Case {
    double x, hz;
  } anchored[] = {{0, 20}, {0.2, std::sqrt(20.0 * 100)}, {0.4, 100}, {0.75, 1000}, {1, 10000}, {-0.4, 20.0 / 5}};
  // Between two anchors the map is logarithmic: 0.2 is halfway from 0 to 0.4, hence sqrt(20 *
  // 100), about 44.7 Hz. Left of zero the first segment is extended: it multiplies by 5 over 0.4,
  // so -0.4 gives 20 / 5 = 4 Hz.
  for (const auto& c : anchored) EXPECT_NEAR(SpectrumDisplay::Frequency(st, c.x), c.hz, 1e-6) << c.x;
  st.anchor2At = 0.3;  // below anchor 1: ignored, the last segment runs from 100 Hz
  // Position 0.7 is halfway from 0.4 to 1, and that segment now spans 100 to 10000 Hz, so the
  // result is 100 * 10 = 1000 Hz.
  EXPECT_NEAR(SpectrumDisplay::Frequency(st, 0.7), 100 * std::pow(100.0, 0.5), 1e-6);
}

TEST(SpectrumDisplay, ColumnsAtOrAboveHalfTheSampleRateReadTheFloor) {
  SpectrumDisplay d;
  const int n = 200;
  // At 32 kHz the spectrum ends at 16 kHz while the axis still runs to 20 kHz, so the rightmost
  // columns have no bins behind them.
  d.update(FlatSpectra(32000, 4096, -20), Plain(), n, 0.02);
  for (int j = 0; j < n; ++j) {
    // Column j sits at j / (n - 1), which puts the first and last columns exactly on the ends of
    // the range.
    const double f = SpectrumDisplay::Frequency(Plain(), j / double(n - 1));
    if (f >= 16000) {
      EXPECT_EQ(d.targets[0][j], -200.0f) << j;
    } else {
      EXPECT_NEAR(d.targets[0][j], -20.0f, 1e-4) << j;
    }
  }
  // An empty spectrum reads the floor too, even for a band well below half the sample rate.
  EXPECT_EQ(SpectrumDisplay::columnLevel({}, nullptr, 48000, 4096, 900, 1000, 1100, 0), -200.0f);
}

TEST(SpectrumDisplay, AFullScaleSineOnABinNearOneKilohertzReadsZeroDecibelsInItsColumn) {
  const uint64_t fft = 4096;
  // A tone exactly on a bin centre has its peak in that bin, so the reading is not lowered by
  // falling between two bins.
  const double hz = 85.0 * 48000 / fft;  // 996.1 Hz, on bin 85
  // One second of stereo, far more than the 4096 frames one transform needs.
  std::vector<float> lr(2 * 48000);
  for (size_t i = 0; i < lr.size() / 2; ++i)
    lr[2 * i] = lr[2 * i + 1] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
  const Snapshot s = Measure(lr, fft);
  // Around 996 Hz these counts give columns about 176, 23 and 12.5 Hz wide, against a bin of 11.7
  // Hz, so the test covers columns holding many bins as well as ones barely wider than a bin.
  for (int columns : {40, 300, 550}) {
    SpectrumDisplay d;
    DisplaySettings st = Plain(0);
    d.update(s, st, columns, 0.02);
    // Stays -1 if no column contains the tone, which the assertion after the loop catches before
    // it is used as an index.
    int holder = -1;
    for (int j = 0; j < columns; ++j) {
      // A column reaches half a step to either side of its centre. Neighbours share an edge, and
      // the half-open comparison below gives a tone on that edge to just one of them.
      const double lo = SpectrumDisplay::Frequency(st, (j - 0.5) / (columns - 1));
      const double hi = SpectrumDisplay::Frequency(st, (j + 0.5) / (columns - 1));
      if (lo <= hz && hz < hi) holder = j;
    }
    ASSERT_GE(holder, 0);
    EXPECT_NEAR(d.curves[0][holder], 0.0, 0.05) << columns << " columns, column " << holder;
  }
}

TEST(SpectrumDisplay, SmoothedColumnsAverageBinPowerAndNarrowOnesInterpolate) {
  // Bins alternate -10 and -30 dB: a band of many bins reads the mean power, a band narrower
  // than a bin reads the interpolated dB value at its centre.
  std::vector<float> s(2049);
  for (size_t k = 0; k < s.size(); ++k) s[k] = k % 2 ? -30.0f : -10.0f;
  // Running sums of power with one extra entry: sums[k] is the total of the bins before k, so the
  // power of bins a to b - 1 is sums[b] - sums[a] without a loop over the band.
  std::vector<double> sums(s.size() + 1, 0.0);
  for (size_t k = 0; k < s.size(); ++k) sums[k + 1] = sums[k] + std::pow(10.0, s[k] / 10);
  // The mean is taken in power, giving about -13 dB. Averaging the decibel values would give -20,
  // so the two methods cannot be confused within the tolerance.
  const double mean = 10 * std::log10((0.1 + 0.001) / 2);
  // A third of an octave around 10 kHz is about 2316 Hz or 198 bins, enough for the alternating
  // levels to even out. The edges are passed as 0 because the smoothed band follows from centre
  // and width.
  EXPECT_NEAR(SpectrumDisplay::columnLevel(s, &sums, 48000, 4096, 0, 10000, 0, 1.0 / 3), mean, 0.05);
  // 1/3 octave at 40 Hz spans about 0.8 bin: the centre 40 Hz lies at bin 3.41.
  const double p = 40 / (48000.0 / 4096);
  // Bin 3 is odd and holds -30, bin 4 holds -10. At 3.413 the interpolation gives -30 + 20 *
  // 0.413, about -21.7 dB.
  const double expected = -30 + (-10 - -30) * (p - 3);
  EXPECT_NEAR(SpectrumDisplay::columnLevel(s, &sums, 48000, 4096, 0, 40, 0, 1.0 / 3), expected, 1e-4);
  // Unsmoothed: the loudest bin between the edges.
  EXPECT_EQ(SpectrumDisplay::columnLevel(s, nullptr, 48000, 4096, 900, 1000, 1100, 0), -10.0f);
}

TEST(SpectrumDisplay, ChangingTheChannelRebuildsWhileChangingTheSmoothingKeepsHoldsAndAverages) {
  struct Case {
    const char* what;
    int channel;
    int smoothing;
    bool kept;
    bool snaps;
  } cases[] = {
      {"channel Stereo L/R to Left", 0, 0, false, true},
      {"smoothing Off to 1/3 octave", 4, 3, true, true},
      {"nothing", 4, 0, true, false},
  };
  for (const auto& c : cases) {
    SpectrumDisplay d;
    DisplaySettings st = Plain(4);
    // One second at -10 dB settles the curves and sets a hold that, at 2 seconds, is still in
    // force on the frame that follows.
    for (int i = 0; i < 20; ++i) d.update(FlatSpectra(48000, 4096, -10), st, 50, 0.05);
    const float hold = d.peakHold[10], avg = d.average[10];
    ASSERT_NEAR(hold, -10, 1e-3);
    st.channel = c.channel;
    st.smoothing = c.smoothing;
    d.update(FlatSpectra(48000, 4096, -60), st, 50, 0.05);
    if (c.kept) {
      // The hold must survive the change of smoothing although the new input is 50 dB lower;
      // losing it would drop the value to -60.
      EXPECT_EQ(d.peakHold[10], hold) << c.what;
      EXPECT_GT(d.average[10], -60 + 1) << c.what;
      // In 50 ms of a 0.5 second average, old power keeps a weight of exp(-0.1), about 0.905, so
      // the average falls by under half a decibel.
      EXPECT_LT(std::fabs(d.average[10] - avg), 25) << c.what;
    } else {
      EXPECT_EQ(d.peakHold[10], -60.0f) << c.what;
      EXPECT_EQ(d.curves[1][10], -200.0f) << c.what;  // one curve now: the second stays empty
      // After a rebuild the average fills up from no power at all. One step of 50 ms contributes 1
      // - exp(-0.1), about 0.095 of the input power, which is 10.2 dB below it, hence about -70.2
      // dB.
      EXPECT_NEAR(d.average[10], -60 + 10 * std::log10(1 - std::exp(-0.05 / 0.5)), 1e-3) << c.what;
    }
    // Smoothing and channel changes both snap the curves to the new targets.
    EXPECT_EQ(std::fabs(d.curves[0][10] - d.targets[0][10]) < 1e-6, c.snaps) << c.what;
  }
}

// A display that keeps no running average (the pictures' own) shows the very curves, peaks
// and reference of one that does.
TEST(SpectrumDisplay, ADisplayKeepingNoAverageShowsTheSameCurves) {
  SpectrumDisplay with, without;
  DisplaySettings st = Plain(4);
  st.smoothing = 3;
  st.averageSeconds = 0.5;
  DisplaySettings none = st;
  none.average = false;
  const double levels[] = {-10, -30, -5, -60, -60, -20};
  // The levels jump up and down and the step grows from 16 to 45 ms, so rise, fall, hold and
  // reference movement are exercised at uneven frame times. Both displays receive identical
  // snapshots and steps.
  for (int i = 0; i < 30; ++i) {
    const Snapshot s = FlatSpectra(48000, 4096, levels[i % 6]);
    with.update(s, st, 80, 0.016 + 0.001 * i);
    without.update(s, none, 80, 0.016 + 0.001 * i);
  }
  for (int c = 0; c < 2; ++c) {
    // Exact equality is intended: switching the average off may leave out work but must not alter
    // a single step of the shared arithmetic.
    EXPECT_EQ(without.curves[c], with.curves[c]);
    EXPECT_EQ(without.targets[c], with.targets[c]);
  }
  EXPECT_EQ(without.peakHold, with.peakHold);
  EXPECT_EQ(without.reference, with.reference);
  EXPECT_GT(with.average[10], -60);
  // The average array still exists and can be indexed; it just stays at the floor.
  EXPECT_EQ(without.average[10], spectrum::displayFloor);
}

// A frame with the worker's snapshot of the last frame keeps the targets worked out from it;
// another snapshot, one made elsewhere (no sequence) or other settings work them out again.
TEST(SpectrumDisplay, TargetsAreWorkedOutOncePerSnapshotOfTheWorker) {
  struct Case {
    const char* what;
    uint64_t firstSequence, secondSequence;
    double secondTilt;
    int secondColumns;
    bool kept;
  } const cases[] = {
      {"the same snapshot", 7, 7, 0, 50, true},
      {"the next snapshot", 7, 8, 0, 50, false},
      {"snapshots made elsewhere", 0, 0, 0, 50, false},
      {"another tilt", 7, 7, 3, 50, false},
      {"more columns", 7, 7, 0, 60, false},
  };
  for (const Case& c : cases) {
    SpectrumDisplay d;
    DisplaySettings st = Plain(4);
    Snapshot s = FlatSpectra(48000, 4096, -20);
    // Zero stands for no sequence. That is why the case with 0 twice expects new targets even
    // though the two numbers are equal.
    s.sequence = c.firstSequence;
    d.update(s, st, 50, 0.016);
    d.update(s, st, 50, 0.016);
    ASSERT_NEAR(d.targets[0][10], -20, 1e-3) << c.what;
    // The spectra differ under the same sequence only in this test: the worker's never do.
    Snapshot t = FlatSpectra(48000, 4096, -40);
    t.sequence = c.secondSequence;
    st.tilt = c.secondTilt;
    d.update(t, st, c.secondColumns, 0.016);
    // The old spectra read -20 and the new ones -40, so the value reveals which snapshot the
    // targets came from. Both curves are checked, as channel 4 draws two.
    const bool kept = std::fabs(d.targets[0][10] - -20) < 1e-3 && std::fabs(d.targets[1][10] - -20) < 1e-3;
    EXPECT_EQ(kept, c.kept) << c.what;
    if (!c.kept) {
      // Recomputed targets must match those of a display without any past, so nothing of the
      // earlier snapshot or settings may linger in them.
      SpectrumDisplay fresh;
      fresh.update(t, st, c.secondColumns, 0.016);
      EXPECT_EQ(d.targets[0], fresh.targets[0]) << c.what;
    }
  }
}

TEST(SpectrumDisplay, CurvesRiseWithAQuarterOfTheReleaseTimeAndFallWithIt) {
  SpectrumDisplay d;
  DisplaySettings st = Plain(0);
  st.speed = 0;  // 0.55 s
  // The first update places the curves straight at -60, which gives the following step a known
  // starting point.
  d.update(FlatSpectra(48000, 4096, -60), st, 10, 0.02);
  d.update(FlatSpectra(48000, 4096, -20), st, 10, 0.1);
  // Rising uses 0.55 / 4 = 0.1375 s. After 0.1 s the curve has covered about 51.7 % of the 40 dB,
  // reaching about -39.3 dB.
  EXPECT_NEAR(d.curves[0][5], -60 + 40 * (1 - std::exp(-4 * 0.1 / 0.55)), 1e-3);
  const float up = d.curves[0][5];
  d.update(FlatSpectra(48000, 4096, -100), st, 10, 1.0);  // the step is held to 0.25 s
  // With the step limited to 0.25 s the curve covers about 36.5 % of the way to -100 and lands
  // near -61.5 dB. An unlimited second would take it to about -90.
  EXPECT_NEAR(d.curves[0][5], up + (-100 - up) * (1 - std::exp(-0.25 / 0.55)), 1e-3);
}

TEST(SpectrumDisplay, AverageOffStillAveragesWithHalfASecond) {
  const auto p = Defaults();
  EXPECT_EQ(p[param::kSpectrumAverage], 0);
  // Choice 0 hides nothing from the arithmetic: the settings still carry a usable time constant,
  // which the average divides by.
  EXPECT_EQ(spectrum_ui::SpectrumSettings(p.data()).averageSeconds, 0.5);
}

// With a nominal -45.6 dB, input at -86 leaves the reference alone and input at -82 moves it, so
// the gate lies between about 36 and 40 dB below nominal.
TEST(SpectrumDisplay, TheReferenceMovesTowardLoudInputButNoFurtherThanEighteenDecibelsAboveNominal) {
  struct Case {
    float level;
    bool moves;
  } cases[] = {{-240, false}, {-86, false}, {-82, true}, {-60, true}, {0, true}};
  for (const auto& c : cases) {
    SpectrumDisplay d;
    const Snapshot s = FlatSpectra(48000, 16384, c.level);
    // A thousand seconds in steps of 0.25, enough for the slow reference to come within the
    // tolerance of its final value.
    for (int i = 0; i < 4000; ++i) d.update(s, Plain(), 20, 0.25);
    if (!c.moves) {
      EXPECT_NEAR(d.reference, -45.6, 1e-9) << c.level;
    } else {
      // The range is -69.6 to -27.6 dB: input at -82 ends at the lower limit, -60 is followed
      // exactly, and 0 stops at the upper limit.
      EXPECT_NEAR(d.reference, std::clamp<double>(c.level, -45.6 - 24, -45.6 + 18), 1e-3) << c.level;
    }
  }
}

TEST(SpectrumDisplay, APeakIsHeldForTheHoldTimeThenFallsEighteenDecibelsPerSecond) {
  SpectrumDisplay d;
  DisplaySettings st = Plain(0);
  st.holdSeconds = 1;
  d.update(FlatSpectra(48000, 4096, -10), st, 10, 0.02);
  struct Step {
    double dt;
    float expected;
  } steps[] = {{0.25, -10}, {0.25, -10}, {0.5, -10}, {0.25, -10}, {0.25, -10 - 18 * 0.25f}, {1.0, -10 - 18 * 0.5f}};  // steps held to 0.25 s
  // The counted time is 0.25, 0.5, 0.75, 1, 1.25 and 1.5 s. At exactly 1 s the peak is still held;
  // the next quarter second takes off 4.5 dB, giving -14.5, and the last one leads to -19.
  for (const auto& s : steps) {
    d.update(FlatSpectra(48000, 4096, -60), st, 10, s.dt);
    EXPECT_NEAR(d.peakHold[3], s.expected, 1e-4);
  }
  d.ResetPeakHold();
  EXPECT_EQ(d.peakHold[3], -200.0f);
  st.peakHold = false;
  d.update(FlatSpectra(48000, 4096, -5), st, 10, 0.02);
  // With the hold switched off, even input at -5 dB leaves the array at the floor set by the
  // reset.
  EXPECT_EQ(d.peakHold[3], -200.0f);
}

TEST(LevelMeters, ThePeakHoldStartsToFallOnlyOnTheFrameAfterTheHoldTime) {
  auto p = Defaults();
  p[param::kLevelPeakHold] = 2;
  spectrum_ui::MeterData m;
  spectrum_ui::DisplayFields f;
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage glow;
  Snapshot s;
  s.peak[0] = s.peak[1] = -6;
  // A frame of zero length puts the hold at -6 without ageing it, so the ages below count from
  // zero.
  spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.0, p.data(), {});
  s.peak[0] = s.peak[1] = -30;
  struct Step {
    double dt;
    double hold;
  } steps[] = {{1.0, -6}, {1.0, -6}, {0.1, -8}, {0.1, -10}, {10, -30}};
  // The age reaches 2 s after two steps and the value still stands. Then it falls by 2 dB per 0.1
  // s, and in the long step it stops at the current peak of -30 instead of running on below it.
  for (const auto& st : steps) {
    spectrum_ui::ReadMeterData(m, f, carry, glow, s, st.dt, p.data(), {});
    EXPECT_NEAR(m.peakHold[0], st.hold, 1e-9) << carry.levelHoldAge[0];
  }
}

TEST(LevelMeters, TheCrestFactorIsUnknownWhileTheMeanRmsIsAtOrBelowMinusSeventy) {
  struct Case {
    double rms, peak;
    bool known;
  } cases[] = {{-80, -70, false}, {-70.5, -60, false}, {-20, -14, true}, {-240, -240, false}};
  for (const auto& c : cases) {
    auto p = Defaults();
    spectrum_ui::MeterData m;
    spectrum_ui::DisplayFields f;
    spectrum_ui::MeterCarry carry;
    spectrum_ui::GonioGlowImage glow;
    Snapshot s;
    s.rms[0] = s.rms[1] = c.rms;
    s.peak[0] = s.peak[1] = c.peak;
    // Forty seconds let the averaged level settle, so that the crest factor compares with the
    // plain difference, 6 dB in the known case.
    for (int i = 0; i < 400; ++i) spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.1, p.data(), {});
    if (c.known) {
      EXPECT_NEAR(m.crest[0], c.peak - c.rms, 1e-3) << c.rms;
    } else {
      // NaN marks the unknown value. It is unequal even to itself, so it has to be tested with
      // isnan.
      EXPECT_TRUE(std::isnan(m.crest[0])) << c.rms;
    }
  }
}

TEST(LevelMeters, BalanceAndSurroundAreCopiedEveryFrame) {
  auto p = Defaults();
  spectrum_ui::MeterData m;
  spectrum_ui::DisplayFields f;
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage glow;
  Snapshot s;
  s.rms[0] = -20;
  s.rms[1] = -14;
  s.surround.channels = 6;
  s.surround.format = 1;
  s.surround.peak[5] = -3;
  s.surround.pairCorrelation[3] = 0.5;
  s.surround.pairValid[3] = true;
  spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.02, p.data(), {});
  // Levels are amplitudes here, hence the division by 20: -20 dB is 0.1 and -14 dB about 0.1995,
  // which gives a balance of about 0.332 toward the right.
  const double L = std::pow(10, -1.0), R = std::pow(10, -0.7);
  EXPECT_TRUE(f.balanceValid);
  EXPECT_NEAR(f.balance, (R - L) / (R + L), 1e-12);
  EXPECT_NEAR(f.balanceDb, 6, 1e-9);
  EXPECT_EQ(f.surroundChannels, 6u);
  EXPECT_EQ(f.surroundPeak[5], -3);
  EXPECT_EQ(f.pairCorrelation[3], 0.5);
  EXPECT_TRUE(f.pairValid[3]);
  s.rms[0] = s.rms[1] = -240;
  spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.02, p.data(), {});
  // In silence the ratio has no meaning, so the flag is cleared and the balance returns to the
  // centre; the 0.332 of the frame before must not remain.
  EXPECT_FALSE(f.balanceValid);
  EXPECT_EQ(f.balance, 0);
}

// Choice 0 reads entries 0 and 1, choice 1 feeds entry 2 to both needles, and choice 2 reads
// entries 2 and 3. An out-of-range 7 behaves like choice 2.
TEST(VuMeters, TheChannelsChoicePicksTheNeedlesSources) {
  struct Case {
    int choice;
    double first, second;
  } cases[] = {{0, -10, -11}, {1, -12, -12}, {2, -12, -13}, {7, -12, -13}};
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kVuChannels] = c.choice;
    p[param::kVuReference] = -6;
    Snapshot s;
    s.vu[0] = -10;
    s.vu[1] = -11;
    s.vu[2] = -12;
    s.vu[3] = -13;
    spectrum_ui::DisplayFields f;
    spectrum_ui::ReadVu(f, s, 0.05, p.data());
    EXPECT_EQ(f.vuValue[0], c.first) << c.choice;
    EXPECT_EQ(f.vuValue[1], c.second) << c.choice;
    // Full scale is 3 dB above the reference. With -10 dB and a reference of -6 the target is
    // 10^(-7 / 20), about 0.447, and one frame of 50 ms moves the needle about 26.8 % of the way
    // from rest, to 0.12.
    const double target = std::min(1.05, std::pow(10, (c.first + 6 - 3) / 20));
    EXPECT_NEAR(f.vuNeedle[0], target * (1 - std::exp(-0.05 / 0.16)), 1e-6) << c.choice;
  }
}

TEST(VuMeters, ANeedleStopsJustPastFullScaleAndRestsWithoutSignal) {
  auto p = Defaults();
  Snapshot s;
  s.vu[0] = 0;
  // Minus infinity converts to an amplitude of exactly zero, so the needle can be compared with 0
  // without a tolerance.
  s.vu[1] = -std::numeric_limits<double>::infinity();
  spectrum_ui::DisplayFields f;
  for (int i = 0; i < 200; ++i) spectrum_ui::ReadVu(f, s, 1.0, p.data());
  EXPECT_NEAR(f.vuNeedle[0], 1.05, 1e-6);
  EXPECT_EQ(f.vuNeedle[1], 0.0f);
}

// The aim is 0.8 / peak: 0.4 gives 2, while 1.0 would give 0.8 and is raised to 1, and 0.01 would
// give 80 and is lowered to 16. Silence also takes 16.
TEST(Oscilloscope, TheGainAimsAtEightyPercentOfTheRecentPeakWithinOneToSixteen) {
  struct Case {
    float peak;
    float target;
  } cases[] = {{0.4f, 2.0f}, {1.0f, 1.0f}, {0.01f, 16.0f}, {0.0f, 16.0f}};
  for (const auto& c : cases) {
    auto p = Defaults();
    spectrum_ui::MeterData m;
    spectrum_ui::DisplayFields f;
    spectrum_ui::MeterCarry carry;
    spectrum_ui::GonioGlowImage glow;
    Snapshot s;
    s.traceL.assign(8192, 0.0f);
    s.traceR.assign(8192, 0.0f);
    s.traceL[0] = 1.0f;  // older than the last 4096 samples: not looked at
    // The sample is negative and in the right channel, so the peak has to use magnitudes and look
    // at both channels. Index 8000 lies inside the last 4096 samples, which begin at 4096.
    s.traceR[8000] = -c.peak;
    spectrum_ui::MeterView view;
    view.scopeShown = true;
    for (int i = 0; i < 200; ++i) spectrum_ui::ReadMeterData(m, f, carry, glow, s, 0.1, p.data(), view);
    EXPECT_NEAR(f.scopeGain, c.target, 1e-3) << c.peak;
    // The gain looks at the newest half, but the whole trace is passed on for drawing.
    EXPECT_EQ(m.scopeL.size(), 8192u);
  }
}

namespace {

// Keeps together what a goniometer needs from frame to frame: the frames held for the afterglow,
// the carried times and the glow image. A new object therefore starts with no history, and tests
// wanting a clean state make another one.
struct Gonio {
  std::vector<double> p = Defaults();
  spectrum_ui::MeterData m;
  spectrum_ui::DisplayFields f;
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage glow;
  spectrum_ui::MeterView view;
  Gonio() {
    view.gonioShown = true;
    view.gonioRect = {0, 0, 400, 300};
  }
  void Frame(Snapshot& s, double dt) { spectrum_ui::ReadMeterData(m, f, carry, glow, s, dt, p.data(), view); }
};

// Opposite constant channels make a single steady point away from the centre. The time in seconds
// tells the reader how much input is new since the frame before.
Snapshot Traced(double seconds) {
  Snapshot s;
  s.seconds = seconds;
  s.traceL.assign(8192, 0.25f);
  s.traceR.assign(8192, -0.25f);
  return s;
}

}  // namespace

TEST(Goniometer, TheAfterglowAndSpeedKeepBetweenOneAndTwentyTwoFrames) {
  struct Case {
    int afterglow, speed;
    size_t kept;
  } cases[] = {{0, 3, 1}, {0, 0, 4}, {1, 2, 5}, {2, 0, 22}, {1, 1, 8}};
  for (const auto& c : cases) {
    Gonio g;
    g.p[param::kGonioAfterglow] = c.afterglow;
    g.p[param::kGonioSpeed] = c.speed;
    for (int i = 1; i <= 40; ++i) {
      // The time has to advance with the loop, since a snapshot with the same seconds adds no
      // frame. Forty frames exceed the largest expected count of 22, so the limit is reached.
      Snapshot s = Traced(i * 0.02);
      g.Frame(s, 0.02);
    }
    EXPECT_EQ(g.m.gonioFrames.size(), c.kept) << c.afterglow << "/" << c.speed;
  }
}

TEST(Goniometer, AFrameTakesTheNewestSamplesThinnedToAboutTwelveHundredPairs) {
  struct Case {
    double elapsed;  // samples of input since the last frame (a rate of 1 Hz keeps them exact)
    size_t pairs;
  } cases[] = {{48, 256}, {1000, 1000}, {2399, 2399}, {3000, 1500}, {48000, 1366}};
  // The count is raised to 256 for short gaps, and 3000 samples are taken in steps of 2. A gap of
  // 48000 is first cut to the 8192 samples in the trace, and a step of 6 then gives 1366 pairs.
  for (const auto& c : cases) {
    Gonio g;
    Snapshot s = Traced(c.elapsed);
    s.sampleRate = 1;
    g.Frame(s, 0.02);
    ASSERT_EQ(g.m.gonioFrames.size(), 1u) << c.elapsed;
    EXPECT_EQ(g.m.gonioFrames[0].size(), 2 * c.pairs) << c.elapsed;
    EXPECT_EQ(g.m.gonioFrames[0][0], 0.25f);
    EXPECT_EQ(g.m.gonioFrames[0][1], -0.25f);
  }
}

// A silence's frame is two pairs at the centre however many samples came since the last, so that
// a window ticking slower at rest keeps its picture; one sample of sound keeps them all.
TEST(Goniometer, ASilencesFrameIsTheSameWhateverTheSamplesSinceTheLast) {
  const auto silent = [](double elapsed) {  // at a rate of 1 Hz, `elapsed` samples since the last frame
    Snapshot s = Traced(elapsed);
    s.sampleRate = 1;
    std::fill(s.traceL.begin(), s.traceL.end(), 0.0f);
    std::fill(s.traceR.begin(), s.traceR.end(), 0.0f);
    return s;
  };
  for (double elapsed : {48.0, 1000.0, 3000.0, 48000.0}) {
    Gonio g;
    Snapshot s = silent(elapsed);
    g.Frame(s, 0.02);
    ASSERT_EQ(g.m.gonioFrames.size(), 1u) << elapsed;
    // Four floats are two left and right pairs, both at zero.
    EXPECT_EQ(g.m.gonioFrames[0], std::vector<float>(4, 0.0f)) << elapsed;
  }
  Gonio g;
  Snapshot s = silent(1000);
  // One tiny value in the newest sample of one channel is enough to leave the silent case, so the
  // 1000 pairs are kept as 2000 floats.
  s.traceR.back() = 1e-4f;
  g.Frame(s, 0.02);
  ASSERT_EQ(g.m.gonioFrames.size(), 1u);
  EXPECT_EQ(g.m.gonioFrames[0].size(), 2000u);
}

namespace {

double Sum(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += x;
  return sum;
}

}  // namespace

// A live input's snapshots come a period apart, so frames without samples fall between them:
// those fade nothing until the next frame brings samples, and a steady picture (a silence's
// dot, here a point off the centre) stands still instead of pulsing at the beat of the period
// and the frame rate. An input that stopped fades, by all the time since its last samples, once
// it brought none for longer than any period.
TEST(Goniometer, FramesBetweenALiveInputsSnapshotsFadeNothingAndAStoppedInputFades) {
  struct Case {
    double period;  // frames of a JACK period at 48 kHz
    int speed;
  } cases[] = {{1024, 1}, {256, 3}, {4096, 1}, {8192, 0}};
  // The periods last about 21, 5, 85 and 171 ms, against frames of 16.7 ms. They are all shorter
  // than the 0.25 s after which an input counts as stopped, so none may cause a fade while the
  // input runs.
  for (const Case& c : cases) {
    Gonio g;
    g.p[param::kGonioSpeed] = c.speed;
    g.p[param::kGonioZoom] = 1;  // "1x": the automatic zoom would move the point as it settles
    // The decay time is the product of the speed and afterglow factors, read from the same tables
    // the display uses so that the expected curve follows them if they change.
    const double persistence =
        spectrum_ui::kGonioSpeedHold[c.speed] * spectrum_ui::kGonioGlowPersist[static_cast<int>(g.p[param::kGonioAfterglow])];
    Snapshot s = Traced(0);
    double audio = 0;          // seconds of audio the worker has analysed; it stops at 4 s
    double lastSamples = 0;    // frame time of the last frame that brought samples
    double litEnergy = 0;      // the glow's energy after it
    uint64_t settled = 0;
    bool faded = false;
    for (int frame = 1; frame <= 300 && !faded; ++frame) {
      // Audio advances in whole periods that have been completed by this time. After 4 s it stands
      // still, which imitates an input that stopped.
      const double t = frame / 60.0;
      while (t < 4 && audio + c.period / 48000 <= t) audio += c.period / 48000;
      // New samples are recognised by a change of the snapshot's seconds, which must be compared
      // before the new value is stored.
      const bool samples = audio != s.seconds;
      s.seconds = audio;
      g.Frame(s, 1.0 / 60);
      const double energy = Sum(g.glow.energy);
      // Frames 180 and 230 are at 3 and about 3.83 s, past the settling and before the input
      // stops. An unchanged version means the glow picture was not altered in between.
      if (frame == 180) settled = g.glow.version;
      if (frame == 230) EXPECT_EQ(g.glow.version, settled) << c.period << ": a steady point on a live input moves";
      if (samples) {
        lastSamples = t;
        litEnergy = energy;
      } else if (t >= 4 && (t - lastSamples < 0.25 - 1e-9 || (energy == litEnergy && t - lastSamples < 0.25 + 1e-9))) {
        // Held within the gap (at 0.25 s itself, the sum of the frames' times may fall either side).
        EXPECT_EQ(energy, litEnergy) << c.period << ": faded " << t - lastSamples << " s after the last samples";
      } else if (t >= 4) {
        // The first fading frame makes up for the whole gap, not just its own 16.7 ms, so the
        // ratio is the exponential of the full time since the last samples.
        EXPECT_NEAR(energy / litEnergy, std::exp(-(t - lastSamples) / persistence), 1e-4)
            << c.period << ": " << t - lastSamples << " s after the last samples";
        faded = true;
      }
    }
    // Without this check a glow that never fades would pass, as the loop would simply run out at 5
    // s.
    EXPECT_TRUE(faded) << c.period;
  }
  // The same seconds add no frame, and a hidden goniometer keeps none.
  Gonio g;
  Snapshot s = Traced(0.5);
  g.Frame(s, 0.02);
  g.Frame(s, 0.02);
  EXPECT_EQ(g.m.gonioFrames.size(), 1u);
  g.view.gonioShown = false;
  g.Frame(s, 0.1);
  EXPECT_TRUE(g.m.gonioFrames.empty());
}

TEST(Goniometer, TheGlowPictureIsSizedFromTheModuleAndThickness) {
  struct Case {
    float w, h;
    int thickness;
    bool vintage;
    int style;
    int size;
  } cases[] = {
      {400, 300, 2, false, 1, 142},   // min(332, 214) / 1.5
      {400, 300, 0, false, 1, 317},   // 214 / 0.675
      {100, 100, 3, false, 1, 32},    // 40 / 2.55 = 15, raised to 32
      {2000, 2000, 0, false, 1, 512},  // 768 at most, then the picture's own limit
      {400, 300, 2, true, 1, 0},      // vintage: no glow picture
      {400, 300, 2, false, 0, 0},     // classic style
  };
  for (const auto& c : cases) {
    Gonio g;
    // Replaces the 400 by 300 rectangle from the constructor before the first frame, so the image
    // is created once at the size under test.
    g.view.gonioRect = {0, 0, c.w, c.h};
    g.view.gonioVintage = c.vintage;
    g.p[param::kGonioThickness] = c.thickness;
    g.p[param::kGonioStyle] = c.style;
    Snapshot s = Traced(0.5);
    g.Frame(s, 0.02);
    EXPECT_EQ(g.glow.size, c.size) << c.w << "x" << c.h << " thickness " << c.thickness;
  }
}

TEST(Goniometer, TheAutomaticZoomFallsFastAndRisesWithTheSpeed) {
  Gonio g;
  g.p[param::kGonioSpeed] = 2;  // S = 1
  Snapshot s = Traced(0.02);    // |samples| 0.25: aim 3.4
  g.Frame(s, 0.02);
  // Rising takes 3 % of the distance per frame at this speed: 1 + 2.4 * 0.03 = 1.072.
  EXPECT_NEAR(g.f.gonioGain, 1 + (3.4f - 1) * 0.03f, 1e-5);
  // Forces the gain above its aim to test the other direction. Falling takes half the distance in
  // one frame, 10 - 6.6 * 0.5 = 6.7, so a suddenly louder picture soon fits again.
  g.f.gonioGain = 10;
  s.seconds = 0.04;
  g.Frame(s, 0.02);
  EXPECT_NEAR(g.f.gonioGain, 10 + (3.4f - 10) * 0.5f, 1e-4);
}

namespace {

// A single update on a new meter takes the bands as they are, without averaging, so the results
// depend on the snapshot alone.
PhaseMeter Fed(const Snapshot& s, int bandWidth = 1) {
  PhaseMeter m;
  PhaseSettings st;
  st.bandWidth = bandWidth;
  m.update(s.phase, 0, st);
  return m;
}

}  // namespace

TEST(PhaseMeter, MeterCoreSnapshotsReadInPhaseOppositeAndQuarterShiftedInputs) {
  const double hz = 1000;
  // 12 * log2(50) is about 67.7, so the tone belongs to band 67, which runs from about 959 to 1016
  // Hz.
  const int band = static_cast<int>(12 * std::log2(hz / 20));  // 1/12-octave bands from 20 Hz
  struct Case {
    const char* what;
    double shift;  // of R against L, in periods
    double sign;
    double expected;
    double tolerance;
  } cases[] = {{"L = R", 0, 1, 1, 1e-3}, {"R = -L", 0, -1, -1, 1e-3}, {"quarter period", 0.25, 1, 0, 0.05}};
  for (const auto& c : cases) {
    std::vector<float> lr(2 * 48000);
    for (size_t i = 0; i < lr.size() / 2; ++i) {
      const double t = double(i) / 48000;
      lr[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * t));
      // A quarter period turns the right channel into a negative cosine. Its product with the sine
      // averages to zero, so the correlation is 0 although both channels are equally loud.
      lr[2 * i + 1] = static_cast<float>(c.sign * 0.5 * std::sin(2 * std::numbers::pi * hz * t - 2 * std::numbers::pi * c.shift));
    }
    const PhaseMeter m = Fed(Measure(lr));
    ASSERT_TRUE(m.primed);
    EXPECT_NEAR(m.correlation[band], c.expected, c.tolerance) << c.what;
    EXPECT_NEAR(m.level[band], m.maxLevel, 1.0) << c.what;  // the tone's band is the loudest
  }
}

TEST(PhaseMeter, BandZeroAtAThirdOctaveAveragesTwoBandsButDividesByFour) {
  Snapshot s;
  s.phase.valid = true;
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.powerL[b] = s.phase.powerR[b] = s.phase.cross[b] = 1e-4f;
  struct Case {
    int width;
    int band;
    double power;
  } cases[] = {{4, 0, 2e-4 / 4}, {4, 1, 3e-4 / 4}, {4, 50, 4e-4 / 4}, {4, 119, 3e-4 / 4}, {1, 0, 1e-4}, {2, 0, 1e-4 / 2}};
  // Width 4 takes two bands below, the band itself and one above, and divides by 4 even where the
  // edge cuts some off. Band 0 has two bands left and reads about -43 dB, where band 50 reads -40.
  for (const auto& c : cases) {
    const PhaseMeter m = Fed(s, c.width);
    EXPECT_NEAR(m.level[c.band], 10 * std::log10(c.power), 1e-4) << c.width << "/" << c.band;
  }
}

TEST(PhaseMeter, HistoryOffStillRecordsAHundredRowsASecond) {
  auto p = Defaults();
  p[param::kPhaseHistory] = 0;
  const PhaseSettings st = spectrum_ui::PhaseSettingsOf(p.data());
  EXPECT_EQ(st.historySeconds, 1);
  PhaseMeter m;
  Snapshot s;
  s.phase.valid = true;
  m.update(s.phase, 0, st);
  for (int i = 0; i < 10; ++i) m.update(s.phase, 0.1, st);
  // Ten updates of 0.1 s make one second, and at 0.01 s per row about 100 rows.
  EXPECT_NEAR(m.historyRows, 100, 1);  // 0.01 s is not exact in binary
  EXPECT_EQ(m.historyRow, m.historyRows);
  // At 10 s the period is 1/16 s; a long pause adds at most one history height of rows.
  p[param::kPhaseHistory] = 2;
  PhaseMeter slow;
  slow.update(s.phase, 0, spectrum_ui::PhaseSettingsOf(p.data()));
  slow.update(s.phase, 0.5, spectrum_ui::PhaseSettingsOf(p.data()));
  // Half a second divided by 1/16 s gives 8 rows; these numbers are exact in binary, so no
  // tolerance is needed.
  EXPECT_EQ(slow.historyRows, 8);
}

TEST(PhaseMeter, TheLowestHoldKeepsTheMinimumThenRisesAtOnePerSecond) {
  Snapshot s;
  s.phase.valid = true;
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.powerL[b] = s.phase.powerR[b] = 1e-3f;
  PhaseSettings st;
  st.holdSeconds = 1;
  st.averageSeconds = 0.02;
  PhaseMeter m;
  // The correlation is cross power over the root of the product of both powers, so -1e-3 against
  // 1e-3 and 1e-3 gives exactly opposite channels, -1.
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.cross[b] = -1e-3f;
  m.update(s.phase, 0, st);
  EXPECT_NEAR(m.lowest[60], -1, 1e-6);
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.cross[b] = 1e-3f;
  m.update(s.phase, 1.0, st);  // averaged to +1 at once (20 ms), hold aged 1 s: not yet rising
  EXPECT_NEAR(m.correlation[60], 1, 1e-6);
  EXPECT_NEAR(m.lowest[60], -1, 1e-6);
  m.update(s.phase, 0.5, st);
  // The hold time is used up, so this half second counts fully: -1 + 0.5 * 1 = -0.5.
  EXPECT_NEAR(m.lowest[60], -0.5, 1e-6);
  m.ResetLowest();
  EXPECT_NEAR(m.lowest[60], 1, 1e-6);
}

TEST(PhaseMeter, SnapshotsGoingBackInTimeResetTheMeterWhichTakesTheBandsAsTheyAre) {
  auto p = Defaults();
  PhaseMeter m;
  spectrum_ui::MeterCarry carry;
  Snapshot s;
  s.phase.valid = true;
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.powerL[b] = s.phase.powerR[b] = s.phase.cross[b] = 1.0f;
  s.seconds = 5;
  spectrum_ui::UpdatePhase(m, carry, s, p.data());
  ASSERT_TRUE(m.primed);
  const int rows = m.historyRows;
  for (int b = 0; b < PhaseMeter::kBands; ++b) s.phase.powerL[b] = s.phase.powerR[b] = s.phase.cross[b] = 0.01f;
  // Had this call been taken in, the bands would have moved from 1.0 toward 0.01, and the exact
  // comparison below would fail.
  spectrum_ui::UpdatePhase(m, carry, s, p.data());  // same seconds: no new data
  EXPECT_EQ(m.powerL[3], 1.0);
  s.seconds = 1;
  spectrum_ui::UpdatePhase(m, carry, s, p.data());
  // Averaging across the jump would leave a trace of the old 1.0. Reading 0.01 shows that the
  // meter was reset and primed again from this snapshot.
  EXPECT_NEAR(m.powerL[3], 0.01, 1e-9);
  EXPECT_EQ(m.historyRows, 0);
  EXPECT_LE(m.historyRows, rows);
  EXPECT_EQ(carry.phaseSeconds, 1);
  s.phase.valid = false;
  s.seconds = 0.5;
  spectrum_ui::UpdatePhase(m, carry, s, p.data());
  // A snapshot without valid phase data leaves the remembered time alone, even though its own time
  // lies further back.
  EXPECT_EQ(carry.phaseSeconds, 1);
}

TEST(Loudness, TheGraphAsksTheHistoryForItsSpanAndHalfItsWidth) {
  spectrum::LoudnessHistory history;
  history.clear();
  // At 0.1 s per entry, 6000 entries are 600 s. The momentary values cycle from -20 to -11, so
  // their maximum is known, and the short-term value stays at -18.
  for (int i = 0; i < 6000; ++i) history.add(-20 + (i % 10), -18);  // ten minutes
  std::mutex lock;
  struct Case {
    int choice;
    float width;
    double seconds;   // asked of the history
    uint64_t points;  // asked of the history
  } cases[] = {{0, 400, 30, 200}, {2, 401, 300, 200}, {3, 400, 0, 200}, {1, 1.5f, 60, 0}, {1, -10, 60, 0}};
  // Half the width is cut to a whole number, so 401 gives 200 points and 1.5 gives none. A
  // negative width also gives none instead of wrapping to a huge unsigned count.
  for (const auto& c : cases) {
    auto p = Defaults();
    p[param::kLoudnessHistory] = c.choice;
    spectrum_ui::LoudnessData out;
    Snapshot s;
    s.truePeak[0] = -3;
    s.surround.channels = 6;
    s.surround.truePeak[4] = -1;
    s.surround.truePeak[7] = 5;  // beyond the channel count: not read
    spectrum_ui::ReadLoudness(out, s, p.data(), c.width, lock, history);
    const auto expected = history.window(c.seconds, c.points);
    EXPECT_EQ(out.history.momentary, expected.momentary) << c.choice;
    EXPECT_EQ(out.history.shortTerm, expected.shortTerm) << c.choice;
    EXPECT_EQ(out.history.seconds, expected.seconds) << c.choice;
    // With no points the curves are empty, yet the maxima below are still filled in, as they do
    // not depend on the width of the graph.
    EXPECT_EQ(out.history.momentary.empty(), c.points == 0) << c.choice;
    EXPECT_EQ(out.maxMomentary, -11);
    EXPECT_EQ(out.maxShortTerm, -18);
    // The maximum covers the stereo pair at -3 and the six surround channels at -1. The 5 stored
    // at index 7 would win if the channel count were ignored.
    EXPECT_EQ(out.maxTruePeak, -1);
  }
  const auto all = history.window(0, 200);
  // A span of zero asks for the whole history, here the full ten minutes.
  EXPECT_EQ(all.seconds, 600);
  spectrum::LoudnessHistory empty;
  empty.clear();
  spectrum_ui::LoudnessData out;
  auto p = Defaults();
  spectrum_ui::ReadLoudness(out, Snapshot{}, p.data(), 300, lock, empty);
  // With nothing measured the maximum is minus infinity, so that 0 cannot be mistaken for a very
  // loud reading.
  EXPECT_EQ(out.maxMomentary, -std::numeric_limits<double>::infinity());
}

/*
 * Runs processors with a known transfer function through the linear analysis and checks magnitude,
 * phase, report and error messages against closed forms. `linear` is called directly for the
 * numbers, and `measure` for dispatch, plots and notes. Reported latency is taken out of the
 * phase, while a delay the processor does not report stays visible as a slope. The remaining tests
 * pin the edges: empty bands, silence, NaN output, latency limits, and number text under another C
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>

#include "kelvane/linear.h"
#include "kelvane/measure.h"
#include "kelvane/translate.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;

namespace {
// Small but complete: 4096-point transform, a short warm-up.
Config quick() {
    Config c;
    c.fftSize = 4096;
    c.seconds = 0.01;
    return c;
}
}  // namespace

TEST(Frequency, MeasureDispatchesAndRefusesUnknownWork) {
    kvtest::Unity unity;
    // A page number without an analysis returns an empty report carrying that number. The reset
    // count shows that the processor was never touched.
    const Report r7 = measure(Page(7), unity, quick(), {});
    EXPECT_EQ(r7.page, Page(7));
    EXPECT_TRUE(r7.title.empty() && r7.plots.empty() && r7.notes.empty());
    EXPECT_EQ(unity.resets, 0);

    Config quiet = quick();
    // The page's own level limit is checked before the processor is reset, so a refused request
    // leaves its state alone.
    quiet.levelDbfs = -42;
    expectError<std::invalid_argument>([&] { measure(Page::Dynamics, unity, quiet, {}); },
                                       "Dynamics needs an input level above -42 dBFS (the quiet probe level)");
    EXPECT_EQ(unity.resets, 0);

    Config bad = quick();
    bad.fftSize = 1000;
    expectError<std::invalid_argument>([&] { measure(Page::Frequency, unity, bad, {}); },
                                       "Invalid measurement configuration");
    expectError<std::runtime_error>([&] { measure(Page::Frequency, unity, quick(), [] { return true; }); },
                                    "Measurement cancelled");
}

TEST(Frequency, UnityDelayAndInverter) {
    const Config c = quick();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Processor>()> make;
        double phase;  // expected degrees at every bin; NaN: ±180
    };
    const Case cases[] = {
        {"unity", [] { return std::make_unique<kvtest::Unity>(); }, 0.0},
        {"reported delay", [] { return std::make_unique<kvtest::Delay>(37, 37); }, 0.0},
        {"inverter", [] { return std::make_unique<kvtest::Gain>(-1.0); }, NAN},
    };
    for (const Case& k : cases) {
        auto p = k.make();
        const LinearResult r = linear(*p, c, {});
        ASSERT_FALSE(r.magnitude.empty()) << k.what;
        ASSERT_EQ(r.magnitude.size(), r.phase.size());
        const double first = r.phase.front().y;
        for (std::size_t i = 0; i < r.magnitude.size(); ++i) {
            EXPECT_NEAR(r.magnitude[i].y, 0.0, 1e-9) << k.what << " at " << r.magnitude[i].x;
            EXPECT_EQ(r.magnitude[i].x, r.phase[i].x);
            // +180 and -180 are the same angle and rounding can pick either. Within one curve the
            // sign must not change, since that would draw a jump of 360 degrees.
            if (std::isnan(k.phase)) {
                EXPECT_NEAR(std::abs(r.phase[i].y), 180.0, 1e-9) << k.what;
                EXPECT_EQ(r.phase[i].y, first) << k.what;  // the same at every bin
            } else {
                EXPECT_NEAR(r.phase[i].y, k.phase, 1e-6) << k.what << " at " << r.phase[i].x;
            }
        }
        EXPECT_GE(r.magnitude.front().x, c.bandLow);
        EXPECT_LE(r.magnitude.back().x, c.bandHigh);
    }
}

TEST(Frequency, UnreportedDelayLeavesAnUnwrappedPhaseSlope) {
    const Config c = quick();
    const std::uint64_t L = 37;
    // The first argument is the real delay and the second the reported one, so nothing is
    // compensated here.
    kvtest::Delay hidden(L, 0);
    const LinearResult r = linear(hidden, c, {});
    EXPECT_EQ(r.latency, 0u);
    for (std::size_t i = 0; i < r.phase.size(); ++i) {
        EXPECT_NEAR(r.magnitude[i].y, 0.0, 1e-9);
        // A delay of L samples turns the phase by -360·f·L / sampleRate. At 1 kHz and 48 kHz that
        // is -277.5 degrees; a wrapped phase would read 82.5 instead.
        EXPECT_NEAR(r.phase[i].y, -360.0 * r.phase[i].x * double(L) / c.sampleRate, 1e-6);
    }
    // Ten full turns are passed at about 12973 Hz with this delay, so the top of the band lies
    // well beyond the range of a folded phase.
    EXPECT_LT(r.phase.back().y, -360.0 * 10);  // keeps falling: unwrapped, not folded
}

TEST(Frequency, OnePoleLowPassMatchesTheClosedForm) {
    Config c;  // the default configuration
    kvtest::OnePole lp(1000);
    c.bandLow = 20;
    c.bandHigh = 0.4 * c.sampleRate;
    const LinearResult r = linear(lp, c, {});
    ASSERT_FALSE(r.magnitude.empty());
    // The default 32768-point transform has bins 1.465 Hz apart. The first one inside the band is
    // number 14 at 20.5 Hz, and the last lies less than one spacing below 19200 Hz.
    EXPECT_LE(r.magnitude.front().x, 21.0);
    EXPECT_GE(r.magnitude.back().x, 0.4 * c.sampleRate - 2.0);
    double worstDb = 0, worstDeg = 0;
    for (std::size_t i = 0; i < r.magnitude.size(); ++i) {
        const double f = r.magnitude[i].x;
        worstDb = std::max(worstDb, std::abs(r.magnitude[i].y - lp.magnitudeDb(f, c.sampleRate)));
        worstDeg = std::max(worstDeg, std::abs(r.phase[i].y - lp.phaseDeg(f, c.sampleRate)));
    }
    EXPECT_LT(worstDb, 0.01);
    EXPECT_LT(worstDeg, 0.01);
}

TEST(Frequency, SilenceReadsTheFloorAndNaNFails) {
    const Config c = quick();
    kvtest::Gain silence(0.0);
    const LinearResult r = linear(silence, c, {});
    // Silence is a valid result: each bin reads the floor value, not minus infinity from the log
    // of zero.
    for (const Point& p : r.magnitude) EXPECT_EQ(p.y, -300.0);

    Config noWarmUp = c;
    // Without a warm-up the capture starts at the first processed sample, so a NaN at sample 5
    // lands inside the analysed block.
    noWarmUp.seconds = 0;
    kvtest::NanAt nan(5);
    expectError<std::runtime_error>([&] { measure(Page::Frequency, nan, noWarmUp, {}); }, "Non-finite plugin output");
    Config padded = noWarmUp;
    padded.blockSize = 1000;  // 4096 samples take five blocks: 904 samples of padding
    // Five blocks of 1000 process 5000 samples, and this NaN at 4101 falls into the padding after
    // the 4096 captured ones. Output that is not analysed must not fail the measurement.
    kvtest::NanAt afterCapture(c.fftSize + 5);
    EXPECT_NO_THROW(measure(Page::Frequency, afterCapture, padded, {}));
}

TEST(Frequency, EmptyBandsAreNotErrors) {
    Config c = quick();
    kvtest::Unity unity;
    c.bandLow = 23990;  // above the highest bin below Nyquist (23988.3 Hz)
    // An upper edge beyond Nyquist is accepted; the band is simply limited by the bins that exist.
    c.bandHigh = 1e6;
    EXPECT_TRUE(linear(unity, c, {}).magnitude.empty());
    // With bins 11.72 Hz apart the neighbours are at 996.1 and 1007.8 Hz, so none falls between
    // these edges.
    c.bandLow = 1000.1;
    c.bandHigh = 1000.2;  // narrower than one bin
    const LinearResult r = linear(unity, c, {});
    EXPECT_TRUE(r.magnitude.empty());
    EXPECT_TRUE(r.phase.empty());
}

TEST(Frequency, LatencyLimitsAndChanges) {
    Config c = quick();
    // The low rate keeps the ten-second limit at 80000 samples and the test short.
    c.sampleRate = 8000;
    c.bandLow = 20;
    c.frequency = 1000;
    c.seconds = 0;
    kvtest::Delay tenSeconds(80000, 80000);
    EXPECT_NO_THROW(linear(tenSeconds, c, {}));
    // This processor delays nothing and only reports 80001 samples, which shows that the limit
    // applies to the reported value.
    kvtest::Delay tooLong(0, 80001);
    expectError<std::runtime_error>([&] { linear(tooLong, c, {}); }, "Reported latency exceeds ten seconds");

    struct Drifting : kvtest::Unity {
        // The latency reads 0 until the first block is processed and 3 afterwards. A phase
        // corrected with the earlier value would be wrong, so the run is rejected.
        std::uint64_t latency = 0;
        std::uint64_t latencySamples() const override { return latency; }
        void process(double* b, std::uint64_t n) override {
            kvtest::Unity::process(b, n);
            latency = 3;
        }
    } drifting;
    expectError<std::runtime_error>([&] { linear(drifting, quick(), {}); },
                                    "Latency changed during measurement; repeat after stabilization");
}

TEST(Frequency, PageReport) {
    Config c = quick();
    kvtest::Delay delayed(64, 64);
    const Report r = measure(Page::Frequency, delayed, c, {});
    EXPECT_EQ(r.page, Page::Frequency);
    EXPECT_EQ(r.title, "Frequency response");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 2u);
    const Plot& mag = r.plots[0];
    const Plot& ph = r.plots[1];
    EXPECT_EQ(mag.title, "Magnitude");
    EXPECT_EQ(mag.xLabel, "Frequency / Hz");
    EXPECT_EQ(mag.yLabel, "Gain / dB");
    EXPECT_TRUE(mag.logX && mag.levelMatch);
    EXPECT_EQ(ph.title, "Phase");
    EXPECT_EQ(ph.yLabel, "Phase / degrees");
    EXPECT_TRUE(ph.logX);
    EXPECT_FALSE(ph.levelMatch);
    ASSERT_EQ(mag.series.size(), 1u);
    ASSERT_EQ(ph.series.size(), 1u);
    EXPECT_EQ(mag.series[0].name, "Magnitude");
    EXPECT_EQ(ph.series[0].name, "Unwrapped phase");
    EXPECT_EQ(mag.series[0].colour, -1);
    // Flat data: the minimum spans, centred, with 8 % margin.
    EXPECT_NEAR(mag.yMax - mag.yMin, 12 * 1.16, 1e-9);
    EXPECT_NEAR(ph.yMax - ph.yMin, 90 * 1.16, 1e-9);
    EXPECT_NEAR(mag.yMin + mag.yMax, 0.0, 1e-6);
    // The axis runs from the first to the last measured bin, not between the configured band
    // edges, so no empty strip appears at either side.
    EXPECT_EQ(mag.xMin, mag.series[0].points.front().x);
    EXPECT_EQ(mag.xMax, mag.series[0].points.back().x);
    // The phase the analysis returns, latency removed.
    for (const Point& p : ph.series[0].points) EXPECT_NEAR(p.y, 0.0, 1e-6);

    ASSERT_EQ(r.notes.size(), 2u);
    // Arguments are stored as finished text, in order: level with one decimal, FFT size, sample
    // rate and latency.
    EXPECT_EQ(r.notes[0].args, (std::vector<std::string>{"-18.0", "4096", "48000", "64"}));
    EXPECT_TRUE(r.notes[1].args.empty());
    EXPECT_EQ(notesText(r, Lang::English),
              "Impulse excitation at -18.0 dBFS peak; FFT 4096 at 48000 Hz. Reported latency 64 samples is removed "
              "from the phase.\nValid as a transfer function only for linear, time-invariant processing.\nUse Impulse "
              "to check repeatability and level dependence.\n");
}

TEST(Frequency, DefaultNoteArguments) {
    kvtest::Unity unity;
    const Report r = measure(Page::Frequency, unity, Config{}, {});
    EXPECT_EQ(r.notes[0].args, (std::vector<std::string>{"-18.0", "32768", "48000", "0"}));
    EXPECT_EQ(r.plots[0].series[0].points.size(), r.plots[1].series[0].points.size());
}

// A German LC_NUMERIC must not turn the stored arguments into "-18,0".
TEST(Frequency, NoteArgumentsIgnoreTheCLocale) {
    // The returned pointer refers to storage that a later setlocale call may overwrite, so the
    // name is copied first.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale installed (scripts/setup generates de_DE.UTF-8)";
    kvtest::Unity unity;
    Config c = quick();
    // A level with a fractional part is needed, as the separator is what differs between locales.
    c.levelDbfs = -6.5;
    const Report r = measure(Page::Frequency, unity, c, {});
    // The locale belongs to the whole process. It is put back before the checks, so that they and
    // the later tests run under the original one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(r.notes[0].args[0], "-6.5");
    EXPECT_EQ(formatNote(r.notes[0], Lang::English).substr(0, 30), "Impulse excitation at -6.5 dBF");
}

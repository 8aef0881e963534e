/*
 * Exercises latency detection and the hardware insert against a simulated audio interface whose
 * delay, gain, polarity, noise, echo and crosstalk are set by each test. Detection plays a chirp
 * and finds the lag of its return. That lag is then stored in the insert, which plays a whole
 * signal and cuts the round trip from the recording. The insert needs an interface and a measured
 * latency first, and it refuses block processing, so analyses that work in blocks cannot use it.
 * Call counts on the simulated interface show which refusals come before anything is played.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "io_support.h"
#include "kelvane/hardware.h"
#include "kelvane/measure.h"
#include "kelvane/stereo.h"
#include "kelvane/translate.h"
#include "test_processors.h"

using namespace kelvane;
using kvtest::expectError;
using kvtest::LoopbackDuplex;

namespace {

const char* kNoReturn = "No return signal (below -60 dB): check cabling, the send output and the return input";
const char* kAmbiguous = "Return signal is ambiguous (echo, feedback or noise): check routing and levels";

// The interface is shared between the insert and the test, so a test can change gain, crosstalk or
// length errors after handing it over and read back what was played.
std::shared_ptr<LoopbackDuplex> route(std::size_t delay, double gain = 1.0) {
    auto d = std::make_shared<LoopbackDuplex>();
    d->delay = delay;
    d->gain = gain;
    return d;
}

}  // namespace

TEST(LatencyDetection, FindsTheDelayToTheSampleAndThePolarity) {
    // The cases include both ends of the search, lag 0 and lag 4000, and a return at -59 dB, just
    // 1 dB over the limit for a usable signal.
    struct Case {
        double rate;
        std::size_t delay;
        double gainDb;
        bool invert;
        double noise;
        double maxSeconds;
    } cases[] = {
        {48000, 100, 0, false, 0, 0.2},  {48000, 100, 0, true, 0, 0.2},    {8000, 0, -6, false, 0, 0.5},
        {8000, 3999, 0, true, 0, 0.5},   {44100, 2049, -20, false, 0.003, 0.1}, {96000, 777, -59, false, 0, 0.05},
        {8000, 4000, 0, false, 0, 0.5},  // the largest lag the search covers: ceil(0.5 x 8000)
    };
    for (const Case& c : cases) {
        LoopbackDuplex d;
        d.delay = c.delay;
        d.gain = std::pow(10.0, c.gainDb / 20.0);
        d.invert = c.invert;
        d.noise = c.noise;
        const LatencyResult r = detectLatency(d, c.rate, -12, {}, c.maxSeconds);
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, delay " << c.delay);
        EXPECT_EQ(r.samples, c.delay);
        EXPECT_EQ(r.inverted, c.invert);
        // The level is relative to what was sent: a unity route reads 0 dB although the chirp is
        // played at -12 dBFS.
        EXPECT_NEAR(r.levelDb, c.gainDb, 0.2);
        EXPECT_GT(r.peakRatio, 1.5);
        // The chirp takes 85 ms and is followed by silence for the full search range, so a return
        // at the largest lag is still recorded complete. At 48 kHz and 0.2 s that makes 4080 +
        // 9600 = 13680 samples.
        EXPECT_EQ(d.lastPlayLength, std::size_t(std::lround(0.085 * c.rate)) + std::size_t(std::ceil(c.maxSeconds * c.rate)));
    }
}

TEST(LatencyDetection, RefusesSilenceLowLevelsEchoesAndBadArguments) {
    LoopbackDuplex silent;
    silent.gain = 0;
    expectError<std::runtime_error>([&] { detectLatency(silent, 48000, -12, {}, 0.1); }, kNoReturn);

    LoopbackDuplex quiet;
    quiet.delay = 50;
    // One decibel under the -60 dB limit. Together with the accepted case at -59 dB this brackets
    // the threshold.
    quiet.gain = std::pow(10.0, -61.0 / 20.0);
    expectError<std::runtime_error>([&] { detectLatency(quiet, 48000, -12, {}, 0.1); }, kNoReturn);

    // A strong echo 10 ms after the direct path cannot be told from it ...
    LoopbackDuplex echo;
    echo.delay = 50;
    // 480 samples are 10 ms at 48 kHz. At a gain of 0.9 the direct path is only 1 / 0.9 = 1.11
    // times stronger than the echo, too little to name one of them the arrival.
    echo.echoDelay = 480;
    echo.echoGain = 0.9;
    expectError<std::runtime_error>([&] { detectLatency(echo, 48000, -12, {}, 0.1); }, kAmbiguous);
    // ... one 1 ms after it lies inside the peak zone and does not count.
    echo.echoDelay = 48;
    echo.echoGain = 0.5;
    EXPECT_EQ(detectLatency(echo, 48000, -12, {}, 0.1).samples, 50u);

    // Noise far above the chirp leaves no clear peak.
    LoopbackDuplex noisy;
    noisy.delay = 10;
    // The chirp comes back at about 0.25 x 0.01 = 0.0025 of full scale, against noise set to 0.5.
    noisy.gain = 0.01;
    noisy.noise = 0.5;
    expectError<std::runtime_error>([&] { detectLatency(noisy, 8000, -12, {}, 0.5); }, kAmbiguous);

    LoopbackDuplex ok;
    expectError<std::invalid_argument>([&] { detectLatency(ok, 7999, -12, {}, 0.1); }, "Invalid sample rate");
    expectError<std::invalid_argument>([&] { detectLatency(ok, 384001, -12, {}, 0.1); }, "Invalid sample rate");
    // NaN compares false with everything, so it passes a check written as "below 0 or above 10";
    // it is listed here to keep it refused.
    for (double seconds : {10.5, -1.0, std::numeric_limits<double>::quiet_NaN()})
        expectError<std::invalid_argument>([&] { detectLatency(ok, 8000, -12, {}, seconds); },
                                           "Latency search range must be 0 to 10 seconds");
    // Bad arguments have to be caught before any sound is sent to the device.
    EXPECT_EQ(ok.calls, 0);

    // One sample short is already refused, because a recording of unexpected length can no longer
    // be aligned with what was played.
    ok.lengthError = -1;
    expectError<std::runtime_error>([&] { detectLatency(ok, 8000, -12, {}, 0.1); },
                                    "Audio interface returned a recording of the wrong length");
    ok.lengthError = 0;
    expectError<std::runtime_error>([&] { detectLatency(ok, 8000, -12, [] { return true; }, 0.1); },
                                    "Measurement cancelled");
}

TEST(HardwareInsert, RendersThroughTheRouteAndCutsTheRoundTrip) {
    auto d = route(100, 0.5);
    HardwareInsert insert;
    insert.duplex = d;
    insert.latency = 100;
    insert.measured = true;
    insert.reset(48000, 256);
    EXPECT_EQ(insert.sampleRate, 48000);
    // The insert removes the round trip itself and so reports none. Reporting 100 here would make
    // an analysis compensate the same delay twice.
    EXPECT_EQ(insert.latencySamples(), 0u);

    Config config;
    std::vector<double> input(4800);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.01 * double(i));
    const std::vector<double> out = render(insert, input, config, {});
    // The input's last samples return 100 samples late, so playback has to run past the end of the
    // input. A further 24000 samples, half a second at 48 kHz, are added.
    EXPECT_EQ(d->lastPlayLength, 4800u + 100u + 24000u);
    ASSERT_EQ(out.size(), input.size());
    // Equality sample by sample holds only if the cut starts exactly at sample 100.
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_DOUBLE_EQ(out[i], 0.5 * input[i]) << i;

    // Stereo: both channels cut at the same place; the right return carries some of the left send.
    insert.channels = 2;
    // The right send is silent, so the right return consists of leakage alone: 0.5 x 0.25 = 0.125
    // of the left input.
    d->crossLR = 0.25;
    std::vector<double> right(input.size(), 0.0), outL, outR;
    ASSERT_TRUE(insert.renderWholeStereo(input, right, outL, outR, config, {}));
    ASSERT_EQ(outR.size(), input.size());
    for (std::size_t i = 0; i < input.size(); i += 97) {
        EXPECT_DOUBLE_EQ(outL[i], 0.5 * input[i]);
        EXPECT_DOUBLE_EQ(outR[i], 0.125 * input[i]);
    }
}

TEST(HardwareInsert, Refusals) {
    Config config;
    const std::vector<double> input(64, 0.1);
    std::vector<double> out, out2;
    HardwareInsert insert;
    // The refusals are reached one at a time: first no interface, then an interface without a
    // measured latency, then a complete insert used the wrong way.
    expectError<std::runtime_error>([&] { insert.renderWhole(input, out, config, {}); },
                                    "Hardware insert has no audio interface");
    auto d = route(0);
    insert.duplex = d;
    expectError<std::runtime_error>([&] { insert.renderWholeStereo(input, input, out, out2, config, {}); },
                                    "Hardware insert latency not measured: use Detect latency first");
    insert.measured = true;
    double block[4] = {};
    expectError<std::logic_error>([&] { insert.process(block, 4); }, "Hardware insert must be rendered as a whole signal");
    expectError<std::logic_error>([&] { insert.processStereo(block, block, 4); },
                                  "Hardware insert must be rendered as a whole signal");

    // A recording that is too long is refused just like one that is too short.
    d->lengthError = 3;
    expectError<std::runtime_error>([&] { insert.renderWhole(input, out, config, {}); },
                                    "Audio interface returned a recording of the wrong length");
    d->lengthError = 0;

    // Unequal stereo inputs are refused before anything is played.
    const int before = d->calls;
    const std::vector<double> longer(65, 0.1);
    expectError<std::length_error>([&] { insert.renderWholeStereo(input, longer, out, out2, config, {}); },
                                   "Hardware insert inputs differ in length");
    expectError<std::length_error>([&] { insert.renderWholeStereo(longer, input, out, out2, config, {}); },
                                   "Hardware insert inputs differ in length");
    EXPECT_EQ(d->calls, before);

    // Block processing of a chain holding the insert (the crosstalk run) reaches the insert and fails.
    Chain chain;
    kvtest::Unity plugin;
    chain.add(plugin, "Plugin", false);
    chain.add(insert, "Insert", false);
    expectError<std::logic_error>([&] { crosstalk(chain, config); }, "Hardware insert must be rendered as a whole signal");
    EXPECT_EQ(d->calls, before);

    insert.latency = 480001;  // just over ten seconds at 48 kHz
    expectError<std::runtime_error>([&] { insert.renderWhole(input, out, config, {}); },
                                    "Hardware insert latency exceeds ten seconds");
    EXPECT_EQ(d->calls, before);
}

TEST(HardwareInsert, DetectedLatencyThenMeasuredInAChain) {
    const Config config = kvtest::shortConfig();
    auto d = route(321, 0.5);
    HardwareInsert insert;
    insert.duplex = d;
    const LatencyResult lat = detectLatency(*d, config.sampleRate, -12, {}, 1.0);
    // Detection works on the interface and does not know the insert, so the result is copied by
    // hand. Both fields are needed: without the flag the insert refuses to render even if the
    // latency is right.
    insert.latency = lat.samples;
    insert.measured = true;

    kvtest::Unity plugin;
    Chain chain;
    chain.add(insert, "Insert", false);
    chain.add(plugin, "Plugin", false);
    const Report r = measure(Page::Frequency, chain, config, {});
    // The counts are read from the original object after the run, which shows that the chain works
    // on the caller's processor and not on a copy.
    EXPECT_TRUE(plugin.counts.size() > 0);  // the plug-in stage was run block by block on the whole signal
    for (const Point& p : r.plots[0].series[0].points) ASSERT_NEAR(p.y, -6.0206, 1e-6) << p.x;
    // A flat phase confirms the detected 321 samples. An error of one sample would tilt it by
    // 360·f / sampleRate degrees.
    for (const Point& p : r.plots[1].series[0].points) ASSERT_NEAR(p.y, 0.0, 1e-6) << p.x;

    // Per channel over a stereo return: crosstalk needs block processing and is left out.
    insert.channels = 2;
    d->crossLR = 0.5;
    const Report stereo = measureStereo(Page::Frequency, insert, config, {}, "Stereo return: left and right measured separately.");
    EXPECT_EQ(stereo.notes[0].text, "Stereo return: left and right measured separately.");
    EXPECT_EQ(stereo.notes[1].text, "Left and right differ: max. {0}{2} in {1}.");
    // The difference is 20·log10(0.75 / 0.5) = 3.52 dB, from -6.02 dB on the left and -2.50 dB on
    // the right.
    EXPECT_EQ(formatNote(stereo.notes[1], Lang::English), "Left and right differ: max. 3.52 dB in Magnitude.");
    ASSERT_EQ(stereo.plots[0].series.size(), 2u);
    EXPECT_NEAR(stereo.plots[0].series[1].points[5].y, -2.4988, 1e-3);  // 0.5 + 0.5 x 0.5 = 0.75
}

/*
 * Checks how a device is measured channel by channel and how the left and right results become one
 * report. Some tests run the whole path through measureStereo; the others call crosstalk,
 * mergeChannels, ChannelTap and detail::deviationUnit directly on inputs small enough to work out
 * by hand. The order of the notes matters: the stereo note, the crosstalk verdict if there is one,
 * whether the channels differ, a remark on unpaired plots, then the report's own notes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io_support.h"
#include "kelvane/measure.h"
#include "kelvane/stereo.h"
#include "kelvane/translate.h"
#include "test_processors.h"

using namespace kelvane;

namespace {

// Templates as they stand in Note::text; only formatNote fills the placeholders. In kDiffer the
// unit {2} follows the value directly, so it has to bring its own space.
const char* kIndependent = "Channels independent (dual mono): no crosstalk from left to right.";
const char* kLinked = "Channels linked: crosstalk left to right {0} dB.";
const char* kIdentical = "Left and right identical (L = R).";
const char* kDiffer = "Left and right differ: max. {0}{2} in {1}.";
const char* kWaterfall = "Waterfall and spectrogram: left channel.";
const char* kStereoNote = "Stereo: left and right measured separately.";

std::vector<std::string> texts(const Report& r) {
    std::vector<std::string> out;
    for (const Note& n : r.notes) out.push_back(n.text);
    return out;
}

// Counts stereo blocks; the right output carries `cross` x the left input.
struct BlockCounter : Processor {
    int blocks = 0;
    double cross = 0, leftGain = 1;
    void reset(double, std::uint64_t) override { blocks = 0; }
    void process(double*, std::uint64_t) override {}
    void processStereo(double* l, double* r, std::uint64_t n) override {
        ++blocks;
        for (std::uint64_t i = 0; i < n; ++i) {
            // The right output is taken from the left input before leftGain touches it. With
            // leftGain 0 and cross 1 the right channel still carries signal while the left output
            // is silent.
            r[i] = cross * l[i];
            l[i] *= leftGain;
        }
    }
};

// Builds a minimal report: one plot with x equal to the index, and one note "Off" that stands for
// the page's own notes after a merge. The y range stays at its default, so a range checked later
// comes from the merge.
Report oneCurve(const char* title, const char* yLabel, std::vector<double> ys) {
    Report r;
    Plot p;
    p.title = title;
    p.yLabel = yLabel;
    p.xMin = 0;
    p.xMax = double(ys.size());
    Series s;
    s.name = "Output";
    for (std::size_t i = 0; i < ys.size(); ++i) s.points.push_back({double(i), ys[i]});
    p.series.push_back(s);
    r.plots.push_back(p);
    Note n;
    n.text = "Off";
    r.notes.push_back(n);
    return r;
}

}  // namespace

// An empty stereo note adds nothing for a mono device, so the notes match a plain measurement; a
// given text goes in front and shifts the others by one.
TEST(Stereo, MonoProcessorIsMeasuredOnce) {
    kvtest::Gain gain(0.5);
    const Config c = kvtest::shortConfig();
    const Report plain = measure(Page::Frequency, gain, c, {});
    const Report withoutNote = measureStereo(Page::Frequency, gain, c, {}, "");
    EXPECT_EQ(texts(withoutNote), texts(plain));
    const Report withNote = measureStereo(Page::Frequency, gain, c, {}, "Mono plugin: one channel measured.");
    ASSERT_EQ(withNote.notes.size(), plain.notes.size() + 1);
    EXPECT_EQ(withNote.notes[0].text, "Mono plugin: one channel measured.");
    for (const Series& s : withNote.plots[0].series) EXPECT_EQ(s.channel, 0);
}

TEST(Stereo, DualMonoDeviceReadsIdentical) {
    kvtest::StereoDevice device;
    const Report r = measureStereo(Page::Frequency, device, kvtest::shortConfig(), {}, kStereoNote);
    const auto t = texts(r);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], kStereoNote);
    EXPECT_EQ(t[1], kIndependent);
    EXPECT_EQ(t[2], kIdentical);
    EXPECT_EQ(t[3], "Impulse excitation at {0} dBFS peak; FFT {1} at {2} Hz. Reported latency {3} samples is removed from the phase.");
    for (const Plot& p : r.plots) {
        ASSERT_EQ(p.series.size(), 1u);
        EXPECT_EQ(p.series[0].channel, 0);
    }
    EXPECT_GE(device.resets, 3);  // left pass, right pass, crosstalk run
}

TEST(Stereo, LinkedDeviceGetsLeftAndRightSeries) {
    kvtest::StereoDevice device;
    device.gainR = 0.5;
    device.crossLR = 0.1;  // right output = 0.6 x the common input; crosstalk 20 log10(0.1)
    const Report r = measureStereo(Page::Frequency, device, kvtest::shortConfig(), {}, kStereoNote);
    const auto t = texts(r);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], kStereoNote);
    // Crosstalk is the 0.1 that reaches the right output, whatever gainR is. The channel
    // difference comes from the full gains: left 1, right 0.5 + 0.1 = 0.6, so 20 log10(1 / 0.6) =
    // 4.437, shown as 4.44.
    EXPECT_EQ(formatNote(r.notes[1], Lang::English), "Channels linked: crosstalk left to right -20.0 dB.");
    EXPECT_EQ(formatNote(r.notes[2], Lang::English), "Left and right differ: max. 4.44 dB in Magnitude.");
    EXPECT_EQ(formatNote(r.notes[2], Lang::German), "Links und rechts verschieden: max. 4,44 dB in Amplitudengang.");

    const Plot& mag = r.plots[0];
    ASSERT_EQ(mag.series.size(), 2u);
    EXPECT_EQ(mag.series[0].channel, 1);
    EXPECT_EQ(mag.series[1].channel, 2);
    EXPECT_EQ(mag.series[0].colour, 0);
    EXPECT_EQ(mag.series[1].colour, 0);
    EXPECT_EQ(mag.series[1].fullName(), "Magnitude R");
    for (std::size_t k = 0; k < mag.series[0].points.size(); k += 50)
        EXPECT_NEAR(mag.series[0].points[k].y - mag.series[1].points[k].y, 4.4370, 1e-3);
    // The y range covers both channels.
    for (const Series& s : mag.series)
        for (const Point& p : s.points) EXPECT_TRUE(p.y >= mag.yMin && p.y <= mag.yMax);
    EXPECT_EQ(r.plots[1].series.size(), 2u);  // the phase too
}

TEST(Stereo, ErrorsOfTheChannelPassesEndTheMeasurement) {
    kvtest::StereoDevice device;
    int calls = 0;
    // The callback asks to stop from its fourth call on, so the cancel arrives after polling has
    // begun.
    kvtest::expectError<std::runtime_error>(
        [&] { measureStereo(Page::Frequency, device, kvtest::shortConfig(), [&] { return ++calls > 3; }, ""); },
        "Measurement cancelled");
    kvtest::NanAt nan(5);
    kvtest::expectError<std::runtime_error>(
        [&] { measureStereo(Page::Frequency, nan, kvtest::shortConfig(), {}, "x"); }, "Non-finite plugin output");
}

TEST(Stereo, CrosstalkRunsAtLeast200MsOfBlocks) {
    // 200 ms at 48000 Hz are 9600 samples, and 9600 / 256 = 37.5 gives 38 blocks. At 8000 Hz they
    // are 1600 samples: 1600 / 64 is exactly 25, yet 26 blocks are expected, and 4 blocks of 8192
    // although one would already cover them.
    struct Case {
        double rate;
        std::uint64_t block;
        int blocks;
    } cases[] = {{48000, 256, 38}, {8000, 8192, 4}, {8000, 64, 26}};
    for (const Case& c : cases) {
        BlockCounter counter;
        counter.cross = 0.01;
        Config config;
        config.sampleRate = c.rate;
        config.blockSize = c.block;
        EXPECT_NEAR(crosstalk(counter, config), -40.0, 1e-9);
        EXPECT_EQ(counter.blocks, c.blocks) << c.rate << "/" << c.block;
    }
    // Two floor values keep apart the cases without a finite level: -200 when the left output has
    // signal and the right has none, -300 when the left output itself is silent and no ratio
    // exists.
    BlockCounter isolated;
    EXPECT_EQ(crosstalk(isolated, kvtest::shortConfig()), -200);
    BlockCounter silent;
    silent.leftGain = 0;
    silent.cross = 1;
    EXPECT_EQ(crosstalk(silent, kvtest::shortConfig()), -300);
}

TEST(Stereo, MergeNotesAndThresholds) {
    // A difference of 0.02 already counts, 0.0199 still reads as identical. For crosstalk, -300
    // yields no note at all, -100.05 is still independent and exactly -100 is linked. The leading
    // empty text is the stereo note, which mergeChannels keeps even when empty.
    struct Case {
        double rightOffset;
        double crosstalkDb;
        std::vector<std::string> notes;  // before the left report's own note
    } cases[] = {
        {0.0199, -300, {"", kIdentical}},
        {0.02, -300, {"", kDiffer}},
        {0.5, -200, {"", kIndependent, kDiffer}},
        {0.5, -100.05, {"", kIndependent, kDiffer}},
        {0.5, -100, {"", kLinked, kDiffer}},
    };
    for (const Case& c : cases) {
        // From 0, so that the difference is exactly the offset.
        const Report left = oneCurve("Envelope", "Time / s", {1, 0, 3});
        const Report right = oneCurve("Envelope", "Time / s", {1, c.rightOffset, 3});
        const Report m = mergeChannels(left, right, "", c.crosstalkDb);
        std::vector<std::string> expected = c.notes;
        expected.push_back("Off");
        EXPECT_EQ(texts(m), expected) << c.rightOffset << " " << c.crosstalkDb;
        EXPECT_EQ(m.plots[0].series.size(), c.rightOffset >= 0.02 ? 2u : 1u);
    }
    const Report m = mergeChannels(oneCurve("Envelope", "Time / s", {1, 2}), oneCurve("Envelope", "Time / s", {1, 2.5}),
                                   "x", -100);
    EXPECT_EQ(formatNote(m.notes[1], Lang::English), "Channels linked: crosstalk left to right -100.0 dB.");
    EXPECT_EQ(formatNote(m.notes[2], Lang::English), "Left and right differ: max. 0.50 s in Envelope.");
}

TEST(Stereo, MergeKeepsLeftOnlyWhereChannelsCannotBePaired) {
    Report left = oneCurve("Waveform", "Level / dB", {0, 0});
    Report right = oneCurve("Waveform", "Level / dB", {0, 5});
    // Plot 1: a waterfall; plot 2: a spectrogram; plot 3: a reference curve and a measured one.
    for (Report* r : {&left, &right}) {
        Plot w = r->plots[0];
        w.waterfall = true;
        r->plots.push_back(w);
        Plot g = r->plots[0];
        g.grid.width = g.grid.height = 1;
        g.grid.values = {1};
        g.grid.cellFlags = {0};
        r->plots.push_back(g);
        Plot ref = r->plots[0];
        Series s = ref.series[0];
        // The reference goes in front and pushes the measured curve to index 1; the colour checks
        // below depend on that.
        s.reference = true;
        s.name = "Input";
        ref.series.insert(ref.series.begin(), s);
        r->plots.push_back(ref);
    }
    right.plots[1].series[0].points[0].y = 50;  // differences in unpaired plots do not count
    // With -300 there is no crosstalk note, so the difference is note 1. It reports 5.00 and not
    // 50 because the waterfall is left out of the comparison.
    const Report m = mergeChannels(left, right, kStereoNote, -300);
    EXPECT_EQ(formatNote(m.notes[1], Lang::English), "Left and right differ: max. 5.00 dB in Waveform.");
    EXPECT_EQ(m.notes[2].text, kWaterfall);
    EXPECT_EQ(m.plots[0].series.size(), 2u);
    EXPECT_EQ(m.plots[1].series.size(), 1u);
    EXPECT_EQ(m.plots[2].series.size(), 1u);
    ASSERT_EQ(m.plots[3].series.size(), 3u);  // reference once, then L and R
    EXPECT_TRUE(m.plots[3].series[0].reference);
    EXPECT_EQ(m.plots[3].series[0].channel, 0);
    EXPECT_EQ(m.plots[3].series[1].colour, 1);
    EXPECT_EQ(m.plots[3].series[2].colour, 1);
    EXPECT_EQ(m.plots[0].yMax, 5);  // widened over the right channel's points
}

TEST(Stereo, ChannelTapFeedsInputsAndPicksOutput) {
    // inputs is a bit mask: 1 feeds the left input, 2 the right, 3 both, 0 neither. Output 1 with
    // both gives 0.5 + 0.25 = 0.75; output 0 with only the right fed gives 0, as nothing leaks
    // from right to left.
    struct Case {
        int output, inputs;
        double expected;  // output for input 1 through a device with right = 0.5 x right + 0.25 x left
    } cases[] = {{0, 3, 1.0}, {1, 3, 0.75}, {1, 1, 0.25}, {1, 2, 0.5}, {0, 2, 0.0}, {1, 0, 0.0}};
    for (const Case& c : cases) {
        kvtest::StereoDevice device;
        device.cutoff = 1e9;  // a = 0: no filtering
        device.gainR = 0.5;
        device.crossLR = 0.25;
        ChannelTap tap(device, c.output, c.inputs);
        tap.reset(48000, 4);
        EXPECT_EQ(tap.scratch.size(), 4u);
        double block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        tap.process(block, 8);  // more than the block size: the scratch grows
        for (double v : block) EXPECT_NEAR(v, c.expected, 1e-12) << c.output << "/" << c.inputs;
    }
}

TEST(Stereo, DeviationUnit) {
    // The unit is that of a difference, not the label's own: dBFS levels differ by plain dB. The
    // degree sign, given as its UTF-8 bytes, takes no space before it. The label that names no
    // unit gets an empty one and three decimals.
    struct Case {
        const char* label;
        const char* unit;
        int decimals;
    } cases[] = {{"Phase / degrees", "\xC2\xB0", 1}, {"Time / s", " s", 2}, {"Level / dBFS", " dB", 2},
                 {"/ s", " s", 2},                  {"Amplitude (normalized to input)", "", 3}};
    for (const Case& c : cases) {
        std::string unit = "?";
        int decimals = -1;
        detail::deviationUnit(c.label, unit, decimals);
        EXPECT_EQ(unit, c.unit) << c.label;
        EXPECT_EQ(decimals, c.decimals) << c.label;
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "kelvane/measure.h"
#include "kelvane/reverb.h"
#include "page_common.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;

namespace {

Config reverbConfig(double reverbSeconds) {
    Config c;
    c.sampleRate = 16000;
    c.seconds = 0;
    c.reverbSeconds = reverbSeconds;
    return c;
}

// A room of one decaying mode per octave centre: every band's energy falls by exactly 60 dB in
// rt60 seconds, without the random fluctuation of a noise decay in the narrow low bands.
std::vector<double> modalDecay(double rt60, double seconds, double fs) {
    std::vector<double> h(std::size_t(seconds * fs));
    const double centres[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double t = double(i) / fs;
        double v = 0;
        for (int k = 0; k < 9; ++k)
            if (centres[k] < fs / 2) v += std::cos(2 * std::numbers::pi * centres[k] * t + 0.7 * k);
        h[i] = v * std::pow(10.0, -3.0 * t / rt60);
    }
    return h;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Reverb, BandNames) {
    EXPECT_EQ(detail::bandName(63), "63 Hz");
    EXPECT_EQ(detail::bandName(500), "500 Hz");
    EXPECT_EQ(detail::bandName(1000), "1 kHz");
    EXPECT_EQ(detail::bandName(16000), "16 kHz");
    EXPECT_EQ(detail::bandName(12000), "12 kHz");
    EXPECT_EQ(detail::bandName(1500), "1.5 kHz");
}

TEST(Reverb, OctaveBandsAndTheirFilters) {
    // Gain of a response at one frequency, by a direct sum.
    auto gainDb = [](const std::vector<double>& h, double f, double fs) {
        std::complex<double> s = 0;
        for (std::size_t n = 0; n < h.size(); ++n) s += h[n] * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / fs);
        return 20 * std::log10(std::abs(s));
    };
    struct Case {
        double centre, rate;
        bool lowPass;  // the upper edge lies below 0.45 x rate
    };
    for (const Case k : {Case{63, 48000, true}, Case{1000, 48000, true}, Case{8000, 32000, true},
                         Case{16000, 48000, false}, Case{16000, 44100, false}}) {
        std::vector<double> unit(std::size_t(k.rate), 0.0);
        unit[0] = 1;
        const std::vector<double> h = octaveBand(unit, k.centre, k.rate);
        ASSERT_EQ(h.size(), unit.size());
        // Two 4th-order Butterworth edges: -3 dB at centre / √2 and centre x √2.
        EXPECT_NEAR(gainDb(h, k.centre / std::sqrt(2.0), k.rate), -3.01, 0.03) << k.centre << " at " << k.rate;
        if (k.lowPass) {
            EXPECT_NEAR(gainDb(h, k.centre * std::sqrt(2.0), k.rate), -3.01, 0.03) << k.centre << " at " << k.rate;
            EXPECT_LT(gainDb(h, 0.47 * k.rate, k.rate), -50) << k.centre << " at " << k.rate;
        } else {
            EXPECT_NEAR(gainDb(h, 0.47 * k.rate, k.rate), 0, 0.01) << k.centre << " at " << k.rate;
        }
    }

    // The 16 kHz band is evaluated while its upper edge stays below 1.2 x Nyquist.
    kvtest::Unity unity;
    for (const auto& [rate, bands] : {std::pair{48000.0, 10u}, std::pair{44100.0, 10u}, std::pair{32000.0, 9u}}) {
        Config c = reverbConfig(1);
        c.sampleRate = rate;
        const ReverbResult r = reverb(unity, c, {});
        ASSERT_EQ(r.bands.size(), bands) << rate;
        EXPECT_EQ(r.bands[bands - 2].centre, bands == 10u ? 16000 : 8000) << rate;
    }
}

TEST(Reverb, UnityHasNoTail) {
    kvtest::Unity unity;
    const ReverbResult r = reverb(unity, reverbConfig(1), {});
    EXPECT_EQ(r.preDelayMs, 0);
    EXPECT_EQ(r.peakDb, 0);
    EXPECT_EQ(r.floorDb, -300);
    EXPECT_FALSE(r.tailAtEnd);
    // At 16 kHz the 8 kHz band reaches past 1.2 x Nyquist and is left out.
    ASSERT_EQ(r.bands.size(), 8u);
    EXPECT_EQ(r.bands[6].centre, 4000);
    for (const DecayBand& b : r.bands) EXPECT_FALSE(b.valid) << b.centre;
    // The filters ring longest at the lowest band (the highest ones fall too fast for a fit: 0).
    EXPECT_GT(r.bands[0].filterDecay, 0.02);
    for (std::size_t i = 1; i + 1 < r.bands.size(); ++i) EXPECT_LT(r.bands[i].filterDecay, r.bands[0].filterDecay);
    const DecayBand& broad = r.bands.back();
    EXPECT_EQ(broad.centre, 0);
    EXPECT_EQ(broad.curve.size(), 1u);
    EXPECT_TRUE(std::isnan(broad.t30) && std::isnan(broad.t20) && std::isnan(broad.edt));

    const Report rep = measure(Page::Reverb, unity, reverbConfig(1), {});
    EXPECT_FALSE(rep.provisional);
    ASSERT_EQ(rep.plots.size(), 2u);
    EXPECT_TRUE(rep.plots[0].series.empty());
    EXPECT_TRUE(rep.plots[1].series.empty());
    ASSERT_EQ(rep.notes.size(), 3u);
    EXPECT_EQ(rep.notes[1].text,
              "No reverb tail: the decay is not longer than the ringing of the analysis filters ({0} ms). This is not "
              "a reverb.");
    double longest = 0;
    for (const DecayBand& b : r.bands)
        if (b.centre > 0 && std::isfinite(b.t30)) longest = std::max(longest, b.t30);
    EXPECT_GT(longest, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", 1000 * longest);
    EXPECT_EQ(rep.notes[1].args, std::vector<std::string>{text});
    EXPECT_EQ(rep.notes[2].text, "Pre-delay {0} ms.");
    EXPECT_EQ(rep.notes[2].args, std::vector<std::string>{"0.0"});
}

TEST(Reverb, ExponentialDecayGivesItsReverberationTime) {
    struct Case {
        double rt60, capture;
    };
    for (const Case k : {Case{0.5, 1.5}, Case{2.0, 4.0}}) {
        const Config c = reverbConfig(k.capture);
        kvpage::Fir room(modalDecay(k.rt60, k.capture, c.sampleRate));
        const ReverbResult r = reverb(room, c, {});
        EXPECT_FALSE(r.tailAtEnd) << k.rt60;
        ASSERT_EQ(r.bands.size(), 8u);
        for (const DecayBand& b : r.bands) {
            EXPECT_TRUE(b.valid) << k.rt60 << " at " << b.centre;
            EXPECT_NEAR(b.t30, k.rt60, 0.05 * k.rt60) << "T30 at " << b.centre;
            EXPECT_NEAR(b.t20, k.rt60, 0.05 * k.rt60) << "T20 at " << b.centre;
            // The first 10 dB are slowed by the band filter's own ringing (at 63 Hz and 0.5 s by
            // 10 %); where the filter rings ten times shorter than the room, EDT agrees too.
            if (b.filterDecay < k.rt60 / 10) {
                EXPECT_NEAR(b.edt, k.rt60, 0.05 * k.rt60) << "EDT at " << b.centre;
            }
        }
        // White noise under the same envelope: the broadband row and the wide upper bands agree
        // too (the narrow low bands fluctuate like any single noise decay).
        kvpage::Fir noise(kvpage::exponentialDecay(k.rt60, k.capture, c.sampleRate));
        const ReverbResult n = reverb(noise, c, {});
        EXPECT_NEAR(n.bands.back().t30, k.rt60, 0.05 * k.rt60) << "broadband";
        EXPECT_NEAR(n.bands.back().edt, k.rt60, 0.05 * k.rt60) << "broadband";
        EXPECT_NEAR(n.bands[6].t30, k.rt60, 0.05 * k.rt60) << "4 kHz";
    }
}

TEST(Reverb, PreDelayLatencyAndTail) {
    Config c = reverbConfig(1);
    std::vector<double> h = kvpage::exponentialDecay(2.0, 1.0, c.sampleRate);
    h.insert(h.begin(), 160, 0.0);  // 10 ms of pre-delay
    h.insert(h.begin(), 32, 0.0);   // and 32 samples that are reported as latency
    kvpage::Fir room(h, 32);
    const ReverbResult r = reverb(room, c, {});
    EXPECT_EQ(r.latency, 32u);
    EXPECT_GE(r.preDelayMs, 10.0);
    EXPECT_LT(r.preDelayMs, 10.5);
    EXPECT_TRUE(r.tailAtEnd);  // a 2 s decay in a 1 s capture
    EXPECT_GT(r.floorDb, -60);
    const Report rep = measure(Page::Reverb, room, c, {});
    EXPECT_TRUE(rep.provisional);
    EXPECT_EQ(rep.plots[0].xLines, std::vector<double>{r.preDelayMs});
    // The loud end of the capture is taken for noise, so the curves stop early; the plot ends
    // 15 % after the last point above -65 dB.
    double last = 0;
    for (const Series& s : rep.plots[0].series)
        for (const Point& p : s.points)
            if (p.y >= -65) last = std::max(last, p.x);
    EXPECT_DOUBLE_EQ(rep.plots[0].xMax, std::min(1000.0, std::max(300.0, 1.15 * last)));
    EXPECT_GT(last, 300);
}

TEST(Reverb, Refusals) {
    kvtest::Gain mute(0);
    expectError<std::runtime_error>([&] { reverb(mute, reverbConfig(1), {}); }, "No measurable impulse response");
    kvtest::Unity unity;
    expectError<std::runtime_error>([&] { measure(Page::Reverb, unity, reverbConfig(1), [] { return true; }); },
                                    "Measurement cancelled");
    kvtest::Delay tooLong(0, 160001);
    expectError<std::runtime_error>([&] { reverb(tooLong, reverbConfig(1), {}); },
                                    "Reported latency exceeds ten seconds");
}

TEST(Reverb, SchroederFits) {
    // An exact exponential energy decay, 1 s RT60, no noise: every fit gives 1 s.
    const double R = 8000;
    std::vector<double> h(8000);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = std::pow(10.0, -3.0 * double(i) / R);
    const DecayBand b = detail::schroeder(h, 0, R, 0, 1.0);
    EXPECT_EQ(b.curve.front().x, 0);
    EXPECT_EQ(b.curve.front().y, 0);
    EXPECT_EQ(b.curve[1].x, 1.0);  // one point per 8 samples = 1 ms
    EXPECT_NEAR(b.t30, 1.0, 0.01);
    EXPECT_NEAR(b.t20, 1.0, 0.01);
    EXPECT_NEAR(b.edt, 1.0, 0.01);
    EXPECT_GT(b.range, 60);
    // The same decay cut off at -30 dB and read every 50 ms: the curve stops at -30 dB (the
    // backward integral of the cut decay is 10^(-6t) - 10^(-3)), so T30 has no -35 dB point to
    // reach while T20 and EDT still fit.
    std::vector<double> shallow(h.begin(), h.begin() + 4000);
    shallow.resize(8000, 0.0);
    const DecayBand s = detail::schroeder(shallow, 0, R, 0, 50.0);
    ASSERT_EQ(s.curve.size(), 10u);  // 0 .. 450 ms
    EXPECT_EQ(s.curve[1].x, 50.0);
    EXPECT_NEAR(s.curve.back().y, -30.0, 0.05);
    EXPECT_NEAR(s.range, 30.0, 0.05);
    EXPECT_TRUE(std::isnan(s.t30));
    EXPECT_NEAR(s.t20, 1.0, 0.1);
    EXPECT_NEAR(s.edt, 1.0, 0.02);
    // Starting past the end: nothing.
    const DecayBand none = detail::schroeder(h, 8000, R, 0, 1.0);
    EXPECT_TRUE(none.curve.empty());
    EXPECT_EQ(none.range, 0);
}

// The page's choices, from results made by hand.
namespace {
DecayBand made(double centre, double t30, double t20, double edt, bool valid, std::vector<Point> curve = {}) {
    DecayBand b;
    b.centre = centre;
    b.t30 = t30;
    b.t20 = t20;
    b.edt = edt;
    b.valid = valid;
    b.curve = std::move(curve);
    return b;
}
Report page(const ReverbResult& r, const Config& c = Config{}) {
    Report rep;
    detail::fillReverbReport(rep, r, c);
    return rep;
}
std::vector<std::string> texts(const Report& r) {
    std::vector<std::string> out;
    for (const Note& n : r.notes) out.push_back(n.text);
    return out;
}
}  // namespace

TEST(Reverb, PageNotesFollowTheFigures) {
    ReverbResult r;
    r.preDelayMs = 12.3;
    r.floorDb = -72.4;
    r.bands = {made(500, 1.5, 1.4, 1.3, true, {{0, 0}, {4000, -64}, {5000, -70}}),
               made(1000, kNaN, 1.2, kNaN, true, {{0, 0}}),
               made(2000, kNaN, kNaN, 0.2, true, {{0, 0}}),
               made(0, 1.1, 1.0, 0.9, false)};
    Report rep = page(r);
    EXPECT_FALSE(rep.provisional);
    EXPECT_EQ(texts(rep), (std::vector<std::string>{
                              rep.notes[0].text, "1 kHz: RT60 {0} s | EDT {1} s | pre-delay {2} ms",
                              "RT60 at 1 kHz from T20: the decay range is below 35 dB.",
                              "Broadband: RT60 {0} s | EDT {1} s",
                              "Floor at capture end {0} dB below the peak; subtracted before integration.",
                              "Pre-delay = first sample within 20 dB of the peak. With dry signal mixed in, that is the "
                              "dry path: set the mix to 100 % wet for the reverb's own pre-delay."}));
    EXPECT_EQ(rep.notes[0].args, (std::vector<std::string>{"-18.0", "6"}));
    EXPECT_EQ(rep.notes[1].args, (std::vector<std::string>{"1.20", "-", "12.3"}));
    EXPECT_EQ(rep.notes[3].args, (std::vector<std::string>{"1.10", "0.90"}));
    EXPECT_EQ(rep.notes[4].args, std::vector<std::string>{"72.4"});
    // Decay plot: the display bands with a curve (1 kHz is none); above -65 dB until 4 s -> 4600 ms.
    const Plot& d = rep.plots[0];
    ASSERT_EQ(d.series.size(), 2u);
    EXPECT_EQ(d.series[0].name, "500 Hz");
    EXPECT_EQ(d.series[1].name, "2 kHz");
    EXPECT_DOUBLE_EQ(d.xMax, 4600);
    EXPECT_EQ(d.yMin, -80);
    EXPECT_EQ(d.yMax, 3);
    Config shortCapture;
    shortCapture.reverbSeconds = 3;
    EXPECT_EQ(page(r, shortCapture).plots[0].xMax, 3000);
    // Time plot: RT60 points (T30, else T20) of valid bands, then EDT points.
    const Plot& t = rep.plots[1];
    ASSERT_EQ(t.series.size(), 2u);
    EXPECT_EQ(t.series[0].name, "RT60 (T30)");
    ASSERT_EQ(t.series[0].points.size(), 2u);
    EXPECT_EQ(t.series[0].points[1].y, 1.2);
    EXPECT_EQ(t.series[1].name, "EDT");
    ASSERT_EQ(t.series[1].points.size(), 2u);
    EXPECT_EQ(t.series[1].points[1].x, 2000);
    EXPECT_EQ(t.yMin, 0);
    EXPECT_EQ(t.xMin, 44);
    EXPECT_EQ(t.xMax, 22627);
    EXPECT_NEAR(t.yMax, 1.5 + 1.3 * 0.08, 1e-12);
    kvpage::expectAllTextsTranslate(rep, {"RT60 (T30)", "EDT"});

    // 1 kHz not valid, no floor, tail at the end: no 1 kHz figure, provisional.
    r.bands[1].valid = false;
    r.floorDb = -300;
    r.tailAtEnd = true;
    rep = page(r);
    EXPECT_TRUE(rep.provisional);
    EXPECT_EQ(texts(rep)[1],
              "1 kHz: no measurable decay (no reverb, or shorter than a few milliseconds); pre-delay {0} ms");
    EXPECT_EQ(texts(rep)[3],
              "Decay continues at the end of the {0} s capture: tail or noise above -60 dB; reverb times may be wrong.");
    EXPECT_EQ(rep.notes.size(), 5u);

    // Nothing valid: the tail flag does not make it provisional.
    for (DecayBand& b : r.bands) b.valid = false;
    rep = page(r);
    EXPECT_FALSE(rep.provisional);
    ASSERT_EQ(rep.notes.size(), 3u);
    EXPECT_EQ(rep.notes[1].args, std::vector<std::string>{"1500"});  // the largest RT60 among bands, valid or not
}

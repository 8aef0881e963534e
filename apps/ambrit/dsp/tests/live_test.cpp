// The scope tap between an audio-rate writer thread and the UI reader, and the mix analyzer's
// spectrum, correlation, hold, decay and history rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "ambrit/live_analysis.h"
#include "signals.h"

using namespace ambrit_test;
using kelvane::MixAnalyzer;
using kelvane::ScopeTap;

namespace {

// Returns a fresh analyzer, already prepared, so no history or held curve passes from one test to
// the next.
std::unique_ptr<MixAnalyzer> prepared(double rate = kRate) {
    auto m = std::make_unique<MixAnalyzer>();
    m->prepare(rate);
    return m;
}

// Only l.size() bounds the loop, so r must be at least as long as l. Empty input makes no call at
// all.
void feed(MixAnalyzer& m, const std::vector<float>& l, const std::vector<float>& r,
          const kelvane::AnalysisSettings& s = {}) {
    // The last chunk is whatever remains: 4095 samples go in as 1600, 1600 and 895.
    for (std::size_t at = 0; at < l.size(); at += 1600)  // about one UI tick at a time
        m.feed(l.data() + at, r.data() + at, nullptr, int(std::min<std::size_t>(1600, l.size() - at)), s);
}

}  // namespace

TEST(ScopeTap, AReaderLateByMoreThanTheRingGetsExactlyTheNewestFrames) {
    auto tap = std::make_unique<ScopeTap>();
    std::vector<ScopeTap::Frame> frames;
    std::vector<std::int64_t> positions;
    EXPECT_EQ(tap->read(frames, positions), 0u);
    EXPECT_TRUE(frames.empty());
    const std::int64_t total = 70000;
    // Each frame carries its own index, so a wrong or stale frame shows up by value. Floats hold
    // whole numbers exactly up to 2^24, which is why 70000 can be compared with ASSERT_EQ.
    for (std::int64_t i = 0; i < total; ++i) tap->write({float(i), -float(i), 0.5f, 0.25f}, 1000 + i);
    ASSERT_EQ(tap->read(frames, positions), ScopeTap::kFrames);
    ASSERT_EQ(positions.size(), ScopeTap::kFrames);
    for (std::size_t i = 0; i < ScopeTap::kFrames; ++i) {
        // k is the write index of the i-th oldest frame still in the ring. The last i gives 69999,
        // the final write, so the survivors must end at the newest frame and run without a hole.
        const std::int64_t k = total - std::int64_t(ScopeTap::kFrames) + std::int64_t(i);
        ASSERT_EQ(positions[i], 1000 + k);
        ASSERT_EQ(frames[i].aLeft, float(k));
        ASSERT_EQ(frames[i].aRight, -float(k));
    }
    // A read that finds nothing must also empty both vectors. Otherwise the caller would process
    // the previous batch a second time.
    EXPECT_EQ(tap->read(frames, positions), 0u) << "nothing new";
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(positions.empty());
    // Position 5 lies far below the 70999 written before it. The frame still counts as new, so
    // what is unread depends on the number of writes and not on the positions.
    tap->write({1, 2, 3, 4}, 5);
    EXPECT_EQ(tap->read(frames, positions), 1u);
    EXPECT_EQ(frames[0].bRight, 4.0f);
}

TEST(ScopeTap, AnAudioRateWriterAndTheUiReaderHandFramesOverInOrder) {
    auto tap = std::make_unique<ScopeTap>();
    kelvane::LiveAnalysis live;
    live.analyzerA.prepare(kRate);
    live.analyzerB.prepare(kRate);
    std::atomic<bool> done{false};
    const std::int64_t blocks = 120, block = 256;
    std::thread audio([&] {
        std::int64_t pos = 0;
        for (std::int64_t b = 0; b < blocks; ++b) {
            for (std::int64_t i = 0; i < block; ++i, ++pos) {
                const float v = float(std::sin(0.05 * double(pos)));
                tap->write({v, v, 0.5f * v, -0.5f * v}, pos);
            }
            // B is switched on and off every block, so the reader passes both states to live.feed
            // while frames keep arriving.
            tap->setHasB(b % 2 == 0);
            // Integer arithmetic gives 256000000 / 48000 = 5333 microseconds, the length of one
            // block at 48 kHz.
            std::this_thread::sleep_for(std::chrono::microseconds(block * 1000000 / 48000));
        }
        // Set after the last write. A reader that sees true is therefore certain to find all 30720
        // frames written.
        done = true;
    });
    std::vector<ScopeTap::Frame> frames;
    std::vector<std::int64_t> positions;
    std::vector<double> times;
    std::int64_t expected = 0, lost = 0;
    for (bool last = false; !last;) {
        // The flag is loaded before the read, not after it. If the writer finishes between the
        // two, last is still false and another pass collects the rest; with the order reversed,
        // the final frames could stay unread.
        last = done.load();
        tap->read(frames, positions);
        // Overrun shows as a jump between the last position of one read and the first of the next.
        if (!positions.empty() && positions.front() != expected) lost += positions.front() - expected;
        // Within a single read the positions must be consecutive, so a gap can only lie between
        // two reads.
        for (std::size_t i = 1; i < positions.size(); ++i) ASSERT_EQ(positions[i], positions[i - 1] + 1);
        if (!positions.empty()) expected = positions.back() + 1;
        // The times vector is resized on every pass so that it has one entry per frame, also when
        // the read came back empty.
        times.resize(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) times[i] = double(positions[i]) / kRate;
        live.feed(frames, times, tap->carriesB());
        // Polling every 3 ms is quicker than the 5.3 ms block period, so the reader normally meets
        // one block or none.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    audio.join();
    EXPECT_EQ(expected + lost, blocks * block);
    EXPECT_EQ(lost, 0) << "a reader that keeps up loses nothing";
    EXPECT_FALSE(live.analyzerA.history.empty());
}

TEST(MixAnalyzer, AFullScaleBinCentredSineReadsZeroDb) {
    auto m = prepared();
    // At bin 100 the tone completes exactly 100 cycles in 8192 samples, so its peak falls on the
    // bin centre and no level is lost between bins.
    const double freq = 100 * kRate / 8192;
    const std::vector<float> s = tone(freq, 1.0, kRate, 16384);
    feed(*m, s, s);
    ASSERT_TRUE(m->hasFrame);
    // These are powers, hence 10 and not 20 times the logarithm. With identical channels the cross
    // power equals the power of either one.
    EXPECT_NEAR(10 * std::log10(m->powerLeft[100]), 0.0, 0.001);
    EXPECT_NEAR(10 * std::log10(m->powerRight[100]), 0.0, 0.001);
    EXPECT_NEAR(10 * std::log10(m->crossPower[100]), 0.0, 0.001);
}

TEST(MixAnalyzer, CorrelationAndMidSideFollowTheChannelRelation) {
    struct Case {
        const char* name;
        float sign;
        double correlation;
        int silentCurve;  // 0 mid, 1 side
    };
    // Equal channels cancel in the side signal, curve 1; opposite channels cancel in the mid
    // signal, curve 0.
    for (const Case& c : {Case{"L = R", 1.0f, 1.0, 1}, Case{"L = -R", -1.0f, -1.0, 0}}) {
        auto m = prepared();
        const std::vector<float> l = noise(0.5, std::size_t(kRate * 2), 21);
        std::vector<float> r = l;
        for (float& v : r) v *= c.sign;
        feed(*m, l, r);
        ASSERT_FALSE(m->history.empty());
        EXPECT_NEAR(m->history.back().correlation, c.correlation, 1e-6) << c.name;
        for (int b = 0; b < 6; ++b) EXPECT_NEAR(m->history.back().bandCorrelation[b], c.correlation, 1e-6) << c.name << " band " << b;
        for (int k = 20; k < MixAnalyzer::kPoints; k += 20) {
            EXPECT_LT(m->curves[std::size_t(c.silentCurve)][std::size_t(k)], -150.0f) << c.name << " point " << k;
            // 1 - silentCurve swaps 0 and 1 and so picks the curve that still carries the signal.
            EXPECT_NEAR(m->curves[std::size_t(1 - c.silentCurve)][std::size_t(k)], m->curves[2][std::size_t(k)], 1e-3) << c.name;
        }
    }
    // Below -80 dB the correlation is not measurable.
    auto quiet = prepared();
    // A level of 1e-5 is -100 dB, 20 dB under the limit.
    const std::vector<float> q = noise(1e-5, std::size_t(kRate), 4);
    feed(*quiet, q, q);
    EXPECT_TRUE(std::isnan(quiet->history.back().correlation));
    // One second gives ten history steps, fewer than the 15 that PSR needs.
    EXPECT_TRUE(std::isnan(quiet->psr));
}

TEST(MixAnalyzer, FramesHoldAndDecayFollowTheSettings) {
    auto m = prepared();
    // The ring holds 8192 samples, so 4095 is one sample short of half.
    const std::vector<float> loud = tone(1000, 0.5, kRate, 4095);
    feed(*m, loud, loud);
    EXPECT_FALSE(m->hasFrame) << "no spectrum before half the ring is filled";
    // -200 is the floor a curve holds until a first frame has been computed.
    for (const auto& curve : m->curves)
        for (float v : curve) ASSERT_EQ(v, -200.0f);

    kelvane::AnalysisSettings s;  // decay 20 dB/s, hold 0
    const std::vector<float> more = tone(1000, 0.5, kRate, 8192);
    feed(*m, more, more, s);
    ASSERT_TRUE(m->hasFrame);
    for (int q = 4; q < 8; ++q) EXPECT_EQ(m->curves[std::size_t(q)][120], -200.0f) << "hold 0 keeps no hold curves";
    // After silence the curves fall by at most decay x 1024 / rate per frame.
    const std::size_t point = 135;  // 20 x 1000^(135/239) = 990 Hz
    float previous = m->curves[2][point];
    // One hop of silence per pass, so every pass adds one spectrum frame and the fall can be
    // checked frame by frame.
    const std::vector<float> silence(1024, 0.0f);
    for (int frame = 0; frame < 12; ++frame) {
        feed(*m, silence, silence, s);
        const float now = m->curves[2][point];
        // 20 dB/s x 1024 / 48000 = 0.42667 dB. The further 1e-4 allows for float rounding of the
        // stored curve.
        EXPECT_GE(now, previous - 0.42667f - 1e-4f) << frame;
        // Once the ring holds only silence (8 frames on) the curve falls by exactly that much.
        if (frame >= 8) {
            // Before this point some tone is left in the ring and can hold the curve up, so only
            // the lower bound above applies.
            EXPECT_NEAR(now, previous - 20.0 * 1024 / kRate, 1e-4) << frame;
        }
        previous = now;
    }
    // Hold 2 s: a held value stays until more than 2 s pass without reaching it.
    auto h = prepared();
    s.hold = 2;
    feed(*h, more, more, s);
    const float held = h->curves[6][point];
    // Fed twice: after 1.5 s the 2 s hold is still running, after 3 s it has run out.
    const std::vector<float> quiet(std::size_t(kRate * 1.5), 0.0f);
    feed(*h, quiet, quiet, s);
    // Exact equality, because a held value is kept as it is and not computed again.
    EXPECT_EQ(h->curves[6][point], held);
    feed(*h, quiet, quiet, s);
    EXPECT_LT(h->curves[6][point], held - 20);
}

TEST(MixAnalyzer, HistoryLengthPsrAndBandFiltersFollowTheSettings) {
    struct Case {
        double historyLength;
        std::size_t points;
    };
    // 62 s makes 620 steps of 0.1 s. A length of 60 s keeps the newest 600. A length of 2 s would
    // be 20 points, yet 50 remain, so the history does not shrink below 5 s.
    for (const Case& c : {Case{60, 600}, Case{2, 50}}) {
        auto m = prepared();
        kelvane::AnalysisSettings s;
        s.historyLength = c.historyLength;
        const std::vector<float> n = noise(0.3, std::size_t(kRate * 62), 8);
        feed(*m, n, n, s);
        EXPECT_EQ(m->history.size(), c.points) << c.historyLength;
    }
    auto m = prepared();
    kelvane::AnalysisSettings s;
    // 1.4 s stays under 15 steps; the 0.2 s fed afterwards takes the same analyzer past them.
    const std::vector<float> n = noise(0.3, std::size_t(kRate * 1.4), 8);
    feed(*m, n, n, s);
    EXPECT_TRUE(std::isnan(m->psr)) << "PSR needs 15 history steps";
    const std::vector<float> more = noise(0.3, std::size_t(kRate * 0.2), 9);
    feed(*m, more, more, s);
    EXPECT_TRUE(std::isfinite(m->psr));
    EXPECT_NEAR(m->psr, m->peak - m->shortTerm, 1e-12);

    struct Band {
        int band;
        int stages;
    };
    // Each band edge costs two stages. Bands 0 and 5 have one edge, band 2 has a low and a high
    // edge and needs four, and -1 selects no band and so no filter.
    for (const Band& b : {Band{0, 2}, Band{5, 2}, Band{2, 4}, Band{-1, 0}}) {
        s.band = b.band;
        m->configureBand(s);
        EXPECT_EQ(m->stages, b.stages) << b.band;
    }
    s.band = 0;
    m->configureBand(s);
    // A tolerance of 0 asks for exact equality. b0 = b2 holds for a high pass as well, so it is
    // the sign of b1 that tells the two apart.
    EXPECT_NEAR(m->filterLeft[0].b0, m->filterLeft[0].b2, 0) << "band 0 is a low pass only";
    EXPECT_GT(m->filterLeft[0].b1, 0) << "low pass: b1 positive";
    s.band = 5;
    m->configureBand(s);
    EXPECT_LT(m->filterLeft[0].b1, 0) << "band 5 is a high pass only";
    // -1 also gets a name, although configureBand sets up no stage for it.
    EXPECT_STREQ(kelvane::BandSplit::name(-1), "High");
    EXPECT_STREQ(kelvane::BandSplit::name(2), "Low Mid");
}

TEST(LiveAnalysis, FeedsBOnlyWhileTheTapCarriesIt) {
    kelvane::LiveAnalysis live;
    live.analyzerA.prepare(kRate);
    live.analyzerB.prepare(kRate);
    std::vector<ScopeTap::Frame> frames(9600);
    // A has equal channels and B opposite ones, so a mix-up of the two would turn the sign of the
    // correlation.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = {0.5f, 0.5f, 0.25f, -0.25f};
    // With every time at 1.0, the check below shows that a history point takes its time from this
    // vector.
    std::vector<double> times(frames.size(), 1.0);
    live.feed(frames, times, false);
    // 9600 frames are 0.2 s, which is two history steps.
    EXPECT_EQ(live.analyzerA.history.size(), 2u);
    EXPECT_TRUE(live.analyzerB.history.empty());
    live.feed(frames, times, true);
    EXPECT_EQ(live.analyzerB.history.size(), 2u);
    EXPECT_NEAR(live.analyzerB.history.back().correlation, -1.0, 1e-6);
    EXPECT_EQ(live.analyzerB.history.back().time, 1.0);
    // An empty batch adds no point: A stays at the 2 + 2 from the calls before.
    live.feed(std::vector<ScopeTap::Frame>{}, {}, true);
    EXPECT_EQ(live.analyzerA.history.size(), 4u);
}

TEST(LiveAnalysis, NegativeStretchesOpenAndCloseOnTheHistory) {
    struct Case {
        const char* name;
        std::vector<float> correlations;
        double minSeconds;
        std::vector<std::pair<double, double>> stretches;
    };
    const float nan = NAN;
    // A stretch runs from its first to its last negative point, not to the point that ends it. In
    // the first case the points at 1.0 and 1.1 are negative and 1.2 is not, which gives {1.0,
    // 1.1}. A lone negative point has zero length and passes only because the minimum is 0.
    const Case cases[] = {
        {"short stretch reported at 0.1 s", {-0.2f, -0.3f, 0.1f}, 0.1, {{1.0, 1.1}}},
        {"short stretch dropped at 1 s", {-0.2f, -0.3f, 0.1f}, 1.0, {}},
        {"open at the end", {0.5f, -0.1f, -0.1f, -0.4f}, 0.0, {{1.1, 1.3}}},
        {"NaN and -0 break a stretch", {-0.5f, nan, -0.5f, -0.0f, -0.5f}, 0.0, {{1.0, 1.0}, {1.2, 1.2}, {1.4, 1.4}}},
    };
    for (const Case& c : cases) {
        // The history is filled by hand, so the analyzer needs neither prepare nor audio and the
        // correlations are exactly those listed.
        MixAnalyzer m;
        for (std::size_t i = 0; i < c.correlations.size(); ++i) {
            MixAnalyzer::HistoryPoint h;
            h.time = 1.0 + 0.1 * double(i);
            h.correlation = c.correlations[i];
            m.history.push_back(h);
        }
        const auto got = kelvane::LiveAnalysis::negativeStretches(m, c.minSeconds);
        ASSERT_EQ(got.size(), c.stretches.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.stretches[i].first, 1e-12) << c.name;
            EXPECT_NEAR(got[i].second, c.stretches[i].second, 1e-12) << c.name;
        }
    }
}

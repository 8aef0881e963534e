// The detector and bleed classification against generated drum tracks whose hit positions,
// peaks and bleed gains are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "generated_kit.h"
#include "skarn/detector.h"

using namespace skarn;

namespace {
using namespace skarn::testkit;

std::vector<Hit> detect(const std::vector<float>& x, int focus, int block = 512) {
    DetectionSettings s;
    s.focus = focus;
    HitDetector d(1, kRate, s);
    for (size_t at = 0; at < x.size(); at += size_t(block)) {
        const float* ch[1] = {x.data() + at};
        d.process(ch, int32_t(std::min<size_t>(size_t(block), x.size() - at)));
    }
    d.closePending();
    std::vector<Hit> hits = d.hits();
    classifyBleed(hits, s.bleedDb);
    return hits;
}

const Hit* near(const std::vector<Hit>& hits, int64_t at) {
    for (const Hit& h : hits)
        if (std::llabs(h.position - at) <= int64_t(kRate / 1000)) return &h;
    return nullptr;
}
}  // namespace

TEST(Detector, FindsEveryHitAndBleedOfAGeneratedKit) {
    const float bleedDb = -14;
    std::vector<Track> tracks = kit(6.0, bleedDb);
    const float strokePeakDb[3] = {tracks[0].ownPeakDb, tracks[1].ownPeakDb, tracks[2].ownPeakDb};
    const char* names[3] = {"kick", "snare", "tom"};
    const int focus[3] = {1, 2, 3};  // as the grouping sets them
    for (int t = 0; t < 3; ++t) {
        const Track& tr = tracks[size_t(t)];
        std::vector<Hit> hits = detect(tr.samples, focus[t]);
        for (size_t i = 1; i < hits.size(); ++i) ASSERT_LT(hits[i - 1].position, hits[i].position);
        for (int64_t at : tr.own) {
            const Hit* h = near(hits, at);
            ASSERT_NE(h, nullptr) << names[t] << " hit at " << at;
            EXPECT_NEAR(h->peakDb, tr.ownPeakDb, 0.5) << names[t] << " at " << at;
            EXPECT_FALSE(h->bleed) << names[t] << " true hit at " << at << " score " << h->bleedScore;
        }
        for (size_t b = 0; b < tr.bleed.size(); ++b) {
            const int64_t at = tr.bleed[b];
            const Hit* h = near(hits, at);
            ASSERT_NE(h, nullptr) << names[t] << " bleed at " << at;
            EXPECT_TRUE(h->bleed) << names[t] << " bleed at " << at << " score " << h->bleedScore;
            // Which drum bled here: the strokes rotate kick, snare, tom.
            const int64_t k = (at - int64_t(0.1 * kRate)) / int64_t(0.25 * kRate);
            EXPECT_NEAR(h->peakDb, strokePeakDb[k % 3] + bleedDb, 0.5) << names[t] << " bleed at " << at;
        }
    }
}

TEST(Detector, BlockSizeDoesNotChangeTheHits) {
    std::vector<Track> tracks = kit(2.0, -14);
    std::vector<Hit> a = detect(tracks[1].samples, 2, 1), b = detect(tracks[1].samples, 2, 4096);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].peakDb, b[i].peakDb);
        EXPECT_EQ(a[i].highDb, b[i].highDb);
    }
}

TEST(Detector, EdgeCasesOfTriggerTimingAndStreamEnd) {
    DetectionSettings s;
    s.focus = 0;
    struct Click {
        int64_t at;
        float amp;
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        int64_t length;
        bool close;
        std::vector<int64_t> want;
    };
    const int64_t ms = int64_t(kRate / 1000);
    const Case cases[] = {
        // The trigger copies the last trigger into the previous one before the hit closes, so
        // the first hit's onset is limited only by a point before the stream: a first hit early
        // in the stream stays at its onset instead of half a retrigger time in, where stored
        // archives and the edits keyed on them have it.
        {"the first sample can trigger", {{0, 0.5f}}, 100 * ms, true, {0}},
        {"a first hit inside half a retrigger time stays at its onset", {{3 * ms, 0.5f}}, 100 * ms, true, {3 * ms}},
        {"a louder click inside the retrigger time is ignored", {{5 * ms, 0.02f}, {20 * ms, 0.9f}},
         200 * ms, true, {5 * ms}},
        {"the same click after the retrigger time counts", {{5 * ms, 0.02f}, {40 * ms, 0.9f}}, 200 * ms,
         true, {5 * ms, 40 * ms}},
        {"a click below the floor finds nothing", {{10 * ms, 0.002f}}, 100 * ms, true, {}},
        {"silence finds nothing", {}, 100 * ms, true, {}},
        {"a hit at the stream end needs closePending", {{90 * ms, 0.5f}}, 100 * ms, false, {}},
        {"and is found with it", {{90 * ms, 0.5f}}, 100 * ms, true, {90 * ms}},
    };
    for (const Case& c : cases) {
        std::vector<float> x(size_t(c.length), 0.0f);
        for (const Click& k : c.clicks)
            for (int64_t i = 0; i < 5 * ms && k.at + i < c.length; ++i)
                x[size_t(k.at + i)] = k.amp * float(std::exp(-double(i) / double(ms)));
        HitDetector d(1, kRate, s);
        const float* ch[1] = {x.data()};
        d.process(ch, int32_t(x.size()));
        if (c.close) d.closePending();
        ASSERT_EQ(d.hits().size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(d.hits()[i].position, c.want[i]) << c.name;
        for (const Hit& h : d.hits())
            for (const Click& k : c.clicks)
                if (k.at == h.position) {
                    EXPECT_NEAR(h.peakDb, 20 * std::log10(k.amp), 0.01) << c.name;
                }
    }
}

TEST(Detector, AnEarlyRetriggerClosesTheHitWithAShorterWindow) {
    DetectionSettings s;
    s.focus = 0;
    s.retriggerMs = 5;
    const int64_t ms = int64_t(kRate / 1000);
    std::vector<float> x(size_t(100 * ms), 0.0f);
    x[size_t(10 * ms)] = 0.02f;  // single-sample clicks: the rms divides by what was measured
    x[size_t(16 * ms)] = 0.9f;
    HitDetector d(1, kRate, s);
    const float* ch[1] = {x.data()};
    d.process(ch, int32_t(x.size()));
    d.closePending();
    ASSERT_EQ(d.hits().size(), 2u);
    // First window closed after 6 ms (< 10 ms peak window): rms over 288 samples.
    EXPECT_NEAR(d.hits()[0].rmsDb, 20 * std::log10(0.02 / std::sqrt(double(6 * ms))), 1e-3);
    EXPECT_NEAR(d.hits()[1].rmsDb, 20 * std::log10(0.9 / std::sqrt(double(10 * ms))), 1e-3);
}

TEST(Detector, HatFocusLowPassDependsOnTheRate) {
    // A 9 kHz tone passes the Hat band at 44.1 kHz; a 20 kHz tone is cut only when the
    // 18 kHz low-pass is on, which it is not at 32 kHz (corner above 0.45 x rate).
    DetectionSettings s;
    s.focus = 4;
    s.floorDb = -30;
    struct Case {
        double rate, freq;
        bool found;
    } cases[] = {{44100, 9000, true}, {44100, 20000, false}, {32000, 14000, true}};
    for (const Case& c : cases) {
        std::vector<float> x(size_t(c.rate * 0.2), 0.0f);
        for (size_t i = size_t(c.rate * 0.05); i < x.size(); ++i)
            x[i] = 0.1f * float(std::sin(2 * M_PI * c.freq * double(i) / c.rate));
        HitDetector d(1, c.rate, s);
        const float* ch[1] = {x.data()};
        d.process(ch, int32_t(x.size()));
        d.closePending();
        EXPECT_EQ(!d.hits().empty(), c.found) << c.rate << " Hz rate, tone " << c.freq;
    }
}

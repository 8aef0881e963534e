// Auto-pairing over loudness histories and track keys, and the latency detector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pairing.h"
#include "test_block.h"

using namespace equinel;
using namespace equinel::testing;

namespace {

// Checks the pairing and latency logic on made-up data, without audio, a second process or a
// running clock. Series, Correlated and Receiver make loudness histories whose likeness is known
// beforehand, and PutSender writes them into a fresh link block as a sender would leave them.
// AutoPairer::Update then reads that block at the fixed time kNow, and its channel, pairedBy and
// wins are compared with the table rows. LatencyDetector is tested in two halves: Accept with
// plain numbers, and Measure with noise windows shifted by a known delay.
constexpr int64_t kNow = 5'000'000;

// 200 loudness values around -20 LUFS, independent from block to block.
std::vector<double> Series(uint32_t seed, int n = 200) {
    std::mt19937 rng(seed);
    // These are deviations around 0 with a spread of 4; Receiver and PutSender's filler add the
    // -20 themselves.
    std::normal_distribution<double> d(0, 4);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = d(rng);
    return x;
}

// A series whose Pearson correlation with `base` is exactly c (up to float storage).
std::vector<double> Correlated(const std::vector<double>& base, double c, uint32_t seed) {
    const size_t n = base.size();
    // With the means removed, the sums of products below are covariances up to a common factor.
    auto centre = [](std::vector<double> v) {
        double m = 0;
        for (double x : v) m += x;
        m /= double(v.size());
        for (double& x : v) x -= m;
        return v;
    };
    const std::vector<double> a = centre(base);
    // The seed must not be the one that made `base`: the projection below would then leave nothing
    // of z, and zz would be 0.
    std::vector<double> z = centre(Series(seed, int(n)));
    double az = 0, aa = 0;
    for (size_t i = 0; i < n; ++i) {
        az += a[i] * z[i];
        aa += a[i] * a[i];
    }
    // Takes the part that follows `a` out of z, so that what is left has no correlation with `a`.
    for (size_t i = 0; i < n; ++i) z[i] -= az / aa * a[i];
    double zz = 0;
    for (double v : z) zz += v * v;
    std::vector<double> y(n);
    // Both parts are scaled to unit variance before mixing. The squared weights add up to 1, so
    // the mix has unit variance too and its correlation with `base` is c: for c = 0.8 the weights
    // are 0.8 and 0.6. The last scaling, by 4 around -20, does not change a correlation.
    for (size_t i = 0; i < n; ++i) y[i] = -20 + 4 * (c * a[i] / std::sqrt(aa / n) + std::sqrt(1 - c * c) * z[i] / std::sqrt(zz / n));
    return y;
}

std::vector<float> Receiver(const std::vector<double>& s) {
    std::vector<float> h;
    for (double v : s) h.push_back(float(-20 + v));
    return h;
}

// Puts a live sender into channel ch whose newest 200 history values are `newest`,
// after 30 unrelated ones.
void PutSender(LinkBlock& block, int ch, uint64_t id, uint64_t key, const std::vector<double>& newest,
               int64_t age = 10, uint32_t fillerSeed = 99) {
    LinkChannel& c = block.channels[ch];
    Store(c.senderId, id);
    // The default age of 10 makes a live sender; a test passes 800 for one that counts as gone.
    Store(c.senderBeatMs, kNow - age);
    Store(c.trackKey, key);
    // Older values that match nothing, so a reader that takes the wrong stretch of the ring loses
    // the correlation.
    const std::vector<double> filler = Series(fillerSeed, 30);
    std::vector<double> all;
    for (double v : filler) all.push_back(-20 + v);
    all.insert(all.end(), newest.begin(), newest.end());
    const uint64_t start = 1000;  // the ring has wrapped several times
    for (size_t k = 0; k < all.size(); ++k) Store(c.history[(start + k) % kHistory], float(all[k]));
    // historyCount is the running total, not a fill level: with 200 newest values it is 1230, and
    // the newest value lies at 1229 % kHistory.
    Store(c.historyCount, uint64_t(start + all.size()));
}

TEST(AutoPairer, PairsByANameOnlyWhenExactlyOneSenderSharesIt) {
    const std::vector<double> own = Series(1);
    const std::vector<float> history = Receiver(own);
    struct Case {
        const char* what;
        uint64_t keyA, keyB;
        int channel, pairedBy;
    };
    const Case cases[] = {
        {"one equal name", 77, 5, 2, 1},
        {"two equal names: signal decides", 77, 77, 9, 2},
        {"no equal name: signal decides", 5, 6, 9, 2},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        // Channel 2 can win by its name alone, since its history is unrelated, and channel 9
        // correlates perfectly. The channel chosen therefore tells which rule decided.
        PutSender(*block, 2, 100, c.keyA, Series(7));
        PutSender(*block, 9, 200, c.keyB, Correlated(own, 1.0, 3));
        AutoPairer p;
        p.Update(*block, 1, 77, history.data(), 200, kNow);
        EXPECT_EQ(p.channel, c.channel) << c.what;
        EXPECT_EQ(p.pairedBy, c.pairedBy) << c.what;
    }
}

TEST(AutoPairer, ASenderWhoseHeartbeatIsFromTheFarPastOrTheFutureIsNotPaired) {
    const std::vector<double> own = Series(1);
    const std::vector<float> history = Receiver(own);
    for (const int64_t beat : {std::numeric_limits<int64_t>::min(), kNow + 1, std::numeric_limits<int64_t>::max()}) {
        auto block = FreshBlock();
        // Name and signal both match here, so the heartbeat is the one reason left to refuse this
        // sender.
        PutSender(*block, 4, 100, 77, Correlated(own, 1.0, 3));
        // Written directly because PutSender takes an age, and the age for the smallest int64_t
        // would overflow.
        Store(block->channels[4].senderBeatMs, beat);
        AutoPairer p;
        p.Update(*block, 1, 77, history.data(), 200, kNow);
        EXPECT_EQ(p.channel, -1) << beat;
        EXPECT_EQ(p.pairedBy, 0) << beat;
    }
}

TEST(AutoPairer, TheSignalTestNeedsEnoughVaryingLoudHistoryAndAClearMargin) {
    const std::vector<double> own = Series(1);
    struct Case {
        const char* what;
        int count;
        double shift;    // added to the receiver's history
        double squeeze;  // scales its deviations
        double best, second;
        int channel;
    };
    const Case cases[] = {
        {"clear winner", 200, 0, 1, 0.95, 0.2, 3},
        {"199 values", 199, 0, 1, 0.95, 0.2, -1},
        {"below 0.8", 200, 0, 1, 0.78, 0.1, -1},
        {"margin 0.05", 200, 0, 1, 0.85, 0.8, -1},
        {"margin 0.12", 200, 0, 1, 0.92, 0.8, 3},
        {"flat loudness", 200, 0, 0.2, 0.95, 0.2, -1},
        {"mostly silent", 200, -45, 1, 0.95, 0.2, -1},
    };
    // The rows show that a lead of 0.05 is too small and one of 0.12 is enough; they do not pin
    // the limit between them.
    for (const Case& c : cases) {
        auto block = FreshBlock();
        PutSender(*block, 3, 100, 0, Correlated(own, c.best, 11));
        PutSender(*block, 6, 200, 0, Correlated(own, c.second, 12));
        std::vector<float> history;
        // Shift and scale leave the correlation as it was, so the flat and silent rows can fail
        // only on spread and level. A squeeze of 0.2 brings the spread from about 4 to about 0.8,
        // and a shift of -45 puts the mean near -65.
        for (double v : own) history.push_back(float(-20 + c.shift + c.squeeze * v));
        AutoPairer p;
        const int n = std::min(c.count, 200);
        // Passes the newest n values, so both histories still end at the same moment; a count of
        // 199 leaves out the oldest one.
        p.Update(*block, 1, 0, history.data() + (200 - n), n, kNow);
        EXPECT_EQ(p.channel, c.channel) << c.what;
    }
}

TEST(AutoPairer, ABetterSenderTakesOverOnTheThirdConsecutiveWin) {
    const std::vector<double> own = Series(1);
    const std::vector<float> history = Receiver(own);
    // Each row is one update: is channel 5 alive in it, and the pairing afterwards.
    struct Step {
        bool fiveAlive;
        int channel, wins;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three wins in a row", {{false, 3, 0}, {true, 3, 1}, {true, 3, 2}, {true, 5, 0}}},
        {"a lost update restarts the count",
         {{false, 3, 0}, {true, 3, 1}, {false, 3, 0}, {true, 3, 1}, {true, 3, 2}, {true, 5, 0}}},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        // 0.82 is just enough for channel 3 to pair while it is alone, and 0.99 for channel 5
        // later beats it by a wide margin. Both keys are 0, which means no name, so the equal keys
        // do not pair by name.
        PutSender(*block, 3, 100, 0, Correlated(own, 0.82, 11));
        AutoPairer p;
        int n = 0;
        for (const Step& s : c.steps) {
            // Rewrites channel 5 before the update, changing just its age. Channel 3 stays fresh
            // because kNow does not move.
            PutSender(*block, 5, 200, 0, Correlated(own, 0.99, 12), s.fiveAlive ? 10 : 800);
            p.Update(*block, 1, 0, history.data(), 200, kNow);
            EXPECT_EQ(p.channel, s.channel) << c.what << " update " << n;
            // The count goes back to 0 both when the challenger drops out and when it takes over,
            // so the third win shows as channel 5 with 0 wins.
            EXPECT_EQ(p.wins, s.wins) << c.what << " update " << n;
            ++n;
        }
        EXPECT_EQ(p.pairedBy, 2) << c.what;
    }
}

TEST(AutoPairer, ANamePairingHoldsUntilItsSenderLeaves) {
    const std::vector<double> own = Series(1);
    const std::vector<float> history = Receiver(own);
    auto block = FreshBlock();
    PutSender(*block, 2, 100, 77, Series(7));
    PutSender(*block, 9, 200, 5, Correlated(own, 1.0, 3));
    AutoPairer p;
    // Four updates are more than the three wins that would move a signal pairing, so the perfect
    // signal on channel 9 gets its full chance and still does not take over.
    for (int i = 0; i < 4; ++i) {
        p.Update(*block, 1, 77, history.data(), 200, kNow);
        EXPECT_EQ(p.channel, 2);
        EXPECT_EQ(p.pairedBy, 1);
    }
    // Another sender takes channel 2 (under another name): the pairing is dropped.
    PutSender(*block, 2, 300, 6, Series(7));
    // One update both drops the old pairing and makes the new one; the three wins are not needed
    // once the paired sender has gone.
    p.Update(*block, 1, 77, history.data(), 200, kNow);
    EXPECT_EQ(p.channel, 9);
    EXPECT_EQ(p.pairedBy, 2);
}

TEST(LatencyDetector, AcceptsAMeasurementWhenTwoInARowAgreeAndIgnoresSmallDrifts) {
    struct Case {
        const char* what;
        std::vector<int> measures;
        std::vector<int> latencies;
    };
    const Case cases[] = {
        {"second agreeing measure", {1000, 1000}, {0, 1000}},
        {"agreeing within one frame", {1000, 1001}, {0, 1001}},
        {"disagreeing pair", {1000, 1003, 1003}, {0, 0, 1003}},
        {"locked: drifts up to 8 ignored", {1000, 1000, 1004, 1008, 1004}, {0, 1000, 1000, 1000, 1000}},
        {"locked: a new delay needs two", {1000, 1000, 2000, 2000}, {0, 1000, 1000, 2000}},
        {"locked: an ignored drift breaks a pair", {1000, 1000, 2000, 1004, 2000, 2000}, {0, 1000, 1000, 1000, 1000, 2000}},
    };
    for (const Case& c : cases) {
        LatencyDetector d;
        // Accept returns the latency in force after the measure, 0 until one is accepted. Drift is
        // judged against the accepted value, so 1008 after 1004 is still 8 away from 1000. In the
        // last row 1004 is ignored but also breaks the pair begun by 2000, which then has to be
        // seen twice again.
        for (size_t i = 0; i < c.measures.size(); ++i) EXPECT_EQ(d.Accept(c.measures[i]), c.latencies[i]) << c.what << " " << i;
    }
}

TEST(LatencyDetector, MeasuresTheChainDelayWithEitherPolarity) {
    struct Case {
        const char* what;
        int delay;
        double gain;
        int expected;
    };
    const Case cases[] = {
        {"1000 frames", 1000, 0.5, 1000},
        {"1000 frames inverted", 1000, -0.5, 1000},
        {"no delay", 0, 1.0, 0},
        {"2000 frames", 2000, 2.0, 2000},
        {"32768 frames", 32768, 1.0, 32768},
    };
    const std::vector<double> x = VaryingNoise(LatencyDetector::kTunnel, 48000, 9);
    for (const Case& c : cases) {
        LatencyDetector d;
        d.ownWindow.resize(LatencyDetector::kOwn);
        d.tunnelWindow[0].resize(LatencyDetector::kTunnel);
        // The second tunnel channel stays silent, so the delay has to be found from the first one.
        d.tunnelWindow[1].resize(LatencyDetector::kTunnel);
        for (int i = 0; i < LatencyDetector::kTunnel; ++i) d.tunnelWindow[0][size_t(i)] = float(x[size_t(i)]);
        for (int i = 0; i < LatencyDetector::kOwn; ++i) {
            // Both windows end at the same moment. Without delay the own window equals the last
            // kOwn tunnel samples, and with 1000 its last sample is x[kTunnel - 1 - 1000]. A delay
            // above kTunnel - kOwn would make the index negative.
            const int src = LatencyDetector::kTunnel - LatencyDetector::kOwn + i - c.delay;
            d.ownWindow[size_t(i)] = float(c.gain * x[size_t(src)]);
        }
        EXPECT_EQ(d.Measure(), c.expected) << c.what;
    }
}

TEST(LatencyDetector, UnrelatedSignalsGiveNoMeasurement) {
    LatencyDetector d;
    const std::vector<double> a = VaryingNoise(LatencyDetector::kTunnel, 48000, 9);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    d.tunnelWindow[0].resize(LatencyDetector::kTunnel);
    d.ownWindow.resize(LatencyDetector::kOwn);
    for (int i = 0; i < LatencyDetector::kTunnel; ++i) d.tunnelWindow[0][size_t(i)] = float(a[size_t(i)]);
    for (float& v : d.ownWindow) v = float(u(rng));
    // -1 means no measurement; 0 would be a real result, the one a chain without delay gives.
    EXPECT_EQ(d.Measure(), -1);
}

}  // namespace

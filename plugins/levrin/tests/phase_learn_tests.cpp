// Phase learn: the estimator variant against the library's estimator, its drum gate and
// grade, the delays a group applies, and a learn over two kick microphones end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine.h"
#include "phase/estimator.h"
#include "phase_learn_estimator.h"
#include "signals.h"

using namespace levrin;

// Each delay is the largest arrival minus the track's own. For {0, 37, -5} the latest is 37, which
// gives {37, 0, 42}. The latest track itself gets 0, no delay is negative, and an empty list stays
// empty.
TEST(PhaseDelays, EveryTrackWaitsForTheLatestArrival) {
    struct Case {
        std::vector<float> in, out;
    } cases[] = {{{0, 37, -5}, {37, 0, 42}}, {{0, -3}, {0, 3}}, {{0}, {0}}, {{}, {}}, {{0, -2, -9}, {0, 2, 9}}};
    for (const Case& c : cases) EXPECT_EQ(DelaysFor(c.in), c.out);
}

// The variant takes both signals in a single Add, while the reference makes a spectrum of each and
// adds the pair. After three windows the cross and power sums must agree in every bin compared.
TEST(PhaseEstimatorVariant, OneTransformGivesTheSumsOfTwoSeparateSpectra) {
    const auto a = test::PinkNoise(phase::kWindow * 3, 11, 0.5f);
    const auto b = test::PinkNoise(phase::kWindow * 3, 12, 0.3f);
    PhaseEstimator v(48000);
    phase::Estimator ref;
    ref.Clear(48000);
    phase::SpectrumMaker maker;
    phase::Spectrum sa, sb;
    for (int w = 0; w < 3; ++w) {
        const float* pa = a.data() + w * phase::kWindow;
        const float* pb = b.data() + w * phase::kWindow;
        ASSERT_TRUE(v.Add(pa, pb));
        maker.Make(pa, sa);
        maker.Make(pb, sb);
        ASSERT_TRUE(ref.AddSpectra(sa, sb));
    }
    const phase::Estimator& s = v.Sums();
    EXPECT_EQ(s.windows, 3);
    // The largest error over all bins is held against the largest sum, not bin by bin, since
    // rounding in a weak bin can be large relative to that bin alone. The loop starts at 1, so bin
    // 0 is not compared.
    double worst = 0, scale = 0;
    for (int k = 1; k < phase::kBins; ++k) {
        worst = std::max({worst, std::abs(s.cross[size_t(k)] - ref.cross[size_t(k)]),
                          std::fabs(s.powerA[size_t(k)] - ref.powerA[size_t(k)]),
                          std::fabs(s.powerB[size_t(k)] - ref.powerB[size_t(k)])});
        scale = std::max({scale, std::abs(ref.cross[size_t(k)]), ref.powerA[size_t(k)], ref.powerB[size_t(k)]});
    }
    EXPECT_LT(worst, 1e-4 * scale);
}

TEST(PhaseEstimatorVariant, QuietWindowsAndDrumWindowsBelowTheGateCountForNothing) {
    const auto a = test::PinkNoise(phase::kWindow, 21, 0.5f);
    const auto loud = test::PinkNoise(phase::kWindow, 22, 0.5f);
    // Returns the loud window moved by db; -20 gives a factor of 0.1.
    auto scaled = [&](double db) {
        std::vector<float> x(loud);
        for (float& s : x) s = float(s * std::pow(10.0, db / 20));
        return x;
    };
    // The drum gate is relative to the loudest member window so far: with -12 a window 20 dB down
    // is refused and one 10 dB down is counted. A gate of 0 turns this off, but the absolute floor
    // still applies. The -80 dB case scales by 1e-4, which puts any window with an rms below 1
    // under that floor.
    struct Case {
        const char* what;
        float gateDb;
        double memberDb;
        bool counted;
    } cases[] = {{"drum member 20 dB below its peak", -12, -20, false},
                 {"drum member 10 dB below its peak", -12, -10, true},
                 {"without drum mode", 0, -20, true},
                 {"member below 1e-4 rms", 0, -80, false}};
    for (const Case& c : cases) {
        PhaseEstimator e(48000, c.gateDb);
        // The first window has to go in at full level, as it sets the peak that the second one is
        // gated against. It also explains the counts of 2 and 1 below.
        ASSERT_TRUE(e.Add(a.data(), loud.data()));
        const auto b = scaled(c.memberDb);
        EXPECT_EQ(e.Add(a.data(), b.data()), c.counted) << c.what;
        EXPECT_EQ(e.Sums().windows, c.counted ? 2 : 1) << c.what;
    }
    // This time the first signal is the quiet one, sitting at the floor of 1e-4. A loud partner
    // does not make up for it.
    std::vector<float> quiet(phase::kWindow, 1e-4f);
    PhaseEstimator e;
    EXPECT_FALSE(e.Add(quiet.data(), loud.data()));
}

TEST(PhaseEstimatorVariant, DrumModeGivesGreenAfterSixSecondsWhereTheLibraryWaitsForTwenty) {
    // About 8 s of windows of a pair 12 samples apart.
    const auto src = test::PinkNoise(phase::kWindow * 100 + 64, 31, 0.5f);
    // Both estimators get identical windows and differ only in the gate argument, so the different
    // grades at the end come from drum mode alone.
    PhaseEstimator drum(48000, -12), plain(48000, 0);
    std::vector<float> a(phase::kWindow), b(phase::kWindow);
    for (int w = 0; w < 96; ++w) {
        for (int i = 0; i < phase::kWindow; ++i) {
            // a reads 12 samples further into the source, so the same sound turns up 12 samples
            // later in b, and a later b is a positive delay. The windows advance by 4096 samples:
            // 96 of them cover 393216 samples, or 8.2 s at 48 kHz, between the 6 s and 20 s marks
            // checked below.
            a[size_t(i)] = src[size_t(w * 4096 + i + 12)];
            b[size_t(i)] = src[size_t(w * 4096 + i)];
        }
        drum.Add(a.data(), b.data());
        plain.Add(a.data(), b.data());
    }
    const phase::Result rd = drum.Solve(10), rp = plain.Solve(10);
    EXPECT_NEAR(rd.delay, 12, 0.1);
    EXPECT_NEAR(rp.delay, 12, 0.1);
    EXPECT_GT(rd.seconds, 6);
    EXPECT_LT(rd.seconds, 20);
    EXPECT_EQ(rd.grade, 2);
    EXPECT_EQ(rp.grade, 1);
}

namespace {
// Two tracks played together through their engines, with idle ticks every 0.1 s of audio.
void Play(Engine& a, Engine& b, const std::vector<float>& xa, const std::vector<float>& xb, size_t from, size_t to,
          int64_t position, Engine* ticking) {
    // Process works in place, so each block is copied here first and the source vectors stay as
    // they were.
    std::vector<float> ba(256), bb(256);
    for (size_t o = from; o < to; o += 256) {
        const int m = int(std::min<size_t>(256, to - o));
        std::copy(xa.begin() + long(o), xa.begin() + long(o) + m, ba.begin());
        std::copy(xb.begin() + long(o), xb.begin() + long(o) + m, bb.begin());
        float* ca[1] = {ba.data()};
        float* cb[1] = {bb.data()};
        // Both tracks get the same timeline position for a block, and it advances with the audio.
        a.Process(ca, 1, m, true, position + int64_t(o));
        b.Process(cb, 1, m, true, position + int64_t(o));
        // Every 19th block ticks: 19 * 256 = 4864 samples, about 0.1 s at 48 kHz. A null ticking
        // engine means no idle calls.
        if (ticking && (o / 256) % 19 == 18) ticking->PhaseIdle();
    }
}
}  // namespace

TEST(PhaseLearnFlow, AGroupOfOneDoesNotLearn) {
    SessionRegistry reg;
    Engine e(reg);
    e.SetTrackName("Kick In");
    e.Idle();
    EXPECT_FALSE(e.StartPhaseLearn(e.Slot()));
    // A refused start must leave the shared capture count at zero.
    EXPECT_EQ(reg.phaseCaptureCount.load(), 0);
}

// The whole path on a known case: learn, stop without help, hand each member its correction,
// switch it on and compare the outputs. In this and the following tests a state of 2 is a learn in
// progress, 3 a finished result and 0 no result.
TEST(PhaseLearnFlow, KickOutFlippedAndLateIsAlignedToKickIn) {
    SessionRegistry reg;
    Engine in(reg), out(reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    in.Idle();
    out.Idle();
    const double rate = 48000;
    const size_t n = size_t(rate * 40);
    const auto src = test::PinkNoise(n, 41, 0.5f);
    // The first 37 samples stay silent, and from there on the track is the source inverted and 37
    // samples late.
    std::vector<float> kickOut(n, 0.0f);
    for (size_t i = 37; i < n; ++i) kickOut[i] = -src[i - 37];

    ASSERT_TRUE(in.StartPhaseLearn(in.Slot()));
    EXPECT_EQ(reg.phaseCaptureCount.load(), 1);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].state, 2);
    // Only the engine that started the learn is ticked, and it has to finish by itself within the
    // 40 s.
    Play(in, out, src, kickOut, 0, n, 0, &in);
    ASSERT_FALSE(in.PhaseLearnRunning()) << "heard " << in.PhaseLearnHeard();
    EXPECT_EQ(reg.phaseCaptureCount.load(), 0);
    // The other engine has not been ticked during playback, so it needs an idle call of its own
    // before its correction is read.
    out.PhaseIdle();

    // The early track waits for the late one: Kick In gets the 37 samples and Kick Out none. The
    // polarity is turned on Kick Out, so Kick In, the reference, keeps its own.
    EXPECT_NEAR(in.PhaseCurrent().delay, 37, 0.5);
    EXPECT_FALSE(in.PhaseCurrent().flip);
    EXPECT_NEAR(out.PhaseCurrent().delay, 0, 0.5);
    EXPECT_TRUE(out.PhaseCurrent().flip);
    // Learning stores the corrections but leaves them off until the group is switched on below.
    EXPECT_FALSE(in.PhaseCurrent().enabled);
    EXPECT_FALSE(out.PhaseCurrent().enabled);
    EXPECT_EQ(reg.phaseInfo[size_t(in.Slot())].state, 3);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].grade, 2);
    EXPECT_TRUE(reg.phaseInfo[size_t(out.Slot())].inverted);

    // The switch is made through one engine for the whole group, and the idle call on the other
    // lets it follow before audio runs.
    in.SetPhaseGroup(in.Slot(), 0, true);
    out.PhaseIdle();
    // Past the 50 ms crossfade the two corrected tracks carry the same signal.
    std::vector<float> ya(src.begin(), src.begin() + 48000), yb(kickOut.begin(), kickOut.begin() + 48000);
    for (size_t o = 0; o < ya.size(); o += 240) {
        float* ca[1] = {ya.data() + o};
        float* cb[1] = {yb.data() + o};
        in.Process(ca, 1, 240, false, -1);
        out.Process(cb, 1, 240, false, -1);
    }
    // Normalised correlation of the two outputs: 1 means the same signal apart from gain, and a
    // missed flip would give about -1. The sum starts at sample 9600, 0.2 s in, well after the
    // crossfade's 2400 samples.
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 9600; i < ya.size(); ++i) {
        sxy += double(ya[i]) * yb[i];
        sxx += double(ya[i]) * ya[i];
        syy += double(yb[i]) * yb[i];
    }
    EXPECT_NEAR(sxy / std::sqrt(sxx * syy), 1.0, 1e-3);
}

// A made-up earlier result is planted on one member and nothing on the other. After the cancel the
// first must have its values back and the second must return to state 0.
TEST(PhaseLearnFlow, ACancelRestoresEveryMembersPreviousResult) {
    SessionRegistry reg;
    Engine in(reg), out(reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    in.Idle();
    out.Idle();
    {
        // The registry's shared phase data is written under its mutex. The block ends the lock
        // before the next engine call, because std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.phaseInfo[size_t(out.Slot())].state = 3;
        reg.phaseInfo[size_t(out.Slot())].why = "Messung unklar";
        reg.phaseInfo[size_t(out.Slot())].delay = 4;
    }
    ASSERT_TRUE(in.StartPhaseLearn(in.Slot()));
    const auto src = test::PinkNoise(48000 * 3, 5, 0.5f);
    Play(in, out, src, src, 0, src.size(), 1000, &in);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].state, 2);
    // Shows that the learn had really taken in audio and overwritten the entry, so the restore
    // below has something to undo.
    EXPECT_GT(reg.phaseInfo[size_t(out.Slot())].elapsed, 1.0f);
    in.StopPhaseLearn(false);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].state, 3);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].why, "Messung unklar");
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].delay, 4);
    EXPECT_EQ(reg.phaseInfo[size_t(in.Slot())].state, 0);
    EXPECT_EQ(reg.phaseCaptureCount.load(), 0);
}

TEST(PhaseLearnFlow, AMemberLeavingCancelsTheLearn) {
    SessionRegistry reg;
    Engine in(reg);
    // Held by pointer so that it can be destroyed in the middle of the learn. The registry is
    // declared first and so outlives both engines.
    auto out = std::make_unique<Engine>(reg);
    in.SetTrackName("Kick In");
    out->SetTrackName("Kick Out");
    in.Idle();
    out->Idle();
    ASSERT_TRUE(in.StartPhaseLearn(in.Slot()));
    out.reset();
    // The remaining engine ends the learn on its next idle call, which also has to release the
    // capture.
    in.PhaseIdle();
    EXPECT_FALSE(in.PhaseLearnRunning());
    EXPECT_EQ(reg.phaseCaptureCount.load(), 0);
}

TEST(PhaseLearnFlow, LearnAllStartsOneLearnOnTheGroupsReference) {
    SessionRegistry reg;
    Engine in(reg), out(reg), bass(reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    bass.SetTrackName("Bass DI");
    // This first round lets each engine settle before the epoch moves, so that the second round is
    // the one that sees a new request.
    for (Engine* e : {&in, &out, &bass}) e->Idle();
    reg.learnAllEpoch.fetch_add(1);
    for (Engine* e : {&in, &out, &bass}) e->Idle();
    // All three engines see the request, but only the reference of a group may act on it. Kick Out
    // leaves it to Kick In, and the bass has no partner, so the capture count ends at 1 and not 3.
    EXPECT_TRUE(in.PhaseLearnRunning());
    EXPECT_FALSE(out.PhaseLearnRunning());
    EXPECT_FALSE(bass.PhaseLearnRunning());
    EXPECT_EQ(reg.phaseCaptureCount.load(), 1);
    in.StopPhaseLearn(false);
}

TEST(PhaseLearnFlow, WithoutPlaybackTheLearnHearsNothingAndKeepsListening) {
    SessionRegistry reg;
    Engine in(reg), out(reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    in.Idle();
    out.Idle();
    ASSERT_TRUE(in.StartPhaseLearn(in.Slot()));
    const auto src = test::PinkNoise(48000, 9, 0.5f);
    // Sound does arrive, but with the playing flag off and a position of -1, so none of it counts
    // as heard. Only whole blocks are sent: 187 of them, leaving the last 128 samples out.
    for (size_t o = 0; o + 256 <= src.size(); o += 256) {
        std::vector<float> a(src.begin() + long(o), src.begin() + long(o) + 256), b = a;
        float* ca[1] = {a.data()};
        float* cb[1] = {b.data()};
        in.Process(ca, 1, 256, false, -1);
        out.Process(cb, 1, 256, false, -1);
        in.PhaseIdle();
    }
    EXPECT_TRUE(in.PhaseLearnRunning());
    EXPECT_EQ(in.PhaseLearnHeard(), 0.0);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].state, 2);
    in.StopPhaseLearn(false);
}

TEST(PhaseLearnFlow, SixtySecondsHeardAlwaysFinish) {
    SessionRegistry reg;
    Engine in(reg), out(reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    in.Idle();
    out.Idle();
    ASSERT_TRUE(in.StartPhaseLearn(in.Slot()));
    // Unrelated signals: the light never turns green, the minute ends the learn.
    const size_t n = 48000 * 62;
    const auto a = test::PinkNoise(n, 71, 0.5f), b = test::PinkNoise(n, 72, 0.5f);
    Play(in, out, a, b, 0, n, 0, &in);
    EXPECT_FALSE(in.PhaseLearnRunning());
    // The limit is noticed on an idle tick, about every 0.1 s, so the time heard ends slightly
    // above 60 s. The two spare seconds of audio leave room for that.
    EXPECT_GE(in.PhaseLearnHeard(), 60.0);
    EXPECT_LT(in.PhaseLearnHeard(), 61.0);
    // Running out of time is a normal finish and not a cancel: the member gets state 3 with the
    // lowest grade and a reason, and no earlier result is restored.
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].state, 3);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].grade, 0);
    EXPECT_EQ(reg.phaseInfo[size_t(out.Slot())].why, "Zu wenig gemeinsames Signal");
}

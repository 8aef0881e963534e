// Phase learn of two KV Levrin instances in one test host: the host plays both tracks at the
// same timeline positions, the instances' idle ticks (on a clock of the test's own) read the
// captured audio, and the result arrives on both instances switched off until PHASE is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Levrin.h"
#include "kv/testhost.h"
#include "signals.h"

using namespace kv::testhost;

namespace {

struct Track {
    std::unique_ptr<Instance> inst;
    Levrin* plug = nullptr;
};

struct LevrinPhaseHost : testing::Test {
    Host host;
    double now = 1000;

    Track make(const std::string& name) {
        std::string error;
        Track t;
        t.inst = host.createInProcess(levrin::createFactory(), "", error);
        EXPECT_TRUE(t.inst) << error;
        if (!t.inst) return t;
        EXPECT_TRUE(t.inst->setup(48000, 256, 2, 2, true, &error)) << error;
        t.plug = static_cast<Levrin*>(static_cast<iplug::IPlugVST3*>(t.inst->component()));
        t.plug->SetClock([this] { return now; });
        t.inst->setChannelContext(name, 0xFF202020);
        return t;
    }
    // Idle ticks 0.1 s apart, so every step of the schedule runs.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += 0.11;
            host.idle();
        }
    }
};

// One channel played on both sides of a stereo track.
std::vector<std::vector<double>> Stereo(const std::vector<float>& x, size_t from, size_t count) {
    std::vector<double> c(x.begin() + long(from), x.begin() + long(from + count));
    return {c, c};
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from) {
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = from; i < a.size(); ++i) {
        sab += a[i] * b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
    }
    return sab / std::sqrt(saa * sbb);
}

}  // namespace

TEST_F(LevrinPhaseHost, KickOutFlippedAndLateLearnsToMatchKickInAndLinesUpWhenPhaseIsOn) {
    Track in = make("Kick In"), out = make("Kick Out");
    ASSERT_TRUE(in.plug && out.plug);
    now += 1.5;
    tick(2);
    levrin::Engine& ein = in.plug->GetEngine();
    levrin::Engine& eout = out.plug->GetEngine();
    ASSERT_GE(ein.Slot(), 0);
    ASSERT_GE(eout.Slot(), 0);
    ASSERT_EQ(ein.Registry().getName(eout.Slot()), "Kick Out");

    const size_t n = 48000 * 40;
    const auto src = levrin::test::PinkNoise(n, 41, 0.5f);
    std::vector<float> kickOut(n, 0.0f);
    for (size_t i = 37; i < n; ++i) kickOut[i] = -src[i - 37];

    ASSERT_TRUE(ein.StartPhaseLearn(ein.Slot()));
    for (Track* t : {&in, &out}) {
        t->inst->transport().playing = true;
        t->inst->transport().samplePos = 96000;
    }
    // The host plays both tracks a block of 4096 frames at a time, idling between blocks,
    // until the learn ends by itself.
    const size_t step = 4096;
    size_t played = 0;
    for (; played + step <= n && ein.PhaseLearnRunning(); played += step) {
        const auto yin = in.inst->render(Stereo(src, played, step), 256);
        const auto yout = out.inst->render(Stereo(kickOut, played, step), 256);
        // Learning listens only: both tracks play what they get.
        for (size_t i = 0; i < step; ++i) {
            ASSERT_EQ(yin[0][i], double(src[played + i])) << played + i;
            ASSERT_EQ(yout[1][i], double(kickOut[played + i])) << played + i;
        }
        tick();
    }
    ASSERT_FALSE(ein.PhaseLearnRunning()) << "heard " << ein.PhaseLearnHeard() << " s";
    tick();  // Kick Out takes its result on its own idle tick

    const levrin::PhaseSettings& pin = ein.PhaseCurrent();
    const levrin::PhaseSettings& pout = eout.PhaseCurrent();
    EXPECT_NEAR(pin.delay, 37, 0.5);
    EXPECT_FALSE(pin.flip);
    EXPECT_FALSE(pin.enabled);
    EXPECT_NEAR(pout.delay, 0, 0.5);
    EXPECT_TRUE(pout.flip);
    EXPECT_FALSE(pout.enabled);
    {
        const auto& reg = ein.Registry();
        EXPECT_EQ(reg.phaseInfo[size_t(eout.Slot())].state, 3);
        EXPECT_EQ(reg.phaseInfo[size_t(eout.Slot())].grade, 2);
        EXPECT_TRUE(reg.phaseInfo[size_t(eout.Slot())].inverted);
    }

    // With PHASE still off the learned correction leaves the audio alone (the corrector's
    // crossfade between two switched-off records may round the last bit of a float).
    const size_t from = played;
    const size_t len = 48000;
    ASSERT_LE(from + 2 * len, n);
    {
        const auto yout = out.inst->render(Stereo(kickOut, from, 4096), 256);
        double worst = 0;
        for (size_t i = 0; i < 4096; ++i) worst = std::max(worst, std::fabs(yout[0][i] - double(kickOut[from + i])));
        EXPECT_LT(worst, 1e-6);
        in.inst->render(Stereo(src, from, 4096), 256);
    }

    ein.SetPhaseGroup(ein.Slot(), 0, true);
    tick();
    EXPECT_TRUE(ein.PhaseCurrent().enabled);
    EXPECT_TRUE(eout.PhaseCurrent().enabled);
    const size_t at = from + 4096;
    const auto yin = in.inst->render(Stereo(src, at, len), 256);
    const auto yout = out.inst->render(Stereo(kickOut, at, len), 256);
    // Past the 50 ms crossfade the two corrected tracks carry the same signal.
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(Correlation(yin[size_t(c)], yout[size_t(c)], 9600), 1.0, 1e-3) << c;
}

// The sender and receiver engine over one block in one process, with a clock the test moves.
#include <gtest/gtest.h>

#include <cmath>

#include "test_block.h"

using namespace equinel;
using namespace equinel::testing;

namespace {

// Link channels in the settings count from 1, with 0 for Auto, where the engine searches for a
// channel itself. Reports and `block->channels` count from 0, so Sender(5) shows up as channel 4.
EngineSettings Sender(int linkChannel = 0) {
    EngineSettings s;
    s.linkChannel = linkChannel;
    return s;
}
// Takes the same one-based number but has no Auto default: a test names the sender's channel so
// that the two meet there.
EngineSettings Receiver(int linkChannel) {
    EngineSettings s;
    s.receive = true;
    s.linkChannel = linkChannel;
    return s;
}

// One engine with its own input and settings, run block by block.
struct Player {
    // The engine keeps its state from one Step to the next, and tests also read and set its fields
    // directly.
    Engine engine;
    // Handed to the engine anew at each Step, so a test changes mode, range or channel in mid-run
    // just by writing here.
    EngineSettings settings;
    // Step reads through a raw pointer without a bounds check, so this must hold at least pos +
    // frames samples for the furthest Step of the test.
    std::vector<double> in;  // mono, used on both inputs
    // RunAll scales its block length and position by this. It does not follow a later engine.Reset
    // at another rate.
    double rate = 48000;
    // Step always supplies two pointers on each side; these counts tell Process how many of them
    // exist.
    int nIn = 2, nOut = 2;
    EngineReport last;
    std::vector<double> out0, out1;
    // When set before the first Step of a run from position 0, frame i of out0 answers in[i]. The
    // outputs grow until a test clears them.
    bool keepOutput = false;

    // The id is what the engine writes into a channel to claim it. Since 0 there marks a free
    // channel, the tests number their players from 1.
    Player(uint64_t id, EngineSettings s, double r = 48000) : settings(s), rate(r) {
        engine.id = id;
        engine.Reset(r);
    }
    // Processes `frames` frames from position pos.
    EngineReport Step(LinkBlock& block, int64_t pos, int frames, Clock clock) {
        std::vector<double> o0(static_cast<size_t>(frames)), o1(static_cast<size_t>(frames));
        const double* ins[2] = {in.data() + pos, in.data() + pos};
        double* outs[2] = {o0.data(), o1.data()};
        last = engine.Process(ins, nIn, outs, nOut, frames, block, settings, clock);
        if (keepOutput) {
            out0.insert(out0.end(), o0.begin(), o0.end());
            out1.insert(out1.end(), o1.begin(), o1.end());
        }
        return last;
    }
};

// Runs players in lock step for `seconds` in blocks of 10 ms, the clock moving with them.
void RunAll(std::vector<Player*> players, LinkBlock& block, ManualClock& clock, double seconds, int64_t& pos) {
    // 480 frames are 10 ms at 48 kHz. `pos` counts in 48 kHz frames for all players, whatever
    // their own rate, and is left at the end of the run so that the next call carries on from
    // there.
    const int frames = 480;
    // The product is truncated: 0.05 s gives 5 blocks and 0.01 s gives one, but 0.29 s gives 28,
    // because 0.29 * 100 falls just below 29 in a double.
    const int blocks = int(seconds * 100);
    for (int b = 0; b < blocks; ++b) {
        // The order of the list matters. A sender listed before its receiver has already published
        // its block when the receiver runs, and the first of two senders wanting one channel gets
        // it.
        for (Player* p : players) {
            const int f = int(std::lround(frames * p->rate / 48000));
            // A 44.1 kHz player gets 441 frames per block, and position 480 becomes 441, so its
            // blocks join without gaps or overlaps.
            const int64_t at = int64_t(std::llround(double(pos) * p->rate / 48000));
            p->Step(block, at, f, clock.clock());
        }
        pos += frames;
        // The clock moves after all players have run, so they share one reading per block. On
        // return it stands 10 ms past the reading of the last block, which several tests have to
        // allow for.
        clock.ms += 10;
    }
}

// A sine of constant level. The level difference between two of these depends on the amplitudes
// alone: 0.2 against 0.1 is 20 * log10(2), about 6.02 dB, the target many tests expect.
std::vector<double> Constant(int frames, double rate, double amplitude, double hz = 997) {
    std::vector<double> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) x[size_t(i)] = amplitude * std::sin(2 * M_PI * hz * i / rate);
    return x;
}

TEST(Engine, SendersOnAutoTakeDistinctChannelsAndTheSeventeenthFindsNone) {
    auto block = FreshBlock();
    ManualClock clock;
    // Held by pointer so that the addresses collected in `all` stay valid while this vector grows.
    std::vector<std::unique_ptr<Player>> senders;
    std::vector<Player*> all;
    for (int i = 0; i < 17; ++i) {
        senders.push_back(std::make_unique<Player>(uint64_t(i + 1), Sender()));
        senders.back()->in = Constant(48000, 48000, 0.1);
        all.push_back(senders.back().get());
    }
    int64_t pos = 0;
    RunAll(all, *block, clock, 0.05, pos);
    // A set drops repeats, so a size of 16 proves that no two senders ended up on the same
    // channel.
    std::set<int> channels;
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(senders[size_t(i)]->last.noChannel) << i;
        channels.insert(senders[size_t(i)]->last.channel);
    }
    EXPECT_EQ(channels.size(), 16u);
    EXPECT_TRUE(senders[16]->last.noChannel);
    // A sender on Auto without a channel reports -1, whereas one on a fixed channel goes on
    // reporting that channel's number.
    EXPECT_EQ(senders[16]->last.channel, -1);
}

// The newcomer asks for the fixed channel that the frozen sender holds, so whether it gets in
// shows directly whether the old claim has expired. The limit is inclusive: an age of exactly 5000
// ms is enough.
TEST(Engine, AFrozenSenderLosesItsChannelAfterFiveSecondsAndSearchesAgain) {
    struct Case {
        const char* what;
        int64_t frozenMs;
        bool taken;
    };
    const Case cases[] = {{"4.99 s", 4990, false}, {"5 s", 5000, true}};
    for (const Case& c : cases) {
        auto block = FreshBlock();
        ManualClock clock;
        Player frozen(1, Sender()), newcomer(2, Sender(1));
        frozen.in = newcomer.in = Constant(48000 * 3, 48000, 0.1);
        int64_t pos = 0;
        RunAll({&frozen}, *block, clock, 0.1, pos);
        ASSERT_EQ(frozen.last.channel, 0);
        // RunAll left the clock 10 ms past the frozen sender's last block. Taking those off makes
        // the age exactly frozenMs: 10 + 4980 = 4990 in the first case, 10 + 4990 = 5000 in the
        // second.
        clock.ms += c.frozenMs - 10;
        newcomer.Step(*block, 0, 480, clock.clock());
        EXPECT_EQ(!newcomer.last.noChannel, c.taken) << c.what;
        clock.ms += 10;
        // The newcomer's claim is only 10 ms old here. If it took channel 0, the frozen sender
        // finds a live holder there and takes the next free channel, 1; otherwise its own id is
        // still in place and it keeps 0.
        frozen.Step(*block, 0, 480, clock.clock());
        // On Auto the frozen sender moves on when its channel was taken.
        EXPECT_EQ(frozen.last.channel, c.taken ? 1 : 0) << c.what;
        EXPECT_FALSE(frozen.last.noChannel) << c.what;
    }
}

TEST(Engine, AFixedChannelHeldByAnotherLiveSenderIsReportedAsTaken) {
    auto block = FreshBlock();
    ManualClock clock;
    Player a(1, Sender(5)), b(2, Sender(5));
    a.in = b.in = Constant(48000, 48000, 0.1);
    int64_t pos = 0;
    // `a` runs first in each block and renews its claim, so `b` meets a live holder every time.
    RunAll({&a, &b}, *block, clock, 0.1, pos);
    EXPECT_EQ(a.last.channel, 4);
    EXPECT_FALSE(a.last.noChannel);
    // The number is reported even though the claim failed, so the channel alone does not tell
    // whether a sender is active; noChannel must be read with it.
    EXPECT_EQ(b.last.channel, 4);
    EXPECT_TRUE(b.last.noChannel);
}

TEST(Engine, AReportCarriesTheClockReadingOfItsCompletedBlock) {
    // The plug-in dates its readouts by this reading instead of asking the clock again.
    auto block = FreshBlock();
    ManualClock clock;
    Player tx(1, Sender(2));
    Player rx(2, Sender(2));
    rx.settings.receive = true;
    tx.in = rx.in = Constant(48000, 48000, 0.1);
    int64_t pos = 0;
    RunAll({&tx, &rx}, *block, clock, 0.05, pos);
    for (Player* p : {&tx, &rx}) {
        EXPECT_TRUE(p->last.blockDone);
        // 10 ms back, because RunAll moved the clock on after the last block.
        EXPECT_EQ(p->last.nowMs, clock.ms - 10);
    }
    // Step is called directly, so the clock is not moved afterwards and the report must equal the
    // reading as it stands. A reading carried over from the previous block would be off by 1244
    // ms.
    clock.ms += 1234;
    EXPECT_EQ(tx.Step(*block, pos, 480, clock.clock()).nowMs, clock.ms);
}

// A sender louder by `louderDb` than its receiver's input, both on channel 3.
struct MatchCase {
    const char* what;
    // Positive when the sender is louder. The receiver then has to turn up, so the expected target
    // carries the same sign.
    double louderDb;
    // Limits the target in both directions: a range of 4 turns -10 dB into -4 dB.
    double rangeDb;
    bool match;
    double expectTarget;
    // Whether the range cut the target short. With Match off the target is 0 and this stays false.
    bool atLimit;
};

TEST(Engine, TheReceiverTargetFollowsTheSenderWithinRangeAndMatch) {
    const MatchCase cases[] = {
        {"6 dB within 24", 6.0, 24, true, 6.0, false},
        {"6 dB limited to 3", 6.0, 3, true, 3.0, true},
        {"-10 dB limited to 4", -10.0, 4, true, -4.0, true},
        {"Match off", 6.0, 24, false, 0.0, false},
    };
    for (const MatchCase& c : cases) {
        auto block = FreshBlock();
        ManualClock clock;
        Player s(1, Sender(3)), r(2, Receiver(3));
        r.settings.rangeDb = c.rangeDb;
        r.settings.match = c.match;
        // Turns decibels into an amplitude factor: 6 dB is 10^(6/20), about 1.995, so the sender
        // plays at 0.1995 against the receiver's 0.1.
        s.in = Constant(48000 * 2, 48000, 0.1 * std::pow(10, c.louderDb / 20));
        r.in = Constant(48000 * 2, 48000, 0.1);
        int64_t pos = 0;
        RunAll({&s, &r}, *block, clock, 1.5, pos);
        EXPECT_NEAR(r.engine.targetDb, c.expectTarget, 0.01) << c.what;
        EXPECT_NEAR(r.last.gainDb, c.expectTarget, 0.01) << c.what;
        EXPECT_EQ(r.last.atLimit, c.atLimit) << c.what;
        // The receiver publishes its gain and its id in the channel, where others on the block can
        // read them. Link channel 3 is index 2.
        EXPECT_NEAR(Load(block->channels[2].receiverGainDb), r.last.gainDb, 1e-12) << c.what;
        EXPECT_EQ(Load(block->channels[2].receiverId), 2u) << c.what;
    }
}

// The range limits the target, not the measured difference. The real difference is about 6.02 dB,
// so a range of 3 pins the target at 3, and a range of 10 frees it within a single block.
TEST(Engine, RaisingTheRangeLetsTheTargetGoOnAtTheNextComparison) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(3)), r(2, Receiver(3));
    r.settings.rangeDb = 3;
    s.in = Constant(48000 * 3, 48000, 0.2);
    r.in = Constant(48000 * 3, 48000, 0.1);
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.0, pos);
    EXPECT_NEAR(r.engine.targetDb, 3.0, 1e-9);
    r.settings.rangeDb = 10;
    RunAll({&s, &r}, *block, clock, 0.01, pos);
    // The target jumps to its full value at once; it is the gain that glides after it at the
    // response speed.
    EXPECT_NEAR(r.engine.targetDb, 20 * std::log10(2.0), 0.01);
    EXPECT_FALSE(r.last.atLimit);
}

TEST(Engine, TheGainGlidesOncePerBlockAtTheResponseSpeed) {
    struct Case {
        double responseS;
        // The coefficient is the share of the distance left after one 10 ms block, exp(-0.01 /
        // responseS). For 0.02 s that is exp(-0.5), about 0.61, so 39 percent is covered. For
        // 0.0005 s the formula would give exp(-20), but exp(-10) is expected, which is the value
        // for 1 ms: shorter responses are held there.
        double c;  // expected smoothing coefficient
    };
    const Case cases[] = {{0.02, std::exp(-0.5)}, {0.0005, std::exp(-10.0)}, {1.0, std::exp(-0.01)}};
    for (const Case& c : cases) {
        auto block = FreshBlock();
        ManualClock clock;
        Player s(1, Sender(1)), r(2, Receiver(1));
        // A very slow response keeps the gain far from its target, so the step measured next is
        // large. In 60 blocks it covers at most 1 - exp(-0.06), about 6 percent of the way.
        r.settings.responseS = 10;
        s.in = Constant(48000 * 2, 48000, 0.2);
        r.in = Constant(48000 * 2, 48000, 0.1);
        int64_t pos = 0;
        RunAll({&s, &r}, *block, clock, 0.6, pos);  // targets valid, gain slowly under way
        const double before = r.engine.gainDb, target = r.engine.targetDb;
        r.settings.responseS = c.responseS;
        // Exactly one block, so exactly one smoothing step separates `before` from the new gain.
        RunAll({&s, &r}, *block, clock, 0.01, pos);
        const double newTarget = r.engine.targetDb;
        // The block refreshes the target before it moves the gain, so the step is computed towards
        // newTarget and not towards the target read earlier.
        EXPECT_NEAR(r.engine.gainDb, before + (newTarget - before) * (1 - c.c), 1e-9) << c.responseS;
        EXPECT_NEAR(target, newTarget, 0.05) << c.responseS;
    }
}

TEST(Engine, APausedSenderHoldsTheGainAndAQuietReceiverToo) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(2)), r(2, Receiver(2));
    s.in = Constant(48000 * 4, 48000, 0.2);
    r.in = Constant(48000 * 4, 48000, 0.1);
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.5, pos);
    const double held = r.last.gainDb;
    ASSERT_NEAR(held, 6.02, 0.05);
    // The sender stops calling: 750 ms later it counts as paused, the gain stays.
    RunAll({&r}, *block, clock, 1.0, pos);
    EXPECT_NEAR(r.last.gainDb, held, 0.02);
    // The target must hold as well as the gain: if it fell back to 0 or ran to the limit, the gain
    // would drift after it.
    EXPECT_NEAR(r.engine.targetDb, held, 0.02);
    EXPECT_FALSE(r.last.atLimit);
}

// The sender counts up the generation in its channel when its transport starts, and the receiver
// restarts its meters when that number differs from the one it saw last. No other signal passes
// between them.
TEST(Engine, ASenderTransportStartRestartsTheReceiversIntegratedValues) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(2)), r(2, Receiver(2));
    s.in = Constant(48000 * 4, 48000, 0.2);
    r.in = Constant(48000 * 4, 48000, 0.1);
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.5, pos);
    EXPECT_GT(r.engine.inputMeter.gatedMeanSquare, 0);
    EXPECT_GT(r.engine.outputMeter.gatedMeanSquare, 0);
    const int64_t generation = Load(block->channels[1].generation);
    // `playing` was off during the first run, so this is the change from stopped to playing that
    // counts as a start.
    s.settings.playing = true;
    // Sender and receiver run one after the other here, so the new generation can be checked in
    // the channel before the receiver reacts to it.
    RunAll({&s}, *block, clock, 0.01, pos);
    EXPECT_EQ(Load(block->channels[1].generation), generation + 1);
    RunAll({&r}, *block, clock, 0.01, pos);
    EXPECT_EQ(r.engine.inputMeter.gatedMeanSquare, 0);
    EXPECT_EQ(r.engine.outputMeter.gatedMeanSquare, 0);
    // The receiver has just run one whole block, yet the count is 0: that block is not counted
    // into the new measurement.
    EXPECT_EQ(r.engine.inputMeter.blocksDone, 0);
    EXPECT_EQ(r.engine.seenGeneration, generation + 1);
}

// The tunnel carries the sender's samples, so it needs equal rates and a call of at most 16384
// frames. Gain matching works on measured levels and needs neither.
TEST(Engine, TheTunnelIsRefusedAtAnotherRateAndForOverlongBlocks) {
    struct Case {
        const char* what;
        double receiverRate;
        int receiverFrames;
        bool tunnel;
    };
    const Case cases[] = {
        {"same rate", 48000, 480, true},
        {"44.1 kHz against 48 kHz", 44100, 441, false},
        {"16384 frames", 48000, 16384, true},
        {"16385 frames", 48000, 16385, false},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        ManualClock clock;
        Player s(1, Sender(1)), r(2, Receiver(1), c.receiverRate);
        s.in = Constant(48000 * 3, 48000, 0.2);
        r.in = Constant(int(c.receiverRate * 3), c.receiverRate, 0.1);
        r.settings.chainOff = true;
        int64_t pos = 0;
        RunAll({&s, &r}, *block, clock, 1.0, pos);
        // Loudness is matched either way.
        EXPECT_NEAR(r.last.gainDb, 6.02, 0.1) << c.what;
        // Position 0 only picks which input samples to reuse. The engine is not told positions and
        // sees one more call.
        r.Step(*block, 0, c.receiverFrames, clock.clock());
        EXPECT_EQ(r.last.tunnelReady, c.tunnel) << c.what;
        // The next ordinary block has its tunnel again when the rates agree.
        s.Step(*block, 0, 480, clock.clock());
        // Being refused for length lasts for that one call: after 16385 frames an ordinary block
        // of 480 has its tunnel back, while 44.1 kHz stays refused.
        r.Step(*block, 0, int(c.receiverRate / 100), clock.clock());
        EXPECT_EQ(r.last.tunnelReady, c.receiverRate == 48000) << c.what;
    }
}

TEST(Engine, OneInputFeedsBothOutputsWithTheGainAndTheDryPlanesMatch) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(1)), r(2, Receiver(1));
    // Step still passes two input pointers, but the engine is told of one, so both outputs have to
    // be made from it.
    r.nIn = 1;
    s.in = Constant(48000 * 3, 48000, 0.2);
    r.in = Constant(48000 * 3, 48000, 0.1);
    r.keepOutput = true;
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.0, pos);
    const size_t n = r.out0.size();
    // Equality is exact because both outputs must come from the same input and the same gain; any
    // difference would mean the two were treated separately.
    for (size_t i = n - 480; i < n; ++i) ASSERT_EQ(r.out0[i], r.out1[i]) << i;
    const double gain = std::pow(10, r.last.gainDb / 20);
    // Compared at the last frame, because the report is taken when the call is over and the gain
    // may still move a little within a block.
    EXPECT_NEAR(r.out0[n - 1], r.in[n - 1] * gain, 1e-6);
    r.settings.chainOff = true;
    r.out0.clear();
    r.out1.clear();
    RunAll({&s, &r}, *block, clock, 0.1, pos);
    EXPECT_EQ(r.engine.dryMix, 1.0);
    // This run begins with the fade from the processed to the dry signal, so the two outputs are
    // compared throughout the fade as well.
    for (size_t i = 0; i < r.out0.size(); ++i) ASSERT_EQ(r.out0[i], r.out1[i]) << i;
}

TEST(Engine, ChainOffPlaysTheSendersInputDelayedByTheDryDelay) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(1)), r(2, Receiver(1));
    const int delay = 1000;
    s.in = VaryingNoise(48000 * 3, 48000, 5);
    r.in.assign(size_t(48000 * 3), 0.0);
    // The receiver's own input is the same noise, equally late, but halved and inverted. The
    // output checked below can therefore come from the tunnel alone, not from this input passed
    // through or turned up.
    for (size_t i = delay; i < r.in.size(); ++i) r.in[i] = -0.5 * s.in[i - delay];
    // Set after the constructor's Reset and before the first Step, so the delay applies from the
    // start.
    r.engine.dryDelay = delay;
    r.settings.chainOff = true;
    r.keepOutput = true;
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.0, pos);
    // After the 20 ms fade the output is the sender's input, delayed, in float precision.
    int checked = 0;
    for (size_t i = 48000 / 2; i < r.out0.size(); ++i, ++checked)
        ASSERT_NEAR(r.out0[i], double(float(s.in[i - delay])), 1e-7) << i;
    // Guards against a loop that checks nothing. One second leaves 48000 - 24000 = 24000 frames.
    EXPECT_GT(checked, 20000);
}

TEST(Engine, WhenTheSendersAudioGoesAwayTheDryMixFadesOutWithoutAStep) {
    // The sender's input is a constant 0.5 and the receiver's is silence, so with Chain off the
    // output is the dry signal alone: losing it at once would step by 0.5.
    struct Case {
        const char* what;
        // Called once, between the two runs. A plain function pointer suffices since the lambdas
        // capture nothing.
        void (*goAway)(Player& sender, LinkBlock& block);
        bool senderRuns;  // the sender's host goes on calling it
    };
    const Case cases[] = {
        {"the sender's host stops calling it", [](Player&, LinkBlock&) {}, false},
        {"the sender releases its channel", [](Player& s, LinkBlock& b) { ReleaseChannel(b, 0, s.engine.id); }, false},
        {"the sender moves to another sample rate", [](Player& s, LinkBlock&) { s.engine.Reset(44100); }, true},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        ManualClock clock;
        Player s(1, Sender(1)), r(2, Receiver(1));
        s.in.assign(size_t(48000 * 3), 0.5);
        r.in.assign(size_t(48000 * 3), 0.0);
        r.settings.chainOff = true;
        r.keepOutput = true;
        int64_t pos = 0;
        RunAll({&s, &r}, *block, clock, 0.5, pos);
        ASSERT_EQ(r.engine.dryMix, 1.0) << c.what;
        // Exact, since 0.5 has an exact float value and the mix is exactly 1.
        ASSERT_EQ(r.out0.back(), 0.5) << c.what;
        const size_t stopAt = r.out0.size();
        c.goAway(s, *block);
        // 0.2 s is well below the 750 ms after which a sender counts as paused, so the fade may
        // not wait for that. In the case of the changed rate the player goes on delivering 480
        // frames per block; only its engine runs at 44100.
        if (c.senderRuns) RunAll({&s, &r}, *block, clock, 0.2, pos);
        else RunAll({&r}, *block, clock, 0.2, pos);
        double largestStep = 0;
        // Starts with the first frame after the change and compares it with the last one before,
        // so a jump right at the seam is caught too.
        for (size_t i = stopAt; i < r.out0.size(); ++i) {
            largestStep = std::max(largestStep, std::fabs(r.out0[i] - r.out0[i - 1]));
            ASSERT_EQ(r.out0[i], r.out1[i]) << c.what << ", frame " << i;
        }
        // A 20 ms ramp from 0.5 moves about 0.0005 a frame.
        EXPECT_LT(largestStep, 0.001) << c.what;
        // The mix has to land on exactly 0; a remainder would leave a trace of the old signal in
        // the output.
        EXPECT_EQ(r.engine.dryMix, 0.0) << c.what;
        EXPECT_EQ(r.out0.back(), 0.0) << c.what;
    }
}

TEST(Engine, ModeChangesReleaseTheClaimAndClearTheGain) {
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(1)), r(2, Receiver(1));
    s.in = Constant(48000 * 3, 48000, 0.2);
    r.in = Constant(48000 * 3, 48000, 0.1);
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 1.0, pos);
    ASSERT_EQ(Load(block->channels[0].receiverId), 2u);
    r.settings.receive = false;
    // Mode and channel change together, so one block has to give up the receiver claim on index 0
    // and take the sender claim on index 1.
    r.settings.linkChannel = 2;
    RunAll({&r}, *block, clock, 0.01, pos);
    EXPECT_EQ(Load(block->channels[0].receiverId), 0u);
    EXPECT_EQ(Load(block->channels[1].senderId), 2u);
    EXPECT_EQ(r.engine.gainDb, 0);
    // The gain is cleared in both forms, in dB and as a factor; a stale factor would go on
    // colouring the audio although the report says 0 dB.
    EXPECT_EQ(r.engine.linearGain, 1);
    s.settings.receive = true;
    RunAll({&s}, *block, clock, 0.01, pos);
    // The setting still names link channel 1, so it is the change of mode, not of channel, that
    // frees the sender claim.
    EXPECT_EQ(Load(block->channels[0].senderId), 0u);
}

TEST(Engine, AReceiverBackFromSendingStartsWithoutTheDrySignal) {
    // The dry mix was full when it became a sender; back as receiver without a sender, its output
    // is its own input at once, not a fade from the old dry signal.
    auto block = FreshBlock();
    ManualClock clock;
    Player s(1, Sender(1)), r(2, Receiver(1));
    s.in.assign(size_t(48000 * 3), 0.5);
    r.in.assign(size_t(48000 * 3), 0.0);
    r.settings.chainOff = true;
    int64_t pos = 0;
    RunAll({&s, &r}, *block, clock, 0.5, pos);
    ASSERT_EQ(r.engine.dryMix, 1.0);
    r.settings.receive = false;
    // Its channel is still held by `s`, so it gets none as a sender. One block in the other mode
    // is all that is needed here.
    RunAll({&r}, *block, clock, 0.01, pos);
    // Removes the sender, so that no new dry signal can reach the receiver when it comes back.
    ReleaseChannel(*block, 0, s.engine.id);
    r.settings.receive = true;
    r.keepOutput = true;
    RunAll({&r}, *block, clock, 0.01, pos);
    for (size_t i = 0; i < r.out0.size(); ++i) ASSERT_EQ(r.out0[i], 0.0) << i;
}

TEST(Engine, NoInputGivesSilenceAndPublishesNothing) {
    auto block = FreshBlock();
    Engine e;
    e.id = 1;
    e.Reset(48000);
    // Filled with 1 so that the zeros found later must have been written by Process. Both output
    // pointers share this buffer.
    std::vector<double> o(480, 1.0);
    double* outs[2] = {o.data(), o.data()};
    const EngineReport r = e.Process(nullptr, 0, outs, 2, 480, *block, Sender(), {});
    EXPECT_FALSE(r.blockDone);
    for (double v : o) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(Load(block->channels[0].senderId), 0u);
}

// A process that started on its local block and then got the shared one moves every engine
// over: each lets go of its claim in the old block and claims anew in the new one, and a
// sender writes no tunnel there before its claim holds.
TEST(Engine, AnEngineMovedToAnotherBlockLetsGoThereAndClaimsAnewBeforeItWrites) {
    struct Case {
        const char* what;
        EngineSettings settings;
        int otherOn;  // channel another live sender holds in the new block; -1 none
        int held;     // the channel held in the old block
        int after;    // the channel used in the new block
        bool taken;   // ... and reported as taken
    } cases[] = {
        {"a sender on a fixed channel that is free in the new block", Sender(4), -1, 3, 3, false},
        {"a sender on a fixed channel another holds in the new block", Sender(4), 3, 3, 3, true},
        {"a sender on Auto whose channel another holds in the new block", Sender(), 0, 0, 1, false},
        {"a receiver on a fixed channel", Receiver(4), -1, 3, 3, false},
    };
    for (const Case& c : cases) {
        auto old = FreshBlock(), fresh = FreshBlock();
        ManualClock clock;
        Player p(7, c.settings);
        p.in = Constant(48000 * 2, 48000, 0.1);
        int64_t pos = 0;
        RunAll({&p}, *old, clock, 0.1, pos);
        const bool receive = c.settings.receive;
        const LinkChannel& was = old->channels[c.held];
        ASSERT_EQ(Load(receive ? was.receiverId : was.senderId), 7u) << c.what;
        if (c.otherOn >= 0) {
            // The other sender exists only as these values. Its heartbeat is not renewed, but the
            // test runs for about 100 ms, far less than the 5 s after which its claim would lapse.
            Store(fresh->channels[c.otherOn].senderId, uint64_t(99));
            Store(fresh->channels[c.otherOn].senderBeatMs, clock.ms);
            Store(fresh->rings[c.otherOn].ownerId, uint64_t(99));
            Store(fresh->rings[c.otherOn].writePos, int64_t(1234));
        }
        // Less than a 10 ms block: no claim is made in this call.
        p.Step(*fresh, pos, 100, clock.clock());
        // The old claim must go in the very first call on the new block, even though that call is
        // too short to make a new claim.
        EXPECT_EQ(Load(was.senderId), 0u) << c.what << ": the old block keeps the claim";
        EXPECT_EQ(Load(was.receiverId), 0u) << c.what << ": the old block keeps the claim";
        for (int ch = 0; ch < kChannels; ++ch)
            EXPECT_EQ(Load(fresh->rings[ch].ownerId), ch == c.otherOn ? 99u : 0u) << c.what << ": ring " << ch;
        if (c.otherOn >= 0) {
            // A sender that wrote before holding its claim would move this position and mix its
            // samples into the other's ring.
            EXPECT_EQ(Load(fresh->rings[c.otherOn].writePos), 1234) << c.what;
        }
        pos += 100;
        RunAll({&p}, *fresh, clock, 0.1, pos);
        EXPECT_EQ(p.last.channel, c.after) << c.what;
        EXPECT_EQ(p.last.noChannel, c.taken) << c.what;
        if (!c.taken) {
            const LinkChannel& now = fresh->channels[c.after];
            EXPECT_EQ(Load(receive ? now.receiverId : now.senderId), 7u) << c.what;
            // A receiver claims the channel but not the ring, which belongs to the sender that
            // writes it.
            EXPECT_EQ(Load(fresh->rings[c.after].ownerId), receive ? 0u : 7u) << c.what;
        }
        if (c.otherOn >= 0) {
            EXPECT_EQ(Load(fresh->channels[c.otherOn].senderId), 99u) << c.what;
            EXPECT_EQ(Load(fresh->rings[c.otherOn].ownerId), 99u) << c.what;
        }
        // All channels are checked, since a claim made again in the old block need not land on the
        // index held before.
        for (int ch = 0; ch < kChannels; ++ch) {
            EXPECT_EQ(Load(old->channels[ch].senderId), 0u) << c.what << ": old channel " << ch;
            EXPECT_EQ(Load(old->channels[ch].receiverId), 0u) << c.what << ": old channel " << ch;
        }
    }
}

}  // namespace

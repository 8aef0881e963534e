/*
 * Pins how a Chain runs its stages and how render and renderBlocks drive a device. Block devices
 * get zero-padded blocks of a fixed size, while a chain with an active whole-signal stage passes
 * the complete output of one stage to the next. Logger and WholeOnly add a constant to the samples
 * and write their calls to a shared log, so a test can check both the arithmetic and the call
 * order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kelvane/processor.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;
using kvtest::Logger;
using kvtest::WholeOnly;

namespace {
// The other settings keep their defaults. Tiny blocks make even short inputs span several blocks.
Config smallBlocks(std::uint64_t b) {
    Config c;
    c.blockSize = b;
    return c;
}
}  // namespace

TEST(Chain, EmptyChainIsTransparent) {
    Chain chain;
    EXPECT_EQ(chain.latencySamples(), 0u);
    EXPECT_EQ(chain.outputChannelCount(), 1);
    std::vector<double> buf = {1, 2, 3};
    chain.process(buf.data(), 3);
    EXPECT_EQ(buf, (std::vector<double>{1, 2, 3}));
    std::vector<double> out;
    // False tells the caller that there is no whole-signal stage and that the signal has to go
    // through in blocks; out is left untouched.
    EXPECT_FALSE(chain.renderWhole(buf, out, Config{}, {}));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(render(chain, buf, smallBlocks(2), {}), buf);
}

TEST(Chain, AtMostEightStagesBypassedOnesIncluded) {
    std::vector<std::string> log;
    Logger p(log, "p");
    Chain chain;
    // Even-numbered stages are bypassed, so four of the eight do no work yet still take up a
    // place. One processor may fill several stages.
    for (int i = 0; i < 8; ++i) chain.add(p, "s" + std::to_string(i), i % 2 == 0);
    expectError<std::length_error>([&] { chain.add(p, "ninth", false); }, "A chain holds at most eight stages");
    EXPECT_EQ(chain.stages().size(), 8u);
    EXPECT_EQ(chain.stages()[7].name, "s7");
}

TEST(Chain, BypassedStagesAreInvisible) {
    std::vector<std::string> log;
    // The numbers are the constant added, the channel count and the latency. With B bypassed the
    // latency is 10 + 30 = 40, and a zero sample becomes 1 + 1000 = 1001.
    Logger a(log, "a", 1, 1, 10), b(log, "b", 100, 2, 20), c(log, "c", 1000, 1, 30);
    Chain chain;
    chain.add(a, "A", false);
    chain.add(b, "B", true);
    chain.add(c, "C", false);
    EXPECT_EQ(chain.latencySamples(), 40u);
    EXPECT_EQ(chain.outputChannelCount(), 1);
    chain.reset(48000, 4);
    std::vector<double> buf(4, 0.0);
    chain.process(buf.data(), 4);
    EXPECT_EQ(buf, std::vector<double>(4, 1001.0));
    EXPECT_EQ(log, (std::vector<std::string>{"a.reset", "c.reset", "a.process", "c.process"}));

    // With B active its two channels set the chain's count, and the latency is 10 + 20 = 30.
    Chain stereo;
    stereo.add(a, "A", false);
    stereo.add(b, "B", false);
    EXPECT_EQ(stereo.outputChannelCount(), 2);
    EXPECT_EQ(stereo.latencySamples(), 30u);
}

TEST(Chain, NeedsWholeFollowsActiveStagesAndNesting) {
    std::vector<std::string> log;
    WholeOnly insert(log, "hw");
    Logger plugin(log, "p");
    EXPECT_TRUE(Chain::needsWhole(insert));
    EXPECT_FALSE(Chain::needsWhole(plugin));

    // A bypassed insert must not force whole-signal rendering. Five samples in blocks of 2 then
    // reach the plug-in as three process calls.
    Chain bypassed;
    bypassed.add(plugin, "p", false);
    bypassed.add(insert, "hw", true);
    EXPECT_FALSE(Chain::needsWhole(bypassed));
    const std::vector<double> in = {1, 2, 3, 4, 5};
    render(bypassed, in, smallBlocks(2), {});
    EXPECT_EQ(std::count(log.begin(), log.end(), "p.process"), 3);

    // A wrapper around an insert (as a channel tap is) is judged by its own type.
    struct Wrapper : kelvane::Processor {
        Processor* inner;
        explicit Wrapper(Processor& p) : inner(&p) {}
        void reset(double r, std::uint64_t b) override { inner->reset(r, b); }
        void process(double* b, std::uint64_t n) override { inner->process(b, n); }
    } tap(insert);
    // The wrapper overrides just reset and process, so it counts as a block device although its
    // inner processor wants the whole signal.
    EXPECT_FALSE(Chain::needsWhole(tap));

    // The question is passed down through nested chains: outer has no insert of its own, only a
    // chain that contains one.
    Chain inner, outer;
    inner.add(insert, "hw", false);
    outer.add(plugin, "p", false);
    outer.add(inner, "inner", false);
    EXPECT_TRUE(Chain::needsWhole(outer));
}

TEST(Chain, WholeRenderingFeedsEachStageTheWholePreviousOutput) {
    std::vector<std::string> log;
    WholeOnly hw1(log, "hw1", 1), hw2(log, "hw2", 10);
    Logger plugin(log, "p", 100, 2);
    Chain chain;
    chain.add(hw1, "1", false);
    chain.add(plugin, "p", false);
    chain.add(hw2, "2", false);
    EXPECT_EQ(chain.outputChannelCount(), 2);
    // Each sample gains 1 + 100 + 10, so 0 becomes 111. The plug-in works through three blocks,
    // and hw2 starts only after the last of them because it needs all five samples at once. No
    // reset is logged: the block pass runs on whatever state the plug-in already has.
    const std::vector<double> in = {0, 1, 2, 3, 4};
    const auto out = render(chain, in, smallBlocks(2), {});
    EXPECT_EQ(out, (std::vector<double>{111, 112, 113, 114, 115}));
    EXPECT_EQ(log, (std::vector<std::string>{"hw1.whole5", "p.process", "p.process", "p.process", "hw2.whole5"}));

    // A mono plug-in and a stereo insert: two channels, one once the insert is bypassed.
    WholeOnly stereoInsert(log, "st", 0, 2);
    Logger monoPlugin(log, "mono");
    Chain mixed, mixedBypassed;
    mixed.add(monoPlugin, "p", false);
    mixed.add(stereoInsert, "hw", false);
    mixedBypassed.add(monoPlugin, "p", false);
    mixedBypassed.add(stereoInsert, "hw", true);
    EXPECT_EQ(mixed.outputChannelCount(), 2);
    EXPECT_EQ(mixedBypassed.outputChannelCount(), 1);

    // hw2 now returns six samples for five. Inside a chain the stage check reports this before
    // render's own length check sees the result.
    hw2.lengthChange = 1;
    expectError<std::runtime_error>([&] { render(chain, in, smallBlocks(2), {}); },
                                    "Chain stage returned a signal of the wrong length");
    // A device rendered directly is checked by render itself.
    expectError<std::runtime_error>([&] { render(hw2, in, smallBlocks(2), {}); },
                                    "Device returned a signal of the wrong length");
}

TEST(Render, FullBlocksWithZeroPaddingAndExactLength) {
    kvtest::Unity unity;
    // Seven samples fill two blocks and one place of the third, which is padded with two zeros.
    // The device still gets a full block, and the output is cut back to seven.
    const std::vector<double> in = {1, 2, 3, 4, 5, 6, 7};
    const auto out = render(unity, in, smallBlocks(3), {});
    EXPECT_EQ(out, in);
    EXPECT_EQ(unity.counts, (std::vector<std::uint64_t>{3, 3, 3}));
    EXPECT_EQ(render(unity, {}, smallBlocks(3), {}), std::vector<double>{});
}

TEST(Render, NonFiniteOutputOnlyCountsInsideTheSignal) {
    const std::vector<double> in(7, 0.0);
    kvtest::NanAt inPadding(8);  // third block holds sample 6 and padding 7, 8
    EXPECT_NO_THROW(render(inPadding, in, smallBlocks(3), {}));
    // Sample 6 is the last one of the signal and shares its block with the padding, so the check
    // has to stop exactly at the signal's end.
    kvtest::NanAt inSignal(6);
    expectError<std::runtime_error>([&] { render(inSignal, in, smallBlocks(3), {}); }, "Non-finite plugin output");
    std::vector<std::string> log;
    // The infinite offset spoils the output of the whole-signal path, which must be checked just
    // like the block path.
    WholeOnly whole(log, "hw", std::numeric_limits<double>::infinity());
    expectError<std::runtime_error>([&] { render(whole, in, smallBlocks(3), {}); }, "Non-finite plugin output");
}

TEST(Render, CancelIsPolledBeforeEveryBlock) {
    kvtest::Unity unity;
    int calls = 0;
    // render asks once itself, then renderBlocks before every block: the third call stops the second block.
    Cancel thirdCall = [&] { return ++calls == 3; };
    expectError<std::runtime_error>([&] { render(unity, std::vector<double>(10), smallBlocks(2), thirdCall); },
                                    "Measurement cancelled");
    EXPECT_EQ(unity.counts.size(), 1u);

    kvtest::Unity second;
    calls = 0;
    // Called directly, renderBlocks lacks render's own query, so the third call comes before the
    // third block and two blocks are done.
    Cancel blocksOnly = [&] { return ++calls == 3; };
    expectError<std::runtime_error>(
        [&] { renderBlocks(second, std::vector<double>(10), smallBlocks(2), blocksOnly); }, "Measurement cancelled");
    EXPECT_EQ(second.counts.size(), 2u);

    kvtest::Unity none;
    // An empty Cancel is allowed and means that the run can't be interrupted.
    EXPECT_NO_THROW(render(none, std::vector<double>(10), smallBlocks(2), Cancel{}));
    std::vector<std::string> log;
    // A whole-signal device can't be stopped between blocks, so the query has to come before the
    // device is called. The empty log shows that it never ran.
    WholeOnly whole(log, "hw");
    expectError<std::runtime_error>([&] { render(whole, {1.0}, smallBlocks(2), [] { return true; }); },
                                    "Measurement cancelled");
    EXPECT_TRUE(log.empty());
}

TEST(Render, StereoDefaultCopiesLeftAndChecksBothChannels) {
    // The default runs the device on the left channel and copies the result. The right input is
    // overwritten, not processed, or it would become 14, 16, 18.
    kvtest::Gain twice(2);
    std::vector<double> l = {1, 2, 3}, r = {7, 8, 9};
    renderBlocksStereo(twice, l, r, 2, {});
    EXPECT_EQ(l, (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(r, l);

    // A longer right channel is processed over the left's length only.
    std::vector<double> l2 = {1, 2}, r2 = {1, 2, 3};
    renderBlocksStereo(twice, l2, r2, 2, {});
    EXPECT_EQ(r2, (std::vector<double>{2, 4, 3}));
}

TEST(Render, StereoWithAShorterRightChannelFailsBeforeProcessing) {
    kvtest::Unity unity;
    // The length check comes before the first block, so a refused call leaves the left samples and
    // both lengths as they were and the device uncalled.
    std::vector<double> l(10, 1.0), r(3, 1.0);
    expectError<std::length_error>([&] { renderBlocksStereo(unity, l, r, 4, {}); },
                                   "Right channel is shorter than the left channel");
    EXPECT_TRUE(unity.counts.empty());
    EXPECT_EQ(l, std::vector<double>(10, 1.0));
    EXPECT_EQ(r.size(), 3u);
}

TEST(Chain, WholeStereoPaths) {
    std::vector<std::string> log;
    WholeOnly hw(log, "hw", 1);
    Logger mono(log, "m", 10);
    Chain chain;
    chain.add(hw, "hw", false);
    chain.add(mono, "m", false);
    const Config c = smallBlocks(4);

    // Left and right are equal, so one pass of the mono stage serves both: 1 + 1 + 10 = 12.
    std::vector<double> oL, oR;
    ASSERT_TRUE(chain.renderWholeStereo({1, 2}, {1, 2}, oL, oR, c, {}));
    EXPECT_EQ(oL, (std::vector<double>{12, 13}));
    EXPECT_EQ(oR, oL);
    EXPECT_EQ(log, (std::vector<std::string>{"hw.wholeStereo", "m.process"}));  // one stereo block pass

    // Different channels make the mono stage run twice, left first. The reset between the passes
    // keeps state from the left channel out of the right; without it, a filter's tail would leak
    // across.
    log.clear();
    ASSERT_TRUE(chain.renderWholeStereo({1, 2}, {5, 6}, oL, oR, c, {}));
    EXPECT_EQ(oL, (std::vector<double>{12, 13}));
    EXPECT_EQ(oR, (std::vector<double>{16, 17}));
    EXPECT_EQ(log, (std::vector<std::string>{"hw.wholeStereo", "m.process", "m.reset", "m.process"}));

    Chain blockOnly;
    blockOnly.add(mono, "m", false);
    EXPECT_FALSE(blockOnly.renderWholeStereo({1}, {1}, oL, oR, c, {}));

    // A stereo block stage after a whole-signal stage that returned a short right channel.
    log.clear();
    // Two channels send this stage through the stereo block pass, which refuses a right channel
    // shorter than the left, here 1 sample against 3.
    Logger stereo(log, "s", 0, 2);
    Chain uneven;
    uneven.add(hw, "hw", false);
    uneven.add(stereo, "s", false);
    EXPECT_THROW(uneven.renderWholeStereo({1, 2, 3}, {1}, oL, oR, c, {}), std::length_error);

    // The stereo path checks the length of a stage's output too: hw now returns one sample for
    // two.
    hw.lengthChange = -1;
    expectError<std::runtime_error>([&] { chain.renderWholeStereo({1, 2}, {1, 2}, oL, oR, c, {}); },
                                    "Chain stage returned a signal of the wrong length");
}

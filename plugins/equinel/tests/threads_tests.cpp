// A sender and a receiver engine on two audio threads, and the pairer and the latency
// detector on a third, through one private shared block. Built with -DKV_TSAN=ON this is
// the race check of the block's access rules; in every build it checks that the three
// keep working side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "pairing.h"
#include "test_block.h"

using namespace equinel;
using namespace equinel::testing;

namespace {

TEST(Threads, EnginesAndTheMainThreadWorkOnOneBlockAtTheSameTime) {
    PrivateName name("threads");
    const detail::OpenResult opened = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(opened.shared) << opened.reason;
    LinkBlock& block = *opened.block;
    auto sender = std::make_unique<Engine>();
    auto receiver = std::make_unique<Engine>();
    sender->id = 11;
    receiver->id = 22;
    sender->Reset(48000);
    receiver->Reset(48000);
    const std::vector<double> x = VaryingNoise(48000 * 2, 48000, 3);
    std::atomic<int> senderBlocks{0}, receiverBlocks{0};
    std::atomic<bool> stop{false};
    const int kBlocks = 400;  // about 4 s of audio each

    std::thread tx([&] {
        EngineSettings s;
        s.linkChannel = 0;
        s.trackKey = 5;
        std::vector<double> o(512);
        for (int b = 0; b < kBlocks; ++b) {
            const double* in[2] = {x.data() + (b * 512) % (48000 * 2 - 512), x.data() + (b * 512) % (48000 * 2 - 512)};
            double* out[2] = {o.data(), o.data()};
            sender->Process(in, 2, out, 2, 512, block, s);
            senderBlocks.store(b + 1);
        }
    });
    std::thread rx([&] {
        EngineSettings s;
        s.receive = true;
        s.linkChannel = 0;
        s.chainOff = true;
        std::vector<double> in0(512), o0(512), o1(512);
        for (int b = 0; b < kBlocks; ++b) {
            // Never more than a few blocks ahead of the sender.
            while (receiverBlocks.load() > senderBlocks.load() + 4) std::this_thread::yield();
            const int at = (b * 512) % (48000 * 2 - 512);
            for (int i = 0; i < 512; ++i) in0[size_t(i)] = 0.5 * x[size_t(at + i)];
            const double* in[2] = {in0.data(), in0.data()};
            double* out[2] = {o0.data(), o1.data()};
            receiver->Process(in, 2, out, 2, 512, block, s);
            for (double v : o0) ASSERT_TRUE(std::isfinite(v));
            receiverBlocks.store(b + 1);
        }
    });
    std::atomic<bool> everPaired{false};
    std::thread mainThread([&] {
        AutoPairer pairer;
        LatencyDetector detector;
        float history[kHistory];
        // One more pass after the engines stop: under load this thread may not have run while
        // they did, and the finished block must still pair.
        for (bool last = false; !last;) {
            last = stop.load();
            const uint64_t count = receiver->ownHistoryCount.load(std::memory_order_acquire);
            const int n = int(std::min<uint64_t>(count, kHistory));
            for (int i = 0; i < n; ++i) history[i] = Load(receiver->ownHistory[(count - uint64_t(n) + uint64_t(i)) % kHistory]);
            pairer.Update(block, receiver->id, 0, history, n, LinkNowMs());
            receiver->autoChannel.store(pairer.channel);
            receiver->dryDelay.store(std::clamp(detector.Update(block, pairer.channel, *receiver), 0, kMaxDryDelay));
            if (pairer.channel == 0) everPaired.store(true);
            EXPECT_LE(pairer.channel, 0);
            std::this_thread::yield();
        }
    });
    tx.join();
    rx.join();
    stop.store(true);
    mainThread.join();
    EXPECT_EQ(Load(block.channels[0].senderId), 11u);
    EXPECT_TRUE(everPaired.load());
    munmap(&block, kBlockBytes);
}

}  // namespace

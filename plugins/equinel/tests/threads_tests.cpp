// A sender and a receiver engine on two audio threads, and the pairer and the latency
// detector on a third, through one private shared block. Built with -DKV_TSAN=ON this is
// the race check of the block's access rules; in every build it checks that the three
// keep working side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "pairing.h"
#include "test_block.h"

using namespace equinel;
using namespace equinel::testing;

namespace {

// An engine at 48 kHz, on the heap: its rings are too large for a thread's stack.
std::unique_ptr<Engine> NewEngine(uint64_t id) {
    auto e = std::make_unique<Engine>();
    e->id = id;
    e->Reset(48000);
    return e;
}

TEST(Threads, EnginesAndTheMainThreadWorkOnOneBlockAtTheSameTime) {
    PrivateName name("threads");
    const detail::OpenResult opened = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(opened.shared) << opened.reason;
    LinkBlock& block = *opened.block;
    auto sender = NewEngine(11);
    auto receiver = NewEngine(22);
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

TEST(Threads, ADryCopyTheSenderWritesOverMeanwhileIsDroppedNeverPlayed) {
    // The sender's host blocks are 49,152 frames: a write reaches frames still within the
    // readable age, so a copy taken while it runs is at risk. Each tunnel frame carries its own
    // position (plane 1 its negative), and every copy the receiver keeps must be exactly the
    // span it asked for, never frames one ring length later.
    auto block = FreshBlock();
    auto sender = NewEngine(11);
    auto receiver = NewEngine(22);
    receiver->dryDelay.store(kMaxDryDelay);
    constexpr int kSenderBlock = 49152, kBlocks = 120, kReceiverBlock = 480;
    constexpr int64_t kWrap = int64_t(1) << 20;  // positions this far apart read the same
    std::atomic<int> receiverCalls{0};
    std::atomic<bool> senderDone{false};

    std::thread tx([&] {
        EngineSettings s;
        s.linkChannel = 1;
        std::vector<double> a(kSenderBlock), b(kSenderBlock), o(kSenderBlock);
        for (int blk = 0; blk < kBlocks; ++blk) {
            for (int i = 0; i < kSenderBlock; ++i) {
                a[size_t(i)] = double((int64_t(blk) * kSenderBlock + i) % kWrap);
                b[size_t(i)] = -a[size_t(i)];
            }
            const double* in[2] = {a.data(), b.data()};
            double* out[2] = {o.data(), o.data()};
            sender->Process(in, 2, out, 2, kSenderBlock, *block, s);
            // Lets the receiver copy a few times while nothing is written, so some copies stand.
            const int seen = receiverCalls.load();
            while (receiverCalls.load() < seen + 8) std::this_thread::yield();
        }
        senderDone.store(true);
    });
    int kept = 0;
    std::string fault;
    std::thread rx([&] {
        EngineSettings s;
        s.receive = true;
        s.linkChannel = 1;
        s.chainOff = true;
        std::vector<double> silence(kReceiverBlock, 0.0), o0(kReceiverBlock), o1(kReceiverBlock);
        while (!senderDone.load()) {
            const double* in[2] = {silence.data(), silence.data()};
            double* out[2] = {o0.data(), o1.data()};
            receiver->Process(in, 2, out, 2, kReceiverBlock, *block, s);
            receiverCalls.fetch_add(1);
            if (!receiver->dryReady || !fault.empty()) continue;
            ++kept;
            // The span of this call's one segment.
            const int64_t p = receiver->framesProcessed - kReceiverBlock + receiver->tunnelOffset - kMaxDryDelay;
            for (int k = 0; k < kReceiverBlock && fault.empty(); ++k) {
                const float want = float((p + k) % kWrap);
                if (receiver->dryBuffer[0][k] != want || receiver->dryBuffer[1][k] != -want)
                    fault = "frame " + std::to_string(p + k) + " read as " + std::to_string(receiver->dryBuffer[0][k]) +
                            " / " + std::to_string(receiver->dryBuffer[1][k]);
            }
        }
    });
    tx.join();
    rx.join();
    EXPECT_EQ(fault, "");
    EXPECT_GT(kept, 0);
}

}  // namespace

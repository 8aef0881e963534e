/*
 * Exercises a ring of audio frames through Push and Pop, mostly on one thread and once with a
 * producer thread beside the consumer. The ring's gapCount acts as an epoch number: it moves on
 * after a drop or a restart request, and frames pushed afterwards carry the new value, so a reader
 * can see where the stream broke.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "dorvish/ring.h"

using spectrum::InputFrame;
using spectrum::InputRing;

TEST(InputRing, AnUnwrittenFrameReadsAsSilentStereoAt48k) {
  InputFrame f;
  EXPECT_EQ(f.sampleRate, 48000.0f);
  EXPECT_EQ(f.channels, 2);
  // Zero lies outside a ring's own epochs, which start at 1 in the next test.
  EXPECT_EQ(f.gapCount, 0u);
  for (float s : f.samples) EXPECT_EQ(s, 0.0f);
}

TEST(InputRing, AFullRingDropsTheNewestFrameAndOpensANewEpoch) {
  auto ring = std::make_unique<InputRing>();
  const float frame[2] = {0.5f, -0.5f};
  // The ring holds one frame fewer than kSize, so this fills it without a drop.
  for (uint64_t i = 0; i < InputRing::kSize - 1; ++i) ring->Push(frame, 2, 48000);
  EXPECT_EQ(ring->dropped.load(), 0u);
  EXPECT_EQ(ring->gapCount.load(), 1u);
  ring->Push(frame, 2, 48000);
  EXPECT_EQ(ring->dropped.load(), 1u);
  EXPECT_EQ(ring->gapCount.load(), 2u);

  InputFrame out;
  uint64_t read = 0;
  while (ring->Pop(out)) {
    EXPECT_EQ(out.gapCount, 1u);
    ++read;
  }
  EXPECT_EQ(read, InputRing::kSize - 1);
  ring->Push(frame, 2, 44100);
  ASSERT_TRUE(ring->Pop(out));
  EXPECT_EQ(out.gapCount, 2u);
  EXPECT_EQ(out.sampleRate, 44100.0f);
}

TEST(InputRing, ARestartRequestClearsDropsAndStampsLaterFrames) {
  auto ring = std::make_unique<InputRing>();
  const float frame[6] = {1, 2, 3, 4, 5, 6};
  ring->Push(frame, 6, 48000);
  // Set by hand, with no real drop, so that the reset to zero shows.
  ring->dropped = 7;
  ring->RequestRestart();
  EXPECT_EQ(ring->dropped.load(), 0u);
  ring->Push(frame, 6, 48000);
  InputFrame a, b;
  ASSERT_TRUE(ring->Pop(a));
  ASSERT_TRUE(ring->Pop(b));
  EXPECT_EQ(a.gapCount + 1, b.gapCount);
  EXPECT_EQ(b.channels, 6);
  EXPECT_EQ(b.samples[5], 6.0f);
  EXPECT_EQ(b.samples[6], 0.0f);
  EXPECT_FALSE(ring->Pop(a));
}

TEST(InputRing, FramesCrossThreadsInOrderWithoutLossOrDuplication) {
  auto ring = std::make_unique<InputRing>();
  constexpr uint64_t kFrames = 400000;
  std::thread producer([&] {
    for (uint64_t i = 0; i < kFrames; ++i) {
      // Whole numbers below 400000 are exact in a float, so the value identifies its frame.
      const float frame[2] = {static_cast<float>(i % 1000000), 0};
      ring->Push(frame, 2, 48000);
    }
  });
  uint64_t taken = 0, lastValue = 0, outOfOrder = 0;
  bool first = true;
  InputFrame out;
  // Every frame is either taken or counted as dropped; taken frames come in push order.
  while (true) {
    if (ring->Pop(out)) {
      const uint64_t v = static_cast<uint64_t>(out.samples[0]);
      // Catches repeats as well as reordering; `first` exempts frame 0, whose value equals the
      // initial lastValue.
      if (!first && v <= lastValue) ++outOfOrder;
      lastValue = v;
      first = false;
      ++taken;
      continue;
    }
    if (taken + ring->dropped.load() == kFrames) break;
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(taken + ring->dropped.load(), kFrames);
}

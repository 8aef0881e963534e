// The worker's input: one record per sample frame, pushed by the audio thread into a
// wait-free single-producer/single-consumer ring. The producer never waits, locks or
// allocates; a full ring drops the newest frame and bumps the gap count, so the meters
// restart when the stream resumes and no measurement spans a gap.
#pragma once

#include <atomic>
#include <cstdint>

namespace spectrum {

struct InputFrame {
  float samples[12] = {};     // input channel order; entries at and beyond `channels` are 0
  float sampleRate = 48000;   // Hz when the frame was taken
  uint32_t gapCount = 0;      // the ring's gap count when the producer wrote the frame
  uint8_t channels = 2;       // 2, 6, 8 or 12
};

struct InputRing {
  static constexpr uint64_t kSize = 65536;  // one slot stays free: 65,535 usable frames

  InputFrame ring[kSize];
  alignas(64) std::atomic<uint64_t> writeIndex{0};  // stored by the producer only
  alignas(64) std::atomic<uint64_t> readIndex{0};   // stored by the consumer only
  alignas(64) std::atomic<uint32_t> gapCount{1};    // starts at 1 so the first frame opens an epoch
  std::atomic<uint64_t> dropped{0};                 // frames dropped since the last restart request

  // Audio thread. `samples` holds `channels` values (at most 12).
  void Push(const float* samples, int channels, float sampleRate) {
    const uint64_t w = writeIndex.load(std::memory_order_relaxed);
    const uint64_t next = (w + 1) % kSize;
    if (next == readIndex.load(std::memory_order_acquire)) {
      dropped.fetch_add(1, std::memory_order_relaxed);
      gapCount.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    InputFrame& f = ring[w];
    const int n = channels < 0 ? 0 : channels > 12 ? 12 : channels;
    for (int c = 0; c < 12; ++c) f.samples[c] = c < n ? samples[c] : 0.0f;
    f.sampleRate = sampleRate;
    f.gapCount = gapCount.load(std::memory_order_relaxed);
    f.channels = static_cast<uint8_t>(n);
    writeIndex.store(next, std::memory_order_release);
  }

  // Consumer thread. False when the ring is empty.
  bool Pop(InputFrame& out) {
    const uint64_t r = readIndex.load(std::memory_order_relaxed);
    if (r == writeIndex.load(std::memory_order_acquire)) return false;
    out = ring[r];
    readIndex.store((r + 1) % kSize, std::memory_order_release);
    return true;
  }

  // Any thread: frames stamped from now on open a new measurement epoch.
  void RequestRestart() {
    dropped.store(0, std::memory_order_relaxed);
    gapCount.fetch_add(1, std::memory_order_relaxed);
  }
};

}  // namespace spectrum

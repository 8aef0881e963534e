#pragma once
// The renderer's tap of what plays, for the live analysis: a lock-free single-producer
// single-consumer ring of 65536 frames (A and B, left and right) with their play positions.
// Writer: the audio thread only (write(), then setHasB() after each block); never blocks,
// allocates or calls the system. Reader: the UI thread only (read()).
// Slots are relaxed atomics: a reader that falls 65536 frames behind during one copy gets
// frames that are partly new (a torn frame on screen), never undefined behaviour.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane {

struct ScopeTap {
    struct Frame {
        float aLeft = 0, aRight = 0, bLeft = 0, bRight = 0;
    };
    static constexpr std::size_t kFrames = 65536;

    // Writer side: stores the frame and its position in slot written mod 65536, then
    // publishes it (release).
    void write(const Frame& frame, std::int64_t position) {
        const std::uint64_t w = written.load(std::memory_order_relaxed);
        Slot& s = slots[w % kFrames];
        s.v[0].store(frame.aLeft, std::memory_order_relaxed);
        s.v[1].store(frame.aRight, std::memory_order_relaxed);
        s.v[2].store(frame.bLeft, std::memory_order_relaxed);
        s.v[3].store(frame.bRight, std::memory_order_relaxed);
        positions[w % kFrames].store(position, std::memory_order_relaxed);
        written.store(w + 1, std::memory_order_release);
    }
    void setHasB(bool on) { hasB.store(on, std::memory_order_release); }

    // Reader side: every frame written since the last read, at most the newest 65536 (older
    // ones are lost). Both vectors are resized to the count returned.
    std::size_t read(std::vector<Frame>& frames, std::vector<std::int64_t>& outPositions);
    bool carriesB() const { return hasB.load(std::memory_order_acquire); }

    struct Slot {
        std::atomic<float> v[4];  // A left, A right, B left, B right
    };
    Slot slots[kFrames]{};
    std::atomic<std::int64_t> positions[kFrames]{};  // sample index at the engine rate
    std::atomic<std::uint64_t> written{0};           // frames written since creation
    std::uint64_t readCount = 0;                     // frames consumed; the reader's alone
    std::atomic<bool> hasB{false};
};

}  // namespace kelvane

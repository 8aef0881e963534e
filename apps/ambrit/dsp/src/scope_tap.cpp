/*
 * Copies the frames written since the previous call into the caller's vectors, oldest first, and
 * remembers the written count as the next starting point.
 */
#include "ambrit/scope_tap.h"

namespace kelvane {

std::size_t ScopeTap::read(std::vector<Frame>& frames, std::vector<std::int64_t>& outPositions) {
    // Acquire ordering keeps the relaxed slot loads below from moving ahead of this load of the
    // count.
    const std::uint64_t w = written.load(std::memory_order_acquire);
    std::uint64_t r = readCount;
    if (w - r > kFrames) r = w - kFrames;  // fallen behind: the older frames are gone
    const std::size_t n = std::size_t(w - r);
    frames.resize(n);
    outPositions.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t slot = std::size_t((r + i) % kFrames);
        const Slot& s = slots[slot];
        frames[i] = {s.v[0].load(std::memory_order_relaxed), s.v[1].load(std::memory_order_relaxed),
                     s.v[2].load(std::memory_order_relaxed), s.v[3].load(std::memory_order_relaxed)};
        outPositions[i] = positions[slot].load(std::memory_order_relaxed);
    }
    readCount = w;
    return n;
}

}  // namespace kelvane

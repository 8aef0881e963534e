/*
 * Hands out a fixed set of track slots from one shared object and copies sample windows out of a
 * slot's ring. Acquire claims and resets a slot under the mutex. ReadWindow takes no lock: it
 * checks the run bounds before the copy and again after it.
 */
#include "phase/bus.h"

namespace phase {

Bus::~Bus() {
    for (SlotState& s : slots) delete[] s.ring.load();
}

Bus& Bus::Shared() {
    static Bus bus;
    return bus;
}

int Bus::Acquire() {
    std::lock_guard<std::mutex> lock(mutex);
    int slot = -1;
    for (int i = 0; i < kSlots; ++i)
        if (!slots[i].inUse.load()) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    SlotState& s = slots[slot];
    // A reused slot keeps the ring it already has, so only its first claim allocates and zeroes
    // one.
    if (!s.ring.load()) {
        auto* ring = new std::atomic<float>[kRing];
        for (int i = 0; i < kRing; ++i) ring[i].store(0.0f, std::memory_order_relaxed);
        s.ring.store(ring);
    }
    s.runStart.store(-1);
    s.runEnd.store(-1);
    s.playing.store(false);
    s.spectralOn.store(true);
    s.spectralRequest.store(-1);
    s.alignOn.store(true);
    s.alignRequest.store(-1);
    requests[slot] = Request{};
    names[slot] = "Track " + std::to_string(slot + 1);
    infos[slot] = TrackInfo{};
    outcomes[slot] = Outcome{};
    // Set last, so the lock-free scan in Active does not list a slot that is still being reset.
    s.inUse.store(true);
    return slot;
}

std::vector<int> Bus::Active() const {
    std::vector<int> out;
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].inUse.load()) out.push_back(i);
    return out;
}

bool Bus::ReadWindow(int slot, int64_t g, float* out) const {
    if (slot < 0 || slot >= kSlots) return false;
    const SlotState& s = slots[slot];
    const std::atomic<float>* ring = s.ring.load();
    if (!ring) return false;
    const int64_t start = s.runStart.load(std::memory_order_acquire);
    const int64_t end = s.runEnd.load(std::memory_order_acquire);
    if (start < 0 || start > g || end < g + kWindow || g < end - 258048) return false;
    for (int i = 0; i < kWindow; ++i) out[i] = ring[(g + i) & (kRing - 1)].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The bounds may have moved during the relaxed copy. If this fails, out is already filled and
    // must be ignored.
    return s.runStart.load(std::memory_order_acquire) == start && g >= s.runEnd.load(std::memory_order_acquire) - kRing;
}

}  // namespace phase

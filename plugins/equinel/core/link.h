#pragma once
// The link block that KV Equinel instances share, in one process or across processes: 16
// channel records and 16 tunnel rings, no header, no lock. Every field has one writer role;
// every access goes through the atomic helpers below (std::atomic_ref on the mapping), so
// the block may be written by other processes at any moment and is never trusted beyond
// the bounds checked here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace equinel {

inline constexpr int kChannels = 16;
inline constexpr int kHistory = 256;          // history entries per channel
inline constexpr int64_t kRingFrames = 65536;  // frames per tunnel plane
inline constexpr uint64_t kRingMask = uint64_t(kRingFrames) - 1;
inline constexpr int64_t kReadableAge = 61440;  // a span may be read while at most this old
// A sender publishes its write position at least this often, so a write it has begun but not
// yet published stays inside the ring's margin and a reader's check after copying sees it.
inline constexpr int64_t kTunnelPiece = kRingFrames - kReadableAge;
inline constexpr int64_t kStaleSenderMs = 5000;  // a sender this silent may be overtaken
inline constexpr int64_t kAliveMs = 750;         // heartbeats younger than this count as alive

// A heartbeat's age against ms. Beats come from other processes through the shared block and
// may hold anything: one from the future is neither young nor old, and the age of one from the
// far past (down to INT64_MIN) is taken in unsigned arithmetic, where it cannot overflow.
inline bool BeatYoungerThan(int64_t beat, int64_t now, int64_t ms) {
    return beat <= now && uint64_t(now) - uint64_t(beat) < uint64_t(ms);
}
inline bool BeatAtLeast(int64_t beat, int64_t now, int64_t ms) {
    return beat <= now && uint64_t(now) - uint64_t(beat) >= uint64_t(ms);
}
// Write positions above this are treated as damage: no real sender gets there, and every
// sum the engine forms with one stays far from overflow.
inline constexpr int64_t kMaxWritePos = int64_t(1) << 62;

struct LinkChannel {
    uint64_t senderId;             // 0 = free; claimed and released by compare-and-swap
    int64_t senderBeatMs;          // LinkNowMs at the sender's last 10 ms block, 0 after release
    double momentaryMeanSquare;    // K-weighted, 400 ms
    double shortTermMeanSquare;    // 3 s
    double integratedMeanSquare;   // gated, since the sender's last transport start
    int64_t generation;            // grows at every transport start of the sender
    uint64_t trackKey;             // hash of the sender's track name, 0 = none
    uint64_t senderAuto;           // 1 when the sender's channel parameter is Auto
    uint64_t receiverId;           // last receiver that read the channel, 0 = none
    int64_t receiverBeatMs;        // LinkNowMs at the receiver's last block, 0 after release
    double receiverGainDb;         // the receiver's smoothed gain
    uint64_t historyCount;         // values ever appended to history
    float history[kHistory];       // LUFS per 10 ms block, value n at n mod 256, at least -200
    uint8_t reserved[64];          // never read or written
};

struct TunnelRing {
    uint64_t ownerId;   // the sender that writes this ring
    int64_t writePos;   // frames written since the owner took the ring; frame f at f mod 65536
    int32_t channels;   // the sender's inputs, 1 or 2 (information only)
    int32_t sampleRate;  // truncation of rate + 0.5
    float samples[2][kRingFrames];  // plane 1 repeats plane 0 for a mono sender
};

struct LinkBlock {
    LinkChannel channels[kChannels];
    TunnelRing rings[kChannels];
};

static_assert(sizeof(LinkChannel) == 1184);
static_assert(offsetof(LinkChannel, senderBeatMs) == 8);
static_assert(offsetof(LinkChannel, momentaryMeanSquare) == 16);
static_assert(offsetof(LinkChannel, shortTermMeanSquare) == 24);
static_assert(offsetof(LinkChannel, integratedMeanSquare) == 32);
static_assert(offsetof(LinkChannel, generation) == 40);
static_assert(offsetof(LinkChannel, trackKey) == 48);
static_assert(offsetof(LinkChannel, senderAuto) == 56);
static_assert(offsetof(LinkChannel, receiverId) == 64);
static_assert(offsetof(LinkChannel, receiverBeatMs) == 72);
static_assert(offsetof(LinkChannel, receiverGainDb) == 80);
static_assert(offsetof(LinkChannel, historyCount) == 88);
static_assert(offsetof(LinkChannel, history) == 96);
static_assert(offsetof(LinkChannel, reserved) == 1120);
static_assert(sizeof(TunnelRing) == 524312);
static_assert(offsetof(TunnelRing, writePos) == 8);
static_assert(offsetof(TunnelRing, channels) == 16);
static_assert(offsetof(TunnelRing, sampleRate) == 20);
static_assert(offsetof(TunnelRing, samples) == 24);
static_assert(offsetof(TunnelRing, samples) + sizeof(float) * kRingFrames == 262168);
static_assert(offsetof(LinkBlock, rings) == 18944);
static_assert(sizeof(LinkBlock) == 8407936);
inline constexpr size_t kBlockBytes = sizeof(LinkBlock);

// Atomic access to fields of the block. Eight-byte fields must be lock-free on the mapping.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<int64_t>::is_always_lock_free &&
              std::atomic_ref<double>::is_always_lock_free && std::atomic_ref<float>::is_always_lock_free &&
              std::atomic_ref<int32_t>::is_always_lock_free);
template <class T>
inline T Load(const T& field, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}
template <class T>
inline void Store(T& field, T value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<T>(field).store(value, order);
}
// Sequentially consistent compare-and-swap of an id field.
inline bool SwapId(uint64_t& field, uint64_t expected, uint64_t desired) {
    return std::atomic_ref<uint64_t>(field).compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
}
// Ring index of a frame position (positions come from outside: never a signed %).
inline size_t RingIndex(int64_t pos) { return size_t(uint64_t(pos) & kRingMask); }

// The read rule of a tunnel span [p, p + f) at write position w: complete and at most
// kReadableAge frames old.
inline bool TunnelSpanReadable(int64_t w, int64_t p, int64_t f) {
    return w >= p && w - p >= f && w - p < kReadableAge + 1;
}
// The second look after copying a span that was readable at w: the copy holds what was there
// at w only when the ring still has the same owner and the span is still within the readable
// age (the sender publishes at least every kTunnelPiece frames, so nothing it has begun to
// write reaches the span before that age).
inline bool TunnelCopyIntact(const TunnelRing& ring, uint64_t owner, int64_t w, int64_t p) {
    std::atomic_thread_fence(std::memory_order_acquire);
    const int64_t now = Load(ring.writePos);
    return Load(ring.ownerId) == owner && now >= w && now - p < kReadableAge + 1;
}

// The process-wide block: the product's shared object, or the process-local fallback.
// Thread-safe; the first call opens it (on the main thread: a plug-in instance maps it in its
// constructor), later calls only load an atomic pointer, so the audio thread calls it every
// block. The block may change once, from the fallback to the shared object (RetrySharedLink);
// an engine that sees the change moves its claim over.
LinkBlock& GetLinkBlock();
// False while the process-local fallback is in use (the editor says HOST-ONLY LINK).
bool LinkBlockIsShared();
// Main thread, from the idle timer: while the fallback is in use, tries the shared object
// again, at most once per kRelinkSeconds of `steadySeconds` and without waiting for a lock
// (an opener that met the exclusive lock of a host just closing the object took the fallback).
// True when the shared object is in use afterwards.
inline constexpr double kRelinkSeconds = 1.0;
bool RetrySharedLink(double steadySeconds);
// A plug-in instance counts itself in for its whole life (main thread). The module's exit
// frees the process link, unmaps the shared object and lets go of it only while no instance,
// and so no audio thread, can still use them; a module loaded again opens anew.
void EnterLink();
void LeaveLink();

// Wall-clock milliseconds since the epoch (microseconds / 1000, truncated).
int64_t LinkNowMs();
// A fresh 64-bit id from /dev/urandom, never 0.
uint64_t NewInstanceId();

// The channel a sender on Auto should use, or -1; reads only.
int FindSenderChannel(const LinkBlock& block, uint64_t id, int64_t nowMs, int current);
// The sender's claim of channel ch (0..15): true when id holds it afterwards.
bool ClaimChannel(LinkBlock& block, int ch, uint64_t id, int64_t nowMs);
// Frees channel ch where id stands as sender or receiver; others' claims stay.
void ReleaseChannel(LinkBlock& block, int ch, uint64_t id);

namespace detail {
struct OpenResult {
    LinkBlock* block = nullptr;
    bool shared = false;
    std::string reason;  // why the fallback was taken, empty when shared
    int fd = -1;         // the shared object, held (locked shared) until LetGo
    std::string name;
    int pid = 0;         // the process that opened it
};
// Opens (creating it 0600 when absent) and maps the shared object `name`; on any failure
// answers the process-local fallback block. An object of another user, or open to group
// or others, is refused. The product passes "/KVEquinel.link.v1"; tests pass private
// names. The object is held until LetGo. An object that its last user holds exclusively while
// it removes it is waited for up to waitMs milliseconds (0: one try), then refused.
OpenResult OpenBlock(const char* name, int waitMs = 1000);
// Stops holding the object; the last holder of all processes unlinks it. The mapping stays.
void LetGo(OpenResult& opened);
// The process-local zero-initialised block.
LinkBlock& FallbackBlock();
}  // namespace detail

}  // namespace equinel

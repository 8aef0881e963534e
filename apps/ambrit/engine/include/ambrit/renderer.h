#pragma once
// The player on the audio thread. A and the selected B play on one time line (B locked to it
// with an offset, or free on its own position); exactly one role is heard, and every change
// of what is heard is an equal-power crossfade between voices. The UI thread steers it only
// through a ring of fixed-size commands; sources and filter kernels come back through two
// further rings and are freed on the UI thread. process() never allocates, frees or locks.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ambrit/listen_filter.h"
#include "ambrit/scope_tap.h"

namespace kelvane {

using Role = std::uint8_t;  // 0 = A, 1 = B
inline constexpr Role kRoleA = 0;
inline constexpr Role kRoleB = 1;

// The playback buffers of one file at the engine rate; immutable once built.
struct PreparedSource {
    std::vector<float> left, right;
};

struct RenderCommand {
    enum Code : std::uint8_t {
        Source = 0, Gain = 1, Offset = 2, Sync = 3, Listen = 4, Play = 5,
        Seek = 6, SeekB = 7, Loop = 8, Mono = 9, Kernel = 10,
    };
    std::uint8_t code = 0;
    Role role = 0;
    const PreparedSource* source = nullptr;
    const FirKernel* kernel = nullptr;
    double value = 0.0;
    std::int64_t position = 0;
    std::int64_t extra = 0;
};

// A single-producer single-consumer ring of N slots with 64-bit counters that only grow.
// The producer fills a slot and publishes its counter with release; the consumer reads the
// producer's counter with acquire, copies the slot, then publishes its own with release.
template <class T, std::size_t N>
struct SpscRing {
    T slots[N]{};
    alignas(64) std::atomic<std::uint64_t> write{0};
    alignas(64) std::atomic<std::uint64_t> read{0};

    bool push(const T& value) {
        const std::uint64_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) >= N) return false;
        slots[w % N] = value;
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& out) {
        const std::uint64_t r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) return false;
        out = slots[r % N];
        read.store(r + 1, std::memory_order_release);
        return true;
    }
    bool hasRoom() const {
        return write.load(std::memory_order_relaxed) - read.load(std::memory_order_acquire) < N;
    }
    std::uint64_t unread() const {
        return write.load(std::memory_order_acquire) - read.load(std::memory_order_acquire);
    }
};

class Renderer {
public:
    struct Voice {
        bool active = false;
        const PreparedSource* source = nullptr;
        Role role = 0;
        std::int64_t position = 0;
        float gain = 1.0f;
        std::int32_t fadePos = -1;
        bool fadingOut = false;
        std::int32_t fadeLen = 0;
    };
    static constexpr std::size_t kCommands = 256;
    static constexpr std::size_t kRetired = 256;
    static constexpr std::size_t kKernelReturns = 64;
    static constexpr int kVoices = 8;
    static constexpr int kPending = 32;

    // Audio thread: fills both channels with frames samples.
    void process(double* left, double* right, int frames);

    // UI thread: queue a command; false when the ring is full (the command is dropped).
    bool send(const RenderCommand& command) { return commands.push(command); }

    std::int32_t fadeSamples = 720;  // set by the owner before audio starts

    alignas(64) SpscRing<RenderCommand, kCommands> commands;
    alignas(64) SpscRing<const PreparedSource*, kRetired> retired;
    alignas(64) SpscRing<const FirKernel*, kKernelReturns> kernelReturns;

    // Audio-thread state; the UI thread may read it only while no audio thread runs.
    Voice voices[kVoices];
    const PreparedSource* pending[kPending] = {};
    const PreparedSource* sourceA = nullptr;
    const PreparedSource* sourceB = nullptr;
    float gainA = 1.0f, gainB = 1.0f;
    std::int64_t playhead = 0, playheadB = 0, offsetB = 0, loopStart = 0, loopEnd = 0;
    bool synced = true, playing = false, looping = false, mono = false;
    Role listenRole = kRoleA;
    ScopeTap* tap = nullptr;  // set by the owner; may be null
    ListeningFilterProcessor filterProcessor;

    // Written at the end of every block, read by the UI thread at any time.
    std::atomic<std::int64_t> publishedPlayhead{0};
    std::atomic<std::int64_t> publishedPlayheadB{0};
    std::atomic<bool> publishedPlaying{false};
    std::atomic<Role> publishedRole{kRoleA};

private:
    void drainCommands();
    void execute(const RenderCommand& c);
    void startVoice(Role role);
    void fadeOutRole(Role role);
    void retireLater(const PreparedSource* source);
    void releasePending();
    void tapFrame();
    void returnKernel(const FirKernel* kernel);
    std::int64_t positionOf(Role role) const;
};

// UI-thread side of the renderer: queues source commands and keeps every source alive until
// the renderer has handed it back.
class RendererHost {
public:
    explicit RendererHost(Renderer* r) : renderer(r) {}
    // Queues the source for the role; false (and no reference taken) when the ring is full.
    bool setSource(Role role, std::shared_ptr<const PreparedSource> source);
    // Drains the retired ring, dropping one reference per returned source.
    void collect();
    // collect(), then queue the command; false when it was dropped.
    bool send(const RenderCommand& command);
    // References held for a source (0 when none).
    int count(const PreparedSource* source) const;
    std::size_t held() const { return sources.size(); }

    Renderer* renderer;
    struct Entry {
        std::shared_ptr<const PreparedSource> source;
        std::int32_t count = 0;
    };
    std::map<const PreparedSource*, Entry> sources;
};

}  // namespace kelvane

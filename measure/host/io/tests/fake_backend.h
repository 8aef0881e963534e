/*
 * A test fills the public fields of the backend with systems and stream behaviour, runs the code
 * under test and then reads the records. The instances handed out by create() keep no stream
 * state: opening, starting, aborting and closing write through to the backend, so the records
 * outlive them. Frames move only in deliver(), which runs the audio callback on the caller's own
 * thread, from startStream() and from sleepFor() while the stream runs. An instance refers to the
 * backend and to its entry in `systems`, so that list must not be resized while one is alive.
 */
#pragma once
// Fabricated audio systems for the device and duplex tests: device lists as an audio system
// would report them, and a stream whose buffers are delivered while the caller sleeps on a
// virtual clock, so timing-dependent behaviour runs instantly and exactly.
#include "sk_io/audio_backend.h"

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sk_io_test {

using sk_io::DeviceInfo;

// Set on the thread that runs the audio callback while it runs; the duplex tests' global
// allocation functions count every allocation and release made meanwhile.
inline thread_local bool tInsideCallback = false;
// One counter for the whole program. Tests note its value before a call and compare afterwards.
inline std::atomic<long> gCallbackHeapCalls{0};

inline DeviceInfo device(std::uint32_t id, std::string name, std::uint32_t outs, std::uint32_t ins,
                         std::uint32_t current = 48000, std::uint32_t preferred = 48000, bool defOut = false,
                         bool defIn = false) {
    DeviceInfo d;
    d.id = id;
    d.name = std::move(name);
    d.outputChannels = outs;
    d.inputChannels = ins;
    d.currentSampleRate = current;
    d.preferredSampleRate = preferred;
    // The same three rates for each device, whatever its current and preferred rate are.
    d.sampleRates = {44100, 48000, 96000};
    d.isDefaultOutput = defOut;
    d.isDefaultInput = defIn;
    return d;
}

class FakeBackend : public sk_io::AudioBackend {
public:
    struct System {
        RtAudio::Api api;
        std::string name;
        std::vector<DeviceInfo> devices;
        bool fails = false;  // creating the instance throws
    };
    std::vector<System> systems;

    // Stream behaviour.
    std::string openError, startError;
    // An upper limit, since the last block of a delivery may be shorter: 480 frames arrive as 256
    // and 224. Must be at least 1, or deliver() would not advance.
    unsigned callbackFrames = 256;                  // frames per callback
    std::uint64_t stallAfter = UINT64_MAX;          // frames delivered before the stream stops delivering
    std::set<int> statusOnCallback;                 // callback numbers that report an overflow
    // By default the first channel carries the stream frame number and the others its negative, so
    // a recorded sample tells both its time and, from frame 1 on, whether it came from the first
    // channel.
    std::function<float(std::uint64_t frame, unsigned channel)> input = [](std::uint64_t f, unsigned c) {
        return c == 0 ? float(f) : -float(f);
    };
    // With enough frames here the callback has seen the whole signal before the caller starts to
    // wait.
    std::uint64_t deliverOnStart = 0;  // frames delivered inside startStream

    // What happened.
    int opens = 0, starts = 0, aborts = 0, closes = 0;
    bool streamOpen = false, streamRunning = false;
    sk_io::StreamChannels lastOut, lastIn;
    std::uint32_t lastRate = 0, lastBuffer = 0;
    std::string lastName;
    std::vector<std::vector<float>> played;  // per output channel, every frame delivered
    std::chrono::milliseconds elapsed{0};    // virtual time since construction
    int callbacks = 0;

    std::vector<RtAudio::Api> compiledApis() override {
        std::vector<RtAudio::Api> apis;
        for (auto& s : systems) apis.push_back(s.api);
        return apis;
    }
    std::string apiDisplayName(RtAudio::Api api) override {
        for (auto& s : systems)
            if (s.api == api) return s.name;
        return "?";
    }
    std::unique_ptr<sk_io::AudioApi> create(RtAudio::Api api) override;
    // Starts at the clock's epoch and moves only in sleepFor(), so a wait loop that does not sleep
    // would see no time pass.
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + elapsed; }
    void sleepFor(std::chrono::milliseconds d) override {
        elapsed += d;
        // Delivers as many frames as the sleep would have taken: 10 ms at 48000 give 480, at 44100
        // give 441. The division drops a remainder, so 1 ms at 44100 gives 44.
        if (streamRunning) deliver(std::uint64_t(lastRate) * d.count() / 1000);
    }

    void deliver(std::uint64_t frames) {
        while (frames > 0 && streamRunning && delivered_ < stallAfter) {
            // The smallest of the three limits. A stall point in the middle of a block cuts that
            // block short, so exactly `stallAfter` frames are delivered in total.
            const unsigned n = unsigned(std::min<std::uint64_t>({frames, callbackFrames, stallAfter - delivered_}));
            // Both buffers are interleaved. The output starts as zeros, so whatever the callback
            // leaves untouched is recorded as silence.
            std::vector<float> out(std::size_t(n) * lastOut.nChannels), in(std::size_t(n) * lastIn.nChannels);
            for (unsigned i = 0; i < n; ++i)
                for (unsigned c = 0; c < lastIn.nChannels; ++c) in[i * lastIn.nChannels + c] = input(delivered_ + i, c);
            // Callbacks are numbered from 0 over the life of the backend, so {0} marks the very
            // first buffer.
            const RtAudioStreamStatus status = statusOnCallback.count(callbacks) ? RTAUDIO_INPUT_OVERFLOW : 0;
            ++callbacks;
            // The flag encloses the callback alone. The buffers above and the recording below use
            // the heap too and must stay outside, or they would be counted against the callback.
            tInsideCallback = true;
            callback_(out.data(), in.data(), n, 0, status, user_);
            tInsideCallback = false;
            played.resize(lastOut.nChannels);
            for (unsigned i = 0; i < n; ++i)
                for (unsigned c = 0; c < lastOut.nChannels; ++c) played[c].push_back(out[i * lastOut.nChannels + c]);
            // Opening or closing a stream does not reset this, so frame numbers and the stall
            // point run on from one stream to the next on the same backend.
            delivered_ += n;
            frames -= n;
        }
    }

private:
    friend class FakeApi;
    RtAudioCallback callback_ = nullptr;
    void* user_ = nullptr;
    std::uint64_t delivered_ = 0;
};

class FakeApi : public sk_io::AudioApi {
public:
    FakeApi(FakeBackend& b, const FakeBackend::System& s) : b_(b), s_(s) {}
    std::vector<std::uint32_t> getDeviceIds() override {
        std::vector<std::uint32_t> ids;
        for (auto& d : s_.devices) ids.push_back(d.id);
        return ids;
    }
    DeviceInfo getDeviceInfo(std::uint32_t id) override {
        for (auto& d : s_.devices)
            if (d.id == id) return d;
        throw std::runtime_error("no such device");
    }
    std::string openStream(const sk_io::StreamChannels& out, const sk_io::StreamChannels& in, std::uint32_t rate,
                           std::uint32_t& bufferFrames, RtAudioCallback cb, void* user,
                           const std::string& name) override {
        // The request is recorded before the error is looked at, so a refused open still counts
        // and shows what was asked for.
        ++b_.opens;
        b_.lastOut = out;
        b_.lastIn = in;
        b_.lastRate = rate;
        // The wanted size is granted unchanged, but it does not set the size of the blocks;
        // `callbackFrames` does.
        b_.lastBuffer = bufferFrames;
        b_.lastName = name;
        if (!b_.openError.empty()) return b_.openError;
        b_.callback_ = cb;
        b_.user_ = user;
        b_.streamOpen = true;
        return {};
    }
    std::string startStream() override {
        ++b_.starts;
        // A refused start leaves the stream open, so the caller still has to close it.
        if (!b_.startError.empty()) return b_.startError;
        // Must be set before delivering, because deliver() does nothing while the stream is not
        // running.
        b_.streamRunning = true;
        b_.deliver(b_.deliverOnStart);
        return {};
    }
    bool isStreamOpen() override { return b_.streamOpen; }
    bool isStreamRunning() override { return b_.streamRunning; }
    void abortStream() override {
        ++b_.aborts;
        b_.streamRunning = false;
    }
    void closeStream() override {
        // Counts even when nothing is open, so a needless close shows in the tests.
        ++b_.closes;
        b_.streamOpen = false;
        b_.streamRunning = false;
    }

private:
    FakeBackend& b_;
    const FakeBackend::System& s_;
};

// Defined down here because make_unique needs the complete FakeApi. The first entry with this API
// wins; a system marked as failing and an unknown API both throw.
inline std::unique_ptr<sk_io::AudioApi> FakeBackend::create(RtAudio::Api api) {
    for (auto& s : systems) {
        if (s.api != api) continue;
        if (s.fails) throw std::runtime_error("audio system refuses");
        return std::make_unique<FakeApi>(*this, s);
    }
    throw std::runtime_error("not compiled");
}

}  // namespace sk_io_test

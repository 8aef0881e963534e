/*
 * Plays one or two signals through a duplex stream while recording the returns frame by frame.
 * Both public entry points lead to run, which checks the route and rate, opens a stream and then
 * polls until the callback reports the end, the caller cancels or a deadline passes. The callback
 * and the waiting thread share one Transfer record on run's stack, so the stream must be gone
 * before that record is. Failures are thrown as exceptions, and the stream is closed before they
 * leave run.
 */
#include "sk_io/duplex.h"

#include "sk_io/audio_backend.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace sk_io {

namespace {

// Shared with the audio callback for one call. The worker leaves the vectors alone until
// the stream is stopped; the callback only reads and writes them and sets the flags.
struct Transfer {
    const double* playLeft = nullptr;
    const double* playRight = nullptr;  // none: the left signal on every output
    double* recordLeft = nullptr;
    double* recordRight = nullptr;  // none: one recording only
    // Frames of silence sent before the signal; input arriving during them is discarded.
    std::uint64_t preRoll = 0;
    std::uint64_t length = 0;
    // Frames handled since the stream started, pre-roll included. Only the callback advances it.
    std::uint64_t position = 0;
    unsigned outChannels = 1;
    unsigned inChannels = 1;
    std::atomic<bool> done{false};
    std::atomic<bool> dropout{false};
};

int audioCallback(void* outputBuffer, void* inputBuffer, unsigned int frames, double, RtAudioStreamStatus status,
                  void* userData) {
    auto& t = *static_cast<Transfer*>(userData);
    // Set once and not cleared, so a single bad block spoils the whole take. Relaxed order is
    // enough because the flag publishes no other data.
    if (status != 0) t.dropout.store(true, std::memory_order_relaxed);
    auto* out = static_cast<float*>(outputBuffer);
    const auto* in = static_cast<const float*>(inputBuffer);
    for (unsigned i = 0; i < frames; ++i) {
        const std::uint64_t p = t.position + i;
        // The first test keeps the unsigned subtraction from wrapping. With preRoll 14400 and
        // length 48000, frames 14400 to 62399 are inside and k runs from 0 to 47999.
        const bool inside = p >= t.preRoll && p - t.preRoll < t.length;
        const std::uint64_t k = inside ? p - t.preRoll : 0;
        if (out) {
            float* frame = out + std::size_t(i) * t.outChannels;
            for (unsigned c = 0; c < t.outChannels; ++c) {
                double v = 0;
                if (inside) v = (c == 1 && t.playRight) ? t.playRight[k] : t.playLeft[k];
                frame[c] = float(v);
            }
        }
        if (inside && in) {
            const float* frame = in + std::size_t(i) * t.inChannels;
            t.recordLeft[k] = frame[0];
            // With a single input channel the right recording gets the same sample as the left.
            if (t.recordRight) t.recordRight[k] = t.inChannels >= 2 ? frame[1] : frame[0];
        }
    }
    t.position += frames;
    // Release pairs with the acquire loads in run: once the worker sees done, the samples recorded
    // up to here are visible to it. Later callbacks find no frame inside and output silence.
    if (t.position >= t.preRoll + t.length) t.done.store(true, std::memory_order_release);
    return 0;  // keep going: the worker stops the stream
}

// Stops and closes the stream on every way out, before the transfer record goes away.
struct StreamGuard {
    AudioApi& api;
    ~StreamGuard() {
        // Aborting rather than draining drops output still queued, so a cancelled measurement
        // falls silent promptly. Closing comes second and also covers a stream that opened but did
        // not start.
        if (api.isStreamRunning()) api.abortStream();
        if (api.isStreamOpen()) api.closeStream();
    }
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

RtDuplex::RtDuplex(Settings settings_, std::uint32_t sendChannel_, std::uint32_t sendCount_,
                   std::uint32_t returnChannel_, std::uint32_t returnCount_, AudioBackend* backend_)
    : settings(std::move(settings_)),
      sendChannel(sendChannel_),
      sendCount(sendCount_),
      returnChannel(returnChannel_),
      returnCount(returnCount_),
      backend(backend_) {}

void RtDuplex::playRecord(const std::vector<double>& play, std::vector<double>& recording, double sampleRate,
                          const kelvane::Cancel& cancel) {
    run(play, nullptr, recording, nullptr, sampleRate, cancel);
}

void RtDuplex::playRecordStereo(const std::vector<double>& playLeft, const std::vector<double>& playRight,
                                std::vector<double>& recordingLeft, std::vector<double>& recordingRight,
                                double sampleRate, const kelvane::Cancel& cancel) {
    const bool bothSends = sendCount >= 2;
    // The callback reads the right signal at every index of the left one.
    if (bothSends && playRight.size() != playLeft.size())
        throw std::length_error("Left and right play signals differ in length");
    const bool bothReturns = returnCount > 1;
    run(playLeft, bothSends ? &playRight : nullptr, recordingLeft, bothReturns ? &recordingRight : nullptr,
        sampleRate, cancel);
    // With one return the right result is a copy of the left, so callers get two equally long
    // recordings either way.
    if (!bothReturns) recordingRight = recordingLeft;
}

std::string RtDuplex::describe() const {
    return settings.driver + ": " + settings.output + " " + sendLabel(sendChannel, sendCount) + " -> " +
           settings.input + " " + returnLabel(returnChannel, returnCount);
}

void RtDuplex::run(const std::vector<double>& playLeft, const std::vector<double>* playRight,
                   std::vector<double>& recordLeft, std::vector<double>* recordRight, double sampleRate,
                   const kelvane::Cancel& cancel) {
    AudioBackend& system = backend ? *backend : rtAudioBackend();

    // Everything that can be told before a stream opens.
    const std::vector<Driver> drivers = listDrivers(system);
    // resolve overwrites names with what it found. Working on a copy keeps the user's names in
    // settings for the comparisons below.
    Settings chosen = settings;
    const Driver* driver = nullptr;
    const Device* output = nullptr;
    const Device* input = nullptr;
    if (!resolve(drivers, chosen, driver, output, input))
        fail("Audio interface not available: choose one under Audio I/O");
    // resolve falls back to a default device when the named one is absent. Measuring through a
    // different interface would give a wrong result unnoticed, so a named device must match
    // exactly; an empty name accepts the fallback.
    if (!settings.output.empty() && output->name != settings.output)
        fail("Audio device \"" + settings.output + "\" not found: check Audio I/O");
    if (!settings.input.empty() && input->name != settings.input)
        fail("Audio device \"" + settings.input + "\" not found: check Audio I/O");
    // Widened to 64 bits so that a huge channel index cannot wrap and pass. A send starting at
    // channel 2 with two channels needs at least 4 outputs.
    if (std::uint64_t(output->outputs) < std::uint64_t(sendChannel) + sendCount)
        fail("Send " + sendLabel(sendChannel, sendCount) + " does not exist on " + output->name);
    const std::uint32_t inCount = returnCount < 2 ? 1 : 2;
    if (std::uint64_t(input->inputs) < std::uint64_t(returnChannel) + inCount)
        fail("Return " + returnLabel(returnChannel, inCount) + " does not exist on " + input->name);
    // A rate below 1 Hz would make the pre-roll and the deadline meaningless.
    if (!(sampleRate >= 1) || std::trunc(sampleRate) != double(settings.rate))
        fail("Measurement sample rate differs from Audio I/O");
    const auto wholeRate = std::uint32_t(std::trunc(sampleRate));
    // Applies only when the rate was taken from the device. A device rate of 0 is unknown and
    // cannot contradict it.
    if (settings.rateFromDevice && output->rate != 0 && output->rate != wholeRate)
        fail("The interface's sample rate changed: detect the latency again");

    std::unique_ptr<AudioApi> api;
    try {
        api = system.create(driver->api);
    } catch (const std::exception& e) {
        fail("Cannot open " + driver->name + " stream: " + e.what());
    }
    StreamChannels out{output->id, sendCount, sendChannel};
    StreamChannels in{input->id, inCount, returnChannel};

    // Sized before their data pointers go into the transfer record. Resizing either vector while
    // the stream runs would leave the callback writing to freed memory.
    recordLeft.assign(playLeft.size(), 0.0);
    if (recordRight) recordRight->assign(playLeft.size(), 0.0);
    Transfer t;
    t.playLeft = playLeft.data();
    t.playRight = playRight ? playRight->data() : nullptr;
    t.recordLeft = recordLeft.data();
    t.recordRight = recordRight ? recordRight->data() : nullptr;
    // 0.3 seconds, which is 14400 frames at 48000 Hz.
    t.preRoll = std::uint64_t(0.3 * sampleRate);
    t.length = playLeft.size();
    t.position = 0;
    t.outChannels = sendCount;
    t.inChannels = inCount;

    bool cancelled = false, timedOut = false;
    {
        // Declared after t and in an inner block, so the stream is closed before t is destroyed
        // and before the flags are judged below, also when opening or starting fails.
        StreamGuard guard{*api};
        // A copy, because the audio system may change the value it is given. The callback goes by
        // the frame count of each call instead.
        std::uint32_t frames = settings.buffer;
        std::string error = api->openStream(out, in, settings.rate, frames, audioCallback, &t, "KV Strakel");
        if (!error.empty()) fail("Cannot open " + driver->name + " stream: " + error);
        error = api->startStream();
        if (!error.empty()) fail("Cannot start audio: " + error);

        if (!t.done.load(std::memory_order_acquire)) {
            // 48000 signal frames plus 14400 of pre-roll at 48000 Hz give 1300 ms, so with the 5
            // extra seconds the wait ends after about 6.3 s.
            const auto expectedMs = std::uint64_t(double(t.length + t.preRoll) * 1000.0 / sampleRate);
            const auto deadline = system.now() + std::chrono::milliseconds(expectedMs) + std::chrono::seconds(5);
            for (;;) {
                if (cancel && cancel()) {
                    cancelled = true;
                    break;
                }
                if (system.now() > deadline) {
                    timedOut = true;
                    break;
                }
                system.sleepFor(std::chrono::milliseconds(10));
                // Checked straight after the sleep, ahead of the next cancel and deadline tests,
                // so a take that completed meanwhile still counts.
                if (t.done.load(std::memory_order_acquire)) break;
            }
        }
    }

    // Cancelling and time-out come before the dropout, so a take that did not finish is reported
    // by what ended it.
    if (cancelled) fail("Measurement cancelled");
    if (timedOut) fail("Audio interface stopped delivering audio");
    if (t.dropout.load()) fail("Audio dropout during the measurement: raise the buffer size under Audio I/O and repeat");
}

namespace {
// Not owned. It is atomic, so registering and reading may happen on different threads.
std::atomic<AppAudioHost*> gAppHost{nullptr};
}

void setAppAudioHost(AppAudioHost* host) { gAppHost.store(host); }
AppAudioHost* appAudioHost() { return gAppHost.load(); }

void suspendAppAudio() {
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // host is unregistered in between. That does not extend the host's lifetime.
    if (AppAudioHost* host = gAppHost.load()) host->CloseAudio();
}

void resumeAppAudio() {
    if (AppAudioHost* host = gAppHost.load()) (void)host->TryToChangeAudio();
}

}  // namespace sk_io

// RtAudio 5.2 behind the backend interface.
#include "sk_io/audio_backend.h"

#include <thread>

namespace sk_io {

// Blocks the calling thread in real time. A backend with a clock of its own overrides this
// together with now(), so waiting and timing stay in step.
void AudioBackend::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {

// Holds one RtAudio object and so at most one stream. Opening and starting turn an RtAudioError
// into text, where an empty string means success; the device queries let exceptions through to the
// caller.
class RtApiInstance final : public AudioApi {
public:
    // RtAudio 5 would otherwise print its warnings to stderr.
    explicit RtApiInstance(RtAudio::Api api) : audio_(api) { audio_.showWarnings(false); }
    // An exception leaving a destructor ends the program, so whatever closing the stream throws
    // stops here.
    ~RtApiInstance() override {
        try {
            if (audio_.isStreamOpen()) audio_.closeStream();
        } catch (...) {
        }
    }

    // RtAudio 5 numbers its devices 0..count-1; that index is the ID.
    std::vector<std::uint32_t> getDeviceIds() override {
        std::vector<std::uint32_t> ids;
        const unsigned count = audio_.getDeviceCount();
        for (unsigned i = 0; i < count; ++i) ids.push_back(i);
        return ids;
    }

    DeviceInfo getDeviceInfo(std::uint32_t id) override {
        RtAudio::DeviceInfo rt = audio_.getDeviceInfo(id);
        DeviceInfo info;
        info.id = id;
        if (!rt.probed) return info;  // no name: left out by the caller
        info.name = rt.name;
        info.outputChannels = rt.outputChannels;
        info.inputChannels = rt.inputChannels;
        info.isDefaultOutput = rt.isDefaultOutput;
        info.isDefaultInput = rt.isDefaultInput;
        info.sampleRates.assign(rt.sampleRates.begin(), rt.sampleRates.end());
        info.currentSampleRate = 0;  // RtAudio 5 does not report the running rate
        info.preferredSampleRate = rt.preferredSampleRate;
        return info;
    }

    std::string openStream(const StreamChannels& output, const StreamChannels& input, std::uint32_t rate,
                           std::uint32_t& bufferFrames, RtAudioCallback callback, void* userData,
                           const std::string& streamName) override {
        RtAudio::StreamParameters out;
        out.deviceId = output.deviceId;
        out.nChannels = output.nChannels;
        out.firstChannel = output.firstChannel;
        RtAudio::StreamParameters in;
        in.deviceId = input.deviceId;
        in.nChannels = input.nChannels;
        in.firstChannel = input.firstChannel;
        RtAudio::StreamOptions options;
        // Without the non-interleaved flag RtAudio hands the callback interleaved buffers: with
        // two channels, frame 0 left, frame 0 right, frame 1 left and so on.
        options.flags = 0;
        options.streamName = streamName;
        // RtAudio reads the wanted buffer size from this variable and writes back the size it
        // really uses. The caller's value is replaced only once the stream is open, so a refused
        // open leaves it as it was.
        unsigned frames = bufferFrames;
        try {
            // A side without channels is no side: RtAudio refuses parameters with none.
            audio_.openStream(out.nChannels ? &out : nullptr, in.nChannels ? &in : nullptr, RTAUDIO_FLOAT32, rate, &frames, callback, userData, &options, nullptr);
        } catch (const RtAudioError& e) {
            return errorText(e);
        }
        bufferFrames = frames;
        return {};
    }

    std::string startStream() override {
        try {
            audio_.startStream();
        } catch (const RtAudioError& e) {
            return errorText(e);
        }
        return {};
    }

    bool isStreamOpen() override { return audio_.isStreamOpen(); }
    bool isStreamRunning() override { return audio_.isStreamRunning(); }

    // Aborting drops output that is still queued, where RtAudio's stopStream would play it out
    // first. A failure is not reported: the caller gets no sign of it.
    void abortStream() override {
        try {
            audio_.abortStream();
        } catch (const RtAudioError&) {
        }
    }

    // Swallows errors like abortStream(), so it can run during cleanup without hiding the error
    // that led there.
    void closeStream() override {
        try {
            audio_.closeStream();
        } catch (const RtAudioError&) {
        }
    }

private:
    // An empty message would read as success to callers of openStream() and startStream(), so it
    // is replaced by a fixed text.
    static std::string errorText(const RtAudioError& e) {
        std::string text = e.getMessage();
        return text.empty() ? "unknown error" : text;
    }
    RtAudio audio_;
};

class RtBackend final : public AudioBackend {
public:
    std::vector<RtAudio::Api> compiledApis() override {
        std::vector<RtAudio::Api> apis;
        RtAudio::getCompiledApi(apis);
        return apis;
    }
    std::string apiDisplayName(RtAudio::Api api) override { return RtAudio::getApiDisplayName(api); }
    std::unique_ptr<AudioApi> create(RtAudio::Api api) override { return std::make_unique<RtApiInstance>(api); }
};

}  // namespace

// The backend is built on the first call, which C++ makes thread-safe, and lives until the program
// exits, so the reference stays valid for callers that keep it.
AudioBackend& rtAudioBackend() {
    static RtBackend backend;
    return backend;
}

}  // namespace sk_io

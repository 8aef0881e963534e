#pragma once
// The one place that talks to the audio library. RtAudio 5.2 reports devices by index,
// has no current-rate field and throws its errors; this layer gives the rest of the code
// device IDs, a current rate (0 when unknown) and error texts, and the clock the duplex
// stream waits on. Tests put fabricated devices and streams behind the same interface.
#include <RtAudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sk_io {

struct DeviceInfo {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t outputChannels = 0;
    std::uint32_t inputChannels = 0;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
    std::vector<std::uint32_t> sampleRates;
    std::uint32_t currentSampleRate = 0;  // 0: the audio system does not say
    std::uint32_t preferredSampleRate = 0;
};

struct StreamChannels {
    std::uint32_t deviceId = 0;
    std::uint32_t nChannels = 0;
    std::uint32_t firstChannel = 0;
};

// One instance of one audio system: its devices and at most one stream.
class AudioApi {
public:
    virtual ~AudioApi() = default;
    // Both may throw when the audio system fails.
    virtual std::vector<std::uint32_t> getDeviceIds() = 0;
    virtual DeviceInfo getDeviceInfo(std::uint32_t id) = 0;
    // A stream of interleaved 32-bit float samples: duplex, or output or input only when
    // the other side has no channels. Each returns the audio system's error text, empty on
    // success. `bufferFrames` may be changed by the audio system.
    virtual std::string openStream(const StreamChannels& output, const StreamChannels& input, std::uint32_t rate,
                                   std::uint32_t& bufferFrames, RtAudioCallback callback, void* userData,
                                   const std::string& streamName) = 0;
    virtual std::string startStream() = 0;
    virtual bool isStreamOpen() = 0;
    virtual bool isStreamRunning() = 0;
    virtual void abortStream() = 0;
    virtual void closeStream() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::vector<RtAudio::Api> compiledApis() = 0;
    virtual std::string apiDisplayName(RtAudio::Api api) = 0;
    // Without an error callback and with warnings off. May throw.
    virtual std::unique_ptr<AudioApi> create(RtAudio::Api api) = 0;
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    virtual void sleepFor(std::chrono::milliseconds duration);
};

// The machine's audio systems through RtAudio.
AudioBackend& rtAudioBackend();

}  // namespace sk_io

#pragma once
// Playing a test signal out of the chosen interface's sends and recording its returns over
// the same sample frames, in one duplex stream opened for each call.
#include "kelvane/hardware.h"
#include "sk_io/devices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sk_io {

class RtDuplex final : public kelvane::AudioDuplex {
public:
    Settings settings;
    std::uint32_t sendChannel = 0;    // 0-based first output channel of the send
    std::uint32_t sendCount = 1;      // 1 or 2
    std::uint32_t returnChannel = 0;  // 0-based first input channel of the return
    std::uint32_t returnCount = 1;    // below 2 counts as 1, 2 or more as 2
    // Where devices, streams and the clock come from; null: the machine's (RtAudio).
    AudioBackend* backend = nullptr;

    RtDuplex() = default;
    RtDuplex(Settings settings, std::uint32_t sendChannel, std::uint32_t sendCount, std::uint32_t returnChannel,
             std::uint32_t returnCount, AudioBackend* backend = nullptr);

    void playRecord(const std::vector<double>& play, std::vector<double>& recording, double sampleRate,
                    const kelvane::Cancel& cancel) override;
    void playRecordStereo(const std::vector<double>& playLeft, const std::vector<double>& playRight,
                          std::vector<double>& recordingLeft, std::vector<double>& recordingRight, double sampleRate,
                          const kelvane::Cancel& cancel) override;
    // "<driver>: <output> Out 1/2 -> <input> In 3"
    std::string describe() const override;

private:
    void run(const std::vector<double>& playLeft, const std::vector<double>* playRight,
             std::vector<double>& recordLeft, std::vector<double>* recordRight, double sampleRate,
             const kelvane::Cancel& cancel);
};

// The app's own audio stream, which must let go of the interface while a route plays. The
// app host registers itself here when it starts; without one both calls do nothing.
class AppAudioHost {
public:
    virtual ~AppAudioHost() = default;
    // Stops and closes the app's stream.
    virtual void CloseAudio() = 0;
    // Opens and starts it again from the app's audio settings.
    virtual bool TryToChangeAudio() = 0;
};

// Registers the app host (null: none). The host must stay alive until it is unregistered.
void setAppAudioHost(AppAudioHost* host);
AppAudioHost* appAudioHost();

void suspendAppAudio();
void resumeAppAudio();

}  // namespace sk_io

// The device layer behind the analyzer's AUDIO tab: facts about an input device found by its
// name, answered by a backend. On Linux the backend answers from what the app host's audio
// library last probed on the UI thread (it is not thread-safe and cannot probe the device its
// stream holds): names, channel counts and standard rates; a nominal rate only where the audio
// system fixes it (JACK), else 0. Clock sources, channel names and setting the rate or clock
// are not available and give their empty values or false. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_audiodev {

struct ClockSources {
  std::vector<std::string> names;
  std::vector<uint32_t> ids;
  int32_t current = -1;  // index into ids, -1 when unknown
};

// One device as the audio system last described it.
struct Device {
  std::string name;
  int32_t inputChannels = 0;
  std::vector<std::pair<double, double>> rateRanges;  // (minimum, maximum) Hz
  double nominalRate = 0;                             // 0: the audio system does not fix one
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The devices in the audio system's order. May be called from the poller thread.
  virtual std::vector<Device> Devices() = 0;
};

// The backend every call below asks; none: every answer is empty.
void SetBackend(std::shared_ptr<Backend> backend);

// Spaces and tabs removed from both ends.
std::string Trim(std::string_view text);

double NominalRate(const std::string& device);
// 44100 .. 192000 that lie inside a reported range widened by 1 Hz on both sides.
std::vector<double> NominalRates(const std::string& device);
bool SetNominalRate(const std::string& device, double rate);
ClockSources Clocks(const std::string& device);
bool SetClock(const std::string& device, uint32_t id);
// Exactly `count` names (none when count is not above 0); "" where the device has none.
std::vector<std::string> InputChannelNames(const std::string& device, int count);
// Nothing to keep awake on Linux: a hidden window does not slow the process down.
void KeepRunningInBackground();

}  // namespace kelvane_audiodev

namespace kelvane_sysaudio {
// No system-audio source on this platform.
inline void* Create() { return nullptr; }
inline void Destroy() {}
}  // namespace kelvane_sysaudio

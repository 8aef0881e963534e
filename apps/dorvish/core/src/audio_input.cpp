// The audio follower's view of the app host, and the device layer's answers taken from what
// the host's audio library last probed on the UI thread.
#include "dorvish/audio_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "iplug/IPlugAPPHost.h"

namespace spectrum {
namespace {
iplug::IPlugAPPHost* Host() { return iplug::IPlugAPPHost::sInstance.get(); }
}  // namespace

bool HostAudioView::Exists() const { return Host() != nullptr; }
bool HostAudioView::Running() const { return Host() && Host()->IsAudioRunning(); }
std::string HostAudioView::InputDevice() const { return Host() ? Host()->GetSettings().inputDevice : std::string(); }
int32_t HostAudioView::FirstInput() const { return Host() ? int32_t(Host()->GetSettings().in1) : 1; }
double HostAudioView::StreamRate() const { return Host() ? Host()->GetSampleRate() : 0; }
std::string HostAudioView::LastError() const { return Host() ? Host()->GetLastAudioError() : std::string(); }
std::vector<std::string> HostAudioView::InputNames() const {
  return Host() ? Host()->GetAudioInputNames() : std::vector<std::string>();
}
int32_t HostAudioView::InputChannels(const std::string& name) const {
  return Host() ? Host()->GetAudioInputChannels(name.c_str()) : 0;
}
bool HostAudioView::SelectInput(const std::string& name, unsigned firstChannel) {
  return Host() && Host()->SelectAudioInput(name.c_str(), firstChannel);
}
bool HostAudioView::Reopen() { return Host() && Host()->TryToChangeAudio(); }
bool HostAudioView::ReopenAt(double rate) {
  if (!Host() || !(rate >= 1 && rate <= 1e6)) return false;
  uint32_t& chosen = Host()->GetSettings().rate;
  const uint32_t before = chosen, wanted = uint32_t(std::lround(rate));
  chosen = wanted;
  // A rate the stream did not open at is not kept for the next start.
  const bool ok = Host()->TryToChangeAudio() && Host()->IsAudioRunning() && Host()->GetSampleRate() == wanted;
  if (!ok) chosen = before;
  Host()->UpdateINI();
  return ok;
}

std::vector<kelvane_audiodev::Device> HostProbe::Devices() {
  std::lock_guard lock(mutex);
  return devices;
}

void HostProbe::Update(const std::vector<sk_io::DeviceInfo>& probed, const std::string& driver,
                       const sk_io::DeviceInfo* output) {
  std::string lower = driver;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Only JACK fixes the rate of its devices; elsewhere the stream chooses it.
  const bool fixedRate = lower.find("jack") != std::string::npos;
  std::lock_guard lock(mutex);
  if (driver != listedDriver) listed.clear();
  listedDriver = driver;
  // A device held by the running stream may not answer a probe: keep what it said before.
  auto rememberRates = [&](const sk_io::DeviceInfo& info) {
    if (!info.sampleRates.empty()) listed[info.name] = info.sampleRates;
    const auto known = listed.find(info.name);
    return known == listed.end() ? std::vector<uint32_t>() : known->second;
  };
  // The stream opens only at rates its output device takes too (one that lists none takes any).
  const std::vector<uint32_t> outputRates = output ? rememberRates(*output) : std::vector<uint32_t>();
  std::vector<kelvane_audiodev::Device> fresh;
  for (const sk_io::DeviceInfo& info : probed) {
    if (info.inputChannels == 0) continue;
    kelvane_audiodev::Device d;
    d.name = info.name;
    d.inputChannels = int32_t(info.inputChannels);
    for (uint32_t r : rememberRates(info))
      if (outputRates.empty() || std::find(outputRates.begin(), outputRates.end(), r) != outputRates.end())
        d.rateRanges.emplace_back(r, r);
    if (fixedRate) d.nominalRate = info.currentSampleRate ? info.currentSampleRate : info.preferredSampleRate;
    if (info.sampleRates.empty() && d.nominalRate == 0)
      for (const auto& old : devices)
        if (old.name == d.name) d.nominalRate = old.nominalRate;
    fresh.push_back(std::move(d));
  }
  devices = std::move(fresh);
}

}  // namespace spectrum

// The app host as the audio follower sees it (iplug::IPlugAPPHost::sInstance; every answer is
// empty without a host), and the device layer's backend fed from the host's audio library.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dorvish/audiodev.h"
#include "dorvish/device_follow.h"
#include "sk_io/audio_backend.h"

namespace spectrum {

class HostAudioView final : public AudioHostView {
 public:
  bool Exists() const override;
  bool Running() const override;
  std::string InputDevice() const override;
  int32_t FirstInput() const override;
  double StreamRate() const override;
  std::string LastError() const override;
  std::vector<std::string> InputNames() const override;
  int32_t InputChannels(const std::string& name) const override;
  bool SelectInput(const std::string& name, unsigned firstChannel) override;
  bool Reopen() override;
  bool ReopenAt(double rate) override;
};

// Answers the poller thread from the last probe; Update runs on the UI thread.
class HostProbe final : public kelvane_audiodev::Backend {
 public:
  std::vector<kelvane_audiodev::Device> Devices() override;
  // `driver` is the audio system's name: a JACK device's current rate is its nominal rate.
  // `output` is the output device the stream uses (null: none): a device's rates are only
  // those the output takes too, as the stream opens at no other.
  void Update(const std::vector<sk_io::DeviceInfo>& probed, const std::string& driver,
              const sk_io::DeviceInfo* output = nullptr);

 private:
  std::mutex mutex;
  std::vector<kelvane_audiodev::Device> devices;
  std::map<std::string, std::vector<uint32_t>> listed;  // each device's last answered rates
  std::string listedDriver;                             // the audio system they belong to
};

}  // namespace spectrum

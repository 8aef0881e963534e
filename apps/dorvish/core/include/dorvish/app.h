// KV Dorvish's app object: the one instance the app host makes. The audio thread only turns
// each block into ring records for the analysis worker and zeroes the outputs; everything
// else (parameters, layout, session, health beat, window size requests) runs on the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dorvish/audio_input.h"
#include "dorvish/device_follow.h"
#include "dorvish/layout.h"
#include "dorvish/params.h"
#include "dorvish/worker.h"
#include "iplug/IPlugAPP.h"

namespace spectrum {
class RemoteDisplay;
// The app's configuration as the wrapper gets it.
iplug::Config DorvishConfig();
// FFT sizes that "FFT Size" indexes.
inline constexpr uint64_t kFftSizes[4] = {4096, 8192, 16384, 32768};
// "1.11" and the build's date and time ("Dec 17 2026 04:00:00").
extern const char* const kVersion;
const char* BuildDateTime();
}  // namespace spectrum

extern "C" void DorvishGraphicsLog(const char* line);

class SpectrumAnalyzer final : public iplug::IPlugAPP {
 public:
  explicit SpectrumAnalyzer(const iplug::InstanceInfo& info);
  ~SpectrumAnalyzer() override;

  void OnUIClose() override;
  void OnParamChange(int paramIdx) override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void OnIdle() override;
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void OnReset() override;

  // Writes the current state to the session file; silent on failure.
  void SaveSession();
  // A copy of the layout, taken under layoutMutex.
  spectrum_ui::ModuleLayout CopyLayout() const;

  // ---- audio input (UI thread)
  // The poller's latest device facts; empty (currentClock -1) without a poller.
  spectrum::DeviceInfo ReadDeviceInfo() const;
  // The AUDIO tab's status; `refreshDevices` probes the device list again.
  spectrum::AudioInputStatus ReadAudioInput(bool refreshDevices);
  void SelectAudioInput(const std::string& name, int firstInput);
  void SelectClock(int index);
  void SelectRate(double rate);
  void SelectAudioDriver(int) {}  // one audio library per platform here
  void OpenAsioPanel() {}
  // Reopens the stream when the device's rate and the stream's disagree, measures the rate at
  // which samples arrive and logs each change of the audio state once.
  void FollowDeviceRate(bool force);

  std::unique_ptr<spectrum::AnalysisWorker> worker;
  // The remote display over the worker; it goes before the worker does.
  std::unique_ptr<spectrum::RemoteDisplay> remote;
  std::atomic<int32_t> pendingWidth{0}, pendingHeight{0};
  int32_t channelFormat = 0;
  mutable std::mutex layoutMutex;
  spectrum_ui::ModuleLayout layout;
  std::atomic<uint64_t> framesReceived{0};
  std::shared_ptr<spectrum::DevicePoller> devicePoller;
  std::chrono::steady_clock::time_point lastSessionSave;

 private:
  void ProbeDevices();
  void ApplyEngineSettings();
  std::shared_ptr<spectrum::HostProbe> probe;
  spectrum::HostAudioView hostView;
  std::unique_ptr<spectrum::AudioFollower> audio;
  std::string probedDevice;
  std::chrono::steady_clock::time_point lastDeviceCheck;
  void BuildLayout(iplug::igraphics::IGraphics* g);
};

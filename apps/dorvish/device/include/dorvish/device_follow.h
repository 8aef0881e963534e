// The analyzer's audio input around the app host's stream: the device poller (a thread that
// asks the device layer once a second and on request), the AUDIO tab's status, the user's
// input, clock and rate choices, and FollowDeviceRate, which reopens the stream when the
// device's rate and the stream's disagree, measures the rate at which samples arrive and logs
// every change of the audio state once. UI thread, except DevicePoller::Run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spectrum {

struct DeviceInfo {
  std::string device;
  double nominalRate = 0;
  std::vector<std::string> clockNames;
  std::vector<std::string> channelNames;
  std::vector<uint32_t> clockIds;
  int32_t currentClock = -1;
  std::vector<double> rates;
  uint64_t generation = 0;
};

// Shared by its owner and its thread; every member is read and written under `mutex`.
struct DevicePoller {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool pending = false;
  bool finished = false;
  std::string device;
  int32_t channels = 0;
  DeviceInfo info;
  uint64_t generation = 0;

  // The thread's body: polls until `stop`, then sets `finished`.
  static void Run(std::shared_ptr<DevicePoller> self);
  // A new device or channel count is polled at once.
  void Request(const std::string& name, int32_t count);
  // Stops the thread; false when it did not confirm within 2 s.
  bool Finish();
  DeviceInfo Info();
};

struct AudioInputStatus {
  bool host = false;
  bool running = false;
  std::vector<std::string> devices;
  std::string device;
  int32_t channels = 0;
  int32_t firstInput = 1;
  double streamRate = 0;
  std::vector<std::string> clockNames;
  int32_t currentClock = -1;
  std::vector<std::string> channelNames;
  std::vector<double> rates;
  double arrivalRate = 0;
  std::string error;
  // Said in the tab while the stream runs at the rate it fell back to after a chosen rate
  // could not be opened; empty otherwise.
  std::string notice;
  std::vector<std::string> drivers;
  int32_t driver = -1;
  bool driverPanel = false;
};

// What the follower reads from and asks of the app host.
class AudioHostView {
 public:
  virtual ~AudioHostView() = default;
  virtual bool Exists() const = 0;
  virtual bool Running() const = 0;
  virtual std::string InputDevice() const = 0;
  virtual int32_t FirstInput() const = 0;
  virtual double StreamRate() const = 0;
  virtual std::string LastError() const = 0;
  virtual std::vector<std::string> InputNames() const = 0;
  virtual int32_t InputChannels(const std::string& name) const = 0;
  virtual bool SelectInput(const std::string& name, unsigned firstChannel) = 0;
  virtual bool Reopen() = 0;
  // Makes `rate` the stream's chosen rate and reopens the stream; true when it runs at that
  // rate, which the host's settings then keep. Otherwise the chosen rate stays as it was and
  // the stream may be stopped.
  virtual bool ReopenAt(double rate) = 0;
};

class AudioFollower {
 public:
  // `steadyNs`: the steady clock in nanoseconds (tests inject theirs).
  AudioFollower(AudioHostView& host, std::shared_ptr<DevicePoller> poller, const std::atomic<uint64_t>& framesReceived,
                std::function<int64_t()> steadyNs = nullptr);

  // Rates, clock sources and channel names are offered only where they mean something: rates
  // where the audio system leaves the rate to the stream (so a click reopens it at another),
  // clocks where the device has sources to choose, channel names where it has any.
  AudioInputStatus ReadAudioInput(bool refresh);
  void SelectAudioInput(const std::string& name, int firstInput);
  void SelectClock(int index);
  // Writes the device's rate where it can; else, when the audio system leaves the rate to the
  // stream, reopens the stream at that rate. When the stream does not run at it, the stream
  // goes back to the rate it ran at, which stays chosen, and the status says so.
  void SelectRate(double rate);
  void FollowDeviceRate(bool force);

 private:
  void Reopen(const std::string& name, double nominal, double stream, int64_t now);

  AudioHostView& host;
  std::shared_ptr<DevicePoller> poller;
  const std::atomic<uint64_t>& framesReceived;
  std::function<int64_t()> now;
  uint64_t measureFrames = 0;
  int64_t measureStart = 0;
  double measureRate = 0, lastArrival = 0, reportedArrival = 0;
  bool lastRunning = false;
  double lastRate = 0;
  std::string lastName, lastError;
  bool statusFirst = true;
  int32_t cachedChannels = 0;
  int64_t lastReopen = 0;
  int32_t mismatchCount = 0;
  uint64_t lastPollerGeneration = 0;
  // The rate the stream fell back to after a refused choice, and the notice that says so.
  double fallbackRate = 0;
  std::string notice;
};

}  // namespace spectrum

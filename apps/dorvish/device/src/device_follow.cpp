/*
 * Keeps the audio stream at its device's rate and gathers the audio status shown to the user. A
 * poller thread queries the device layer about once a second, or sooner on a new request, and
 * publishes the result under its mutex. The follower passes it the current device and reads back a
 * copy, so a status read does not wait for a slow query. FollowDeviceRate is meant to be called
 * repeatedly: it carries mismatch counts, the last logged state and the measuring window from call
 * to call.
 */
#include "dorvish/device_follow.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>

#include "dorvish/audiodev.h"
#include "dorvish/health.h"

namespace spectrum {

// Takes the shared pointer by value, so the poller outlives its owner while this thread runs, even
// after Finish has given up waiting. The mutex is released during the query, which lets Request
// and Info go on meanwhile.
void DevicePoller::Run(std::shared_ptr<DevicePoller> self) {
  std::unique_lock lock(self->mutex);
  while (!self->stop) {
    const std::string name = self->device;
    const int32_t count = self->channels;
    lock.unlock();
    DeviceInfo fresh;
    fresh.device = name;
    if (!name.empty()) {
      kelvane_health::BusyBegin("audio device query");
      fresh.nominalRate = kelvane_audiodev::NominalRate(name);
      kelvane_audiodev::ClockSources clocks = kelvane_audiodev::Clocks(name);
      fresh.clockNames = std::move(clocks.names);
      fresh.clockIds = std::move(clocks.ids);
      fresh.currentClock = clocks.current;
      fresh.channelNames = kelvane_audiodev::InputChannelNames(name, count);
      fresh.rates = kelvane_audiodev::NominalRates(name);
      kelvane_health::BusyEnd();
    }
    lock.lock();
    // Goes up on every pass, even when nothing changed or no device is named, so a reader can tell
    // a new poll from one it has already seen.
    fresh.generation = ++self->generation;
    self->info = std::move(fresh);
    // A Request made during the query finds nobody waiting on the condition. The pending flag
    // remembers it, so the wait ends at once instead of after a second.
    self->wake.wait_for(lock, std::chrono::seconds(1), [&] { return self->stop || self->pending; });
    self->pending = false;
  }
  self->finished = true;
  self->wake.notify_all();
}

void DevicePoller::Request(const std::string& name, int32_t count) {
  std::lock_guard lock(mutex);
  // ReadAudioInput calls this on each read; an unchanged request must not wake the thread, or
  // every read would cause a device query.
  if (name == device && count == channels) return;
  device = name;
  channels = count;
  pending = true;
  wake.notify_all();
}

bool DevicePoller::Finish() {
  std::unique_lock lock(mutex);
  stop = true;
  wake.notify_all();
  // False means Run did not end within 2 s, for example because a device query is still going on.
  return wake.wait_for(lock, std::chrono::seconds(2), [this] { return finished; });
}

DeviceInfo DevicePoller::Info() {
  std::lock_guard lock(mutex);
  return info;
}

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr int64_t kSecond = 1000000000;

// The device layer here cannot write a device's rate, so a device whose rate the audio system
// fixes (JACK: a nominal rate is known) keeps it; one without runs at whatever rate the stream
// is opened with.
bool RateCanChange(const DeviceInfo& info) { return info.nominalRate <= 0; }

// A rate as the tab's rate buttons label it (whole kHz without decimals, else one), in any
// locale.
std::string KHz(double rate) {
  char text[32];
  const double k = rate / 1000;
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, k, std::chars_format::fixed, std::fabs(k - std::round(k)) < 1e-9 ? 0 : 1);
  return (ec == std::errc() ? std::string(text, end) : std::string("?")) + " kHz";
}
}  // namespace

// The host and the frame counter are held by reference and must outlive the follower. The poller
// may be null, and an empty clock function selects the steady clock.
AudioFollower::AudioFollower(AudioHostView& host_, std::shared_ptr<DevicePoller> poller_,
                             const std::atomic<uint64_t>& framesReceived_, std::function<int64_t()> steadyNs)
    : host(host_), poller(std::move(poller_)), framesReceived(framesReceived_),
      now(steadyNs ? std::move(steadyNs) : std::function<int64_t()>(SteadyNs)) {}

AudioInputStatus AudioFollower::ReadAudioInput(bool refresh) {
  AudioInputStatus s;
  if (!host.Exists()) return s;
  s.host = true;
  s.running = host.Running();
  s.device = host.InputDevice();
  if (refresh) {
    s.devices = host.InputNames();
    s.channels = host.InputChannels(s.device);
    // Kept for reads without refresh, which skip listing the inputs and still need a channel count
    // for the poller's request.
    cachedChannels = s.channels;
  } else {
    s.channels = cachedChannels;
  }
  s.firstInput = host.FirstInput();
  s.streamRate = host.StreamRate();
  s.error = host.LastError();
  s.arrivalRate = s.running ? reportedArrival : 0;
  // The notice holds only while the stream runs at the rate it fell back to.
  if (!s.running || std::fabs(s.streamRate - fallbackRate) > 0.5) notice.clear();
  s.notice = notice;
  if (poller) {
    poller->Request(s.device, s.channels);
    DeviceInfo info = poller->Info();
    // Just after a device change the poller still holds the previous device's answer. The fields
    // below then stay empty until it catches up.
    if (info.device == s.device) {
      // Only what a click can change or what tells the user something is shown.
      if (!info.clockIds.empty()) {
        s.clockNames = std::move(info.clockNames);
        s.currentClock = info.currentClock;
      }
      if (std::any_of(info.channelNames.begin(), info.channelNames.end(), [](const std::string& n) { return !n.empty(); }))
        s.channelNames = std::move(info.channelNames);
      if (RateCanChange(info)) s.rates = std::move(info.rates);
    }
  }
  return s;
}

void AudioFollower::SelectAudioInput(const std::string& name, int firstInput) {
  notice.clear();
  const int first = firstInput < 2 ? 1 : firstInput;
  kelvane_health::Log("input chosen: %s, inputs %d/%d", name.c_str(), first, first + 1);
  host.SelectInput(name, unsigned(first));
}

void AudioFollower::SelectClock(int index) {
  const std::string name = host.InputDevice();
  const kelvane_audiodev::ClockSources clocks = kelvane_audiodev::Clocks(name);
  // The index is checked against a fresh list, so a choice made from an outdated status cannot
  // reach past its end.
  if (index < 0 || index >= int(clocks.ids.size())) return;
  notice.clear();
  kelvane_health::Log("clock source chosen: %s", clocks.names[size_t(index)].c_str());
  if (kelvane_audiodev::SetClock(name, clocks.ids[size_t(index)])) FollowDeviceRate(true);
}

void AudioFollower::SelectRate(double rate) {
  kelvane_health::Log("device rate chosen: %.0f Hz", rate);
  notice.clear();
  const std::string name = host.InputDevice();
  if (kelvane_audiodev::SetNominalRate(name, rate)) {
    FollowDeviceRate(true);
    return;
  }
  // The audio system leaves the rate to whoever opens the stream: open it at the chosen one.
  const DeviceInfo info = poller ? poller->Info() : DeviceInfo{};
  // The chosen rate must be one the poller listed for this very device. With 44100, 48000 and
  // 96000 listed, choosing 192000 leaves the stream alone.
  if (info.device != name || !RateCanChange(info) ||
      std::find(info.rates.begin(), info.rates.end(), rate) == info.rates.end())
    return;
  const double before = host.StreamRate();
  if (host.ReopenAt(rate)) {
    kelvane_health::Log("stream reopened at %.0f Hz", host.StreamRate());
    return;
  }
  const std::string error = host.LastError();
  kelvane_health::Log("stream could not be opened at %.0f Hz%s%s", rate, error.empty() ? "" : ": ", error.c_str());
  // The rate the stream last opened at is known to work: back to it, so that the audio goes
  // on and the refused rate is not tried again at the next start.
  if (!(before > 0) || std::fabs(before - rate) <= 0.5) return;
  if (!host.ReopenAt(before)) {
    kelvane_health::Log("stream could not be reopened (%.0f Hz)", before);
    return;
  }
  kelvane_health::Log("stream back at %.0f Hz, the rate it ran at before", host.StreamRate());
  // Read back from the host rather than taken from the earlier value, because ReadAudioInput
  // compares it with the stream rate to decide whether the notice still holds.
  fallbackRate = host.StreamRate();
  notice = KHz(rate) + " could not be opened: the stream runs at " + KHz(fallbackRate) + " again.";
}

void AudioFollower::Reopen(const std::string& name, double nominal, double stream, int64_t t) {
  // Count and time are set before the attempt, so a failed reopen also has to wait out the 10 s
  // spacing.
  mismatchCount = 0;
  lastReopen = t;
  kelvane_health::Log("device %s runs at %.0f Hz, the stream at %.0f Hz: reopening the stream", name.c_str(), nominal,
                      stream);
  if (host.Reopen()) kelvane_health::Log("stream reopened at %.0f Hz", host.StreamRate());
  else kelvane_health::Log("stream could not be reopened (%.0f Hz)", host.StreamRate());
}

// With force the device layer is asked directly on the calling thread and a mismatch reopens at
// once. Without it the poller's last result is used, and a reopen needs two mismatching polls.
void AudioFollower::FollowDeviceRate(bool force) {
  // 1. The device's rate against the stream's.
  const std::string name = host.InputDevice();
  bool haveNominal = false;
  double nominal = 0;
  if (force) {
    nominal = kelvane_audiodev::NominalRate(name);
    haveNominal = true;
  } else {
    const DeviceInfo info = poller ? poller->Info() : DeviceInfo{};
    // Each poll result counts once: calls that come between two polls must not turn one mismatch
    // into two.
    if (info.device == name && info.generation != lastPollerGeneration) {
      lastPollerGeneration = info.generation;
      nominal = info.nominalRate;
      haveNominal = true;
    }
  }
  if (haveNominal) {
    const double stream = host.StreamRate();
    // An unknown nominal rate (0) and a difference of up to 0.5 Hz both count as agreement and
    // clear the count.
    if (nominal > 0 && std::fabs(nominal - stream) > 0.5) {
      const int64_t t = now();
      if (force) {
        Reopen(name, nominal, stream, t);
      } else {
        const bool seenBefore = mismatchCount > 0;
        ++mismatchCount;
        // Mismatches at 1000 s and 1001 s reopen at 1001 s. If they go on, 1011 s is exactly 10 s
        // later and still too early, while 1011.5 s reopens again.
        if (seenBefore && t - lastReopen > 10 * kSecond) Reopen(name, nominal, stream, t);
      }
    } else {
      mismatchCount = 0;
    }
  }

  // 2. Each change of the audio state, logged once.
  const bool running = host.Running();
  const double rate = host.StreamRate();
  const std::string error = host.LastError();
  // The rate is compared only while running, so a rate change on a stopped stream adds no line.
  if (statusFirst || running != lastRunning || name != lastName || (running && rate != lastRate) ||
      error != lastError) {
    if (running) {
      const int first = host.FirstInput();
      kelvane_health::Log("audio running: %s, inputs %u/%u, %.0f Hz", name.c_str(), unsigned(first),
                          unsigned(first + 1), rate);
    } else {
      kelvane_health::Log("audio not running: %s%s%s", name.empty() ? "no input" : name.c_str(),
                          error.empty() ? "" : ", ", error.c_str());
    }
    statusFirst = false;
    lastRunning = running;
    lastName = name;
    lastRate = rate;
    lastError = error;
  }

  // 3. The rate at which samples really arrive, over windows of at least 4 s.
  const uint64_t received = framesReceived.load();
  const int64_t t = now();
  // A stop or a new stream rate starts a new window, so frames from two rates are not mixed. While
  // stopped, measureRate is 0 and cannot equal a positive rate.
  if (running && rate > 0 && rate == measureRate && measureStart != 0) {
    const double elapsed = double(t - measureStart) / kSecond;
    // Returning before the start values are touched lets the window grow: after 2 s and another 2
    // s it is judged as one of 4 s.
    if (elapsed < 4) return;
    const double arrival = double(received - measureFrames) / elapsed;
    measureFrames = received;
    measureStart = t;
    // 176400 frames in 4 s make 44100 Hz, which is 3900 Hz off a 48000 Hz stream and beyond the
    // 960 Hz allowed; 47500 Hz would pass as equal. Below 1000 Hz no rate is reported.
    if (arrival >= 1000 && std::fabs(arrival - rate) >= 0.02 * rate) {
      // Two windows in a row must agree within 1 % before a rate is reported. After 40000, a
      // window at 44100 only clears the report, and the next one at 44100 sets it.
      if (lastArrival > 0 && std::fabs(arrival - lastArrival) < 0.01 * arrival) {
        const bool before = reportedArrival > 0;
        reportedArrival = arrival;
        if (!before) kelvane_health::Log("samples arrive at %.0f Hz, the stream runs at %.0f Hz", arrival, rate);
      } else {
        reportedArrival = 0;
      }
      lastArrival = arrival;
    } else {
      if (arrival >= 1000 && reportedArrival > 0) kelvane_health::Log("samples arrive at the stream rate again");
      lastArrival = reportedArrival = 0;
    }
  } else {
    measureFrames = received;
    measureStart = t;
    measureRate = running ? rate : 0;
    lastArrival = reportedArrival = 0;
  }
}

}  // namespace spectrum

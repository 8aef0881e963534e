/*
 * Switches the display server on and off and supplies the frames it sends. The server calls
 * RemoteFrame and QuickFrame on its own thread; both advance seq and reuse buffers without a lock,
 * so they must stay on one thread. The worker's snapshot is shared and is copied under its mutex.
 * Status goes the other way, read from the server's atomics and its guarded error text.
 */
#include "dorvish/remote_display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace spectrum {

namespace {

// Parameter indices read for the frames.
constexpr int kTilt = 0, kVuReference = 1, kSpeed = 3, kDisplayRange = 6, kLoudnessTarget = 12, kCustomTarget = 13,
              kTruePeakLimit = 15;

// Casting a double outside int's range is undefined, hence the clamp; 2.9 gives 2, and NaN gives
// 0.
int Truncated(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0; }

}  // namespace

RemoteSettings RemoteSettingsOf(const std::function<double(int)>& param) {
  RemoteSettings st;
  st.tilt = param(kTilt);
  st.range = param(kDisplayRange);
  st.speed = Truncated(param(kSpeed));
  st.vuRef = param(kVuReference);
  st.tpLimit = param(kTruePeakLimit);
  const int row = std::clamp(Truncated(param(kLoudnessTarget)), 0, 5);
  st.targetName = kLoudTargets[row].shortName;
  // The value is tested unclamped: 9 gives row 5 and the custom level, -3 gives row 0 and its -14.
  st.target = Truncated(param(kLoudnessTarget)) < 5 ? kLoudTargets[row].lufs : param(kCustomTarget);
  return st;
}

RemoteDisplay::RemoteDisplay(AnalysisWorker& w, std::function<double(int)> p, std::string path)
    : worker(w), param(std::move(p)), configPath(std::move(path)) {}

RemoteDisplay::~RemoteDisplay() { Stop(); }

// The thread must be joined before the pointer is cleared, because RemoteFrame reads server on
// that thread. A second call does nothing.
void RemoteDisplay::Stop() {
  if (server) server->stop();
  server.reset();
}

std::string RemoteDisplay::RemoteFrame() {
  RemoteSettings st = RemoteSettingsOf(param);
  const int listening = server ? server->port.load() : 0;
  if (nameOverride.empty()) {
    // The host name is asked for again every five seconds, not 50 times a second.
    const auto now = std::chrono::steady_clock::now();
    if (hostFetched == std::chrono::steady_clock::time_point{} || now - hostFetched > std::chrono::seconds(5)) {
      host = RemoteServer::HostName();
      hostFetched = now;
    }
    st.name = host + " \xC2\xB7 " + "App" + " :" + std::to_string(listening);
  } else {
    st.name = nameOverride;
  }
  // A maximum still at -200 is below Number's limit and is sent as null.
  float maxM = -200, maxS = -200;
  const LoudnessHistory::Trace trace = worker.HistoryWindow(60, 120, &maxM, &maxS);
  {
    // Copied into the same buffers every frame instead of a fresh Snapshot each time.
    std::lock_guard<std::mutex> g(worker.snapshotMutex);
    // Only the copy is made under the lock; the JSON is built after it is released, so the worker
    // is not held up meanwhile.
    full = worker.snapshot;
  }
  full.dropped = worker.input.dropped.load(std::memory_order_relaxed);
  return RemoteFrameJson(full, trace, maxM, maxS, st, ++seq);
}

// Copies single fields to spare the spectra. A field newly used by RemoteLevelsJson must be copied
// here as well, or it stays at an old value.
std::string RemoteDisplay::QuickFrame() {
  {
    std::lock_guard<std::mutex> g(worker.snapshotMutex);
    const Snapshot& from = worker.snapshot;
    quick.sampleRate = from.sampleRate;
    quick.valid = from.valid;
    std::copy(std::begin(from.samplePeak), std::end(from.samplePeak), quick.samplePeak);
    std::copy(std::begin(from.truePeak), std::end(from.truePeak), quick.truePeak);
    std::copy(std::begin(from.rms), std::end(from.rms), quick.rms);
    std::copy(std::begin(from.vu), std::end(from.vu), quick.vu);
    std::copy(std::begin(from.peak), std::end(from.peak), quick.peak);
    quick.correlation = from.correlation;
    quick.correlationValid = from.correlationValid;
    quick.surround = from.surround;
  }
  return RemoteLevelsJson(quick, ++seq);
}

// The port is read from the file at each call but used only when a server is created, so a changed
// port needs a switch off and on.
void RemoteDisplay::SetRemoteDisplay(bool on) {
  const spectrum_ui::RemoteConfig config = spectrum_ui::LoadRemoteConfig(configPath);
  if (on && !server) {
    server = std::make_unique<RemoteServer>(spectrum_remote::Page(), [this] { return RemoteFrame(); });
    // Must come before start, since run decides once, at its beginning, whether quick frames are
    // on.
    server->setQuickFrames([this] { return worker.published.load(); }, [this] { return QuickFrame(); });
    // When no port is free the server object stays, with port 0 and an error text that ReadRemote
    // passes on.
    server->start(config.port, portCount);
  } else if (!on && server) {
    server->stop();
    server.reset();
  }
  if (on != config.enabled) spectrum_ui::SaveRemoteConfig(configPath, spectrum_ui::RemoteConfig{on, config.port});
}

RemoteStatus RemoteDisplay::ReadRemote() const {
  RemoteStatus st;
  if (!server) return st;
  st.port = server->port;
  st.running = st.port != 0;
  st.displays = server->streamCount;
  st.error = server->error();
  // UI thread only: the address is fetched again after five seconds, the name once.
  static std::string address;
  static std::chrono::steady_clock::time_point fetched;
  static bool have = false;
  const auto now = std::chrono::steady_clock::now();
  // The have flag lets an empty address count as fetched, so a failed lookup is not repeated at
  // every call.
  if (!have || now - fetched > std::chrono::seconds(5)) {
    address = RemoteServer::LocalAddress();
    fetched = now;
    have = true;
  }
  static const std::string name = RemoteServer::LocalName();
  st.address = address;
  st.hostName = name;
  return st;
}

}  // namespace spectrum

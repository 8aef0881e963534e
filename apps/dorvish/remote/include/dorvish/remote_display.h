// The app object's remote display switch: creates, starts, stops and destroys the server,
// remembers the choice in remote.cfg, reports the state to the REMOTE tab and builds the
// frames from the analysis worker. UI thread for the switch and the status; the frame
// builders run on the server thread and take the worker's locks one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dorvish/remote_frame.h"
#include "dorvish/remote_server.h"
#include "dorvish/worker.h"

namespace spectrum_remote {
// The embedded page, made once per process.
const std::string& Page();
}  // namespace spectrum_remote

namespace spectrum {

struct RemoteStatus {
  bool running = false;
  int port = 0;
  int displays = 0;
  std::string address;   // IPv4, dotted, or empty
  std::string hostName;  // "<host>.local", or empty
  std::string error;
};

// The display settings of a full frame from the parameters (read by index).
RemoteSettings RemoteSettingsOf(const std::function<double(int)>& param);

class RemoteDisplay {
 public:
  // param reads a parameter's current value by index (single values, no lock).
  RemoteDisplay(AnalysisWorker& worker, std::function<double(int)> param,
                std::string configPath = spectrum_ui::DefaultRemoteFile());
  ~RemoteDisplay();

  void SetRemoteDisplay(bool on);
  // Stops serving at once (every browser's connection closes) and leaves remote.cfg as it is:
  // the app is quitting, not switching the display off.
  void Stop();
  RemoteStatus ReadRemote() const;
  std::string RemoteFrame();  // server thread
  std::string QuickFrame();   // server thread

  AnalysisWorker& worker;
  std::function<double(int)> param;
  std::string configPath;
  int portCount = 16;
  std::string nameOverride;  // a fixed display name instead of "<host> · App :<port>" (tests, demos)
  std::atomic<uint64_t> seq{0};  // advanced before every full and quick frame
  std::unique_ptr<RemoteServer> server;

 private:
  Snapshot quick;  // level fields only, copied under the worker's snapshot lock
  Snapshot full;   // server thread: the last full frame's copy, its buffers reused
  std::string host;
  std::chrono::steady_clock::time_point hostFetched;
};

}  // namespace spectrum

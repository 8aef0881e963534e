// Serves the remote display over an analysis worker fed in real time with a test signal
// (a 1 kHz tone on the left, 250 Hz on the right, about -12 dBFS), as the app would with audio
// flowing. dorvish-remote-serve [--port FIRST] [--count N] [--config FILE] [--name TEXT]
//   [--seconds S] [--silent]
// Prints "listening on PORT" or the server's error, then serves until S seconds have passed
// (default: until stdin closes).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/params.h"
#include "dorvish/remote_display.h"
#include "kv/sys.h"

int main(int argc, char** argv) {
  int port = 8470, count = 16;
  double seconds = -1;
  bool silent = false;
  std::string config, name;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--port" && more) port = std::atoi(argv[++i]);
    else if (a == "--count" && more) count = std::atoi(argv[++i]);
    else if (a == "--config" && more) config = argv[++i];
    else if (a == "--name" && more) name = argv[++i];
    else if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
    else if (a == "--silent") silent = true;
    else {
      std::fprintf(stderr, "usage: dorvish-remote-serve [--port FIRST] [--count N] [--config FILE] [--name TEXT] "
                           "[--seconds S] [--silent]\n");
      return 2;
    }
  }
  if (config.empty()) config = kv::sys::tempPath("dorvish-remote-serve-" + std::to_string(::getpid()) + ".cfg");
  spectrum_ui::SaveRemoteConfig(config, spectrum_ui::RemoteConfig{true, port});

  spectrum::AnalysisWorker worker;
  std::vector<double> params(spectrum::kParamCount);
  for (int i = 0; i < spectrum::kParamCount; ++i) params[static_cast<size_t>(i)] = spectrum::ParamDefOf(i).defaultValue;
  spectrum::RemoteDisplay remote(worker, [&params](int i) { return params[static_cast<size_t>(i)]; }, config);
  remote.portCount = count;
  remote.nameOverride = name;
  remote.SetRemoteDisplay(true);
  const spectrum::RemoteStatus status = remote.ReadRemote();
  if (!status.running) {
    std::printf("%s\n", status.error.c_str());
    std::fflush(stdout);
    return 1;
  }
  std::printf("listening on %d\n", status.port);
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const double rate = 48000;
    uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      if (!silent) {
        for (int i = 0; i < 480; ++i, ++n) {
          const double t = static_cast<double>(n) / rate;
          const float frame[2] = {static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 1000 * t)),
                                  static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 250 * t))};
          worker.Push(frame, 2, static_cast<float>(rate));
        }
      }
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (seconds >= 0 && std::chrono::steady_clock::now() >= until) break;
    pollfd in{0, POLLIN, 0};
    if (seconds < 0 && ::poll(&in, 1, 200) > 0) {
      char buffer[256];
      if (::read(0, buffer, sizeof buffer) <= 0) break;
    } else if (seconds >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  stop = true;
  feeder.join();
  remote.SetRemoteDisplay(false);
  std::remove(config.c_str());
  return 0;
}

// Load on the remote display, 127.0.0.1 only: 8 event streams and 8 pending connections for
// 10 s against a worker fed in real time. Prints the streams held, full and quick frames per
// second per stream and the server thread's share of one core (goals: 50 full frames a second
// on every stream, under 5 %).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/params.h"
#include "dorvish/remote_display.h"

namespace {

// Returns a connected blocking socket on the loopback address, which the caller must close, or -1
// after closing it itself.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// CPU time used so far by another thread, read through that thread's own clock. The thread must
// not have been joined yet. Failure gives 0, so only the difference between two successful reads
// means anything.
double ThreadSeconds(std::thread& t) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

int main() {
  spectrum::AnalysisWorker worker;
  std::vector<double> params(spectrum::kParamCount);
  for (int i = 0; i < spectrum::kParamCount; ++i) params[static_cast<size_t>(i)] = spectrum::ParamDefOf(i).defaultValue;
  // The process id in the name gives the run its own config file, apart from the default
  // remote.cfg.
  const auto cfg = std::filesystem::temp_directory_path() / ("kv-dorvish-remote-load-" + std::to_string(::getpid()));
  spectrum::RemoteDisplay remote(worker, [&](int i) { return params[static_cast<size_t>(i)]; }, cfg.string());
  remote.SetRemoteDisplay(true);
  const auto status = remote.ReadRemote();
  if (!status.running) {
    std::printf("server did not start: %s\n", status.error.c_str());
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    uint64_t n = 0;
    // The deadline advances by a fixed 10 ms, the length of 480 frames at 48000 Hz, so time spent
    // pushing does not add up to drift. n runs on across blocks and keeps the sine's phase
    // continuous.
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      for (int i = 0; i < 480; ++i, ++n) {
        const float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * double(n) / 48000));
        const float frame[2] = {v, -v};
        worker.Push(frame, 2, 48000);
      }
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  std::vector<int> streams, pending;
  for (int i = 0; i < 8; ++i) {
    const int fd = Connect(status.port);
    // A failed connection is left out, so streams can hold fewer than 8; full, quick and carry are
    // sized from it and share its index.
    if (fd < 0) continue;
    const std::string req = "GET /events HTTP/1.1\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    streams.push_back(fd);
  }
  for (int i = 0; i < 8; ++i) {
    const int fd = Connect(status.port);
    if (fd >= 0) pending.push_back(fd);  // never sends: closed by the server after 5 s
  }
  std::vector<long> full(streams.size()), quick(streams.size());
  std::vector<std::string> carry(streams.size());
  // The baseline is taken once the connections are made, which keeps CPU time used before then out
  // of the share.
  const double cpu0 = ThreadSeconds(remote.server->thread);
  const auto t0 = std::chrono::steady_clock::now();
  const auto end = t0 + std::chrono::seconds(10);
  int held = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    for (int fd : streams) fds.push_back({fd, POLLIN, 0});
    // The 50 ms time-out lets the loop see the end time even when no stream sends.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char b[65536];
      const ssize_t n = ::recv(fds[i].fd, b, sizeof b, 0);
      if (n <= 0) continue;
      carry[i].append(b, static_cast<size_t>(n));
      size_t at;
      // One read may bring part of an event or several, so complete ones are cut off at the blank
      // line and the rest waits in carry.
      while ((at = carry[i].find("\n\n")) != std::string::npos) {
        const std::string event = carry[i].substr(0, at);
        carry[i].erase(0, at + 2);
        // The HTTP head ends in CR LF CR LF, which contains no two adjacent line feeds, so it
        // comes off joined to the first event and that event is not counted.
        if (event.rfind("data: ", 0) != 0) continue;
        (event.find("\"lv\":1") != std::string::npos ? quick[i] : full[i])++;
      }
    }
    held = remote.server->streamCount;
  }
  // The measured time can pass 10 s by the last poll, so rates divide by it: 505 frames in 10.1 s
  // print as 50.0.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ThreadSeconds(remote.server->thread) - cpu0;
  std::printf("streams held: %d of %zu (plus %zu pending connections)\n", held, streams.size(), pending.size());
  for (size_t i = 0; i < streams.size(); ++i)
    std::printf("stream %zu: %.1f full and %.1f quick frames per second\n", i + 1, full[i] / seconds, quick[i] / seconds);
  std::printf("server thread: %.2f %% of one core over %.1f s\n", 100 * cpu / seconds, seconds);
  // The feeder uses worker and stop by reference and must be joined before main leaves their
  // scope.
  stop = true;
  feeder.join();
  for (int fd : streams) ::close(fd);
  for (int fd : pending) ::close(fd);
  remote.SetRemoteDisplay(false);
  // Removed after the switch goes off, because switching also records the choice in this file.
  std::filesystem::remove(cfg);

  // What the server's 1 ms wait alone costs here: a thread that only polls the same number of
  // idle sockets with a 1 ms time-out. Waking costs far more in some virtual machines than on
  // bare hardware, and the quick frames need this wait while a stream is open.
  int pair[2];
  std::vector<pollfd> idle;
  std::vector<int> ends;
  for (int i = 0; i < 17 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0; ++i) {
    idle.push_back({pair[0], POLLIN, 0});
    // Both ends stay open until the waiter is done; a closed peer would make poll return at once
    // instead of waiting.
    ends.insert(ends.end(), {pair[0], pair[1]});
  }
  double waitShare = 0;
  long waits = 0;
  std::thread waiter([&] {
    const auto w0 = std::chrono::steady_clock::now();
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    while (std::chrono::steady_clock::now() - w0 < std::chrono::seconds(3)) {
      ::poll(idle.data(), idle.size(), 1);
      ++waits;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8
    // = 0.2 s.
    waitShare = ((c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9) / span;
  });
  // waitShare and waits are plain variables, so they are read only after the join.
  waiter.join();
  for (int fd : ends) ::close(fd);
  std::printf("a thread that only waits 1 ms at a time on 17 idle sockets: %.2f %% of one core (%.0f waits a second)\n",
              100 * waitShare, waits / 3.0);
  return 0;
}

// The remote display: a small HTTP/1.1 server with Server-Sent Events on a thread of its own,
// serving the embedded page, single JSON frames and an event stream of frames; remote.cfg,
// the two-line settings file of the feature; and RemoteDisplay, the switch the app object
// owns. The request reader (AccumulateRequest, RequestPath, Respond) is pure, so tests and
// the fuzzer reach it without sockets.
// The server never waits for one client: every socket is non-blocking, what a client cannot
// take yet waits in its own bounded queue, and a client that lets the queue fill is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace spectrum_ui {

struct RemoteConfig {
  bool enabled = false;
  int port = 8470;  // 1024..65000
};

// "remote.cfg" beside colours.cfg, or empty without a home folder.
std::string DefaultRemoteFile();
// Defaults when the file cannot be opened.
RemoteConfig LoadRemoteConfig(const std::string& path);
// Line by line: enabled=1 switches on (nothing else does), port= a whole base-10 number
// within 1024..65000; one carriage return dropped per line; other lines skipped.
RemoteConfig ParseRemoteConfig(const std::string& text);
std::string SerializeRemoteConfig(const RemoteConfig& config);
// Writes path + ".tmp" and renames it over path; false when that fails or path is empty.
bool SaveRemoteConfig(const std::string& path, const RemoteConfig& config);

}  // namespace spectrum_ui

namespace spectrum {

constexpr size_t kRequestLimit = 8192;  // a head longer than this is answered from what came

// Appends received bytes; true once the request is complete (a blank line CR LF CR LF
// anywhere, or more than kRequestLimit bytes without one).
bool AccumulateRequest(std::string& request, const char* data, size_t size);
// The path of a GET request without its query ("" for any other method).
std::string RequestPath(const std::string& request);

struct Response {
  std::string text;     // head and body, sent as one text
  bool stream = false;  // the connection becomes an event stream once all of it is sent
};
// The answer to a complete request, given the streams open now, the page and the frame
// provider (called only for "/frame").
Response Respond(const std::string& request, int openStreams, const std::string& page,
                 const std::function<std::string()>& frame);

class RemoteServer {
 public:
  static constexpr int kMaxClients = 16;
  static constexpr int kMaxStreams = 8;

  // Bytes an event stream may have waiting for its reader, beyond the socket's own buffer,
  // before it is dropped: one to two seconds of frames. A single answer (the page) is queued
  // whole whatever its size.
  static constexpr size_t kQueueLimit = 256 * 1024;

  struct Client {
    int socket = -1;  // -1 once closed
    std::string request;
    std::chrono::steady_clock::time_point acceptedAt;
    bool streaming = false;
    bool answered = false;  // its request was answered; a non-stream closes once its answer is out
    std::string queue;      // bytes not yet taken by the socket, from queueAt on
    size_t queueAt = 0;
    size_t Waiting() const { return queue.size() - queueAt; }
  };

  // How long a new connection has to finish its request before it may be made to give way.
  // A browser sends its request right after connecting, within a round trip even on a weak
  // Wi-Fi link; a connection still unfinished after this is idle or trickling.
  static constexpr std::chrono::milliseconds kGrace{1000};
  static constexpr int kNoRoom = -2;

  // Which connection makes room for a newcomer at `now` when every slot is taken: the oldest
  // one whose request is unfinished and that connected more than kGrace ago, or -1 when there
  // is none. Streams, answered requests and closed entries (socket -1) never give way.
  static int Evictee(const std::vector<Client>& clients, std::chrono::steady_clock::time_point now);

  // Server thread, before accepting a newcomer at `now`: -1 when a slot is free, else the
  // index of the connection to close for it, or kNoRoom when nobody may give way yet (the
  // newcomer then waits in the listen queue). With every slot taken it first reads what each
  // pending connection has sent and answers the complete requests, so a display whose request
  // is already in its socket is served instead of pushed out.
  int Room(std::vector<Client>& clients, std::chrono::steady_clock::time_point now);

  RemoteServer(std::string page, std::function<std::string()> frameProvider);
  ~RemoteServer();  // stops and joins the thread, closes every socket
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // UI thread, before start: the quick frames' change counter and text.
  void setQuickFrames(std::function<uint64_t()> counter, std::function<std::string()> text);
  // UI thread: listens on the first free port of first..first+count-1 and starts the thread.
  bool start(int firstPort, int count);
  // UI thread: stops and joins the thread and closes the listening socket.
  void stop();
  std::string error() const;

  static std::string Header(const std::string& status, const std::string& type, unsigned long long length,
                            bool withLength);
  static std::string LocalAddress();  // this machine's IPv4 address, or empty
  static std::string LocalName();     // "<host>.local", or empty
  static std::string HostName();      // the host name before its first ".", or empty

  // Server thread.
  void run();
  bool answer(Client& client, int openStreams);
  // Reads one piece of what `client` (one of `clients`) sent and answers its request once
  // complete; a stream's input, and anything after an answer, is read and dropped. False when
  // nothing was waiting or the connection closed.
  bool receive(std::vector<Client>& clients, Client& client);

  std::string page;
  std::function<std::string()> frameProvider;
  std::function<std::string()> quickText;
  std::function<uint64_t()> quickCounter;
  int listenSocket = -1;
  std::thread thread;
  std::atomic<bool> stopFlag{true};
  std::atomic<int> port{0};
  std::atomic<int> streamCount{0};

 private:
  mutable std::mutex lock;
  std::string errorText;
};

}  // namespace spectrum

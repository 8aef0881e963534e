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
  // Connections with a complete request: answers being sent and event streams.
  static constexpr int kMaxClients = 16;
  static constexpr int kMaxStreams = 8;
  // Connections still waiting: requests not yet complete, and complete ones with every one of
  // the kMaxClients taken. When a newcomer finds the list full, the address with the most
  // incomplete entries gives up its oldest one, so a flood from one address never pushes out
  // another's display, however slowly that display sends its request. Enough for a flood of a
  // hundred from a display's own address to leave it its place too.
  static constexpr int kMaxWaiting = 256;
  // How long the listening socket is left alone when the process has no descriptor to accept
  // with and no waiting connection to give one up.
  static constexpr std::chrono::milliseconds kAcceptRest{100};

  // Bytes an event stream may have waiting for its reader, beyond the socket's own buffer,
  // before it is dropped: one to two seconds of frames. A single answer (the page) is queued
  // whole whatever its size.
  static constexpr size_t kQueueLimit = 256 * 1024;

  struct Client {
    int socket = -1;  // -1 once closed (or moved from the waiting list into the connections)
    uint32_t address = 0;  // the peer's IPv4 address, in network byte order
    std::string request;
    std::chrono::steady_clock::time_point acceptedAt;
    bool streaming = false;
    bool complete = false;  // its whole request came
    bool answered = false;  // its request was answered; a non-stream closes once its answer is out
    std::string queue;      // bytes not yet taken by the socket, from queueAt on
    size_t queueAt = 0;
    size_t Waiting() const { return queue.size() - queueAt; }
  };

  // Server thread: a newcomer whose first bytes were read. A complete request takes one of the
  // kMaxClients connections and is answered when one is free; otherwise the newcomer waits at
  // the end of `waiting`. A full list first makes room (makeRoom), or, with every entry
  // complete, closes the newcomer.
  void enter(std::vector<Client>& clients, std::vector<Client>& waiting, Client newcomer);
  // Server thread: closes one waiting entry still without its whole request: the oldest of the
  // address with the most of them (ties: the address whose such entry is oldest). Each one is
  // read before it is judged: one whose request has just come keeps its place and the next is
  // judged, one whose peer has gone is closed by the reading and so made the room. False when
  // no entry is left incomplete.
  static bool makeRoom(std::vector<Client>& waiting);
  // Server thread: complete requests of `waiting`, oldest first, take the free connections and
  // are answered; their waiting entries are left closed (socket -1).
  void admit(std::vector<Client>& clients, std::vector<Client>& waiting);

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
  // Reads one piece of what `client` sent into its request until that is complete; anything
  // after it is read and dropped. False when nothing was waiting or the connection closed.
  static bool receive(Client& client);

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

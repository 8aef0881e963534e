// The remote display server over POSIX sockets and poll. Linux has no socket option against
// SIGPIPE, so every send carries MSG_NOSIGNAL; sockets are close-on-exec because the app starts
// xdg-open; poll is retried on EINTR because the watchdog's samples interrupt it. No socket is
// ever blocking: one thread serves every browser, so a single slow reader must not hold it.
#include "dorvish/remote_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace spectrum {

using Clock = std::chrono::steady_clock;

bool AccumulateRequest(std::string& request, const char* data, size_t size) {
  request.append(data, size);
  return request.find("\r\n\r\n") != std::string::npos || request.size() > kRequestLimit;
}

std::string RequestPath(const std::string& request) {
  if (request.compare(0, 4, "GET ") != 0) return "";
  const size_t end = request.find(' ', 4);
  std::string path = request.substr(4, end == std::string::npos ? std::string::npos : end - 4);
  const size_t query = path.find('?');
  if (query != std::string::npos) path.resize(query);
  return path;
}

std::string RemoteServer::Header(const std::string& status, const std::string& type, unsigned long long length,
                                 bool withLength) {
  std::string h = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                  "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  if (withLength) {
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + length % 10));
      length /= 10;
    } while (length);
    h += "Content-Length: " + digits + "\r\nConnection: close\r\n";
  }
  return h + "\r\n";
}

Response Respond(const std::string& request, int openStreams, const std::string& page,
                 const std::function<std::string()>& frame) {
  const std::string path = RequestPath(request);
  const std::string plain = "text/plain; charset=utf-8";
  auto whole = [](const std::string& status, const std::string& type, const std::string& body) {
    return Response{RemoteServer::Header(status, type, body.size(), true) + body, false};
  };
  if (path == "/" || path == "/index.html") return whole("200 OK", "text/html; charset=utf-8", page);
  if (path == "/frame") return whole("200 OK", "application/json", frame ? frame() : std::string("{}"));
  if (path == "/events") {
    if (openStreams < RemoteServer::kMaxStreams)
      return Response{RemoteServer::Header("200 OK", "text/event-stream", 0, false) + "retry: 1000\n\n", true};
    return whole("503 Service Unavailable", plain, "Too many displays connected.");
  }
  if (path == "/favicon.ico") return whole("204 No Content", plain, "");
  return whole("404 Not Found", plain, "Not found");
}

namespace {

void CloseSocket(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Hands the socket as much of the client's queue as it takes now, in pieces of at most 64 KiB,
// without waiting. False when the connection failed (the caller closes it).
bool Flush(RemoteServer::Client& c) {
  while (c.Waiting() > 0) {
    const size_t piece = std::min<size_t>(65536, c.Waiting());
    const ssize_t n = ::send(c.socket, c.queue.data() + c.queueAt, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    c.queueAt += static_cast<size_t>(n);
  }
  if (c.queueAt == c.queue.size()) {
    c.queue.clear();
    c.queueAt = 0;
  } else if (c.queueAt > c.queue.size() / 2) {
    c.queue.erase(0, c.queueAt);
    c.queueAt = 0;
  }
  return true;
}

// Queues `text` behind what waits already and sends what the socket takes. An event stream
// whose waiting bytes would pass the limit is refused (false), as is a failed connection; an
// empty queue always takes the text, so an event larger than the limit still goes out.
bool Enqueue(RemoteServer::Client& c, const std::string& text, bool bounded) {
  if (bounded && c.Waiting() > 0 && c.Waiting() + text.size() > RemoteServer::kQueueLimit) return false;
  c.queue += text;
  return Flush(c);
}

int OpenCount(const std::vector<RemoteServer::Client>& clients) {
  return static_cast<int>(
      std::count_if(clients.begin(), clients.end(), [](const RemoteServer::Client& c) { return c.socket >= 0; }));
}

int OpenStreams(const std::vector<RemoteServer::Client>& clients) {
  return static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                        [](const RemoteServer::Client& c) { return c.socket >= 0 && c.streaming; }));
}

// An answered request that is not a stream ends once its answer is out.
void EndIfDone(RemoteServer::Client& c) {
  if (c.socket >= 0 && c.answered && !c.streaming && c.Waiting() == 0) CloseSocket(c.socket);
}

}  // namespace

void RemoteServer::admit(std::vector<Client>& clients, std::vector<Client>& waiting) {
  int open = OpenCount(clients);
  for (Client& w : waiting) {
    if (open >= kMaxClients) return;
    if (w.socket < 0 || !w.complete) continue;
    Client& taken = clients.emplace_back(std::move(w));
    w.socket = -1;
    if (answer(taken, OpenStreams(clients))) taken.streaming = true;
    EndIfDone(taken);
    if (taken.socket >= 0) ++open;
  }
}

bool RemoteServer::makeRoom(std::vector<Client>& waiting) {
  auto incomplete = [](const Client& w) { return w.socket >= 0 && !w.complete; };
  std::vector<uint32_t> addresses;
  for (;;) {
    addresses.clear();
    for (const Client& w : waiting) {
      if (incomplete(w)) addresses.push_back(w.address);
    }
    std::sort(addresses.begin(), addresses.end());
    // Oldest first, so the first entry of the largest count is its address's oldest.
    Client* chosen = nullptr;
    long most = 0;
    for (Client& w : waiting) {
      if (!incomplete(w)) continue;
      const auto same = std::equal_range(addresses.begin(), addresses.end(), w.address);
      if (same.second - same.first > most) {
        most = same.second - same.first;
        chosen = &w;
      }
    }
    if (!chosen) return false;
    while (incomplete(*chosen) && receive(*chosen)) {
    }
    if (chosen->complete && chosen->socket >= 0) continue;
    CloseSocket(chosen->socket);  // still incomplete, or closed already as its peer had gone
    std::string().swap(chosen->request);
    return true;
  }
}

void RemoteServer::enter(std::vector<Client>& clients, std::vector<Client>& waiting, Client newcomer) {
  waiting.push_back(std::move(newcomer));
  admit(clients, waiting);
  if (OpenCount(waiting) <= kMaxWaiting) return;
  const bool made = makeRoom(waiting);
  admit(clients, waiting);  // requests that came as their entries were read take free connections
  if (!made && OpenCount(waiting) > kMaxWaiting) CloseSocket(waiting.back().socket);
}

RemoteServer::RemoteServer(std::string p, std::function<std::string()> frame)
    : page(std::move(p)), frameProvider(std::move(frame)) {}

RemoteServer::~RemoteServer() { stop(); }

void RemoteServer::setQuickFrames(std::function<uint64_t()> counter, std::function<std::string()> text) {
  quickCounter = std::move(counter);
  quickText = std::move(text);
}

std::string RemoteServer::error() const {
  std::lock_guard<std::mutex> g(lock);
  return errorText;
}

void RemoteServer::stop() {
  stopFlag = true;
  if (thread.joinable()) thread.join();
  CloseSocket(listenSocket);
  port = 0;
  streamCount = 0;
}

bool RemoteServer::start(int first, int count) {
  stop();
  for (int p = first; p < first + count; ++p) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      std::lock_guard<std::mutex> g(lock);
      errorText = "Could not create a socket";
      return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(p));
    // The longest listen queue the system allows: the loop drains it every round, and a burst
    // that comes while the thread waits for a core then waits there a moment instead of
    // having its connections dropped, to come again a second later.
    if (p < 1 || p > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
      CloseSocket(fd);
      continue;
    }
    SetNonBlocking(fd);
    listenSocket = fd;
    port = p;
    stopFlag = false;
    {
      std::lock_guard<std::mutex> g(lock);
      errorText.clear();
    }
    thread = std::thread([this] { run(); });
    return true;
  }
  std::lock_guard<std::mutex> g(lock);
  errorText = "No free port from " + std::to_string(first) + " to " + std::to_string(first + count - 1);
  return false;
}

bool RemoteServer::answer(Client& client, int openStreams) {
  const Response r = Respond(client.request, openStreams, page, frameProvider);
  client.answered = true;
  client.request.clear();
  if (r.stream) {
    const int one = 1;
    ::setsockopt(client.socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  if (!Enqueue(client, r.text, false)) {
    CloseSocket(client.socket);
    return false;
  }
  return r.stream;
}

bool RemoteServer::receive(Client& c) {
  char buffer[2048];
  const ssize_t n = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (n <= 0) {
    CloseSocket(c.socket);
    return false;
  }
  if (!c.complete) c.complete = AccumulateRequest(c.request, buffer, static_cast<size_t>(n));
  return true;
}

void RemoteServer::run() {
  std::vector<Client> clients;  // answers being sent and event streams
  std::vector<Client> waiting;  // connections not yet given one of those, in accept order
  std::vector<pollfd> fds;
  const bool quickOn = quickCounter && quickText;
  auto deadline = Clock::now();
  auto restUntil = deadline;  // the listening socket is left out of the poll until then
  uint64_t lastSeen = 0;
  std::string text;  // one event, built once for all streams in a buffer kept between events
  auto sendEvent = [&](const std::string& frame) {
    text.assign("data: ");
    text += frame;
    text += "\n\n";
    // A stream that cannot take the event now keeps it queued; one whose queue is full is
    // dropped rather than waited for, so every other display gets the event at once.
    for (Client& c : clients) {
      if (c.socket >= 0 && c.streaming && !Enqueue(c, text, true)) CloseSocket(c.socket);
    }
  };
  auto anyStreaming = [&] { return OpenStreams(clients) > 0; };
  while (!stopFlag) {
    const auto now = Clock::now();
    fds.clear();
    fds.push_back({now < restUntil ? -1 : listenSocket, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.socket, static_cast<short>(POLLIN | (c.Waiting() ? POLLOUT : 0)), 0});
    for (const Client& w : waiting) fds.push_back({w.socket, POLLIN, 0});
    int wait = 1;
    if (deadline - now >= std::chrono::milliseconds(1)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      const int cap = quickOn && streamCount >= 1 ? 1 : 100;
      wait = static_cast<int>(std::min<long long>(left, cap));
    }
    int ready;
    do {
      ready = ::poll(fds.data(), fds.size(), wait);
    } while (ready < 0 && errno == EINTR);

    if (ready > 0) {
      const size_t polled = clients.size();
      for (size_t i = 0; i < polled; ++i) {
        Client& c = clients[i];
        const short got = fds[i + 1].revents;
        if (c.socket >= 0 && (got & (POLLOUT | POLLERR | POLLHUP)) && c.Waiting() && !Flush(c)) CloseSocket(c.socket);
        if (c.socket >= 0 && (got & (POLLIN | POLLERR | POLLHUP))) receive(c);
        EndIfDone(c);
      }
      const size_t waited = waiting.size();
      for (size_t i = 0; i < waited; ++i) {
        if (waiting[i].socket >= 0 && (fds[1 + polled + i].revents & (POLLIN | POLLERR | POLLHUP))) receive(waiting[i]);
      }
      // Freed connections go to the complete requests that waited for one, before newcomers.
      admit(clients, waiting);
      if (fds[0].revents & POLLIN) {
        // Newcomers are taken from the listen queue at once, so that the kernel's queue never
        // fills and a display's connection is never dropped or held there; a round takes at
        // most a list's worth, so clients that come straight back cannot hold the loop.
        bool roomMade = false;
        for (int taken = 0; taken < kMaxWaiting; ++taken) {
          sockaddr_in peer{};
          socklen_t peerSize = sizeof peer;
          int fd = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;  // the next one
            // Out of descriptors, a newcomer finds the list as good as full and a waiting entry
            // gives its one up. With none to give, or when the one freed went elsewhere, and on
            // any other failure, the listening socket, which stays readable, rests a moment
            // rather than waking the loop at once again.
            if ((errno == EMFILE || errno == ENFILE) && !roomMade && makeRoom(waiting)) {
              roomMade = true;
              continue;
            }
            restUntil = Clock::now() + kAcceptRest;
            break;
          }
          roomMade = false;
          // A modest kernel buffer (the kernel doubles it): a display that stops reading
          // fills it and then its own queue within seconds, instead of megabytes later.
          const int sendBuffer = 64 * 1024;
          ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
          Client added;
          added.socket = fd;
          added.address = peer.sin_addr.s_addr;
          added.acceptedAt = Clock::now();
          // A request that came with the connection (or arrived while it waited in the listen
          // queue) is read now, so a complete one is answered at once.
          while (added.socket >= 0 && !added.complete && receive(added)) {
          }
          if (added.socket >= 0) enter(clients, waiting, std::move(added));
        }
      }
    }

    const auto after = Clock::now();
    for (Client& c : clients) {
      if (c.socket >= 0 && !c.streaming && after - c.acceptedAt > std::chrono::seconds(5)) CloseSocket(c.socket);
    }
    for (Client& w : waiting) {
      if (w.socket >= 0 && after - w.acceptedAt > std::chrono::seconds(5)) CloseSocket(w.socket);
    }

    if (after >= deadline) {
      if (after - deadline > std::chrono::milliseconds(100)) deadline = after;
      deadline += std::chrono::milliseconds(20);
      if (anyStreaming()) {
        if (quickOn) lastSeen = quickCounter();
        sendEvent(frameProvider ? frameProvider() : std::string("{}"));
      }
    } else if (quickOn && anyStreaming()) {
      const uint64_t counter = quickCounter();
      if (counter != lastSeen) {
        sendEvent(quickText());
        lastSeen = counter;
      }
    }

    auto closed = [](const Client& c) { return c.socket < 0; };
    clients.erase(std::remove_if(clients.begin(), clients.end(), closed), clients.end());
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), closed), waiting.end());
    streamCount = static_cast<int>(std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.streaming; }));
  }
  for (Client& c : clients) CloseSocket(c.socket);
  for (Client& w : waiting) CloseSocket(w.socket);
}

std::string RemoteServer::LocalAddress() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string result;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  ::inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);  // documentation range: connecting sends nothing
  sockaddr_in self{};
  socklen_t len = sizeof self;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0 && self.sin_addr.s_addr != htonl(INADDR_ANY)) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &self.sin_addr, text, sizeof text)) result = text;
  }
  ::close(fd);
  return result;
}

namespace {

std::string RawHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

std::string RemoteServer::HostName() {
  std::string name = RawHostName();
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string RemoteServer::LocalName() {
  std::string name = RawHostName();
  if (name.empty()) return "";
  if (name.size() >= 7 && name.compare(name.size() - 6, 6, ".local") == 0) return name;
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.empty()) return "";
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return "";
  }
  return name + ".local";
}

}  // namespace spectrum

// The request reader without sockets, then the server on loopback only (127.0.0.2 is a second
// address). Waits are bounded; nothing asserts how long something took, only that the server
// thread did not spin.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/params.h"
#include "dorvish/remote_display.h"
#include "dorvish/remote_server.h"

using spectrum::RemoteServer;
using spectrum::Respond;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kOther = INADDR_LOOPBACK + 1;  // 127.0.0.2: Linux routes all of 127/8 to loopback

// Takes the host in host byte order, as INADDR_LOOPBACK is, and converts it here; callers must not
// convert it first.
sockaddr_in Address(uint32_t host, int port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(host);
  return a;
}

// Connects from `source` (a loopback address); false when it cannot be bound.
bool Connect(int fd, int port, uint32_t source) {
  // Without a bind the kernel picks the source itself, which for this destination is 127.0.0.1.
  // Only another source needs the explicit bind, and port 0 in it leaves the choice of port to the
  // kernel.
  if (source != INADDR_LOOPBACK) {
    const sockaddr_in from = Address(source);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return false;
  }
  const sockaddr_in to = Address(INADDR_LOOPBACK, port);
  // A non-blocking socket reports EINPROGRESS while its connection is still being made, which
  // counts as success here; Flood and Ask find out later whether it came about.
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS;
}

// A blocking client for the tests that owns its descriptor. The destructor closes it, so a copy
// would close the same number twice; lists of connections therefore hold unique_ptr. Bytes gather
// in got over several reads, and a test that wants fresh data clears it first.
class Conn {
 public:
  // A socket that connects later (Connect), made while descriptors are at hand.
  struct Later {};
  explicit Conn(Later, int rcvbuf = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer has to be set before connecting, since the TCP window is agreed on from
    // it. A small one makes the server's sends stall early when this side does not read.
    if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    const timeval bound{10, 0};  // a connection the server never takes fails instead of hanging
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  }
  // Makes the socket through the other constructor, then connects at once.
  explicit Conn(int port, int rcvbuf = 0, uint32_t source = INADDR_LOOPBACK) : Conn(Later{}, rcvbuf) {
    Connect(port, source);
  }
  void Connect(int port, uint32_t source = INADDR_LOOPBACK) { ok = ::Connect(fd, port, source); }
  ~Conn() { Close(); }
  // May be called more than once: after the first call fd is -1, so the destructor does not close
  // a number that some other socket may have been given since.
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Send(const std::string& s) const {
    size_t at = 0;
    while (at < s.size()) {
      // A send may take only part of the text, so the loop goes on from what was accepted.
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test program.
      const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      // Gives up without a word, because a server may close while a request is still being sent;
      // the caller learns the outcome from Read.
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // Reads until `until` appears, the peer closes, or `limit` passes. closed tells which.
  std::string Read(std::chrono::milliseconds limit, const std::string& until = "") {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Looks at got before waiting, so a marker left from an earlier Read returns at once.
      // Without a marker the whole limit is used unless the peer closes.
      if (!until.empty() && got.find(until) != std::string::npos) break;
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      // At least 1 ms, because a rest of less than a millisecond is cut to 0 and poll would then
      // return at once, over and over, until the end.
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
      char b[65536];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      // An orderly end (0) and an error such as a reset (-1) both count as closed.
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(b, static_cast<size_t>(n));
    }
    return got;
  }
  int fd = -1;
  bool ok = false;
  bool closed = false;
  std::string got;
};

// Relies on the server closing after its answer; with a stream, or no answer, it returns after
// five seconds with whatever has come.
std::string Get(int port, const std::string& request) {
  Conn c(port);
  c.Send(request);
  c.Read(5000ms);
  return c.got;
}

// Every "seq" of the "data:" events in a stream, in order.
std::vector<long> Seqs(const std::string& stream, int* quick = nullptr) {
  std::vector<long> out;
  for (size_t at = stream.find("data: "); at != std::string::npos; at = stream.find("data: ", at + 1)) {
    const size_t end = stream.find("\n\n", at);
    // An event without its blank line was cut off by the end of the reading, and its number might
    // be cut too, so it is left out.
    if (end == std::string::npos) break;
    const std::string event = stream.substr(at, end - at);
    const size_t s = event.find("\"seq\":");
    if (s == std::string::npos) continue;
    // stol stops at the first character that is not a digit, so the rest of the event does no
    // harm.
    out.push_back(std::stol(event.substr(s + 6)));
    if (quick && event.find("\"lv\":1") != std::string::npos) ++*quick;
  }
  return out;
}

// A started server whose frames are numbered by a counter, beginning with {"n":1, so that a test
// can recognise them. frames and body are declared before server because its callback reads them:
// members are built in order and destroyed in reverse, so both exist for as long as server does.
struct Served {
  std::atomic<long> frames{0};
  std::string body = "{}";
  RemoteServer server{"<html>page</html>", [this] { return "{\"n\":" + std::to_string(++frames) + body + "}"; }};
  // Sixteen ports are tried from 8470 on, up to 8485, so one that is already in use does not fail
  // the test. The port really taken is in server.port.
  Served() { EXPECT_TRUE(server.start(8470, 16)) << server.error(); }
  int port() const { return server.port; }
};

}  // namespace

// Respond is given the number of open streams and returns the whole answer as text, so the routing
// can be checked without a connection. Seven open streams admit one more and eight refuse it. A
// query is cut off before the path is matched, /frames does not match /frame, and the method must
// be GET in capitals.
TEST(RemoteRequests, TheAnswerTableRoutesEveryPathAndMethod) {
  const std::string page = "<p>page</p>";
  auto frame = [] { return std::string("{\"v\":1}"); };
  struct Case {
    std::string request;
    int streams;
    std::string head;
    std::string body;
    bool stream;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", page, false},
      {"GET /index.html HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 200 OK\r\nContent-Type: text/html", page, false},
      {"GET /frame?t=1 HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "{\"v\":1}", false},
      {"GET /events HTTP/1.1\r\n\r\n", 7, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", "retry: 1000\n\n", true},
      {"GET /events HTTP/1.1\r\n\r\n", 8, "HTTP/1.1 503 Service Unavailable\r\n", "Too many displays connected.", false},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 204 No Content\r\n", "", false},
      {"HEAD / HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 404 Not Found\r\n", "Not found", false},
      {"POST /frame HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 404 Not Found\r\n", "Not found", false},
      {"GET /frames HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 404 Not Found\r\n", "Not found", false},
      {"GET /frame", 0, "HTTP/1.1 200 OK\r\n", "{\"v\":1}", false},
      {"get / HTTP/1.1\r\n\r\n", 0, "HTTP/1.1 404 Not Found\r\n", "Not found", false},
  };
  for (const auto& c : cases) {
    const auto r = Respond(c.request, c.streams, page, frame);
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the expected head.
    EXPECT_EQ(r.text.rfind(c.head, 0), 0u) << c.request << "\n" << r.text;
    EXPECT_EQ(r.stream, c.stream) << c.request;
    const size_t blank = r.text.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(r.text.substr(blank + 4), c.body) << c.request;
    const std::string head = r.text.substr(0, blank + 4);
    EXPECT_NE(head.find("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
    // A stream has no length known in advance and stays open, so its head must announce neither a
    // length nor a close.
    if (c.stream) {
      EXPECT_EQ(head.find("Content-Length"), std::string::npos);
      EXPECT_EQ(head.find("Connection: close"), std::string::npos);
    } else {
      EXPECT_NE(head.find("Content-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n"),
                std::string::npos)
          << c.request;
    }
  }
  // TheNinthStreamIsRefusedUntilOneCloses cuts the last 28 characters off an answer to compare
  // this message; a new wording has to change that number too.
  EXPECT_EQ(std::string("Too many displays connected.").size(), 28u);
}

// The first row splits the blank line between two pieces, so the end must be searched for in the
// joined text and not in each piece. In the third row the text before the filler is 24 bytes long,
// which makes exactly 8192 in all: still incomplete. The fourth has 9024 bytes and counts as
// complete without a blank line, so that an endless head gets an answer.
TEST(RemoteRequests, ARequestCompletesOnItsBlankLineOrPastTheLimit) {
  struct Case {
    std::vector<std::string> pieces;
    bool complete;
    std::string path;
  } cases[] = {
      {{"GET /fr", "ame HTTP/1.1\r\nHost: x\r", "\n\r\n"}, true, "/frame"},
      {{"GET / HTTP/1.1\r\n"}, false, "/"},
      {{std::string("GET /frame HTTP/1.1\r\nX: ") + std::string(8192 - 24, 'a')}, false, "/frame"},
      {{std::string("GET /frame HTTP/1.1\r\nX: ") + std::string(9000, 'a')}, true, "/frame"},
      {{"\r\n\r\n"}, true, ""},
      {{"GET /a?b c"}, false, "/a"},
      {{"GET "}, false, ""},
  };
  for (const auto& c : cases) {
    std::string request;
    bool complete = false;
    // Each call adds one piece; the result after the last one is what the row states.
    for (const auto& p : c.pieces) complete = spectrum::AccumulateRequest(request, p.data(), p.size());
    EXPECT_EQ(complete, c.complete) << request.substr(0, 40) << " (" << request.size() << " bytes)";
    EXPECT_EQ(spectrum::RequestPath(request), c.path);
  }
}

TEST(RemoteServer, ServesThePageFramesAndTheSmallAnswersOnLoopback) {
  Served s;
  struct Case {
    std::string request;
    std::string starts;
    std::string body;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", "<html>page</html>"},
      {"GET /frame?t=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Type: application/json", "{\"n\":"},
      {"HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "Not found"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n", ""},
      // A 9 KB head that never ends is answered from its first line.
      {"GET /frame HTTP/1.1\r\nX-Long: " + std::string(9 * 1024, 'a'), "HTTP/1.1 200 OK\r\n", "{\"n\":"},
  };
  for (const auto& c : cases) {
    const std::string got = Get(s.port(), c.request);
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got.substr(0, 80);
    const size_t blank = got.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos) << got;
    // Compares only as much as the row gives, because the number after {"n": depends on how many
    // frames were made before.
    EXPECT_EQ(got.substr(blank + 4, c.body.size()), c.body);
  }
  EXPECT_NE(Get(s.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n").find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(RemoteServer, TheNinthStreamIsRefusedUntilOneCloses) {
  Served s;
  std::vector<std::unique_ptr<Conn>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<Conn>(s.port()));
    streams.back()->Send("GET /events HTTP/1.1\r\n\r\n");
    // Waiting for the first event makes sure the server has counted this stream before the next
    // one asks; otherwise the ninth could arrive while fewer than eight are counted.
    const std::string got = streams.back()->Read(5000ms, "data: ");
    ASSERT_EQ(got.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", 0), 0u) << i;
    EXPECT_NE(got.find("\r\n\r\nretry: 1000\n\n"), std::string::npos);
  }
  const std::string ninth = Get(s.port(), "GET /events HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ninth.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << ninth.substr(0, 60);
  EXPECT_EQ(ninth.substr(ninth.size() - 28), "Too many displays connected.");
  streams.front()->Close();
  // The server notices the close on its next round; try for a while.
  bool accepted = false;
  for (int attempt = 0; attempt < 50 && !accepted; ++attempt) {
    // Each attempt is a new connection that closes at the end of the round, since a refused one
    // has had its answer and cannot ask again.
    Conn tenth(s.port());
    tenth.Send("GET /events HTTP/1.1\r\n\r\n");
    accepted = tenth.Read(2000ms, "\r\n\r\n").rfind("HTTP/1.1 200 OK", 0) == 0;
    if (!accepted) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(accepted);
}

// Calls enter and admit directly on lists built by hand, with socket pairs for connections. No
// server thread runs, so each row starts from an exact state and its result is final when the call
// returns.
TEST(RemoteServer, NewcomersWaitForAConnectionAndAFullListClosesTheOldestIncompleteRequestOfTheBusiestAddress) {
  using Client = RemoteServer::Client;
  const std::string frame = "GET /frame HTTP/1.1\r\n\r\n";
  // A waiting connection: what its request holds so far (complete or not), what its peer has
  // sent beyond that, still unread, and whether the peer has gone; then what becomes of it.
  enum Outcome { kWaits, kAnswered, kClosed };
  struct Peer {
    std::string request;
    std::string unread;
    Outcome outcome = kWaits;
    uint32_t address = INADDR_LOOPBACK;
    bool gone = false;
  };
  const Peer silent{"", ""}, trickling{"GET /fr", ""}, complete{frame, ""};
  // Pads the given entries with copies of rest up to kMaxWaiting, which makes the list full.
  // Position is age: the first entry is the oldest.
  auto list = [](std::vector<Peer> first, const Peer& rest) {
    while (static_cast<int>(first.size()) < RemoteServer::kMaxWaiting) first.push_back(rest);
    return first;
  };
  // Works on a copy, as do the two helpers below, so the named peers can be used again in other
  // rows.
  auto as = [](Peer p, Outcome o) {
    p.outcome = o;
    return p;
  };
  auto from = [](Peer p, uint32_t address) {
    p.address = address;
    return p;
  };
  auto gone = [](Peer p) {
    p.gone = true;
    return p;
  };
  // Both are incomplete and differ in address. In the rows that use them the display is entry 0
  // and thus the oldest, yet entry 1 is expected to go, because its address holds the rest of the
  // list.
  const Peer display = silent, flooding = from(trickling, kOther);
  struct Case {
    const char* what;
    int streams;  // connections taken, by streams
    std::vector<Peer> waiting;
    std::optional<Peer> newcomer;  // none: what a freed connection does
  } cases[] = {
      {"a free connection answers a complete newcomer at once", 15, {}, as(complete, kAnswered)},
      {"an incomplete newcomer waits though a connection is free", 0, {}, as(trickling, kWaits)},
      {"all taken: a complete newcomer waits", 16, {}, as(complete, kWaits)},
      {"a full list closes its oldest incomplete entry, not an older complete one",
       16, list({complete, as(silent, kClosed), trickling}, silent), as(silent, kWaits)},
      {"an entry whose request has just come is read and keeps its place",
       16, list({{"GET /fr", "ame HTTP/1.1\r\n\r\n"}, as(trickling, kClosed)}, silent), as(complete, kWaits)},
      {"a full list of complete requests turns the newcomer away", 16, list({}, complete), as(complete, kClosed)},
      {"a full list of complete requests turns an incomplete newcomer away", 16, list({}, complete),
       as(trickling, kClosed)},
      {"freed connections go to the complete requests, the others wait on",
       15, {silent, trickling, as(complete, kAnswered), as(complete, kAnswered)}, std::nullopt},
      {"an oldest incomplete entry whose peer has gone is closed alone: the live one beside it stays",
       16, list({complete, as(gone(silent), kClosed), trickling}, silent), as(silent, kWaits)},
      {"a full list makes room from the address with the most incomplete entries, not from an older one",
       16, list({display, as(flooding, kClosed)}, flooding), as(flooding, kWaits)},
      {"the busiest address's entry whose request has just come stays, and that address's next goes",
       16, list({display, from({"GET /fr", "ame HTTP/1.1\r\n\r\n"}, kOther), as(flooding, kClosed)}, flooding),
       as(display, kWaits)},
  };
  // Never started: enter and admit run on the test's own thread, with nobody else touching the
  // lists.
  RemoteServer server("<html>page</html>", [] { return std::string("{\"n\":1}"); });
  for (const auto& c : cases) {
    std::vector<int> streamPeers, peers;
    // Makes one connection: the returned end goes to the server, the other is kept in peersOf and
    // already holds the unread bytes. For a peer that has gone the kept end is closed and noted as
    // -1, so the indexes still match the rows.
    auto pair = [&](std::vector<int>& peersOf, const std::string& unread, bool peerGone = false) {
      int fds[2];
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      EXPECT_EQ(::send(fds[1], unread.data(), unread.size(), MSG_NOSIGNAL), static_cast<ssize_t>(unread.size()));
      if (peerGone) ::close(fds[1]);
      peersOf.push_back(peerGone ? -1 : fds[1]);
      return fds[0];
    };
    auto waiter = [&](const Peer& p) {
      Client w;
      w.socket = pair(peers, p.unread, p.gone);
      // Network byte order, as an address has when it comes from accept.
      w.address = htonl(p.address);
      w.request = p.request;
      // Adding zero bytes leaves the request as it is and only tells whether what it holds is
      // already complete.
      w.complete = spectrum::AccumulateRequest(w.request, "", 0);
      return w;
    };
    std::vector<Client> clients, waiting;
    // Fills the taken connections with streams. With 15 of them one place is left, with 16 none.
    for (int i = 0; i < c.streams; ++i) {
      Client& s = clients.emplace_back();
      s.socket = pair(streamPeers, "");
      s.complete = s.answered = s.streaming = true;
    }
    for (const Peer& p : c.waiting) waiting.push_back(waiter(p));
    if (c.newcomer) {
      server.enter(clients, waiting, waiter(*c.newcomer));
    } else {
      server.admit(clients, waiting);
    }
    // The peers were made in this order, the waiting entries first and the newcomer last, so index
    // i means the same connection in both lists.
    std::vector<Peer> expected = c.waiting;
    if (c.newcomer) expected.push_back(*c.newcomer);
    ASSERT_EQ(peers.size(), expected.size());
    auto take = [](int fd, std::string& got) {
      char b[65536];
      ssize_t n;
      while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) got.append(b, static_cast<size_t>(n));
      // After the loop n is 0 when the other end was closed and -1 when it is open but has nothing
      // more to read.
      return n == 0;  // the connection ended
    };
    for (size_t i = 0; i < peers.size(); ++i) {
      const Outcome o = expected[i].outcome;
      if (peers[i] < 0) {  // its peer has gone: only the server's side tells
        // Index i still fits because a closed entry is expected to keep its place in the list with
        // a negative socket.
        EXPECT_EQ(waiting[i].socket < 0, o != kWaits) << c.what << ", entry " << i;
        continue;
      }
      std::string got;
      const bool ended = take(peers[i], got);
      EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0) == 0, o == kAnswered)
          << c.what << ", entry " << i << ": " << got.substr(0, 40);
      // An answered connection ends as well, since the server closes it after the frame; only a
      // waiting one stays open.
      EXPECT_EQ(ended, o != kWaits) << c.what << ", entry " << i;
      if (o == kWaits && i < waiting.size()) {
        EXPECT_GE(waiting[i].socket, 0) << c.what << ", entry " << i;
      }
    }
    // Streams never give way.
    for (int fd : streamPeers) {
      std::string got;
      EXPECT_FALSE(take(fd, got)) << c.what;
    }
    EXPECT_LE(std::count_if(clients.begin(), clients.end(), [](const Client& k) { return k.socket >= 0; }),
              RemoteServer::kMaxClients);
    // Closes the server's ends by hand, skipping those that enter or admit has closed already, so
    // that the descriptors do not pile up from row to row.
    for (const auto* v : {&clients, &waiting}) {
      for (const Client& k : *v) {
        if (k.socket >= 0) ::close(k.socket);
      }
    }
    for (int fd : peers) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : streamPeers) ::close(fd);
  }
}

TEST(RemoteServer, IdleConnectionsWaitAsideAndTheOldestGoWhenTheirListIsFull) {
  Served s;
  // Six more than the waiting list holds, so exactly six have to give way.
  const int extra = 6;
  std::vector<std::unique_ptr<Conn>> idle;
  for (int i = 0; i < RemoteServer::kMaxWaiting + extra; ++i) idle.push_back(std::make_unique<Conn>(s.port()));
  // The first ones connected were the oldest without a request: they made room, unanswered.
  for (int i = 0; i < extra; ++i) {
    idle[static_cast<size_t>(i)]->Read(3000ms);
    EXPECT_TRUE(idle[static_cast<size_t>(i)]->closed) << i;
    EXPECT_EQ(idle[static_cast<size_t>(i)]->got, "") << i;
  }
  // Idle connections do not hold the connections answers take. The request's own connection
  // may be taken before its bytes come, and then waits too: the next idle one makes room.
  const std::string got = Get(s.port(), "GET /frame HTTP/1.1\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got.substr(0, 60);
  for (size_t i = extra + 1; i < idle.size(); ++i) {
    // A one-millisecond read is enough to notice a close that has already arrived; for an idle
    // connection it just runs out.
    idle[i]->Read(1ms);
    EXPECT_FALSE(idle[i]->closed) << i;
  }
}

// The receive buffers of the stalled readers are small and the page is 4194304 bytes, far more
// than the sockets can hold, so each of those answers stays unfinished and keeps its place. This
// also shows that a complete request is held back without being refused.
TEST(RemoteServer, ACompleteRequestWaitsWhileEveryConnectionIsTakenAndIsAnsweredWhenOneFrees) {
  // Eight streams and eight answers of a 4 MB page that their readers never take hold all 16.
  RemoteServer server(std::string(4 << 20, 'p'), [] { return std::string("{\"n\":1}"); });
  ASSERT_TRUE(server.start(8470, 16)) << server.error();
  const int port = server.port;
  std::vector<std::unique_ptr<Conn>> streams, stalled;
  for (int i = 0; i < RemoteServer::kMaxStreams; ++i) {
    streams.push_back(std::make_unique<Conn>(port));
    streams.back()->Send("GET /events HTTP/1.1\r\n\r\n");
    // The first event proves that this stream has its place before the next connection is made.
    ASSERT_NE(streams.back()->Read(5000ms, "data: ").find("data: "), std::string::npos) << i;
  }
  for (int i = 0; i < RemoteServer::kMaxClients - RemoteServer::kMaxStreams; ++i) {
    stalled.push_back(std::make_unique<Conn>(port, 4096));
    stalled.back()->Send("GET / HTTP/1.1\r\n\r\n");
    // Reading as far as the end of the head proves that the answer has begun; after that the test
    // stops reading and the rest of the page is stuck.
    ASSERT_EQ(stalled.back()->Read(5000ms, "\r\n\r\n").rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i;
  }
  Conn asking(port);
  asking.Send("GET /frame HTTP/1.1\r\n\r\n");
  EXPECT_EQ(asking.Read(300ms), "") << "answered with every connection taken";
  EXPECT_FALSE(asking.closed);
  // Frees one of the sixteen places; the waiting request is expected to get it without sending
  // anything again.
  stalled.front()->Close();
  asking.Read(4000ms);
  EXPECT_EQ(asking.got.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0), 0u) << asking.got.substr(0, 60);
  EXPECT_TRUE(asking.closed);
  // Nobody gave way for it: the streams go on, the other answers are still being sent.
  for (auto& st : streams) {
    // Drops the events read earlier, so that the search below can only find a new one.
    st->got.clear();
    EXPECT_NE(st->Read(2000ms, "data: ").find("data: "), std::string::npos);
    EXPECT_FALSE(st->closed);
  }
  for (size_t i = 1; i < stalled.size(); ++i) {
    stalled[i]->Read(1ms);
    EXPECT_FALSE(stalled[i]->closed) << i;
  }
}

namespace {

// Clients from `source` that send a request one byte a second, never finishing it, and
// reconnect at once whenever the server closes them or has not taken them within a second.
class Flood {
 public:
  Flood(int port, int count, uint32_t source) : thread([this, port, count, source] { run(port, count, source); }) {}
  // The flag ends the loop in run and the join waits until its sockets are closed, so no flood
  // traffic reaches the next case.
  ~Flood() {
    stop = true;
    thread.join();
  }
  std::atomic<long> reconnects{0};
  std::atomic<int> reached{0};  // clients the server took: they sent a byte, or it closed them
  std::atomic<bool> unbound{false};  // the source address could not be bound

 private:
  void run(int port, int count, uint32_t source) {
    // Without the closing blank line the request never completes. It is 229 bytes long, which at
    // one byte a second lasts far longer than a case does.
    const std::string request = "GET /frame HTTP/1.1\r\nX-Wait: " + std::string(200, 'a');
    struct Trickler {
      int fd = -1;
      size_t sent = 0;
      bool reached = false;
      std::chrono::steady_clock::time_point opened, next;
    };
    // Starts a client anew on a fresh socket. next is set to now so that its first byte goes out
    // as soon as the connection allows; reached is left alone and survives reconnects.
    auto open = [&](Trickler& t) {
      t.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (!Connect(t.fd, port, source)) unbound = true;
      t.sent = 0;
      t.opened = t.next = std::chrono::steady_clock::now();
    };
    std::vector<Trickler> tricklers(static_cast<size_t>(count));
    for (Trickler& t : tricklers) open(t);
    while (!stop && !unbound) {
      const auto now = std::chrono::steady_clock::now();
      for (Trickler& t : tricklers) {
        char b[256];
        const ssize_t n = ::recv(t.fd, b, sizeof b, MSG_DONTWAIT);
        // Three ways to be gone: the server closed it (0), the socket failed, or not one byte
        // could be sent within a second of opening. A read or send that would merely block is no
        // failure.
        bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (t.sent == 0 && now - t.opened > 1s);
        if (!gone && now >= t.next && t.sent < request.size()) {
          const ssize_t s = ::send(t.fd, request.data() + t.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (s == 1) {
            ++t.sent;
            t.next = now + 1s;
          } else if (s < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            gone = true;
          }
        }
        // Counted once per client however often it reconnects, so reached grows to the number of
        // clients and no further, which the test waits for.
        if (!t.reached && (n == 0 || t.sent > 0)) {
          t.reached = true;
          ++reached;
        }
        if (gone) {
          ::close(t.fd);
          // Reopens in the same round without a pause, which is what keeps the pressure on the
          // waiting list.
          open(t);
          ++reconnects;
        }
      }
      // Keeps this thread from using a whole core, while a closed client is still replaced within
      // about 10 ms.
      std::this_thread::sleep_for(10ms);
    }
    for (Trickler& t : tricklers) ::close(t.fd);
  }
  std::atomic<bool> stop{false};
  // Declared last so that it is started last: run uses stop and the counters above at once, and
  // they must already be initialised.
  std::thread thread;
};

// One request on a fresh connection, sent `delay` after connecting and read until the server
// closes it or `limit` passes, a connection that cannot be made counted in the limit too.
std::string Ask(int port, const std::string& request, std::chrono::milliseconds delay, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The socket does not block, so this returns at once, and a connection still being made is
  // noticed in the loop below by poll.
  Connect(fd, port, INADDR_LOOPBACK);
  std::this_thread::sleep_for(delay);
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string got;
  size_t sent = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Asks for POLLOUT only while part of the request is unsent. An idle socket is nearly always
    // writable, so asking for longer would make poll return at once and the loop spin.
    pollfd p{fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
    if ((p.revents & POLLOUT) && sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    // Hang-up and error are handled like data: recv then returns 0 or -1 and the loop ends.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char b[65536];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

}  // namespace

TEST(RemoteServer, UnderAReconnectFloodEveryRequestOfADisplayIsAnsweredAndItsStreamStays) {
  // The display is on 127.0.0.1 and sends each request some time after connecting, as a
  // browser's spare connection does; the flood's clients come back at once when closed.
  struct Case {
    const char* what;
    int flood;
    uint32_t from;
    std::chrono::milliseconds delay;
  } cases[] = {
      {"48 from the display's own address, each request sent at once", 48, INADDR_LOOPBACK, 0ms},
      {"96 from the display's own address, each request sent 0.1 s after connecting", 96, INADDR_LOOPBACK, 100ms},
      {"more than the waiting list holds, from another address, each request sent 0.1 s after connecting",
       RemoteServer::kMaxWaiting + 50, kOther, 100ms},
  };
  for (const auto& c : cases) {
    // A new server and a new flood for each row; the flood is declared second and so stops first.
    Served s;
    Flood flood(s.port(), c.flood, c.from);
    // The flood takes hold: the server has taken each of its clients (bounded against a hang).
    for (int i = 0; i < 500 && flood.reached < c.flood && !flood.unbound; ++i) std::this_thread::sleep_for(10ms);
    if (flood.unbound) GTEST_SKIP() << "127.0.0.2 cannot be bound here, so no flood comes from another address";
    // Without this check a flood that never got going would let the test pass without showing
    // anything.
    ASSERT_EQ(flood.reached, c.flood) << c.what << ": the flood did not take hold";
    Conn stream(s.port());
    ASSERT_TRUE(stream.ok) << c.what << ": the stream's connection was not taken";
    stream.Send("GET /events HTTP/1.1\r\n\r\n");
    // At least 200 ms apart, so the questions are spread over about three seconds of flood.
    const int asks = 15;
    int answered = 0;
    std::string failed;
    for (int i = 0; i < asks; ++i) {
      const auto started = std::chrono::steady_clock::now();
      // A bound against a hang, far beyond the 5 s a waiting request is kept.
      const std::string got = Ask(s.port(), "GET /frame HTTP/1.1\r\n\r\n", c.delay, 10s);
      // Both the head and the start of the body must be there; a connection closed halfway does
      // not count as answered.
      if (got.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0) == 0 &&
          got.find("\r\n\r\n{\"n\":") != std::string::npos) {
        ++answered;
      } else if (failed.empty()) {
        failed = "request " + std::to_string(i + 1) + ": \"" + got.substr(0, 60) + "\"";
      }
      // Spends what is left of the 200 ms on the stream, so that it is drained and does not look
      // like one that stopped reading. When the question took longer the limit is negative and
      // Read returns at once.
      stream.Read(std::chrono::duration_cast<std::chrono::milliseconds>(200ms - (std::chrono::steady_clock::now() - started)));
    }
    EXPECT_EQ(answered, asks) << c.what << "; first unanswered " << failed;
    stream.Read(100ms);
    EXPECT_FALSE(stream.closed) << c.what;
    EXPECT_NE(stream.got.find("data: {\"n\":"), std::string::npos) << c.what;
    std::printf("%s: %d of %d answered; the flood reconnected %ld times\n", c.what, answered, asks,
                flood.reconnects.load());
  }
}

namespace {

// Takes every descriptor the process may still open, as a flood that ran it out would, by
// lowering its limit to the descriptors open now and filling the gaps below; gives them back
// (and the limit) when it goes.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &old);
    // The limit is one above the highest number in use, and a new descriptor gets the lowest free
    // number. With 0 to 9 and 12 open, the limit becomes 13, /dev/null fills 10 and 11, and the
    // next open fails.
    int highest = 0;
    // The listing itself has a descriptor open while it runs, which may be the highest one found;
    // the loop below fills that gap too once the listing is closed.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(e.path().filename().string()));
    }
    rlimit lowered = old;
    // Lowers just the soft limit. The hard one stays, so the process may raise its limit again
    // without special rights.
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  }
  ~DescriptorsTaken() { Release(); }
  // Calling it again does no harm: the list is then empty and the limit is set to the same value
  // once more.
  void Release() {
    for (int fd : held) ::close(fd);
    held.clear();
    ::setrlimit(RLIMIT_NOFILE, &old);
  }

 private:
  rlimit old{};
  std::vector<int> held;
};

// The processor time this one thread has used, not the time gone by: a thread asleep in poll adds
// nothing, a spinning one adds about a second per second. It returns zero when the clock cannot be
// read.
std::chrono::duration<double> ThreadTime(std::thread& t) {
  clockid_t clock;
  timespec ts{};
  if (::pthread_getcpuclockid(t.native_handle(), &clock) != 0 || ::clock_gettime(clock, &ts) != 0) return {};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

TEST(RemoteServer, OutOfDescriptorsTheServerNeitherSpinsNorStopsServing) {
  // Connections from 127.0.0.2 wait without a request; then the process runs out of
  // descriptors and a display on 127.0.0.1 asks for a frame.
  struct Case {
    const char* what;
    int idle;
    bool answeredOutOfDescriptors;
  } cases[] = {
      {"with none waiting, the listening socket rests, and the request is answered once one frees", 0, false},
      {"a waiting connection of the busiest address gives its descriptor up to the newcomer", 4, true},
  };
  for (const auto& c : cases) {
    Served s;
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < c.idle; ++i) {
      idle.push_back(std::make_unique<Conn>(s.port(), 0, kOther));
      if (!idle.back()->ok) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    }
    // The server takes the listen queue in order: once a later request is answered, it holds
    // the idle connections.
    ASSERT_EQ(Get(s.port(), "GET /frame HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.what;
    // Its socket is made here because a new one could not be opened once the descriptors are gone.
    Conn display{Conn::Later{}};
    {
      // The block limits how long the shortage lasts; leaving it gives the descriptors back, also
      // when a check in it fails.
      DescriptorsTaken taken;
      display.Connect(s.port());
      // The kernel completes the connection in the listen queue, so the request can be sent
      // although the server has no descriptor to accept it with yet.
      display.Send("GET /frame HTTP/1.1\r\n\r\n");
      const auto spent = ThreadTime(s.server.thread);
      const auto started = std::chrono::steady_clock::now();
      display.Read(1500ms);
      // Read returns early when the answer comes; waiting out the rest makes the measured span the
      // same in both cases.
      std::this_thread::sleep_until(started + 1500ms);
      // A server that spins takes all the second and a half its core gives it.
      EXPECT_LT((ThreadTime(s.server.thread) - spent).count(), 0.3) << c.what << ": the server thread spun";
      // Closed means answered here. With nobody waiting the server has no descriptor to give up,
      // so the request must still be open at this point.
      EXPECT_EQ(display.closed, c.answeredOutOfDescriptors) << c.what << ": \"" << display.got.substr(0, 40) << "\"";
      if (!idle.empty()) {
        idle.front()->Read(1ms);
        idle.back()->Read(1ms);
        // Gone without a byte in got: it was closed to make room and not answered. One descriptor
        // is enough, so the newest of the four stays.
        EXPECT_TRUE(idle.front()->closed && idle.front()->got.empty()) << c.what << ": the oldest waiting one stayed";
        EXPECT_FALSE(idle.back()->closed) << c.what << ": the newest waiting one went";
      }
    }
    // For the first case this is where the answer comes, now that descriptors are free; for the
    // second it is already in got.
    display.Read(5000ms);
    EXPECT_EQ(display.got.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0), 0u)
        << c.what << ": \"" << display.got.substr(0, 40) << "\"";
  }
}

TEST(RemoteServer, ASilentConnectionIsClosedButASilentStreamStays) {
  Served s;
  Conn silent(s.port());
  Conn stream(s.port());
  stream.Send("GET /events HTTP/1.1\r\n\r\n");
  // Returns as soon as the server closes the connection; nine seconds is the upper bound, not the
  // time expected.
  silent.Read(9000ms);
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.got, "");
  // The events sent during the wait above are still in the socket, so this short read shows both
  // those and that the connection is open.
  stream.got.clear();
  stream.Read(500ms);
  EXPECT_FALSE(stream.closed);
  EXPECT_NE(stream.got.find("data: {\"n\":"), std::string::npos);
}

TEST(RemoteServer, AStreamThatStopsReadingIsDroppedAndTheOthersGoOn) {
  Served s;
  s.body = ",\"pad\":\"" + std::string(60000, 'x') + "\"";  // fills a stalled socket quickly
  // A small receive buffer and frames of about 60 KB: few events fit before the server's sends to
  // this one stall.
  Conn stalled(s.port(), 4096);
  stalled.Send("GET /events HTTP/1.1\r\n\r\n");
  Conn reader(s.port());
  reader.Send("GET /events HTTP/1.1\r\n\r\n");
  reader.Read(2000ms, "data: ");
  // The stalled stream never reads; the reader drains for up to ten seconds.
  const auto end = std::chrono::steady_clock::now() + 10s;
  // Waits for the count to fall to the one stream that reads. The reader has to be drained
  // meanwhile, or it would stall in the same way and be dropped too.
  while (std::chrono::steady_clock::now() < end && s.server.streamCount != 1) {
    reader.got.clear();
    reader.Read(100ms);
  }
  EXPECT_EQ(s.server.streamCount, 1);
  // Starts afresh so that the event found below was read after the other stream had gone.
  reader.got.clear();
  reader.Read(1000ms, "data: {\"n\":");
  EXPECT_FALSE(reader.closed);
  EXPECT_NE(reader.got.find("data: {\"n\":"), std::string::npos);
}

TEST(RemoteDisplay, StreamsFullAndQuickFramesFromTheWorkerWithOneRisingSequence) {
  spectrum::AnalysisWorker worker;
  std::vector<double> params(spectrum::kParamCount);
  for (int i = 0; i < spectrum::kParamCount; ++i) params[static_cast<size_t>(i)] = spectrum::ParamDefOf(i).defaultValue;
  const auto cfg = std::filesystem::temp_directory_path() / ("kv-dorvish-remote-on-" + std::to_string(::getpid()) + ".cfg");
  // Begins without a file, so the switch read back below can only come from the call to
  // SetRemoteDisplay.
  std::filesystem::remove(cfg);
  spectrum::RemoteDisplay remote(worker, [&](int i) { return params[static_cast<size_t>(i)]; }, cfg.string());
  remote.SetRemoteDisplay(true);
  const auto st = remote.ReadRemote();
  ASSERT_TRUE(st.running) << st.error;
  EXPECT_EQ(spectrum_ui::LoadRemoteConfig(cfg.string()).enabled, true);
  // Kept only to compare addresses: a second server in its place would have closed the streams of
  // the first.
  RemoteServer* first = remote.server.get();
  remote.SetRemoteDisplay(true);  // on twice: the same server
  EXPECT_EQ(remote.server.get(), first);

  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    uint64_t n = 0;
    while (!stop) {
      // 480 samples at 48000 are 10 ms of sound, and the pause below is 10 ms, so the worker is
      // fed at about real speed. n runs on across the blocks and keeps the 1 kHz tone free of
      // jumps.
      for (int i = 0; i < 480; ++i, ++n) {
        const float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1000 * double(n) / 48000));
        const float frame[2] = {v, v};
        worker.Push(frame, 2, 48000);
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  Conn a(st.port), b(st.port);
  a.Send("GET /events HTTP/1.1\r\n\r\n");
  b.Send("GET /events HTTP/1.1\r\n\r\n");
  // Without a marker this reads for the full time; the events for b collect in its socket
  // meanwhile.
  a.Read(1500ms);
  b.Read(1500ms);
  const std::string frame = Get(st.port, "GET /frame HTTP/1.1\r\n\r\n");
  a.Read(500ms);
  b.Read(500ms);
  // The feeder is stopped and joined before the ASSERT checks below, since one of them could leave
  // the test, and destroying a thread that was not joined ends the program.
  stop = true;
  feeder.join();
  int quick = 0;
  const auto seqA = Seqs(a.got, &quick), seqB = Seqs(b.got);
  ASSERT_GT(seqA.size(), 20u);
  EXPECT_GT(quick, 0);
  // Some events are quick ones but not all of them, so both kinds were sent.
  EXPECT_LT(quick, static_cast<int>(seqA.size()));
  // Both streams got the same events; the numbers rise by one but for the one "/frame" took.
  const size_t common = std::min(seqA.size(), seqB.size());
  int gaps = 0;
  for (size_t i = 1; i < seqA.size(); ++i) {
    ASSERT_GT(seqA[i], seqA[i - 1]);
    // Counts the numbers left out between neighbours: 7, 8, 10 gives one gap, the 9 that the
    // separate frame request used up.
    gaps += seqA[i] - seqA[i - 1] - 1;
  }
  EXPECT_LE(gaps, 1);
  // Finds the event with which b began in the list of a and compares the next two. The bound keeps
  // i + 2 inside the list.
  for (size_t i = 0; i + 3 < common; ++i) {
    if (seqA[i] == seqB[0]) {
      EXPECT_EQ(seqA[i + 1], seqB[1]);
      EXPECT_EQ(seqA[i + 2], seqB[2]);
      break;
    }
  }
  EXPECT_NE(frame.find("{\"v\":1,\"seq\":"), std::string::npos);
  EXPECT_NE(frame.find("\"sr\":48000"), std::string::npos);
  // The name ends in a middle dot, written as its two UTF-8 bytes, then App and the port really
  // taken, which need not be 8470.
  EXPECT_NE(frame.find(" \xC2\xB7 App :" + std::to_string(st.port) + "\""), std::string::npos);
  remote.SetRemoteDisplay(false);
  EXPECT_EQ(remote.server, nullptr);
  EXPECT_FALSE(spectrum_ui::LoadRemoteConfig(cfg.string()).enabled);
  std::filesystem::remove(cfg);
}

TEST(RemoteDisplay, WithEveryPortTakenTheErrorIsShownAndTheChoiceIsKept) {
  std::vector<int> held;
  for (int p = 8470; p <= 8485; ++p) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;  // earlier tests' connections may linger in TIME_WAIT
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Listening matters as well as binding: on Linux two sockets with SO_REUSEADDR may share a
    // port as long as neither listens, so a port that is only bound might still be taken by the
    // server.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0) {
      held.push_back(fd);
    } else {
      ::close(fd);  // taken already by someone else: just as good
    }
  }
  spectrum::AnalysisWorker worker;
  const auto cfg = std::filesystem::temp_directory_path() / ("kv-dorvish-remote-busy-" + std::to_string(::getpid()) + ".cfg");
  {
    // The inner block closes the file, so its text is on disk before RemoteDisplay looks at it.
    // The comment line is not something the serializer writes and would be lost in a rewrite.
    std::ofstream out(cfg);
    out << "# kept\nenabled=1\nport=8470\n";
  }
  spectrum::RemoteDisplay remote(worker, [](int) { return 0.0; }, cfg.string());
  remote.SetRemoteDisplay(true);
  const auto st = remote.ReadRemote();
  EXPECT_FALSE(st.running);
  // The port is 0 while nothing runs, not the configured 8470.
  EXPECT_EQ(st.port, 0);
  EXPECT_EQ(st.error, "No free port from 8470 to 8485");
  std::ifstream in(cfg);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "# kept\nenabled=1\nport=8470\n");  // already on: not rewritten
  for (int fd : held) ::close(fd);
  std::filesystem::remove(cfg);
}

TEST(RemoteNames, TheLocalNameEndsInDotLocalAndTheHostNameHasNoDomain) {
  const std::string host = RemoteServer::HostName();
  EXPECT_EQ(host.find('.'), std::string::npos);
  const std::string local = RemoteServer::LocalName();
  // An empty local name is accepted. Otherwise the last six characters must be the suffix, and a
  // length of seven or more means that something stands before it.
  if (!local.empty()) {
    EXPECT_EQ(local.substr(local.size() - 6), ".local");
    EXPECT_GE(local.size(), 7u);
  }
  EXPECT_EQ(RemoteServer::Header("204 No Content", "text/plain; charset=utf-8", 0, true),
            "HTTP/1.1 204 No Content\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

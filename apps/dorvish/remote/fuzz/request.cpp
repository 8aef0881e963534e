// KV Dorvish's remote display reader from arbitrary bytes: the first byte picks the open
// stream count, the next ones the sizes of the pieces the request arrives in, the rest is the
// request; the same bytes are also read as remote.cfg. Every complete request gets one whole
// HTTP answer, only "/events" becomes a stream, and what remote.cfg accepts writes and reads
// back the same.
#include "fuzz_support.h"
#include "dorvish/remote_server.h"

#include <cstdint>
#include <string>

using kv::fuzz::require;

namespace {

kv::fuzz::Seeds seeds() {
    return {{"page.bin", std::string("\x00\x07\x20\x03", 4) + "GET / HTTP/1.1\r\nHost: studio.local:8470\r\n\r\n"},
            {"frame.bin", std::string("\x02\x01\x01\x40", 4) + "GET /frame?t=1 HTTP/1.1\r\n\r\n"},
            {"events.bin", std::string("\x08\x10\x10\x10", 4) + "GET /events HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"},
            {"head.bin", std::string("\x00\xff\xff\xff", 4) + "HEAD / HTTP/1.1\r\n\r\n"},
            {"remote.cfg", std::string("\x00\x00\x00\x00", 4) + spectrum_ui::SerializeRemoteConfig({true, 9000}) + "port= 9001\r\nenabled=true\n"}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int streams = data[0] % 10;
    const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    std::string request;
    bool complete = false;
    size_t at = 0;
    for (int piece = 0; at < bytes.size() && !complete; ++piece) {
        const size_t n = std::min<size_t>(bytes.size() - at, 1 + data[1 + piece % 3] * 8u);
        complete = spectrum::AccumulateRequest(request, bytes.data() + at, n);
        at += n;
    }
    require(complete == (request.find("\r\n\r\n") != std::string::npos || request.size() > spectrum::kRequestLimit),
            "completion differs from the blank-line and length rules");
    if (complete) {
        const spectrum::Response r = spectrum::Respond(request, streams, "<p>page</p>", [] { return std::string("{\"v\":1}"); });
        require(r.text.rfind("HTTP/1.1 ", 0) == 0, "an answer that is not HTTP/1.1");
        require(r.text.find("\r\n\r\n") != std::string::npos, "an answer without the end of its head");
        require(!r.stream || (spectrum::RequestPath(request) == "/events" && streams < 8), "a stream that is not /events");
        require(spectrum::RequestPath(request).find('?') == std::string::npos, "a path keeps its query");
    }
    const spectrum_ui::RemoteConfig config = spectrum_ui::ParseRemoteConfig(bytes);
    require(config.port >= 1024 && config.port <= 65000, "a port outside 1024..65000");
    const spectrum_ui::RemoteConfig back = spectrum_ui::ParseRemoteConfig(spectrum_ui::SerializeRemoteConfig(config));
    require(back.enabled == config.enabled && back.port == config.port, "remote.cfg changed through write and read");
    return 0;
}

#pragma once
// Serves the page's four assets from memory: looks a request path up, decompresses the
// stored brotli stream and answers with the content-security policy. Every other path is
// 404. Pure: no GTK, so the rules can be tested on their own.
#include <string>
#include <string_view>

namespace tamsel::shell {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

struct AssetResponse {
    int status = 404;            // 200, 404, or 500 when a stored stream is damaged
    std::string mimeType;        // "text/html" ...; "text/plain" for errors
    std::string body;
};

// The response for the path part of a request URI ("/index.html"). The path is compared
// byte for byte; no query, fragment, dot segments or escapes are interpreted.
AssetResponse serveAsset(std::string_view path);

// Decompresses a whole brotli stream. False for a damaged or truncated stream.
bool brotliDecompress(const unsigned char* data, std::size_t size, std::string& out);

}  // namespace tamsel::shell

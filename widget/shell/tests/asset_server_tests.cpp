// The asset server serves exactly the page's four assets, decompressed to their sources.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asset_server.h"
#include "tamsel/assets.h"

namespace {

// Reads a page file from the source tree in binary mode, so the comparisons below are byte for
// byte. A file that can't be opened gives an empty string, not an error.
std::string source(const std::string& name) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/widget/web/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AssetServer, ServesTheFourAssetsAsTheirSources) {
    // Names carry no leading slash: source() appends them to the web folder, while the server and
    // the asset table are asked for "/" plus the name.
    const std::pair<const char*, const char*> assets[] = {
        {"index.html", "text/html"}, {"app.js", "text/javascript"},
        {"dock.js", "text/javascript"}, {"style.css", "text/css"}};
    for (const auto& [name, mime] : assets) {
        auto r = tamsel::shell::serveAsset(std::string("/") + name);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.mimeType, mime) << name;
        std::string want = source(name);
        // An unreadable source would be empty and could match an empty body, so the test stops
        // here first.
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_EQ(r.body, want) << name;
        // Stored compressed, not as plain text.
        const tamsel::assets::Asset* stored = tamsel::assets::find(std::string("/") + name);
        ASSERT_NE(stored, nullptr);
        EXPECT_LT(stored->size, want.size()) << name;
    }
}

TEST(AssetServer, EverythingElseIsNotFound) {
    // Lookup is by exact path: case, a missing or doubled slash, dot segments, percent escapes and
    // a query string each make a known name miss.
    for (const char* path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/app.js/", "//app.js",
                             "/./app.js", "/web/app.js", "/app.js.br", "/app.js?x=1", "/favicon.ico",
                             "/../style.css", "/%2e%2e/style.css", "/settings.json"}) {
        auto r = tamsel::shell::serveAsset(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "Not Found") << path;
    }
}

TEST(AssetServer, DamagedBrotliStreamsAreRefused) {
    const tamsel::assets::Asset* a = tamsel::assets::find("/app.js");
    ASSERT_NE(a, nullptr);
    std::string out;
    // The intact stream must decode first, so that the refusals below can be put down to the
    // damage.
    ASSERT_TRUE(tamsel::shell::brotliDecompress(a->data, a->size, out));
    EXPECT_EQ(out, source("app.js"));

    EXPECT_FALSE(tamsel::shell::brotliDecompress(a->data, a->size / 2, out)) << "truncated";
    // The whole valid stream is kept and eight bytes follow it, so reaching the stream's end is
    // not enough: the input must also be used up.
    std::string extra(reinterpret_cast<const char*>(a->data), a->size);
    extra += "trailing";
    EXPECT_FALSE(tamsel::shell::brotliDecompress(reinterpret_cast<const unsigned char*>(extra.data()), extra.size(), out))
        << "bytes after the end of the stream";
    const unsigned char garbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42, 0x99};
    EXPECT_FALSE(tamsel::shell::brotliDecompress(garbage, sizeof garbage, out));
}

}  // namespace

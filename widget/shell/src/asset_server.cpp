/*
 * Answers a request in two steps: the path is looked up among the assets, then the stored stream
 * is unpacked straight into the response body. A failure at either step sets status, type and body
 * together, so a partly unpacked body is never served.
 */
#include "asset_server.h"

#include <brotli/decode.h>

#include <memory>

#include "tamsel/assets.h"

namespace tamsel::shell {

bool brotliDecompress(const unsigned char* data, std::size_t size, std::string& out) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return false;
    out.clear();
    std::size_t availableIn = size;
    const std::uint8_t* nextIn = data;
    // Output passes through this buffer at most 16384 bytes per round, so an asset of 40000 bytes
    // needs at least three rounds.
    unsigned char chunk[16384];
    for (;;) {
        std::size_t availableOut = sizeof chunk;
        std::uint8_t* nextOut = chunk;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn,
                                                              &availableOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - availableOut);
        // Bytes left over behind the end of the stream count as damage too.
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return availableIn == 0;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return false;  // error, or the stream ended early (needs more input)
    }
}

AssetResponse serveAsset(std::string_view path) {
    AssetResponse response;
    const assets::Asset* asset = assets::find(path);
    if (asset == nullptr) {
        response.status = 404;
        response.mimeType = "text/plain";
        response.body = "Not Found";
        return response;
    }
    if (!brotliDecompress(asset->data, asset->size, response.body)) {
        response.status = 500;
        response.mimeType = "text/plain";
        response.body = "Damaged asset";
        return response;
    }
    response.status = 200;
    response.mimeType = std::string(asset->mimeType);
    return response;
}

}  // namespace tamsel::shell

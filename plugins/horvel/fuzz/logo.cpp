// KV Horvel's logo decoding from arbitrary bytes: a decoded logo is at most 600 pixels
// wide with exactly three bytes a pixel; a refused one is empty.
#include <cstdint>

#include "fuzz_support.h"
#include "horvel/report.h"

using kv::fuzz::require;

namespace {
kv::fuzz::Seeds seeds() {
    // A 1 x 1 grey PNG and the start of a JPEG.
    static const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                                        0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                        0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x4C, 0x17, 0xD7, 0xDF, 0x00,
                                        0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return {{"grey.png", std::string(reinterpret_cast<const char*>(png), sizeof png)},
            {"jpeg.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20)}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    horvel::exportfmt::Image im;
    if (horvel::DecodeLogo(data, size, im)) {
        require(im.width >= 1 && im.width <= 600 && im.height >= 1, "logo size in range");
        require(im.rgb.size() == size_t(im.width) * size_t(im.height) * 3, "three bytes a pixel");
    } else {
        require(im.width == 0 && im.height == 0 && im.rgb.empty(), "a refused logo is empty");
    }
    return 0;
}

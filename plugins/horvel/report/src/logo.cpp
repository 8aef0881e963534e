// Logo pictures for the PDF report: PNG or JPEG, scaled to at most 600 pixels wide and
// laid over white.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "horvel/report.h"

namespace horvel {

namespace {
// Every chunk of a PNG must lie inside the file: the decoder would otherwise reserve
// memory for the length a chunk claims (gigabytes from a few bytes).
bool pngChunksFit(const uint8_t* data, size_t size) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, sig, 8) != 0) return true;  // not a PNG
    size_t at = 8;
    while (at + 8 <= size) {
        const uint64_t len = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 | data[at + 3];
        if (len + 12 > size - at) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += size_t(len) + 12;
    }
    return true;
}

// Every Huffman table of a JPEG must hold at most 256 codes: the system's decoder writes
// past its table for more. Walks all marker segments, past the entropy-coded data of each
// scan (progressive pictures define tables between scans); refuses what it cannot follow.
bool jpegTablesFit(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size && data[at] == 0xFF) ++at;
    if (at == 0 || at >= size || data[at] != 0xD8) return true;  // not a JPEG
    ++at;
    while (at < size) {
        if (data[at] != 0xFF) return false;
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return true;
        const uint8_t marker = data[at++];
        if (marker == 0xD9) return true;
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (at + 2 > size) return true;
        const size_t len = size_t(data[at]) << 8 | data[at + 1];
        if (len < 2 || len > size - at) return false;
        if (marker == 0xC4) {
            size_t p = at + 2;
            const size_t end = at + len;
            while (p < end) {
                if (p + 17 > end) return false;
                size_t codes = 0;
                for (int i = 1; i <= 16; ++i) codes += data[p + i];
                if (codes > 256 || p + 17 + codes > end) return false;
                p += 17 + codes;
            }
        }
        at += len;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is not a stuffed zero or a restart.
            while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] != 0x00 && data[at + 1] != 0xFF &&
                                       !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)))
                ++at;
            if (at + 1 >= size) return true;
        }
    }
    return true;
}

}  // namespace

bool DecodeLogo(const uint8_t* data, size_t size, exportfmt::Image& out) {
    out = {};
    if (!data || size == 0 || size > size_t(0x7FFFFFFF)) return false;
    int w = 0, h = 0, comp = 0;
    // The picture's size is checked before decoding: a small file can claim a huge one.
    if (!pngChunksFit(data, size) || !jpegTablesFit(data, size) || !stbi_info_from_memory(data, int(size), &w, &h, &comp)) return false;
    if (w < 1 || h < 1 || w > exportfmt::kLogoMaxSide || h > exportfmt::kLogoMaxSide ||
        (long long)w * h > exportfmt::kLogoMaxPixels)
        return false;
    unsigned char* px = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!px) return false;
    const int64_t W = w, H = h;
    int64_t tw = W, th = H;
    if (W > 600) {
        tw = 600;
        th = H * 600 / W;
    }
    if (th < 1) th = 1;
    out.width = int(tw);
    out.height = int(th);
    out.rgb.resize(size_t(tw * th * 3));
    size_t k = 0;
    for (int64_t i = 0; i < th; ++i) {
        const int64_t sy = i * H / th;
        for (int64_t j = 0; j < tw; ++j) {
            const unsigned char* s = px + (sy * W + j * W / tw) * 4;
            const int a = s[3];
            for (int c = 0; c < 3; ++c) out.rgb[k++] = uint8_t(((255 - a) * 255 + s[c] * a) / 255);
        }
    }
    stbi_image_free(px);
    return true;
}

bool LoadLogo(const std::string& path, exportfmt::Image& out) {
    out = {};
    // Only a regular file: the path may come from a saved project and name a device or pipe.
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
    if (bytes.empty()) return false;
    return DecodeLogo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

}  // namespace horvel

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

#include "horvel/report.h"

namespace horvel {

bool DecodeLogo(const uint8_t* data, size_t size, exportfmt::Image& out) {
    out = {};
    if (!data || size == 0 || size > size_t(0x7FFFFFFF)) return false;
    int w = 0, h = 0, comp = 0;
    // The picture's size is checked before decoding: a small file can claim a huge one.
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return false;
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

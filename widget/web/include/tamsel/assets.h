#pragma once
// The page's assets as compiled into the program: brotli streams, looked up by their path.
#include <cstddef>
#include <string_view>

namespace tamsel::assets {

struct Asset {
    std::string_view path;       // "/index.html"
    std::string_view mimeType;   // "text/html"
    const unsigned char* data;   // brotli stream
    std::size_t size;
};

// The asset served at path, or nullptr for every other path.
const Asset* find(std::string_view path);

}  // namespace tamsel::assets

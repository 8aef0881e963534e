#pragma once
// Byte builders and a scratch folder for the reader tests. Files are written by the tests
// themselves; nothing binary is kept in the repository.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ambrit_test {

using Bytes = std::string;

inline void le16(Bytes& b, std::uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
inline void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
inline void be16(Bytes& b, std::uint32_t v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
}
inline void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

inline Bytes chunk(const char* id, const Bytes& body, bool bigEndian = false) {
    Bytes b(id, 4);
    bigEndian ? be32(b, std::uint32_t(body.size())) : le32(b, std::uint32_t(body.size()));
    b += body;
    if (body.size() & 1) b += '\0';
    return b;
}

// "fmt " body: tag, channels, rate, block align, bits (16 bytes), or 40 bytes when extensible.
inline Bytes fmtBody(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                     std::uint32_t subTag = 0, std::uint32_t blockAlign = 0) {
    Bytes b;
    le16(b, tag);
    le16(b, channels);
    le32(b, rate);
    const std::uint32_t align = blockAlign ? blockAlign : channels * bits / 8;
    le32(b, rate * align);
    le16(b, align);
    le16(b, bits);
    if (tag == 0xFFFE) {
        le16(b, 22);
        le16(b, bits);
        le32(b, channels == 2 ? 3 : 4);
        le16(b, subTag);
        static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.append(reinterpret_cast<const char*>(tail), 14);
    }
    return b;
}

// RIFF/WAVE around the given chunks; riffSize 0xFFFFFFFE means "the real size".
inline Bytes riff(const Bytes& chunks, std::uint32_t riffSize = 0xFFFFFFFE) {
    Bytes b = "RIFF";
    le32(b, riffSize == 0xFFFFFFFE ? std::uint32_t(chunks.size() + 4) : riffSize);
    b += "WAVE";
    return b + chunks;
}

inline Bytes pcm16(const std::vector<std::int16_t>& codes) {
    Bytes b;
    for (auto c : codes) le16(b, std::uint16_t(c));
    return b;
}

// 80-bit IEEE extended, big-endian, of a positive finite value.
inline Bytes extended(double v) {
    Bytes b(10, '\0');
    if (v == 0) return b;
    int e = 0;
    const double m = std::frexp(v, &e);  // v = m 2^e, m in [0.5, 1)
    const std::uint64_t mant = std::uint64_t(std::ldexp(m, 64));
    const std::uint32_t exponent = std::uint32_t(e - 1 + 16383);
    b[0] = char((exponent >> 8) & 0x7F);
    b[1] = char(exponent & 0xFF);
    for (int i = 0; i < 8; ++i) b[std::size_t(2 + i)] = char((mant >> (56 - 8 * i)) & 0xFF);
    return b;
}

inline Bytes commBody(std::uint32_t channels, std::uint32_t frames, std::uint32_t bits, double rate,
                      const char* compression = nullptr) {
    Bytes b;
    be16(b, channels);
    be32(b, frames);
    be16(b, bits);
    b += extended(rate);
    if (compression) {
        b.append(compression, 4);
        b += char(0);  // empty Pascal name, padded
        b += char(0);
    }
    return b;
}

inline Bytes ssndBody(const Bytes& samples, std::uint32_t offset = 0) {
    Bytes b;
    be32(b, offset);
    be32(b, 0);
    b += Bytes(offset, '\0');
    return b + samples;
}

inline Bytes form(const char* type, const Bytes& chunks, std::uint32_t formSize = 0xFFFFFFFE) {
    Bytes b = "FORM";
    be32(b, formSize == 0xFFFFFFFE ? std::uint32_t(chunks.size() + 4) : formSize);
    b.append(type, 4);
    return b + chunks;
}

// A scratch folder removed with the object.
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string t = (std::filesystem::temp_directory_path() / "ambrit-test-XXXXXX").string();
        dir = ::mkdtemp(t.data()) ? std::filesystem::path(t) : std::filesystem::path();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) const {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    std::filesystem::path path(const std::string& name) const { return dir / name; }
};

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line inside the scratch folder; true on exit status 0.
inline bool run(const Scratch& s, const std::string& command) {
    return std::system(("cd '" + s.dir.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ambrit_test

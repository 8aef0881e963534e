// Shared by the Ambrit reader targets: the readers take a path, so each input is written to one
// scratch file of the process and read back. Every outcome must be a WaveAudio whose channels
// have equal length, or a std::runtime_error carrying one of the reader's own texts.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "ambrit/readers.h"
#include "fuzz_support.h"

namespace kv::fuzz::ambrit {

inline const std::filesystem::path& scratchFile(const char* suffix) {
    static const std::filesystem::path path = [suffix] {
        std::string t = (std::filesystem::temp_directory_path() / "ambrit-fuzz-XXXXXX").string() + suffix;
        const int fd = ::mkstemps(t.data(), int(std::strlen(suffix)));
        require(fd >= 0, "cannot make the scratch file");
        ::close(fd);
        std::atexit([] { std::filesystem::remove(path); });
        return std::filesystem::path(t);
    }();
    return path;
}

inline void writeAll(const std::filesystem::path& p, const unsigned char* data, std::size_t size) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
    require(fd >= 0, "cannot write the scratch file");
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::write(fd, data + at, size - at);
        require(n > 0, "short write to the scratch file");
        at += std::size_t(n);
    }
    ::close(fd);
}

using Reader = kelvane::WaveAudio (*)(const std::filesystem::path&, std::uint64_t);

inline void check(Reader reader, const char* suffix, const unsigned char* data, std::size_t size,
                  std::initializer_list<const char*> texts, std::uint32_t maxChannels) {
    const auto& path = scratchFile(suffix);
    writeAll(path, data, size);
    try {
        const kelvane::WaveAudio w = reader(path, 0);
        require(w.left.size() == w.right.size(), "channels of different length");
        require(w.channels >= 1 && w.channels <= maxChannels, "channel count out of range");
        require(w.sampleRate >= 8000, "rate below 8000");
        require(w.left.size() * std::max<std::size_t>(1, w.channels) <= size, "more samples than bytes");
    } catch (const std::runtime_error& e) {
        bool known = false;
        for (const char* t : texts) known = known || std::strcmp(e.what(), t) == 0;
        require(known, "an error text the reader does not list");
    }
}

}  // namespace kv::fuzz::ambrit

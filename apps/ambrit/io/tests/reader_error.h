#pragma once
// The text a reader refuses a file with, shared by the reader tests.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ambrit/readers.h"

namespace ambrit_test {

inline std::string errorOf(kelvane::WaveAudio (*reader)(const std::filesystem::path&, std::uint64_t),
                           const std::filesystem::path& p, std::uint64_t maxFrames = 0) {
    try {
        reader(p, maxFrames);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace ambrit_test

/*
 * Turns a fuzz target into a seed writer when the environment asks for it, and gives targets a
 * failing check and a folder for input they read from disk. Seed writing ends the process, so no
 * fuzzing follows it. inputFile builds on scratchFolder, which makes the folder on first use,
 * registers its removal at exit and hands out the same path afterwards.
 */
#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv/sys.h"

#include <stdlib.h>

namespace kv::fuzz {

void writeSeedsIfAsked(Seeds (*make)()) {
    const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS");
    if (dir == nullptr || *dir == '\0') return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int written = 0;
    for (const auto& [name, bytes] : make()) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A folder that could not be made or a file that did not open also ends here, as the
        // stream has then already failed.
        if (!out.flush()) {
            std::fprintf(stderr, "Cannot write seed %s\n", path.c_str());
            std::exit(1);
        }
        ++written;
    }
    std::fprintf(stderr, "%d seeds in %s\n", written, dir);
    // An empty seed list counts as a failure, status 1.
    std::exit(written > 0 ? 0 : 1);
}

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "property does not hold: %s\n", what);
    std::abort();
}

const std::filesystem::path& scratchFolder() {
    // Never destroyed, so that the exit handler still finds it.
    static const std::filesystem::path* folder = [] {
        std::string tmpl = kv::sys::tempPath("kv-fuzz-XXXXXX");
        // mkdtemp puts the chosen name over the X's in tmpl, which is the real path from here on.
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::fprintf(stderr, "Cannot make a folder %s: %s\n", tmpl.c_str(), std::strerror(errno));
            std::exit(1);
        }
        auto* made = new std::filesystem::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return made;
    }();
    return *folder;
}

const std::filesystem::path& inputFile(const std::filesystem::path& inside, const std::uint8_t* data,
                                       std::size_t size) {
    const std::filesystem::path& folder = scratchFolder();
    const std::filesystem::path path = folder / inside;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes with this statement, before the caller can open the file; trunc
    // drops the tail of a longer earlier input.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return folder;
}

}  // namespace kv::fuzz

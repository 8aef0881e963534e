#pragma once
// Audio fixtures made at test time with the Debian tools sox, flac, lame and ffmpeg.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fixtures {

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder for one test process, removed when the process ends.
inline const std::filesystem::path& folder() {
    struct Folder {
        std::filesystem::path path;
        Folder() : path(std::filesystem::temp_directory_path() / ("tamsel-fixtures-" + std::to_string(getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder dir;
    return dir.path;
}

// Made fixtures are kept in the build tree and shared by every test process of the
// build, so each is encoded once rather than once per test. `key` names the recipe set:
// a changed recipe gets a folder of its own.
inline std::filesystem::path cacheFolder(const std::string& key) {
    return std::filesystem::path(KV_BINARY_DIR) / "tamsel-fixtures" / key;
}

// Runs a shell command line in the given folder; true on success.
inline bool run(const std::filesystem::path& dir, const std::string& cmd) {
    const std::string line = "cd '" + dir.string() + "' && (" + cmd + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// A file of this process's own folder.
inline std::string path(const std::string& name) { return (folder() / name).string(); }

inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures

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

// Runs a shell command line in the fixture folder; true on success.
inline bool run(const std::string& cmd) {
    const std::string line = "cd '" + folder().string() + "' && (" + cmd + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

inline std::string path(const std::string& name) { return (folder() / name).string(); }

inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures

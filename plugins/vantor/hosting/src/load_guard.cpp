// The engine's loader behind the plug-in folder check.
#include "pc/load_guard.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "kv/sys.h"
#include "pc/scanner.h"

namespace pc {

namespace {

std::string Resolved(const std::string& path) {
    if (path.empty()) return {};
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool Below(const std::string& file, std::string dir) {
    if (file.empty() || dir.empty()) return false;
    if (dir.back() != '/') dir += '/';
    return file.size() > dir.size() && file.compare(0, dir.size(), dir) == 0;
}

// The absolute path as written, or empty when it holds "." or ".." (which could step through a
// linked folder to somewhere else).
std::string Plain(const std::string& path) {
    const std::filesystem::path p(path);
    if (!p.is_absolute()) return {};
    for (const auto& part : p)
        if (part == "." || part == "..") return {};
    return p.string();
}

}  // namespace

bool InsideFolders(const std::string& path, const std::vector<std::string>& folders) {
    const std::string file = Resolved(path);
    if (file.empty()) return false;
    // An entry named inside a folder passes too, so a bundle the user linked into a folder (as
    // the scanner lists it) loads; a path with "." or ".." takes this way never.
    const std::string named = Plain(path);
    for (const std::string& f : folders)
        if (Below(file, Resolved(f)) || Below(named, std::filesystem::path(f).lexically_normal().string())) return true;
    return false;
}

namespace {

std::string RememberedFile() {
    const std::string folder = kv::sys::productFolder("KV Vantor", kv::sys::HomeRule::EnvThenAccount);
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, "plugin-folders.txt");
}

bool Absolute(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

}  // namespace

std::vector<std::string> PathFolders() {
    std::vector<std::string> out;
    for (const char* variable : {"VST3_PATH", "CLAP_PATH"})
        for (std::string& f : SearchPath(variable))
            if (Absolute(f)) out.push_back(std::move(f));
    return out;
}

std::vector<std::string> RememberedFolders() {
    std::vector<std::string> out;
    const std::string file = RememberedFile();
    std::string text, error;
    if (file.empty() || !kv::sys::readFile(file, text, error)) return out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (Absolute(line)) out.push_back(line);
    return out;
}

bool RememberFolders(const std::vector<std::string>& folders, std::string& error) {
    const std::string file = RememberedFile();
    if (file.empty()) {
        error = "No settings folder to keep the plug-in folders in";
        return false;
    }
    std::vector<std::string> kept = RememberedFolders();
    const size_t before = kept.size();
    for (const std::string& f : folders)
        if (Absolute(f) && f.find('\n') == std::string::npos && std::find(kept.begin(), kept.end(), f) == kept.end())
            kept.push_back(f);
    if (kept.size() == before) return true;
    std::string text;
    for (const std::string& f : kept) text += f + "\n";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    return kv::sys::writeFileAtomically(file, text, error);
}

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders = Vst3Folders();
    for (std::string& f : ClapFolders()) folders.push_back(std::move(f));
    for (std::string& f : RememberedFolders()) folders.push_back(std::move(f));
    return folders;
}

LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    if ((ref.format == kVst3 || ref.format == kClap) && !InsideFolders(ref.path, PluginFolders()))
        return {nullptr, kOutsideFoldersError};
    return LoadPlugin(ref, sampleRate, maxBlock, channels);
}

}  // namespace pc

// The engine's loader behind the plug-in folder check.
#include "pc/load_guard.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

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

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders = Vst3Folders();
    for (std::string& f : ClapFolders()) folders.push_back(std::move(f));
    return folders;
}

LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    if ((ref.format == kVst3 || ref.format == kClap) && !InsideFolders(ref.path, PluginFolders()))
        return {nullptr, kOutsideFoldersError};
    return LoadPlugin(ref, sampleRate, maxBlock, channels);
}

}  // namespace pc

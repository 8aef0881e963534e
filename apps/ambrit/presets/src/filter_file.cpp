/*
 * Writes and reads one-filter text files and builds the sorted preset listings for the menus. A
 * saved file holds a magic line and then the line made by filterToText; loading checks the first
 * and hands the second to filterFromText, which decides whether the filter is accepted. The
 * listings walk a folder, keep regular files by lower-cased extension and sort at the end. Folder
 * errors land in error codes, so a missing folder gives an empty list.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ambrit/natural_order.h"
#include "ambrit/preset_files.h"
#include "ambrit/preset_text.h"
#include "ambrit/readers.h"
#include "kv/sys.h"

namespace fs = std::filesystem;

namespace kelvane {

namespace {
constexpr std::string_view kFilterMagic = "kelvane-ambrit-filter";

bool isRegularFollowing(const fs::directory_entry& e) {
    std::error_code ec;
    return fs::is_regular_file(e.path(), ec);
}
}  // namespace

bool saveFilterPresetFile(const std::string& dir, const std::string& name, const ListenFilter& filter) {
    std::string safe = name;
    for (char& c : safe)
        if (c == ':' || c == '/' || c == '\\') c = '-';
    if (safe.empty()) return false;
    std::error_code ec;
    // The error code is not looked at because the write below decides the result.
    fs::create_directories(dir, ec);
    std::string error;
    return kv::sys::writeFileAtomically(kv::sys::joinPath(dir, safe + ".amfilter"),
                                        "kelvane-ambrit-filter 1\n" + filterToText(filter) + "\n", error);
}

bool loadFilterPresetFile(const std::string& path, ListenFilter& filter) {
    std::ifstream in(path);
    std::string first, second;
    // Just the prefix is compared, so the number after the magic word is not checked.
    if (!std::getline(in, first) || first.empty() || first.compare(0, kFilterMagic.size(), kFilterMagic) != 0)
        return false;
    if (!std::getline(in, second)) return false;
    return filterFromText(second, filter);
}

std::vector<PresetEntry> filterPresets(const std::string& dir) {
    std::vector<PresetEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isRegularFollowing(*it) || lowerExtension(it->path()) != ".amfilter") continue;
        out.push_back({"", it->path().stem().string(), it->path().string()});
    }
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return naturalLess(x.name, y.name); });
    return out;
}

std::vector<PresetEntry> listPresets(const std::string& root) {
    std::vector<PresetEntry> out;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isRegularFollowing(*it) || lowerExtension(it->path()) != ".ampreset") continue;
        // For root "/p", "/p/Sub/x.ampreset" gives "Sub", while a file directly in the root gives
        // ".", which becomes the empty folder PresetEntry promises.
        std::string folder = it->path().parent_path().lexically_relative(root).string();
        if (folder == ".") folder.clear();
        out.push_back({folder, it->path().stem().string(), it->path().string()});
    }
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        if (x.folder != y.folder) return naturalLess(x.folder, y.folder);
        return naturalLess(x.name, y.name);
    });
    return out;
}

}  // namespace kelvane

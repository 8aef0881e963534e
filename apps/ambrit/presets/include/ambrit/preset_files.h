#pragma once
// Filter preset files (".amfilter") and the listings of preset and filter preset folders
// for the menus. UI thread.
#include <string>
#include <vector>

#include "ambrit/listen_filter.h"

namespace kelvane {

struct PresetEntry {
    std::string folder;  // relative to the listed root, "" for the root itself
    std::string name;    // file name without its extension
    std::string path;    // full path
};

// Replaces ":", "/" and "\" in name by "-" and writes <dir>/<name>.amfilter (creating dir)
// beside-and-rename. False for an empty name or a failed write.
bool saveFilterPresetFile(const std::string& dir, const std::string& name, const ListenFilter& filter);
// False when the first line is not the filter magic or the second is no filter.
bool loadFilterPresetFile(const std::string& path, ListenFilter& filter);
// The ".amfilter" files directly in dir (links followed), in natural order of their names.
std::vector<PresetEntry> filterPresets(const std::string& dir);
// Every ".ampreset" below root (folder links not followed): by folder, then by name, each in
// natural order; a walk error keeps what was found.
std::vector<PresetEntry> listPresets(const std::string& root);

}  // namespace kelvane

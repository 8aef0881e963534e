#pragma once
// What the Audio Unit component folders hold, read from the bundles' Info.plist files (XML or
// binary, through libplist) without loading any code; the scanner and the Audio Unit loader
// ask it whether a registered component is still on disk. Linux has no component folders, so
// ScanDisk() scans none; tests give folders through the seam. Main thread.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "au/AudioUnit.h"

namespace pc {

using AudioComponentDescription = ::AudioComponentDescription;

struct DiskComponents {
    std::set<std::string> ids;                // "%08x %08x %08x" of each declared component
    std::map<std::string, std::string> tags;  // id -> its tags joined by "|"
    std::set<std::uint32_t> signatures;       // CFBundleSignature of bundles declaring none
    bool unreadable = false;                  // some bundle gave no usable inventory
};

// "%08x %08x %08x" of type, subtype and manufacturer.
std::string AuId(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer);
void ScanComponentDir(const std::string& folder, DiskComponents& inventory, int depth);
// The component folders of this system: none on Linux, unless KV_AU_COMPONENT_PATH names a
// test set (the Audio Unit layer's folders).
std::vector<std::string> ComponentFolders();
DiskComponents ScanDisk();
DiskComponents ScanDisk(const std::vector<std::string>& folders);
bool IsPresent(const AudioComponentDescription& desc, const DiskComponents& inventory);

}  // namespace pc

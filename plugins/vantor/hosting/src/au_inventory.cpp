#include "pc/au_inventory.h"

#include <plist/plist.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pc/bundle_info.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kInfoPlistLimit = 16 * 1024 * 1024;
constexpr std::uint32_t kUnknownSignature = 0x3f3f3f3f;  // '????'
constexpr std::uint32_t kApple = 0x6170706c;             // 'appl'
constexpr std::uint32_t kIsV3AudioUnit = 4;

// Through the pointer and length, up to the first NUL as a C string reads: libplist's copying
// getter aborts on a string holding a NUL, which a binary Info.plist can carry.
std::string StringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, strnlen(text, static_cast<std::size_t>(length))) : std::string();
}

std::uint32_t FourCC(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return 0;
    return FourCharCodeFromText(StringOf(node));
}

}  // namespace

std::string AuId(std::uint32_t type, std::uint32_t subtype, std::uint32_t manufacturer) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08x %08x %08x", type, subtype, manufacturer);
    return buf;
}

void ScanComponentDir(const std::string& folder, DiskComponents& inventory, int depth) {
    std::vector<fs::path> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    std::sort(items.begin(), items.end());
    for (const fs::path& item : items) {
        if (::strcasecmp(item.extension().c_str(), ".component") != 0) {
            std::error_code e;
            if (depth == 0 && fs::is_directory(item, e)) ScanComponentDir(item.string(), inventory, 1);
            continue;
        }
        const std::string text = ReadFile((item / "Contents" / "Info.plist").string(), kInfoPlistLimit);
        plist_t root = nullptr;
        if (!text.empty()) plist_from_memory(text.data(), uint32_t(text.size()), &root);
        if (!root || plist_get_node_type(root) != PLIST_DICT) {
            if (root) plist_free(root);
            inventory.unreadable = true;
            continue;
        }
        plist_t components = plist_dict_get_item(root, "AudioComponents");
        const uint32_t count =
            components && plist_get_node_type(components) == PLIST_ARRAY ? plist_array_get_size(components) : 0;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                plist_t entry = plist_array_get_item(components, i);
                if (plist_get_node_type(entry) != PLIST_DICT) continue;
                const std::string id = AuId(FourCC(plist_dict_get_item(entry, "type")),
                                            FourCC(plist_dict_get_item(entry, "subtype")),
                                            FourCC(plist_dict_get_item(entry, "manufacturer")));
                inventory.ids.insert(id);
                plist_t tags = plist_dict_get_item(entry, "tags");
                if (tags && plist_get_node_type(tags) == PLIST_ARRAY) {
                    std::string joined;
                    bool first = true;
                    for (uint32_t t = 0; t < plist_array_get_size(tags); ++t) {
                        plist_t tag = plist_array_get_item(tags, t);
                        if (plist_get_node_type(tag) != PLIST_STRING) continue;
                        if (!first) joined += '|';
                        joined += StringOf(tag);
                        first = false;
                    }
                    inventory.tags[id] = joined;
                }
            }
        } else {
            const std::uint32_t sig = FourCC(plist_dict_get_item(root, "CFBundleSignature"));
            if (sig != 0 && sig != kUnknownSignature)
                inventory.signatures.insert(sig);
            else
                inventory.unreadable = true;
        }
        plist_free(root);
    }
}

std::vector<std::string> ComponentFolders() { return AudioComponentFolders(); }

DiskComponents ScanDisk(const std::vector<std::string>& folders) {
    DiskComponents inventory;
    for (const std::string& f : folders) ScanComponentDir(f, inventory, 0);
    return inventory;
}

DiskComponents ScanDisk() { return ScanDisk(ComponentFolders()); }

bool IsPresent(const AudioComponentDescription& d, const DiskComponents& inventory) {
    if (d.componentManufacturer == kApple) return true;
    if (d.componentFlags & kIsV3AudioUnit) return true;
    if (inventory.unreadable) return true;
    if (inventory.signatures.count(d.componentManufacturer)) return true;
    return inventory.ids.count(AuId(d.componentType, d.componentSubType, d.componentManufacturer)) > 0;
}

}  // namespace pc

#pragma once
// The record of installed effect classes and of the modules that could not be listed,
// kept in memory and in the tab-separated file "Strakel-catalog.tsv".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::host {

// One effect class of one module. The fields are bytes as the module gave them.
struct PluginInfo {
    std::string modulePath;     // the ".vst3" bundle as the scan found it; the key to load it again
    std::string uid;            // 32 upper-case hexadecimal digits of the class ID
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::string subCategories;  // joined with "|", e.g. "Fx|EQ"

    // "name (vendor)", or the name alone when the vendor is empty.
    std::string displayName() const;
};

// A module that yielded no effect class.
struct ScanFailure {
    std::string module;
    std::string message;
};

struct Catalog {
    std::vector<PluginInfo> plugins;
    std::vector<ScanFailure> failures;

    Catalog() = default;
    Catalog(const Catalog&) = default;
    Catalog& operator=(const Catalog&) = default;
    // Moving hands both sequences over and leaves the source empty.
    Catalog(Catalog&& other) noexcept;
    Catalog& operator=(Catalog&& other) noexcept;

    // The file's text: a first line naming the format, then one tab-separated line per
    // effect class and per failure, each ending in LF.
    std::string text() const;
    // Replaces the content by the text's; lines may end in LF or CR LF, lines of an unknown
    // kind or field count are skipped. On false, error holds the reason and the catalog is
    // unchanged.
    bool parse(std::string_view text, std::string& error);
    // Writes the file through a temporary file and a rename. On false, error holds the
    // reason and the file at path is as it was; error is untouched on success.
    bool save(const std::string& path, std::string& error) const;
    // Replaces the content by the file's. On false the catalog is unchanged. A file over
    // kMaxFileBytes (far more than every class of a machine takes) is refused unread, so a
    // stray large file or a device costs neither the time nor the memory of reading it.
    bool load(const std::string& path, std::string& error);
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
    // Effect classes matching the query (case-insensitive, over name, vendor and
    // sub-categories), instruments left out, sorted by name then vendor.
    std::vector<PluginInfo> search(const std::string& query) const;

    // "Strakel-catalog.tsv" in the settings folder, or the bare name without one.
    static std::string defaultFile();
};

}  // namespace kelvane::host

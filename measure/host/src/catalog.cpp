/*
 * Keeps the results of a plug-in scan as tab-separated text, one record per line, and answers
 * searches over them. save() writes what text() builds; load() reads a file under a size limit and
 * hands it to parse(). The field order in text() and parse() has to stay the same, since nothing
 * in a record names its fields.
 */
#include "kelvane/host/catalog.h"

#include "kelvane/host/system.h"
#include "kv/sys.h"
#include "text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kelvane::host {

namespace {
// parse() compares the whole first line with this, so after a change here catalogs saved earlier
// are refused until a new scan.
constexpr std::string_view kFirstLine = "# KV Strakel catalog v1";
}

std::string PluginInfo::displayName() const {
    if (vendor.empty()) return name;
    return name + " (" + vendor + ")";
}

Catalog::Catalog(Catalog&& other) noexcept
    : plugins(std::move(other.plugins)), failures(std::move(other.failures)) {
    other.plugins.clear();
    other.failures.clear();
}

Catalog& Catalog::operator=(Catalog&& other) noexcept {
    // Without this check a self-assignment would reach the clear() calls below and lose both
    // lists.
    if (this != &other) {
        plugins = std::move(other.plugins);
        failures = std::move(other.failures);
        other.plugins.clear();
        other.failures.clear();
    }
    return *this;
}

std::string Catalog::text() const {
    std::string text(kFirstLine);
    text += '\n';
    for (const PluginInfo& p : plugins) {
        text += "PLUGIN";
        for (const std::string* f : {&p.modulePath, &p.uid, &p.name, &p.vendor, &p.version,
                                     &p.sdkVersion, &p.subCategories}) {
            text += '\t';
            text += cleanField(*f);
        }
        text += '\n';
    }
    for (const ScanFailure& f : failures) {
        text += "FAILED\t" + cleanField(f.module) + '\t' + cleanField(f.message) + '\n';
    }
    return text;
}

bool Catalog::save(const std::string& path, std::string& error) const {
    std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        // The result in ec is not looked at: if the folder is still missing, the write below fails
        // and sets the error.
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    std::string detail;
    if (kv::sys::writeFileAtomically(path, text(), detail)) return true;
    // The temporary file is gone either way; only the step that failed differs.
    error = detail.rfind("Cannot replace", 0) == 0 ? "Cannot replace plugin catalog"
                                                   : "Cannot write plugin catalog";
    return false;
}

bool Catalog::parse(std::string_view text, std::string& error) {
    // Lines end in LF or CR LF; a last line without either still counts.
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        // For "a\r\nb" the first call finds nl = 2, yields "a" and moves pos to 3; the second
        // yields "b" and moves pos to 4, the size, so a third returns false.
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        line = text.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || line != kFirstLine) {
        error = "Unknown catalog format: scan plugins again";
        return false;
    }
    // Records collect in a local catalog that replaces this one only at the end, so an exception
    // midway leaves the present lists as they were.
    Catalog loaded;
    while (nextLine(line)) {
        std::vector<std::string> f = split(line);
        // The tag and seven fields make 8. A record with another tag or field count is skipped
        // without an error, and the rest still loads.
        if (f[0] == "PLUGIN" && f.size() == 8) {
            loaded.plugins.push_back(PluginInfo{std::move(f[1]), std::move(f[2]), std::move(f[3]),
                                                std::move(f[4]), std::move(f[5]), std::move(f[6]),
                                                std::move(f[7])});
        } else if (f[0] == "FAILED" && f.size() == 3) {
            loaded.failures.push_back(ScanFailure{std::move(f[1]), std::move(f[2])});
        }
    }
    *this = std::move(loaded);
    return true;
}

bool Catalog::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "No plugin catalog yet: scan plugins";
        return false;
    }
    // Read in pieces up to one byte past the limit: a FIFO or a device has no size to ask for.
    std::string text;
    char piece[1 << 16];
    while (in && text.size() <= kMaxFileBytes) {
        // The one extra byte tells a file of exactly kMaxFileBytes, which is accepted, from a
        // longer one without reading the rest.
        in.read(piece, std::streamsize(std::min(sizeof piece, kMaxFileBytes + 1 - text.size())));
        text.append(piece, size_t(in.gcount()));
    }
    if (text.size() > kMaxFileBytes) {
        error = "Plugin catalog is larger than 64 MB: scan plugins again";
        return false;
    }
    return parse(text, error);
}

std::vector<PluginInfo> Catalog::search(const std::string& query) const {
    const std::string q = asciiLower(query);
    std::vector<PluginInfo> found;
    for (const PluginInfo& p : plugins) {
        // Instruments cannot be measured, so they are never offered.
        if (p.subCategories.find("Instrument") != std::string::npos) continue;
        // An empty query keeps every plug-in that gets here. The three texts are joined, so a
        // query can run across them: "echo bl" finds the name "Echo" with the vendor "Blue".
        if (!q.empty() &&
            asciiLower(p.name + " " + p.vendor + " " + p.subCategories).find(q) == std::string::npos)
            continue;
        found.push_back(p);
    }
    std::sort(found.begin(), found.end(), [](const PluginInfo& a, const PluginInfo& b) {
        std::string la = asciiLower(a.name), lb = asciiLower(b.name);
        if (la != lb) return la < lb;
        return a.vendor < b.vendor;
    });
    return found;
}

std::string Catalog::defaultFile() {
    constexpr const char* kName = "Strakel-catalog.tsv";
    std::string folder = settingsDirectory();
    // Without a settings folder the bare name is a relative path, resolved against the working
    // directory.
    if (folder.empty()) return kName;
    return kv::sys::joinPath(folder, kName);
}

}  // namespace kelvane::host

/*
 * Writes and reads the text answer in which the scan helper reports a module's classes, and
 * locates the helper executable. An answer is a magic line, one tab-separated CLASS line per
 * class, an optional ERROR line and a closing END. The reader skips whatever the output holds
 * before the magic line and takes END as the proof that nothing was cut off. Field order and count
 * are fixed in both functions, so they must change together.
 */
#include "kelvane/host/scan.h"

#include "kelvane/host/system.h"
#include "text.h"

#include <filesystem>
#include <system_error>

namespace kelvane::host {

namespace {
constexpr std::string_view kScanMagic = "KVSK-SCAN 1";

// Start of the answer's first line: kScanMagic at the start of the output or after a line
// feed, followed by LF or CR LF. npos when there is none.
size_t findAnswer(const std::string& output) {
    // In "xKVSK-SCAN 1\nKVSK-SCAN 1\n" the hit at 1 is refused because it does not start a line;
    // the search resumes at 2 and accepts the hit at 13.
    size_t from = 0;
    for (;;) {
        size_t at = output.find(kScanMagic, from);
        if (at == std::string::npos) return at;
        size_t end = at + kScanMagic.size();
        bool lineStart = at == 0 || output[at - 1] == '\n';
        bool lineEnd = (end < output.size() && output[end] == '\n') ||
                       (end + 1 < output.size() && output[end] == '\r' && output[end + 1] == '\n');
        if (lineStart && lineEnd) return at;
        from = at + 1;
    }
}
}  // namespace

std::string encodeScanResult(const std::vector<PluginInfo>& classes, const std::string& error) {
    std::string out(kScanMagic);
    out += '\n';
    for (const PluginInfo& p : classes) {
        out += "CLASS";
        for (const std::string* f : {&p.uid, &p.name, &p.vendor, &p.version, &p.sdkVersion,
                                     &p.subCategories}) {
            out += '\t';
            // Cleaning keeps a tab or line break inside a name from shifting the fields or
            // starting a false line.
            out += cleanField(*f);
        }
        out += '\n';
    }
    if (!error.empty()) out += "ERROR\t" + cleanField(error) + '\n';
    out += "END\n";
    return out;
}

bool decodeScanResult(const std::string& module, const std::string& output,
                      std::vector<PluginInfo>& classes, std::string& error) {
    size_t at = findAnswer(output);
    if (at == std::string::npos) {
        error = "Scan helper produced no result";
        return false;
    }
    // findAnswer accepts only a magic text that is followed by a line feed, so this find cannot
    // fail.
    size_t pos = output.find('\n', at) + 1;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        std::string_view line(output.data() + pos,
                              (nl == std::string::npos ? output.size() : nl) - pos);
        pos = nl == std::string::npos ? output.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> f = split(line);
        // Seven is the tag plus six fields. Empty fields are kept by split, so a class without a
        // vendor still has seven; lines that match no branch are skipped.
        if (f[0] == "CLASS" && f.size() == 7) {
            classes.push_back(PluginInfo{module, std::move(f[1]), std::move(f[2]), std::move(f[3]),
                                         std::move(f[4]), std::move(f[5]), std::move(f[6])});
        } else if (f[0] == "ERROR" && f.size() >= 2) {
            error = std::move(f[1]);
        } else if (f.size() == 1 && f[0] == "END") {
            // Anything printed after END is ignored.
            return true;
        }
    }
    // An ERROR line that did arrive is kept, as it says more than the general text.
    if (error.empty()) error = "Scan result truncated";
    return false;
}

std::string defaultHelperPath() {
    std::string dir = executableDirectory();
    if (dir.empty()) return {};
    namespace fs = std::filesystem;
    fs::path here(dir);
    // The first hit wins. From /A/Contents/MacOS the places tried are that folder,
    // /A/Contents/Helpers and /A/Contents/Resources.
    for (const fs::path& candidate : {here / "strakel-cli", here.parent_path() / "Helpers" / "strakel-cli",
                                      here.parent_path() / "Resources" / "strakel-cli"}) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
    }
    // As ScanOptions::helper, an empty path makes scan() load modules in its own process.
    return {};
}

}  // namespace kelvane::host

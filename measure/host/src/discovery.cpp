#include "kelvane/host/modules.h"

#include "kelvane/host/system.h"
#include "kv/vst/hosting.h"
#include "text.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::host {

namespace {

// The extension is the last component's text from its last dot (".vst3" alone counts).
bool isModuleName(const std::string& path) {
    std::string_view last(path);
    last = last.substr(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
    size_t dot = last.rfind('.');
    return dot != std::string_view::npos && asciiLower(last.substr(dot)) == ".vst3";
}

// Adds every entry named *.vst3 below folder; modules are not entered. Errors end the
// walk quietly with what was found so far.
void walk(const fs::path& folder, std::set<std::string>& found) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& entry = *it;
        if (!isModuleName(entry.path().string())) continue;
        found.insert(entry.path().string());
        std::error_code kindError;
        if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) it.disable_recursion_pending();
    }
}

}  // namespace

std::vector<std::string> defaultModulePaths() {
    std::vector<std::string> modules = kv::vst::hosting::Module::getModulePaths();
    // Like an application bundle's own plug-in folder: VST3 beside the program's folder; and
    // lib/vst3 of the prefix the program was installed into (<prefix>/bin/strakel-cli).
    std::string exe = executableDirectory();
    if (!exe.empty()) {
        std::set<std::string> found;
        const fs::path prefix = fs::path(exe).parent_path();
        walk(prefix / "VST3", found);
        walk(prefix / "lib" / "vst3", found);
        for (const std::string& m : modules) found.erase(m);
        modules.insert(modules.end(), found.begin(), found.end());
    }
    return modules;
}

std::vector<std::string> findModules(const std::vector<std::string>& paths) {
    std::set<std::string> found;
    if (paths.empty()) {
        for (std::string& p : defaultModulePaths()) found.insert(std::move(p));
    } else {
        for (const std::string& p : paths) {
            if (isModuleName(p)) found.insert(p);
            else walk(p, found);
        }
    }
    return {found.begin(), found.end()};
}

}  // namespace kelvane::host

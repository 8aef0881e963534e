#include "kelvane/host/system.h"
#include "sk_sys/system.h"

#include "kv/sys.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kelvane::host {

std::string executableDirectory() { return kv::sys::executableDirectory(); }

std::string settingsDirectory() {
    std::string folder = kv::sys::productFolder("KV Strakel", kv::sys::HomeRule::EnvOnly);
    if (folder.empty()) return {};
    std::error_code ec;
    // A failure surfaces later as a failed write of the file that needed the folder.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace kelvane::host

namespace sk_sys {

std::string systemLanguage() {
    // The order in which gettext looks for the user's language.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view text(value);
        // LANGUAGE is a colon-separated list of preferences; the first one counts.
        text = text.substr(0, text.find(':'));
        // Drop the codeset and modifier ("de_DE.UTF-8@euro" names the language de_DE).
        text = text.substr(0, text.find_first_of(".@"));
        if (text.empty()) continue;
        // The C locale names no language.
        if (text == "C" || text == "POSIX") return {};
        if (text.size() > 63) return {};
        std::string lang(text);
        for (char& c : lang)
            if (c == '_') c = '-';
        return lang;
    }
    return {};
}

std::string bundleResource(std::string_view name) {
    std::string folder = kv::sys::resourcesDirectory();
    if (folder.empty()) return {};
    return kv::sys::joinPath(folder, name);
}

}  // namespace sk_sys

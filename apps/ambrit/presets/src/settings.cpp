/*
 * Locates the product folder and keeps three settings there as "key=value" lines. load starts from
 * the defaults and overwrites what the file gives, so a missing file or key is no error; save
 * writes all three keys in one go. The filter folder is worked out from presetDir at each call and
 * follows any change to it.
 */
#include "ambrit/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ambrit/preset_text.h"
#include "kv/sys.h"

namespace kelvane {

std::string productFolder() {
    // The fallbacks below run when this lookup returns nothing.
    std::string folder = kv::sys::productFolder("KV Ambrit", kv::sys::HomeRule::EnvOnly);
    if (!folder.empty()) return folder;
    // No HOME: USERPROFILE, then the temporary folder, stand in for the home folder.
    std::string home;
    if (const char* profile = std::getenv("USERPROFILE")) home = profile;
    else home = kv::sys::tempPath("");
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is passed over for the ".config" folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') base = xdg;
    else base = kv::sys::joinPath(home, ".config");
    return kv::sys::joinPath(kv::sys::joinPath(base, "Kelvane Audio"), "KV Ambrit");
}

std::string settingsFile() { return kv::sys::joinPath(productFolder(), "settings.txt"); }
std::string defaultPresetDir() { return kv::sys::joinPath(productFolder(), "Presets"); }

Settings Settings::load(const std::string& path) {
    Settings s;
    std::ifstream in(path);
    if (!in) return s;
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "presetDir") {
            // An empty presetDir keeps the default folder, whereas an empty defaultPreset is
            // stored, as it means none.
            if (!value.empty()) s.presetDir = value;
        } else if (key == "defaultPreset") {
            s.defaultPreset = value;
        } else if (key == "theme") {
            s.theme = ctext::leadingInt(value);
        }
    }
    return s;
}

bool Settings::save(const std::string& path) const {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const std::string text =
        "presetDir=" + presetDir + "\ndefaultPreset=" + defaultPreset + "\ntheme=" + std::to_string(theme) + "\n";
    std::string error;
    return kv::sys::writeFileAtomically(path, text, error);
}

std::string Settings::filterDir() const { return kv::sys::joinPath(presetDir, "Filter"); }

}  // namespace kelvane

#pragma once
// The app's three settings between runs ("settings.txt") and the folders it keeps them in.
// UI thread. Numbers are read and written as in the C locale.
#include <string>

namespace kelvane {

// "<settings base>/Kelvane Audio/KV Ambrit": $XDG_CONFIG_HOME when absolute, else the home
// folder's ".config". The home folder is $HOME when set, else $USERPROFILE when set, else
// the temporary folder. Creates nothing.
std::string productFolder();
std::string settingsFile();      // product folder / "settings.txt"
std::string defaultPresetDir();  // product folder / "Presets"

struct Settings {
    std::string presetDir = defaultPresetDir();
    std::string defaultPreset;  // empty for none
    int theme = 0;              // not range-checked here

    // Defaults for whatever the file does not give; never fails.
    static Settings load(const std::string& path);
    // Creates the folder, writes beside the target and renames over it; false when the file
    // could not be written (the previous file then stays whole).
    bool save(const std::string& path) const;
    // presetDir / "Filter"
    std::string filterDir() const;
};

}  // namespace kelvane

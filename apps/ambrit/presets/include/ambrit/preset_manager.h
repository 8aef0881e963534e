#pragma once
// Everything the user stores, on top of the Engine: the current preset file, up to eight banks
// of B files and which one is active, filter presets and the settings. UI thread only.
// With a bank active the Engine's loose B files are that bank's working copy and the B folder
// is empty; the no-bank folder and files wait in unbankedFolder / unbankedFiles.
#include <string>
#include <vector>

#include "ambrit/engine.h"
#include "ambrit/preset_files.h"
#include "ambrit/preset_text.h"
#include "ambrit/settings.h"

namespace kelvane {

// The Engine's state as a record (banks left empty) and the Engine driven into a record.
PresetData capturePreset(const Engine& engine);
void applyPreset(Engine& engine, const PresetData& preset);

class PresetManager {
public:
    // Loads the settings from settingsFile (or the given file).
    explicit PresetManager(Engine& engine, const std::string& settingsPath = settingsFile());

    PresetData capture() const;
    void apply(const PresetData& preset);
    bool load(const std::string& path);
    bool save(const std::string& path);  // appends ".ampreset" unless it ends so (any case)
    std::string name() const;            // "Kein Preset" without a current file
    bool saveAsDefault();
    std::string stateText() const;
    bool restoreState(const std::string& text);

    int addBank(const std::string& name);  // -1 at eight banks
    void removeBank(int index);
    void selectBank(int index);
    void storeActive();
    void addFolder(const std::string& folder);

    bool saveFilterPreset(const std::string& name);
    bool loadFilterPreset(const std::string& path);
    std::vector<PresetEntry> filterPresetList() const { return filterPresets(filterDir()); }
    std::string filterDir() const { return settings.filterDir(); }

    static std::vector<Bank> defaultBanks();

    Engine& engine;
    std::string settingsPath;
    Settings settings;
    std::string currentPath;
    std::string pendingB;
    std::vector<Bank> banks;
    int activeBank = -1;
    std::string unbankedFolder;
    std::vector<std::string> unbankedFiles;
};

}  // namespace kelvane

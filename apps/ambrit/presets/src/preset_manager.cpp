/*
 * Moves the user's state between the Engine, PresetData records and files. capturePreset and
 * applyPreset translate the Engine alone; the manager's capture and apply add the banks, and
 * loading, saving and the state text go through those two. While a bank is active the Engine holds
 * that bank's files, so capture and apply swap them with the unbanked sources, and selectBank
 * stores the outgoing list before it fills the next. The wanted B file is left in pendingB, not
 * selected here.
 */
#include "ambrit/preset_manager.h"

#include <filesystem>

#include "ambrit/readers.h"

namespace fs = std::filesystem;

namespace kelvane {

namespace {

// Empty unless selectedB is a valid index into both lists and its slot in files is set, so a
// selected entry without a loaded file gives no path.
std::string selectedLoadedPath(const Engine& e) {
    if (e.selectedB < 0) return {};
    const auto n = std::size_t(e.selectedB);
    if (n < e.files.size() && e.files[n] && n < e.library.entries.size()) return e.library.entries[n].path.string();
    return {};
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

PresetData capturePreset(const Engine& e) {
    PresetData p;
    p.a = e.aPath.string();
    p.folder = e.folder.string();
    p.b = selectedLoadedPath(e);
    for (const auto& f : e.looseFiles) p.files.push_back(f.string());
    p.offsets = e.manualOffsets;
    for (int i = 0; i < 4; ++i) p.cues[i] = e.cues[i];
    p.fileTrims = e.fileTrims;
    p.trimA = e.trimA;
    p.trimB = e.trimB;
    p.matching = e.matching;
    p.basis = int(e.basis);
    p.referencing = e.mode == 1;
    p.hasFilter = true;
    p.filter = e.filter;
    return p;
}

// Gains and trims come first, then the mode, cues and filter, and the file lists last. The old
// sources are emptied before the record's are added, so none of them stays in the B list.
void applyPreset(Engine& e, const PresetData& p) {
    e.matching = p.matching;
    e.sendGains();
    e.basis = std::uint32_t(p.basis);
    e.sendGains();
    e.trimA = roundTrimDb(p.trimA);
    e.sendGains();
    e.trimB = roundTrimDb(p.trimB);
    e.sendGains();
    e.fileTrims.clear();
    e.sendGains();
    for (const auto& [path, db] : p.fileTrims) e.setFileTrimFor(path, db);
    e.mode = p.referencing ? 1 : 0;
    if (e.selectedB >= 0) e.selectB(std::size_t(e.selectedB), true);
    for (int i = 0; i < 4; ++i) e.cues[i] = p.cues[i];
    // A record without a filter resets the Engine to a default one instead of keeping the present
    // filter.
    e.setListenFilter(p.hasFilter ? p.filter : ListenFilter());
    // Offsets are merged: a path the record does not name keeps its offset, whereas the file trims
    // were cleared above.
    for (const auto& [path, s] : p.offsets) e.manualOffsets[path] = s;
    if (!p.a.empty()) e.loadA(p.a);
    e.folder.clear();
    e.looseFiles.clear();
    e.rebuildList();
    if (isDirectory(p.folder)) {
        e.folder = p.folder;
        e.rebuildList();
    }
    for (const auto& f : p.files) e.addFile(f);
}

PresetManager::PresetManager(Engine& eng, const std::string& path)
    : engine(eng), settingsPath(path), settings(Settings::load(path)), banks(defaultBanks()) {}

std::vector<Bank> PresetManager::defaultBanks() {
    return {{"Bank A", {}}, {"Bank B", {}}, {"Bank C", {}}, {"Bank D", {}}};
}

// With bank 0 active holding y and z, and x unbanked, capturePreset returns y and z as the loose
// files. They go into banks[0] of the copy and x takes their place, so the bank must be filled
// before p.files is overwritten.
PresetData PresetManager::capture() const {
    PresetData p = capturePreset(engine);
    p.banks = banks;
    p.activeBank = activeBank;
    p.activeBankGiven = true;
    if (activeBank >= 0 && activeBank < int(p.banks.size())) {
        p.banks[std::size_t(activeBank)].files = p.files;
        p.folder = unbankedFolder;
        p.files = unbankedFiles;
    }
    return p;
}

void PresetManager::apply(const PresetData& record) {
    PresetData copy = record;
    // A record with "activebank=-1" and no bank lines leaves no banks at all, while one without an
    // activebank line gets the four defaults.
    banks = record.activeBankGiven ? record.banks : defaultBanks();
    activeBank = -1;
    unbankedFolder.clear();
    unbankedFiles.clear();
    if (record.activeBank >= 0 && record.activeBank < int(banks.size())) {
        unbankedFolder = record.folder;
        unbankedFiles = record.files;
        activeBank = record.activeBank;
        // The Engine gets the bank's files and no folder; the record's own sources were put aside
        // above.
        copy.folder.clear();
        copy.files = banks[std::size_t(activeBank)].files;
    }
    applyPreset(engine, copy);
    pendingB = record.b;
}

bool PresetManager::load(const std::string& path) {
    PresetData p;
    if (!loadPresetFile(path, p)) return false;
    apply(p);
    currentPath = path;
    return true;
}

bool PresetManager::save(const std::string& path) {
    std::string target = path;
    if (lowerExtension(target) != ".ampreset") target += ".ampreset";
    if (!savePresetFile(target, capture())) return false;
    // Set after the write succeeded, so a failed save keeps the previous name.
    currentPath = target;
    return true;
}

std::string PresetManager::name() const {
    if (currentPath.empty()) return "Kein Preset";
    return fs::path(currentPath).stem().string();
}

bool PresetManager::saveAsDefault() {
    const std::string target =
        currentPath.empty() ? (fs::path(settings.presetDir) / "Mein Default.ampreset").string() : currentPath;
    if (!save(target)) return false;
    // Takes currentPath rather than target, because save may have appended the extension.
    settings.defaultPreset = currentPath;
    settings.save(settingsPath);
    return true;
}

// The preset line must stay last, as restoreState takes everything after it as the path.
// presetFromText skips the key as unknown.
std::string PresetManager::stateText() const { return presetToText(capture()) + "preset=" + currentPath + "\n"; }

bool PresetManager::restoreState(const std::string& text) {
    PresetData p;
    if (!presetFromText(text, p)) return false;
    apply(p);
    currentPath.clear();
    // 8 is the length of "\npreset=". The last match wins, and line breaks at the end are trimmed.
    const auto at = text.rfind("\npreset=");
    if (at != std::string::npos) {
        currentPath = text.substr(at + 8);
        while (!currentPath.empty() && (currentPath.back() == '\r' || currentPath.back() == '\n'))
            currentPath.pop_back();
    }
    return true;
}

int PresetManager::addBank(const std::string& name) {
    if (banks.size() >= 8) return -1;
    // The letter comes from the number of banks: with four present, 'A' + 4 gives "Bank E". After
    // a removal the same name can come up again.
    const std::string n = name.empty() ? std::string("Bank ") + char('A' + banks.size()) : name;
    banks.push_back({n, {}});
    return int(banks.size()) - 1;
}

void PresetManager::removeBank(int n) {
    if (n < 0 || n >= int(banks.size())) return;
    // Leaving the bank first lets storeActive write to the right index and brings the unbanked
    // list back. Otherwise, removing bank 0 while bank 1 is active lowers activeBank to 0, so it
    // still means the same bank.
    if (n == activeBank) selectBank(-1);
    banks.erase(banks.begin() + n);
    if (n < activeBank) --activeBank;
}

void PresetManager::selectBank(int n) {
    if (n < -1 || n >= int(banks.size()) || n == activeBank) return;
    // Must run before the Engine's lists are cleared, or edits to the outgoing list would be lost.
    // The selected path is read here for the same reason, since it comes from the library about to
    // be rebuilt.
    storeActive();
    const std::string remembered = selectedLoadedPath(engine);
    engine.folder.clear();
    engine.looseFiles.clear();
    engine.rebuildList();
    if (n == -1) {
        if (isDirectory(unbankedFolder)) {
            engine.folder = unbankedFolder;
            engine.rebuildList();
        }
        for (const auto& f : unbankedFiles) engine.addFile(f);
    } else {
        for (const auto& f : banks[std::size_t(n)].files) engine.addFile(f);
    }
    activeBank = n;
    pendingB = remembered;
}

// Copies the Engine's working list back to its owner: the unbanked members, or the active bank,
// which keeps files but no folder.
void PresetManager::storeActive() {
    std::vector<std::string> copy;
    for (const auto& f : engine.looseFiles) copy.push_back(f.string());
    if (activeBank < 0) {
        unbankedFolder = engine.folder.string();
        unbankedFiles = std::move(copy);
    } else if (activeBank < int(banks.size())) {
        banks[std::size_t(activeBank)].files = std::move(copy);
    }
}

// Without a bank the folder replaces the Engine's folder; with one, its audio files are added
// singly, because a bank stores just files.
void PresetManager::addFolder(const std::string& folder) {
    if (activeBank < 0) {
        if (!isDirectory(folder)) return;
        engine.folder = folder;
        engine.rebuildList();
        return;
    }
    for (const auto& f : audioFilesIn(folder)) engine.addFile(f);
}

bool PresetManager::saveFilterPreset(const std::string& name) {
    return saveFilterPresetFile(filterDir(), name, engine.filter);
}

bool PresetManager::loadFilterPreset(const std::string& path) {
    // Read into a local first, so a rejected file leaves the Engine's filter alone.
    ListenFilter f;
    if (!loadFilterPresetFile(path, f)) return false;
    engine.setListenFilter(f);
    return true;
}

}  // namespace kelvane

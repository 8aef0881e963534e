// KV Ambrit's preset, bank and filter menus, their actions, and the bank and filter name
// entries.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include <filesystem>
#include <map>

namespace ambrit_ui {
using namespace kit;
using iplug::igraphics::IPopupMenu;

// Strips trailing slashes and backslashes, so "/Presets//" becomes "/Presets". At least one
// character always stays, which keeps a lone "/" intact, and an empty string comes back empty.
std::string DialogDir(const std::string& text) {
    std::string s = text;
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

// popupMenu must be filled before this call. It is a member so that the menu outlives the method
// that built it; the choice comes back through OnPopupMenuSelection. Without a UI nothing opens.
void MainView::ShowMenu(const IRECT& anchor) {
    if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, *popupMenu, R(anchor.L, anchor.T, anchor.R, anchor.B));
}

// Rebuilds the menu from the preset folder on disk each time it opens. Fixed actions carry small
// tags, presets carry 1000 plus their index in menuPaths, and PresetAction decodes both.
void MainView::OpenPresetMenu(const IRECT& anchor) {
    kelvane::PresetManager& pm = app.presets;
    popupMenu = std::make_unique<IPopupMenu>();
    menuPaths.clear();
    IPopupMenu& m = *popupMenu;
    using Item = IPopupMenu::Item;
    m.AddItem("Speichern", 1, pm.currentPath.empty() ? Item::kDisabled : Item::kNoFlags);
    m.AddItem("Speichern unter …", 2);
    m.AddSeparator();
    const std::vector<kelvane::PresetEntry> entries = kelvane::listPresets(pm.settings.presetDir);
    // Finds the submenu already made for a folder, so presets sharing a folder land in one
    // submenu. These pointers don't own the menus.
    std::map<std::string, IPopupMenu*> folders;
    for (const kelvane::PresetEntry& entry : entries) {
        // The index is taken before the push, so tag 1000 + i and menuPaths[i] name the same file:
        // tag 1007 loads menuPaths[7]. It keeps counting across folders.
        const int i = int(menuPaths.size());
        menuPaths.push_back(entry.path);
        std::string text = entry.name;
        // Comparing as paths rather than strings treats repeated separators as equal. It works on
        // the text alone and doesn't touch the disk.
        if (!pm.settings.defaultPreset.empty() &&
            std::filesystem::path(entry.path) == std::filesystem::path(pm.settings.defaultPreset))
            text += "  (Default)";
        const bool current = !pm.currentPath.empty() &&
                             std::filesystem::path(entry.path) == std::filesystem::path(pm.currentPath);
        IPopupMenu* target = &m;
        if (!entry.folder.empty()) {
            auto it = folders.find(entry.folder);
            if (it == folders.end()) {
                auto* sub = new IPopupMenu(entry.folder.c_str());
                m.AddItem(entry.folder.c_str(), sub);  // the item owns the submenu
                it = folders.emplace(entry.folder, sub).first;
            }
            target = it->second;
        }
        target->AddItem(text.c_str(), 1000 + i, current ? Item::kChecked : Item::kNoFlags);
    }
    // The tag -1 matches no code in PresetAction.
    if (entries.empty()) m.AddItem("Noch keine Presets", -1, Item::kDisabled);
    m.AddSeparator();
    m.AddItem("Als mein Default speichern (lädt bei jedem Start)", 3);
    m.AddItem("Default entfernen", 4, pm.settings.defaultPreset.empty() ? Item::kDisabled : Item::kNoFlags);
    m.AddItem("Preset-Ordner wählen …", 5);
    m.AddSeparator();
    m.AddItem(pm.activeBank >= 0 ? "Bank leeren" : "B-Liste leeren", 6);
    ShowMenu(anchor);
}

// Remembers the bank in bankMenuBank, because tags 7 and 8 say what to do but not to which bank.
void MainView::OpenBankMenu(int bank, const IRECT& anchor) {
    bankMenuBank = bank;
    popupMenu = std::make_unique<IPopupMenu>();
    popupMenu->AddItem("Umbenennen …", 7);
    popupMenu->AddItem("Bank löschen", 8);
    ShowMenu(anchor);
}

// Each filter preset appears twice with the same index, as 2000 + i to load and 3000 + i in the
// delete submenu. Both tags rely on menuPaths having the order of entries.
void MainView::OpenFilterMenu(const IRECT& anchor) {
    popupMenu = std::make_unique<IPopupMenu>();
    menuPaths.clear();
    IPopupMenu& m = *popupMenu;
    m.AddItem("Aktuelle Filter speichern …", 9);
    m.AddItem("Bänder zurücksetzen (60/200/500/2k/6k)", 10);
    m.AddSeparator();
    const std::vector<kelvane::PresetEntry> entries = app.presets.filterPresetList();
    for (const kelvane::PresetEntry& entry : entries) {
        m.AddItem(entry.name.c_str(), 2000 + int(menuPaths.size()));
        menuPaths.push_back(entry.path);
    }
    if (entries.empty()) {
        m.AddItem("Noch keine Filter-Presets", -1, IPopupMenu::Item::kDisabled);
    } else {
        m.AddSeparator();
        auto* remove = new IPopupMenu("Löschen");
        for (std::size_t i = 0; i < entries.size(); ++i) remove->AddItem(entries[i].name.c_str(), 3000 + int(i));
        m.AddItem("Löschen", remove);
    }
    ShowMenu(anchor);
}

// Closing the menu without a choice does nothing. The tag decides the action, not the item's
// position, so entries in submenus need no special handling.
void MainView::OnPopupMenuSelection(IPopupMenu* menu, int) {
    if (!menu) return;
    if (const IPopupMenu::Item* item = menu->GetChosenItem()) PresetAction(item->GetTag());
}

// Only opens the entry field. Callers set renameBank or filterNameEntry first, since nothing
// passed here says what the name is for.
void MainView::TextEntry(const IRECT& layoutRect, const std::string& initial) {
    IGraphics* g = GetUI();
    if (!g) return;
    const iplug::igraphics::IText style(24 * scale, iplug::igraphics::IColor(255, 230, 237, 242), "Label",
                                        iplug::igraphics::EAlign::Near);
    SetTextEntryLength(40);  // bank and filter names
    g->CreateTextEntry(*this, style, R(layoutRect.L, layoutRect.T, layoutRect.R, layoutRect.B), initial.c_str());
}

// An index outside the bank list is ignored. The entry field sits on renameRect if that has a
// width, otherwise at a fixed place.
void MainView::StartRename(int bank) {
    if (bank < 0 || bank >= int(app.presets.banks.size())) return;
    renameBank = bank;
    const IRECT where = renameRect.R > renameRect.L ? renameRect : IRECT(1244, 140, 1524, 180);
    TextEntry(where, app.presets.banks[std::size_t(bank)].name);
}

void MainView::PresetAction(int code) {
    kelvane::PresetManager& pm = app.presets;
    kelvane::Engine& e = app.engine;
    // Gives null for an index outside menuPaths. The pointer refers into the vector, so it must be
    // used before the next menu rebuilds the list.
    const auto pathAt = [this](int i) -> const std::string* {
        return i >= 0 && std::size_t(i) < menuPaths.size() ? &menuPaths[std::size_t(i)] : nullptr;
    };
    switch (code) {
        case 1:
            if (!pm.currentPath.empty()) pm.save(pm.currentPath);
            return;
        case 2: {
            // The folder is created first so the dialog has somewhere to start. With the error
            // code a failure doesn't throw, and the dialog opens anyway.
            std::error_code ec;
            std::filesystem::create_directories(pm.settings.presetDir, ec);
            saveDialogName = pm.currentPath.empty() ? "Neues Preset" : pm.name();
            saveDialogDir = pm.settings.presetDir;
            if (IGraphics* g = GetUI())
                g->PromptForFile(saveDialogName, saveDialogDir, iplug::igraphics::EFileAction::Save, "ampreset",
                                 [this](const std::string& file, const std::string&) {
                                     // An empty file name means the dialog was cancelled.
                                     if (!file.empty()) app.presets.save(file);
                                 });
            return;
        }
        case 3: pm.saveAsDefault(); return;
        case 4:
            // Only the setting is cleared and written back; the preset file itself stays.
            pm.settings.defaultPreset.clear();
            pm.settings.save(pm.settingsPath);
            return;
        case 5:
            if (IGraphics* g = GetUI())
                g->PromptForDirectory(folderDialogDir, [this](const std::string&, const std::string& dir) {
                    if (dir.empty()) return;
                    // Goes through app rather than the local pm, which may be gone by the time the
                    // callback runs.
                    app.presets.settings.presetDir = DialogDir(dir);
                    app.presets.settings.save(app.presets.settingsPath);
                });
            return;
        case 6:
            // Both sources are emptied before rebuildList, which would otherwise build from the
            // old ones. The scroll position goes back to the top to suit the new list.
            e.folder.clear();
            e.looseFiles.clear();
            e.rebuildList();
            sourceScroll = 0;
            return;
        case 7: StartRename(bankMenuBank); return;
        case 8:
            // Checked again here because the index was stored when the menu opened.
            if (bankMenuBank >= 0 && bankMenuBank < int(pm.banks.size())) pm.removeBank(bankMenuBank);
            sourceScroll = 0;
            return;
        case 9:
            filterNameEntry = true;
            TextEntry(IRECT(604, 596, 924, 636), "Mein Filter");
            return;
        case 10: {
            // Changes a copy and hands it to the engine, so type, band and slope stay as they are.
            // The analysis settings get the same edges, keeping measured and heard bands alike.
            kelvane::ListenFilter f = e.filter;
            const double edges[5] = {60, 200, 500, 2000, 6000};
            for (int i = 0; i < 5; ++i) f.edges[i] = edges[i];
            e.setListenFilter(f);
            for (int i = 0; i < 5; ++i) app.analysis.settings.edges[i] = edges[i];
            return;
        }
        default: break;
    }
    if (code >= 1000 && code < 2000) {
        if (const std::string* p = pathAt(code - 1000)) {
            pm.load(*p);
            sourceScroll = 0;
        }
    } else if (code >= 2000 && code < 3000) {
        if (const std::string* p = pathAt(code - 2000)) pm.loadFilterPreset(*p);
    } else if (code >= 3000 && code < 4000) {
        if (const std::string* p = pathAt(code - 3000)) {
            std::error_code ec;
            // Deletes the file and ignores a failure through ec. The next OpenFilterMenu reads the
            // list afresh.
            std::filesystem::remove(*p, ec);
        }
    }
}

}  // namespace ambrit_ui

// KV Strakel's plug-in browser: opening it, its entries from the catalog, loading a row, its
// keys and its scrolling.
#include "sk_app/strakel.h"
#include "sk_ui/browser_model.h"

#include <algorithm>

// Keeps the browser's view state, its catalog snapshot and its visible rows in step. Opening
// resets the state and builds the rows; a change of search text builds them again, while arrow
// keys and scrolling only move the selection or the offset. Loading a row closes the browser and
// hands the stored chain, slot and plug-in to LoadChosen. OpenBrowser stops a live job first and
// gives up if a job or scan is still running.
void KVStrakel::OpenBrowser(int chain, int replaceIndex) {
    if (job && !job->done && job->live) StopJobNow();
    if (JobRunning() || ScanRunning()) return;
    browser = sk_ui::BrowserView{};
    browser.open = true;
    browser.chain = chain;
    browser.replaceSlot = replaceIndex;
    std::string type;
    if (replaceIndex >= 0 && replaceIndex < int(chains[chain].size())) {
        const sk_app::Slot& slot = *chains[chain][size_t(replaceIndex)];
        browser.replaceName = slot.displayName();
        type = sk_ui::PluginType(slot.info.subCategories, slot.info.name);
    }
    RebuildBrowser(false);
    // When a slot is being replaced, the group with its plug-in's type is preselected. Group 0 is
    // skipped, and the second rebuild fills the rows for the new group.
    if (!type.empty() && browser.groups.size() >= 2) {
        for (size_t g = 1; g < browser.groups.size(); ++g)
            if (browser.groups[g].label == type) {
                browser.group = int(g);
                RebuildBrowser(false);
                break;
            }
    }
    Redraw();
}

void KVStrakel::RebuildBrowser(bool keepChosen) {
    // Both lists are filled in the same order, so a row's entry index also finds its plug-in in
    // browserCatalog.
    browserCatalog = catalog.search("");
    browserEntries.clear();
    for (const auto& p : browserCatalog)
        browserEntries.push_back({p.name, p.vendor, sk_ui::PluginType(p.subCategories, p.name)});
    if (!keepChosen && browser.chosen < 0) browser.chosen = 0;
    sk_ui::BuildBrowser(browser, browserEntries, visibleBrowserRows, visibleBrowserGroups);
    Redraw();
}

void KVStrakel::LoadFromBrowser(int row) {
    if (row < 0 || !browser.open || row >= int(browser.rows.size())) return;
    const int e = browser.rows[size_t(row)].entry;
    if (e < 0 || e >= int(browserCatalog.size())) return;
    const kelvane::host::PluginInfo info = browserCatalog[size_t(e)];
    browser.open = false;
    LoadChosen(browser.chain, browser.replaceSlot, info);
}

bool KVStrakel::BrowserKey(const iplug::IKeyPress& key) {
    if (key.C) return false;
    const auto searchChanged = [this] {
        browser.rowScroll = 0;
        browser.chosen = 0;
        RebuildBrowser(false);
        Redraw();
        return true;
    };
    switch (key.VK) {
    case iplug::kVK_BACK:
    case iplug::kVK_DELETE: {
        std::string& s = browser.search;
        if (s.empty()) return searchChanged();
        // The last character with its continuation bytes (10xxxxxx).
        size_t cut = s.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        // Example: for "aé" (61 C3 A9) cut starts at 2, steps back over A9 to 1, and erase leaves
        // "a".
        s.erase(cut);
        return searchChanged();
    }
    case iplug::kVK_RETURN:
        LoadFromBrowser(browser.chosen);
        Redraw();
        return true;
    case iplug::kVK_ESCAPE:
        if (!browser.search.empty()) {
            browser.search.clear();
            return searchChanged();
        }
        browser.open = false;
        Redraw();
        return true;
    case iplug::kVK_PRIOR:
    case iplug::kVK_NEXT:
    case iplug::kVK_UP:
    case iplug::kVK_DOWN: {
        const int rows = int(browser.rows.size()), p = visibleBrowserRows;
        if (rows > 0) {
            const int step = key.VK == iplug::kVK_UP ? -1 : key.VK == iplug::kVK_DOWN ? 1 : key.VK == iplug::kVK_PRIOR ? -p : p;
            browser.chosen = std::clamp(browser.chosen + step, 0, rows - 1);
            // The list scrolls just enough to keep the choice in view: with 10 visible rows and
            // offset 0, moving from row 9 to 10 sets the offset to 1.
            if (browser.chosen < browser.rowScroll) browser.rowScroll = browser.chosen;
            if (browser.chosen >= browser.rowScroll + p) browser.rowScroll = browser.chosen - p + 1;
        }
        Redraw();
        return true;
    }
    default: break;
    }
    const unsigned char first = key.utf8[0];
    // Control characters are left to the caller; an empty utf8 also ends here, since its first
    // byte is 0. Bytes from 128 up pass, so non-ASCII text can be typed.
    if (first < 32 || first == 127) return false;
    browser.search += key.utf8;
    return searchChanged();
}

void KVStrakel::BrowserScroll(bool groups, int delta) {
    if (!browser.open) return;
    // max(0, ...) keeps clamp's upper bound from falling below its lower one when everything fits.
    if (groups)
        browser.groupScroll = std::clamp(browser.groupScroll + delta, 0,
                                         std::max(0, int(browser.groups.size()) - visibleBrowserGroups));
    else
        browser.rowScroll =
            std::clamp(browser.rowScroll + delta, 0, std::max(0, int(browser.rows.size()) - visibleBrowserRows));
    Redraw();
}

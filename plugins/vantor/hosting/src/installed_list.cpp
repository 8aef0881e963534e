// The installed list: file entries with their metadata and category, finished by the scan rules.
#include <utility>

#include "pc/bundle_info.h"
#include "pc/scan_rules.h"
#include "pc/scanner.h"

namespace pc {

std::vector<PluginRef> ListInstalledPlugins() {
    std::vector<PluginRef> found;
    for (const auto& list : {Vst3ListFiles(), ClapListFiles()}) {
        for (PluginRef r : list) {
            std::string sub;
            FillFileInfo(r, sub);
            r.category = Categorize(sub, r.name);
            found.push_back(std::move(r));
        }
    }
    return FinishInstalledList(std::move(found));
}

}  // namespace pc

// Scan results into the catalog.
#include "sk_app/scan_merge.h"

#include <algorithm>
#include <set>

namespace sk_app {

// Brings a scan's outcome into the catalog. A complete full scan replaces it; otherwise the old
// entries of the affected modules are removed before the new ones are appended, so a rescanned
// module isn't listed twice.
void mergeScanResult(kelvane::host::Catalog& catalog, const kelvane::host::Catalog& result,
                     const std::vector<std::string>& scannedModules, bool merge, bool stopped) {
    if (!merge && !stopped) {
        catalog = result;
        return;
    }
    std::set<std::string> replaced;
    // A stopped scan may not have reached every module, so only those with a plug-in or failure in
    // its result are replaced, even in a full scan.
    if (stopped) {
        for (const auto& p : result.plugins) replaced.insert(p.modulePath);
        for (const auto& f : result.failures) replaced.insert(f.module);
    } else {
        // Replacing by scanned module also clears old entries of a module that now yields nothing.
        replaced.insert(scannedModules.begin(), scannedModules.end());
    }
    std::erase_if(catalog.plugins, [&](const auto& p) { return replaced.count(p.modulePath) > 0; });
    std::erase_if(catalog.failures, [&](const auto& f) { return replaced.count(f.module) > 0; });
    catalog.plugins.insert(catalog.plugins.end(), result.plugins.begin(), result.plugins.end());
    catalog.failures.insert(catalog.failures.end(), result.failures.begin(), result.failures.end());
}

}  // namespace sk_app

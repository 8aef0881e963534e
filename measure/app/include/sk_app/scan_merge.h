#pragma once
// How a finished scan's result enters the plug-in catalog.
#include "kelvane/host/catalog.h"

#include <string>
#include <vector>

namespace sk_app {

// A whole scan that ran to its end replaces the catalog. A folder scan replaces the entries of
// the modules it was given. A stopped scan of either kind replaces only the modules it finished
// (those its result names), so modules it never reached keep their entries. Replaced entries
// leave their place; the result's plug-ins and failures follow the rest in the result's order.
void mergeScanResult(kelvane::host::Catalog& catalog, const kelvane::host::Catalog& result,
                     const std::vector<std::string>& scannedModules, bool merge, bool stopped);

}  // namespace sk_app

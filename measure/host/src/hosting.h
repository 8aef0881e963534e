#pragma once
// Shared pieces of module listing and plug-in hosting.
#include "kelvane/host/catalog.h"
#include "kv/vst/hosting.h"

#include <string>

namespace kelvane::host {

// The process-wide host application, made the plug-in context on first use and kept until
// the process ends.
void ensureHostContext();

// A class description of the module at modulePath as a catalog entry; modulePath is kept
// exactly as given.
PluginInfo toInfo(const std::string& modulePath, const kv::vst::hosting::ClassInfo& info);

}  // namespace kelvane::host

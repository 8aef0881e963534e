#pragma once
// Shared pieces of module listing and plug-in hosting.
#include "kelvane/host/catalog.h"
#include "kv/vst/hosting.h"

#include <string>
#include <vector>

namespace kelvane::host {

// The process-wide host application, made the plug-in context on first use and kept until
// the process ends.
void ensureHostContext();
// Fires the plug-ins' timers registered with the host context (their idle work). Main thread.
void runHostTimers();

// The factory's class descriptions in factory order; a class without a vendor text of its
// own names the factory's vendor, as module hosts have always shown it.
std::vector<kv::vst::hosting::ClassInfo> classDescriptions(const kv::vst::hosting::Module& module);

// A class description of the module at modulePath as a catalog entry; modulePath is kept
// exactly as given.
PluginInfo toInfo(const std::string& modulePath, const kv::vst::hosting::ClassInfo& info);

}  // namespace kelvane::host

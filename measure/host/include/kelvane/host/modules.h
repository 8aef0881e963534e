#pragma once
// Finding plug-in modules on disk and listing the effect classes of one module.
#include "kelvane/host/catalog.h"

#include <string>
#include <vector>

namespace kelvane::host {

// Every module in the standard module folders: ~/.vst3, /usr/lib/vst3,
// /usr/local/lib/vst3, the VST3 folder beside the running program's folder and lib/vst3 of
// the prefix the program is installed in (../lib/vst3 from its folder). Each module once.
std::vector<std::string> defaultModulePaths();

// Module paths named by paths: a path ending in ".vst3" (any case) is taken as it is;
// any other path is searched as a folder, recursively, without entering modules or
// following links to folders. Sorted byte-wise, each path once. An empty list searches
// the standard folders.
std::vector<std::string> findModules(const std::vector<std::string>& paths);

// The module's processor classes ("Audio Module Class", instruments included) in factory
// order. An empty result always comes with the reason in error; error is untouched
// otherwise. Loads the module's code into this process.
std::vector<PluginInfo> listClasses(const std::string& modulePath, std::string& error);

}  // namespace kelvane::host

#pragma once
// A project can name any file as a VST3 or CLAP path, and loading it runs its code inside the
// DAW. The engine's loader therefore loads such a reference only when its file, links
// resolved, lies inside a folder the scanner searches. Main thread.
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace pc {

inline constexpr const char* kOutsideFoldersError = "Plugin is outside the plug-in folders";

// True when path, links resolved, lies below one of the folders (each resolved too). A path
// that does not resolve lies nowhere.
bool InsideFolders(const std::string& path, const std::vector<std::string>& folders);

// The folders the scanner searches: the VST3 folders, then the CLAP folders (CLAP_PATH first).
std::vector<std::string> PluginFolders();

// LoadPlugin for references inside PluginFolders (Audio Units have no file and always pass);
// any other VST3 or CLAP reference is refused with kOutsideFoldersError without being opened.
LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

#pragma once
// Which effect plug-ins are installed (no plug-in code runs while the list is built) and
// which effects one file holds (its module is loaded). Synchronous, main thread.
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace pc {

// VST3, then CLAP, then Audio Unit; sorted, without KV Vantor itself.
std::vector<PluginRef> ListInstalledPlugins();
// The effects inside the reference's file; error only when the file cannot be opened.
std::vector<PluginRef> ListClasses(const PluginRef& ref, std::string& error);

// The pieces of a search-path variable (split at ':'), in order; none when it is unset.
std::vector<std::string> SearchPath(const char* variable);
// The VST3 folders in order: every piece of VST3_PATH, ~/.vst3, /usr/lib/vst3,
// /usr/local/lib/vst3, then "vst3" beside the host's executable.
std::vector<std::string> Vst3Folders();
// One entry per .vst3 bundle (or file) whose x86-64 Linux binary is readable. Links to folders
// are followed, but a folder already on the walk's path is not entered again.
std::vector<PluginRef> Vst3ListFiles();
std::vector<PluginRef> Vst3ListFiles(const std::vector<std::string>& folders);
// The CLAP folders: every piece of CLAP_PATH (split at ':'), /usr/lib/clap, ~/.clap.
std::vector<std::string> ClapFolders();
std::vector<PluginRef> ClapListFiles();
std::vector<PluginRef> ClapListFiles(const std::vector<std::string>& folders);
// The registered Audio Unit effects ('aufx', then 'aumf') that are still on disk, categorised
// by their tags and names. Linux has no component registry of its own: none, unless test
// components are registered.
std::vector<PluginRef> AuListPlugins();
std::vector<PluginRef> Vst3ListClasses(const std::string& path, std::string& error);
std::vector<PluginRef> ClapListClasses(const std::string& path, std::string& error);

// Any format: the adapter's loader, or "Format not supported on this system".
LoadResult LoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

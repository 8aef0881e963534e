#pragma once
// A project can name any file as a VST3 or CLAP path, and loading it runs its code inside the
// DAW. The engine's loader therefore loads such a reference only when its file, links
// resolved, lies inside a plug-in folder: the standard ones, those VST3_PATH and CLAP_PATH
// name now, and every folder they named when an earlier scan ran, so that a project saved
// then still loads in a session started without them. Main thread.
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace pc {

inline constexpr const char* kOutsideFoldersError = "Plugin is outside the plug-in folders";

// True when path, links resolved, lies below one of the folders (each resolved too). A path
// that does not resolve lies nowhere.
bool InsideFolders(const std::string& path, const std::vector<std::string>& folders);

// The absolute folders VST3_PATH and CLAP_PATH name now.
std::vector<std::string> PathFolders();
// The folders kept by RememberFolders, from "<settings>/Kelvane Audio/KV Vantor/plugin-folders.txt"
// (one absolute folder a line; other lines are skipped). None when there is no such file.
std::vector<std::string> RememberedFolders();
// Adds the absolute folders not yet kept to that file (written whole, through a rename). The
// scan calls it with PathFolders. Hosts scanning at the same time each keep their folders:
// the merge holds an exclusive flock on "plugin-folders.lock" beside the list. Main thread,
// never the audio thread: it waits while other hosts take turns merging, but gives up when
// the lock stays held for 2 s with the list unchanged (a hung host, a lock a network folder
// kept). False with the reason then or when the file cannot be written; the kept list is
// then unchanged. Folders kept already need neither the lock nor a write.
bool RememberFolders(const std::vector<std::string>& folders, std::string& error);
// The folders a reference may load from: those the scanner searches now (the VST3 folders,
// then the CLAP folders), then the remembered ones.
std::vector<std::string> PluginFolders();

// LoadPlugin for references inside PluginFolders (Audio Units have no file and always pass);
// any other VST3 or CLAP reference is refused with kOutsideFoldersError without being opened.
LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

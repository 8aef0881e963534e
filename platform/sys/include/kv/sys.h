#pragma once
// Operating-system answers shared by every product: where settings live, where the
// running program and its resources are, how files are replaced safely, how another
// program is opened.
#include <string>
#include <string_view>
#include <vector>

namespace kv::sys {

// How the user's home folder is found.
enum class HomeRule {
    EnvOnly,         // only $HOME; unset means "no home"
    EnvThenAccount,  // $HOME when set and not empty, else the account record
    AccountThenEnv,  // the account record's folder when not empty, else $HOME; both missing
                     // gives an empty home, so the settings base is "/.config"
};

// The home folder by the given rule, or empty.
std::string homeFolder(HomeRule rule);

// Base of per-user settings: $XDG_CONFIG_HOME when set and absolute, else <home>/.config.
// Empty when the rule finds no home folder, except under AccountThenEnv, where an empty
// home still gives "/.config".
std::string configBase(HomeRule rule);

// "<configBase>/Kelvane Audio/<product>", or empty when there is no base. Creates nothing.
std::string productFolder(std::string_view product, HomeRule rule);

// An XDG user directory ("MUSIC", "DOCUMENTS", ...) from ~/.config/user-dirs.dirs,
// else <home>/<Fallback>. Empty without a home folder.
std::string userDirectory(std::string_view key, std::string_view fallback);

// $TMPDIR (else "/tmp") joined to name with exactly one "/".
std::string tempPath(std::string_view name);

// Joins folder and name with exactly one "/".
std::string joinPath(std::string_view folder, std::string_view name);

// Folder of the running executable (symbolic links resolved), or empty.
std::string executableDirectory();

// "<executable or bundle folder>/../Resources", or empty.
std::string resourcesDirectory();

// "<folder of the shared object holding address>/../Resources": a plug-in's own resources
// (Contents/Resources beside Contents/x86_64-linux/<Name>.so), whatever program loaded it.
// Empty when the address lies in no loaded object.
std::string moduleResourcesDirectory(const void* address);

// Writes data to a temporary file in the target's folder, flushes it and renames it over
// the target, so a crash never leaves a half-written file. Returns false and fills error.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error);

// Reads a whole file. Returns false and fills error when it cannot be read.
bool readFile(const std::string& path, std::string& data, std::string& error);

// Starts a program with an argument vector (never through a shell) in a session of its own,
// leaving no child of this process and no thread behind (the caller may be a plug-in whose module
// is unloaded while the program runs). Returns false when the program is not found or does not
// start; waits only for the fork that sets it apart (a millisecond or so).
bool spawnDetached(const std::vector<std::string>& argv);

// Opens a URL, file or folder with the desktop's handler (xdg-open).
bool openWithDesktop(const std::string& target);

}  // namespace kv::sys

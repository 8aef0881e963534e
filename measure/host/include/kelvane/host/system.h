#pragma once
// Where the running program lies and where KV Strakel and strakel-cli keep their files.
#include <string>

namespace kelvane::host {

// Folder of the running executable (symbolic links resolved), or empty when unknown.
std::string executableDirectory();

// The settings folder shared by KV Strakel and strakel-cli, created when missing.
// Empty when HOME is not set; nothing is created then.
std::string settingsDirectory();

}  // namespace kelvane::host

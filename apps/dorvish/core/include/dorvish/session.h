// Where KV Dorvish keeps its files and how the session file is written and read.
// UI thread only. Paths are empty when there is no home folder; nothing is then read or written.
#pragma once

#include <string>
#include <vector>
#include <cstdint>

namespace spectrum {

// "$XDG_CONFIG_HOME/Kelvane Audio/KV Dorvish" (else under $HOME/.config); empty without HOME.
std::string SettingsFolder();
// "<settings folder>/standalone-session.dat", or empty.
std::string SessionFile();
// Writes the bytes to path + ".tmp", flushes, and renames it over path; parent folders are
// created. Silent on failure: the old file stays and a failed rename removes the ".tmp" file.
bool WriteSessionFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole file, or false when it cannot be read.
bool ReadSessionFile(const std::string& path, std::string& bytes);

}  // namespace spectrum

namespace spectrum_ui {
// "<settings folder>/colours.cfg", or empty without HOME; its folder holds every file of the app.
std::string DefaultColourFile();
}  // namespace spectrum_ui

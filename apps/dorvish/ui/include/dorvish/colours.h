// The analyzer's looks and colours: six built-in themes, the colour scheme every module is
// drawn with, the user's named colour sets, and their two text files. Plain values: the scheme
// is one flat record copied whole; the files are read and written on the UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dorvish/rgb.h"  // Rgb, shared with the display pictures

namespace spectrum_ui {


constexpr int kColourSlots = 25;   // five groups of five
constexpr int kModuleSlots = 16;   // slots 10-15 exist but no module uses them
constexpr int kMaxSavedPerGroup = 8;

struct Theme {
  const char* name;  // upper case, as "colours.cfg" writes it
  std::array<Rgb, kColourSlots> colours;
};

// KELVANE, ICE, AMBER, MONO, CONTRAST, CLASSIC.
const std::array<Theme, 6>& Themes();
// File key of slot 0-24 ("curve1" ... "phgrid"); "" outside.
const char* ColourKey(int slot);
// "vintage.wear", "vintage.glow", "vintage.lamp", "vintage.flicker"; "" outside 0-3.
const char* VintageDetailKey(int detail);
// Module of colour group 0-4: 0, 1, 2, 6, 9 (clamped).
int ColourGroupKind(int group);
// Colour group of a module, or -1 for the five modules without one.
int ColourGroupOf(int module);

inline constexpr std::array<int32_t, 4> kVintageDefaults = {1, 1, 1, 0};

struct ColourScheme {
  int32_t theme = 0;                                  // 0-5
  std::array<Rgb, kColourSlots> colours{};            // global base
  std::array<std::array<Rgb, kColourSlots>, kModuleSlots> moduleColours{};
  std::array<int8_t, kModuleSlots> moduleTheme{};     // read clamped to 0-5
  int32_t skin = 0;                                   // 0 modern, 1 vintage
  std::array<int8_t, kModuleSlots> moduleSkin{};      // -1 follow `skin`, 0 modern, 1 vintage
  std::array<int32_t, 4> vintageDetails = kVintageDefaults;
  bool surfaceLight = true;

  // KELVANE everywhere, modern, no module looks, default details, light on.
  ColourScheme();
  // Clamps t to 0-5, takes its colours globally and in every module slot; looks stay.
  void ApplyTheme(int t);
  // 1 when module k is drawn vintage, else 0.
  int Skin(int module) const;
  bool operator==(const ColourScheme&) const = default;
};

struct SavedColours {
  std::string name;  // cleaned by CleanPresetName
  int32_t group = 0; // 0-4
  std::array<Rgb, 5> colours{};
};

// Tabs, line feeds and carriage returns removed, blanks trimmed at both ends, then cut to at
// most 32 bytes at the end of a whole UTF-8 character.
std::string CleanPresetName(const std::string& text);
// ASCII letters in upper case, other bytes unchanged.
std::string Upper(std::string text);

ColourScheme ParseColours(const std::string& text);
std::string SerializeColours(const ColourScheme& scheme);
// The default scheme when the file cannot be opened.
ColourScheme LoadColours(const std::string& path);
bool SaveColours(const std::string& path, const ColourScheme& scheme);

std::vector<SavedColours> ParseSavedColours(const std::string& text);
std::string SerializeSavedColours(const std::vector<SavedColours>& sets);
std::vector<SavedColours> LoadSavedColours(const std::string& path);
bool SaveSavedColours(const std::string& path, const std::vector<SavedColours>& sets);
// Replaces a set of the same group whose name matches ignoring ASCII case, else appends unless
// the group already holds eight; false for an empty name or a full group.
bool StoreSavedColours(std::vector<SavedColours>& sets, const SavedColours& set);
// Writes the set's five colours into the module slot of its group; nothing else changes.
void ApplySavedColours(ColourScheme& scheme, const SavedColours& set);

// The twelve chips of a colour row.
const std::array<Rgb, 12>& QuickColours();

// Shared by the settings files: path + ".tmp", flush, rename; parents created; false on any
// failure, leaving the previous file as it was. An empty path writes nothing.
bool WriteTextFile(const std::string& path, const std::string& text);
// The whole file, or false when it cannot be opened.
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace spectrum_ui

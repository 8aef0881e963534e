// Presets: a named module layout with parameter values. Three factory presets and up to 24
// user presets kept in "presets.cfg". Plain values; read and written on the UI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dorvish/layout.h"

namespace spectrum_ui {

constexpr int kMaxUserPresets = 24;
constexpr int kFactoryPresetCount = 3;

struct Preset {
  std::string name;  // cleaned, 1 to 32 bytes
  ModuleLayout layout;
  std::vector<std::pair<int, double>> values;  // (parameter 0-61, plain value), in order of application
};

// TRACKING, MIXING, MASTERING; built once.
const std::vector<Preset>& FactoryPresets();

std::vector<Preset> ParsePresets(const std::string& text);
// Values as "%d=%.6g" written without the locale.
std::string SerializePresets(const std::vector<Preset>& presets);
std::vector<Preset> LoadPresets(const std::string& path);
bool SavePresets(const std::string& path, const std::vector<Preset>& presets);

// A number read as the C locale reads it, whatever LC_NUMERIC says; "," is taken as ".".
// Leading white space is skipped and an optional sign read; returns the count of characters
// used (0 when the text does not begin with a number). `value` may come out infinite or NaN
// only when the text spells it; an overflowing exponent gives 0 characters used.
size_t ReadNumber(const std::string& text, double& value);

}  // namespace spectrum_ui

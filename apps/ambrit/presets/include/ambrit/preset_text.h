#pragma once
// The whole working state of the comparison app as "key=value" text (preset files, the
// state chunk) and the one-line text of a listening filter. Plain values; numbers are
// written and read as in the C locale whatever the process locale is.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ambrit/listen_filter.h"

namespace kelvane {

struct Bank {
    std::string name;
    std::vector<std::string> files;
    bool operator==(const Bank&) const = default;
};

struct PresetData {
    std::string a;                          // file A
    std::string folder;                     // B folder
    std::string b;                          // selected B
    std::vector<std::string> files;         // loose B files, in list order
    std::vector<Bank> banks;
    int activeBank = -1;                    // -1 none
    bool activeBankGiven = false;           // an "activebank" line was read
    std::map<std::string, double> offsets;  // seconds by path
    double cues[4] = {-1, -1, -1, -1};      // seconds, -1 unset
    bool matching = true;
    int basis = 0;                          // 0 integrated, 1 short-term, 2 momentary
    double trimA = 0, trimB = 0;            // dB
    std::map<std::string, double> fileTrims;  // dB by path
    bool referencing = false;               // false: revisions
    bool hasFilter = false;
    ListenFilter filter;
    bool operator==(const PresetData&) const;
};

std::string presetToText(const PresetData& preset);
// False (record untouched) when the first line lacks the magic word; otherwise every line is
// taken as far as it goes.
bool presetFromText(std::string_view text, PresetData& preset);

std::string filterToText(const ListenFilter& filter);
// False (filter untouched) when nine values cannot be read or the edges do not rise.
bool filterFromText(std::string_view text, ListenFilter& filter);

// Whole-file read; false when it cannot be opened or is not a preset.
bool loadPresetFile(const std::string& path, PresetData& preset);
// Creates missing folders, writes a temporary file beside the target and renames it over the
// target, so a failed write leaves the previous file whole. False when it could not be written.
bool savePresetFile(const std::string& path, const PresetData& preset);

// C-locale number helpers shared by the app's text files.
namespace ctext {
// "%.17g" / "%.10g" in the C locale.
std::string formatDouble(double v, int digits);
// The leading number of the text as atof reads it in the C locale; 0 when there is none or
// when it is not finite.
double leadingNumber(std::string_view s);
// The leading integer as atoi reads it; 0 when there is none (saturated when too large).
int leadingInt(std::string_view s);
}  // namespace ctext

}  // namespace kelvane

#pragma once
// The harness's plain inputs: parameter automation files and NAME=VALUE settings. Pure std;
// numbers are read in the C locale whatever the user's locale says.
#include <cstdint>
#include <string>
#include <vector>

namespace interop {

// A point of automation: the parameter (its VST3 id in decimal, or its name) takes the
// normalised value from the given absolute sample on.
struct AutomationPoint {
    int64_t sample = 0;
    std::string param;
    double value = 0;
};

// Reads "SAMPLE PARAM VALUE" lines; '#' starts a comment, blank lines are skipped. PARAM may
// not contain blanks (use the id). Values are normalised, 0..1. Points come back ordered by
// sample, ties in file order. On bad input returns false and error names the line.
bool parseAutomation(const std::string& text, const std::string& fileName, std::vector<AutomationPoint>& out,
                     std::string& error);

// "PARAM=VALUE" (value normalised, 0..1). False with a message on anything else.
bool parseSetting(const std::string& arg, std::string& param, double& value, std::string& error);

// A whole number or decimal in the C locale, nothing else around it.
bool parseNumber(const std::string& text, double& value);

}  // namespace interop

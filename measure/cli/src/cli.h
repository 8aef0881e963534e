#pragma once
// The command line of strakel-cli, what its subcommands share, and the subcommands.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/csv.h"
#include "kelvane/report.h"

namespace kelvane::cli {

// The parsed command line: words from the third on.
struct Args {
    std::vector<std::string> positional;
    // Option word as typed (with its "--") to its value; a flag, or a value option that
    // stood last, has the empty value. Equal keys keep their order.
    std::multimap<std::string, std::string> options;
};

Args parseArgs(int argc, char** argv);

// The version line and the usage text, on standard error.
void usage();

inline constexpr const char* kProduct = "KV Strakel";
inline constexpr const char* kVersion = "1.0.2";

// "scan-module MODULE": the isolated scan helper's answer on standard output.
int scanModule(const Args& args);

// Reading options: a flag's presence, the first value of a single-value option (empty when
// absent), every value of a repeatable one in the order given.
bool has(const Args& args, const std::string& option);
std::string first(const Args& args, const std::string& option);
std::vector<std::string> all(const Args& args, const std::string& option);

// A decimal number from the start of text (leading white space skipped, the rest ignored).
// Throws std::invalid_argument / std::out_of_range naming the option.
double parseNumber(const std::string& option, const std::string& text);
// A parameter id: a whole number 0..4294967295; a sign or a larger number is refused rather
// than wrapped onto another parameter.
std::uint32_t parseParameterId(const std::string& text);

// Measurement settings from --level, --frequency and --reverb-seconds; validated.
Config config(const Args& args);
// Sample rate, block size, input level, FFT size and excitation, for the report header.
Metadata configMeta(const Config& config);
// Writes the report CSV to --out or standard output, then its notes to standard error.
// 0 when the whole report was written; 1 after a "Cannot open"/"Cannot write" message.
// Throws for a bad --lang before anything is written.
int writeReport(const Args& args, const Report& report, Metadata meta);
// Writes data to standard output and flushes it; false after a "Cannot write standard
// output" message on standard error.
bool putStdout(std::string_view data);

int reference(const Args& args);
int compareCsv(const Args& args);
int measurePlugin(const Args& args);
int params(const Args& args);
int scan(const Args& args, const char* program);
int list(const Args& args);

}  // namespace kelvane::cli

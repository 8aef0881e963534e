#pragma once
// The command line of strakel-cli and the subcommands built so far.
#include <map>
#include <string>
#include <vector>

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

}  // namespace kelvane::cli

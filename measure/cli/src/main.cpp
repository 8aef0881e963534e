// strakel-cli: the measurement engine of KV Strakel without a window, and its isolated
// plug-in scan helper.
#include "cli.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

namespace {

using Command = std::function<int(const kelvane::cli::Args&, const char* program)>;

// Subcommand word -> its function. A word not listed here gets the usage.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"scan-module", [](const kelvane::cli::Args& a, const char*) { return kelvane::cli::scanModule(a); }},
        {"--version",
         [](const kelvane::cli::Args&, const char*) {
             std::printf("%s\n", kelvane::cli::kVersion);
             return 0;
         }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        kelvane::cli::usage();
        return 2;
    }
    try {
        const kelvane::cli::Args args = kelvane::cli::parseArgs(argc, argv);
        auto it = commands().find(argv[1]);
        if (it == commands().end()) {
            kelvane::cli::usage();
            return 2;
        }
        return it->second(args, argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        std::fputs("Error: unknown exception\n", stderr);
    }
    return 1;
}

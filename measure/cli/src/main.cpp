// strakel-cli: the measurement engine of KV Strakel without a window, and its isolated
// plug-in scan helper.
#include "cli.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

using Command = std::function<int(const kelvane::cli::Args&, const char* program)>;

// Subcommand word -> its function. A word not listed here gets the usage.
const std::map<std::string, Command>& commands() {
    using namespace kelvane::cli;
    static const std::map<std::string, Command> table = {
        {"reference", [](const Args& a, const char*) { return reference(a); }},
        {"compare", [](const Args& a, const char*) { return compareCsv(a); }},
        {"measure", [](const Args& a, const char*) { return measurePlugin(a); }},
        {"scan", [](const Args& a, const char* program) { return scan(a, program); }},
        {"list", [](const Args& a, const char*) { return list(a); }},
        {"params", [](const Args& a, const char*) { return params(a); }},
        {"scan-module", [](const kelvane::cli::Args& a, const char*) { return kelvane::cli::scanModule(a); }},
        {"--version",
         [](const kelvane::cli::Args&, const char*) {
             return kelvane::cli::putStdout(std::string(kelvane::cli::kVersion) + "\n") ? 0 : 1;
         }},
    };
    return table;
}

// A closed standard stream is held by a read-only descriptor, so that writes to it fail
// (and are reported) instead of landing in the next file this program opens.
void guardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    guardStandardStreams();
    // A reader that went away is a write error to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit: the write fails and is reported, and no temporary file is left.
    std::signal(SIGXFSZ, SIG_IGN);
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

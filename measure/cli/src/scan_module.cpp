#include "cli.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"

#include <cstdio>

namespace kelvane::cli {

int scanModule(const Args& args) {
    if (args.positional.size() != 1) {
        usage();
        return 2;
    }
    // A crash or hang inside the module ends or stalls this process: that is the point of
    // running it here rather than in the scanner.
    std::string error;
    std::vector<host::PluginInfo> classes = host::listClasses(args.positional[0], error);
    const std::string answer = host::encodeScanResult(classes, classes.empty() ? error : std::string());
    // An answer that did not get out whole is a failure the starting process must not mistake
    // for a module without classes.
    return putStdout(answer) ? 0 : 1;
}

}  // namespace kelvane::cli

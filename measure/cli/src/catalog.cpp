// "scan": modules of folders into the catalog file, through helper processes; "list": the
// catalog's entries that match a query.
#include "cli.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "kelvane/host/catalog.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"

namespace kelvane::cli {

namespace {
std::string catalogFile(const Args& args) {
    return has(args, "--catalog") ? first(args, "--catalog") : host::Catalog::defaultFile();
}
}  // namespace

int scan(const Args& args, const char* program) {
    const std::vector<std::string> modules = host::findModules(all(args, "--folder"));

    host::ScanOptions options;
    if (!has(args, "--in-process")) {
        options.helper = host::defaultHelperPath();
        if (options.helper.empty() && program) options.helper = program;
    }
    options.timeoutSeconds = has(args, "--timeout") ? parseNumber("--timeout", first(args, "--timeout")) : 60.0;
    // A limit of no time would mark every module as hanging and save that over the catalog.
    if (!(options.timeoutSeconds > 0) || !std::isfinite(options.timeoutSeconds))
        throw std::out_of_range("--timeout expects a number of seconds above 0, not \"" + first(args, "--timeout") + "\"");
    options.parallel = 2;
    // Called on the scan's workers, one at a time: each line goes out whole.
    options.progress = [](std::size_t finished, std::size_t total, const std::string& module) {
        std::fprintf(stderr, "[%zu/%zu] %s\n", finished, total, module.c_str());
    };
    const host::Catalog catalog = host::scan(modules, options);
    for (const host::ScanFailure& failure : catalog.failures)
        std::fprintf(stderr, "FAILED %s: %s\n", failure.module.c_str(), failure.message.c_str());

    const std::string file = catalogFile(args);
    std::string error;
    if (!catalog.save(file, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string summary = std::to_string(catalog.plugins.size()) + " effect classes, " +
                                std::to_string(catalog.failures.size()) + " failures -> " + file + "\n";
    return putStdout(summary) ? 0 : 1;
}

int list(const Args& args) {
    host::Catalog catalog;
    std::string error;
    if (!catalog.load(catalogFile(args), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string query = args.positional.empty() ? std::string() : args.positional[0];
    std::string out;
    for (const host::PluginInfo& p : catalog.search(query))
        out += p.name + '\t' + p.vendor + '\t' + p.subCategories + '\t' + p.modulePath + '\t' + p.uid + '\n';
    return putStdout(out) ? 0 : 1;
}

}  // namespace kelvane::cli

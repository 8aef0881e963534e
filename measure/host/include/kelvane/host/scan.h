#pragma once
// Scanning modules for their effect classes, normally one helper process per module
// ("strakel-cli scan-module <path>") so that a crashing or hanging module cannot take the
// scanning program with it.
#include "kelvane/host/catalog.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::host {

struct ScanOptions {
    // Helper executable; empty lists the modules in this process, one after the other.
    std::string helper;
    // Time limit of one helper process.
    double timeoutSeconds = 60;
    // Helper processes at once (0 counts as 1); ignored without a helper.
    int parallel = 2;
    // After each module: (finished so far, total, module path). Runs on a worker thread
    // under the scan's lock, so it must return quickly and not call back into the scan.
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
    // When set and true, no further module is started.
    const std::atomic<bool>* cancel = nullptr;
    // When set and true, running helpers are killed as well and no further module is started;
    // a module whose helper was killed is left out of the result (neither listed nor failed).
    const std::atomic<bool>* abort = nullptr;
};

// Lists every module and returns the classes found and one failure per module without
// classes (failures sorted by module path). Blocks until done or cancelled.
Catalog scan(const std::vector<std::string>& modules, const ScanOptions& options);

// The helper's answer: "KVSK-SCAN 1", one CLASS line per class, an ERROR line when error
// is not empty, then "END".
std::string encodeScanResult(const std::vector<PluginInfo>& classes, const std::string& error);

// Reads a helper's whole output (anything printed before the answer is ignored), appends
// the classes with modulePath set to module, and returns true when the answer was
// complete. error receives the answer's error line, or why there was no complete answer.
bool decodeScanResult(const std::string& module, const std::string& output,
                      std::vector<PluginInfo>& classes, std::string& error);

// strakel-cli beside the running executable, in ../Helpers or in ../Resources (first that
// exists), or empty.
std::string defaultHelperPath();

}  // namespace kelvane::host

/*
 * Runs a list of plug-in modules through discovery and gathers the classes and failures into one
 * Catalog. scan() starts workers that share a single ScanState: a worker takes the next module
 * under the mutex, examines it without the lock, then files the outcome under the lock again. With
 * a helper path, a module is loaded in a child process by runProcess and its printed answer is
 * decoded, so a crash or hang there becomes a failure message. Without one, listClasses loads it
 * in this process, on one worker.
 */
#include "kelvane/host/scan.h"

#include "kelvane/host/modules.h"
#include "kelvane/host/process.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvane::host {

namespace {

// When aborted is set, work() drops the outcome, so the other two fields matter only while it is
// false.
struct ModuleOutcome {
    std::vector<PluginInfo> classes;
    std::string message;
    bool aborted = false;
};

// One module through the helper, judged by how the helper ended.
ModuleOutcome listWithHelper(const std::string& module, const ScanOptions& options) {
    ModuleOutcome out;
    ProcessResult run = runProcess(options.helper, {"scan-module", module}, options.timeoutSeconds, options.abort);
    if (run.aborted) {
        out.aborted = true;
    } else if (!run.started) {
        out.message = "Scan helper could not be started: " + options.helper;
    } else if (run.timedOut) {
        // The same clamp as in runProcess, so the text names the limit that was applied, cut to
        // whole seconds: 2.5 prints 2, and NaN or -1 prints 0.
        const double limit = options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, 1e9) : 0.0;
        out.message = "Timed out after " + std::to_string(static_cast<long long>(limit)) +
                      " s (plugin hangs while loading)";
    } else if (run.signaled) {
        // runProcess reports a signal as 128 plus its number, so SIGSEGV (11) shows here as 139.
        out.message = "Plugin crashed while loading (exit code " + std::to_string(run.exitCode) + ")";
    } else {
        bool complete = decodeScanResult(module, run.output, out.classes, out.message);
        // A complete answer outranks the exit code: a helper that printed END and then exited with
        // 3 keeps its classes.
        if (run.exitCode != 0 && !complete)
            out.message = "Plugin crashed or aborted while loading (exit code " + std::to_string(run.exitCode) + ")";
    }
    return out;
}

// The mutex guards next, finished and catalog. The two references must outlive the workers, which
// holds because scan() joins them before it returns.
struct ScanState {
    ScanState(const std::vector<std::string>& m, const ScanOptions& o) : modules(m), options(o) {}
    const std::vector<std::string>& modules;
    const ScanOptions& options;
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t finished = 0;
    Catalog catalog;

    void work() {
        for (;;) {
            std::string module;
            {
                std::lock_guard lock(mutex);
                // cancel only stops new modules from being taken, while abort also ends a helper
                // that is already running.
                if (next >= modules.size() || (options.cancel && options.cancel->load()) ||
                    (options.abort && options.abort->load()))
                    return;
                module = modules[next++];
            }
            ModuleOutcome out;
            if (options.helper.empty()) out.classes = listClasses(module, out.message);
            else out = listWithHelper(module, options);
            if (out.aborted) return;

            std::lock_guard lock(mutex);
            if (out.classes.empty()) {
                catalog.failures.push_back(
                    ScanFailure{module, out.message.empty() ? "No effect classes" : std::move(out.message)});
            } else {
                for (PluginInfo& p : out.classes) catalog.plugins.push_back(std::move(p));
            }
            ++finished;
            // Called with the mutex held, so calls never overlap and finished rises by one each
            // time; a slow callback holds up the other workers.
            if (options.progress) options.progress(finished, modules.size(), module);
        }
    }
};

}  // namespace

Catalog scan(const std::vector<std::string>& modules, const ScanOptions& options) {
    ScanState state(modules, options);
    const int workers = options.helper.empty() ? 1 : std::max(1, options.parallel);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        try {
            threads.emplace_back([&state] { state.work(); });
        } catch (const std::system_error&) {
            break;  // the workers already running share the rest
        }
    }
    // Without any thread the calling thread does the work itself.
    if (threads.empty()) state.work();
    for (std::thread& t : threads) t.join();

    // Workers finish in varying order, so failures are sorted by module; plugins stay in the order
    // they were filed.
    std::sort(state.catalog.failures.begin(), state.catalog.failures.end(),
              [](const ScanFailure& a, const ScanFailure& b) { return a.module < b.module; });
    // The catalog is a member of a local, which a plain return would copy.
    return std::move(state.catalog);
}

}  // namespace kelvane::host

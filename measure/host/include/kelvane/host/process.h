#pragma once
// Runs a helper program under a time limit and collects what it prints.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::host {

struct ProcessResult {
    // Exit status (0..255), or 128 + signal number after an unexpected signal; -1 when the
    // child was not started or was killed at the time limit.
    int32_t exitCode = -1;
    bool started = false;
    bool timedOut = false;   // killed by us at the time limit
    bool aborted = false;    // killed by us because the caller asked
    bool signaled = false;   // ended by a signal we did not send (a crash)
    // Standard output and standard error as they arrived; the failure text when the
    // child could not be started.
    std::string output;
};

// Starts path (no PATH search) with args, the environment and working directory of this
// process. The child's standard output and error go to one pipe; it inherits no other
// descriptor but its standard input. Blocks until the child ended and was reaped; when abort
// is given and becomes true meanwhile, the child is killed and reaped within about 20 ms.
ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         double timeoutSeconds, const std::atomic<bool>* abort = nullptr);

}  // namespace kelvane::host

// KV Dorvish's diagnostic trail: the health log, the watchdog with its hang reports, and the
// crash handler with its crash reports, all in "<settings folder>/Crash Reports".
// Process-wide; Log, Beat and the busy marks may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane_crash {

// "<settings folder>/Crash Reports", or empty when there is no home folder.
std::string Folder();
// Prepares the report folder and header and installs the handler for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT on an alternate stack. Nothing when the folder is empty or
// 1,024 bytes or longer. A crash writes "Dorvish-crash-<seconds>.txt" with the signal, the
// faulting address and the call stack, then dies by the same signal.
void Install(const char* version, const char* buildDate);

}  // namespace kelvane_crash

namespace kelvane_health {

// Opens the log with its start line and starts the watchdog; the calling thread is the one
// whose heartbeat the watchdog watches. A second call does nothing.
void Start(const char* version, const char* buildDate);
// Stops the watchdog and writes the quit line; nothing when not started.
void Stop();
// One log line, printf-style, cut at 1,023 characters. Any thread.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The main thread is alive (its idle handler calls this).
void Beat();
// A call that may block is running since now; `what` must live for the whole process.
void BusyBegin(const char* what);
void BusyEnd();

// "Dorvish.log" in the report folder, empty when there is none.
std::string LogPath();
// Resident memory of the process in MiB, 0 when it cannot be read.
double ResidentMiB();

// Test seams. Set before Start. With manual ticks the watchdog runs one round per Tick
// (which returns when the round is done) instead of once a second; the clocks give
// nanoseconds and default to the steady and the wall clock.
namespace testing {
void SetClocks(int64_t (*steadyNs)(), int64_t (*wallNs)());
void SetManualTicks(bool manual);
void Tick();
// Hang reports written in this run.
int HangReports();
}  // namespace testing

}  // namespace kelvane_health

#pragma once
// What the listening-break app publishes about itself in link.json, where that file lies and
// how it is read. Plain values and free functions: no state, nothing thrown for bad input.
#include <cstdint>
#include <string>

namespace pausanne_link {

// One reading of the status file; a default record also stands for "no usable status".
struct AppStatus {
    bool running = false;          // fresh, with a phase other than "quit"
    std::string phase;             // "break", "bypass", "stopped", "quit"; anything else is work
    bool idle = false;
    double remainingMs = 0;        // left of the current work block
    double totalMs = 0;            // length of the current work block
    double breakRemainingMs = 0;   // left of the current break
    double bypassRemainingMs = 0;  // left of the current bypass
    int32_t workMin = 0;           // configured lengths, minutes
    int32_t breakMin = 0;
    int32_t breaksToday = 0;
    int32_t bypassMin = 30;        // the app's bypass length; 0 or less counts as absent
    std::string lang;              // the app's language code, e.g. "de"
};

// Largest status file read, in bytes; a larger file counts as unreadable.
inline constexpr int64_t kMaxStatusFileBytes = 64 * 1024;

// "<settings base>/Kelvane Audio/Kelvane Pausanne/link.json", the home taken from the
// account record first, then HOME. Computed on every call.
std::string StatusFilePath();

// Reads a regular file of at most kMaxStatusFileBytes into text (replacing it). Anything
// else (missing, a FIFO, a device, a folder, too large) gives false and leaves text as it
// was. Opens without blocking, so a FIFO at the path never holds the caller.
bool ReadSmallFile(const std::string& path, std::string& text);

// Parses the status text; nowMs is the wall clock in milliseconds since the Unix epoch.
// Numbers are read in the C locale whatever the process locale is.
AppStatus ParseStatus(const std::string& text, int64_t nowMs);

namespace json {
// Start of the value after the first textual occurrence of "key" and the next colon (blanks
// skipped), or null. Knows nothing of JSON structure: the first occurrence wins, also one
// inside a string or a nested object. The result may point at the terminating zero.
const char* Find(const std::string& text, const char* key);
}  // namespace json

}  // namespace pausanne_link

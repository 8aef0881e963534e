#pragma once
// Ardour 7 from Debian as a test peer: a private desktop with our bundles in its ~/.vst3,
// backdated so that Ardour trusts its scan, and Lua scripts run by ardour7-lua on the Dummy
// backend. Ardour's own faults (see the notes on driving it) are told apart from ours by
// the "RESULT" lines the scripts print.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "idle_support.h"
#include "interop_support.h"

namespace interop_test {

inline const fs::path kArdourLua = "/usr/bin/ardour7-lua";
inline const fs::path kArdourScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
inline const fs::path kSuitePlugins = fs::path(KV_BINARY_DIR) / "plugins";

class ArdourDesktop {
public:
    // Copies each bundle (a .vst3 folder) into the private ~/.vst3.
    explicit ArdourDesktop(const std::vector<fs::path>& bundles) {
        fs::create_directories(desktop_.home() / ".vst3");
        const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(5);
        for (const fs::path& bundle : bundles) {
            const fs::path copy = desktop_.home() / ".vst3" / bundle.filename();
            fs::copy(bundle, copy, fs::copy_options::recursive);
            fs::last_write_time(copy, past);
            for (const auto& e : fs::recursive_directory_iterator(copy)) fs::last_write_time(e.path(), past);
            names_.push_back(bundle.stem().string());
        }
    }

    // Why Ardour cannot be used here, or empty.
    static std::string unavailable() {
        if (!fs::exists(kArdourLua)) return "Ardour 7 is not installed (ardour7-lua; apt-get install ardour)";
        if (!fs::exists(kArdourScanner)) return "Ardour's VST3 scanner is missing (" + kArdourScanner.string() + ")";
        return {};
    }

    // Ardour's scanner over every bundle; false with its output when one is not found.
    bool scan(std::string& error) const {
        for (const std::string& name : names_) {
            const Result r = desktop_.run({"LD_LIBRARY_PATH=/usr/lib/ardour7", kArdourScanner.string(), "-v", "-f",
                                           (desktop_.home() / ".vst3" / (name + ".vst3")).string()});
            if (r.out.find("Found Plugin: " + name) == std::string::npos) {
                error = "Ardour's scanner did not find " + name + ": " + r.out + r.err;
                return false;
            }
        }
        return true;
    }

    // Runs a Lua script with ardour7-lua (the "--" keeps negative arguments from being read as
    // options); `env` holds extra VAR=value settings. Retried once when Ardour dies before it
    // has printed `expect` (its own faults); the output of the last run is kept.
    bool runLua(const std::string& script, const std::vector<std::string>& args, const std::string& expect,
                std::string& output, const std::vector<std::string>& env = {}, const fs::path& clean = {}) const {
        const fs::path file = desktop_.scratch / "script.lua";
        std::ofstream(file) << script;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!clean.empty()) fs::remove_all(clean);
            std::vector<std::string> command = env;
            command.insert(command.end(), {"timeout", "180", kArdourLua.string(), "--", file.string()});
            command.insert(command.end(), args.begin(), args.end());
            const Result r = desktop_.run(command);
            output = r.out + r.err;
            if (output.find(expect) != std::string::npos) {
                if (attempt > 0) std::printf("Ardour needed a second run; the first ended with: %s\n", first_.c_str());
                return true;
            }
            if (output.find("RESULT no-session") != std::string::npos) return false;
            first_ = output;
        }
        return false;
    }

    const Desktop& desktop() const { return desktop_; }

private:
    Desktop desktop_;
    std::vector<std::string> names_;
    mutable std::string first_;
};

#define SKIP_WITHOUT_ARDOUR()                                                             \
    if (const std::string why = interop_test::ArdourDesktop::unavailable(); !why.empty()) \
    GTEST_SKIP() << why

// Ardour's own programs are not built with the sanitizers, so they cannot load a module that
// is: ThreadSanitizer's runtime finds no room in the static TLS block, AddressSanitizer's
// insists on coming first in the library list. A sanitizer build (gcc) that meets either skips
// with Ardour's words; any other failure, and every failure of a plain build, fails.
inline bool SanitizerRuntimeRefused(const std::string& out) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return out.find("in static TLS block") != std::string::npos ||
           out.find("runtime does not come first in initial library list") != std::string::npos;
#else
    (void)out;
    return false;
#endif
}

}  // namespace interop_test

#define KV_ARDOUR_SCAN_OR_SKIP(scanner, out)                                                              \
    do {                                                                                                  \
        if (!(scanner).scan(out)) {                                                                       \
            if (interop_test::SanitizerRuntimeRefused(out))                                               \
                GTEST_SKIP() << "Ardour cannot load a sanitizer-built module: " << (out);                  \
            FAIL() << (out);                                                                              \
        }                                                                                                 \
    } while (0)

#pragma once
// What the idle tests in outside hosts share: a private desktop whose xdg-open is a logging
// stand-in, and readers for the states the hosts save.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "horvel/worklog.h"
#include "interop_support.h"
#include "iplug/IPlugStructs.h"

namespace interop_test {

// A private HOME, settings and cache folder, no display, and a stand-in xdg-open first on
// PATH that logs the time (unix ms) and arguments of every call.
// The time is when the caller started it, from the process's own start in /proc (boot clock
// ticks of 10 ms, placed on the wall clock through /proc/uptime, read at once with bash's clock):
// never before the call, at most 20 ms after it. A loaded machine can hold a new process back
// from its first instruction for over a second, which a stamp taken by the process itself counts.
class Desktop {
public:
    Scratch scratch;
    Desktop() {
        fs::create_directories(home() / ".config");
        fs::create_directories(scratch / "bin");
        const fs::path opener = scratch / "bin" / "xdg-open";
        std::ofstream(opener) << R"(#!/bin/bash
read -r up _ < /proc/uptime
now=${EPOCHREALTIME/./}
read -r stat < /proc/$$/stat
args="$*"
set -- ${stat##*) }
started=$(( now / 1000 - (${up/./} - ${20}) * 10 + 10 ))
printf '%s	%s
' "$started" "$args" >> )"
                              << quoted((scratch / "opened.log").string()) << "\n";
        fs::permissions(opener, fs::perms::owner_all);
    }
    fs::path home() const { return scratch / "home"; }
    // Runs a program (and its arguments) in this desktop's environment.
    Result run(const std::vector<std::string>& command) const {
        const char* path = std::getenv("PATH");
        // No display, and none for JUCE to fall back on (":0" may be another test's Xvfb).
        std::vector<std::string> all{"DISPLAY=no-x-server/none:0", "HOME=" + home().string(),
                                     "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                                     "XDG_CACHE_HOME=" + (home() / ".cache").string(),
                                     "PATH=" + (scratch / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
        all.insert(all.end(), command.begin(), command.end());
        return scratch.run("/usr/bin/env", all);
    }
    struct Call {
        double unixMs;
        std::string args;
    };
    std::vector<Call> opened() const {
        std::vector<Call> calls;
        std::istringstream log(Scratch::slurp(scratch / "opened.log"));
        std::string line;
        while (std::getline(log, line)) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos) calls.push_back({std::stod(line.substr(0, tab)), line.substr(tab + 1)});
        }
        return calls;
    }
};

// The project time a KV Horvel component state holds: the time before the log plus every
// entry that is not deleted (the plug-in's own sum).
inline double horvelProjectSeconds(const std::string& state) {
    iplug::IByteChunk chunk;
    chunk.PutBytes(state.data(), int(state.size()));
    char magic[4] = {};
    int32_t framing = 0, version = 0, bypass = 0, size = 0, horvelVersion = 0, earnings = 0;
    double before = 0;
    std::string name, logText;
    int pos = chunk.GetBytes(magic, 4, 0);
    for (int32_t* v : {&framing, &version, &bypass, &size, &horvelVersion})
        if (pos >= 0) pos = chunk.Get(v, pos);
    if (pos >= 0) pos = chunk.Get(&before, pos);
    if (pos >= 0) pos = chunk.GetStr(name, pos);
    if (pos >= 0) pos = chunk.Get(&earnings, pos);
    if (pos >= 0) pos = chunk.GetStr(logText, pos);
    EXPECT_GE(pos, 0) << "not a KV Horvel state";
    EXPECT_EQ(std::string(magic, 4), "KVPS");
    horvel::WorkLog log;
    log.Deserialize(logText);
    double total = before;
    for (const auto& e : log.entries)
        if (!e.deleted) total += std::max(0.0, e.end - e.start);
    return total;
}

inline std::string base64Decode(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        bits = (bits << 6) | uint32_t(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

inline std::string base64Encode(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? uint8_t(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Ardour keeps a VST3 plug-in's state as a base64 preset (<chunk>) inside the processor's
// element of the session file; the component's bytes are those from our "KVPS" frame on.
inline std::string componentStateOfArdourChunk(const std::string& session, const std::string& processorName) {
    const auto at = session.find("<Processor id=\"");
    for (auto p = at; p != std::string::npos; p = session.find("<Processor id=\"", p + 1)) {
        const auto end = session.find("</Processor>", p);
        const std::string element = session.substr(p, end == std::string::npos ? std::string::npos : end - p);
        if (element.find("name=\"" + processorName + "\"") == std::string::npos) continue;
        const auto open = element.find("<chunk>"), close = element.find("</chunk>");
        if (open == std::string::npos || close == std::string::npos) return {};
        const std::string bytes = base64Decode(element.substr(open + 7, close - open - 7));
        const auto frame = bytes.find("KVPS");
        return frame == std::string::npos ? std::string() : bytes.substr(frame);
    }
    return {};
}

}  // namespace interop_test

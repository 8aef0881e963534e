#pragma once
// What the hosting tests share: the outside peers' places, DPF's state text for the delay-gain
// peer, and signals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace vantor_test {

inline std::string TestPlugin(const std::string& name) { return std::string(KV_BINARY_DIR) + "/testplugins/" + name; }
inline const std::string kDpfVst3 = TestPlugin("Delay Gain DPF.vst3");
inline const std::string kDpfClap = TestPlugin("Delay Gain DPF.clap");
inline const std::string kJuceVst3 = TestPlugin("Interop Gain JUCE.vst3");
inline const std::string kOrvane = std::string(KV_BINARY_DIR) + "/plugins/KV Orvane.vst3";

inline pc::PluginRef Ref(int format, const std::string& path, const std::string& id = "") {
    pc::PluginRef r;
    r.format = format;
    r.path = path;
    r.id = id;
    return r;
}

// DPF's state text for the delay-gain peer: symbol and value pairs between markers, NUL
// separated, closed by 0xFE.
inline std::vector<std::uint8_t> DpfState(int delay, double gainDb) {
    char gain[32];
    std::snprintf(gain, sizeof gain, "%g", gainDb);
    const std::string text = std::string("__dpf_parameters_begin__") + '\0' + "delay" + '\0' + std::to_string(delay) +
                             '\0' + "gain" + '\0' + gain + '\0' + "__dpf_parameters_end__" + '\0' + "\xfe" + '\0';
    return {text.begin(), text.end()};
}

// The VST3 slot framing around a component state (no controller part).
inline std::vector<std::uint8_t> Vst3Framed(const std::vector<std::uint8_t>& component) {
    std::vector<std::uint8_t> out;
    const auto n = std::uint32_t(component.size());
    for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(n >> (8 * b)));
    out.insert(out.end(), component.begin(), component.end());
    out.insert(out.end(), {0, 0, 0, 0});
    return out;
}

inline std::vector<std::uint8_t> PeerState(int format, int delay, double gainDb) {
    return format == pc::kVst3 ? Vst3Framed(DpfState(delay, gainDb)) : DpfState(delay, gainDb);
}

inline std::vector<double> Noise(size_t n, double amp, unsigned seed = 11) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amp, amp);
    std::vector<double> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

#define VANTOR_NEED(path)                                                        \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " was not built (needs dpf-source / juce-modules-source)"

}  // namespace vantor_test

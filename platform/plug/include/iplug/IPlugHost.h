#pragma once
// Which host a plug-in runs in, as iPlug2 numbers hosts, found from the name the host
// reports (IHostApplication::getName for VST3). Numbers never change: plug-ins keep them.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace iplug {

enum EHost {
    kHostUninit = -1,
    kHostUnknown = 0,
    kHostReaper = 1,
    kHostProTools = 2,
    kHostCubase = 3,
    kHostNuendo = 4,
    kHostSonar = 5,
    kHostVegas = 6,
    kHostFL = 7,
    kHostSamplitude = 8,
    kHostAbletonLive = 9,
    kHostTracktion = 10,
    kHostLogic = 21,
    kHostGarageBand = 22,
    kHostDigitalPerformer = 23,
    kHostStudioOne = 26,
    kHostArdour = 28,
    kHostRenoise = 29,
    kHostWaveLab = 31,
    kHostBitwig = 34,
    kHostReason = 35,
    kHostWaveform = 37,
    kHostAudacity = 38,
};

// The host for a reported name: case-insensitive parts of the name, the more specific
// ones first ("Studio One" before "Live", "Nuendo" before "Cubase").
inline EHost LookUpHost(std::string_view name) {
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](std::string_view part) { return n.find(part) != std::string::npos; };
    struct Rule {
        std::string_view part;
        EHost host;
    };
    static constexpr Rule kRules[] = {
        {"reaper", kHostReaper},        {"pro tools", kHostProTools}, {"protools", kHostProTools},
        {"nuendo", kHostNuendo},        {"cubase", kHostCubase},      {"studio one", kHostStudioOne},
        {"fl studio", kHostFL},         {"flstudio", kHostFL},        {"bitwig", kHostBitwig},
        {"logic", kHostLogic},          {"garageband", kHostGarageBand}, {"digital performer", kHostDigitalPerformer},
        {"samplitude", kHostSamplitude}, {"sonar", kHostSonar},       {"vegas", kHostVegas},
        {"tracktion", kHostTracktion},  {"waveform", kHostWaveform},  {"ardour", kHostArdour},
        {"mixbus", kHostArdour},        {"renoise", kHostRenoise},    {"wavelab", kHostWaveLab},
        {"reason", kHostReason},        {"audacity", kHostAudacity},  {"ableton", kHostAbletonLive},
        {"live", kHostAbletonLive},
    };
    if (n.empty()) return kHostUnknown;
    for (const Rule& r : kRules)
        if (has(r.part)) return r.host;
    return kHostUnknown;
}

}  // namespace iplug

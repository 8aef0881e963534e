#pragma once
// The snapshot the KV Equinel editor draws from: filled by the plug-in's idle callback on the
// main thread, copied by value, nothing shared.
#include <limits>
#include <string>

namespace equinel::ui {

inline constexpr double kNoLufs = -std::numeric_limits<double>::infinity();

struct DisplayData {
    bool receive = false;
    int shownChannel = 1;  // index + 1; 0 = none
    bool autoMode = true;
    int pairedBy = 0;   // receiver on Auto: 1 track name, 2 signal
    int linkState = 0;  // receiver: 0 no sender, 1 alive, 2 paused; sender: 0 no receiver, 1 receiver, 3 channel problem
    int measure = 0;
    bool match = true;
    double rangeDb = 24, responseS = 0.05;
    bool settingsOpen = false;
    double momentaryLufs = kNoLufs, shortTermLufs = kNoLufs, integratedLufs = kNoLufs;  // sender input
    double receiverGainDb = 0;                                                         // sender: its receiver's gain
    double senderLufs = kNoLufs, inputLufs = kNoLufs, outputLufs = kNoLufs;            // receiver
    double gainDb = 0;
    bool atLimit = false;
    bool chainOff = false;
    bool dryAvailable = false;
    double latencyMs = 0;
    bool hostOnly = false;
    std::string version;
};

}  // namespace equinel::ui

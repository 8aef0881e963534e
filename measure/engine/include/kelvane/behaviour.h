#pragma once
#include <string>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct BehaviourProbe {
    std::vector<Point> lowLevelGain;   // nominal Hz, gain at -36 dBFS in dB
    std::vector<Point> highLevelGain;  // nominal Hz, gain at -6 dBFS in dB
    double gainSpread = 0;             // largest minus smallest gain at -36 dBFS, dB
    double compression = 0;            // largest gain drop from -36 to -6 dBFS, never below 0, dB
    double maxThd = 0;                 // largest THD ratio of the probe tones
    double repeatGainDb = 0;           // level difference of the repeated 1 kHz, -6 dBFS tone, dB
    double repeatThdDb = 0;            // its THD difference, dB
    double silentOutputDb = -300;      // output RMS for silent input, dBFS
    bool shaping = false;
    bool levelDependent = false;
    bool harmonics = false;
    bool recovery = false;
    bool repeatStable = false;
    std::vector<std::string> observations;  // English texts in a fixed order
};

// Short fixed tests of what the device does at its current settings: silence, tones at three
// frequencies and three levels, a repeat and a level step. Throws std::runtime_error "Latency
// exceeds probe limit", "Latency changed during probe; repeat after stabilization", and whatever
// validate(), harmonic(), dynamicsTone() and render() throw.
BehaviourProbe probeBehaviour(Processor& processor, Config config, Cancel cancel);

}  // namespace kelvane

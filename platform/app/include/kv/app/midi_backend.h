#pragma once
// MIDI ports of the standalone apps, behind an interface so that tests can count what the
// app host opens. The machine's ports come from RtMidi.
#include <memory>
#include <string>
#include <vector>

namespace kv::app {

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    virtual std::vector<std::string> inputPorts() = 0;
    virtual std::vector<std::string> outputPorts() = 0;
    // Open the named port under the client name; false with the library's error text.
    virtual bool openInput(const std::string& port, const std::string& clientName, std::string& error) = 0;
    virtual bool openOutput(const std::string& port, const std::string& clientName, std::string& error) = 0;
    virtual void closeAll() = 0;
};

// The machine's MIDI (RtMidi); null when RtMidi was not available to the build.
std::unique_ptr<MidiBackend> makeRtMidiBackend();

}  // namespace kv::app

// MIDI ports through RtMidi.
#include "kv/app/midi_backend.h"

#include <RtMidi.h>

namespace kv::app {

namespace {

// Lists and opens MIDI ports through RtMidi, with one pair of templates serving both directions.
// Ports are chosen by name, and the library's errors come back as text or as a shorter list
// instead of leaving as exceptions. An open port lives in its slot until it is replaced, closeAll
// runs or the backend goes.
class RtMidiBackend final : public MidiBackend {
public:
    std::vector<std::string> inputPorts() override { return ports<RtMidiIn>(); }
    std::vector<std::string> outputPorts() override { return ports<RtMidiOut>(); }

    bool openInput(const std::string& port, const std::string& clientName, std::string& error) override {
        return open(mIn, port, clientName, error);
    }
    bool openOutput(const std::string& port, const std::string& clientName, std::string& error) override {
        return open(mOut, port, clientName, error);
    }
    void closeAll() override {
        mIn.reset();
        mOut.reset();
    }

private:
    template <class T>
    static std::vector<std::string> ports() {
        // Declared outside the try block, so names gathered before an error are still returned.
        std::vector<std::string> names;
        try {
            T midi;
            for (unsigned i = 0; i < midi.getPortCount(); ++i) names.push_back(midi.getPortName(i));
        } catch (const RtMidiError&) {
        }
        return names;
    }

    template <class T>
    static bool open(std::unique_ptr<T>& slot, const std::string& port, const std::string& clientName,
                     std::string& error) {
        try {
            auto midi = std::make_unique<T>(RtMidi::UNSPECIFIED, clientName);
            // Indexes can shift as devices come and go, so the name decides; of two ports with
            // equal names the first wins.
            for (unsigned i = 0; i < midi->getPortCount(); ++i)
                if (midi->getPortName(i) == port) {
                    midi->openPort(i, clientName);
                    // The slot changes only after openPort has succeeded, so a failed attempt
                    // leaves the port opened earlier in place.
                    slot = std::move(midi);
                    return true;
                }
            error = "MIDI port not found: " + port;
        } catch (const RtMidiError& e) {
            error = e.getMessage();
        }
        return false;
    }

    std::unique_ptr<RtMidiIn> mIn;
    std::unique_ptr<RtMidiOut> mOut;
};

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend() { return std::make_unique<RtMidiBackend>(); }

}  // namespace kv::app

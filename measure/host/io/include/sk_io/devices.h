#pragma once
// The audio interfaces of the machine and the user's choice among them: which audio systems
// and devices exist, which stored choice matches what is present now, the sample rate that
// measurements will use, and the names of send and return channels.
#include <RtAudio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sk_io {

class AudioBackend;

struct Device {
    std::uint32_t id = 0;              // device ID, valid for an instance of the same API
    std::string name;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::vector<std::uint32_t> rates;  // supported rates as reported
    std::uint32_t rate = 0;            // current rate; the preferred one when none is reported
    bool defaultInput = false;
    bool defaultOutput = false;
};

struct Driver {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::string name;
    std::vector<Device> devices;  // in the audio system's order
};

struct Settings {
    std::string driver;
    std::string output;          // device of the sends
    std::string input;           // device of the returns
    std::uint32_t rate = 0;      // Hz; 0: the output device's current rate
    std::uint32_t buffer = 512;  // frames asked of the interface
    // Only in a duplex route's own copy: `rate` was taken from the device because the
    // user's rate was 0, so the device must still run at it when the route plays.
    bool rateFromDevice = false;
};

// Every usable audio system with its devices. A system that fails to enumerate is left out.
std::vector<Driver> listDrivers();
std::vector<Driver> listDrivers(AudioBackend& backend);

// Matches the stored choice against `drivers`, falling back to the first driver and the
// default devices, and writes the names chosen back into `settings`. True when both an
// output and an input device were found.
bool resolve(const std::vector<Driver>& drivers, Settings& settings, const Driver*& driver, const Device*& output,
             const Device*& input);

// The rate measurements run at: the chosen rate, else the output device's, else 48000.
std::uint32_t effectiveRate(const std::vector<Driver>& drivers, const Settings& settings);

// "Out 3" or "Out 3/4" for the route starting at 0-based channel `first`.
std::string sendLabel(unsigned first, unsigned count);
std::string returnLabel(unsigned first, unsigned count);

}  // namespace sk_io

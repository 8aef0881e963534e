/*
 * Builds a snapshot of the audio systems and their devices, then matches the user's stored names
 * against it. Names are the key throughout, since that is what Settings stores. resolve picks a
 * driver first and then looks for both devices within that driver alone. The pointers it hands out
 * lead into the caller's driver list, which must outlive them and stay unmodified.
 */
#include "sk_io/devices.h"

#include "sk_io/audio_backend.h"

namespace sk_io {

std::vector<Driver> listDrivers() { return listDrivers(rtAudioBackend()); }

std::vector<Driver> listDrivers(AudioBackend& backend) {
    std::vector<Driver> drivers;
    for (RtAudio::Api api : backend.compiledApis()) {
        if (api == RtAudio::UNSPECIFIED || api == RtAudio::WINDOWS_ASIO || api == RtAudio::RTAUDIO_DUMMY) continue;
        Driver driver;
        driver.api = api;
        // This name is what resolve compares with the stored driver name, so changing one of these
        // texts makes saved choices fall back to the first driver.
        switch (api) {
            case RtAudio::MACOSX_CORE: driver.name = "Core Audio"; break;
            case RtAudio::WINDOWS_DS: driver.name = "DirectSound"; break;
            case RtAudio::WINDOWS_WASAPI: driver.name = "WASAPI"; break;
            default: driver.name = backend.apiDisplayName(api); break;
        }
        // driver joins the list only after the whole enumeration, so an exception at a later
        // device also drops the devices already gathered for this system.
        try {
            auto instance = backend.create(api);
            for (std::uint32_t id : instance->getDeviceIds()) {
                DeviceInfo info = instance->getDeviceInfo(id);
                if (info.name.empty() || (info.inputChannels == 0 && info.outputChannels == 0)) continue;
                Device d;
                d.id = id;
                d.name = info.name;
                d.inputs = info.inputChannels;
                d.outputs = info.outputChannels;
                d.rates = info.sampleRates;
                // A current rate of 0 means unknown. For example, current 0 and preferred 48000
                // gives 48000; if both are 0 the rate stays 0 and effectiveRate falls back.
                d.rate = info.currentSampleRate != 0 ? info.currentSampleRate : info.preferredSampleRate;
                d.defaultInput = info.isDefaultInput;
                d.defaultOutput = info.isDefaultOutput;
                driver.devices.push_back(std::move(d));
            }
        } catch (...) {
            // An audio system that cannot be asked is simply not offered.
            continue;
        }
        drivers.push_back(std::move(driver));
    }
    return drivers;
}

namespace {
// The last device with channels in the wanted direction carrying `name`; else the first
// default one with such channels; else the first with such channels.
const Device* pick(const Driver& driver, const std::string& name, bool outputs) {
    auto has = [&](const Device& d) { return outputs ? d.outputs > 0 : d.inputs > 0; };
    auto isDefault = [&](const Device& d) { return outputs ? d.defaultOutput : d.defaultInput; };
    const Device* found = nullptr;
    for (const Device& d : driver.devices)
        if (has(d) && d.name == name) found = &d;
    if (found) return found;
    for (const Device& d : driver.devices)
        if (has(d) && isDefault(d)) return &d;
    for (const Device& d : driver.devices)
        if (has(d)) return &d;
    return nullptr;
}
}  // namespace

bool resolve(const std::vector<Driver>& drivers, Settings& settings, const Driver*& driver, const Device*& output,
             const Device*& input) {
    driver = nullptr;
    output = nullptr;
    input = nullptr;
    for (const Driver& d : drivers)
        if (d.name == settings.driver) driver = &d;
    if (!driver && !drivers.empty()) driver = &drivers.front();
    if (!driver) return false;
    settings.driver = driver->name;
    output = pick(*driver, settings.output, true);
    input = pick(*driver, settings.input, false);
    // Names are written back even when the other direction found nothing and the result is false.
    // A caller that must keep the user's own choice passes a copy.
    if (output) settings.output = output->name;
    if (input) settings.input = input->name;
    return output && input;
}

std::uint32_t effectiveRate(const std::vector<Driver>& drivers, const Settings& settings) {
    if (settings.rate != 0) return settings.rate;
    Settings copy = settings;
    const Driver* driver = nullptr;
    const Device* output = nullptr;
    const Device* input = nullptr;
    // output is read only after resolve returned true, which guarantees that it is set. A missing
    // input device also leads to 48000.
    if (!resolve(drivers, copy, driver, output, input) || output->rate == 0) return 48000;
    return output->rate;
}

namespace {
std::string label(const char* prefix, unsigned first, unsigned count) {
    // The unsigned long long literal widens the sum, so the largest channel index cannot wrap to
    // 0. With first 2 and count 2 the text ends in "3/4".
    std::string text = prefix + std::to_string(first + 1ull);
    if (count >= 2) text += "/" + std::to_string(first + 2ull);
    return text;
}
}  // namespace

std::string sendLabel(unsigned first, unsigned count) { return label("Out ", first, count); }
std::string returnLabel(unsigned first, unsigned count) { return label("In ", first, count); }

}  // namespace sk_io

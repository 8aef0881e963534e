// Audio systems and devices as the machine reports them, the match of a stored choice,
// the effective rate and the channel labels, over fabricated device lists.
#include "fake_backend.h"
#include "sk_io/devices.h"

#include <gtest/gtest.h>

namespace {

using namespace sk_io;
using sk_io_test::device;
using sk_io_test::FakeBackend;

// Expects the backend's own order, minus four systems: the unspecified, ASIO and dummy entries are
// left out, and Pulse drops out because creating its instance throws. One refusing system must not
// spoil the rest of the list. Three names are replaced, such as "DS" by "DirectSound", while ALSA
// and Jack keep the backend's.
TEST(IoDevices, ListsSystemsInOrderWithTheirNamesAndUsableDevices) {
    FakeBackend b;
    b.systems = {
        {RtAudio::UNSPECIFIED, "Unspecified", {device(0, "X", 2, 2)}},
        {RtAudio::MACOSX_CORE, "CoreAudio", {device(0, "Built-in", 2, 2)}},
        {RtAudio::WINDOWS_ASIO, "ASIO", {device(0, "Asio", 2, 2)}},
        {RtAudio::LINUX_ALSA, "ALSA",
         {device(0, "", 2, 2), device(1, "No channels", 0, 0), device(2, "hw:Card", 4, 6, 0, 44100, true, false),
          device(3, "Capture only", 0, 2, 96000, 48000, false, true)}},
        {RtAudio::LINUX_PULSE, "Pulse", {device(0, "Broken", 2, 2)}, true},
        {RtAudio::WINDOWS_DS, "DS", {}},
        {RtAudio::WINDOWS_WASAPI, "Wasapi", {}},
        {RtAudio::UNIX_JACK, "Jack", {}},
        {RtAudio::RTAUDIO_DUMMY, "Dummy", {device(0, "Dummy", 2, 2)}},
    };
    std::vector<Driver> drivers = listDrivers(b);
    std::vector<std::string> names;
    for (auto& d : drivers) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Core Audio", "ALSA", "DirectSound", "WASAPI", "Jack"}));

    const Driver& alsa = drivers[1];
    EXPECT_EQ(alsa.api, RtAudio::LINUX_ALSA);
    ASSERT_EQ(alsa.devices.size(), 2u) << "nameless devices and devices without channels are left out";
    // The ID comes from the audio system and is not the position in the list: with devices 0 and 1
    // filtered out, the device with ID 2 sits at index 0.
    const Device& card = alsa.devices[0];
    EXPECT_EQ(card.id, 2u);
    EXPECT_EQ(card.name, "hw:Card");
    EXPECT_EQ(card.outputs, 4u);
    EXPECT_EQ(card.inputs, 6u);
    EXPECT_EQ(card.rate, 44100u) << "no current rate: the preferred one";
    EXPECT_EQ(card.rates, (std::vector<std::uint32_t>{44100, 48000, 96000}));
    EXPECT_TRUE(card.defaultOutput);
    EXPECT_FALSE(card.defaultInput);
    EXPECT_EQ(alsa.devices[1].rate, 96000u) << "a current rate wins over the preferred one";
    EXPECT_TRUE(alsa.devices[1].defaultInput);
    EXPECT_TRUE(drivers[4].devices.empty()) << "a system without devices is still listed";
}

// One driver "D" with these devices; the others are there to be ignored.
std::vector<Driver> fabricated() {
    // Outputs come before inputs here, as in sk_io_test::device().
    auto dev = [](std::uint32_t id, std::string name, std::uint32_t outs, std::uint32_t ins, bool defOut,
                  bool defIn, std::uint32_t rate) {
        Device d;
        d.id = id;
        d.name = std::move(name);
        d.outputs = outs;
        d.inputs = ins;
        d.defaultOutput = defOut;
        d.defaultInput = defIn;
        d.rate = rate;
        return d;
    };
    // "Box" exists twice on purpose of the matching rules: ID 2 works both ways and is the
    // default, ID 3 has outputs only. "Headset" has rate 0, which stands for an unknown rate.
    return {
        {RtAudio::LINUX_ALSA, "First", {dev(0, "Solo", 2, 2, false, false, 44100)}},
        {RtAudio::UNIX_JACK, "D",
         {dev(0, "Speakers", 2, 0, false, false, 44100), dev(1, "Mic", 0, 1, false, false, 48000),
          dev(2, "Box", 8, 8, true, true, 96000), dev(3, "Box", 4, 0, false, false, 88200),
          dev(4, "Headset", 2, 1, false, false, 0)}},
    };
}

TEST(IoDevices, ResolveMatchesStoredNamesOrFallsBackToDefaults) {
    struct Case {
        const char* what;
        Settings in;
        bool ok;
        std::string driver, output, input;
        std::uint32_t outputId, inputId;
    };
    // The wanted direction decides which devices can match. For "Box" twice, ID 3 is the last one
    // with outputs, but it has no inputs, so the input is ID 2. "Mic" as an output has 0 output
    // channels and therefore counts as not found, which leads to the default output, ID 2.
    const Case cases[] = {
        {"names present", {"D", "Speakers", "Mic"}, true, "D", "Speakers", "Mic", 0, 1},
        {"same name twice: the last device with outputs", {"D", "Box", "Box"}, true, "D", "Box", "Box", 3, 2},
        {"output gone: the default output", {"D", "Gone", "Mic"}, true, "D", "Box", "Mic", 2, 1},
        {"a name without channels that way is not a match", {"D", "Mic", "Speakers"}, true, "D", "Box", "Box", 2, 2},
        {"driver gone: the first driver and its first devices", {"Gone", "Box", "Box"}, true, "First", "Solo", "Solo",
         0, 0},
        {"empty choice", {}, true, "First", "Solo", "Solo", 0, 0},
    };
    const auto drivers = fabricated();
    for (const Case& c : cases) {
        // resolve() writes the names it settled on back into the settings, so each case works on a
        // copy.
        Settings s = c.in;
        const Driver* driver = nullptr;
        const Device* out = nullptr;
        const Device* in = nullptr;
        EXPECT_EQ(resolve(drivers, s, driver, out, in), c.ok) << c.what;
        // Stops the test here if a pointer is null, because the checks below dereference all
        // three.
        ASSERT_TRUE(driver && out && in) << c.what;
        EXPECT_EQ(s.driver, c.driver) << c.what;
        EXPECT_EQ(driver->name, c.driver) << c.what;
        EXPECT_EQ(s.output, c.output) << c.what;
        EXPECT_EQ(s.input, c.input) << c.what;
        EXPECT_EQ(out->id, c.outputId) << c.what;
        EXPECT_EQ(in->id, c.inputId) << c.what;
    }

    // Two audio systems of the same name: the last one is meant.
    auto twice = fabricated();
    twice[0].name = "D";
    Settings s{"D", "Solo", "Solo"};
    const Driver* driver = nullptr;
    const Device* out = nullptr;
    const Device* in = nullptr;
    EXPECT_TRUE(resolve(twice, s, driver, out, in));
    // Both entries are called "D", so only the address tells which one was picked. The pointers
    // lead into the list passed in, which must outlive them.
    EXPECT_EQ(driver, &twice[1]);
    EXPECT_EQ(s.output, "Box") << "Solo is not a device of the last D";
}

TEST(IoDevices, ResolveFailsWithoutADeviceForEitherDirection) {
    std::vector<Driver> noInputs = {{RtAudio::LINUX_ALSA, "A", {}}};
    // The two numbers after the name are inputs, then outputs: this device has 0 inputs and 2
    // outputs, the reverse of the order the helpers above use.
    noInputs[0].devices.push_back(Device{0, "Out only", 0, 2, {}, 44100, false, true});
    Settings s{"A", "Out only", "Kept"};
    const Driver* driver = nullptr;
    const Device* out = nullptr;
    const Device* in = nullptr;
    EXPECT_FALSE(resolve(noInputs, s, driver, out, in));
    EXPECT_EQ(driver, &noInputs[0]);
    // A failed resolve() still hands back what it did find, so a caller has to look at the return
    // value or at each pointer.
    EXPECT_EQ(out, &noInputs[0].devices[0]);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(s.input, "Kept") << "a name stays when no device was found";
    // The output device runs at 44100, yet the result is 48000: with no input device the route
    // does not resolve, and the fixed fallback rate applies.
    EXPECT_EQ(effectiveRate(noInputs, Settings{"A", "", "", 0}), 48000u);

    const std::vector<Driver> none;
    // driver and out still point at the previous result here, so this also shows that resolve()
    // clears them when it finds nothing.
    EXPECT_FALSE(resolve(none, s, driver, out, in));
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(IoDevices, EffectiveRateIsTheChosenRateOrTheOutputDevicesRate) {
    const auto drivers = fabricated();
    // A rate other than 0 in the settings is taken as it is; the list of drivers can even be
    // empty.
    EXPECT_EQ(effectiveRate({}, Settings{"D", "Box", "Box", 96000}), 96000u) << "needs no device";
    EXPECT_EQ(effectiveRate(drivers, Settings{"D", "Speakers", "Mic", 0}), 44100u);
    // "Gone" falls back to the default output, the Box with ID 2, which runs at 96000.
    EXPECT_EQ(effectiveRate(drivers, Settings{"D", "Gone", "Mic", 0}), 96000u) << "the fallback output's rate";
    EXPECT_EQ(effectiveRate(drivers, Settings{"D", "Headset", "Headset", 0}), 48000u) << "device rate unknown";
}

// Channels count from 0 in the code and from 1 in the label. A count above one names just the
// first pair, so channel 6 with five channels reads "7/8", and a count of 0 is labelled like a
// single channel.
TEST(IoDevices, LabelsNameTheFirstOneOrTwoChannels) {
    EXPECT_EQ(sendLabel(0, 1), "Out 1");
    EXPECT_EQ(sendLabel(2, 2), "Out 3/4");
    EXPECT_EQ(sendLabel(6, 5), "Out 7/8");
    EXPECT_EQ(returnLabel(4, 2), "In 5/6");
    EXPECT_EQ(returnLabel(0, 0), "In 1");
    EXPECT_EQ(returnLabel(9, 1), "In 10");
}

}  // namespace

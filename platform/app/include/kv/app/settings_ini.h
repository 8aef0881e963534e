#pragma once
// The standalone apps' audio and MIDI settings file, "settings.ini" in the app's settings
// folder: plain values, read whole or not at all (a damaged file gives the defaults), numbers
// written and read without regard to the C locale, written through a temporary file.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::app {

struct AppIniSettings {
    // [audio]
    std::string driver;        // audio system name as the audio library gives it ("JACK", "ALSA"); empty: first
    std::string inputDevice;   // indev; empty: the system's default input
    std::string outputDevice;  // outdev; empty: the system's default output
    std::uint32_t in1 = 1, in2 = 2;    // first and second input channel, from 1
    std::uint32_t out1 = 1, out2 = 2;  // first and second output channel, from 1
    std::uint32_t buffer = 512;        // frames, 32 to 8192
    std::uint32_t rate = 48000;        // Hz
    // [midi]
    std::string midiInput = "off";  // port name, or "off"
    std::string midiOutput = "off";
    std::uint32_t midiInChannel = 0;  // 0: all, else 1 to 16
    std::uint32_t midiOutChannel = 0;
    // [window]: the main window's frame as "x y width height" (kept as written: the app
    // checks it against the screen) and whether it was full screen. Written only when set.
    std::string windowFrame;
    bool windowFullScreen = false;

    bool operator==(const AppIniSettings&) const = default;
};

inline constexpr std::uint32_t kMinBufferFrames = 32;
inline constexpr std::uint32_t kMaxBufferFrames = 8192;

// Parses the whole text. False with the reason (and `out` untouched) when a line is neither
// a section, a key with a value, a comment nor empty, when a number is not a whole number
// in its range, or when a key appears in no known section. The [window] values never
// refuse the file: a full-screen value other than 1 reads as not full screen.
bool ParseSettingsIni(std::string_view text, AppIniSettings& out, std::string& error);
std::string FormatSettingsIni(const AppIniSettings& settings);

// "<settings folder of the app>/settings.ini", or empty without a settings folder.
std::string SettingsIniPath(std::string_view appName);
// Defaults when the file is missing or damaged; false (with the reason) only when the
// file exists and could not be used.
bool ReadSettingsIni(const std::string& path, AppIniSettings& out, std::string& error);
// Creates the folder when needed; temporary file and rename.
bool WriteSettingsIni(const std::string& path, const AppIniSettings& settings, std::string& error);

}  // namespace kv::app

// The settings file of the standalone apps.
#include "kv/app/settings_ini.h"

#include "kv/sys.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>

namespace kv::app {

namespace {

// Turns the settings of an app into INI text and back, and reads and writes that text on disk.
// Parsing goes line by line, remembers the current section and fills a fresh settings object that
// is handed over only when the whole text is valid. Reading falls back to the defaults when the
// file is missing or damaged, while writing creates the folder first and then stores the formatted
// text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool number(std::string_view text, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out) {
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed: "12x" stops after 12 and is refused, as are signs, empty
    // text and numbers too big for 32 bits. The caller's value stays untouched on failure.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

bool ParseSettingsIni(std::string_view text, AppIniSettings& out, std::string& error) {
    // Parsing fills a local object, so an error halfway leaves the caller's settings as they were.
    AppIniSettings s;
    std::string section;
    int lineNo = 0;
    while (!text.empty()) {
        // Blank lines and comments count too, so the number in an error matches what a text editor
        // shows.
        ++lineNo;
        const size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // A last line without a line break leaves nothing behind, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(lineNo);
        if (line.front() == '[') {
            // This also refuses a lone "[", so the size minus two below cannot wrap around.
            if (line.back() != ']') {
                error = where + ": section without closing bracket";
                return false;
            }
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Only the first equals sign splits, so "indev=A=B" gives the value "A=B" and device names
        // may contain the sign.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + ": neither a section nor a key with a value";
            return false;
        }
        const std::string key(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        bool ok = true;
        bool known = true;
        if (section == "audio") {
            if (key == "driver") s.driver = value;
            else if (key == "indev") s.inputDevice = value;
            else if (key == "outdev") s.outputDevice = value;
            else if (key == "in1") ok = number(value, 1, 1024, s.in1);
            else if (key == "in2") ok = number(value, 1, 1024, s.in2);
            else if (key == "out1") ok = number(value, 1, 1024, s.out1);
            else if (key == "out2") ok = number(value, 1, 1024, s.out2);
            else if (key == "buffer") ok = number(value, kMinBufferFrames, kMaxBufferFrames, s.buffer);
            else if (key == "srate") ok = number(value, 1000, 768000, s.rate);
            else known = false;
        } else if (section == "midi") {
            if (key == "indev") s.midiInput = value;
            else if (key == "outdev") s.midiOutput = value;
            else if (key == "inchan") ok = number(value, 0, 16, s.midiInChannel);
            else if (key == "outchan") ok = number(value, 0, 16, s.midiOutChannel);
            else known = false;
        } else if (section == "window") {
            // A damaged window value must not cost the audio settings.
            if (key == "frame") s.windowFrame = value;
            else if (key == "fullscreen") s.windowFullScreen = value == "1";
            else known = false;
        } else {
            // Keys before the first section end up here as well, since the section name starts
            // empty. An unknown section header alone passes; its first key is what fails.
            error = where + ": key \"" + key + "\" outside the [audio], [midi] and [window] sections";
            return false;
        }
        if (!ok) {
            error = where + ": \"" + std::string(value) + "\" is not a valid value for " + key;
            return false;
        }
        (void)known;  // keys of later versions are kept out, not refused
    }
    // Keys that did not appear in the text hand over the defaults of a new AppIniSettings, not the
    // caller's earlier values.
    out = std::move(s);
    return true;
}

std::string FormatSettingsIni(const AppIniSettings& in) {
    // A name with a line break would end its line early: the break becomes a blank.
    AppIniSettings s = in;
    for (std::string* t : {&s.driver, &s.inputDevice, &s.outputDevice, &s.midiInput, &s.midiOutput, &s.windowFrame})
        for (char& ch : *t)
            if (ch == '\n') ch = ' ';
    auto n = [](std::uint32_t v) {
        // Ten digits are enough for the largest 32-bit value. to_chars writes no terminating zero,
        // so the string is built from the pointer range.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    };
    std::string t;
    t += "[audio]\n";
    t += "driver=" + s.driver + "\n";
    t += "indev=" + s.inputDevice + "\n";
    t += "outdev=" + s.outputDevice + "\n";
    t += "in1=" + n(s.in1) + "\n";
    t += "in2=" + n(s.in2) + "\n";
    t += "out1=" + n(s.out1) + "\n";
    t += "out2=" + n(s.out2) + "\n";
    t += "buffer=" + n(s.buffer) + "\n";
    t += "srate=" + n(s.rate) + "\n";
    t += "\n[midi]\n";
    t += "indev=" + s.midiInput + "\n";
    t += "outdev=" + s.midiOutput + "\n";
    t += "inchan=" + n(s.midiInChannel) + "\n";
    t += "outchan=" + n(s.midiOutChannel) + "\n";
    // With no frame and no full screen the section is left out, and reading the text back leaves
    // both at their defaults.
    if (!s.windowFrame.empty() || s.windowFullScreen) {
        t += "\n[window]\n";
        t += "frame=" + s.windowFrame + "\n";
        t += "fullscreen=" + std::string(s.windowFullScreen ? "1" : "0") + "\n";
    }
    return t;
}

std::string SettingsIniPath(std::string_view appName) {
    const std::string folder = kv::sys::productFolder(appName, kv::sys::HomeRule::EnvThenAccount);
    // An empty path means there is no usable folder: ReadSettingsIni then reports success with
    // defaults, and WriteSettingsIni refuses.
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, "settings.ini");
}

bool ReadSettingsIni(const std::string& path, AppIniSettings& out, std::string& error) {
    out = AppIniSettings();
    std::error_code ec;
    // A missing file is the normal first start and no error. The error_code overload keeps exists
    // from throwing, and a check that fails counts as missing.
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    std::string text;
    if (!kv::sys::readFile(path, text, error)) return false;
    std::string why;
    if (!ParseSettingsIni(text, out, why)) {
        // The parser left the defaults in place; setting them again keeps that promise independent
        // of how it behaves.
        out = AppIniSettings();
        error = path + " is damaged (" + why + "); the defaults are used";
        return false;
    }
    return true;
}

bool WriteSettingsIni(const std::string& path, const AppIniSettings& settings, std::string& error) {
    if (path.empty()) {
        error = "no settings folder (neither XDG_CONFIG_HOME nor HOME is usable)";
        return false;
    }
    std::error_code ec;
    // Folders that already exist do not set ec, so repeated saves pass through here without an
    // error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot create " + std::filesystem::path(path).parent_path().string() + ": " + ec.message();
        return false;
    }
    return kv::sys::writeFileAtomically(path, FormatSettingsIni(settings), error);
}

}  // namespace kv::app

#pragma once
// What the app's popups offer and what a choice changes, and the small arithmetic of the
// view's controls: pure functions, so the menus' contents and the clamps can be checked
// without a window.
#include "kelvane/report.h"
#include "sk_io/devices.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sk_app {

// The five popups of the Audio I/O panel.
enum class AudioMenu { Driver, Output, Input, Rate, Buffer };

// The labels a popup offers, in order (resolving a copy of the settings against the list).
// The rate popup's first label is "device" (keep the interface's own rate).
std::vector<std::string> audioMenuLabels(AudioMenu menu, const std::vector<sk_io::Driver>& drivers,
                                         sk_io::Settings settings);
// True when the label names the setting's current value.
bool audioLabelIsCurrent(AudioMenu menu, const std::string& label, const sk_io::Settings& settings);
// A chosen label into the settings; a new driver forgets the device names.
void applyAudioLabel(AudioMenu menu, const std::string& label, sk_io::Settings& settings);

// A send or return route: first channel (0-based) and 1 or 2 channels.
struct Route {
    std::uint32_t first = 0, count = 1;
    bool operator==(const Route&) const = default;
};
// The stereo pairs of n channels (0/1, 2/3, ... while both exist), then every single channel.
std::vector<Route> routeChoices(std::uint32_t channels);
// Channels a routing popup offers: the resolved output device's outputs (send) or input
// device's inputs (return); 8 when the settings do not resolve to both devices.
std::uint32_t routeChannels(const std::vector<sk_io::Driver>& drivers, sk_io::Settings settings, bool send);

// The language codes in menu order and the languages' own names.
inline constexpr const char* kLanguageCodes[5] = {"en", "de", "fr", "it", "es"};
const char* languageName(kelvane::Lang lang);

// The shown part of a page's x axis as fractions of its full range.
struct ViewRange {
    double lo = 0, hi = 1;
    bool operator==(const ViewRange&) const = default;
};
// Zooms by factor around the fraction centre of the shown part; the span stays within
// 1/64 .. 16 and a range back at the whole becomes exactly {0, 1}.
ViewRange zoomRange(ViewRange range, double factor, double centre);
// Moves both ends by delta spans.
ViewRange panRange(ViewRange range, double delta);

// Blanks and tabs removed at both ends (other white space stays).
std::string trimBlanks(std::string_view text);
// The input level a slider may set: -60 .. 0 dBFS.
double sliderLevel(double dbfs);
// The test tone a slider may set: 20 Hz up to 0.45 of the rate, at most 20 kHz.
double sliderTone(double hz, std::uint32_t rate);

}  // namespace sk_app

// The contents of the app's popups and the arithmetic of its view controls.
#include "sk_app/controls.h"

#include <algorithm>
#include <cmath>

namespace sk_app {

namespace {
// Supplies the audio popups with their labels, says which label is current and writes a chosen one
// back into the settings; the rest limits the plot's view range and the sliders. The label text is
// the only link between a popup and the settings, so listing, comparing and applying must spell
// each value alike. The functions keep no state: callers pass in the driver list and settings and
// store what comes back.
constexpr std::uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr std::uint32_t kBuffers[] = {64, 128, 256, 512, 1024, 2048};
}  // namespace

// Settings are taken by value, so the caller's copy stays as it was. When nothing resolves, the
// pointers stay null: the driver popup still lists every driver, the device popups stay empty and
// the rate popup offers the whole table.
std::vector<std::string> audioMenuLabels(AudioMenu menu, const std::vector<sk_io::Driver>& drivers,
                                         sk_io::Settings settings) {
    const sk_io::Driver* driver = nullptr;
    const sk_io::Device *output = nullptr, *input = nullptr;
    sk_io::resolve(drivers, settings, driver, output, input);
    std::vector<std::string> labels;
    switch (menu) {
    case AudioMenu::Driver:
        for (const auto& d : drivers) labels.push_back(d.name);
        break;
    case AudioMenu::Output:
    case AudioMenu::Input:
        if (driver)
            for (const auto& dev : driver->devices)
                if ((menu == AudioMenu::Output ? dev.outputs : dev.inputs) > 0) labels.push_back(dev.name);
        break;
    case AudioMenu::Rate:
        labels.push_back("device");
        // A rate is held back only when the output publishes a rate list without it. An output
        // listing 44100 and 48000 gives "device", "44100", "48000"; a rate outside the table is
        // not offered even if the device has it.
        for (std::uint32_t r : kRates)
            if (!output || output->rates.empty() ||
                std::find(output->rates.begin(), output->rates.end(), r) != output->rates.end())
                labels.push_back(std::to_string(r));
        break;
    case AudioMenu::Buffer:
        for (std::uint32_t b : kBuffers) labels.push_back(std::to_string(b));
        break;
    }
    return labels;
}

bool audioLabelIsCurrent(AudioMenu menu, const std::string& label, const sk_io::Settings& settings) {
    switch (menu) {
    case AudioMenu::Driver: return label == settings.driver;
    case AudioMenu::Output: return label == settings.output;
    case AudioMenu::Input: return label == settings.input;
    case AudioMenu::Rate: return label == (settings.rate == 0 ? std::string("device") : std::to_string(settings.rate));
    case AudioMenu::Buffer: return label == std::to_string(settings.buffer);
    }
    return false;
}

// Rate and buffer labels must come from audioMenuLabels, since stoul throws on text that doesn't
// start with a number.
void applyAudioLabel(AudioMenu menu, const std::string& label, sk_io::Settings& settings) {
    // Labels of the rate and buffer popups are our own decimal numbers.
    const auto number = [&label] { return std::uint32_t(std::stoul(label)); };
    switch (menu) {
    case AudioMenu::Driver:
        // Device names belong to one driver, so a new driver drops both; choosing the current
        // driver again keeps them.
        if (label != settings.driver) {
            settings.driver = label;
            settings.output.clear();
            settings.input.clear();
        }
        break;
    case AudioMenu::Output: settings.output = label; break;
    case AudioMenu::Input: settings.input = label; break;
    case AudioMenu::Rate: settings.rate = label == "device" ? 0 : number(); break;
    case AudioMenu::Buffer: settings.buffer = number(); break;
    }
}

// Stereo pairs first, then single channels. Three channels give {0,2}, {0,1}, {1,1}, {2,1}: the
// odd last channel is reachable only as mono.
std::vector<Route> routeChoices(std::uint32_t channels) {
    std::vector<Route> routes;
    for (std::uint32_t f = 0; f + 1 < channels; f += 2) routes.push_back({f, 2});
    for (std::uint32_t f = 0; f < channels; ++f) routes.push_back({f, 1});
    return routes;
}

std::uint32_t routeChannels(const std::vector<sk_io::Driver>& drivers, sk_io::Settings settings, bool send) {
    const sk_io::Driver* driver = nullptr;
    const sk_io::Device *output = nullptr, *input = nullptr;
    // Both devices are needed even though only one direction is asked for; otherwise eight
    // channels are offered.
    if (!sk_io::resolve(drivers, settings, driver, output, input) || !output || !input) return 8;
    return send ? output->outputs : input->inputs;
}

const char* languageName(kelvane::Lang lang) {
    switch (lang) {
    case kelvane::Lang::German: return "Deutsch";
    case kelvane::Lang::French: return "Fran\u00e7ais";
    case kelvane::Lang::Italian: return "Italiano";
    case kelvane::Lang::Spanish: return "Espa\u00f1ol";
    default: return "English";
    }
}

// Keeps the point under centre in place while the span changes. Range 0 to 1 with factor 0.5 and
// centre 0.25 gives 0.125 to 0.625, where 0.25 still lies a quarter of the way in. The span must
// not be zero, as it divides.
ViewRange zoomRange(ViewRange r, double factor, double centre) {
    const double span = r.hi - r.lo;
    const double c = r.lo + span * std::clamp(centre, 0.0, 1.0);
    const double next = std::clamp(factor * span, 1.0 / 64.0, 16.0);
    ViewRange out;
    out.lo = c - (c - r.lo) * next / span;
    out.hi = out.lo + next;
    // Rounding can leave a range a hair off 0 to 1; snapping it to the default lets an exact
    // comparison see it as unzoomed.
    if (std::fabs(out.lo) < 1e-9 && std::fabs(out.hi - 1) < 1e-9) out = ViewRange{};
    return out;
}

// Delta is a fraction of the visible span, so a pan feels alike at every zoom: 0.25 to 0.75 moved
// by 0.5 becomes 0.5 to 1.
ViewRange panRange(ViewRange r, double delta) {
    const double shift = delta * (r.hi - r.lo);
    return {r.lo + shift, r.hi + shift};
}

std::string trimBlanks(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return std::string(text);
}

double sliderLevel(double x) { return x < -60 ? -60 : std::min(x, 0.0); }

// The upper limit stays below half the sample rate: 19845 Hz at 44100, while at 48000 the fixed
// 20000 Hz applies.
double sliderTone(double x, std::uint32_t rate) {
    const double top = std::min(0.45 * rate, 20000.0);
    return x < 20 ? 20 : std::min(x, top);
}

}  // namespace sk_app

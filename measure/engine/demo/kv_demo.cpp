// Measures the Frequency page of a built-in one-pole low-pass and prints the report's notes.
//   kv-demo [--lang en|de|fr|it|es] [--cutoff HZ]

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <string>
#include <string_view>

#include "kelvane/measure.h"
#include "kelvane/translate.h"

namespace {

// Parses the options, measures a recursive low-pass with the chosen cutoff and prints the notes in
// the chosen language. The engine drives the filter through the Processor interface: reset()
// derives the coefficient from the sample rate, then process() filters in place and carries its
// state from block to block. Notes go to stdout and errors to stderr; the exit code is 0 on
// success, 1 when the measurement throws and 2 for bad arguments.
class OnePoleLowPass final : public kelvane::Processor {
public:
    explicit OnePoleLowPass(double cutoffHz) : cutoff_(cutoffHz) {}
    void reset(double sampleRate, std::uint64_t) override {
        // At 48 kHz a cutoff of 1000 Hz gives about 0.877; a higher cutoff gives a smaller value
        // and so less smoothing.
        a_ = std::exp(-2.0 * std::numbers::pi * cutoff_ / sampleRate);
        state_ = 0.0;
    }
    void process(double* buffer, std::uint64_t count) override {
        for (std::uint64_t i = 0; i < count; ++i) buffer[i] = state_ = (1.0 - a_) * buffer[i] + a_ * state_;
    }

private:
    double cutoff_;
    double a_ = 0.0;
    double state_ = 0.0;
};

int usage() {
    std::fputs("usage: kv-demo [--lang en|de|fr|it|es] [--cutoff HZ]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Take the user's locale as a real program does; the engine's numbers must not follow it.
    std::setlocale(LC_ALL, "");
    kelvane::Lang lang = kelvane::Lang::English;
    double cutoff = 1000.0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value fails the i + 1 test and ends in usage().
        if (arg == "--lang" && i + 1 < argc) {
            if (!kelvane::parseLang(argv[++i], lang)) {
                std::fprintf(stderr, "kv-demo: unknown language '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--cutoff" && i + 1 < argc) {
            const std::string_view v = argv[++i];
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), cutoff);
            // The whole text must be a number: "1e3" passes, while "1000Hz" stops before the end
            // and is refused. Writing !(cutoff > 0) instead of cutoff <= 0 also refuses NaN.
            if (ec != std::errc() || p != v.data() + v.size() || !(cutoff > 0)) {
                std::fprintf(stderr, "kv-demo: bad cutoff '%s'\n", argv[i]);
                return 2;
            }
        } else {
            return usage();
        }
    }
    try {
        OnePoleLowPass lowPass(cutoff);
        const kelvane::Report report = kelvane::measure(kelvane::Page::Frequency, lowPass, kelvane::Config{}, {});
        std::fputs(kelvane::notesText(report, lang).c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv-demo: %s\n", e.what());
        return 1;
    }
}

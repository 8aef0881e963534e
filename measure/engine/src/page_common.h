#pragma once
// What the page reports share: argument texts and the builders that measure() dispatches to.

#include <cstdint>
#include <string>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"
#include "kelvane/reverb.h"

namespace kelvane::detail {

// Integer note arguments in plain decimal (never localised: they have no decimal point).
inline std::string intText(std::uint64_t value) { return std::to_string(value); }

// One builder per page: runs the page's analysis and fills title, plots and notes of `report`.
void buildFrequencyPage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildHarmonicsPage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildImpulsePage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildReverbPage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildDynamicsPage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildPreTestPage(Report& report, Processor& processor, const Config& config, Cancel cancel);
void buildAliasingPage(Report& report, Processor& processor, const Config& config, Cancel cancel);

// The multiplication sign that follows a harmonic number in aliasing labels ("7×").
inline constexpr const char* kTimes = "\xC3\x97";

// Harmonic and aliasing marks of the Harmonics spectrum (x ascending): harmonics H2..H10 below
// Nyquist, then at most the 12 strongest images of harmonics beyond Nyquist that stand out from
// their surroundings. `aliasingMarks` counts every image mark made, before the cut to 12.
struct HarmonicMarks {
    std::vector<Mark> marks;
    std::size_t aliasingMarks = 0;
};
HarmonicMarks harmonicMarks(const std::vector<Point>& spectrum, double toneFrequency, double sampleRate,
                            std::uint64_t fftSize);

// The Reverb page's plots and notes from a finished analysis (the second half of buildReverbPage).
void fillReverbReport(Report& report, const ReverbResult& result, const Config& config);

}  // namespace kelvane::detail

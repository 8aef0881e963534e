/*
 * Measures stereo processors with a measurement made for one channel. measureStereo() wraps the
 * processor in one ChannelTap per output, runs the same page through both, and mergeChannels()
 * joins the two reports into one with paired left and right curves. crosstalk() drives the
 * processor directly, with an impulse on the left input alone; its -300 means that there is no
 * figure, and the crosstalk note is then left out. Processors with at most one output channel get
 * a plain measure() instead.
 */
#include "kelvane/stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dsp/levels.h"
#include "kelvane/measure.h"
#include "kelvane/translate.h"

namespace kelvane {

// ---- ChannelTap --------------------------------------------------------------------------

void ChannelTap::reset(double sampleRate, std::uint64_t blockSize) {
    inner->reset(sampleRate, blockSize);
    // Sized for a full block here, so that process() needs no allocation while count stays within
    // blockSize.
    scratch.assign(blockSize, 0.0);
}

// Bit 0 of inputs feeds the left input and bit 1 the right; an input whose bit is clear gets
// silence. The chosen output ends up in buffer, so the caller sees one channel processed in place.
void ChannelTap::process(double* buffer, std::uint64_t count) {
    if (scratch.size() < count) scratch.resize(count, 0.0);
    double* right = scratch.data();
    switch (inputs & 3) {
    case 3: std::copy(buffer, buffer + count, right); break;
    case 1: std::fill(right, right + count, 0.0); break;
    case 2:
        // The signal has to be copied to the right channel before buffer, which holds it, is
        // cleared.
        std::copy(buffer, buffer + count, right);
        std::fill(buffer, buffer + count, 0.0);
        break;
    default:
        std::fill(right, right + count, 0.0);
        std::fill(buffer, buffer + count, 0.0);
        break;
    }
    inner->processStereo(buffer, right, count);
    // Output 0 needs no copy, because buffer itself served as the left channel.
    if (outputIndex == 1) std::copy(right, right + count, buffer);
}

bool ChannelTap::renderWhole(const std::vector<double>& input, std::vector<double>& output, const Config& config,
                             const Cancel& cancel) {
    // The references below choose between input and silence without copying, so silence has to
    // live until the inner call returns.
    const std::vector<double> silence(input.size(), 0.0);
    const std::vector<double>& left = (inputs & 1) ? input : silence;
    const std::vector<double>& right = (inputs & 2) ? input : silence;
    std::vector<double> outLeft, outRight;
    if (inner->renderWholeStereo(left, right, outLeft, outRight, config, cancel)) {
        output = outputIndex == 1 ? std::move(outRight) : std::move(outLeft);
        return true;
    }
    return inner->renderWhole(input, output, config, cancel);
}

// ---- measurement -------------------------------------------------------------------------

Report measureStereo(Page page, Processor& processor, Config config, Cancel cancel, const std::string& channelNote) {
    if (processor.outputChannelCount() <= 1) {
        Report report = measure(page, processor, config, cancel);
        if (!channelNote.empty()) {
            Note note;
            note.text = channelNote;
            report.notes.insert(report.notes.begin(), std::move(note));
        }
        return report;
    }
    // Mask 3 feeds the same signal to both inputs; the two runs differ only in the output they
    // read.
    ChannelTap leftTap(processor, 0, 3);
    ChannelTap rightTap(processor, 1, 3);
    const Report left = measure(page, leftTap, config, cancel);
    const Report right = measure(page, rightTap, config, cancel);
    double crosstalkDb = -300;
    try {
        crosstalkDb = crosstalk(processor, config);
    } catch (...) {
        // Devices that cannot be driven block by block (hardware inserts) get no crosstalk note.
        crosstalkDb = -300;
    }
    return mergeChannels(left, right, channelNote, crosstalkDb);
}

double crosstalk(Processor& processor, const Config& config) {
    processor.reset(config.sampleRate, config.blockSize);
    const std::uint64_t B = config.blockSize;
    if (B == 0) throw std::invalid_argument("Invalid measurement configuration");
    // At least four blocks, and enough to cover 0.2 s: at 48 kHz with blocks of 512 samples, 9600
    // / 512 + 1 gives 19 blocks.
    const std::uint64_t K = std::max<std::uint64_t>(4, std::uint64_t(std::floor(0.2 * config.sampleRate)) / B + 1);
    std::vector<double> left(B), right(B);
    double eL = 0, eR = 0;
    for (std::uint64_t k = 0; k < K; ++k) {
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        // The impulse goes to the left input only, at the start of the second block, so energy on
        // the right output has come across from the left.
        if (k == 1) left[0] = detail::dbToAmplitude(config.levelDbfs);
        processor.processStereo(left.data(), right.data(), B);
        for (std::uint64_t i = 0; i < B; ++i) {
            eL += left[i] * left[i];
            eR += right[i] * right[i];
        }
    }
    // Without left output there is nothing to compare with, hence -300. A silent right output is a
    // real result and gives -200, the lower limit of the figure. The negated comparisons catch NaN
    // as well.
    if (!(eL > 0)) return -300;
    if (!(eR > 0)) return -200;
    // Energies are compared, hence the factor 10: a right output with 0.0001 of the left energy
    // gives -40 dB.
    return std::max(10.0 * std::log10(eR / eL), -200.0);
}

namespace detail {

// The order of the tests decides when a label matches more than one of them. The units bring their
// own leading space, except for the degree sign, because the note sets the unit directly after the
// number.
void deviationUnit(const std::string& yLabel, std::string& unit, int& decimals) {
    const auto endsWith = [&](const char* s) {
        const std::size_t n = std::strlen(s);
        return yLabel.size() >= n && yLabel.compare(yLabel.size() - n, n, s) == 0;
    };
    if (yLabel.find("degrees") != std::string::npos) {
        unit = "\xC2\xB0";  // degree sign
        decimals = 1;
    } else if (yLabel.size() >= 3 && endsWith("/ s")) {
        unit = " s";
        decimals = 2;
    } else if (yLabel.find("dB") != std::string::npos) {
        unit = " dB";
        decimals = 2;
    } else {
        unit.clear();
        decimals = 3;
    }
}

}  // namespace detail

namespace {

// Plots whose left and right series can be paired: not waterfalls, spectrograms or plots
// matched by title, and with the same number of series on both sides.
bool eligible(const Plot& left, const Plot& right) {
    return !left.waterfall && left.grid.values.empty() && !left.matchByTitle &&
           left.series.size() == right.series.size();
}

Note textNote(std::string text, std::vector<std::string> args = {}) {
    Note note;
    note.text = std::move(text);
    note.args = std::move(args);
    return note;
}

}  // namespace

Report mergeChannels(const Report& left, const Report& right, const std::string& channelNote, double crosstalkDb) {
    const std::size_t P = std::min(left.plots.size(), right.plots.size());

    double D = 0;
    // Set together with D, so it is non-null whenever D is above zero. The note about the
    // difference further down depends on this.
    const Plot* largest = nullptr;
    for (std::size_t i = 0; i < P; ++i) {
        const Plot& pl = left.plots[i];
        const Plot& pr = right.plots[i];
        if (!eligible(pl, pr)) continue;
        for (std::size_t j = 0; j < pl.series.size(); ++j) {
            if (pl.series[j].reference) continue;
            const auto& a = pl.series[j].points;
            const auto& b = pr.series[j].points;
            // Points are paired by index, not by x, and surplus points on the longer side are
            // ignored.
            const std::size_t n = std::min(a.size(), b.size());
            for (std::size_t k = 0; k < n; ++k) {
                if (!std::isfinite(a[k].y) || !std::isfinite(b[k].y)) continue;
                const double d = std::abs(a[k].y - b[k].y);
                if (d > D) {
                    D = d;
                    largest = &pl;
                }
            }
        }
    }

    // Starting from the left report keeps its plot indices valid for the loop below. Plots that
    // can't be paired stay as the left channel showed them.
    Report result = left;
    std::vector<Note> notes;
    notes.push_back(textNote(channelNote));
    if (crosstalkDb > -300) {
        // The -200 for a silent right output lands here as well, while -42.3 is reported as a
        // linked pair with its value.
        if (crosstalkDb < -100)
            notes.push_back(textNote("Channels independent (dual mono): no crosstalk from left to right."));
        else
            notes.push_back(textNote("Channels linked: crosstalk left to right {0} dB.", {detail::fmt(crosstalkDb, 1)}));
    }

    if (D < 0.02) {
        notes.push_back(textNote("Left and right identical (L = R)."));
    } else {
        for (std::size_t i = 0; i < P; ++i) {
            Plot& plot = result.plots[i];
            const Plot& pr = right.plots[i];
            if (!eligible(left.plots[i], pr)) continue;
            std::vector<Series> merged;
            merged.reserve(plot.series.size() * 2);
            for (std::size_t j = 0; j < plot.series.size(); ++j) {
                const Series& ls = plot.series[j];
                // Reference curves are kept once, from the left report, and get no channel number.
                if (ls.reference) {
                    merged.push_back(ls);
                    continue;
                }
                Series l = ls;
                l.channel = 1;
                // A series without a colour takes its index from before the merge, and the right
                // one copies it. The pair at index 2 thus shares colour 2, although it may now sit
                // at positions 4 and 5.
                if (l.colour < 0) l.colour = static_cast<std::int32_t>(j);
                Series r = pr.series[j];
                r.channel = 2;
                r.colour = l.colour;
                merged.push_back(std::move(l));
                merged.push_back(std::move(r));
            }
            plot.series = std::move(merged);
            // The y range came from the left report, so it is widened until the right curves fit
            // too. It never shrinks, and points outside the visible x range don't count.
            for (const Series& s : plot.series) {
                for (const Point& p : s.points) {
                    if (!std::isfinite(p.y) || p.x < plot.xMin || p.x > plot.xMax) continue;
                    plot.yMin = std::min(plot.yMin, p.y);
                    plot.yMax = std::max(plot.yMax, p.y);
                }
            }
        }
        std::string unit;
        int decimals = 2;
        detail::deviationUnit(largest->yLabel, unit, decimals);
        // The marker before the title makes formatNote() translate it. A difference of 1.5 on a dB
        // plot reads "max. 1.50 dB in" and then the title.
        notes.push_back(textNote("Left and right differ: max. {0}{2} in {1}.",
                                 {detail::fmt(D, decimals), std::string(1, kKeyMarker) + largest->title, unit}));
        if (std::any_of(result.plots.begin(), result.plots.end(), [](const Plot& p) { return p.waterfall; }))
            notes.push_back(textNote("Waterfall and spectrogram: left channel."));
    }

    // The channel notes go in front of those of the measurement.
    result.notes.insert(result.notes.begin(), std::make_move_iterator(notes.begin()),
                        std::make_move_iterator(notes.end()));
    return result;
}

}  // namespace kelvane

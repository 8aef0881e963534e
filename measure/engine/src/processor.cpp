/*
 * Renders a test signal through a processor, either in one call for the whole signal or in
 * fixed-size blocks, and lets several processors act in series as one. A processor that declines
 * whole-signal rendering returns false, and the caller falls back to blocks. A chain does the
 * same: it renders stage by stage over the full signal if an active stage demands it, and
 * otherwise lets itself be driven block by block. Cancellation, non-finite output and wrong
 * lengths are reported by exceptions. Bypassed stages are skipped throughout.
 */
#include "kelvane/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvane {

namespace {

[[noreturn]] void cancelled() { throw std::runtime_error("Measurement cancelled"); }
[[noreturn]] void nonFinite() { throw std::runtime_error("Non-finite plugin output"); }

// An empty cancel function means the measurement cannot be stopped, so it is tested before being
// called.
bool wantsStop(const Cancel& cancel) { return cancel && cancel(); }

// Index of the first NaN or infinity in p[0..n), or n.
std::size_t firstNonFinite(const double* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i])) return i;
    return n;
}

// Equal sample by sample; a NaN never equals anything.
bool sameSignal(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

// Default for processors with one channel: only left is processed, and whatever right held on
// entry is overwritten with the result.
void Processor::processStereo(double* left, double* right, std::uint64_t count) {
    process(left, count);
    std::memcpy(right, left, count * sizeof(double));
}

// Returning false means "not supported" and leaves the output alone; render() and Chain then use
// blocks instead.
bool Processor::renderWhole(const std::vector<double>&, std::vector<double>&, const Config&, const Cancel&) {
    return false;
}

bool Processor::renderWholeStereo(const std::vector<double>&, const std::vector<double>&, std::vector<double>&,
                                  std::vector<double>&, const Config&, const Cancel&) {
    return false;
}

// ---- Chain -------------------------------------------------------------------------------

void Chain::add(Processor& processor, std::string name, bool bypass) {
    // Tested before the insertion, so a refused stage leaves the chain unchanged. The stage keeps
    // just the processor's address, so the processor must outlive its use by the chain.
    if (stages_.size() >= kMaxStages) throw std::length_error("A chain holds at most eight stages");
    stages_.push_back(Stage{&processor, bypass, std::move(name)});
}

// Looks through nested chains as well, so a whole-signal stage buried in an inner chain forces the
// outer one to render whole. A bypassed stage does not count, at any depth.
bool Chain::needsWhole(Processor& processor) {
    if (dynamic_cast<WholeSignalOnly*>(&processor) != nullptr) return true;
    if (auto* chain = dynamic_cast<Chain*>(&processor)) {
        for (const Stage& s : chain->stages_)
            if (!s.bypass && needsWhole(*s.processor)) return true;
    }
    return false;
}

// Stages run in series, so their delays add up: 64 and 128 samples give 192, and a bypassed stage
// contributes nothing.
std::uint64_t Chain::latencySamples() const {
    std::uint64_t sum = 0;
    for (const Stage& s : stages_)
        if (!s.bypass) sum += s.processor->latencySamples();
    return sum;
}

void Chain::reset(double sampleRate, std::uint64_t blockSize) {
    for (const Stage& s : stages_)
        if (!s.bypass) s.processor->reset(sampleRate, blockSize);
}

// Works in place: each stage reads what the one before it wrote, so the order of adding is the
// signal order. With no active stage the buffer passes through unchanged.
void Chain::process(double* buffer, std::uint64_t count) {
    for (const Stage& s : stages_)
        if (!s.bypass) s.processor->process(buffer, count);
}

// Takes the widest stage rather than the last one, so a single stereo stage makes the chain
// stereo; an empty chain counts as one channel.
int Chain::outputChannelCount() const {
    int n = 1;
    for (const Stage& s : stages_)
        if (!s.bypass) n = std::max(n, s.processor->outputChannelCount());
    return n;
}

void Chain::processStereo(double* left, double* right, std::uint64_t count) {
    for (const Stage& s : stages_)
        if (!s.bypass) s.processor->processStereo(left, right, count);
}

// Feeds each active stage the complete output of the previous one. The output is assigned only at
// the end, so a cancelled or failed render leaves the caller's vector untouched.
bool Chain::renderWhole(const std::vector<double>& input, std::vector<double>& output, const Config& config,
                        const Cancel& cancel) {
    if (!needsWhole(*this)) return false;
    std::vector<double> current = input;
    for (const Stage& s : stages_) {
        if (s.bypass) continue;
        std::vector<double> next;
        // Inside a whole render, stages without that ability still run in blocks, so both kinds
        // can be mixed freely.
        if (!s.processor->renderWhole(current, next, config, cancel))
            next = renderBlocks(*s.processor, current, config, cancel);
        if (next.size() != current.size())
            throw std::runtime_error("Chain stage returned a signal of the wrong length");
        current = std::move(next);
    }
    output = std::move(current);
    return true;
}

// Tries three ways per stage: its own stereo render, stereo blocks, or a mono stage run once per
// channel. Like the mono version it returns false when no active stage needs the whole signal.
bool Chain::renderWholeStereo(const std::vector<double>& inputLeft, const std::vector<double>& inputRight,
                              std::vector<double>& outputLeft, std::vector<double>& outputRight,
                              const Config& config, const Cancel& cancel) {
    if (!needsWhole(*this)) return false;
    std::vector<double> left = inputLeft;
    std::vector<double> right = inputRight;
    for (const Stage& s : stages_) {
        if (s.bypass) continue;
        Processor& p = *s.processor;
        std::vector<double> nextLeft, nextRight;
        if (p.renderWholeStereo(left, right, nextLeft, nextRight, config, cancel)) {
            if (nextLeft.size() != left.size() || nextRight.size() != right.size())
                throw std::runtime_error("Chain stage returned a signal of the wrong length");
            left = std::move(nextLeft);
            right = std::move(nextRight);
        } else if (p.outputChannelCount() > 1 || sameSignal(left, right)) {
            // With equal channels a mono stage needs one pass only, because the default
            // processStereo copies left to right.
            renderBlocksStereo(p, left, right, config.blockSize, cancel);
        } else {
            // A mono stage fed two different signals runs twice, the right pass from a fresh state.
            left = renderBlocks(p, left, config, cancel);
            // Without this reset, filter memory and delay lines filled by the left channel would
            // sound in the right one.
            p.reset(config.sampleRate, config.blockSize);
            right = renderBlocks(p, right, config, cancel);
        }
    }
    outputLeft = std::move(left);
    outputRight = std::move(right);
    return true;
}

// ---- Rendering ---------------------------------------------------------------------------

std::vector<double> renderBlocks(Processor& processor, const std::vector<double>& input, const Config& config,
                                 const Cancel& cancel) {
    const std::size_t n = input.size();
    const std::size_t B = static_cast<std::size_t>(config.blockSize);
    // A block size of zero would never advance f, and the loop below would not end.
    if (B == 0) throw std::invalid_argument("Invalid measurement configuration");
    std::vector<double> output(n, 0.0);
    std::vector<double> block(B);
    for (std::size_t f = 0; f < n; f += B) {
        if (wantsStop(cancel)) cancelled();
        // For 1000 samples and blocks of 256 the last block starts at 768 and carries 232 samples;
        // the other 24 are padding.
        const std::size_t count = std::min(B, n - f);
        std::memcpy(block.data(), input.data() + f, count * sizeof(double));
        // The processor is given B samples each time. Without the zeros, the last block would feed
        // it leftovers of its own previous output.
        std::fill(block.begin() + std::ptrdiff_t(count), block.end(), 0.0);
        processor.process(block.data(), B);
        // Checks only the samples that are kept; output produced for the padding is dropped.
        if (firstNonFinite(block.data(), count) != count) nonFinite();
        std::memcpy(output.data() + f, block.data(), count * sizeof(double));
    }
    return output;
}

// Overwrites both channels in place, so after an exception the blocks already done hold processed
// samples and the rest still hold input. Samples of right beyond the length of left are not
// touched.
void renderBlocksStereo(Processor& processor, std::vector<double>& left, std::vector<double>& right,
                        std::uint64_t blockSize, const Cancel& cancel) {
    const std::size_t n = left.size();
    // Checked before anything is processed: the loop below reads and writes right[0 .. n).
    if (right.size() < n) throw std::length_error("Right channel is shorter than the left channel");
    const std::size_t B = static_cast<std::size_t>(blockSize);
    if (B == 0) throw std::invalid_argument("Invalid measurement configuration");
    std::vector<double> bl(B), br(B);
    for (std::size_t f = 0; f < n; f += B) {
        if (wantsStop(cancel)) cancelled();
        const std::size_t count = std::min(B, n - f);
        std::memcpy(bl.data(), left.data() + f, count * sizeof(double));
        std::memcpy(br.data(), right.data() + f, count * sizeof(double));
        std::fill(bl.begin() + std::ptrdiff_t(count), bl.end(), 0.0);
        std::fill(br.begin() + std::ptrdiff_t(count), br.end(), 0.0);
        processor.processStereo(bl.data(), br.data(), B);
        if (firstNonFinite(bl.data(), count) != count || firstNonFinite(br.data(), count) != count) nonFinite();
        std::memcpy(left.data() + f, bl.data(), count * sizeof(double));
        std::memcpy(right.data() + f, br.data(), count * sizeof(double));
    }
}

// Does not reset the processor itself, so state from an earlier pass carries over unless the
// caller resets first. Cancellation is tested up front so that a stopped measurement does not
// begin a whole render.
std::vector<double> render(Processor& processor, const std::vector<double>& input, const Config& config,
                           Cancel cancel) {
    if (wantsStop(cancel)) cancelled();
    std::vector<double> output;
    if (!processor.renderWhole(input, output, config, cancel)) return renderBlocks(processor, input, config, cancel);
    if (output.size() != input.size()) throw std::runtime_error("Device returned a signal of the wrong length");
    // The block path tests its output as it goes; a whole render has to be tested here.
    if (firstNonFinite(output.data(), output.size()) != output.size()) nonFinite();
    return output;
}

}  // namespace kelvane

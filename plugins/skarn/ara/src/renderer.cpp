// The playback renderer: the regions' sources times their group's gain curve, mixed into the
// host's outputs on the audio thread under the controller's lock-out.
#include <algorithm>
#include <cmath>

#include "skarn/document.h"

namespace skarn {

namespace {
// Each block is cleared, and then the sources behind the regions that overlap it are added, scaled
// by their group's gain curve. enableRendering has to come first, as it sets the rate, the block
// limit and the gain buffer. The model is read only between rendererWillAccessModelGraph and
// rendererDidAccessModelGraph, and a block refused by the lock-out stays silent. Peaks rise by
// compare-exchange, so a change made by another thread in between is not overwritten.
void raise(std::atomic<float>& peak, float value) {
    float seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}
}  // namespace

SkarnPlaybackRenderer::~SkarnPlaybackRenderer() = default;

void SkarnPlaybackRenderer::enableRendering(double rate, int, int maxSamplesToRender) {
    sampleRate = rate;
    maxSamplesPerBlock = maxSamplesToRender;
    // The buffer is sized here so that render() need not allocate on the audio thread.
    gainBuffer.assign(size_t(std::max(maxSamplesToRender, 1)), 1.0f);
}

void SkarnPlaybackRenderer::render(float* const* outputs, int numChannels, int64_t samplePosition, int samplesToRender,
                                   bool isPlaying) {
    // Longer blocks are split: 2500 samples with a limit of 1024 become 1024, 1024 and 452. The
    // pointer table lives on the stack, hence the limit of 64 channels; beyond that an oversized
    // block ends up silent below.
    if (maxSamplesPerBlock >= 1 && maxSamplesPerBlock < samplesToRender && numChannels <= 64) {
        float* table[64];
        for (int f = 0; f < samplesToRender; f += maxSamplesPerBlock) {
            for (int c = 0; c < numChannels; ++c) table[c] = outputs[c] + f;
            render(table, numChannels, samplePosition + f, std::min(samplesToRender - f, maxSamplesPerBlock), isPlaying);
        }
        return;
    }
    // Clearing comes before the early returns, and the mixing below only adds.
    for (int c = 0; c < numChannels; ++c) std::fill(outputs[c], outputs[c] + std::max(samplesToRender, 0), 0.0f);
    if (!isPlaying || samplesToRender > maxSamplesPerBlock || samplesToRender <= 0) return;
    auto* dc = getDocumentController<SkarnDocumentController>();
    if (!dc->rendererWillAccessModelGraph()) {
        // The count was raised despite the refusal; without this call an edit would wait forever.
        dc->rendererDidAccessModelGraph();
        return;
    }
    blocksRendered.fetch_add(1);
    // Both switches are read once, so all regions in the block follow the same state.
    const void* solo = dc->soloTarget.load();
    const bool bypassAll = dc->bypassAll.load();
    float inPeak = 0;
    int32_t used = 0;
    const int64_t blockEnd = samplePosition + samplesToRender;
    for (auto* region : getPlaybackRegions()) {
        auto* source = static_cast<SkarnAudioSource*>(region->getAudioModification()->getAudioSource());
        // Nothing is resampled, so a source at another rate stays silent.
        if (!source->loaded || source->getSampleRate() != sampleRate) continue;
        // The solo target is a bare address that may be a source or a group, so both are compared.
        if (solo && solo != source && solo != source->group) continue;
        const int64_t regionStart = region->getStartInPlaybackSamples(sampleRate);
        const int64_t regionEnd = region->getEndInPlaybackSamples(sampleRate);
        if (!(regionStart < blockEnd && regionEnd > samplePosition)) continue;
        const int64_t modStart = region->getStartInAudioModificationSamples();
        const int64_t modEnd = region->getEndInAudioModificationSamples();
        // Adding this turns a playback position into a source sample. With regionStart 1000 and
        // modStart 200 it is -800, so playback 1100 reads sample 300.
        const int64_t shift = modStart - regionStart;
        // The start is held inside block, region and samples. With regionStart 1000 and modStart
        // -50 the first 50 positions have no samples, so it becomes 1050.
        const int64_t first = std::max({samplePosition, regionStart, std::max<int64_t>(modStart, 0) - shift});
        const int64_t last = std::min({std::min(modEnd, source->sampleCount) - shift, regionEnd, blockEnd});
        const int64_t n = last - first;
        if (n <= 0) continue;
        std::shared_ptr<const GainEnvelope> env;
        // The shared pointer keeps this curve alive if a rebuild stores a new one meanwhile.
        if (source->group) env = source->group->envelope.load();
        float* gain = gainBuffer.data();
        if (!env || bypassAll || source->bypass.load() || env->bypass) {
            std::fill(gain, gain + n, 1.0f);
        } else if (env->points.empty()) {
            std::fill(gain, gain + n, env->outputGain);
        } else {
            // The curve runs on group time: source sample 300 with a groupOffset of 480 reads it
            // at 780.
            const int64_t at = first + shift + source->groupOffset;
            for (int64_t i = 0; i < n; ++i) gain[i] = env->gainAt(at + i);
        }
        // The cache has the same layout and length as the samples, so the indexing below fits
        // both. Bypass changes only the gain, not this choice.
        const float* data = source->phaseCacheInUse ? source->phaseCache.data() : source->samples.data();
        const int64_t count = source->sampleCount;
        const int32_t sc = source->channelCount;
        const int64_t o0 = first - samplePosition;
        const int64_t s0 = first + shift;
        // Equal channel counts map one to one and mono goes to every output. Any other layout is
        // averaged first: stereo values 0.4 and 0.2 put 0.3 on each of four outputs.
        if (sc == numChannels) {
            for (int c = 0; c < numChannels; ++c) {
                const float* in = data + size_t(c) * size_t(count) + s0;
                float* out = outputs[c] + o0;
                for (int64_t i = 0; i < n; ++i) {
                    inPeak = std::max(inPeak, std::fabs(in[i]));
                    out[i] += in[i] * gain[i];
                }
            }
        } else if (sc == 1) {
            const float* in = data + s0;
            for (int64_t i = 0; i < n; ++i) {
                inPeak = std::max(inPeak, std::fabs(in[i]));
                for (int c = 0; c < numChannels; ++c) outputs[c][o0 + i] += in[i] * gain[i];
            }
        } else if (sc > 1) {
            for (int64_t i = 0; i < n; ++i) {
                float sum = 0;
                for (int32_t k = 0; k < sc; ++k) sum += data[size_t(k) * size_t(count) + size_t(s0 + i)];
                const float v = sum / float(sc);
                inPeak = std::max(inPeak, std::fabs(v));
                for (int c = 0; c < numChannels; ++c) outputs[c][o0 + i] += v * gain[i];
            }
        }
        ++used;
    }
    regionsUsed = used;
    // The model is released before the peak scan, which needs only the host's buffers, so a
    // waiting edit can go on sooner.
    dc->rendererDidAccessModelGraph();
    float outPeak = 0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < samplesToRender; ++i) outPeak = std::max(outPeak, std::fabs(outputs[c][i]));
    // The input peak is taken before the gain and per region, the output peak after all regions
    // are mixed.
    raise(inputPeak, inPeak);
    raise(outputPeak, outPeak);
}

}  // namespace skarn

// Audio sources: reading the host's samples, the overview, the phase cache and the commit.
#include <algorithm>
#include <cmath>

#include "skarn/document.h"

namespace skarn {

namespace {
// A source of 65537 frames takes two host reads, one of 65536 frames and one of a single frame.
constexpr int64_t kReadBlock = 65536;
}

SkarnAudioSource::~SkarnAudioSource() = default;

// Keeps the largest absolute sample of all channels for each 64 frames, so 65 frames give two
// values and the second covers one frame. Channels lie one after another, each count frames long.
// Negative sizes or too few samples give an empty result.
std::vector<float> SkarnAudioSource::overviewOf(const std::vector<float>& samples, int32_t channels, int64_t count) {
    if (channels < 0 || count < 0 || samples.size() < size_t(channels) * size_t(count)) return {};
    std::vector<float> out(size_t((count + 63) / 64), 0.0f);
    for (int32_t c = 0; c < channels; ++c) {
        const float* ch = samples.data() + size_t(c) * size_t(count);
        for (int64_t i = 0; i < count; ++i) {
            float& o = out[size_t(i / 64)];
            // A NaN sample fails the comparison inside std::max, so the peak found so far stays.
            o = std::max(o, std::fabs(ch[i]));
        }
    }
    return out;
}

// Fills only the passed struct, so a read that fails halfway leaves the source's current audio
// untouched.
bool SkarnAudioSource::loadAudio(LoadedAudio& out) const {
    const int64_t n = getSampleCount();
    const int32_t ch = getChannelCount();
    out.samples.assign(size_t(ch) * size_t(n), 0.0f);
    ARA::PlugIn::HostAudioReader reader(this, false);
    std::vector<void*> buffers(static_cast<size_t>(ch));
    for (int64_t s = 0; s < n; s += kReadBlock) {
        for (int32_t c = 0; c < ch; ++c) buffers[size_t(c)] = out.samples.data() + size_t(c) * size_t(n) + size_t(s);
        if (!reader.readAudioSamples(s, std::min(kReadBlock, n - s), ch > 0 ? buffers.data() : nullptr)) return false;
    }
    out.sampleCount = n;
    out.channelCount = ch;
    out.overview = overviewOf(out.samples, ch, n);
    out.phaseCache.clear();
    out.phaseOverview.clear();
    if (needsPhaseCache(phase)) {
        out.phaseCache.assign(out.samples.size(), 0.0f);
        for (int32_t c = 0; c < ch; ++c)
            KitPhase::apply(out.samples.data() + size_t(c) * size_t(n), out.phaseCache.data() + size_t(c) * size_t(n), n,
                            phase, getSampleRate());
        out.phaseOverview = overviewOf(out.phaseCache, ch, n);
    }
    return true;
}

// The counts must change together with the samples, because sampleCount is also the distance
// between two channels in the flat vector.
void SkarnAudioSource::commitAudio(LoadedAudio&& audio) {
    samples = std::move(audio.samples);
    overview = std::move(audio.overview);
    phaseCache = std::move(audio.phaseCache);
    phaseOverview = std::move(audio.phaseOverview);
    sampleCount = audio.sampleCount;
    channelCount = audio.channelCount;
    loaded = true;
    reloadPending = false;
}

// Returns an empty cache when no audio is loaded or the phase needs none; rebuildPhaseCache takes
// empty as "no overview either".
std::vector<float> SkarnAudioSource::makePhaseCache(const KitTrackPhase& r) const {
    std::vector<float> cache;
    if (!loaded || !needsPhaseCache(r)) return cache;
    cache.assign(samples.size(), 0.0f);
    for (int32_t c = 0; c < channelCount; ++c)
        KitPhase::apply(samples.data() + size_t(c) * size_t(sampleCount), cache.data() + size_t(c) * size_t(sampleCount),
                        sampleCount, r, getSampleRate());
    return cache;
}

void SkarnAudioSource::rebuildPhaseCache() {
    phaseCache = makePhaseCache(phase);
    phaseOverview = phaseCache.empty() ? std::vector<float>() : overviewOf(phaseCache, channelCount, sampleCount);
}

// Runs that use the old samples are cancelled first. The slow reading happens before renderers are
// locked out, so they wait only for the swap. On failure reloadPending keeps its value.
void SkarnDocumentController::prepareSource(SkarnAudioSource* source) {
    if (source->group) cancelGroupAnalysis(source->group);
    if (phaseThread.joinable() && inPhaseRun(source)) cancelKitPhase();
    SkarnAudioSource::LoadedAudio audio;
    if (source->loadAudio(audio)) {
        lockOutRenderers();
        source->commitAudio(std::move(audio));
        source->phaseCacheInUse = phaseOn && !source->phaseCache.empty();
        allowRenderers();
    } else if (source->group) {
        source->group->analysisState = 3;
    }
}

}  // namespace skarn

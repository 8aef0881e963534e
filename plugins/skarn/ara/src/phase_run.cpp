// The kit phase run on its worker, its take-over and the global and per-track switches.
#include <algorithm>
#include <cstdio>

#include "skarn/document.h"

namespace skarn {

namespace {
// A run compares the loaded tracks of the kit on a worker and gives each a phase result and, where
// needed, a filtered copy of its samples. startKitPhase collects the inputs, the worker fills
// phaseResults and phaseCaches and then sets phaseDone, and processFinishedPhase joins it and
// moves the results into the sources. phaseState is 1 during a run and 2 once results exist.
// applyPhaseActive ends both the take-over and the switches by choosing the samples to play,
// resetting analyses and notifying the host.
bool sameResult(const KitTrackPhase& a, const KitTrackPhase& b) {
    if (a.status != b.status || a.group != b.group || a.advance != b.advance || a.invert != b.invert ||
        a.allPassOn != b.allPassOn || a.phaseOn != b.phaseOn || a.sectionCount != b.sectionCount)
        return false;
    for (int32_t s = 0; s < std::clamp(a.sectionCount, 0, 4); ++s)
        if (a.sections[s].frequency != b.sections[s].frequency || a.sections[s].q != b.sections[s].q) return false;
    return true;
}
}  // namespace

bool SkarnDocumentController::inPhaseRun(const SkarnAudioSource* source) const {
    return std::find(phaseSources.begin(), phaseSources.end(), source) != phaseSources.end();
}

void SkarnDocumentController::startKitPhase() {
    // Assigning to a std::thread that is still joinable would end the program, so the earlier run
    // is joined first.
    if (phaseThread.joinable()) cancelKitPhase();
    std::vector<SkarnAudioSource*> run;
    double rate = 0;
    for (auto* s : sources()) {
        if (!s->loaded) continue;
        // The first loaded source sets the rate. With 48000, 44100 and 48000 the run holds the
        // first and the third.
        if (run.empty()) rate = s->getSampleRate();
        if (s->getSampleRate() == rate) run.push_back(s);
    }
    // A single track has nothing to be compared with, so no run starts.
    if (run.size() < 2) return;
    std::vector<KitTrackInput> inputs;
    for (auto* s : run) {
        KitTrackInput in;
        // Channels lie one after another: with 1000 samples each, channel 1 starts at index 1000.
        // The worker gets pointers, not copies, so these buffers must not move or be freed before
        // it is joined.
        for (int32_t c = 0; c < s->channelCount; ++c) in.channels.push_back(s->samples.data() + size_t(c) * size_t(s->sampleCount));
        in.length = s->sampleCount;
        // The first modification that has a region gives the place in the song; without one, the
        // offset keeps its initial value.
        for (auto* m : s->getAudioModifications()) {
            if (m->getPlaybackRegions().empty()) continue;
            auto* r = m->getPlaybackRegions().front();
            in.offset = r->getStartInPlaybackSamples(s->getSampleRate()) - r->getStartInAudioModificationSamples();
            break;
        }
        in.trigger = s->guess.trigger != 0;
        in.group = s->group ? s->group->id : 0;
        inputs.push_back(std::move(in));
    }
    // The order matches the inputs, so result i belongs to phaseSources[i].
    phaseSources = run;
    phaseResults.clear();
    phaseCaches.clear();
    // The flags are reset before the thread starts; a phaseCancel left over from an earlier run
    // would stop the new one.
    phaseDone = false;
    phaseCancel = false;
    phaseProgress = 0;
    phaseState = 1;
    modelVersion.fetch_add(1);
    // The worker owns the inputs and reads no source objects, whose groups and settings may change
    // while it runs.
    phaseThread = std::thread([this, inputs = std::move(inputs), rate] {
        lowerWorkerPriority();
        std::vector<KitTrackPhase> results = KitPhase::analyse(inputs, rate, &phaseCancel, &phaseProgress);
        std::vector<std::vector<float>> caches(inputs.size());
        for (size_t i = 0; i < results.size() && i < inputs.size() && !phaseCancel; ++i) {
            // A track that needs no filtering keeps an empty cache, and the renderer then plays
            // its plain samples.
            if (!needsPhaseCache(results[i])) continue;
            const auto& in = inputs[i];
            caches[i].assign(in.channels.size() * size_t(in.length), 0.0f);
            for (size_t c = 0; c < in.channels.size(); ++c)
                KitPhase::apply(in.channels[c], caches[i].data() + c * size_t(in.length), in.length, results[i], rate);
        }
        if (debugEnabled())
            for (size_t i = 0; i < results.size(); ++i)
                std::fprintf(stderr, "[Skarn] phase track %zu: status %d group %d advance %.2f invert %d light %d\n", i,
                             results[i].status, results[i].group, double(results[i].advance), int(results[i].invert),
                             results[i].light);
        phaseResults = std::move(results);
        phaseCaches = std::move(caches);
        // Set last, so whoever sees it finds results and caches complete.
        phaseDone.exchange(true);
    });
}

void SkarnDocumentController::cancelKitPhase() {
    if (!phaseThread.joinable()) return;
    phaseCancel = true;
    phaseThread.join();
    phaseSources.clear();
    const auto all = sources();
    // With the run gone, results from an earlier one still count: the state returns to 2 if a
    // track has any, otherwise to 0.
    phaseState = std::any_of(all.begin(), all.end(), [](const SkarnAudioSource* s) { return s->phase.status != 0; }) ? 2 : 0;
    modelVersion.fetch_add(1);
}

void SkarnDocumentController::processFinishedPhase() {
    // Polled without blocking: the join happens only after the worker has set phaseDone, its final
    // step.
    if (!phaseThread.joinable() || !phaseDone) return;
    phaseThread.join();
    std::vector<SkarnAudioSource*> run;
    // The swap empties phaseSources, so inPhaseRun is false from here on.
    run.swap(phaseSources);
    // Everything is matched by index, so lists of unequal length cannot be used; a cancelled run
    // is dropped too.
    if (phaseCancel || phaseResults.size() != run.size() || phaseCaches.size() != run.size()) {
        phaseState = 0;
        return;
    }
    std::vector<SkarnAudioSource*> changed;
    // Tracks with the same result and cache size keep their cache, so their groups are not
    // analysed again for nothing.
    for (size_t i = 0; i < run.size(); ++i)
        if (!sameResult(run[i]->phase, phaseResults[i]) || run[i]->phaseCache.size() != phaseCaches[i].size())
            changed.push_back(run[i]);
    for (auto* s : changed)
        if (s->group) cancelGroupAnalysis(s->group);
    lockOutRenderers();
    for (size_t i = 0; i < run.size(); ++i) {
        SkarnAudioSource* s = run[i];
        s->phase = phaseResults[i];
        if (std::find(changed.begin(), changed.end(), s) == changed.end()) continue;
        // The move frees the old cache, which a running block could still be reading without the
        // lock-out.
        s->phaseCache = std::move(phaseCaches[i]);
        s->phaseOverview = s->phaseCache.empty() ? std::vector<float>()
                                                 : SkarnAudioSource::overviewOf(s->phaseCache, s->channelCount, s->sampleCount);
        s->phaseCacheInUse = phaseOn && !s->phaseCache.empty();
    }
    allowRenderers();
    phaseResults.clear();
    phaseCaches.clear();
    phaseState = 2;
    applyPhaseActive(changed);
}

void SkarnDocumentController::applyPhaseActive(const std::vector<SkarnAudioSource*>& list) {
    for (auto* s : list)
        if (s->group && s->group->worker.joinable()) cancelGroupAnalysis(s->group);
    // The flag changes between blocks, so a block does not switch samples halfway.
    lockOutRenderers();
    for (auto* s : list) s->phaseCacheInUse = phaseOn && !s->phaseCache.empty();
    allowRenderers();
    for (auto* s : list) {
        // Hits were found on the samples played before, so the group is marked for a new analysis.
        if (s->group && s->group->analysisState != 1) s->group->analysisState = 0;
        notifySourceChanged(s);
    }
    analyseWhatIsMissing();
    documentChanged();
}

// The caches are kept when switching off, so switching on again needs no new run. Sources without
// a cache sound the same either way and are left out.
void SkarnDocumentController::setPhaseOn(bool on) {
    if (phaseOn == on) return;
    phaseOn = on;
    std::vector<SkarnAudioSource*> list;
    for (auto* s : sources())
        if (!s->phaseCache.empty()) list.push_back(s);
    applyPhaseActive(list);
}

void SkarnDocumentController::setTrackPhase(SkarnAudioSource* source, bool on, bool allPass) {
    if (!source) return;
    // Changes go into a copy first, so a request that alters nothing leaves the source and its
    // analysis alone.
    KitTrackPhase r = source->phase;
    r.phaseOn = on;
    // Without filter sections there is nothing to switch on: a request for true with sectionCount
    // 0 is stored as false.
    r.allPassOn = allPass && r.sectionCount > 0;
    if (sameResult(r, source->phase)) return;
    if (source->group) cancelGroupAnalysis(source->group);
    // The slow filtering is done before the lock-out, so playback is interrupted only for the
    // swap.
    std::vector<float> cache = source->makePhaseCache(r);
    lockOutRenderers();
    source->phase = r;
    source->phaseCache = std::move(cache);
    source->phaseCacheInUse = phaseOn && !source->phaseCache.empty();
    allowRenderers();
    // render() does not read the overview, so it can be made after renderers are back.
    source->phaseOverview = source->phaseCache.empty()
                                ? std::vector<float>()
                                : SkarnAudioSource::overviewOf(source->phaseCache, source->channelCount, source->sampleCount);
    applyPhaseActive({source});
}

}  // namespace skarn

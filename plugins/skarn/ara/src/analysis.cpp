// Group analysis runs (one worker per group), their take-over and the envelope rebuild.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skarn/detector.h"
#include "skarn/document.h"

namespace skarn {

namespace {
// The run polls for cancellation once per chunk of this many frames, about 0.68 s of audio at 48
// kHz, so a smaller value makes cancelling quicker but costs more detector calls.
constexpr int64_t kChunk = 32768;

// The channel pointers are borrowed from a source's buffers, so those buffers must not be freed or
// resized until the worker has been joined.
struct Member {
    std::vector<const float*> channels;
    int64_t frames = 0;
    int64_t offset = 0;
};

const char* focusWord(int32_t focus) {
    switch (focus) {
        case 1: return "KICK";
        case 2: return "SNARE";
        case 3: return "TOM";
        case 4: return "HAT";
        default: return "FULL";
    }
}

// Lays all members on one timeline and feeds their channels to a single detector as one
// multichannel stream. Members at offsets 0 and 20000 with 100000 frames each span 0 to 120000:
// three full chunks, then one of 21696 frames. The settings arrive by value, so later changes to
// the group do not reach a run in progress.
void runBody(Group* group, std::vector<Member> members, DetectionSettings detection, double rate) {
    lowerWorkerPriority();
    int64_t start = INT64_MAX, end = INT64_MIN;
    int32_t channels = 0;
    for (const auto& m : members) {
        start = std::min(start, m.offset);
        end = std::max(end, m.offset + m.frames);
        channels += int32_t(m.channels.size());
    }
    std::vector<Hit> hits;
    if (channels > 0) {
        HitDetector detector(channels, rate, detection);
        std::vector<float> scratch(size_t(channels) * size_t(kChunk));
        std::vector<float*> table(static_cast<size_t>(channels));
        for (int32_t k = 0; k < channels; ++k) table[size_t(k)] = scratch.data() + size_t(k) * size_t(kChunk);
        for (int64_t p = start; p < end; p += kChunk) {
            if (group->workerCancel) break;
            const int64_t n = std::min(end - p, kChunk);
            // Clearing before each chunk leaves silence where a member has no audio; otherwise the
            // previous chunk would be detected again there.
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            size_t k = 0;
            for (const auto& m : members) {
                // Clips the member to this chunk. With offset 20000 and p = 0, from is 20000 and
                // to is 32768, so 12768 samples from the member's start land at index 20000 of the
                // row.
                const int64_t from = std::max(m.offset, p);
                const int64_t to = std::min(m.offset + m.frames, p + n);
                for (const float* ch : m.channels) {
                    if (to > from)
                        std::memcpy(table[k] + (from - p), ch + (from - m.offset), size_t(to - from) * sizeof(float));
                    // Advances even without overlap, so a channel keeps the same detector row in
                    // every chunk.
                    ++k;
                }
            }
            detector.process(table.data(), int32_t(n));
            group->analysisProgress = float(double(p - start + n) / double(std::max<int64_t>(1, end - start)));
        }
        detector.closePending();
        hits = std::move(detector.hits());
        // The detector was fed from start onwards, so its positions are shifted back to the
        // group's timeline: 200 becomes 5200 when start is 5000.
        for (auto& h : hits) h.position += start;
        classifyBleed(hits, detection.bleedDb);
    }
    if (debugEnabled())
        std::fprintf(stderr, "[Skarn] worker done: %zu hits over %.1f s%s\n", hits.size(),
                     double(std::max<int64_t>(end - start, 0)) / rate, group->workerCancel ? " (cancelled)" : "");
    // The hits must be stored before workerDone is set, since the main thread takes them over once
    // it sees that flag.
    group->workerHits = std::move(hits);
    group->workerDone = true;
}
}  // namespace

// Copies the hits under the lock and applies edits to the copy by exact position. The edits are
// read outside the lock, so call this on the thread that changes them.
std::vector<Hit> Group::getEditedHits() const {
    std::vector<Hit> out;
    {
        std::lock_guard lock(mutex);
        out = hits;
    }
    for (auto& h : out) {
        auto it = edits.find(h.position);
        if (it == edits.end()) continue;
        h.gainDb = it->second.gainDb;
        h.active = it->second.active;
        h.bleedOverride = it->second.bleedOverride;
        h.levelling = it->second.levelling;
    }
    return out;
}

size_t Group::getNumHits() const {
    std::lock_guard lock(mutex);
    return hits.size();
}

// State 3 also passes once every member is loaded, so a group with a failed load gets another run.
// The empty check is needed because all_of is true for an empty list.
bool SkarnDocumentController::needsRun(const Group& g) const {
    if (g.sources.empty()) return false;
    const int32_t state = g.analysisState;
    if (state == 1 || state == 2) return false;
    return std::all_of(g.sources.begin(), g.sources.end(), [](const SkarnAudioSource* s) { return s->loaded; });
}

void SkarnDocumentController::analyseWhatIsMissing() {
    for (auto& g : groups)
        if (needsRun(*g)) startGroupAnalysis(g.get());
}

// Blocks until the worker leaves its loop. A joinable thread marks a run whose result has not been
// taken over yet.
void SkarnDocumentController::cancelGroupAnalysis(Group* group) {
    if (!group->worker.joinable()) return;
    group->workerCancel = true;
    group->worker.join();
    int32_t running = 1;
    // Only a running state falls back to 0; any other value is kept.
    group->analysisState.compare_exchange_strong(running, 0);
}

void SkarnDocumentController::startGroupAnalysis(Group* group) {
    // Must come first: assigning to a std::thread that is still joinable terminates the program,
    // and both runs would share the worker fields.
    cancelGroupAnalysis(group);
    std::vector<Member> members;
    for (auto* s : group->sources) {
        if (!s->loaded || s->getSampleRate() != group->sampleRate) continue;
        Member m;
        const float* base = s->phaseCacheInUse ? s->phaseCache.data() : s->samples.data();
        // Channels lie one after another, so channel 1 of a 1000-frame source starts at sample
        // 1000. The phase cache is read with the same layout.
        for (int32_t c = 0; c < s->channelCount; ++c) m.channels.push_back(base + size_t(c) * size_t(s->sampleCount));
        m.frames = s->sampleCount;
        m.offset = s->groupOffset;
        members.push_back(std::move(m));
    }
    if (members.empty()) return;
    if (debugEnabled())
        std::fprintf(stderr, "[Skarn] analysing group %d (%zu source(s), focus %s)\n", group->id, members.size(),
                     focusWord(group->detection.focus));
    group->analysisState = 1;
    group->analysisProgress = 0;
    modelVersion.fetch_add(1);
    // Both flags are reset before the thread starts; clearing workerDone afterwards could wipe out
    // the signal of a short run.
    group->workerDone = false;
    group->workerCancel = false;
    group->worker = std::thread(runBody, group, std::move(members), group->detection, group->sampleRate);
}

void SkarnDocumentController::processFinishedAnalyses() {
    bool any = false;
    for (auto& gp : groups) {
        Group* g = gp.get();
        if (!g->worker.joinable() || !g->workerDone) continue;
        g->worker.join();
        if (g->workerCancel) continue;
        {
            std::lock_guard lock(g->mutex);
            g->hits = std::move(g->workerHits);
            g->workerHits.clear();
            // Edits follow a hit that moved by up to 10 ms, which is 480 frames at 48 kHz.
            const int64_t tol = g->sampleRate > 0 ? int64_t(g->sampleRate * 0.01) : 480;
            std::map<int64_t, HitEdit> moved;
            for (const auto& [p, edit] : g->edits) {
                // Needs hits in ascending order. With edit 1000 and hits 900 and 1300 at 48 kHz, a
                // is 300 away and sets key to 1300, then b is only 100 away and takes it to 900.
                // On a tie the later hit wins. With no hit in range the edit keeps its old
                // position, so a later run can still match it.
                auto after = std::lower_bound(g->hits.begin(), g->hits.end(), p,
                                              [](const Hit& h, int64_t v) { return h.position < v; });
                const Hit* a = after != g->hits.end() ? &*after : nullptr;
                const Hit* b = nullptr;
                if (after != g->hits.begin() && !g->hits.empty()) b = &*(after - 1);
                else if (a) b = a;
                int64_t key = p, best = tol + 1;
                if (a) {
                    const int64_t d = std::llabs(a->position - p);
                    if (d <= tol) key = a->position;
                    best = std::min(d, tol + 1);
                }
                if (b && std::llabs(b->position - p) < best) key = b->position;
                moved.emplace(key, edit);  // the edit from the smaller old position wins
            }
            g->edits = std::move(moved);
        }
        g->analysisState = 2;
        // Has to run after the lock is released, because getEditedHits takes the same
        // non-recursive mutex.
        rebuildGroup(g, true);
        any = true;
        if (debugEnabled()) {
            size_t bleed = 0;
            for (const auto& h : g->getEditedHits()) bleed += h.bleedOverride < 0 ? h.bleed : h.bleedOverride == 1;
            std::fprintf(stderr, "[Skarn] group %d (%zu source(s)) analysed: %zu hits, %zu bleed\n", g->id,
                         g->sources.size(), g->getNumHits(), bleed);
        }
    }
    if (any) documentChanged();
}

void SkarnDocumentController::rebuildGroup(Group* group, bool notify) {
    auto env = std::make_shared<GainEnvelope>();
    env->build(group->getEditedHits(), group->level, group->sampleRate > 0 ? group->sampleRate : 48000);
    std::shared_ptr<const GainEnvelope> published = std::move(env);
    // The new envelope is built completely before this single atomic swap. The old one stays
    // referenced until the next rebuild, so a reader letting go of it earlier is not the one that
    // frees it.
    group->previousEnvelope = group->envelope.exchange(std::move(published));
    if (notify)
        for (auto* s : group->sources) notifySourceChanged(s);
}

}  // namespace skarn

// Drum groups: membership, the group timeline and grouping by track names.
#include <algorithm>
#include <cstdio>

#include "skarn/document.h"

namespace skarn {

namespace {
// Sources are sorted into groups that share detection settings, level settings and one timeline.
// Id 0 is a private group belonging to one source, while ids 1 to 8 can hold several. A move
// cancels the analyses involved, locks renderers out, changes the pointers, lets renderers in and
// sets analysisState to 0. applyNameGuesses chooses groups from track names, and
// updateGroupOffsets then lines the members up in time.
const char* kindWord(int32_t kind) {
    static const char* const words[] = {"", "KICK", "SNARE", "TOM", "HI-HAT", "OVERHEADS", "ROOM"};
    return kind >= 0 && kind <= 6 ? words[kind] : "";
}
const char* micWord(int32_t mic) {
    static const char* const words[] = {"", "TOP", "BOTTOM", "SIDE", "IN", "OUT", "SUB"};
    return mic >= 0 && mic <= 6 ? words[mic] : "";
}
}  // namespace

// An empty curve is stored at once, so a reader of a new group gets a valid pointer before the
// first rebuild.
Group::Group() { envelope.store(std::make_shared<const GainEnvelope>()); }
// Destroying a std::thread that is still joinable would end the program.
Group::~Group() {
    if (worker.joinable()) {
        workerCancel = true;
        worker.join();
    }
}

// A number alone identifies a shared group, but many groups can have id 0, so there the owner has
// to match too.
Group* SkarnDocumentController::findGroup(int32_t id, const SkarnAudioSource* source) const {
    for (const auto& g : groups) {
        if (id != 0 && g->id == id) return g.get();
        if (id == 0 && g->id == 0 && g->owner == source) return g.get();
    }
    return nullptr;
}

// The returned pointer survives growth of the vector because the vector holds unique_ptrs, not the
// groups themselves.
Group* SkarnDocumentController::getOrCreateGroup(int32_t id, SkarnAudioSource* source) {
    if (Group* g = findGroup(id, source)) return g;
    auto g = std::make_unique<Group>();
    g->id = id;
    g->owner = id == 0 ? source : nullptr;
    groups.push_back(std::move(g));
    return groups.back().get();
}

void SkarnDocumentController::assignToGroup(SkarnAudioSource* source, int32_t id) {
    // Ids out of range are pulled in: 12 becomes 8 and -1 becomes 0.
    id = std::clamp(id, 0, 8);
    Group* old = source->group;
    // For id 0 an equal number is not enough; the private group must also be this source's own.
    if (old && old->id == id && (id != 0 || old->owner == source)) return;
    // This has to be asked before getOrCreateGroup, after which the group would always be found.
    const bool isNew = findGroup(id, source) == nullptr;
    Group* target = getOrCreateGroup(id, source);
    if (old) cancelGroupAnalysis(old);
    cancelGroupAnalysis(target);
    // A new group inherits the settings the source had before; an existing one keeps its own.
    if (old && isNew) {
        target->detection = old->detection;
        target->level = old->level;
    }
    // render() follows source->group, so the pointer changes only while no block is running.
    lockOutRenderers();
    if (old) std::erase(old->sources, source);
    target->sources.push_back(source);
    source->group = target;
    allowRenderers();
    if (old && !old->sources.empty()) old->analysisState = 0;
    target->analysisState = 0;
}

void SkarnDocumentController::removeEmptyGroups() {
    // Numbered groups stay even without sources, and so keep their settings and edits.
    auto empty = [](const std::unique_ptr<Group>& g) { return g->id == 0 && g->sources.empty(); };
    if (std::none_of(groups.begin(), groups.end(), empty)) return;
    // Analyses are cancelled before the lock-out, so playback is not held off meanwhile.
    for (auto& g : groups)
        if (empty(g)) cancelGroupAnalysis(g.get());
    lockOutRenderers();
    for (auto& g : groups) {
        if (!empty(g)) continue;
        // A removed group must not stay the solo target: its address may be reused.
        const void* expected = g.get();
        soloTarget.compare_exchange_strong(expected, nullptr);
    }
    std::erase_if(groups, empty);
    allowRenderers();
}

// The first region found decides. If it starts at playback sample 96000 and at 4800 in its
// modification, the offset is 91200. Without a region it is 0.
int64_t SkarnDocumentController::songOffsetOf(const SkarnAudioSource* source) const {
    for (auto* m : source->getAudioModifications())
        for (auto* r : m->getPlaybackRegions())
            return r->getStartInPlaybackSamples(source->getSampleRate()) - r->getStartInAudioModificationSamples();
    return 0;
}

bool SkarnDocumentController::updateGroupOffsets() {
    bool changed = false;
    for (auto& gp : groups) {
        Group* g = gp.get();
        if (g->sources.empty()) continue;
        // The first member is the zero point. If it lies at 91200 and another at 91680, that one
        // gets offset 480. Private groups stay at 0.
        const int64_t base = g->id == 0 ? 0 : songOffsetOf(g->sources.front());
        for (auto* s : g->sources) {
            const int64_t offset = g->id == 0 ? 0 : songOffsetOf(s) - base;
            if (offset == s->groupOffset) continue;
            if (g->analysisState != 0) {
                cancelGroupAnalysis(g);
                g->analysisState = 0;
            } else {
                cancelGroupAnalysis(g);
            }
            // render() uses groupOffset to find its place on the gain curve, so it must not change
            // within a block.
            lockOutRenderers();
            s->groupOffset = offset;
            allowRenderers();
            changed = true;
        }
        g->sampleRate = g->sources.front()->getSampleRate();
    }
    return changed;
}

void SkarnDocumentController::applyNameGuesses() {
    for (auto* s : sources()) {
        // The first region sequence with a name wins, and the source's own name is the fallback.
        std::string name;
        for (auto* m : s->getAudioModifications()) {
            for (auto* r : m->getPlaybackRegions()) {
                if (r->getRegionSequence() && !r->getRegionSequence()->getName().empty()) {
                    name = r->getRegionSequence()->getName();
                    break;
                }
            }
            if (!name.empty()) break;
        }
        if (name.empty()) name = s->getName();
        if (name.empty()) continue;
        s->guessName = name;
        s->guess = guessDrum(name);
        // If the track name says nothing about the drum, the source's own name gets a second try.
        if (s->guess.kind == 0 && !s->getName().empty() && s->getName() != name) s->guess = guessDrum(s->getName());
        const DrumGuess g = s->guess;
        // The guess is refreshed on each call, but grouping by it happens once per source.
        if (s->groupSettled || g.kind == 0) continue;
        s->groupSettled = true;
        // This limit is set when an older archive is restored: only kinds 5 and 6 may still leave
        // group 0.
        if (s->guessAmbienceOnly && g.kind != 5 && g.kind != 6) continue;
        int32_t target = -1;
        // Kinds 1 and 2 go to groups 1 and 2, toms to 3 up to 6, kind 6 to 7 and kind 5 to 8. Tom
        // 1 gives 2 + 1 = 3, and tom 5 is capped to 2 + 4 = 6. Triggers, kind 4 and toms without a
        // number keep -1 and stay put.
        if (!g.trigger) {
            if (g.kind == 1) target = 1;
            else if (g.kind == 2) target = 2;
            else if (g.kind == 3 && g.tomNumber >= 1) target = 2 + std::min(g.tomNumber, 4);
            else if (g.kind == 6) target = 7;
            else if (g.kind == 5) target = 8;
        }
        const bool inNumbered = s->group && s->group->id != 0;
        if (target > 0 && !inNumbered) {
            const bool existed = findGroup(target, s) != nullptr;
            assignToGroup(s, target);
            // Only a new group takes its focus from the guess, so one that existed keeps its
            // detection settings.
            if (!existed) s->group->detection.focus = g.kind <= 3 ? g.kind : 0;
        } else if (s->group && s->group->id == 0) {
            s->group->detection.focus = g.kind <= 4 ? g.kind : 0;
        }
        if (debugEnabled())
            std::fprintf(stderr, "[Skarn] '%s' -> %s %s, group %d\n", name.c_str(), kindWord(g.kind), micWord(g.mic),
                         s->group ? s->group->id : 0);
    }
}

}  // namespace skarn

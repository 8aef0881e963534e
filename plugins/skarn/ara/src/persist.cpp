// The host's document archive: the drum model collected into the archive record and written,
// and a read record applied to the document.
#include <algorithm>

#include "skarn/archive.h"
#include "skarn/document.h"

namespace skarn {

namespace {
// Saving gathers sources, groups, phase results and bypass switches into one model and writes it
// through a thin adapter over the host's writer; loading goes the opposite way. Sources are
// matched by persistent ID, groups by number or, for id 0, by their owner's ID. On restore,
// sources must be assigned before group records are applied, because a private group is reached
// through its owner. Gain curves are rebuilt last, when settings, edits and hits are in place.
struct HostSink final : archive::Sink {
    ARA::PlugIn::HostArchiveWriter* w;
    explicit HostSink(ARA::PlugIn::HostArchiveWriter* writer) : w(writer) {}
    bool write(uint64_t position, const void* bytes, uint64_t length) override {
        return w->writeBytesToArchive(int64_t(position), int64_t(length), static_cast<const uint8_t*>(bytes));
    }
};
struct HostSource final : archive::Source {
    ARA::PlugIn::HostArchiveReader* r;
    explicit HostSource(ARA::PlugIn::HostArchiveReader* reader) : r(reader) {}
    // A negative size becomes 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned number.
    uint64_t size() const override { return uint64_t(std::max<int64_t>(r->getArchiveSize(), 0)); }
    bool read(uint64_t position, void* bytes, uint64_t length) override {
        return r->readBytesFromArchive(int64_t(position), int64_t(length), static_cast<uint8_t*>(bytes));
    }
};
}  // namespace

bool SkarnDocumentController::doStoreObjectsToArchive(ARA::PlugIn::HostArchiveWriter* writer,
                                                      const ARA::PlugIn::StoreObjectsFilter* filter) {
    // Analyses that have just finished are taken over first, so their hits get into the archive.
    processFinishedAnalyses();
    archive::Model model;
    // The host may ask for a subset; only those sources and the groups they belong to are written.
    const auto list = filter->getAudioSourcesToStore<SkarnAudioSource>();
    std::vector<Group*> seen;
    for (auto* s : list) {
        model.sources.push_back({s->getPersistentID(), s->group ? s->group->id : 0});
        // Several sources can share a group, which is recorded once, at its first appearance.
        if (s->group && std::find(seen.begin(), seen.end(), s->group) == seen.end()) seen.push_back(s->group);
    }
    for (Group* g : seen) {
        archive::GroupRecord r;
        r.id = g->id;
        // Only a private group needs its owner's ID, since a numbered one is found by its id.
        r.owner = g->id == 0 && g->owner ? g->owner->getPersistentID() : std::string();
        r.detection = g->detection;
        r.level = g->level;
        // Hits are written only for a finished analysis, state 2. Otherwise the list stays empty
        // and restoring does not mark the group as analysed.
        r.analysed = g->analysisState == 2;
        if (r.analysed) {
            std::lock_guard lock(g->mutex);
            r.hits = g->hits;
        }
        r.edits = g->edits;
        model.groups.push_back(std::move(r));
    }
    model.phaseOn = phaseOn;
    for (auto* s : list) model.phases.push_back({s->getPersistentID(), s->phase});
    model.bypassAll = bypassAll.load();
    for (auto* s : list) model.bypass.push_back({s->getPersistentID(), s->bypass.load()});
    HostSink sink(writer);
    return archive::store(model, sink);
}

bool SkarnDocumentController::doRestoreObjectsFromArchive(ARA::PlugIn::HostArchiveReader* reader,
                                                          const ARA::PlugIn::RestoreObjectsFilter* filter) {
    HostSource source(reader);
    const archive::Restored read = archive::restore(source);
    // A refused record returns before anything is applied, so the document stays as it was.
    if (read.refused) return false;
    const auto& m = read.model;
    // IDs outside the host's restore selection yield null, and their records are skipped below.
    auto find = [&](const std::string& id) { return filter->getAudioSourceToRestoreStateWithID<SkarnAudioSource>(id); };

    for (const auto& rec : m.sources) {
        SkarnAudioSource* s = find(rec.persistentId);
        if (!s) continue;
        assignToGroup(s, rec.group);
        s->groupSettled = true;
        // Up to version 6, group 0 is not treated as a settled choice: the name guess may still
        // move such a source, but only for kinds 5 and 6. From version 7 on, 0 stays 0.
        if (read.version <= 6 && rec.group == 0) {
            s->guessAmbienceOnly = true;
            s->groupSettled = false;
        }
    }
    for (const auto& rec : m.groups) {
        Group* target = nullptr;
        if (rec.id != 0) {
            // A numbered group is created even if none of its sources is being restored, so its
            // settings are kept.
            target = getOrCreateGroup(rec.id, nullptr);
        } else if (SkarnAudioSource* owner = find(rec.owner)) {
            target = owner->group;
        }
        if (!target) continue;
        // A running analysis is cancelled before its settings and hits are replaced.
        cancelGroupAnalysis(target);
        DetectionSettings d;
        d.focus = rec.detection.focus;
        d.sensitivityDb = rec.detection.sensitivityDb;
        d.floorDb = rec.detection.floorDb;
        d.retriggerMs = rec.detection.retriggerMs;
        d.peakWindowMs = rec.detection.peakWindowMs;
        d.bleedDb = rec.detection.bleedDb;
        target->detection = d;
        target->level = rec.level;
        target->edits = rec.edits;
        if (rec.analysed) {
            // The record is const, so a copy is classified with the restored bleedDb, before the
            // lock is taken to keep the locked part short.
            std::vector<Hit> hits = rec.hits;
            classifyBleed(hits, rec.detection.bleedDb);
            std::lock_guard lock(target->mutex);
            target->hits = std::move(hits);
            target->analysisState = 2;
        }
    }
    // The switch has to be set before the loop below, which derives phaseCacheInUse from it. A
    // record without the switch keeps the current value.
    if (read.hasPhaseSwitch) phaseOn = m.phaseOn;
    bool results = false;
    for (const auto& rec : m.phases) {
        SkarnAudioSource* s = find(rec.persistentId);
        if (!s) continue;
        // The renderer reads the cache through a raw pointer, so replacing it needs the lock-out.
        lockOutRenderers();
        s->phase = rec.phase;
        // The archive holds only the phase settings, not the filtered samples, so these are made
        // again.
        s->rebuildPhaseCache();
        s->phaseCacheInUse = phaseOn && !s->phaseCache.empty();
        allowRenderers();
        results = results || rec.phase.status != 0;
    }
    // One track with a nonzero status is enough to count as having results.
    if (results) phaseState = 2;
    if (read.hasBypass) {
        bypassAll = m.bypassAll;
        for (const auto& rec : m.bypass)
            if (SkarnAudioSource* s = find(rec.persistentId)) s->bypass = rec.bypass;
    }

    removeEmptyGroups();
    // The rate is set before the curves are rebuilt below.
    for (auto& g : groups)
        if (!g->sources.empty()) g->sampleRate = g->sources.front()->getSampleRate();
    for (auto& g : groups) rebuildGroup(g.get(), false);
    // An incomplete record is still applied as far as it was read, but the host is told that it
    // was not whole.
    return read.complete;
}

}  // namespace skarn

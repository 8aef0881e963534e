// The document controller: edit cycle, host notifications, lock-out, setters, the editor view
// and the factory entry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "skarn/document.h"

namespace skarn {

namespace {
// Host edits and setter calls are turned here into consistent groups, analyses and gain curves.
// The audio thread counts itself in and out through activeRenderers, while an edit closes
// renderersAllowed and waits for that count to reach zero before it changes what render() reads. A
// setter stores its value, has the group rebuilt, its analysis redone or the host notified, and
// ends in documentChanged. Worker results are taken over in willNotifyModelUpdates, outside host
// edit cycles.
constexpr ARA::ARAContentUpdateFlags kSamplesChanged =
    ARA::kARAContentUpdateNotesScopeRemainsUnchanged | ARA::kARAContentUpdateTimingScopeRemainsUnchanged |
    ARA::kARAContentUpdateTuningScopeRemainsUnchanged | ARA::kARAContentUpdateHarmonicsScopeRemainsUnchanged;
// The four flags are 2, 4, 8 and 16, which add up to 30. The signal flag, 1, is left out, so the
// host learns that the samples changed while notes, timing, tuning and harmonics did not.
static_assert(kSamplesChanged == 30);

using Entry = ARA::PlugIn::PlugInEntry::EntryWrapper<SkarnFactoryConfig, SkarnDocumentController>;
}  // namespace

// Only the presence of the variable counts, so SKARN_DEBUG=0 turns the output on as well.
bool debugEnabled() { return std::getenv("SKARN_DEBUG") != nullptr; }

// ---- editor view

SkarnEditorView::~SkarnEditorView() = default;

// The first region decides. A selection without regions keeps the earlier modification.
void SkarnEditorView::pickSelection(const ARA::PlugIn::ViewSelection& selection) {
    const auto regions = selection.getEffectivePlaybackRegions();
    if (!regions.empty()) selectedModification = regions.front()->getAudioModification();
}

void SkarnEditorView::doNotifySelection(const ARA::PlugIn::ViewSelection& selection) { pickSelection(selection); }

// Opening the editor pulls the current selection at once instead of waiting for the next
// doNotifySelection.
void SkarnEditorView::setEditorVisible(bool visible) {
    setEditorOpen(visible);
    if (visible) pickSelection(getViewSelection());
}

// ---- controller

SkarnDocumentController::SkarnDocumentController(const ARA::PlugIn::PlugInEntry* entry,
                                                 const ARA::ARADocumentControllerHostInstance* host)
    : ARA::PlugIn::DocumentController(entry, host) {}

// The phase worker is joined first because its inputs point straight into the sources' sample
// buffers.
SkarnDocumentController::~SkarnDocumentController() {
    cancelKitPhase();
    for (auto& g : groups) cancelGroupAnalysis(g.get());
    // The library base frees the sources afterwards; nothing here points at them any more.
    for (auto* s : sources()) s->group = nullptr;
    groups.clear();
}

const ARA::ARAFactory* SkarnDocumentController::getARAFactory() { return Entry::getARAFactory(); }

// The cast relies on doCreateAudioSource being the place where the document's sources are made.
std::vector<SkarnAudioSource*> SkarnDocumentController::sources() const {
    std::vector<SkarnAudioSource*> out;
    for (auto* s : getDocument()->getAudioSources()) out.push_back(static_cast<SkarnAudioSource*>(s));
    return out;
}

// The count goes up before the flag is read, while an edit clears the flag before it reads the
// count, so at least one side notices the other. The count is raised even when the answer is
// false, so rendererDidAccessModelGraph has to follow in both cases.
bool SkarnDocumentController::rendererWillAccessModelGraph() {
    activeRenderers.fetch_add(1);
    return renderersAllowed.load();
}

void SkarnDocumentController::rendererDidAccessModelGraph() { activeRenderers.fetch_sub(1); }

// Inside a host edit the gate is already closed by willBeginEditing, so nothing is left to do.
// Calls are not counted: with nested pairs the inner allowRenderers would reopen the gate for the
// outer one.
void SkarnDocumentController::lockOutRenderers() {
    if (isHostEditingDocument()) return;
    renderersAllowed.exchange(false);
    // This spins until blocks already under way have finished; later blocks see the closed flag
    // and leave. A caller that is itself counted as a renderer would wait forever.
    while (activeRenderers.load() != 0) {
    }
}

// During a host edit the gate has to stay shut until didEndEditing opens it.
void SkarnDocumentController::allowRenderers() {
    if (isHostEditingDocument()) return;
    renderersAllowed.exchange(true);
}

std::vector<ARA::PlugIn::AudioModification*> SkarnDocumentController::getAllModifications() const {
    std::vector<ARA::PlugIn::AudioModification*> out;
    for (auto* s : getDocument()->getAudioSources())
        for (auto* m : s->getAudioModifications()) out.push_back(m);
    return out;
}

// Only addresses are compared, so a pointer to a modification that is already gone can be tested
// without reading through it.
bool SkarnDocumentController::isValidModification(const ARA::PlugIn::AudioModification* modification) const {
    if (!modification) return false;
    const auto all = getAllModifications();
    return std::find(all.begin(), all.end(), modification) != all.end();
}

// A view must not keep a modification that has left the document, so each selection is checked
// again here.
void SkarnDocumentController::documentChanged() {
    modelVersion.fetch_add(1);
    for (auto* v : editorViews)
        if (v->selectedModification && !isValidModification(v->selectedModification)) v->selectedModification = nullptr;
}

// Regions are reported along with their modification, since both carry the changed signal.
void SkarnDocumentController::notifySourceChanged(SkarnAudioSource* source) {
    for (auto* m : source->getAudioModifications()) {
        notifyAudioModificationContentChanged(m, kSamplesChanged);
        for (auto* r : m->getPlaybackRegions()) notifyPlaybackRegionContentChanged(r, kSamplesChanged);
    }
}

// ---- setters

void SkarnDocumentController::setSourceGroup(SkarnAudioSource* source, int32_t id) {
    // Once settled, the source is passed over by the grouping in applyNameGuesses, so a later edit
    // cycle does not undo this choice.
    source->groupSettled = true;
    Group* old = source->group;
    assignToGroup(source, id);
    removeEmptyGroups();
    updateGroupOffsets();
    // The old group may have been freed by removeEmptyGroups, so its address is only compared,
    // never followed. The new group was made while the old one still existed, so the two cannot
    // share an address.
    if (source->group != old) {
        analyseWhatIsMissing();
        if (source->group) rebuildGroup(source->group, true);
    }
    documentChanged();
}

void SkarnDocumentController::setLevelSettings(Group* group, const LevelSettings& level) {
    group->level = level;
    rebuildGroup(group, true);
    documentChanged();
}

void SkarnDocumentController::setDetection(Group* group, const DetectionSettings& detection) {
    const DetectionSettings old = group->detection;
    group->detection = detection;
    // These five fields decide which hits are found, so a change in one of them needs a new
    // analysis. If only bleedDb moves, say from 6 to 9, the existing hits are classified again
    // instead.
    if (old.focus != detection.focus || old.sensitivityDb != detection.sensitivityDb ||
        old.floorDb != detection.floorDb || old.retriggerMs != detection.retriggerMs ||
        old.peakWindowMs != detection.peakWindowMs) {
        group->analysisState = 0;
        analyseWhatIsMissing();
    } else {
        {
            // The inner scope releases the hits' mutex before rebuildGroup runs.
            std::lock_guard lock(group->mutex);
            classifyBleed(group->hits, detection.bleedDb);
        }
        rebuildGroup(group, true);
    }
    documentChanged();
}

void SkarnDocumentController::setHitEdit(Group* group, int64_t position, const HitEdit& edit) {
    group->edits[position] = edit;
    rebuildGroup(group, true);
    documentChanged();
}

// A default edit removes the entry at its position instead of storing it. The whole batch costs
// one rebuild and one document change.
void SkarnDocumentController::setHitEdits(Group* group, const std::vector<std::pair<int64_t, HitEdit>>& edits) {
    for (const auto& [position, edit] : edits) {
        if (edit.isDefault()) group->edits.erase(position);
        else group->edits[position] = edit;
    }
    rebuildGroup(group, true);
    documentChanged();
}

void SkarnDocumentController::clearHitEdit(Group* group, int64_t position) {
    group->edits.erase(position);
    rebuildGroup(group, true);
    documentChanged();
}

void SkarnDocumentController::clearAllHitEdits(Group* group) {
    group->edits.clear();
    rebuildGroup(group, true);
    documentChanged();
}

// State 0 marks the group as lacking an analysis; the running one is cancelled before the mark is
// set.
void SkarnDocumentController::reanalyse(Group* group) {
    cancelGroupAnalysis(group);
    group->analysisState = 0;
    analyseWhatIsMissing();
    documentChanged();
}

void SkarnDocumentController::setBypassAll(bool on) {
    // exchange returns the previous value, so switching on what is already on stops here and the
    // host gets no notifications.
    if (bypassAll.exchange(on) == on) return;
    for (auto* s : sources()) notifySourceChanged(s);
    documentChanged();
}

void SkarnDocumentController::setTrackBypass(SkarnAudioSource* source, bool on) {
    if (!source || source->bypass.exchange(on) == on) return;
    notifySourceChanged(source);
    documentChanged();
}

// ---- delegate

ARA::PlugIn::AudioSource* SkarnDocumentController::doCreateAudioSource(ARA::PlugIn::Document* document,
                                                                      ARA::ARAAudioSourceHostRef hostRef) {
    return new SkarnAudioSource(document, hostRef);
}

ARA::PlugIn::AudioModification* SkarnDocumentController::doCreateAudioModification(
    ARA::PlugIn::AudioSource* source, ARA::ARAAudioModificationHostRef hostRef, const ARA::PlugIn::AudioModification*) {
    return new SkarnAudioModification(source, hostRef);
}

ARA::PlugIn::PlaybackRenderer* SkarnDocumentController::doCreatePlaybackRenderer() {
    return new SkarnPlaybackRenderer(this);
}

ARA::PlugIn::EditorView* SkarnDocumentController::doCreateEditorView() {
    auto* v = new SkarnEditorView(this);
    editorViews.push_back(v);
    return v;
}

// The view leaves the list before the base call destroys it, because documentChanged follows every
// pointer in editorViews.
void SkarnDocumentController::doDestroyEditorView(ARA::PlugIn::EditorView* view) {
    std::erase(editorViews, static_cast<SkarnEditorView*>(view));
    ARA::PlugIn::DocumentController::doDestroyEditorView(view);
}

// The gate is closed here for the whole edit cycle and without the check for host editing, so the
// later lockOutRenderers calls inside the cycle can return at once.
void SkarnDocumentController::willBeginEditing() {
    renderersAllowed.exchange(false);
    while (activeRenderers.load() != 0) {
    }
}

void SkarnDocumentController::didEndEditing() {
    renderersAllowed.exchange(true);
    for (auto* s : sources()) {
        // Id 0 gives the source a private group of its own, not one shared by all ungrouped
        // sources.
        if (!s->group) assignToGroup(s, 0);
        if (s->isSampleAccessEnabled() && (!s->loaded || s->reloadPending)) prepareSource(s);
    }
    // Order matters: name guesses can empty private groups, which are then removed; offsets are
    // measured in the final groups; the analysis comes last because changed offsets reset it.
    applyNameGuesses();
    removeEmptyGroups();
    updateGroupOffsets();
    analyseWhatIsMissing();
    // Setting this variable starts a phase run by itself, provided no results exist and no worker
    // is waiting to be joined.
    if (std::getenv("SKARN_TEST_PHASE") && phaseState == 0 && !phaseThread.joinable()) startKitPhase();
    documentChanged();
}

void SkarnDocumentController::willNotifyModelUpdates() {
    // Results that finish during a host edit wait for a later call.
    if (isHostEditingDocument()) return;
    // The phase goes first because its take-over cancels the analyses of groups whose samples it
    // replaces.
    processFinishedPhase();
    processFinishedAnalyses();
}

void SkarnDocumentController::doUpdateAudioSourceContent(ARA::PlugIn::AudioSource* source,
                                                         const ARA::ARAContentTimeRange*,
                                                         ARA::ARAContentUpdateFlags flags) {
    // A set flag means the signal is unchanged, and hits depend on nothing but the signal here.
    if (flags & ARA::kARAContentUpdateSignalScopeRemainsUnchanged) return;
    auto* s = static_cast<SkarnAudioSource*>(source);
    // The reload is only noted; didEndEditing or the next enabling of sample access carries it
    // out.
    s->reloadPending = true;
    if (s->group) {
        cancelGroupAnalysis(s->group);
        s->group->analysisState = 0;
    }
}

void SkarnDocumentController::willEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource* source, bool enable) {
    auto* s = static_cast<SkarnAudioSource*>(source);
    if (!enable && s->group) cancelGroupAnalysis(s->group);
}

void SkarnDocumentController::didEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource* source, bool enable) {
    // During an edit cycle didEndEditing does this work for all sources together.
    if (!enable || isHostEditingDocument()) return;
    auto* s = static_cast<SkarnAudioSource*>(source);
    if (!s->group) assignToGroup(s, 0);
    if (!s->loaded || s->reloadPending) prepareSource(s);
    updateGroupOffsets();
    analyseWhatIsMissing();
    documentChanged();
}

void SkarnDocumentController::willDestroyAudioSource(ARA::PlugIn::AudioSource* source) {
    auto* s = static_cast<SkarnAudioSource*>(source);
    // A solo of this source would otherwise silence every region, and a later object at the
    // same address would be soloed.
    const void* expected = s;
    // Compare-exchange clears the solo only if it is this source and leaves a solo on anything
    // else alone.
    soloTarget.compare_exchange_strong(expected, nullptr);
    // The worker reads this source's samples through raw pointers, so it has to end before they
    // are freed.
    if (inPhaseRun(s)) cancelKitPhase();
    if (Group* g = s->group) {
        cancelGroupAnalysis(g);
        lockOutRenderers();
        std::erase(g->sources, s);
        s->group = nullptr;
        allowRenderers();
        // The remaining members need a fresh analysis without this source. A private group left
        // empty is removed below.
        if (!g->sources.empty()) g->analysisState = 0;
    }
    removeEmptyGroups();
}

void SkarnDocumentController::willDestroyAudioModification(ARA::PlugIn::AudioModification* modification) {
    for (auto* v : editorViews)
        if (v->selectedModification == modification) v->selectedModification = nullptr;
}

bool SkarnDocumentController::doIsAudioModificationPreservingAudioSourceSignal(
    ARA::PlugIn::AudioModification* modification) {
    auto* s = static_cast<SkarnAudioSource*>(modification->getAudioSource());
    Group* g = s->group;
    // The phase cache is tested before bypass because render() plays it even when the gain is
    // bypassed.
    if (s->phaseCacheInUse) return false;
    const void* solo = soloTarget.load();
    // While something else is soloed this source is silent, which is not its original signal.
    if (solo && solo != s && solo != g) return false;
    if (!g || g->level.bypass || bypassAll.load() || s->bypass.load()) return true;
    // Without hits only the output level is left, and 0 dB is a factor of 1.
    return g->getNumHits() == 0 && g->level.outputDb == 0;
}

}  // namespace skarn

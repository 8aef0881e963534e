/*
 * Keeps the plug-in's copy of the host's document as a tree that the host drives: sources own
 * modifications, modifications own regions, and region sequences list regions without owning them.
 * The host passes refs to a DocumentController, which turns them back into objects, changes them
 * and calls overridable hooks. Content changes travel the other way through a pending queue, sent
 * when the host calls notifyModelUpdates. A PlugInExtension binds one plug-in instance to a
 * controller and gets its renderer and view there. Both hold plain region pointers, so destroying
 * a region has to clear them.
 */
#include "ara/ARAPlug.h"

#include <algorithm>
#include <cmath>

namespace ARA {

DEF_CLASS_IID(IPlugInEntryPoint)
DEF_CLASS_IID(IPlugInEntryPoint2)
DEF_CLASS_IID(IMainFactory)

ARASamplePosition samplePositionAtTime(ARATimePosition time, ARASampleRate rate) {
    // Adding 0.5 before the floor rounds halves upwards. At 44100, -1.0 s gives floor(-44099.5) =
    // -44100, where a plain cast would cut towards zero and give -44099.
    const double v = std::floor(time * rate + 0.5);
    // The comparison is negated so that NaN, which fails it, lands here too. Both limits sit just
    // inside the int64 range of about 9.22e18, because converting a double beyond that range is
    // undefined.
    if (!(v > -9.0e18)) return v != v ? 0 : INT64_MIN;  // NaN counts as 0
    if (v > 9.0e18) return INT64_MAX;
    return ARASamplePosition(v);
}

}  // namespace ARA

namespace ARA::PlugIn {

namespace {
template <class T>
void eraseOne(std::vector<T*>& list, const T* item) {
    // Only the list entry goes, the object stays alive. An item that is not listed changes
    // nothing, so callers need not check first.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}
// Building a std::string from a null pointer is undefined, so a missing host string becomes an
// empty one.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

// ---- regions and selection

ARASamplePosition PlaybackRegion::getStartInAudioModificationSamples() const {
    // Modification time is counted at the source's own rate, so the result does not depend on the
    // playback rate.
    return samplePositionAtTime(props_.startInModificationTime, modification_->getAudioSource()->getSampleRate());
}
ARASamplePosition PlaybackRegion::getEndInAudioModificationSamples() const {
    // The end is rounded from the summed time, not from a rounded start plus a rounded length. A
    // start at 0.4 samples with a length of 0.4 ends at 0.8 and rounds to 1, where rounding the
    // parts would give 0.
    return samplePositionAtTime(props_.startInModificationTime + props_.durationInModificationTime,
                                modification_->getAudioSource()->getSampleRate());
}
ARASamplePosition PlaybackRegion::getStartInPlaybackSamples(ARASampleRate rate) const {
    // Playback time is not tied to the source's rate, so the caller supplies one: 1.0 s is 48000
    // at 48000 and 44100 at 44100.
    return samplePositionAtTime(props_.startInPlaybackTime, rate);
}
ARASamplePosition PlaybackRegion::getEndInPlaybackSamples(ARASampleRate rate) const {
    return samplePositionAtTime(props_.startInPlaybackTime + props_.durationInPlaybackTime, rate);
}

std::vector<PlaybackRegion*> ViewSelection::getEffectivePlaybackRegions() const {
    // Explicitly selected regions win, and the selected sequences are then ignored. Sequences
    // count only when no region is selected.
    if (!regions_.empty()) return regions_;
    // The list is built anew on each call, so it follows regions that join or leave a selected
    // sequence after the selection was made.
    std::vector<PlaybackRegion*> out;
    for (auto* seq : sequences_)
        for (auto* r : seq->getPlaybackRegions()) out.push_back(r);
    return out;
}

// ---- renderer and view

PlaybackRenderer::~PlaybackRenderer() = default;

void PlaybackRenderer::addPlaybackRegion(ARAPlaybackRegionRef region) {
    auto* r = DocumentController::regionFromRef(region);
    // Adding a region twice keeps one entry. This matters because eraseOne removes a single match,
    // and a second entry would outlive the region in forgetRegion.
    if (r && std::find(regions_.begin(), regions_.end(), r) == regions_.end()) regions_.push_back(r);
}
void PlaybackRenderer::removePlaybackRegion(ARAPlaybackRegionRef region) {
    eraseOne(regions_, DocumentController::regionFromRef(region));
}

EditorView::~EditorView() = default;

void EditorView::notifySelection(const ARAViewSelection& selection) {
    std::vector<PlaybackRegion*> regions;
    std::vector<RegionSequence*> sequences;
    // Testing the array pointer in the loop condition makes a positive count with a null array
    // give an empty list.
    for (int32_t i = 0; i < selection.playbackRegionRefsCount && selection.playbackRegionRefs; ++i)
        regions.push_back(DocumentController::regionFromRef(selection.playbackRegionRefs[i]));
    for (int32_t i = 0; i < selection.regionSequenceRefsCount && selection.regionSequenceRefs; ++i)
        sequences.push_back(DocumentController::sequenceFromRef(selection.regionSequenceRefs[i]));
    // The stored selection is replaced as a whole before the hook runs, so the hook and later
    // callers see the same one. It holds plain pointers, which forgetRegion removes when a region
    // is destroyed.
    selection_ = ViewSelection(std::move(regions), std::move(sequences));
    doNotifySelection(selection_);
}

// ---- host access

HostAudioReader::HostAudioReader(const AudioSource* source, bool use64BitSamples)
    : access_(source->getDocument()->getDocumentController()->getHostInstance().audioAccess) {
    // Without audio access from the host, ref_ is not requested and readAudioSamples reports
    // failure instead of calling through null.
    if (access_) ref_ = access_->createAudioReaderForSource(source->getHostRef(), use64BitSamples);
}
HostAudioReader::~HostAudioReader() {
    // Each reader the host handed out is given back once, through the same interface that created
    // it.
    if (access_ && ref_) access_->destroyAudioReader(ref_);
}
bool HostAudioReader::readAudioSamples(ARASamplePosition position, ARASampleCount count, void* const buffers[]) const {
    if (!access_ || !ref_) return false;
    return access_->readAudioSamples(ref_, position, count, buffers);
}

HostArchiveReader::HostArchiveReader(DocumentController* controller, ARAArchiveReaderHostRef ref)
    : archiving_(controller->getHostInstance().archiving), ref_(ref) {}
// A host without an archiving interface looks like an empty archive of size 0, and reads and
// writes then return false.
int64_t HostArchiveReader::getArchiveSize() const { return archiving_ ? archiving_->getArchiveSize(ref_) : 0; }
bool HostArchiveReader::readBytesFromArchive(int64_t position, int64_t length, uint8_t buffer[]) const {
    return archiving_ && archiving_->readBytesFromArchive(ref_, position, length, buffer);
}

HostArchiveWriter::HostArchiveWriter(DocumentController* controller, ARAArchiveWriterHostRef ref)
    : archiving_(controller->getHostInstance().archiving), ref_(ref) {}
bool HostArchiveWriter::writeBytesToArchive(int64_t position, int64_t length, const uint8_t buffer[]) {
    return archiving_ && archiving_->writeBytesToArchive(ref_, position, length, buffer);
}

StoreObjectsFilter::StoreObjectsFilter(const DocumentController* controller, const ARAStoreObjectsFilter* filter) {
    if (!filter) {
        // No filter means the whole document, so the sources are taken over in document order.
        sources_ = controller->getDocument()->getAudioSources();
        return;
    }
    documentData_ = filter->documentData;
    for (int32_t i = 0; i < filter->audioSourceRefsCount && filter->audioSourceRefs; ++i) {
        auto* s = DocumentController::fromRef(filter->audioSourceRefs[i]);
        // Refs that do not match a source in this document are dropped silently, so the result may
        // be shorter than the host's list.
        if (controller->isValidAudioSource(s)) sources_.push_back(s);
    }
}

// The host's filter is kept by pointer and read again on each lookup, so it must stay valid as
// long as this object. Without a filter, document data counts as included.
RestoreObjectsFilter::RestoreObjectsFilter(const DocumentController* controller, const ARARestoreObjectsFilter* filter)
    : controller_(controller), filter_(filter), documentData_(filter ? filter->documentData : true) {}

AudioSource* RestoreObjectsFilter::getAudioSourceToRestoreStateWithID(const std::string& archivedID) const {
    // Two steps: translate the archived ID to the one used in the current document, then search
    // the sources for it. With no filter the ID stands for itself.
    std::string current = archivedID;
    if (filter_) {
        bool mapped = false;
        for (int32_t i = 0; i < filter_->audioSourceIDsCount && filter_->audioSourceArchiveIDs; ++i) {
            if (text(filter_->audioSourceArchiveIDs[i]) == archivedID) {
                current = text(filter_->audioSourceCurrentIDs ? filter_->audioSourceCurrentIDs[i] : nullptr);
                mapped = true;
                break;
            }
        }
        // A filter is a closed list. An ID it does not name is not restored, even if a source with
        // that very ID exists.
        if (!mapped) return nullptr;
    }
    for (auto* s : controller_->getDocument()->getAudioSources())
        if (s->getPersistentID() == current) return s;
    return nullptr;
}

// ---- document controller

DocumentController::DocumentController(const PlugInEntry* entry, const ARADocumentControllerHostInstance* host)
    : entry_(entry), host_(host ? *host : ARADocumentControllerHostInstance{}), document_(std::make_unique<Document>(this)) {}

DocumentController::~DocumentController() {
    // The host destroys its objects first; whatever it left is freed here.
    for (auto* s : document_->audioSources_) {
        // Children are deleted before their parents. The objects are deleted directly, without the
        // willDestroy hooks, because the derived controller is already gone when this destructor
        // runs and its overrides could no longer be reached.
        for (auto* m : s->modifications_) {
            for (auto* r : m->regions_) delete r;
            delete m;
        }
        delete s;
    }
    for (auto* q : document_->regionSequences_) delete q;
}

// Compares addresses without reading through the pointer, so a pointer that is not in the list is
// simply answered with false.
bool DocumentController::isValidAudioSource(const AudioSource* s) const {
    const auto& list = document_->audioSources_;
    return s && std::find(list.begin(), list.end(), s) != list.end();
}

// Keeps one entry per kind and host ref, at the place of the first request. Set flag bits name
// what stayed the same, so merging keeps the bits both changes share: 30 followed by 0 leaves 0,
// which means everything changed.
void DocumentController::queue(int kind, ARAHostRef ref, ARAContentUpdateFlags scope) {
    for (auto& p : pending_) {
        if (p.kind == kind && p.hostRef == ref) {
            p.scope &= scope;  // a wider change covers a narrower one
            return;
        }
    }
    pending_.push_back({kind, ref, scope});
}

void DocumentController::notifyAudioSourceContentChanged(AudioSource* source, ARAContentUpdateFlags scope) {
    // The kind numbers 0, 1 and 2 stand for source, modification and region. notifyModelUpdates
    // and the destroy methods test the same numbers, so they must change together.
    if (source) queue(0, source->getHostRef(), scope);
}
void DocumentController::notifyAudioModificationContentChanged(AudioModification* modification,
                                                               ARAContentUpdateFlags scope) {
    if (modification) queue(1, modification->getHostRef(), scope);
}
void DocumentController::notifyPlaybackRegionContentChanged(PlaybackRegion* region, ARAContentUpdateFlags scope) {
    if (region) queue(2, region->getHostRef(), scope);
}

void DocumentController::notifyModelUpdates() {
    auto* update = host_.modelUpdate;
    // With nobody to tell, the queue is emptied so that it cannot grow without end, and the hook
    // is not called.
    if (!update) {
        pending_.clear();
        return;
    }
    // The hook runs before the queue is taken, so changes it reports still go out in this call.
    willNotifyModelUpdates();
    std::vector<Pending> now;
    // Taking the queue out first keeps the loop valid if a host callback leads to a new
    // notification. That one lands in the empty pending_ and waits for the next call.
    now.swap(pending_);
    for (const auto& p : now) {
        if (p.kind == 0) update->notifyAudioSourceContentChanged(p.hostRef, nullptr, p.scope);
        else if (p.kind == 1) update->notifyAudioModificationContentChanged(p.hostRef, nullptr, p.scope);
        else update->notifyPlaybackRegionContentChanged(p.hostRef, nullptr, p.scope);
    }
}

PlaybackRenderer* DocumentController::createPlaybackRendererForInstance() {
    auto* r = doCreatePlaybackRenderer();
    // The controller lists its renderers and views so that forgetRegion can reach them when a
    // region goes away.
    renderers_.push_back(r);
    return r;
}
EditorView* DocumentController::createEditorViewForInstance() {
    auto* v = doCreateEditorView();
    views_.push_back(v);
    return v;
}
void DocumentController::destroyPlaybackRendererOfInstance(PlaybackRenderer* renderer) {
    eraseOne(renderers_, renderer);
    // Renderers are deleted here directly, so an override of doCreatePlaybackRenderer has to
    // return an object made with new. Views go through doDestroyEditorView instead, which a
    // subclass can replace.
    delete renderer;
}
void DocumentController::destroyEditorViewOfInstance(EditorView* view) {
    eraseOne(views_, view);
    doDestroyEditorView(view);
}

AudioSource* DocumentController::doCreateAudioSource(Document* document, ARAAudioSourceHostRef hostRef) {
    return new AudioSource(document, hostRef);
}
AudioModification* DocumentController::doCreateAudioModification(AudioSource* source,
                                                                  ARAAudioModificationHostRef hostRef,
                                                                  const AudioModification*) {
    return new AudioModification(source, hostRef);
}
PlaybackRenderer* DocumentController::doCreatePlaybackRenderer() { return new PlaybackRenderer(this); }
EditorView* DocumentController::doCreateEditorView() { return new EditorView(this); }
void DocumentController::doDestroyEditorView(EditorView* view) { delete view; }

// The config that created the controller also ends it. Nothing here may touch the object after
// this call.
void DocumentController::destroyDocumentController() { entry_->getFactoryConfig()->destroyDocumentController(this); }
const ARAFactory* DocumentController::getFactory() const { return entry_->getFactory(); }

void DocumentController::beginEditing() {
    // Edit cycles do not nest: a second begin is ignored, and so is an end without a begin, so the
    // hooks stay paired.
    if (isHostEditingDocument()) return;
    willBeginEditing();
    // Set after the hook, so willBeginEditing still sees the document as not being edited. The
    // release order lets a thread that reads the flag with acquire see what the hook wrote.
    editing_.store(true, std::memory_order_release);
}
void DocumentController::endEditing() {
    if (!isHostEditingDocument()) return;
    // Cleared before the hook, so didEndEditing already sees the cycle as closed.
    editing_.store(false, std::memory_order_release);
    didEndEditing();
}

bool DocumentController::restoreObjectsFromArchive(ARAArchiveReaderHostRef reader, const ARARestoreObjectsFilter* filter) {
    // Reader and filter live on the stack for this call only, so an override must not keep the
    // pointers it is given. Storing works the same way.
    HostArchiveReader r(this, reader);
    RestoreObjectsFilter f(this, filter);
    return doRestoreObjectsFromArchive(&r, &f);
}
bool DocumentController::storeObjectsToArchive(ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilter* filter) {
    HostArchiveWriter w(this, writer);
    StoreObjectsFilter f(this, filter);
    return doStoreObjectsToArchive(&w, &f);
}

ARARegionSequenceRef DocumentController::createRegionSequence(ARARegionSequenceHostRef hostRef,
                                                              const ARARegionSequenceProperties& properties) {
    auto* q = new RegionSequence(document_.get(), hostRef);
    q->name_ = text(properties.name);
    q->orderIndex_ = properties.orderIndex;
    document_->regionSequences_.push_back(q);
    return toRef(q);
}
void DocumentController::updateRegionSequenceProperties(ARARegionSequenceRef sequence,
                                                        const ARARegionSequenceProperties& properties) {
    auto* q = sequenceFromRef(sequence);
    q->name_ = text(properties.name);
    q->orderIndex_ = properties.orderIndex;
}
void DocumentController::destroyRegionSequence(ARARegionSequenceRef sequence) {
    auto* q = sequenceFromRef(sequence);
    // Regions outlive their sequence. Clearing the back pointer keeps a later update or destroy of
    // the region from reaching into the deleted sequence.
    for (auto* r : q->regions_) r->sequence_ = nullptr;
    eraseOne(document_->regionSequences_, q);
    delete q;
}

ARAAudioSourceRef DocumentController::createAudioSource(ARAAudioSourceHostRef hostRef,
                                                        const ARAAudioSourceProperties& properties) {
    // The properties are filled in after the object is made, so an override of doCreateAudioSource
    // sees a source without name, ID or format.
    auto* s = doCreateAudioSource(document_.get(), hostRef);
    s->name_ = text(properties.name);
    s->persistentID_ = text(properties.persistentID);
    // Negative counts from the host become 0, so later code can treat them as sizes.
    s->sampleCount_ = std::max<ARASampleCount>(properties.sampleCount, 0);
    s->sampleRate_ = properties.sampleRate;
    s->channelCount_ = std::max<ARAChannelCount>(properties.channelCount, 0);
    document_->audioSources_.push_back(s);
    return toRef(s);
}
void DocumentController::updateAudioSourceProperties(ARAAudioSourceRef source, const ARAAudioSourceProperties& properties) {
    auto* s = fromRef(source);
    // Every property is replaced, not just the changed ones, so the host has to pass the full set.
    // A new persistent ID takes effect at the next restore lookup.
    s->name_ = text(properties.name);
    s->persistentID_ = text(properties.persistentID);
    s->sampleCount_ = std::max<ARASampleCount>(properties.sampleCount, 0);
    s->sampleRate_ = properties.sampleRate;
    s->channelCount_ = std::max<ARAChannelCount>(properties.channelCount, 0);
}
void DocumentController::updateAudioSourceContent(ARAAudioSourceRef source, const ARAContentTimeRange* range,
                                                  ARAContentUpdateFlags flags) {
    doUpdateAudioSourceContent(fromRef(source), range, flags);
}
void DocumentController::enableAudioSourceSamplesAccess(ARAAudioSourceRef source, bool enable) {
    auto* s = fromRef(source);
    // The flag changes between the two hooks, so the first one sees the old state and the second
    // one the new state.
    willEnableAudioSourceSamplesAccess(s, enable);
    s->samplesAccessEnabled_ = enable;
    didEnableAudioSourceSamplesAccess(s, enable);
}
void DocumentController::destroyAudioSource(ARAAudioSourceRef source) {
    // The modifications go first. The loop ends because destroyAudioModification takes each one
    // out of this same list.
    auto* s = fromRef(source);
    while (!s->modifications_.empty()) destroyAudioModification(toRef(s->modifications_.back()));
    // The hook sees a source with no modifications left that is still listed in the document.
    willDestroyAudioSource(s);
    eraseOne(document_->audioSources_, s);
    for (auto& p : pending_)
        if (p.kind == 0 && p.hostRef == s->getHostRef()) p.hostRef = nullptr;
    std::erase_if(pending_, [](const Pending& p) { return p.hostRef == nullptr; });
    delete s;
}

ARAAudioModificationRef DocumentController::createAudioModification(ARAAudioSourceRef source,
                                                                    ARAAudioModificationHostRef hostRef,
                                                                    const ARAAudioModificationProperties& properties) {
    auto* s = fromRef(source);
    // The null argument says that there is no existing modification to copy from.
    auto* m = doCreateAudioModification(s, hostRef, nullptr);
    m->name_ = text(properties.name);
    m->persistentID_ = text(properties.persistentID);
    s->modifications_.push_back(m);
    return toRef(m);
}
bool DocumentController::isAudioModificationPreservingAudioSourceSignal(ARAAudioModificationRef modification) {
    return doIsAudioModificationPreservingAudioSourceSignal(fromRef(modification, 0));
}
void DocumentController::destroyAudioModification(ARAAudioModificationRef modification) {
    // Regions are destroyed one by one so that each is also taken out of renderers, selections and
    // sequences.
    auto* m = fromRef(modification, 0);
    while (!m->regions_.empty()) destroyPlaybackRegion(toRef(m->regions_.back()));
    willDestroyAudioModification(m);
    eraseOne(m->source_->modifications_, m);
    // Clearing the queue after the hook also drops a change that the hook itself reported.
    // Otherwise the host would later be told about a modification that no longer exists.
    const auto ref = m->getHostRef();
    std::erase_if(pending_, [ref](const Pending& p) { return p.kind == 1 && p.hostRef == ref; });
    delete m;
}

ARAPlaybackRegionRef DocumentController::createPlaybackRegion(ARAAudioModificationRef modification,
                                                              ARAPlaybackRegionHostRef hostRef,
                                                              const ARAPlaybackRegionProperties& properties) {
    auto* m = fromRef(modification, 0);
    auto* r = new PlaybackRegion(m, hostRef);
    // Once listed, the region gets its properties through the normal update, which also enters it
    // in its sequence.
    m->regions_.push_back(r);
    updatePlaybackRegionProperties(toRef(r), properties);
    return toRef(r);
}
void DocumentController::updatePlaybackRegionProperties(ARAPlaybackRegionRef region,
                                                        const ARAPlaybackRegionProperties& properties) {
    auto* r = regionFromRef(region);
    // Must come before the new sequence is stored, or the old one would keep a stale entry. An
    // update that stays in the same sequence moves the region to the end of its list.
    if (r->sequence_) eraseOne(r->sequence_->regions_, r);
    r->props_ = properties;
    // Copying the struct into props_ copies only the name's pointer, so the characters get their
    // own copy here.
    r->name_ = text(properties.name);
    r->sequence_ = sequenceFromRef(properties.regionSequenceRef);
    if (r->sequence_) r->sequence_->regions_.push_back(r);
}
void DocumentController::forgetRegion(PlaybackRegion* region) {
    for (auto* rr : renderers_) eraseOne(rr->regions_, region);
    for (auto* v : views_) {
        // Works on a copy because the selection is swapped for a new one instead of being changed
        // in place. The selected sequences are carried over, and doNotifySelection is not called.
        auto regions = v->selection_.getPlaybackRegions();
        if (std::find(regions.begin(), regions.end(), region) != regions.end()) {
            eraseOne(regions, region);
            v->selection_ = ViewSelection(std::move(regions), v->selection_.getRegionSequences());
        }
    }
    const auto ref = region->getHostRef();
    std::erase_if(pending_, [ref](const Pending& p) { return p.kind == 2 && p.hostRef == ref; });
}
void DocumentController::destroyPlaybackRegion(ARAPlaybackRegionRef region) {
    auto* r = regionFromRef(region);
    // Renderers, selections and the queue are cleared while the region can still be read, because
    // forgetRegion needs its host ref.
    forgetRegion(r);
    if (r->sequence_) eraseOne(r->sequence_->regions_, r);
    eraseOne(r->modification_->regions_, r);
    delete r;
}

// ---- factory entry

PlugInEntry::PlugInEntry(const FactoryConfig* config, CreateFunction create) : config_(config) {
    // The factory data is read from the config once, so later changes in the config's answers do
    // not show. The config itself stays in use for creating and destroying controllers.
    factory_.lowestSupportedApiGeneration = config->getLowestSupportedApiGeneration();
    factory_.highestSupportedApiGeneration = config->getHighestSupportedApiGeneration();
    factory_.factoryID = config->getFactoryID();
    factory_.createDocumentControllerWithDocument = create;
    factory_.plugInName = config->getPlugInName();
    factory_.manufacturerName = config->getManufacturerName();
    factory_.informationURL = config->getInformationURL();
    factory_.version = config->getVersion();
    factory_.documentArchiveID = config->getDocumentArchiveID();
    factory_.compatibleDocumentArchiveIDsCount = config->getCompatibleDocumentArchiveIDsCount();
    factory_.compatibleDocumentArchiveIDs = config->getCompatibleDocumentArchiveIDs();
    factory_.analyzeableContentTypesCount = config->getAnalyzeableContentTypesCount();
    factory_.supportedPlaybackTransformationFlags = config->getSupportedPlaybackTransformationFlags();
    factory_.supportsStoringAudioFileChunks = config->supportsStoringAudioFileChunks();
}

ARADocumentControllerRef PlugInEntry::createWith(const PlugInEntry& entry, const ARADocumentControllerHostInstance* host,
                                                 const ARADocumentProperties* properties) {
    auto* c = entry.config_->createDocumentController(&entry, host);
    // The config may return null, which is passed on to the host. The name is set only if the host
    // gave one.
    if (c && properties && properties->name) c->getDocument()->name_ = properties->name;
    return c;
}

// ---- binding

PlugInExtension::~PlugInExtension() {
    // An extension that was never bound has nothing to give back. A bound one calls into its
    // controller here, so the controller must still be alive.
    if (!controller_) return;
    if (renderer_) controller_->destroyPlaybackRendererOfInstance(renderer_);
    if (view_) controller_->destroyEditorViewOfInstance(view_);
}

const ARAPlugInExtensionInstance* PlugInExtension::bindToARA(ARADocumentControllerRef controller,
                                                             ARAPlugInInstanceRoleFlags knownRoles,
                                                             ARAPlugInInstanceRoleFlags assignedRoles) {
    // An extension binds once. A null controller is refused without leaving a trace, so a later
    // attempt with a real one can succeed.
    if (controller_ || !controller) return nullptr;
    controller_ = static_cast<DocumentController*>(controller);
    // A role the host does not know about is taken as assigned.
    const auto roles = assignedRoles | ~knownRoles;
    if (roles & kARAPlaybackRendererRole) renderer_ = controller_->createPlaybackRendererForInstance();
    if (roles & kARAEditorViewRole) view_ = controller_->createEditorViewForInstance();
    // Roles that were not assigned show up as null here, and that is how the caller tells which
    // ones it got. The returned struct is a member and lives as long as the extension.
    instance_.playbackRenderer = renderer_;
    instance_.editorView = view_;
    return &instance_;
}

}  // namespace ARA::PlugIn

/*
 * Models the host's document as plug-in objects that the host knows only as opaque references,
 * which are the objects' addresses cast by DocumentController. The controller is a friend of the
 * graph classes and writes their private fields, while plug-in code reads them through const
 * getters. The links between objects are raw pointers, so lifetimes follow the host's create and
 * destroy calls and not the containers. Plug-in instances join through PlugInExtension, which ties
 * a renderer and an editor view to one controller. Controllers come from a static PlugInEntry,
 * whose factory record is what a host sees first.
 */
#pragma once
// The plug-in side of ARA: the document graph the host builds (document, region sequences,
// audio sources, audio modifications, playback regions), the document controller with its
// edit cycle, delegate hooks and queued content notifications, playback renderers and editor
// views of bound instances, host audio and archive access, and the factory configuration with
// its entry. A plug-in derives its own classes and overrides the delegate's do/will/did hooks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ara/ARAInterface.h"

namespace ARA::PlugIn {

// These classes point at each other in both directions and name friends that are defined further
// down, so the names have to be known first.
class DocumentController;
class Document;
class RegionSequence;
class AudioSource;
class AudioModification;
class PlaybackRegion;
class PlaybackRenderer;
class EditorView;
class FactoryConfig;
class PlugInEntry;

// The two lists hold plain pointers and the implicit destructor deletes nothing behind them, so
// sources and sequences have to be destroyed separately, before the document goes.
class Document {
public:
    explicit Document(DocumentController* controller) : controller_(controller) {}
    DocumentController* getDocumentController() const { return controller_; }
    const std::string& getName() const { return name_; }
    const std::vector<AudioSource*>& getAudioSources() const { return audioSources_; }
    const std::vector<RegionSequence*>& getRegionSequences() const { return regionSequences_; }

private:
    friend class DocumentController;
    friend class PlugInEntry;
    DocumentController* controller_;
    std::string name_;
    std::vector<AudioSource*> audioSources_;
    std::vector<RegionSequence*> regionSequences_;
};

// A sequence is built from its document and host reference alone. Name and order index reach it
// afterwards through the friend controller, so until then it has an empty name and index 0.
class RegionSequence {
public:
    RegionSequence(Document* document, ARARegionSequenceHostRef hostRef) : document_(document), hostRef_(hostRef) {}
    virtual ~RegionSequence() = default;
    Document* getDocument() const { return document_; }
    const std::string& getName() const { return name_; }
    int32_t getOrderIndex() const { return orderIndex_; }
    ARARegionSequenceHostRef getHostRef() const { return hostRef_; }
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const { return regions_; }

private:
    friend class DocumentController;
    Document* document_;
    ARARegionSequenceHostRef hostRef_;
    std::string name_;
    int32_t orderIndex_ = 0;
    std::vector<PlaybackRegion*> regions_;
};

// The constructor receives no properties. A subclass constructor therefore still sees the defaults
// below (0 samples, 44100, one channel, empty persistent ID) and must not size buffers or look up
// stored state from them.
class AudioSource {
public:
    AudioSource(Document* document, ARAAudioSourceHostRef hostRef) : document_(document), hostRef_(hostRef) {}
    virtual ~AudioSource() = default;
    Document* getDocument() const { return document_; }
    ARAAudioSourceHostRef getHostRef() const { return hostRef_; }
    const std::string& getName() const { return name_; }
    const std::string& getPersistentID() const { return persistentID_; }
    ARASampleCount getSampleCount() const { return sampleCount_; }
    ARASampleRate getSampleRate() const { return sampleRate_; }
    ARAChannelCount getChannelCount() const { return channelCount_; }
    bool isSampleAccessEnabled() const { return samplesAccessEnabled_; }
    const std::vector<AudioModification*>& getAudioModifications() const { return modifications_; }

private:
    friend class DocumentController;
    Document* document_;
    ARAAudioSourceHostRef hostRef_;
    std::string name_, persistentID_;
    ARASampleCount sampleCount_ = 0;
    ARASampleRate sampleRate_ = 44100;
    ARAChannelCount channelCount_ = 1;
    // Sample access is off for a new source and is switched by a separate host call,
    // enableAudioSourceSamplesAccess, so the existence of a source does not mean its audio can be
    // read.
    bool samplesAccessEnabled_ = false;
    std::vector<AudioModification*> modifications_;
};

// Sits between a source and its regions: one source can carry several modifications, and several
// playback regions can share one modification, so a change made here shows in each region listed
// in regions_.
class AudioModification {
public:
    AudioModification(AudioSource* source, ARAAudioModificationHostRef hostRef) : source_(source), hostRef_(hostRef) {}
    virtual ~AudioModification() = default;
    AudioSource* getAudioSource() const { return source_; }
    ARAAudioModificationHostRef getHostRef() const { return hostRef_; }
    const std::string& getName() const { return name_; }
    const std::string& getPersistentID() const { return persistentID_; }
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const { return regions_; }
    // The cast is not checked at run time. T must be the class that the plug-in's
    // doCreateAudioSource really returns, or a base of it; any other T is undefined behaviour. The
    // same holds for the other typed getters in this header.
    template <class T>
    T* getAudioSource() const { return static_cast<T*>(source_); }

private:
    friend class DocumentController;
    AudioSource* source_;
    ARAAudioModificationHostRef hostRef_;
    std::string name_, persistentID_;
    std::vector<PlaybackRegion*> regions_;
};

// Places a stretch of a modification on the song's timeline. It carries two time pairs, start and
// duration in modification time and start and duration in playback time, and the two starts are
// independent: moving a region changes only the playback one.
class PlaybackRegion {
public:
    PlaybackRegion(AudioModification* modification, ARAPlaybackRegionHostRef hostRef)
        : modification_(modification), hostRef_(hostRef) {}
    virtual ~PlaybackRegion() = default;
    AudioModification* getAudioModification() const { return modification_; }
    template <class T>
    T* getAudioModification() const { return static_cast<T*>(modification_); }
    ARAPlaybackRegionHostRef getHostRef() const { return hostRef_; }
    RegionSequence* getRegionSequence() const { return sequence_; }
    const std::string& getName() const { return name_; }
    ARATimePosition getStartInAudioModificationTime() const { return props_.startInModificationTime; }
    ARATimeDuration getDurationInAudioModificationTime() const { return props_.durationInModificationTime; }
    ARATimePosition getStartInPlaybackTime() const { return props_.startInPlaybackTime; }
    ARATimeDuration getDurationInPlaybackTime() const { return props_.durationInPlaybackTime; }
    // Modification times in samples of the audio source.
    ARASamplePosition getStartInAudioModificationSamples() const;
    ARASamplePosition getEndInAudioModificationSamples() const;
    // Playback times in samples of the given playback rate.
    ARASamplePosition getStartInPlaybackSamples(ARASampleRate rate) const;
    // Playback has no rate of its own here, so the caller passes the one it renders at: a time of
    // 2 s is sample 96000 at 48000 Hz but 88200 at 44100 Hz. Modification positions take no rate
    // because they count in the source's own samples.
    ARASamplePosition getEndInPlaybackSamples(ARASampleRate rate) const;

private:
    friend class DocumentController;
    AudioModification* modification_;
    ARAPlaybackRegionHostRef hostRef_;
    // Null after construction. The host names the sequence in the region's properties, so it can
    // also change with a later property update.
    RegionSequence* sequence_ = nullptr;
    std::string name_;
    // The name pointer inside this struct refers to memory of the host; name_ is the string this
    // object owns, and the one to read.
    ARAPlaybackRegionProperties props_{};
};

// The host's view selection, resolved to the plug-in's objects.
class ViewSelection {
public:
    ViewSelection() = default;
    ViewSelection(std::vector<PlaybackRegion*> regions, std::vector<RegionSequence*> sequences)
        : regions_(std::move(regions)), sequences_(std::move(sequences)) {}
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const { return regions_; }
    const std::vector<RegionSequence*>& getRegionSequences() const { return sequences_; }
    // The selected regions; without any, every region of the selected region sequences.
    std::vector<PlaybackRegion*> getEffectivePlaybackRegions() const;

private:
    // These pointers do not keep their objects alive, so a copy of a selection must not be used
    // after the host has destroyed one of its regions or sequences.
    std::vector<PlaybackRegion*> regions_;
    std::vector<RegionSequence*> sequences_;
};

// Holds the regions one plug-in instance has to render. The host edits the set through the two
// overrides, passing references that stand for PlaybackRegion objects.
class PlaybackRenderer : public PlaybackRendererInterface {
public:
    explicit PlaybackRenderer(DocumentController* controller) : controller_(controller) {}
    virtual ~PlaybackRenderer();
    DocumentController* getDocumentController() const { return controller_; }
    template <class T>
    T* getDocumentController() const { return static_cast<T*>(controller_); }
    // Added and removed by the host only while this renderer does not render.
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const { return regions_; }

    // regions_ is a plain vector without a lock. Render code can walk it only because the host
    // does not call this or removePlaybackRegion during rendering.
    void addPlaybackRegion(ARAPlaybackRegionRef region) override;
    void removePlaybackRegion(ARAPlaybackRegionRef region) override;

private:
    friend class DocumentController;
    DocumentController* controller_;
    std::vector<PlaybackRegion*> regions_;
};

// Receives the host's selection for one plug-in instance. The raw selection enters through
// notifySelection, is kept in selection_, and is passed on to doNotifySelection, which is the hook
// to override; replacing notifySelection itself would leave getViewSelection stale.
class EditorView : public EditorViewInterface {
public:
    explicit EditorView(DocumentController* controller) : controller_(controller) {}
    virtual ~EditorView();
    DocumentController* getDocumentController() const { return controller_; }
    const ViewSelection& getViewSelection() const { return selection_; }
    bool isEditorOpen() const { return editorOpen_; }
    // Only stores the flag and triggers nothing; the plug-in's user interface has to call it both
    // on opening and on closing.
    void setEditorOpen(bool open) { editorOpen_ = open; }

    void notifySelection(const ARAViewSelection& selection) override;

protected:
    // The host changed its selection (stored before this is called).
    virtual void doNotifySelection(const ViewSelection&) {}

private:
    friend class DocumentController;
    DocumentController* controller_;
    ViewSelection selection_;
    bool editorOpen_ = false;
};

// Host audio for one source, read in 32-bit or 64-bit floats.
class HostAudioReader {
public:
    // The flag fixes the sample type for the reader's whole life, and with it the type behind the
    // void pointers given to readAudioSamples: double buffers when true, float buffers when false.
    explicit HostAudioReader(const AudioSource* source, bool use64BitSamples = false);
    ~HostAudioReader();
    // A copy would hold the same host reader reference, and giving that back twice would delete
    // one object twice in a host such as TestHost.
    HostAudioReader(const HostAudioReader&) = delete;
    HostAudioReader& operator=(const HostAudioReader&) = delete;
    // Takes one buffer pointer per channel of the source. The result has to be checked on each
    // call: TestHost refuses a range that reaches past the end as a whole, without delivering the
    // part that exists.
    bool readAudioSamples(ARASamplePosition position, ARASampleCount count, void* const buffers[]) const;

private:
    AudioAccessControllerInterface* access_ = nullptr;
    // Null stands for no reader, which is also what TestHost returns for a source reference it
    // does not know.
    ARAAudioReaderHostRef ref_ = nullptr;
};

// Pairs the host's archiving interface with one archive reference that it does not own. The
// reference is good only during the restore call: TestHost, for one, keeps the archive behind it
// on the stack, so this object must not be kept after the hook returns.
class HostArchiveReader {
public:
    HostArchiveReader(DocumentController* controller, ARAArchiveReaderHostRef ref);
    int64_t getArchiveSize() const;
    bool readBytesFromArchive(int64_t position, int64_t length, uint8_t buffer[]) const;

private:
    ArchivingControllerInterface* archiving_;
    ARAArchiveReaderHostRef ref_;
};

// Each write names its own position, so there is no hidden cursor to advance: the caller keeps
// track of the offset, and as with the reader the reference ends with the host's store call.
class HostArchiveWriter {
public:
    HostArchiveWriter(DocumentController* controller, ARAArchiveWriterHostRef ref);
    bool writeBytesToArchive(int64_t position, int64_t length, const uint8_t buffer[]);

private:
    ArchivingControllerInterface* archiving_;
    ARAArchiveWriterHostRef ref_;
};

class StoreObjectsFilter {
public:
    StoreObjectsFilter(const DocumentController* controller, const ARAStoreObjectsFilter* filter);
    bool shouldStoreDocumentData() const { return documentData_; }
    // The sources to store, in the host's order (the whole document without a filter).
    const std::vector<AudioSource*>& getAudioSourcesToStore() const { return sources_; }
    // Builds a new vector on each call, in the same order, with an unchecked cast per element; the
    // untyped getter returns a reference to the stored list instead.
    template <class T>
    std::vector<T*> getAudioSourcesToStore() const {
        std::vector<T*> out;
        for (auto* s : sources_) out.push_back(static_cast<T*>(s));
        return out;
    }

private:
    bool documentData_ = true;
    std::vector<AudioSource*> sources_;
};

// Unlike the store filter, this one keeps the controller and the host's filter by pointer and
// answers per ID, so it is usable only while the host's restore call is running.
class RestoreObjectsFilter {
public:
    RestoreObjectsFilter(const DocumentController* controller, const ARARestoreObjectsFilter* filter);
    bool shouldRestoreDocumentData() const { return documentData_; }
    // The document's source that takes the archived state of that persistent ID, or null.
    AudioSource* getAudioSourceToRestoreStateWithID(const std::string& archivedID) const;
    // A null result stays null through the cast, so callers test the typed pointer in the same
    // way.
    template <class T>
    T* getAudioSourceToRestoreStateWithID(const std::string& archivedID) const {
        return static_cast<T*>(getAudioSourceToRestoreStateWithID(archivedID));
    }

private:
    const DocumentController* controller_;
    const ARARestoreObjectsFilter* filter_;
    bool documentData_ = true;
};

// The library's document controller: the host's interface and the plug-in's delegate.
class DocumentController : public DocumentControllerInterface {
public:
    DocumentController(const PlugInEntry* entry, const ARADocumentControllerHostInstance* host);
    // Virtual because the factory configuration deletes the plug-in's controller through a pointer
    // to this base class.
    virtual ~DocumentController();

    const PlugInEntry* getPlugInEntry() const { return entry_; }
    // Services in this record can be null when a host does not offer them: TestHost leaves out
    // playbackController or modelUpdate on request, so test the pointer before use.
    const ARADocumentControllerHostInstance& getHostInstance() const { return host_; }
    Document* getDocument() const { return document_.get(); }
    // Between the host's beginEditing and endEditing.
    bool isHostEditingDocument() const { return editing_.load(std::memory_order_acquire); }
    const std::vector<PlaybackRenderer*>& getPlaybackRenderers() const { return renderers_; }
    const std::vector<EditorView*>& getEditorViews() const { return views_; }
    bool isValidAudioSource(const AudioSource* s) const;

    // Queued, and handed to the host at its next model-update call (after willNotifyModelUpdates).
    void notifyAudioSourceContentChanged(AudioSource* source, ARAContentUpdateFlags scope);
    void notifyAudioModificationContentChanged(AudioModification* modification, ARAContentUpdateFlags scope);
    void notifyPlaybackRegionContentChanged(PlaybackRegion* region, ARAContentUpdateFlags scope);

    // Bindings of plug-in instances (PlugInExtension).
    PlaybackRenderer* createPlaybackRendererForInstance();
    EditorView* createEditorViewForInstance();
    void destroyPlaybackRendererOfInstance(PlaybackRenderer* renderer);
    void destroyEditorViewOfInstance(EditorView* view);

    // ---- DocumentControllerInterface
    void destroyDocumentController() override;
    const ARAFactory* getFactory() const override;
    void beginEditing() override;
    void endEditing() override;
    // The host chooses this moment to collect queued changes, so its own notification callbacks
    // run nested inside this call and not at arbitrary times.
    void notifyModelUpdates() override;
    // A null filter asks for everything in the archive, as in TestHost::restore. The same
    // convention applies to storing.
    bool restoreObjectsFromArchive(ARAArchiveReaderHostRef reader, const ARARestoreObjectsFilter* filter) override;
    bool storeObjectsToArchive(ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilter* filter) override;
    // Sequences have to exist before the regions placed on them, because region properties refer
    // to a sequence by reference. In the same way a source comes before its modifications and a
    // modification before its regions.
    ARARegionSequenceRef createRegionSequence(ARARegionSequenceHostRef hostRef,
                                              const ARARegionSequenceProperties& properties) override;
    void updateRegionSequenceProperties(ARARegionSequenceRef sequence,
                                        const ARARegionSequenceProperties& properties) override;
    void destroyRegionSequence(ARARegionSequenceRef sequence) override;
    ARAAudioSourceRef createAudioSource(ARAAudioSourceHostRef hostRef,
                                        const ARAAudioSourceProperties& properties) override;
    void updateAudioSourceProperties(ARAAudioSourceRef source, const ARAAudioSourceProperties& properties) override;
    // The range may be null, which means the whole source; TestHost::updateContent passes it that
    // way.
    void updateAudioSourceContent(ARAAudioSourceRef source, const ARAContentTimeRange* range,
                                  ARAContentUpdateFlags flags) override;
    void enableAudioSourceSamplesAccess(ARAAudioSourceRef source, bool enable) override;
    // Modifications and regions point up to their source, so the host takes them down first:
    // regions, then modifications, then the source.
    void destroyAudioSource(ARAAudioSourceRef source) override;
    ARAAudioModificationRef createAudioModification(ARAAudioSourceRef source, ARAAudioModificationHostRef hostRef,
                                                    const ARAAudioModificationProperties& properties) override;
    bool isAudioModificationPreservingAudioSourceSignal(ARAAudioModificationRef modification) override;
    void destroyAudioModification(ARAAudioModificationRef modification) override;
    ARAPlaybackRegionRef createPlaybackRegion(ARAAudioModificationRef modification, ARAPlaybackRegionHostRef hostRef,
                                              const ARAPlaybackRegionProperties& properties) override;
    void updatePlaybackRegionProperties(ARAPlaybackRegionRef region,
                                        const ARAPlaybackRegionProperties& properties) override;
    void destroyPlaybackRegion(ARAPlaybackRegionRef region) override;

    // The reference is the object's address and is not checked here, so it must be one that toRef
    // produced for this same class.
    static AudioSource* fromRef(ARAAudioSourceRef r) { return reinterpret_cast<AudioSource*>(r); }
    // The int is not used; it only selects this overload, since fromRef with one argument yields
    // an AudioSource.
    static AudioModification* fromRef(ARAAudioModificationRef r, int) { return reinterpret_cast<AudioModification*>(r); }
    static PlaybackRegion* regionFromRef(ARAPlaybackRegionRef r) { return reinterpret_cast<PlaybackRegion*>(r); }
    static RegionSequence* sequenceFromRef(ARARegionSequenceRef r) { return reinterpret_cast<RegionSequence*>(r); }
    // Pass a pointer to the library's class, not to a derived one. The way back casts straight to
    // AudioSource or PlaybackRegion, so if that base does not sit at the start of the derived
    // object, the derived address would come back as a wrong pointer.
    template <class T>
    static ARAPlugInRef toRef(T* object) { return reinterpret_cast<ARAPlugInRef>(object); }

protected:
    // ---- delegate hooks (the defaults make the library's own objects or do nothing)
    virtual AudioSource* doCreateAudioSource(Document* document, ARAAudioSourceHostRef hostRef);
    // The modification to clone can be null, so test it before copying edits from it.
    virtual AudioModification* doCreateAudioModification(AudioSource* source, ARAAudioModificationHostRef hostRef,
                                                         const AudioModification* optionalModificationToClone);
    virtual PlaybackRenderer* doCreatePlaybackRenderer();
    virtual EditorView* doCreateEditorView();
    // Counterpart of doCreateEditorView: a plug-in that makes its views in some way other than
    // plain new overrides both, so that each view is freed the way it was made.
    virtual void doDestroyEditorView(EditorView* view);
    virtual void willBeginEditing() {}
    virtual void didEndEditing() {}
    // Runs before the queue is handed over, so a change queued from inside this hook still goes
    // out with the same update.
    virtual void willNotifyModelUpdates() {}
    // The default reports success because a plug-in without own state has nothing that could fail;
    // an override returns false to tell the host that restoring failed. Storing works the same
    // way.
    virtual bool doRestoreObjectsFromArchive(HostArchiveReader*, const RestoreObjectsFilter*) { return true; }
    virtual bool doStoreObjectsToArchive(HostArchiveWriter*, const StoreObjectsFilter*) { return true; }
    virtual void doUpdateAudioSourceContent(AudioSource*, const ARAContentTimeRange*, ARAContentUpdateFlags) {}
    // The two hooks bracket the switch. On disabling, this is the last point to stop reads and
    // release audio readers; on enabling, readers can be made from the did-hook onwards.
    virtual void willEnableAudioSourceSamplesAccess(AudioSource*, bool) {}
    virtual void didEnableAudioSourceSamplesAccess(AudioSource*, bool) {}
    // The last chance to drop pointers to this source, such as those held by analysis jobs or
    // caches.
    virtual void willDestroyAudioSource(AudioSource*) {}
    virtual void willDestroyAudioModification(AudioModification*) {}
    // False is the cautious answer, as it makes no promise that the source's signal passes
    // unchanged. Return true only if rendering this modification really leaves the samples as they
    // are.
    virtual bool doIsAudioModificationPreservingAudioSourceSignal(AudioModification*) { return false; }

private:
    // Keeps the host's reference instead of the plug-in object, so reporting an entry does not
    // need to touch the object; kind tells which of the host's three notification calls it belongs
    // to.
    struct Pending {
        int kind;  // 0 source, 1 modification, 2 region
        ARAHostRef hostRef;
        ARAContentUpdateFlags scope;
    };
    void queue(int kind, ARAHostRef ref, ARAContentUpdateFlags scope);
    // A region's address can sit in its modification, its sequence, several renderers and stored
    // view selections. A destroyed region has to leave all of these, or they keep dangling
    // pointers.
    void forgetRegion(PlaybackRegion* region);

    const PlugInEntry* entry_;
    ARADocumentControllerHostInstance host_;
    std::unique_ptr<Document> document_;
    // Lets another thread ask isHostEditingDocument without a lock. The answer is a snapshot that
    // may be outdated at once, so it cannot serve as protection for reading the graph.
    std::atomic<bool> editing_{false};
    std::vector<Pending> pending_;
    std::vector<PlaybackRenderer*> renderers_;
    std::vector<EditorView*> views_;
};

// The factory properties of a plug-in; every one but the identity has the library's default.
class FactoryConfig {
public:
    virtual ~FactoryConfig() = default;
    virtual uint32_t getLowestSupportedApiGeneration() const { return 3; }
    virtual uint32_t getHighestSupportedApiGeneration() const { return 5; }
    // The factory record is built once from these values, so the strings returned here and below
    // must last as long as the entry; string literals do.
    virtual const char* getFactoryID() const = 0;
    virtual const char* getPlugInName() const = 0;
    virtual const char* getManufacturerName() const = 0;
    virtual const char* getInformationURL() const = 0;
    virtual const char* getVersion() const = 0;
    virtual const char* getDocumentArchiveID() const = 0;
    // Count and array belong together: override both or neither, since a count above zero with the
    // default null array would send a reader through a null pointer.
    virtual int32_t getCompatibleDocumentArchiveIDsCount() const { return 0; }
    virtual const char* const* getCompatibleDocumentArchiveIDs() const { return nullptr; }
    virtual int32_t getAnalyzeableContentTypesCount() const { return 0; }
    virtual uint32_t getSupportedPlaybackTransformationFlags() const { return 0; }
    virtual bool supportsStoringAudioFileChunks() const { return false; }
    virtual DocumentController* createDocumentController(const PlugInEntry* entry,
                                                         const ARADocumentControllerHostInstance* host) const = 0;
    virtual void destroyDocumentController(DocumentController* controller) const = 0;
};

// One plug-in's ARA entry: its configuration and the factory record built from it.
class PlugInEntry {
public:
    using CreateFunction = ARADocumentControllerRef (*)(const ARADocumentControllerHostInstance*,
                                                        const ARADocumentProperties*);
    // Keeps the pointer to the configuration, so that must outlive the entry. The create function
    // is a plain function pointer with no room for context, which is why each plug-in needs a
    // static function of its own.
    PlugInEntry(const FactoryConfig* config, CreateFunction create);
    const ARAFactory* getFactory() const { return &factory_; }
    const FactoryConfig* getFactoryConfig() const { return config_; }

    // The configuration of a plug-in's config and controller classes.
    template <class Config, class Controller>
    class WrappedFactoryConfig : public Config {
    public:
        // Controller has to be constructible from exactly these two pointers.
        DocumentController* createDocumentController(const PlugInEntry* entry,
                                                     const ARADocumentControllerHostInstance* host) const override {
            return new Controller(entry, host);
        }
        void destroyDocumentController(DocumentController* controller) const override { delete controller; }
    };

    // The one static entry of a plug-in (made on first use).
    template <class Config, class Controller>
    class EntryWrapper {
    public:
        // Both statics are made on the first call, which C++ guarantees to happen once even with
        // several threads. The order matters: the entry points to config, so config is built first
        // and destroyed last.
        static const PlugInEntry& get() {
            static const WrappedFactoryConfig<Config, Controller> config;
            static const PlugInEntry entry(&config, &EntryWrapper::create);
            return entry;
        }
        static const ARAFactory* getARAFactory() { return get().getFactory(); }
        // The host passes nothing that identifies the plug-in, so the entry is found again through
        // get(), which is unique for this pair of template arguments.
        static ARADocumentControllerRef create(const ARADocumentControllerHostInstance* host,
                                               const ARADocumentProperties* properties) {
            return PlugInEntry::createWith(get(), host, properties);
        }
    };

    static ARADocumentControllerRef createWith(const PlugInEntry& entry, const ARADocumentControllerHostInstance* host,
                                               const ARADocumentProperties* properties);

private:
    const FactoryConfig* config_;
    // getFactory returns the address of this member, so the entry must stay where it is for as
    // long as a host holds the record.
    ARAFactory factory_;
};

// The ARA binding of one plug-in instance: its controller and the objects of its roles.
class PlugInExtension {
public:
    PlugInExtension() = default;
    ~PlugInExtension();
    PlugInExtension(const PlugInExtension&) = delete;
    PlugInExtension& operator=(const PlugInExtension&) = delete;

    // Binds once; a second binding, or an unknown controller, returns null.
    const ARAPlugInExtensionInstance* bindToARA(ARADocumentControllerRef controller, ARAPlugInInstanceRoleFlags knownRoles,
                                                ARAPlugInInstanceRoleFlags assignedRoles);
    // The controller pointer doubles as the bound flag, so it may be set only once a binding has
    // succeeded.
    bool isBound() const { return controller_ != nullptr; }
    DocumentController* getDocumentController() const { return controller_; }
    template <class T>
    T* getDocumentController() const { return static_cast<T*>(controller_); }
    // Null before binding, and possibly after it too, since the host decides which roles an
    // instance gets; the same goes for the editor view.
    PlaybackRenderer* getPlaybackRenderer() const { return renderer_; }
    template <class T>
    T* getPlaybackRenderer() const { return static_cast<T*>(renderer_); }
    EditorView* getEditorView() const { return view_; }
    template <class T>
    T* getEditorView() const { return static_cast<T*>(view_); }

private:
    DocumentController* controller_ = nullptr;
    PlaybackRenderer* renderer_ = nullptr;
    EditorView* view_ = nullptr;
    // The host works with a pointer to the binding record, so it is stored here for the life of
    // the extension; this is one more reason why the class cannot be copied.
    ARAPlugInExtensionInstance instance_{};
};

}  // namespace ARA::PlugIn

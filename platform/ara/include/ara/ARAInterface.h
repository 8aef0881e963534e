#pragma once
// The boundary between an ARA host and an ARA plug-in: value types, content-update scopes,
// the factory record, the host's services (audio reading, archives, model-update
// notifications), the document controller as the host calls it, the roles a plug-in
// instance can be bound with, and the FUnknown entry interfaces on the VST3 ABI.
//
// Both sides are built by this project, so the calls are C++ virtual calls; object
// references are opaque pointers owned by the side that made them.
#include <cstdint>

#include "pluginterfaces/base/funknown.h"

namespace ARA {

using ARABool = bool;
using ARASampleRate = double;
using ARASamplePosition = int64_t;
using ARASampleCount = int64_t;
using ARAChannelCount = int32_t;
using ARATimePosition = double;
using ARATimeDuration = double;

// Sample index of a time: nearest sample, halves rounded up.
ARASamplePosition samplePositionAtTime(ARATimePosition time, ARASampleRate rate);

// Which aspects of a content change stay as they were. A notification with every flag but
// the signal's (value 30) says: the samples changed, nothing else did.
enum ARAContentUpdateFlagBits : uint32_t {
    kARAContentUpdateEverythingChanged = 0,
    kARAContentUpdateSignalScopeRemainsUnchanged = 1u << 0,
    kARAContentUpdateNotesScopeRemainsUnchanged = 1u << 1,
    kARAContentUpdateTimingScopeRemainsUnchanged = 1u << 2,
    kARAContentUpdateTuningScopeRemainsUnchanged = 1u << 3,
    kARAContentUpdateHarmonicsScopeRemainsUnchanged = 1u << 4,
};
using ARAContentUpdateFlags = uint32_t;

enum ARAPlugInInstanceRoleFlagBits : uint32_t {
    kARAPlaybackRendererRole = 1u << 0,
    kARAEditorRendererRole = 1u << 1,
    kARAEditorViewRole = 1u << 2,
};
using ARAPlugInInstanceRoleFlags = uint32_t;

// Host-side references: the host's own objects, handed back in host calls.
struct HostObjectTag;
using ARAHostRef = HostObjectTag*;
using ARAAudioSourceHostRef = ARAHostRef;
using ARAAudioModificationHostRef = ARAHostRef;
using ARAPlaybackRegionHostRef = ARAHostRef;
using ARARegionSequenceHostRef = ARAHostRef;
using ARAAudioReaderHostRef = ARAHostRef;
using ARAArchiveReaderHostRef = ARAHostRef;
using ARAArchiveWriterHostRef = ARAHostRef;

// Plug-in-side references: the plug-in's objects, handed back in plug-in calls.
struct PlugInObjectTag;
using ARAPlugInRef = PlugInObjectTag*;
using ARAAudioSourceRef = ARAPlugInRef;
using ARAAudioModificationRef = ARAPlugInRef;
using ARAPlaybackRegionRef = ARAPlugInRef;
using ARARegionSequenceRef = ARAPlugInRef;

struct ARADocumentProperties {
    const char* name = nullptr;
};
struct ARARegionSequenceProperties {
    const char* name = nullptr;  // the host track's name
    int32_t orderIndex = 0;
};
struct ARAAudioSourceProperties {
    const char* name = nullptr;
    const char* persistentID = nullptr;
    ARASampleCount sampleCount = 0;
    ARASampleRate sampleRate = 44100;
    ARAChannelCount channelCount = 1;
};
struct ARAAudioModificationProperties {
    const char* name = nullptr;
    const char* persistentID = nullptr;
};
struct ARAPlaybackRegionProperties {
    ARATimePosition startInModificationTime = 0;
    ARATimeDuration durationInModificationTime = 0;
    ARATimePosition startInPlaybackTime = 0;
    ARATimeDuration durationInPlaybackTime = 0;
    ARARegionSequenceRef regionSequenceRef = nullptr;
    const char* name = nullptr;
};
struct ARAContentTimeRange {
    ARATimePosition start = 0;
    ARATimeDuration duration = 0;
};
struct ARAViewSelection {
    int32_t playbackRegionRefsCount = 0;
    const ARAPlaybackRegionRef* playbackRegionRefs = nullptr;
    int32_t regionSequenceRefsCount = 0;
    const ARARegionSequenceRef* regionSequenceRefs = nullptr;
    const ARAContentTimeRange* timeRange = nullptr;
};
// Which objects a store covers (null: the whole document) and how archived persistent IDs
// map to the document's (null: to the same IDs).
struct ARAStoreObjectsFilter {
    bool documentData = true;
    int32_t audioSourceRefsCount = 0;
    const ARAAudioSourceRef* audioSourceRefs = nullptr;
};
struct ARARestoreObjectsFilter {
    bool documentData = true;
    int32_t audioSourceIDsCount = 0;
    const char* const* audioSourceArchiveIDs = nullptr;
    const char* const* audioSourceCurrentIDs = nullptr;
};

// ---- services the host offers the document controller

class AudioAccessControllerInterface {
public:
    virtual ~AudioAccessControllerInterface() = default;
    virtual ARAAudioReaderHostRef createAudioReaderForSource(ARAAudioSourceHostRef source, bool use64BitSamples) = 0;
    // Reads count samples from position into one buffer per channel (float or double).
    virtual bool readAudioSamples(ARAAudioReaderHostRef reader, ARASamplePosition position, ARASampleCount count,
                                  void* const buffers[]) = 0;
    virtual void destroyAudioReader(ARAAudioReaderHostRef reader) = 0;
};

class ArchivingControllerInterface {
public:
    virtual ~ArchivingControllerInterface() = default;
    virtual int64_t getArchiveSize(ARAArchiveReaderHostRef reader) = 0;
    virtual bool readBytesFromArchive(ARAArchiveReaderHostRef reader, int64_t position, int64_t length,
                                      uint8_t buffer[]) = 0;
    virtual bool writeBytesToArchive(ARAArchiveWriterHostRef writer, int64_t position, int64_t length,
                                     const uint8_t buffer[]) = 0;
};

class ModelUpdateControllerInterface {
public:
    virtual ~ModelUpdateControllerInterface() = default;
    virtual void notifyAudioSourceContentChanged(ARAAudioSourceHostRef source, const ARAContentTimeRange* range,
                                                 ARAContentUpdateFlags scopeFlags) = 0;
    virtual void notifyAudioModificationContentChanged(ARAAudioModificationHostRef modification,
                                                       const ARAContentTimeRange* range,
                                                       ARAContentUpdateFlags scopeFlags) = 0;
    virtual void notifyPlaybackRegionContentChanged(ARAPlaybackRegionHostRef region, const ARAContentTimeRange* range,
                                                    ARAContentUpdateFlags scopeFlags) = 0;
};

// The host's transport as a plug-in may ask to move it; the host decides and answers later
// through the positions it publishes.
class PlaybackControllerInterface {
public:
    virtual ~PlaybackControllerInterface() = default;
    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    virtual void requestSetPlaybackPosition(ARATimePosition timePosition) = 0;
};

// What the host hands over when it creates a document controller; modelUpdate may be null
// (the host then takes no model-update notifications), and so may playbackController (the
// host offers no transport control).
struct ARADocumentControllerHostInstance {
    AudioAccessControllerInterface* audioAccess = nullptr;
    ArchivingControllerInterface* archiving = nullptr;
    ModelUpdateControllerInterface* modelUpdate = nullptr;
    PlaybackControllerInterface* playbackController = nullptr;
};

// ---- the document controller as the host calls it (host's main thread)

struct ARAFactory;

class DocumentControllerInterface {
public:
    virtual void destroyDocumentController() = 0;
    virtual const ARAFactory* getFactory() const = 0;

    virtual void beginEditing() = 0;
    virtual void endEditing() = 0;
    // The host's model-update call: the plug-in hands over what it queued.
    virtual void notifyModelUpdates() = 0;

    virtual bool restoreObjectsFromArchive(ARAArchiveReaderHostRef reader, const ARARestoreObjectsFilter* filter) = 0;
    virtual bool storeObjectsToArchive(ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilter* filter) = 0;

    virtual ARARegionSequenceRef createRegionSequence(ARARegionSequenceHostRef hostRef,
                                                      const ARARegionSequenceProperties& properties) = 0;
    virtual void updateRegionSequenceProperties(ARARegionSequenceRef sequence,
                                                const ARARegionSequenceProperties& properties) = 0;
    virtual void destroyRegionSequence(ARARegionSequenceRef sequence) = 0;

    virtual ARAAudioSourceRef createAudioSource(ARAAudioSourceHostRef hostRef,
                                                const ARAAudioSourceProperties& properties) = 0;
    virtual void updateAudioSourceProperties(ARAAudioSourceRef source, const ARAAudioSourceProperties& properties) = 0;
    virtual void updateAudioSourceContent(ARAAudioSourceRef source, const ARAContentTimeRange* range,
                                          ARAContentUpdateFlags flags) = 0;
    virtual void enableAudioSourceSamplesAccess(ARAAudioSourceRef source, bool enable) = 0;
    virtual void destroyAudioSource(ARAAudioSourceRef source) = 0;

    virtual ARAAudioModificationRef createAudioModification(ARAAudioSourceRef source,
                                                            ARAAudioModificationHostRef hostRef,
                                                            const ARAAudioModificationProperties& properties) = 0;
    virtual bool isAudioModificationPreservingAudioSourceSignal(ARAAudioModificationRef modification) = 0;
    virtual void destroyAudioModification(ARAAudioModificationRef modification) = 0;

    virtual ARAPlaybackRegionRef createPlaybackRegion(ARAAudioModificationRef modification,
                                                      ARAPlaybackRegionHostRef hostRef,
                                                      const ARAPlaybackRegionProperties& properties) = 0;
    virtual void updatePlaybackRegionProperties(ARAPlaybackRegionRef region,
                                                const ARAPlaybackRegionProperties& properties) = 0;
    virtual void destroyPlaybackRegion(ARAPlaybackRegionRef region) = 0;

protected:
    ~DocumentControllerInterface() = default;
};
using ARADocumentControllerRef = DocumentControllerInterface*;

// ---- the factory record

struct ARAFactory {
    uint32_t lowestSupportedApiGeneration = 0;
    uint32_t highestSupportedApiGeneration = 0;
    const char* factoryID = nullptr;
    ARADocumentControllerRef (*createDocumentControllerWithDocument)(const ARADocumentControllerHostInstance* host,
                                                                     const ARADocumentProperties* properties) = nullptr;
    const char* plugInName = nullptr;
    const char* manufacturerName = nullptr;
    const char* informationURL = nullptr;
    const char* version = nullptr;
    const char* documentArchiveID = nullptr;
    int32_t compatibleDocumentArchiveIDsCount = 0;
    const char* const* compatibleDocumentArchiveIDs = nullptr;
    int32_t analyzeableContentTypesCount = 0;
    uint32_t supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;
};

// ---- what a bound plug-in instance offers (host's main thread)

class PlaybackRendererInterface {
public:
    virtual void addPlaybackRegion(ARAPlaybackRegionRef region) = 0;
    virtual void removePlaybackRegion(ARAPlaybackRegionRef region) = 0;

protected:
    ~PlaybackRendererInterface() = default;
};

class EditorViewInterface {
public:
    virtual void notifySelection(const ARAViewSelection& selection) = 0;

protected:
    ~EditorViewInterface() = default;
};

// The result of a binding: the interfaces of the roles that were assigned, else null.
struct ARAPlugInExtensionInstance {
    PlaybackRendererInterface* playbackRenderer = nullptr;
    EditorViewInterface* editorView = nullptr;
};

// ---- entry interfaces of a VST3 plug-in class (FUnknown on the VST3 ABI)

class IPlugInEntryPoint : public Steinberg::FUnknown {
public:
    virtual const ARAFactory* PLUGIN_API getFactory() = 0;
    // The binding without roles (refused by plug-ins that need to know their roles).
    virtual const ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentController(ARADocumentControllerRef controller) = 0;
    static const Steinberg::FUID iid;
};

class IPlugInEntryPoint2 : public Steinberg::FUnknown {
public:
    virtual const ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentControllerWithRoles(
        ARADocumentControllerRef controller, ARAPlugInInstanceRoleFlags knownRoles,
        ARAPlugInInstanceRoleFlags assignedRoles) = 0;
    static const Steinberg::FUID iid;
};

// The object the VST3 factory's "ARA Main Factory Class" creates.
class IMainFactory : public Steinberg::FUnknown {
public:
    virtual const ARAFactory* PLUGIN_API getFactory() = 0;
    static const Steinberg::FUID iid;
};

inline constexpr const char* kARAMainFactoryClass = "ARA Main Factory Class";

// The layer's own interface IDs.
DECLARE_CLASS_IID(IPlugInEntryPoint, 0x4B564152, 0x41456E74, 0x72795031, 0x00000001)
DECLARE_CLASS_IID(IPlugInEntryPoint2, 0x4B564152, 0x41456E74, 0x72795032, 0x00000002)
DECLARE_CLASS_IID(IMainFactory, 0x4B564152, 0x414D6169, 0x6E466163, 0x00000003)

}  // namespace ARA

#pragma once
// KV Skarn's ARA model: the document controller with its drum groups, the audio sources with
// their loaded samples, the playback renderer and its lock-out, the editor view and the
// factory configuration. Everything runs on the host's main thread except the renderers
// (audio threads) and the analysis runs (one worker per group).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/ARAPlug.h"
#include "skarn/drumnames.h"
#include "skarn/kitphase.h"
#include "skarn/records.h"

namespace skarn {

class SkarnDocumentController;
struct Group;

class SkarnAudioSource : public ARA::PlugIn::AudioSource {
public:
    using ARA::PlugIn::AudioSource::AudioSource;
    ~SkarnAudioSource() override;

    struct LoadedAudio {
        std::vector<float> samples, overview, phaseCache, phaseOverview;
        int64_t sampleCount = 0;
        int32_t channelCount = 0;
    };
    // Reads the source through the host (main thread).
    bool loadAudio(LoadedAudio& out) const;
    // Takes the read audio over; renderers must be locked out.
    void commitAudio(LoadedAudio&& audio);
    static std::vector<float> overviewOf(const std::vector<float>& samples, int32_t channels, int64_t count);
    // The corrected copy of samples for a result; empty unless loaded and the result needs one.
    std::vector<float> makePhaseCache(const KitTrackPhase& r) const;
    // phaseCache and phaseOverview from samples and the source's own `phase`.
    void rebuildPhaseCache();

    std::vector<float> samples, overview, phaseCache, phaseOverview;
    bool phaseCacheInUse = false;
    KitTrackPhase phase;
    bool loaded = false;
    bool reloadPending = false;
    std::atomic<bool> bypass{false};
    int64_t sampleCount = 0;
    int32_t channelCount = 0;
    Group* group = nullptr;
    int64_t groupOffset = 0;
    bool guessAmbienceOnly = false;
    bool groupSettled = false;
    DrumGuess guess;
    std::string guessName;
};

class SkarnAudioModification : public ARA::PlugIn::AudioModification {
public:
    using ARA::PlugIn::AudioModification::AudioModification;
};

struct Group {
    Group();
    ~Group();
    int32_t id = 0;
    SkarnAudioSource* owner = nullptr;
    std::vector<SkarnAudioSource*> sources;
    double sampleRate = 0;
    DetectionSettings detection;
    LevelSettings level;
    std::map<int64_t, HitEdit> edits;
    mutable std::mutex mutex;  // guards hits
    std::vector<Hit> hits;
    std::atomic<int32_t> analysisState{0};  // 0 needed, 1 running, 2 done, 3 a member failed to load
    std::atomic<float> analysisProgress{0};
    std::atomic<std::shared_ptr<const GainEnvelope>> envelope;
    std::shared_ptr<const GainEnvelope> previousEnvelope;
    std::thread worker;
    std::atomic<bool> workerDone{false};
    std::atomic<bool> workerCancel{false};
    std::vector<Hit> workerHits;

    // Hits with their edits applied.
    std::vector<Hit> getEditedHits() const;
    size_t getNumHits() const;
};

class SkarnPlaybackRenderer : public ARA::PlugIn::PlaybackRenderer {
public:
    using ARA::PlugIn::PlaybackRenderer::PlaybackRenderer;
    ~SkarnPlaybackRenderer() override;

    // Main thread, while the host does not process.
    void enableRendering(double rate, int numChannels, int maxSamplesToRender);
    // Audio thread: overwrites the outputs with the mix of this renderer's regions.
    void render(float* const* outputs, int numChannels, int64_t samplePosition, int samplesToRender, bool isPlaying);

    std::atomic<float> inputPeak{0};
    std::atomic<float> outputPeak{0};
    std::atomic<int32_t> blocksRendered{0};
    std::atomic<int32_t> regionsUsed{0};  // atomic: the idle cycle reads it while the audio thread writes
    double sampleRate = 44100;
    int32_t maxSamplesPerBlock = 0;
    std::vector<float> gainBuffer;
};

class SkarnEditorView : public ARA::PlugIn::EditorView {
public:
    using ARA::PlugIn::EditorView::EditorView;
    ~SkarnEditorView() override;
    void pickSelection(const ARA::PlugIn::ViewSelection& selection);
    void setEditorVisible(bool visible);
    ARA::PlugIn::AudioModification* selectedModification = nullptr;

protected:
    void doNotifySelection(const ARA::PlugIn::ViewSelection& selection) override;
};

class SkarnFactoryConfig : public ARA::PlugIn::FactoryConfig {
public:
    const char* getFactoryID() const override { return "audio.kelvane.skarn.arafactory"; }
    const char* getPlugInName() const override { return "KV Skarn"; }
    const char* getManufacturerName() const override { return "Kelvane Audio"; }
    const char* getInformationURL() const override { return "https://kelvane.audio/skarn"; }
    const char* getVersion() const override { return "1.0.2"; }
    const char* getDocumentArchiveID() const override { return "audio.kelvane.skarn.aradocumentarchive.1"; }
};

class SkarnDocumentController : public ARA::PlugIn::DocumentController {
public:
    SkarnDocumentController(const ARA::PlugIn::PlugInEntry* entry, const ARA::ARADocumentControllerHostInstance* host);
    ~SkarnDocumentController() override;

    static const ARA::ARAFactory* getARAFactory();

    std::vector<std::unique_ptr<Group>> groups;
    std::atomic<bool> renderersAllowed{true};
    std::atomic<int32_t> activeRenderers{0};
    std::atomic<uint64_t> modelVersion{0};
    std::atomic<double> playheadSeconds{-1};
    std::atomic<bool> transportPlaying{false};
    std::atomic<const void*> soloTarget{nullptr};  // a SkarnAudioSource or a Group
    std::atomic<bool> bypassAll{false};
    std::vector<SkarnEditorView*> editorViews;
    std::atomic<int32_t> phaseState{0};  // 0 no results, 1 measuring, 2 results present
    std::atomic<float> phaseProgress{0};
    bool phaseOn = true;
    std::thread phaseThread;
    std::atomic<bool> phaseDone{false};
    std::atomic<bool> phaseCancel{false};
    std::vector<SkarnAudioSource*> phaseSources;
    std::vector<KitTrackPhase> phaseResults;
    std::vector<std::vector<float>> phaseCaches;

    // Kit phase run and switches.
    void startKitPhase();
    void cancelKitPhase();
    void processFinishedPhase();
    void applyPhaseActive(const std::vector<SkarnAudioSource*>& list);
    void setPhaseOn(bool on);
    void setTrackPhase(SkarnAudioSource* source, bool on, bool allPass);
    bool inPhaseRun(const SkarnAudioSource* source) const;

    // Renderer lock-out.
    bool rendererWillAccessModelGraph();
    void rendererDidAccessModelGraph();
    void lockOutRenderers();
    void allowRenderers();

    // Sources.
    void prepareSource(SkarnAudioSource* source);
    std::vector<SkarnAudioSource*> sources() const;

    // Analysis and envelopes.
    void startGroupAnalysis(Group* group);
    void cancelGroupAnalysis(Group* group);
    void analyseWhatIsMissing();
    void processFinishedAnalyses();
    void rebuildGroup(Group* group, bool notify);

    // Groups.
    Group* findGroup(int32_t id, const SkarnAudioSource* source) const;
    Group* getOrCreateGroup(int32_t id, SkarnAudioSource* source);
    void assignToGroup(SkarnAudioSource* source, int32_t id);
    void removeEmptyGroups();
    int64_t songOffsetOf(const SkarnAudioSource* source) const;
    bool updateGroupOffsets();
    void applyNameGuesses();

    // Queries and notifications.
    std::vector<ARA::PlugIn::AudioModification*> getAllModifications() const;
    bool isValidModification(const ARA::PlugIn::AudioModification* modification) const;
    void documentChanged();
    void notifySourceChanged(SkarnAudioSource* source);

    // The editor's setters.
    void setSourceGroup(SkarnAudioSource* source, int32_t id);
    void setLevelSettings(Group* group, const LevelSettings& level);
    void setDetection(Group* group, const DetectionSettings& detection);
    void setHitEdit(Group* group, int64_t position, const HitEdit& edit);
    void setHitEdits(Group* group, const std::vector<std::pair<int64_t, HitEdit>>& edits);
    void clearHitEdit(Group* group, int64_t position);
    void clearAllHitEdits(Group* group);
    void reanalyse(Group* group);
    void setBypassAll(bool on);
    void setTrackBypass(SkarnAudioSource* source, bool on);

protected:
    ARA::PlugIn::AudioSource* doCreateAudioSource(ARA::PlugIn::Document* document,
                                                  ARA::ARAAudioSourceHostRef hostRef) override;
    ARA::PlugIn::AudioModification* doCreateAudioModification(
        ARA::PlugIn::AudioSource* source, ARA::ARAAudioModificationHostRef hostRef,
        const ARA::PlugIn::AudioModification* optionalModificationToClone) override;
    ARA::PlugIn::PlaybackRenderer* doCreatePlaybackRenderer() override;
    ARA::PlugIn::EditorView* doCreateEditorView() override;
    void doDestroyEditorView(ARA::PlugIn::EditorView* view) override;
    void willBeginEditing() override;
    void didEndEditing() override;
    void willNotifyModelUpdates() override;
    bool doRestoreObjectsFromArchive(ARA::PlugIn::HostArchiveReader* reader,
                                     const ARA::PlugIn::RestoreObjectsFilter* filter) override;
    bool doStoreObjectsToArchive(ARA::PlugIn::HostArchiveWriter* writer,
                                 const ARA::PlugIn::StoreObjectsFilter* filter) override;
    void doUpdateAudioSourceContent(ARA::PlugIn::AudioSource* source, const ARA::ARAContentTimeRange* range,
                                    ARA::ARAContentUpdateFlags flags) override;
    void willEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource* source, bool enable) override;
    void didEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource* source, bool enable) override;
    void willDestroyAudioSource(ARA::PlugIn::AudioSource* source) override;
    void willDestroyAudioModification(ARA::PlugIn::AudioModification* modification) override;
    bool doIsAudioModificationPreservingAudioSourceSignal(ARA::PlugIn::AudioModification* modification) override;

private:
    bool needsRun(const Group& g) const;
};

// Whether the SKARN_DEBUG environment variable is set.
bool debugEnabled();

}  // namespace skarn

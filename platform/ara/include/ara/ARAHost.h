#pragma once
// A scripted ARA host for tests and the command-line test host: one document with tracks
// (a region sequence, an audio source, its modification and one playback region each) whose
// samples it holds in memory, an archive in memory, reads and archive writes that can be made
// to fail, view selections, content updates, and every notification it receives recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ara/ARAInterface.h"

namespace ARA::Host {

struct Notification {
    int kind = 0;    // 0 audio source, 1 audio modification, 2 playback region
    int track = -1;  // the track the object belongs to
    ARAContentUpdateFlags scope = 0;
};

class TestHost final : AudioAccessControllerInterface, ArchivingControllerInterface, ModelUpdateControllerInterface,
                       PlaybackControllerInterface {
public:
    // Creates a document controller through the factory; offersModelUpdates false gives the
    // plug-in no model-update controller.
    explicit TestHost(const ARAFactory* factory, bool offersModelUpdates = true);
    // offersPlaybackControl false gives the plug-in no playback controller.
    TestHost(const ARAFactory* factory, bool offersModelUpdates, bool offersPlaybackControl);
    ~TestHost() override;
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    DocumentControllerInterface* controller() const { return controller_; }

    void beginEditing() { controller_->beginEditing(); }
    void endEditing() { controller_->endEditing(); }
    void notifyModelUpdates() { controller_->notifyModelUpdates(); }

    // A track whose region plays the whole source from playback second `startSeconds`.
    // channels: planar samples, one vector per channel, all of the same length.
    int addTrack(const std::string& trackName, const std::string& persistentID, double rate,
                 std::vector<std::vector<float>> channels, double startSeconds = 0);
    void enableSamplesAccess(int track, bool enable);
    void removeTrack(int track);
    void moveRegion(int track, double startSeconds);
    void renameTrack(int track, const std::string& name);
    void updateContent(int track, ARAContentUpdateFlags flags);
    // Replaces the held samples (the host's edit); tell the plug-in with updateContent.
    void setSamples(int track, std::vector<std::vector<float>> channels);
    // Reads that touch sample `from` or later fail (-1: none fail).
    void failReadsFrom(int track, int64_t from);
    int64_t readCalls(int track) const;

    ARAAudioSourceRef sourceRef(int track) const;
    ARAAudioModificationRef modificationRef(int track) const;
    ARAPlaybackRegionRef regionRef(int track) const;
    ARARegionSequenceRef sequenceRef(int track) const;
    int trackCount() const { return int(tracks_.size()); }
    bool alive(int track) const;

    // Archive in memory.
    bool store(std::vector<uint8_t>& out);
    bool restore(const std::vector<uint8_t>& bytes);
    void failWritesFrom(int64_t position) { failWritesFrom_ = position; }

    // Transport requests the plug-in made: 0 start, 1 stop, 2 set position (with its seconds).
    struct PlaybackRequest {
        int kind = 0;
        double seconds = 0;
    };
    const std::vector<PlaybackRequest>& playbackRequests() const { return playbackRequests_; }
    void clearPlaybackRequests() { playbackRequests_.clear(); }

    const std::vector<Notification>& notifications() const { return notifications_; }
    void clearNotifications() { notifications_.clear(); }
    // Tracks whose audio source or a region of it was told of a change since the last clear.
    std::vector<int> notifiedTracks() const;

private:
    struct Track;
    struct Reader;
    struct Archive;

    ARAAudioReaderHostRef createAudioReaderForSource(ARAAudioSourceHostRef source, bool use64BitSamples) override;
    bool readAudioSamples(ARAAudioReaderHostRef reader, ARASamplePosition position, ARASampleCount count,
                          void* const buffers[]) override;
    void destroyAudioReader(ARAAudioReaderHostRef reader) override;
    int64_t getArchiveSize(ARAArchiveReaderHostRef reader) override;
    bool readBytesFromArchive(ARAArchiveReaderHostRef reader, int64_t position, int64_t length, uint8_t buffer[]) override;
    bool writeBytesToArchive(ARAArchiveWriterHostRef writer, int64_t position, int64_t length,
                             const uint8_t buffer[]) override;
    void notifyAudioSourceContentChanged(ARAAudioSourceHostRef source, const ARAContentTimeRange* range,
                                         ARAContentUpdateFlags scopeFlags) override;
    void notifyAudioModificationContentChanged(ARAAudioModificationHostRef modification,
                                               const ARAContentTimeRange* range,
                                               ARAContentUpdateFlags scopeFlags) override;
    void notifyPlaybackRegionContentChanged(ARAPlaybackRegionHostRef region, const ARAContentTimeRange* range,
                                            ARAContentUpdateFlags scopeFlags) override;
    void requestStartPlayback() override { playbackRequests_.push_back({0, 0}); }
    void requestStopPlayback() override { playbackRequests_.push_back({1, 0}); }
    void requestSetPlaybackPosition(ARATimePosition t) override { playbackRequests_.push_back({2, t}); }
    void record(int kind, ARAHostRef ref, ARAContentUpdateFlags scope);
    ARAAudioSourceProperties sourceProperties(const Track& t) const;
    ARAPlaybackRegionProperties regionProperties(const Track& t) const;

    ARADocumentControllerHostInstance instance_{};
    DocumentControllerInterface* controller_ = nullptr;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::vector<Notification> notifications_;
    std::vector<PlaybackRequest> playbackRequests_;
    int64_t failWritesFrom_ = -1;
};

}  // namespace ARA::Host

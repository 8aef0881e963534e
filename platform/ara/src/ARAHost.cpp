/*
 * Plays the host for a plug-in's document controller, with audio and archives kept in memory
 * vectors. Each track stands for one region sequence, source, modification and playback region.
 * The addresses of small tag members go to the plug-in as host references, and when they come back
 * in callbacks they are compared with the tags to find the track. The methods that add, change or
 * remove tracks open no edit cycle, so the caller puts beginEditing and endEditing around them;
 * the destructor does this for its own removals.
 */
#include "ara/ARAHost.h"

#include <algorithm>
#include <cstring>

namespace ARA::Host {

// Lives behind a unique_ptr, so the tag addresses stay valid when tracks_ grows. A removed track
// stays in the list with alive set to false, which keeps the other track indices unchanged.
struct TestHost::Track {
    std::string name, persistentID;
    double rate = 48000;
    std::vector<std::vector<float>> channels;
    double start = 0;
    // A negative value switches the simulated read failure off.
    int64_t failFrom = -1;
    int64_t reads = 0;
    bool alive = true;
    // Distinct addresses serve as the host references of the track's four objects.
    char sourceTag = 0, modificationTag = 0, regionTag = 0, sequenceTag = 0;
    ARAAudioSourceRef source = nullptr;
    ARAAudioModificationRef modification = nullptr;
    ARAPlaybackRegionRef region = nullptr;
    ARARegionSequenceRef sequence = nullptr;
    // The first channel sets the length for the whole track, so all channels must be equally long;
    // a track without channels has length 0.
    int64_t length() const { return channels.empty() ? 0 : int64_t(channels[0].size()); }
};

struct TestHost::Reader {
    Track* track;
    bool use64;
};

// Refers to a vector that store or restore owns and lives on their stack, so a plug-in may use the
// reference only during that call.
struct TestHost::Archive {
    std::vector<uint8_t>* bytes;
};

namespace {
template <class T>
ARAHostRef hostRef(const T* p) { return reinterpret_cast<ARAHostRef>(const_cast<T*>(p)); }
}  // namespace

TestHost::TestHost(const ARAFactory* factory, bool offersModelUpdates) : TestHost(factory, offersModelUpdates, true) {}

// A null service pointer tells the plug-in that this host does not offer it. The record is filled
// in before the factory call because the new controller may look at it at once.
TestHost::TestHost(const ARAFactory* factory, bool offersModelUpdates, bool offersPlaybackControl) {
    instance_.playbackController = offersPlaybackControl ? this : nullptr;
    instance_.audioAccess = this;
    instance_.archiving = this;
    instance_.modelUpdate = offersModelUpdates ? this : nullptr;
    ARADocumentProperties props;
    props.name = "Test Document";
    controller_ = factory->createDocumentControllerWithDocument(&instance_, &props);
}

// The controller is null if the factory refused to make one, and then there is nothing to take
// down.
TestHost::~TestHost() {
    if (!controller_) return;
    controller_->beginEditing();
    for (int i = 0; i < trackCount(); ++i)
        if (tracks_[size_t(i)]->alive) removeTrack(i);
    controller_->endEditing();
    controller_->destroyDocumentController();
}

// The name and ID pointers lead into the track's own strings, so the result is good only until the
// track is renamed or freed.
ARAAudioSourceProperties TestHost::sourceProperties(const Track& t) const {
    ARAAudioSourceProperties p;
    p.name = t.name.c_str();
    p.persistentID = t.persistentID.c_str();
    p.sampleCount = t.length();
    p.sampleRate = t.rate;
    p.channelCount = int32_t(t.channels.size());
    return p;
}

// The region covers the whole source without stretching: 96000 samples at 48000 Hz give 2 s for
// both durations, and with a start of 1.5 it plays from 1.5 s to 3.5 s.
ARAPlaybackRegionProperties TestHost::regionProperties(const Track& t) const {
    ARAPlaybackRegionProperties p;
    p.startInModificationTime = 0;
    p.durationInModificationTime = double(t.length()) / t.rate;
    p.startInPlaybackTime = t.start;
    p.durationInPlaybackTime = p.durationInModificationTime;
    p.regionSequenceRef = t.sequence;
    p.name = t.name.c_str();
    return p;
}

int TestHost::addTrack(const std::string& trackName, const std::string& persistentID, double rate,
                       std::vector<std::vector<float>> channels, double startSeconds) {
    auto t = std::make_unique<Track>();
    t->name = trackName;
    t->persistentID = persistentID;
    t->rate = rate;
    t->channels = std::move(channels);
    t->start = startSeconds;
    ARARegionSequenceProperties sp;
    sp.name = t->name.c_str();
    // Read before the track is added, so it equals the index the track is about to get, 0 for the
    // first.
    sp.orderIndex = trackCount();
    // Has to come before the region, because regionProperties reads t.sequence.
    t->sequence = controller_->createRegionSequence(hostRef(&t->sequenceTag), sp);
    t->source = controller_->createAudioSource(hostRef(&t->sourceTag), sourceProperties(*t));
    ARAAudioModificationProperties mp;
    mp.name = t->name.c_str();
    // A named local, because the plug-in receives a pointer into it; a temporary string would be
    // gone before the call below.
    const std::string modID = t->persistentID + ".mod";
    mp.persistentID = modID.c_str();
    t->modification = controller_->createAudioModification(t->source, hostRef(&t->modificationTag), mp);
    t->region = controller_->createPlaybackRegion(t->modification, hostRef(&t->regionTag), regionProperties(*t));
    // Until this point the track cannot be found by its tags: a reader requested during the create
    // calls gets null, and a notification is recorded with track -1.
    tracks_.push_back(std::move(t));
    return trackCount() - 1;
}

void TestHost::enableSamplesAccess(int track, bool enable) {
    controller_->enableAudioSourceSamplesAccess(tracks_.at(size_t(track))->source, enable);
}

// Goes from the region up to the source, so no object loses what it points to; the sequence can go
// once its region has. A second call for the same track does nothing.
void TestHost::removeTrack(int track) {
    auto& t = *tracks_.at(size_t(track));
    if (!t.alive) return;
    controller_->destroyPlaybackRegion(t.region);
    controller_->destroyAudioModification(t.modification);
    controller_->destroyAudioSource(t.source);
    controller_->destroyRegionSequence(t.sequence);
    t.alive = false;
}

void TestHost::moveRegion(int track, double startSeconds) {
    auto& t = *tracks_.at(size_t(track));
    t.start = startSeconds;
    controller_->updatePlaybackRegionProperties(t.region, regionProperties(t));
}

// Only the region sequence hears of the new name now. Source and region receive it with their next
// property update, for instance from setSamples or moveRegion.
void TestHost::renameTrack(int track, const std::string& name) {
    auto& t = *tracks_.at(size_t(track));
    t.name = name;
    ARARegionSequenceProperties sp;
    sp.name = t.name.c_str();
    sp.orderIndex = track;
    controller_->updateRegionSequenceProperties(t.sequence, sp);
}

void TestHost::updateContent(int track, ARAContentUpdateFlags flags) {
    controller_->updateAudioSourceContent(tracks_.at(size_t(track))->source, nullptr, flags);
}

// Reports the new length and channel count as properties only; updateContent is the separate call
// that tells the plug-in the content itself has changed.
void TestHost::setSamples(int track, std::vector<std::vector<float>> channels) {
    auto& t = *tracks_.at(size_t(track));
    t.channels = std::move(channels);
    controller_->updateAudioSourceProperties(t.source, sourceProperties(t));
}

void TestHost::failReadsFrom(int track, int64_t from) { tracks_.at(size_t(track))->failFrom = from; }
int64_t TestHost::readCalls(int track) const { return tracks_.at(size_t(track))->reads; }
ARAAudioSourceRef TestHost::sourceRef(int track) const { return tracks_.at(size_t(track))->source; }
ARAAudioModificationRef TestHost::modificationRef(int track) const { return tracks_.at(size_t(track))->modification; }
ARAPlaybackRegionRef TestHost::regionRef(int track) const { return tracks_.at(size_t(track))->region; }
ARARegionSequenceRef TestHost::sequenceRef(int track) const { return tracks_.at(size_t(track))->sequence; }
bool TestHost::alive(int track) const { return tracks_.at(size_t(track))->alive; }

// The vector is emptied first, so after a failed store it holds whatever was written before the
// failure, not its former content.
bool TestHost::store(std::vector<uint8_t>& out) {
    out.clear();
    Archive a{&out};
    return controller_->storeObjectsToArchive(hostRef(&a), nullptr);
}

bool TestHost::restore(const std::vector<uint8_t>& bytes) {
    // Archive needs a vector that is not const, so the plug-in reads from a copy and the caller's
    // bytes stay as they are.
    auto copy = bytes;
    Archive a{&copy};
    return controller_->restoreObjectsFromArchive(hostRef(&a), nullptr);
}

// Drops notifications that matched no track and lists each track once: recorded tracks 2, 0, 2, -1
// give 0, 2.
std::vector<int> TestHost::notifiedTracks() const {
    std::vector<int> out;
    for (const auto& n : notifications_)
        if (n.track >= 0 && std::find(out.begin(), out.end(), n.track) == out.end()) out.push_back(n.track);
    std::sort(out.begin(), out.end());
    return out;
}

// ---- services

ARAAudioReaderHostRef TestHost::createAudioReaderForSource(ARAAudioSourceHostRef source, bool use64BitSamples) {
    // The new Reader belongs to the plug-in until it comes back through destroyAudioReader.
    for (auto& t : tracks_)
        if (hostRef(&t->sourceTag) == source) return hostRef(new Reader{t.get(), use64BitSamples});
    return nullptr;
}

bool TestHost::readAudioSamples(ARAAudioReaderHostRef reader, ARASamplePosition position, ARASampleCount count,
                                void* const buffers[]) {
    auto* r = reinterpret_cast<Reader*>(reader);
    if (!r) return false;
    Track& t = *r->track;
    // Counted before the checks, so readCalls includes reads that fail.
    ++t.reads;
    // A read succeeds whole or not at all: with 100 samples, 20 from position 90 would end at 110,
    // so it fails and no buffer is written.
    if (position < 0 || count < 0 || position + count > t.length()) return false;
    // The limit is compared with the end of the read: with failFrom 50, ten samples from 40 still
    // succeed, eleven fail.
    if (t.failFrom >= 0 && position + count > t.failFrom) return false;
    if (!buffers) return t.channels.empty();
    for (size_t c = 0; c < t.channels.size(); ++c) {
        // A null entry means the caller does not want this channel; the others are still filled.
        if (!buffers[c]) continue;
        const float* src = t.channels[c].data() + position;
        if (r->use64) {
            auto* d = static_cast<double*>(buffers[c]);
            for (int64_t i = 0; i < count; ++i) d[i] = src[i];
        } else {
            std::memcpy(buffers[c], src, size_t(count) * sizeof(float));
        }
    }
    return true;
}

void TestHost::destroyAudioReader(ARAAudioReaderHostRef reader) { delete reinterpret_cast<Reader*>(reader); }

int64_t TestHost::getArchiveSize(ARAArchiveReaderHostRef reader) {
    return int64_t(reinterpret_cast<Archive*>(reader)->bytes->size());
}

bool TestHost::readBytesFromArchive(ARAArchiveReaderHostRef reader, int64_t position, int64_t length, uint8_t buffer[]) {
    const auto& b = *reinterpret_cast<Archive*>(reader)->bytes;
    // The signs are checked first, so both values can be added as unsigned, where two non-negative
    // 64-bit numbers cannot overflow.
    if (position < 0 || length < 0 || uint64_t(position) + uint64_t(length) > b.size()) return false;
    std::memcpy(buffer, b.data() + position, size_t(length));
    return true;
}

bool TestHost::writeBytesToArchive(ARAArchiveWriterHostRef writer, int64_t position, int64_t length,
                                   const uint8_t buffer[]) {
    auto& b = *reinterpret_cast<Archive*>(writer)->bytes;
    if (position < 0 || length < 0) return false;
    if (failWritesFrom_ >= 0 && position + length > failWritesFrom_) return false;
    // Writes may come in any order, and a gap is filled with zeros: 4 bytes at position 12 in a
    // 10-byte archive make it 16 long, with bytes 10 and 11 zero.
    if (b.size() < size_t(position + length)) b.resize(size_t(position + length));
    std::memcpy(b.data() + position, buffer, size_t(length));
    return true;
}

// The kind selects which tag to compare, in the same numbering as the plug-in's queue. A reference
// that matches no track is still recorded, with track -1, so unexpected notifications remain
// visible.
void TestHost::record(int kind, ARAHostRef ref, ARAContentUpdateFlags scope) {
    int track = -1;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const auto& t = *tracks_[i];
        const ARAHostRef mine = kind == 0 ? hostRef(&t.sourceTag) : kind == 1 ? hostRef(&t.modificationTag) : hostRef(&t.regionTag);
        if (mine == ref) track = int(i);
    }
    notifications_.push_back({kind, track, scope});
}

// The time range is dropped here and in the two calls below; only the kind, track and scope flags
// are recorded.
void TestHost::notifyAudioSourceContentChanged(ARAAudioSourceHostRef source, const ARAContentTimeRange*,
                                               ARAContentUpdateFlags scopeFlags) {
    record(0, source, scopeFlags);
}
void TestHost::notifyAudioModificationContentChanged(ARAAudioModificationHostRef modification,
                                                     const ARAContentTimeRange*, ARAContentUpdateFlags scopeFlags) {
    record(1, modification, scopeFlags);
}
void TestHost::notifyPlaybackRegionContentChanged(ARAPlaybackRegionHostRef region, const ARAContentTimeRange*,
                                                  ARAContentUpdateFlags scopeFlags) {
    record(2, region, scopeFlags);
}

}  // namespace ARA::Host

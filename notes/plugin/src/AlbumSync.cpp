#include "AlbumSync.h"

#include "NoteRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cerrno>
#include <thread>
#include <vector>

namespace album {

std::atomic<Sync*> currentSync{nullptr};

namespace {

constexpr int kLinkDelayMs = 2500;
constexpr int kRestoreDelayMs = 1500;
constexpr int kRetryDelayMs = 30000;
constexpr int kTickMs = 250;
constexpr juce::int64 kMaxSidecarBytes = 64 * 1024 * 1024;
constexpr int kFolderLockMs = 60000;     // another host's write of the same album, at most

bool sameChannels(const std::vector<Channel>& a, const std::vector<Channel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].colour.getARGB() != b[i].colour.getARGB() || a[i].note != b[i].note)
            return false;
    return true;
}

// Serialises the read-merge-write of one album folder between processes of this machine, so two
// hosts writing at the same moment cannot drop each other's new songs. flock on the folder itself
// adds no file to the user's shared folder. Only the worker takes it; its wait is bounded and ends
// at once when the synchroniser is going away, so a host hung on the same folder can hold neither
// the window nor the plug-in's unloading.
class FolderLock {
public:
    FolderLock(const juce::File& folder, int timeoutMs, const std::atomic<bool>& stopping)
        : fd(::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) return;  // nothing to serialise on; the write goes ahead as before
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || stopping.load() ||
                std::chrono::steady_clock::now() >= end) {
                ::close(fd);
                fd = -1;
                held = false;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~FolderLock() {
        if (fd >= 0) ::close(fd);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool taken() const { return held; }

private:
    int fd;
    bool held = true;
};

enum class SidecarRead { missing, album, unusable };

// A sidecar this system wrote holds album JSON with at least one song (a write always merges one).
// Anything else, or a file that cannot be read, is not ours to replace.
SidecarRead readSidecar(const juce::File& sidecar, Data& into) {
    if (!sidecar.exists()) return SidecarRead::missing;
    if (!sidecar.existsAsFile() || sidecar.getSize() > kMaxSidecarBytes) return SidecarRead::unusable;
    juce::FileInputStream in(sidecar);
    if (!in.openedOk()) return SidecarRead::unusable;
    const auto text = in.readEntireStreamAsString();
    if (in.getStatus().failed()) return SidecarRead::unusable;
    auto parsed = Data::fromJson(text);
    if (parsed.songs.empty() && text.trim() != Data{}.toJson()) return SidecarRead::unusable;
    into.merge(parsed);
    return SidecarRead::album;
}

}  // namespace

bool sameContent(const Song& a, const Song& b) {
    return a.title == b.title && a.projectNote == b.projectNote && sameChannels(a.channels, b.channels);
}

Sync::Sync() {
    currentSync.store(this);
    NoteRegistry::get().changes.addChangeListener(this);
}

Sync::~Sync() {
    stopping = true;  // a write waiting for the folder lock gives up at once
    NoteRegistry::get().changes.removeChangeListener(this);
    stopTimer();
    pool.removeAllJobs(false, 20000);
    Sync* self = this;
    currentSync.compare_exchange_strong(self, nullptr);
}

Sync::Link Sync::getLink(const juce::String& projectId) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = links.find(projectId);
    return it == links.end() ? Link{} : it->second;
}

void Sync::setLink(const juce::String& projectId, const juce::String& path, const juce::String& song) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto& link = links[projectId];
        link.path = path;
        link.song = song;
        link.time = std::max(now(), link.time + 1);
        lastSongs.erase(projectId);
    }
    NoteRegistry::get().changes.sendChangeMessage();
    requestWrite(projectId, kLinkDelayMs);
}

void Sync::restoreLink(const juce::String& projectId, const juce::String& path, const juce::String& song,
                       int64_t time) {
    bool set = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto& link = links[projectId];
        if (link.time < time) {
            link = {path, song, time};
            set = true;
        }
    }
    if (set && path.isNotEmpty())
        requestWrite(projectId, kRestoreDelayMs);
}

void Sync::mergeAlbumCopy(const juce::String& path, const Data& copy) {
    std::lock_guard<std::mutex> guard(mutex);
    albumCache[path].merge(copy);
}

Data Sync::cachedAlbum(const juce::String& path) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = albumCache.find(path);
    return it == albumCache.end() ? Data{} : it->second;
}

juce::String Sync::statusFor(const juce::String& path) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = statusByAlbum.find(path);
    return it == statusByAlbum.end() ? juce::String() : it->second;
}

int64_t Sync::dueTimeFor(const juce::String& projectId) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = dueTimes.find(projectId);
    return it == dueTimes.end() ? 0 : it->second;
}

void Sync::requestWrite(const juce::String& projectId, int delayMs) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        dueTimes[projectId] = now() + delayMs;
    }
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync([] {
            if (auto* sync = currentSync.load(); sync != nullptr && !sync->isTimerRunning())
                sync->startTimer(kTickMs);
        });
}

Song Sync::buildSong(const juce::String& projectId, const Link& link) const {
    auto& registry = NoteRegistry::get();
    Song song;
    song.id = projectId;
    song.title = link.song.trim();
    if (song.title.isEmpty()) song.title = "Ohne Titel";
    song.projectNote = registry.getProjectNote(projectId);
    for (const auto& e : registry.snapshot()) {
        if (e.projectId != projectId || e.note.trim().isEmpty()) continue;
        song.channels.push_back({e.name.isNotEmpty() ? e.name : juce::String("Kanal"), e.colour, e.note});
    }
    return song;
}

Sync::NowResult Sync::writeNow(const juce::String& projectId) {
    const auto link = getLink(projectId);
    if (link.path.isEmpty()) return {};
    auto song = buildSong(projectId, link);
    song.time = now();
    {
        std::lock_guard<std::mutex> guard(mutex);
        lastSongs[projectId] = song;
    }
    // The write runs on the worker, behind any write already queued there; the window waits for
    // it a bounded time, since another host may hold the album folder, and learns whether it
    // ended and how. A write that did not end in time still ends later on the worker.
    struct Shared {
        juce::WaitableEvent ended{true};
        std::atomic<bool> begun{false}, albumRead{false}, written{false};
    };
    auto shared = std::make_shared<Shared>();
    queueWrite(link.path, song, [shared] { shared->begun = true; }, [shared](const Outcome& outcome) {
        shared->albumRead = outcome.albumRead;
        shared->written = outcome.written;
        shared->ended.signal();
    });
    NowResult result;
    result.path = link.path;
    result.finished = shared->ended.wait(std::max(0, writeNowWaitMs));
    if (result.finished) {
        result.albumRead = shared->albumRead.load();
        result.written = shared->written.load();
    } else if (!shared->begun.load()) {
        // One worker writes every album: a write of another album, waiting for its own folder,
        // holds this one up although this album's folder may be free.
        std::lock_guard<std::mutex> guard(mutex);
        for (const auto& [table, count] : queuedWrites)
            if (table != link.path) result.behindOtherAlbum = true;
    }
    return result;
}

void Sync::changeListenerCallback(juce::ChangeBroadcaster*) {
    std::vector<std::pair<juce::String, Link>> linked;
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (const auto& [id, link] : links)
            if (link.path.isNotEmpty()) linked.emplace_back(id, link);
    }
    for (const auto& [id, link] : linked) {
        if (refused(id, link)) continue;
        const auto song = buildSong(id, link);
        bool unchanged = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            auto it = lastSongs.find(id);
            unchanged = it != lastSongs.end() && sameContent(it->second, song);
        }
        if (!unchanged) requestWrite(id, kLinkDelayMs);
    }
}

void Sync::timerCallback() {
    const int64_t t = now();
    std::vector<juce::String> due;
    bool idle = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (auto it = dueTimes.begin(); it != dueTimes.end();) {
            if (it->second <= t) {
                due.push_back(it->first);
                it = dueTimes.erase(it);
            } else {
                ++it;
            }
        }
        idle = dueTimes.empty();
    }
    if (idle) stopTimer();
    for (const auto& id : due) {
        const auto link = getLink(id);
        if (link.path.isEmpty() || refused(id, link)) continue;
        const auto entries = NoteRegistry::get().snapshot();
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.projectId == id; }))
            continue;
        auto song = buildSong(id, link);
        {
            std::lock_guard<std::mutex> guard(mutex);
            const auto last = lastSongs.find(id);
            const auto* cached = albumCache[link.path].find(id);
            if (last != lastSongs.end() && sameContent(last->second, song))
                song.time = last->second.time;
            else if (cached != nullptr && sameContent(*cached, song))
                song.time = cached->time;
            else
                song.time = t;
            lastSongs[id] = song;
        }
        queueWrite(link.path, song, {}, {});
    }
}

void Sync::setStatus(const juce::String& path, const juce::String& status, const Data& learned) {
    std::lock_guard<std::mutex> guard(mutex);
    albumCache[path].merge(learned);
    statusByAlbum[path] = status;
}

bool Sync::writeAlbum(const juce::String& path, const Song& song) { return write(path, song).written; }

void Sync::queueWrite(const juce::String& path, const Song& song, std::function<void()> begin,
                      std::function<void(const Outcome&)> done) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++queuedWrites[path];
    }
    pool.addJob([this, path, song, begin = std::move(begin), done = std::move(done)] {
        if (begin) begin();
        const auto outcome = write(path, song);
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (--queuedWrites[path] == 0) queuedWrites.erase(path);
        }
        if (done) done(outcome);
    });
}

Sync::Outcome Sync::write(const juce::String& path, const Song& song) {
    const juce::File table(path);
    const auto sidecar = dataFileFor(table);
    const auto folder = table.getParentDirectory();
    Data local;
    {
        std::lock_guard<std::mutex> guard(mutex);
        local = albumCache[path];
    }

    juce::String status;
    bool written = false, albumRead = false, retry = false;
    if (!path.endsWith(".xlsx") || !juce::File::isAbsolutePath(path)) {
        // A path from a saved project that names no spreadsheet of ours: never touched.
        status = kStatusNotSaved;
    } else if (folder.getFullPathName().isEmpty() || !folder.isDirectory()) {
        status = kStatusFolderMissing;
    } else if (FolderLock lock(folder, kFolderLockMs, stopping); !lock.taken()) {
        status = juce::String::fromUTF8(kStatusFolderBusy);
        retry = true;
    } else {
        const auto read = readSidecar(sidecar, local);
        if (read == SidecarRead::missing && table.exists()) {
            // A table without its sidecar: made by another program, or its sidecar was lost (a
            // synchronised folder that skips hidden files). Regenerating it from what this
            // process knows would drop the songs only the table holds, and retrying cannot
            // change that: the user is told why, once, and no write is tried again until the
            // project's link changes.
            status = juce::String::fromUTF8(kStatusSidecarMissing) + sidecar.getFileName() + " fehlt";
            refuse(song.id, path);
        } else if (read == SidecarRead::unusable) {
            // The sidecar holds songs we could not read (perhaps still arriving): try again later.
            status = kStatusNotSaved;
            retry = true;
        } else {
            albumRead = true;
            local.merge(song);
            const auto json = local.toJson().toStdString();
            const bool sidecarOk = writeAtomically(sidecar, json.data(), json.size());
            const auto nowTime = juce::Time(now());
            const auto workbook = makeXlsx(table.getFileNameWithoutExtension(), local, nowTime);
            const bool tableOk = writeAtomically(table, workbook.getData(), workbook.getSize());
            written = sidecarOk && tableOk;
            status = written ? "Gespeichert " + nowTime.formatted("%H:%M")
                             : juce::String::fromUTF8(sidecarOk ? kStatusTableOpen : kStatusNotSaved);
            retry = !written;
        }
    }
    local.merge(song);  // the cache learns the song also when nothing could be written
    setStatus(path, status, local);
    ++writesDone;
    if (retry && folder.isDirectory())
        requestWrite(song.id, kRetryDelayMs);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync([] { NoteRegistry::get().changes.sendChangeMessage(); });
    return {albumRead, written};
}

void Sync::refuse(const juce::String& projectId, const juce::String& path) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = links.find(projectId);
    if (it != links.end() && it->second.path == path) refusedLinks[projectId] = it->second.time;
}

bool Sync::refused(const juce::String& projectId, const Link& link) const {
    std::lock_guard<std::mutex> guard(mutex);
    const auto it = refusedLinks.find(projectId);
    return it != refusedLinks.end() && it->second == link.time;
}

bool Sync::waitForWorker(int timeoutMs) const {
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    while (pool.getNumJobs() > 0) {
        if (juce::Time::getMillisecondCounter() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace album

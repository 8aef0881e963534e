// The process's one album synchroniser: each open project's link to an album spreadsheet, and the
// debounced writes of the project's song into the album (sidecar JSON merged by song id, then the
// spreadsheet regenerated) on one worker thread. Shared by all instances through
// juce::SharedResourcePointer; the first creates it, the last destroys it.
#pragma once

#include "notes/Album.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace album {

class Sync : public juce::ChangeListener, public juce::Timer {
public:
    struct Link {
        juce::String path;  // the spreadsheet; empty when the project is in no album
        juce::String song;  // title as typed or taken from the host window; may be empty
        int64_t time = 0;   // ms since 1970 of the last change; 0 = never set
    };

    // What a write the window asked for came to, as far as it got while the window waited.
    struct NowResult {
        juce::String path;       // the table written; empty when the project is in no album
        bool finished = false;   // the write ended while the window waited
        bool albumRead = false;  // the album's sidecar was read: the cache holds every song of the album
        bool written = false;    // sidecar and table were both replaced
        // When it did not end: it had not begun, the one worker still busy with another album's
        // write (waiting for that album's folder); false when this album's folder held it up.
        bool behindOtherAlbum = false;
    };

    Sync();
    ~Sync() override;

    Link getLink(const juce::String& projectId) const;
    void setLink(const juce::String& projectId, const juce::String& path, const juce::String& song);
    void restoreLink(const juce::String& projectId, const juce::String& path, const juce::String& song, int64_t time);
    void mergeAlbumCopy(const juce::String& path, const Data& copy);
    Data cachedAlbum(const juce::String& path) const;
    juce::String statusFor(const juce::String& path) const;
    void requestWrite(const juce::String& projectId, int delayMs);
    // Writes the project's song at once, on the worker behind any write queued there, and waits
    // for it at most writeNowWaitMs: another host may hold the album folder.
    NowResult writeNow(const juce::String& projectId);
    Song buildSong(const juce::String& projectId, const Link& link) const;
    bool writeAlbum(const juce::String& path, const Song& song);

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // When the project's next write is due (ms since 1970), or 0 when none is.
    int64_t dueTimeFor(const juce::String& projectId) const;
    // Writes finished by writeAlbum on any thread since construction.
    int finishedWrites() const { return writesDone.load(); }
    // Waits until the worker has no queued or running write; false when it timed out.
    bool waitForWorker(int timeoutMs) const;

    // How long writeNow waits for the worker; tests change it before the window's thread uses it.
    static constexpr int kWriteNowWaitMs = 2000;
    int writeNowWaitMs = kWriteNowWaitMs;

    // The wall clock of links, songs, due times and statuses; tests replace it before any
    // thread uses it.
    std::function<int64_t()> clock = [] { return juce::Time::currentTimeMillis(); };

private:
    struct Outcome {
        bool albumRead = false, written = false;
    };
    Outcome write(const juce::String& path, const Song& song);
    // Queues write() on the worker; there `begin` runs before it and `done` gets its outcome (both
    // may be empty).
    void queueWrite(const juce::String& path, const Song& song, std::function<void()> begin,
                    std::function<void(const Outcome&)> done);
    int64_t now() const { return clock(); }
    void setStatus(const juce::String& path, const juce::String& status, const Data& learned);
    // A write to this link was refused for good: none is tried again while the link stands.
    void refuse(const juce::String& projectId, const juce::String& path);
    bool refused(const juce::String& projectId, const Link& link) const;

    mutable std::mutex mutex;  // the maps only; never held with the registry's or an instance's lock
    std::map<juce::String, Link> links;
    std::map<juce::String, Data> albumCache;
    std::map<juce::String, Song> lastSongs;
    std::map<juce::String, juce::String> statusByAlbum;
    std::map<juce::String, int64_t> dueTimes;
    std::map<juce::String, int64_t> refusedLinks;  // project id -> time of the link that was refused
    std::map<juce::String, int> queuedWrites;  // table -> writes queued or running on the worker
    std::atomic<int> writesDone{0};
    std::atomic<bool> stopping{false};
    juce::ThreadPool pool{1};
};

// The live synchroniser, or null; the posted timer start looks it up here.
extern std::atomic<Sync*> currentSync;

// Two songs have the same content: title, project note and channels (name, colour, note).
bool sameContent(const Song& a, const Song& b);

// Status texts of a write.
inline const char* const kStatusFolderMissing = "Album-Ordner nicht gefunden";
inline const char* const kStatusNotSaved = "Konnte nicht speichern";
// Followed by the sidecar's file name and " fehlt".
inline const char* const kStatusSidecarMissing = "Nicht gespeichert: ";
inline const char* const kStatusFolderBusy = "Album-Ordner gerade belegt. Neuer Versuch gleich";
inline const char* const kStatusTableOpen = "Tabelle gerade geöffnet? Neuer Versuch gleich";

}  // namespace album

#pragma once
// One instance's link to an album table: the write schedule, the background worker that
// reads, merges and writes the two album files, the link block kept in the plug-in's
// state, the remembered last album, and the read-only views of the linked album.
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "horvel/album.h"

namespace horvel::album {

// What the plug-in hands to every tick.
struct SongInput {
    std::string projectName;
    std::string logText;  // the work log as a HORVEL-LOG text
    double timeBeforeLog = 0;
    double budgetSeconds = 0;  // 0: no budget
    int dateFormat = 0;        // 0 DD.MM.YYYY, 1 YYYY-MM-DD, 2 MM/DD/YYYY
};

// The album tab's snapshot.
struct View {
    struct Row {
        std::string title;
        double total = 0;  // seconds
        bool own = false;  // this instance's song
    };
    std::string name, folder, message, songTitle, lastAlbum;
    std::vector<Row> rows;  // natural title order; empty when not linked
    double total = 0;
};

// The album workbook: an album sheet with one row per song and a total, and a work-log
// sheet with every counted entry. created is unix seconds.
std::string MakeXlsx(const std::string& name, const Data& data, double created, int dateFormat);

// album.txt in the user folder, holding the path of the table last linked.
std::string LastAlbumFile(const std::string& folder);
void SaveLastAlbum(const std::string& folder, const std::string& path);

class Sync {
public:
    // Starts the worker thread; throws (as std::thread does) when it cannot.
    using Starter = std::function<std::thread(std::function<void()>)>;

    Sync();
    ~Sync();  // joins a running worker
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // now: steady-clock seconds. 0 linked, 1 a table without album data file, 2 no album at
    // this path, 3 the folder for a new album is missing, 4 the album data file is there but
    // cannot be read (when adding; a new album links and keeps trying). replace: the user
    // chose to replace the file at path (a save dialog asked); its first write may then
    // replace a table without album data, as long as that file is unchanged since.
    int Link(const std::string& path, bool create, double now, bool replace = false);
    // Change check, write schedule and worker start; called about once a second.
    void Tick(double now, const SongInput& input);
    // Ends the link; the song stays in the album files, the song id stays here.
    void Unlink();
    void SetTitle(const std::string& title);
    std::string TablePath() const;
    std::string Message() const;

    // This instance's song from the input (no lock; changed is 0).
    Song MakeOwn(const SongInput& input) const;
    // Identity of a file, to tell whether it changed: device, inode, size, change time.
    struct FileId {
        unsigned long long device = 0, inode = 0, size = 0;
        long long changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const FileId&) const = default;
    };
    // Writes the data file and the table; the status text. retry: try again in 30 s. A table
    // without album data beside it is only replaced when replaceable names the file as it is.
    static std::string WriteFiles(const std::string& path, const Data& data, int dateFormat, bool& retry,
                                  const FileId* replaceable = nullptr);

    // The album link block of the plug-in's state ("" when never linked).
    std::string SaveState() const;
    void LoadState(const std::string& block);

    // The linked album with this instance's current song, as CSV and as the album view.
    std::string Csv(int dateFormat, bool semicolon) const;
    View GetView(const std::string& projectName, const std::string& lastAlbumPath) const;

    // Waits for a running worker (tests, and whoever must see its result at once).
    void WaitForWorker();
    void SetStarter(Starter starter);

private:
    struct Job {
        std::string path;
        Song own;
        Data published;
        int dateFormat = 0;
        bool write = false;
        bool replace = false;
        FileId replaceable;
    };
    void Work(const Job& job);
    Data WithCurrentOwn() const;  // caller holds mutex_

    mutable std::mutex mutex_;
    std::string path_, ownId_, customTitle_, message_;
    Data published_;
    Song lastOwn_;
    bool haveLast_ = false;
    bool forceWrite_ = false;
    bool retry_ = false;
    bool replace_ = false;  // the first write may replace the file named by replaceable_
    FileId replaceable_;
    double due_ = -1;
    double lastWrite_ = -1e9;
    double lastRead_ = -1e9;
    bool busy_ = false;
    std::thread worker_;
    Starter starter_;
};

}  // namespace horvel::album

// The album link of one instance: schedule, worker, link block and views.
#include "horvel/sync.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "horvel/clock.h"
#include "horvel/i18n.h"
#include "horvel/teamfile.h"
#include "horvel/worklog.h"
#include "kv/sys.h"

namespace horvel::album {

using i18n::T;

namespace {

bool endsWithXlsx(const std::string& path) {
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 5);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return tail == ".xlsx";
}

bool anythingAt(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// A table that another program made: something at the path and no album data file beside it.
bool foreignTable(const std::string& path) { return anythingAt(path) && !FileExists(DataFileFor(path)); }

bool identify(const std::string& path, Sync::FileId& id) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_ctim.tv_sec),
          static_cast<long long>(st.st_ctim.tv_nsec)};
    return true;
}

const char* const kDataUnreadable = "The album data file cannot be read - trying again shortly.";

// "Saved %s" and the like, with the time put in; at most max bytes, whole characters.
std::string withTime(const char* format, const std::string& time, size_t max) {
    std::string out;
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            out += time;
            ++c;
        } else {
            out += *c;
        }
    }
    if (out.size() > max) {
        out.resize(max);
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    }
    return out;
}

// One line of a block: up to the next LF or the end; pos moves past it.
std::string takeLine(const std::string& text, size_t& pos) {
    const size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    return line;
}

}  // namespace

std::string LastAlbumFile(const std::string& folder) {
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, "album.txt");
}

void SaveLastAlbum(const std::string& folder, const std::string& path) {
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    teamfile::WriteAtomic(LastAlbumFile(folder), path + "\n");
}

Sync::Sync() : starter_([](std::function<void()> f) { return std::thread(std::move(f)); }) {}

Sync::~Sync() { WaitForWorker(); }

void Sync::WaitForWorker() {
    std::thread t;
    {
        std::lock_guard lock(mutex_);
        t = std::move(worker_);
    }
    if (t.joinable()) t.join();
}

void Sync::SetStarter(Starter starter) {
    std::lock_guard lock(mutex_);
    starter_ = std::move(starter);
}

std::string Sync::TablePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::string Sync::Message() const {
    std::lock_guard lock(mutex_);
    return message_;
}

int Sync::Link(const std::string& path, bool create, double now, bool replace) {
    Data read;
    const ReadResult result = ReadAlbumFile(path, read);
    FileId replaceable;
    bool replacing = false;
    if (result != ReadResult::Read) {
        if (!create) return result == ReadResult::Unreadable ? 4 : FileExists(path) ? 1 : 2;
        if (!FolderExists(path)) return 3;
        // Another program's table is only ever replaced when the user chose to replace it, and
        // then as it is now: a file changed before the first write is refused there.
        if (foreignTable(path)) {
            if (!replace || !identify(path, replaceable)) return 1;
            replacing = true;
        }
    }
    std::lock_guard lock(mutex_);
    if (path != path_) {
        published_ = Data();
        message_.clear();
    }
    replace_ = replacing;
    replaceable_ = replaceable;
    path_ = path;
    if (ownId_.empty()) ownId_ = NewSongId();
    for (const Song& s : read.songs) published_.Merge(s);
    haveLast_ = false;
    forceWrite_ = true;
    due_ = now;
    return 0;
}

Song Sync::MakeOwn(const SongInput& input) const {
    Song s;
    s.id = ownId_;
    s.title = !customTitle_.empty() ? customTitle_ : !input.projectName.empty() ? input.projectName : T("(no name)");
    s.changed = 0;
    s.timeBeforeLog = input.timeBeforeLog;
    s.budgetSeconds = input.budgetSeconds;
    s.log = input.logText;
    return s;
}

void Sync::Tick(double now, const SongInput& input) {
    std::lock_guard lock(mutex_);
    if (path_.empty() || busy_) return;
    // The worker clears busy_ as its last step under this lock, so it has ended.
    if (worker_.joinable()) worker_.join();
    if (retry_) {
        retry_ = false;
        due_ = now + 30;
    }
    Song own = MakeOwn(input);
    if (!haveLast_ || !own.SameContent(lastOwn_)) {
        const Song* stored = nullptr;
        for (const Song& s : published_.songs)
            if (s.id == ownId_) stored = &s;
        if (!haveLast_ && stored && !forceWrite_ && stored->SameContent(own)) {
            lastOwn_ = *stored;  // the album already holds this version
        } else {
            own.changed = clock::Wall();
            lastOwn_ = own;
            if (forceWrite_) due_ = now;
            else if (due_ < 0) due_ = std::max(lastWrite_ + 30, now + 2.5);
        }
        haveLast_ = true;
        forceWrite_ = false;
    }
    const bool write = due_ >= 0 && due_ <= now;
    const double dueBefore = due_, lastWriteBefore = lastWrite_, lastReadBefore = lastRead_;
    if (write) {
        due_ = -1;
        lastWrite_ = now;
    }
    if (!write && now - lastRead_ <= 10) return;
    lastRead_ = now;
    Job job{path_, lastOwn_, published_, input.dateFormat, write, replace_ && write, replaceable_};
    busy_ = true;
    try {
        worker_ = starter_([this, job = std::move(job)] { Work(job); });
    } catch (const std::exception&) {
        // No thread now (the system is short of them): nothing ran, so the write and the
        // read stay due and the next tick tries again.
        busy_ = false;
        due_ = dueBefore;
        lastWrite_ = lastWriteBefore;
        lastRead_ = lastReadBefore;
        if (write) message_ = T("Could not save the album - trying again shortly.");
    }
}

void Sync::Work(const Job& job) {
    Data merged = job.published;
    Data read;
    const ReadResult result = ReadAlbumFile(job.path, read);
    const bool readOk = result == ReadResult::Read;
    for (const Song& s : read.songs) merged.Merge(s);
    std::string message;
    bool retry = false;
    if (job.write) {
        if (result == ReadResult::Unreadable) {
            // Replacing a data file that could not be read would drop the songs only it holds.
            message = T(kDataUnreadable);
            retry = true;
        } else {
            merged.Merge(job.own);
            message = WriteFiles(job.path, merged, job.dateFormat, retry, job.replace ? &job.replaceable : nullptr);
        }
    }
    std::lock_guard lock(mutex_);
    if (path_ == job.path) {
        for (const Song& s : merged.songs) published_.Merge(s);
        if (job.write) {
            message_ = message;
            retry_ = retry;
            // The user's choice to replace a table holds for that one file: once the album is
            // written (or the file was refused) the usual check decides.
            if (job.replace && !retry) replace_ = false;
        } else if (!readOk && message_.empty()) {
            message_ = T(result == ReadResult::Unreadable ? kDataUnreadable : "Album folder not found - is it available?");
        }
    }
    busy_ = false;
}

std::string Sync::WriteFiles(const std::string& path, const Data& data, int dateFormat, bool& retry,
                             const FileId* replaceable) {
    retry = false;
    if (!FolderExists(path)) return T("Album folder not found - is it available?");
    // The path can come from a loaded project: only a workbook of our own, or none yet, is
    // ever replaced, or the one file the user chose to replace, unchanged since.
    const std::string dataFile = DataFileFor(path);
    FileId current{};
    const bool chosen = replaceable && identify(path, current) && current == *replaceable;
    if (!endsWithXlsx(path) || (foreignTable(path) && !chosen)) return T("THIS TABLE WAS NOT MADE BY HORVEL");
    const bool okData = teamfile::WriteAtomic(dataFile, data.Serialize());
    const double wall = clock::Wall();
    const bool okTable = teamfile::WriteAtomic(path, MakeXlsx(NameOf(path), data, wall, dateFormat));
    if (okData && okTable) return withTime(T("Saved %s"), WorkLog::LocalTime(wall), 127);
    retry = true;
    return okData ? T("Table open in Excel? Trying again shortly.") : T("Could not save the album - trying again shortly.");
}

void Sync::Unlink() {
    std::lock_guard lock(mutex_);
    path_.clear();
    replace_ = false;
    message_.clear();
    published_ = Data();
    haveLast_ = false;
    due_ = -1;
}

void Sync::SetTitle(const std::string& title) {
    std::string t = title;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::lock_guard lock(mutex_);
    customTitle_ = t;
}

std::string Sync::SaveState() const {
    std::lock_guard lock(mutex_);
    if (path_.empty() && ownId_.empty()) return "";
    return "ALBUMLINK 1\n" + Data::Escape(path_) + "\n" + Data::Escape(ownId_) + "\n" + Data::Escape(customTitle_) +
           "\n" + published_.Serialize();
}

void Sync::LoadState(const std::string& block) {
    std::lock_guard lock(mutex_);
    path_.clear();
    replace_ = false;
    customTitle_.clear();
    message_.clear();
    published_ = Data();
    haveLast_ = false;
    due_ = -1;
    lastRead_ = -1e9;
    if (block.rfind("ALBUMLINK 1\n", 0) != 0) {
        ownId_.clear();
        return;
    }
    size_t pos = 12;
    path_ = Data::Unescape(takeLine(block, pos));
    ownId_ = Data::Unescape(takeLine(block, pos));
    customTitle_ = Data::Unescape(takeLine(block, pos));
    if (!path_.empty()) published_ = Data::Parse(block.substr(pos));
    if (ownId_.empty()) ownId_ = NewSongId();
}

Data Sync::WithCurrentOwn() const {
    Data d = published_;
    if (haveLast_) {
        Song own = lastOwn_;
        own.changed = 1e300;
        d.Merge(own);
    }
    return d;
}

std::string Sync::Csv(int dateFormat, bool semicolon) const {
    std::lock_guard lock(mutex_);
    return MakeCsv(WithCurrentOwn(), dateFormat, semicolon);
}

View Sync::GetView(const std::string& projectName, const std::string& lastAlbumPath) const {
    std::lock_guard lock(mutex_);
    View v;
    if (!lastAlbumPath.empty()) v.lastAlbum = NameOf(lastAlbumPath);
    if (path_.empty()) return v;
    v.name = NameOf(path_);
    v.folder = FolderLabel(path_);
    v.message = message_;
    v.songTitle = !customTitle_.empty() ? customTitle_ : projectName;
    for (const Song& s : WithCurrentOwn().Sorted()) {
        const double total = Summarize(s).total;
        v.rows.push_back({s.title, total, s.id == ownId_});
        v.total += total;
    }
    return v;
}

}  // namespace horvel::album

// The engine's loader behind the plug-in folder check.
#include "pc/load_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "kv/sys.h"
#include "pc/scanner.h"

namespace pc {

namespace {

std::string Resolved(const std::string& path) {
    if (path.empty()) return {};
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool Below(const std::string& file, std::string dir) {
    if (file.empty() || dir.empty()) return false;
    if (dir.back() != '/') dir += '/';
    return file.size() > dir.size() && file.compare(0, dir.size(), dir) == 0;
}

// The absolute path as written, or empty when it holds "." or ".." (which could step through a
// linked folder to somewhere else).
std::string Plain(const std::string& path) {
    const std::filesystem::path p(path);
    if (!p.is_absolute()) return {};
    for (const auto& part : p)
        if (part == "." || part == "..") return {};
    return p.string();
}

}  // namespace

bool InsideFolders(const std::string& path, const std::vector<std::string>& folders) {
    const std::string file = Resolved(path);
    if (file.empty()) return false;
    // An entry named inside a folder passes too, so a bundle the user linked into a folder (as
    // the scanner lists it) loads; a path with "." or ".." takes this way never.
    const std::string named = Plain(path);
    for (const std::string& f : folders)
        if (Below(file, Resolved(f)) || Below(named, std::filesystem::path(f).lexically_normal().string())) return true;
    return false;
}

namespace {

std::string RememberedFile() {
    const std::string folder = kv::sys::productFolder("KV Vantor", kv::sys::HomeRule::EnvThenAccount);
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, "plugin-folders.txt");
}

bool Absolute(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

std::vector<std::string> ReadFolders(const std::string& file) {
    std::vector<std::string> out;
    std::string text, error;
    if (file.empty() || !kv::sys::readFile(file, text, error)) return out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (Absolute(line)) out.push_back(line);
    return out;
}

// The folders of `folders` that `kept` lacks, each once.
std::vector<std::string> Missing(const std::vector<std::string>& folders, const std::vector<std::string>& kept) {
    std::vector<std::string> out;
    for (const std::string& f : folders)
        if (Absolute(f) && f.find('\n') == std::string::npos && std::find(kept.begin(), kept.end(), f) == kept.end() &&
            std::find(out.begin(), out.end(), f) == out.end())
            out.push_back(f);
    return out;
}

// What tells a live holder of the lock: the lock file's times, which a merging host touches
// while it holds the lock, and the list, which every merge that writes replaces (hosts that
// touch nothing still show life that way). Read through a descriptor opened for this look, so
// that a network folder shows the times as they are now.
using Stamp = std::array<long long, 10>;
Stamp StampOf(int lockFd, const std::string& list) {
    Stamp s{};
    struct stat st {};
    if (::fstat(lockFd, &st) == 0)
        s = {static_cast<long long>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
             st.st_ctim.tv_nsec};
    if (::stat(list.c_str(), &st) == 0) {
        s[5] = static_cast<long long>(st.st_ino);
        s[6] = st.st_mtim.tv_sec;
        s[7] = st.st_mtim.tv_nsec;
        s[8] = st.st_ctim.tv_sec;
        s[9] = st.st_ctim.tv_nsec;
    }
    return s;
}

// While a merge holds the lock, a thread of its own touches the lock file's times every
// kFolderBeatSeconds: the merge's own write may wait seconds on the disk, the beat goes on.
class Heartbeat {
public:
    explicit Heartbeat(int fd) : fd_(fd) {
        ::futimens(fd_, nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;
    ~Heartbeat() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        const auto beat = std::chrono::duration<double>(kFolderBeatSeconds);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, beat, [this] { return stop_; })) ::futimens(fd_, nullptr);
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::vector<std::string> PathFolders() {
    std::vector<std::string> out;
    for (const char* variable : {"VST3_PATH", "CLAP_PATH"})
        for (std::string& f : SearchPath(variable))
            if (Absolute(f)) out.push_back(std::move(f));
    return out;
}

std::vector<std::string> RememberedFolders() { return ReadFolders(RememberedFile()); }

FolderKeeper::State FolderKeeper::Start(std::vector<std::string> folders, double now) {
    folders_ = std::move(folders);
    error_.clear();
    started_ = lastChange_ = now;
    stamp_ = {};
    state_ = State::kPending;
    return Try(now);
}

FolderKeeper::State FolderKeeper::Tick(double now) { return state_ == State::kPending ? Try(now) : state_; }

FolderKeeper::State FolderKeeper::Fail(std::string error) {
    error_ = std::move(error);
    return state_ = State::kFailed;
}

FolderKeeper::State FolderKeeper::Try(double now) {
    const std::string file = RememberedFile();
    if (file.empty()) return Fail("No settings folder to keep the plug-in folders in");
    // Nearly every scan finds its folders kept already; the list is only ever replaced whole,
    // so this read needs no lock.
    if (Missing(folders_, ReadFolders(file)).empty()) return state_ = State::kKept;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Another host may be merging its own folders right now: read, merge and replace under
    // the lock, so neither writes a list read before the other's went in. The list itself is
    // replaced by a rename, so its own inode cannot carry the lock.
    const std::string lockPath = kv::sys::joinPath(folder, "plugin-folders.lock");
    const Fd lock{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
    if (lock.fd < 0) return Fail("Cannot open " + lockPath + ": " + std::strerror(errno));
    bool locked = false;
    for (;;) {
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno == EINTR) continue;
        // A file system that keeps no locks at all is merged unlocked.
        if (errno == ENOLCK || errno == EOPNOTSUPP) break;
        if (errno != EWOULDBLOCK) return Fail("Cannot lock " + lockPath + ": " + std::strerror(errno));
        if (const Stamp stamp = StampOf(lock.fd, file); stamp != stamp_) {
            stamp_ = stamp;
            lastChange_ = now;
        }
        if (now - lastChange_ >= kFolderStaleSeconds)
            return Fail("Another program has kept " + lockPath + " locked for " +
                        std::to_string(int(kFolderStaleSeconds)) +
                        " s without a sign of life; the plug-in folders were not kept");
        if (now - started_ >= kFolderGiveUpSeconds)
            return Fail("Another program has kept " + lockPath + " locked for " +
                        std::to_string(int(kFolderGiveUpSeconds)) + " s; the plug-in folders were not kept");
        return state_ = State::kPending;
    }
    std::optional<Heartbeat> beat;
    if (locked) beat.emplace(lock.fd);
    std::vector<std::string> kept = ReadFolders(file);
    const std::vector<std::string> added = Missing(folders_, kept);
    if (added.empty()) return state_ = State::kKept;
    kept.insert(kept.end(), added.begin(), added.end());
    std::string text;
    for (const std::string& f : kept) text += f + "\n";
    std::string error;
    const bool written = writer_ ? writer_(file, text, error) : kv::sys::writeFileAtomically(file, text, error);
    return written ? state_ = State::kKept : Fail(std::move(error));
}

bool RememberFolders(const std::vector<std::string>& folders, std::string& error) {
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    FolderKeeper keeper;
    keeper.Start(folders, now());
    while (keeper.state() == FolderKeeper::State::kPending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        keeper.Tick(now());
    }
    error = keeper.error();
    return keeper.state() == FolderKeeper::State::kKept;
}

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders = Vst3Folders();
    for (std::string& f : ClapFolders()) folders.push_back(std::move(f));
    for (std::string& f : RememberedFolders()) folders.push_back(std::move(f));
    return folders;
}

LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    if ((ref.format == kVst3 || ref.format == kClap) && !InsideFolders(ref.path, PluginFolders()))
        return {nullptr, kOutsideFoldersError};
    return LoadPlugin(ref, sampleRate, maxBlock, channels);
}

}  // namespace pc

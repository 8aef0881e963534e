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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

// A merge holds the lock for a read and an atomic write; a lock held this long while the list
// stays as it is means its holder hangs or is gone, and a scan must not stall the host's main
// thread for longer.
constexpr std::chrono::seconds kRememberLockWait{2};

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

// Every merge that writes replaces the list with a new file.
using Stamp = std::array<long long, 5>;
Stamp StampOf(const std::string& list) {
    struct stat st {};
    if (::stat(list.c_str(), &st) != 0) return {};
    return {static_cast<long long>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

// An exclusive flock on the lock file beside the list, held while it lives. The list itself is
// replaced by a rename, so its own inode cannot carry the lock.
class ListLock {
public:
    ListLock() = default;
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    ~ListLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    // False with the reason when the lock file cannot be opened or the lock stays busy while
    // the list at `list` does not change for kRememberLockWait (a hung host, or a lock a
    // network folder kept after its holder died); a lock that keeps passing between live hosts
    // is waited for. A file system that keeps no locks at all is merged unlocked.
    bool Take(const std::string& path, const std::string& list, std::string& error) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = "Cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + kRememberLockWait;
        Stamp last = StampOf(list);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
            if (errno != EWOULDBLOCK) {
                error = "Cannot lock " + path + ": " + std::strerror(errno);
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (const Stamp stamp = StampOf(list); stamp != last) {
                last = stamp;
                deadline = now + kRememberLockWait;
            } else if (now >= deadline) {
                error = "Another program has kept " + path + " locked for " +
                        std::to_string(kRememberLockWait.count()) +
                        " s without changing the list; the plug-in folders were not kept";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    int fd_ = -1;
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

bool RememberFolders(const std::vector<std::string>& folders, std::string& error) {
    const std::string file = RememberedFile();
    if (file.empty()) {
        error = "No settings folder to keep the plug-in folders in";
        return false;
    }
    // Nearly every scan finds its folders kept already; the list is only ever replaced whole,
    // so this read needs no lock.
    if (Missing(folders, ReadFolders(file)).empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // Another host may be merging its own folders right now: read, merge and replace under
    // the lock, so neither writes a list read before the other's went in.
    ListLock lock;
    if (!lock.Take(kv::sys::joinPath(std::filesystem::path(file).parent_path().string(), "plugin-folders.lock"), file,
                   error))
        return false;
    std::vector<std::string> kept = ReadFolders(file);
    const std::vector<std::string> added = Missing(folders, kept);
    if (added.empty()) return true;
    kept.insert(kept.end(), added.begin(), added.end());
    std::string text;
    for (const std::string& f : kept) text += f + "\n";
    return kv::sys::writeFileAtomically(file, text, error);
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

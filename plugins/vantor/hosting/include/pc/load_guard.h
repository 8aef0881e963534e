#pragma once
// A project can name any file as a VST3 or CLAP path, and loading it runs its code inside the
// DAW. The engine's loader therefore loads such a reference only when its file, links
// resolved, lies inside a plug-in folder: the standard ones, those VST3_PATH and CLAP_PATH
// name now, and every folder they named when an earlier scan ran, so that a project saved
// then still loads in a session started without them. Main thread.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"

namespace pc {

inline constexpr const char* kOutsideFoldersError = "Plugin is outside the plug-in folders";

// True when path, links resolved, lies below one of the folders (each resolved too). A path
// that does not resolve lies nowhere.
bool InsideFolders(const std::string& path, const std::vector<std::string>& folders);

// The absolute folders VST3_PATH and CLAP_PATH name now.
std::vector<std::string> PathFolders();
// The folders kept by RememberFolders, from "<settings>/Kelvane Audio/KV Vantor/plugin-folders.txt"
// (one absolute folder a line; other lines are skipped). None when there is no such file.
std::vector<std::string> RememberedFolders();
// Keeps the absolute folders not yet kept in that file (written whole, through a rename), and
// never waits for it: the scan calls Start with PathFolders on the host's main thread and Tick
// on its later idle ticks. Hosts scanning at the same time each keep their folders: a merge
// holds an exclusive flock on "plugin-folders.lock" beside the list, and Start and Tick only
// ever try that lock without waiting. While another host holds it the keeper stays pending
// and watches a stamp: a merging host touches the lock file's times every kFolderBeatSeconds
// from a thread of its own, so a holder whose write waits seconds on a busy disk still shows
// it lives, and a pid, meaningless on a network home folder, is never used. The keeper gives
// up when neither the lock file's times nor the list change for kFolderStaleSeconds (a hung
// host, or a lock a network folder kept after its holder died), or after kFolderGiveUpSeconds
// in all. Folders kept already need neither the lock nor a write. Times are seconds of the
// caller's steady clock; one keeper per caller, main thread.
inline constexpr double kFolderBeatSeconds = 0.25;
inline constexpr double kFolderStaleSeconds = 10;
inline constexpr double kFolderGiveUpSeconds = 60;

class FolderKeeper {
public:
    enum class State {
        kIdle,     // never started
        kPending,  // another host holds the lock; Tick tries again
        kKept,     // every folder is in the list
        kFailed,   // not kept, error() says why; the list is unchanged
    };
    // The list's writer while the lock is held.
    using Writer = std::function<bool(const std::string& path, const std::string& text, std::string& error)>;

    // Starts keeping `folders` (any earlier keeping is forgotten) with one try at `now`.
    State Start(std::vector<std::string> folders, double now);
    // One more try while pending; otherwise answers the state as it is.
    State Tick(double now);
    State state() const { return state_; }
    const std::string& error() const { return error_; }
    // kv::sys::writeFileAtomically unless a test sets another.
    void SetWriter(Writer writer) { writer_ = std::move(writer); }

private:
    State Try(double now);
    State Fail(std::string error);

    std::vector<std::string> folders_;
    State state_ = State::kIdle;
    std::string error_;
    Writer writer_;
    double started_ = 0, lastChange_ = 0;
    std::array<long long, 10> stamp_{};
};

// The waiting form of FolderKeeper, for tools and tests, never a host's main thread: tries
// again every few milliseconds of the steady clock until the folders are kept or the keeper
// gives up. False with the reason then or when the file cannot be written.
bool RememberFolders(const std::vector<std::string>& folders, std::string& error);
// The folders a reference may load from: those the scanner searches now (the VST3 folders,
// then the CLAP folders), then the remembered ones.
std::vector<std::string> PluginFolders();

// LoadPlugin for references inside PluginFolders (Audio Units have no file and always pass);
// any other VST3 or CLAP reference is refused with kOutsideFoldersError without being opened.
LoadResult GuardedLoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

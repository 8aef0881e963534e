/*
 * Works out which X server a window belongs to by looking at the sockets this process has open and
 * asking the caller's test about each candidate name. Display names and socket paths are reduced
 * to a plain number by the same parser, which is what makes them comparable. The list of
 * connections is passed into the choice as an argument, and no state is kept between calls.
 */
#include "HostDisplay.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace parvane {

namespace {

constexpr const char* kSocketPrefix = "/tmp/.X11-unix/X";

// N of "N" or "N.S"; -1 otherwise.
int displayNumberAt(const std::string& s, size_t at) {
    size_t end = at;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // No digits means no number. Six digits at most keep atoi within int, so "1234567" is refused.
    if (end == at || end - at > 6) return -1;
    if (end < s.size() && s[end] != '.') return -1;
    return std::atoi(s.c_str() + at);
}

}  // namespace

int localDisplayNumber(const std::string& name) {
    if (name.rfind(":", 0) == 0) return displayNumberAt(name, 1);
    if (name.rfind("unix:", 0) == 0) return displayNumberAt(name, 5);
    return -1;
}

std::vector<int> localDisplaysConnected() {
    std::vector<int> found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return found;
    const size_t prefix = std::strlen(kSocketPrefix);
    while (const dirent* e = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which aren't numbers, and the descriptor opendir itself holds.
        if (end == e->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
            continue;
        // An unnamed peer reports a length that covers only the family, which gives zero path
        // bytes and an empty path.
        const size_t pathBytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        std::string path(peer.sun_path, std::min(pathBytes, sizeof peer.sun_path));
        if (!path.empty() && path[0] == '\0') path.erase(0, 1);  // the abstract name
        path = path.c_str();                                       // a path ends at its NUL
        if (path.size() <= prefix || path.compare(0, prefix, kSocketPrefix) != 0) continue;
        const int n = displayNumberAt(path, prefix);
        // The parser accepts "0.1" as display and screen, but a socket's name has no screen part,
        // so a dot rules it out.
        if (n >= 0 && path.find('.', prefix) == std::string::npos) found.push_back(n);
    }
    closedir(fds);
    // Several connections to one server give the same number repeatedly, and unique drops only
    // neighbours, so the sort comes first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string chooseDisplay(const char* display, const std::vector<int>& connected,
                          const std::function<bool(const std::string&)>& holdsWindow) {
    const std::string named = display != nullptr ? display : "";
    const int namedNumber = localDisplayNumber(named);
    // With connected {1}, ":0" is passed over and ":1" tried, while ":1.0" is tried as named. A
    // name without a local number can't be checked against the list and is tried too.
    const bool namedIsTheHosts = connected.empty() || namedNumber < 0 ||
                                 std::find(connected.begin(), connected.end(), namedNumber) != connected.end();
    if (!named.empty() && namedIsTheHosts && holdsWindow(named)) return named;
    for (int n : connected) {
        if (n == namedNumber && namedIsTheHosts) continue;  // tried as DISPLAY
        const std::string name = ":" + std::to_string(n);
        if (holdsWindow(name)) return name;
    }
    return {};
}

}  // namespace parvane

/*
 * Replaces whole files and reads them back, reporting failure as false with a message in the
 * caller's error string. A write goes to a temporary file beside the target, is flushed to disk,
 * gets its mode and is then renamed over the target, so the target's name leads to the old
 * contents or the new ones, not to half of either. The temporary shares the target's folder
 * because rename cannot cross file systems.
 */
#include "kv/sys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kv::sys {

namespace {
// Read without umask(2), which would briefly change the mask for every thread.
mode_t processUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
    // Reached when the status file cannot be opened or has no Umask line.
    return 022;
}
}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error) {
    std::string folder = ".";
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    if (auto slash = path.rfind('/'); slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string tmpl = joinPath(folder, "." + base + ".XXXXXX");
    // mkstemp overwrites the X's in place, so tmpl holds the real file name from here on.
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        error = "Cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take only part of the data, so p and left move on by what it accepted.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "Cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmpl.c_str());
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmpl.c_str());
        return false;
    }
    // mkstemp creates 0600; the replacement gets the mode a plain create would give it.
    ::chmod(tmpl.c_str(), 0666 & ~processUmask());
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        error = "Cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmpl.c_str());
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets failbit on ss and leaves in alone, so it counts as a successful read of
    // nothing.
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    data = ss.str();
    return true;
}

}  // namespace kv::sys

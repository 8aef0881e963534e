// kv-parvane-preview: the notes page of one saved DAW project, for file managers and scripts.
//   kv-parvane-preview PROJECT          writes the page (UTF-8 HTML) to standard output
//   kv-parvane-preview --show PROJECT   writes it to a private file and opens it in the browser
// An unreadable project still gives a page that names the problem, so both forms exit 0 for it;
// a file larger than 1 GB is no project and is refused unread with exit 1.
#include "notes/QuickLookHtml.h"

#include <kv/sys.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

int usage() {
    std::fputs("usage: kv-parvane-preview PROJECT\n"
               "       kv-parvane-preview --show PROJECT\n",
               stderr);
    return 2;
}

// The page, or false for a file larger than any project (refused unread: projects are read whole
// into memory, and a page saying so would pass for a preview).
bool pageBytes(const char* path, std::string& page) {
    // The path's bytes are UTF-8 on this system; JUCE's File takes them unchanged.
    const juce::File project(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path)));
    const auto report = dawnotes::readProjectFile(project);
    if (report.tooLarge) {
        std::fprintf(stderr, "kv-parvane-preview: %s is larger than 1 GB: no project\n", path);
        return false;
    }
    page = quicklook::htmlForReport(report, project.getFileNameWithoutExtension()).toStdString();
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new file only this user can read, never one that was there before (another user could have
// planted a link in a shared temporary folder).
std::string writePrivatePage(const std::string& bytes, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime != nullptr && runtime[0] == '/') ? runtime : "";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "kv-parvane-preview-%08x%08x.html", random(), random());
        const std::string path = folder.empty() ? kv::sys::tempPath(name) : kv::sys::joinPath(folder, name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = path + ": " + std::strerror(errno);
            return {};
        }
        ::fchmod(fd, 0600);  // the umask may only take bits away, but be explicit
        const bool ok = writeAll(fd, bytes);
        const bool closed = ::close(fd) == 0;
        if (!ok || !closed) {
            error = path + ": " + std::strerror(errno);
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    error = "no free file name in " + (folder.empty() ? kv::sys::tempPath("") : folder);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string page;
    if (argc == 2 && std::strcmp(argv[1], "--show") != 0) {
        if (!pageBytes(argv[1], page))
            return 1;
        if (!writeAll(STDOUT_FILENO, page)) {
            std::fprintf(stderr, "kv-parvane-preview: cannot write the page: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--show") == 0) {
        if (!pageBytes(argv[2], page))
            return 1;
        std::string error;
        const std::string file = writePrivatePage(page, error);
        if (file.empty()) {
            std::fprintf(stderr, "kv-parvane-preview: cannot write the page: %s\n", error.c_str());
            return 1;
        }
        if (!kv::sys::openWithDesktop(file)) {
            std::fprintf(stderr, "kv-parvane-preview: cannot start xdg-open for %s\n", file.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}

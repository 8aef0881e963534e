/*
 * Splits a command line into tokens and either renders files to a picture or page without a
 * window, or brings them into a window, which may belong to a reader already running. In the
 * second case a later start makes its paths absolute, sends the line over a Unix socket and waits
 * for a one-byte answer. The listener's thread receives it and posts the text to the message
 * thread, where a Session can load it. Both ends derive the address from socketPath() and rely on
 * the same greeting line, so changes to either must reach both.
 */
#include "CommandLine.h"

#include "ReaderComponent.h"
#include "notes/Album.h"
#include "notes/QuickLookHtml.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace reader {

juce::StringArray tokens(const juce::String& commandLine, bool trimEach) {
    juce::StringArray raw;
    // The quotes stay on the tokens here and are taken off below: --search "zwei Worte" arrives as
    // two tokens, the second still quoted. Blanks in a row give empty tokens, which the loop drops
    // along with a bare "".
    raw.addTokens(commandLine, " \t\r\n", "\"");
    juce::StringArray out;
    for (auto t : raw) {
        if (trimEach) t = t.trim();
        if (t.startsWithChar('"') || t.startsWithChar('\'')) {
            t = t.substring(1);
            if (t.endsWithChar('"') || t.endsWithChar('\'')) t = t.dropLastCharacters(1);
        }
        if (t.trim().isEmpty()) continue;
        out.add(t);
    }
    return out;
}

bool isHeadless(const juce::StringArray& t) {
    // runHtml reads t[1] and t[2] without a count check of its own, and runSnapshot takes the last
    // token as its output, so both depend on these sizes.
    return (t.size() >= 3 && t[0] == "--snapshot") || (t.size() == 3 && t[0] == "--html");
}

void keepOffDisplays() {
    // Xlib refuses a display name without a colon before it opens any socket, so JUCE finds no X
    // server and draws offscreen, as it does on a machine without one. Unset or empty, JUCE would
    // open ":0": the desktop's server, which may go away under a run from a shell or a timer.
    ::setenv("DISPLAY", "kv-parvane-reader-draws-offscreen", 1);
}

namespace {
// getChildFile returns an absolute token as it is; only a relative one is joined to cwd.
juce::File resolve(const juce::File& cwd, const juce::String& token) { return cwd.getChildFile(token); }

// Temporary file beside target, then a rename: the old output stays until the new one is whole.
bool writeReplacing(const juce::File& target, const void* data, size_t size, juce::String& error) {
    if (album::writeAtomically(target, data, size)) return true;
    error = "kann nicht schreiben: " + target.getFullPathName();
    return false;
}
juce::String tooLarge(const juce::File& project) {
    // The literal is split after \x9f because the e that follows is a hex digit and would be read
    // as part of the escape.
    return juce::String::fromUTF8("gr\xc3\xb6\xc3\x9f" "er als 1 GB, also kein Projekt: ") + project.getFullPathName();
}
}  // namespace

int runSnapshot(const juce::StringArray& t, const juce::File& cwd, juce::String& error) {
    juce::String search;
    juce::Array<juce::File> items;
    for (int i = 1; i < t.size() - 1; ++i) {
        // --search counts as an option only when a value stands between it and the output. In
        // "--snapshot a.cpr --search Bass out.png" i is 2 and 3 < 4, so Bass becomes the search
        // and the loop goes on behind it.
        if (t[i] == "--search" && i + 1 < t.size() - 1) {
            search = t[++i];
            continue;
        }
        items.add(resolve(cwd, t[i]));
    }
    const auto out = resolve(cwd, t[t.size() - 1]);
    for (const auto& f : items)
        if (f == out) {
            error = "die Ausgabe ist eine der Eingaben: " + out.getFullPathName();
            return 1;
        }
    ReaderComponent reader;
    reader.load(items, false);
    // Too large files were refused unread; a picture of that would claim a page was made.
    for (const auto& song : reader.loadedSongs())
        if (song.report.tooLarge) {
            error = tooLarge(song.file);
            return 1;
        }
    if (search.isNotEmpty()) {
        // No change message is sent, so the filter is applied by a direct call before the picture
        // is drawn.
        reader.getSearchBox().setText(search, juce::dontSendNotification);
        reader.applyFilter();
    }
    const auto image = reader.createComponentSnapshot(reader.getLocalBounds(), true, 2.0f);
    // The picture is encoded in memory first, so a failed encoding leaves an existing output
    // untouched.
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream(image, png)) {
        error = "PNG konnte nicht erzeugt werden";
        return 1;
    }
    return writeReplacing(out, png.getData(), png.getDataSize(), error) ? 0 : 1;
}

int runHtml(const juce::StringArray& t, const juce::File& cwd, juce::String& error) {
    const auto project = resolve(cwd, t[1]);
    const auto out = resolve(cwd, t[2]);
    if (project == out) {
        error = "die Ausgabe ist die Eingabe: " + out.getFullPathName();
        return 1;
    }
    const auto report = dawnotes::readProjectFile(project);
    if (report.tooLarge) {
        error = tooLarge(project);
        return 1;
    }
    const auto page = album::toCrlf(quicklook::htmlForReport(report, project.getFileNameWithoutExtension()));
    return writeReplacing(out, page.toRawUTF8(), page.getNumBytesAsUTF8(), error) ? 0 : 1;
}

// Paths are resolved here because the running reader may have another working folder. The quotes
// keep blanks together until tokens() removes them: "Lied 1.cpr" started in /m travels as "/m/Lied
// 1.cpr".
juce::String handOverLine(const juce::StringArray& t, const juce::File& cwd) {
    juce::StringArray parts;
    for (const auto& token : t)
        parts.add((token.startsWithChar('-') ? token : resolve(cwd, token).getFullPathName()).quoted());
    return parts.joinIntoString(" ");
}

void Session::openFiles(const juce::StringArray& items, bool append) {
    juce::Array<juce::File> files;
    for (const auto& item : items)
        if (!item.startsWithChar('-')) files.add(resolve(cwd, item));
    // A line with options only ends here, so what is shown stays even when append is false.
    if (files.isEmpty() || reader == nullptr) return;
    reader->load(files, append);
}

bool Session::anotherInstanceStarted(const juce::String& commandLine) {
    const auto t = tokens(commandLine, false);
    if (reader == nullptr) {
        pending.addArray(t);
        return false;
    }
    // A load at 10000 and a start at 12999 differ by 2999, so the files are added; at 13000 they
    // replace what is shown.
    const bool append = juce::uint32(reader->clock() - reader->getLastLoadTime()) < 3000u;
    openFiles(t, append);
    return true;
}

juce::String socketPath() {
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (runtime.startsWithChar('/') && juce::File(runtime).isDirectory())
        return juce::File(runtime).getChildFile("kv-parvane-reader.sock").getFullPathName();
    const auto dir = "/tmp/kv-parvane-reader-" + juce::String(int(getuid()));
    ::mkdir(dir.toRawUTF8(), 0700);
    // The result of mkdir is ignored because the folder may already exist; this check decides for
    // both cases. lstat does not follow links, so a symbolic link is refused, as is a folder of
    // another user or one with group or other bits: 0750 & 0077 leaves 0050.
    struct stat st {};
    if (::lstat(dir.toRawUTF8(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) return {};
    return dir + "/socket";
}

namespace {
int connectTo(const juce::String& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps room for the terminating zero: with the 108 bytes of sun_path on Linux, 107 fit
    // and 108 are refused. The strcpy below depends on it.
    if (path.isEmpty() || size_t(path.getNumBytesAsUTF8()) >= sizeof(addr.sun_path)) return -1;
    std::strcpy(addr.sun_path, path.toRawUTF8());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

namespace {
// Every hand-over starts with this line, so that an empty command line still reaches the reader.
const char* const kHello = "kv-parvane-reader 1\n";
}  // namespace

bool sendToRunningInstance(const juce::String& commandLine) {
    const auto message = kHello + commandLine;
    const size_t n = message.getNumBytesAsUTF8();
    if (n > InstanceListener::kMaxMessage) return false;
    const int fd = connectTo(socketPath());
    if (fd < 0) return false;
    const char* p = message.toRawUTF8();
    size_t sent = 0;
    while (sent < n) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a reader that
        // has gone away into an error instead of a SIGPIPE that would end this process.
        const ssize_t k = ::send(fd, p + sent, n - sent, MSG_NOSIGNAL);
        if (k <= 0) break;
        sent += size_t(k);
    }
    ::shutdown(fd, SHUT_WR);
    // The shutdown above marks the end of the message. The listener reads up to that mark before
    // it answers, so without it both sides would wait for each other.
    char ack = 0;
    const bool ok = sent == n && ::recv(fd, &ack, 1, 0) == 1 && ack == '1';  // the reader took it
    ::close(fd);
    return ok;
}

struct InstanceListener::Impl : juce::Thread {
    Impl() : juce::Thread("parvane-instance") {}
    int fd = -1;
    juce::String path;
    std::function<void(const juce::String&)> onMessage;

    void run() override {
        while (!threadShouldExit()) {
            // The 200 ms limit brings the loop back to threadShouldExit() even when nobody
            // connects.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ucred cred{};
            socklen_t len = sizeof(cred);
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
                ::close(c);
                continue;
            }
            // Connections are served one at a time, so a peer that goes silent for 2 seconds is
            // dropped instead of holding up the others.
            timeval tv{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            std::string msg;
            char buf[4096];
            bool ok = true;
            for (;;) {
                const ssize_t k = ::recv(c, buf, sizeof(buf), 0);
                if (k == 0) break;
                if (k < 0 || msg.size() + size_t(k) > kMaxMessage) { ok = false; break; }
                msg.append(buf, size_t(k));
            }
            if (ok && msg.rfind(kHello, 0) == 0) {  // a probe of a starting reader sends nothing
                ::send(c, "1", 1, MSG_NOSIGNAL);
                auto text = dawnotes::textFromBytes(msg.data() + std::strlen(kHello), msg.size() - std::strlen(kHello));
                // The lambda gets its own copy of the callback, as it may run after this object is
                // gone. The answer is already sent by then: it says that the text was taken, not
                // that files are open.
                auto cb = onMessage;
                juce::MessageManager::callAsync([cb, text] { cb(text); });
            }
            ::close(c);
        }
    }
};

std::unique_ptr<InstanceListener> InstanceListener::start(std::function<void(const juce::String&)> onMessage, juce::String& error) {
    auto impl = std::make_unique<Impl>();
    impl->path = socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (impl->path.isEmpty() || size_t(impl->path.getNumBytesAsUTF8()) >= sizeof(addr.sun_path)) {
        error = juce::String::fromUTF8("kein Ort f\xc3\xbcr den Socket");
        return nullptr;
    }
    std::strcpy(addr.sun_path, impl->path.toRawUTF8());
    impl->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->fd < 0) { error = std::strerror(errno); return nullptr; }
    // A socket file without a listener is left over from a reader that ended without cleaning up.
    if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // probe is 0 or more when a reader answers, -1 when nobody does and -2 when bind failed
        // for another reason. Only -1 removes the socket file and binds again; the other two give
        // up and leave the file alone.
        const int probe = errno == EADDRINUSE ? connectTo(impl->path) : -2;
        if (probe >= 0) ::close(probe);
        else if (probe == -1) ::unlink(addr.sun_path);
        if (probe != -1 || ::bind(impl->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            error = std::strerror(errno);
            ::close(impl->fd);
            return nullptr;
        }
    }
    ::chmod(addr.sun_path, 0600);
    // Nobody can connect before listen, so the file mode is already set when the first connection
    // arrives.
    if (::listen(impl->fd, 8) != 0) { error = std::strerror(errno); ::close(impl->fd); return nullptr; }
    impl->onMessage = std::move(onMessage);
    impl->startThread();
    std::unique_ptr<InstanceListener> l(new InstanceListener());
    l->impl = std::move(impl);
    return l;
}

InstanceListener::~InstanceListener() {
    if (!impl) return;
    // The thread has to end before the descriptor is closed, since it polls and accepts on it.
    impl->stopThread(2000);
    ::close(impl->fd);
    ::unlink(impl->path.toRawUTF8());
}

}  // namespace reader

#include "link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace equinel {

int64_t LinkNowMs() {
    using namespace std::chrono;
    return int64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000);
}

uint64_t NewInstanceId() {
    std::random_device rd("/dev/urandom");
    uint64_t r = 0;
    uint64_t t = 0;
    do {
        const uint64_t a = rd(), b = rd();
        r = (a << 32) | (b & 0xFFFFFFFFull);
        t = uint64_t(LinkNowMs());
    } while (r == t);
    return r ^ t;
}

int FindSenderChannel(const LinkBlock& block, uint64_t id, int64_t nowMs, int current) {
    if (current >= 0 && current < kChannels && Load(block.channels[current].senderId) == id) return current;
    for (int i = 0; i < kChannels; ++i)
        if (Load(block.channels[i].senderId) == id) return i;
    for (int i = 0; i < kChannels; ++i) {
        const LinkChannel& c = block.channels[i];
        if (Load(c.senderId) == 0) return i;
        if (BeatAtLeast(Load(c.senderBeatMs), nowMs, kStaleSenderMs)) return i;
    }
    return -1;
}

bool ClaimChannel(LinkBlock& block, int ch, uint64_t id, int64_t nowMs) {
    if (ch < 0 || ch >= kChannels) return false;
    LinkChannel& c = block.channels[ch];
    const uint64_t u = Load(c.senderId);
    if (u == id) return true;
    const bool stale = BeatAtLeast(Load(c.senderBeatMs), nowMs, kStaleSenderMs);
    if (u != 0 && !stale) return false;
    if (!SwapId(c.senderId, u, id)) return false;
    Store(c.historyCount, uint64_t(0));
    return true;
}

void ReleaseChannel(LinkBlock& block, int ch, uint64_t id) {
    if (ch < 0 || ch >= kChannels || id == 0) return;
    LinkChannel& c = block.channels[ch];
    if (SwapId(c.senderId, id, 0)) {
        Store(c.momentaryMeanSquare, 0.0);
        Store(c.shortTermMeanSquare, 0.0);
        Store(c.integratedMeanSquare, 0.0);
        Store(c.trackKey, uint64_t(0));
        Store(c.historyCount, uint64_t(0));
        Store(c.senderBeatMs, int64_t(0));
    }
    if (SwapId(c.receiverId, id, 0)) Store(c.receiverBeatMs, int64_t(0));
}

namespace detail {

LinkBlock& FallbackBlock() {
    static LinkBlock block{};
    return block;
}

namespace {

// True when `name` still names the object open as fd: the last process to let go of an
// object unlinks it, maybe between another's open and its lock.
bool StillNamed(int fd, const char* name) {
    const int other = shm_open(name, O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat a {}, b {};
    const bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(other);
    return same;
}

}  // namespace

// Every process that maps an object holds a shared lock on it for as long as it uses it;
// the last to let go gets it exclusively and unlinks the name (LetGo), so no object outlives
// its last user and a fresh one is all zeros again.
OpenResult OpenBlock(const char* name, int waitMs) {
    OpenResult r;
    r.block = &FallbackBlock();
    auto fail = [&](const char* what, int fd) {
        r.reason = std::string(what) + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        if (fd >= 0) close(fd);
        return r;
    };
    int fd = -1;
    struct stat st {};
    // A second look at the name after locking finds an object its last user unlinked
    // meanwhile; the next round makes a new one. The lock waits at most for that user.
    for (int round = 0;; ++round) {
        errno = 0;
        fd = shm_open(name, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) return fail("shm_open", -1);
        if (fstat(fd, &st) != 0) return fail("fstat", fd);
        // Another account must not listen through the tunnel or feed in values.
        errno = 0;
        if (st.st_uid != geteuid()) return fail("the object belongs to another user", fd);
        if (st.st_mode & 077) return fail("the object is open to group or others", fd);
        bool waited = true;
        for (int ms = 0;; ++ms) {
            // Without locks on this file system the object is kept as it is, by all.
            if (flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
                waited = false;
                break;
            }
            if (ms >= waitMs) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (waited) return fail("the object stays locked", fd);
        if (StillNamed(fd, name)) break;
        close(fd);
        if (round == 100) {
            errno = 0;
            return fail("the object is unlinked again at every open", -1);
        }
    }
    if (st.st_size < off_t(kBlockBytes) && ftruncate(fd, off_t(kBlockBytes)) != 0) {
        if (fstat(fd, &st) != 0 || st.st_size < off_t(kBlockBytes)) return fail("ftruncate", fd);
    }
    void* p = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return fail("mmap", fd);
    r.block = static_cast<LinkBlock*>(p);
    r.shared = true;
    r.fd = fd;
    r.name = name;
    r.pid = getpid();
    return r;
}

void LetGo(OpenResult& opened) {
    if (opened.fd < 0) return;
    // Only when no other process holds the object does the exclusive lock come at once. A
    // forked child shares its parent's lock, which is not its to take.
    if (opened.pid == getpid() && flock(opened.fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(opened.fd, opened.name.c_str()))
        shm_unlink(opened.name.c_str());
    close(opened.fd);
    opened.fd = -1;
}

}  // namespace detail

}  // namespace equinel

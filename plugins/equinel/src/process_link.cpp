// The process-wide link block. The product maps "/KVEquinel.link.v1"; a test twin of the
// bundle is compiled with KV_EQUINEL_TWIN and maps "/KVEquinel.twin.<tag>", the tag taken
// from KV_EQUINEL_TWIN_TAG, so that test runs never meet the product or each other. The
// object goes away with the last process that held it.
#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "link.h"

namespace equinel {
namespace {
detail::OpenResult Open(int waitMs) {
#ifdef KV_EQUINEL_TWIN
    const char* tag = std::getenv("KV_EQUINEL_TWIN_TAG");
    const std::string name = std::string("/KVEquinel.twin.") + (tag && *tag ? tag : "default");
    return detail::OpenBlock(name.c_str(), waitMs);
#else
    return detail::OpenBlock("/KVEquinel.link.v1", waitMs);
#endif
}

struct ProcessLink {
    detail::OpenResult opened;
    double lastTry = -std::numeric_limits<double>::infinity();
};

// Opening and retrying happen on main threads under gMutex; the audio thread only loads
// gBlock, which is set before any instance can process and changes at most once, from the
// fallback to the shared mapping, which then stays.
std::mutex gMutex;
ProcessLink* gLink = nullptr;
std::atomic<LinkBlock*> gBlock{nullptr};
std::atomic<bool> gShared{false};

ProcessLink& OpenedLocked() {
    if (!gLink) {
        gLink = new ProcessLink{Open(1000)};
        gShared.store(gLink->opened.shared);
        gBlock.store(gLink->opened.block, std::memory_order_release);
    }
    return *gLink;
}

LinkBlock& Block() {
    if (LinkBlock* b = gBlock.load(std::memory_order_acquire)) return *b;
    std::lock_guard lock(gMutex);
    return *OpenedLocked().opened.block;
}

// Kept past the end of the process or module (never destroyed): an audio thread of the host
// may still run a block while it ends. Only the object is let go of then.
const struct LetGoAtEnd {
    ~LetGoAtEnd() {
        if (gLink) detail::LetGo(gLink->opened);
    }
} gLetGoAtEnd;
}  // namespace

LinkBlock& GetLinkBlock() { return Block(); }

bool LinkBlockIsShared() {
    Block();
    return gShared.load();
}

bool RetrySharedLink(double steadySeconds) {
    if (gShared.load()) return true;
    std::lock_guard lock(gMutex);
    ProcessLink& link = OpenedLocked();
    if (link.opened.shared) return true;
    if (steadySeconds - link.lastTry < kRelinkSeconds) return false;
    link.lastTry = steadySeconds;
    detail::OpenResult r = Open(0);
    if (!r.shared) {
        link.opened.reason = r.reason;
        return false;
    }
    link.opened = std::move(r);
    gShared.store(true);
    gBlock.store(link.opened.block, std::memory_order_release);
    return true;
}

}  // namespace equinel

// The process-wide link block. The product maps "/KVEquinel.link.v1"; a test twin of the
// bundle is compiled with KV_EQUINEL_TWIN and maps "/KVEquinel.twin.<tag>", the tag taken
// from KV_EQUINEL_TWIN_TAG, so that test runs never meet the product or each other. The
// object goes away with the last process that held it.
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "kv/vst/module_entry.h"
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

// Opening, retrying and freeing happen on main threads under gMutex; the audio thread only
// loads gBlock, which is set before any instance can process and changes at most once, from
// the fallback to the shared mapping, which then stays until the module's exit.
std::mutex gMutex;
ProcessLink* gLink = nullptr;
std::atomic<LinkBlock*> gBlock{nullptr};
std::atomic<bool> gShared{false};
std::atomic<int> gUsers{0};

void FreeAtModuleExit();

ProcessLink& OpenedLocked() {
    if (!gLink) {
        gLink = new ProcessLink{Open(1000)};
        gShared.store(gLink->opened.shared);
        gBlock.store(gLink->opened.block, std::memory_order_release);
        kv::vst::atModuleExit(&FreeAtModuleExit);
    }
    return *gLink;
}

LinkBlock& Block() {
    if (LinkBlock* b = gBlock.load(std::memory_order_acquire)) return *b;
    std::lock_guard lock(gMutex);
    return *OpenedLocked().opened.block;
}

// The host has let go of every instance and is about to close the module: nothing can run in
// the block any more. A host that ends the module while an instance lives keeps it all until
// the module or the process ends (its audio thread may still run a block).
void FreeAtModuleExit() {
    std::lock_guard lock(gMutex);
    if (!gLink || gUsers.load() > 0) return;
    detail::LetGo(gLink->opened);
    if (gLink->opened.shared) munmap(gLink->opened.block, kBlockBytes);
    gBlock.store(nullptr, std::memory_order_release);
    gShared.store(false);
    delete gLink;
    gLink = nullptr;
}

// At the end of the process, or of a module closed without ModuleExit: only the object is let
// go of; the record and the mapping stay, as an audio thread of the host may still run a block.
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

void EnterLink() { gUsers.fetch_add(1); }
void LeaveLink() { gUsers.fetch_sub(1); }

}  // namespace equinel

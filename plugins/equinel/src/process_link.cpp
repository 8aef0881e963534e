// The process-wide link block. The product maps "/KVEquinel.link.v1"; a test twin of the
// bundle is compiled with KV_EQUINEL_TWIN and maps "/KVEquinel.twin.<tag>", the tag taken
// from KV_EQUINEL_TWIN_TAG, so that test runs never meet the product or each other. The
// object goes away with the last process that held it.
#include <cstdlib>
#include <string>

#include "link.h"

namespace equinel {
namespace {
detail::OpenResult Open() {
#ifdef KV_EQUINEL_TWIN
    const char* tag = std::getenv("KV_EQUINEL_TWIN_TAG");
    const std::string name = std::string("/KVEquinel.twin.") + (tag && *tag ? tag : "default");
    return detail::OpenBlock(name.c_str());
#else
    return detail::OpenBlock("/KVEquinel.link.v1");
#endif
}

// Kept past the end of the process or module (never destroyed): an audio thread of the
// host may still run a block while it ends. Only the object is let go of then.
const detail::OpenResult& Opened() {
    static detail::OpenResult* const opened = new detail::OpenResult(Open());
    static const struct LetGoAtEnd {
        ~LetGoAtEnd() { detail::LetGo(*opened); }
    } letGo;
    return *opened;
}
}  // namespace

LinkBlock& GetLinkBlock() { return *Opened().block; }
bool LinkBlockIsShared() { return Opened().shared; }

}  // namespace equinel

#pragma once
// What a host may pass as the parent of an editor attached with the headless platform
// type ("KVHeadless"): where to write the editor's first frame. A plain C layout, since
// host and plug-in are built apart; a null parent renders offscreen without writing.
#include <cstdint>

namespace kv::gfx {

inline constexpr uint32_t kHeadlessParentMagic = 0x4B564850;  // "KVHP"

struct HeadlessParent {
    uint32_t magic = kHeadlessParentMagic;
    uint32_t version = 1;
    const char* pngPath = nullptr;  // in: where to write the first frame as PNG, or null
    int32_t pixelWidth = 0;         // out: size of the frame written
    int32_t pixelHeight = 0;
    int32_t written = 0;            // out: 1 when the PNG was written
    char error[256] = {};           // out: why not, when written is 0
};

}  // namespace kv::gfx

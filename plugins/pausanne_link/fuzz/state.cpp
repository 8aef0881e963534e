// KV Pausanne Link's own state bytes fed to UnserializeState at every start position, and the
// framework's framing around them fed to setState. Properties: the answer is -1 (nothing
// changed) or lies at least 4 bytes after the start; a text written by SerializeState after
// the restore reads back to the same options.
#include "PausanneLink.h"
#include "fuzz_support.h"
#include "plugin_state.h"

#include <cstdint>
#include <string>

using kv::fuzz::getState;
using kv::fuzz::require;
using kv::fuzz::setState;

namespace {

Steinberg::IPtr<KVPausanneLink> make() { return Steinberg::owned(new KVPausanneLink(iplug::InstanceInfo{})); }

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    auto plug = make();
    out.push_back({"default.bin", getState(*plug)});
    plug->controller.autoStart = false;
    plug->controller.restartOnPlay = true;
    out.push_back({"changed.bin", getState(*plug)});
    return out;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto plug = make();
    iplug::IByteChunk chunk;
    chunk.PutBytes(data, int(size));
    for (int start : {0, 1, 4, int(size) - 4, int(size), -1}) {
        const std::string before = plug->controller.SaveState();
        const int end = plug->UnserializeState(chunk, start);
        if (end < 0) {
            require(plug->controller.SaveState() == before, "refused state changed the options");
            continue;
        }
        require(start >= 0 && int64_t(end) >= int64_t(start) + 4, "end lies before start + 4");
        iplug::IByteChunk written;
        require(plug->SerializeState(written), "SerializeState failed");
        auto other = make();
        require(other->UnserializeState(written, 0) == written.Size(), "written state not read to its end");
        require(other->controller.SaveState() == plug->controller.SaveState(), "options differ after a round trip");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string before = getState(*plug);
    if (setState(*plug, bytes) != Steinberg::kResultOk) require(getState(*plug) == before, "refused state changed");
    return 0;
}

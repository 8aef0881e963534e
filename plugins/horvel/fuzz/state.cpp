// KV Horvel's state chunk fed to UnserializeState as arbitrary bytes. A refused chunk
// changes nothing written; an accepted one leaves the parameters in range and a work log
// that writes and reads back to the same text, and the state written from it loads again.
#include "Horvel.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstdint>

using kv::fuzz::require;

namespace {

std::string bytesOf(const Horvel& plug) {
    iplug::IByteChunk c;
    plug.SerializeState(c);
    return std::string(reinterpret_cast<const char*>(c.GetData()), size_t(c.Size()));
}

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    Horvel plug{iplug::InstanceInfo{}};
    out.push_back({"default.bin", bytesOf(plug)});
    plug.AddLogEntry();
    plug.AddLogEntry();
    plug.SetCustomProjectName("Song\tName");
    plug.SetUserName("Ann");
    plug.GetParam(horvel::kCountdown)->Set(1);
    out.push_back({"log.bin", bytesOf(plug)});
    return out;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Horvel plug{iplug::InstanceInfo{}};
    iplug::IByteChunk chunk;
    chunk.PutBytes(data, int(std::min<std::size_t>(size, 1 << 20)));
    const std::string before = bytesOf(plug);
    const int pos = plug.UnserializeState(chunk, 0);
    if (pos < 0) {
        require(bytesOf(plug) == before, "refused chunk changed the state");
        return 0;
    }
    for (int i = 0; i < horvel::kNumParams; ++i) {
        const double v = plug.GetParam(i)->Value();
        require(std::isfinite(v) && plug.GetParam(i)->Constrain(v) == v, "parameter out of range");
    }
    require(std::isfinite(plug.TimeBeforeLog()) && plug.TimeBeforeLog() >= 0, "time before the log not a time");
    const horvel::WorkLog log = plug.LogCopy();
    horvel::WorkLog again;
    again.Deserialize(log.Serialize());
    require(again.Serialize() == log.Serialize(), "log text does not read back");
    const std::string first = bytesOf(plug);
    Horvel other{iplug::InstanceInfo{}};
    iplug::IByteChunk c2;
    c2.PutBytes(first.data(), int(first.size()));
    require(other.UnserializeState(c2, 0) == int(first.size()), "written state is refused");
    return 0;
}

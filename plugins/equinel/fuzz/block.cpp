// KV Equinel's link block as other processes may leave it: between engine blocks the input
// overwrites bytes of the block (channel records, ring headers, samples and history) while a
// sender and a receiver with Chain off run and the pairer and the latency detector read it.
// Whatever the bytes, nothing is read or written outside the block and every output sample
// stays finite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine.h"
#include "fuzz_support.h"
#include "pairing.h"

using kv::fuzz::require;
using namespace equinel;

namespace {

kv::fuzz::Seeds seeds() {
    // A few writes of plausible fields: a huge write position, a NaN mean square, a sender id.
    // Each offset is sent with bit 1 set, which makes it land at that very byte of the block.
    std::string s;
    auto put = [&](uint32_t at, const void* bytes, uint8_t n) {
        const uint32_t offset = at << 2 | 2;
        s.append(reinterpret_cast<const char*>(&offset), 4);
        s.push_back(char(n));
        s.append(static_cast<const char*>(bytes), n);
    };
    const int64_t big = INT64_MAX - 5;
    const double nan = NAN;
    const uint64_t id = 99;
    put(uint32_t(offsetof(LinkBlock, rings) + 8), &big, 8);
    put(16, &nan, 8);
    put(0, &id, 8);
    return {{"fields.bin", s}};
}

LinkBlock& Block() {
    static auto* b = new LinkBlock();
    return *b;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LinkBlock& block = Block();
    std::memset(&block, 0, sizeof block);
    static Engine* tx = new Engine();
    static Engine* rx = new Engine();
    // Fresh engines in the same memory: nothing carries over from the previous input.
    tx->~Engine();
    rx->~Engine();
    new (tx) Engine();
    new (rx) Engine();
    tx->id = 1;
    rx->id = 2;
    tx->Reset(48000);
    rx->Reset(48000);
    AutoPairer pairer;
    LatencyDetector detector;
    EngineSettings ts, rs;
    rs.receive = true;
    rs.chainOff = true;
    rs.measure = int(size % 3);
    std::vector<double> in(256), o0(256), o1(256);
    for (int i = 0; i < 256; ++i) in[size_t(i)] = 0.3 * std::sin(i * 0.07);
    const double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {o0.data(), o1.data()};
    int64_t now = 1'000'000;
    size_t pos = 0;
    for (int b = 0; b < 64; ++b) {
        // One write: offset (4 bytes), length (1 byte), bytes. Half the offsets land in the
        // records and ring headers, where the fields are.
        if (pos + 5 <= size) {
            uint32_t offset = 0;
            std::memcpy(&offset, data + pos, 4);
            size_t n = data[pos + 4];
            pos += 5;
            n = std::min(n, size - pos);
            const size_t ringHeader = offsetof(LinkBlock, rings) + (offset >> 8) % kChannels * sizeof(TunnelRing);
            size_t at = (offset & 1) ? (offset >> 1) % offsetof(LinkBlock, rings) : ringHeader + (offset >> 1) % 64;
            if (offset & 2) at = (offset >> 2) % sizeof(LinkBlock);
            n = std::min(n, sizeof(LinkBlock) - at);
            std::memcpy(reinterpret_cast<uint8_t*>(&block) + at, data + pos, n);
            pos += n;
        }
        rs.linkChannel = b % 5 == 4 ? 0 : 1;
        tx->Process(ins, 2, outs, 2, 256, block, ts, Clock{[](void* p) { return *static_cast<int64_t*>(p); }, &now});
        rx->Process(ins, 2, outs, 2, 256, block, rs, Clock{[](void* p) { return *static_cast<int64_t*>(p); }, &now});
        for (int i = 0; i < 256; ++i) require(std::isfinite(o0[size_t(i)]) && std::isfinite(o1[size_t(i)]), "output");
        float history[kHistory];
        for (int i = 0; i < kHistory; ++i) history[i] = Load(rx->ownHistory[i]);
        pairer.Update(block, rx->id, 0, history, kHistory, now);
        require(pairer.channel >= -1 && pairer.channel < kChannels, "paired channel");
        rx->autoChannel = pairer.channel;
        if (b % 16 == 15) {
            const int lat = detector.Update(block, 0, *rx);
            require(lat >= 0 && lat <= kMaxDryDelay, "latency");
            rx->dryDelay = lat;
        }
        now += 5 + (b % 3) * 3000;
    }
    return 0;
}

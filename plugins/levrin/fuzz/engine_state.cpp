// KV Levrin's saved state as an instance restores it: the chunk's text through the engine's
// loader into a slot of its own registry. Whatever the bytes, the slot's gain, trim and
// measurements, the correction the audio thread will take and the EQ stay finite and in range,
// and what the engine then writes loads back to the same text.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine.h"
#include "fuzz_support.h"

using kv::fuzz::require;

namespace {

kv::fuzz::Seeds seeds() {
    levrin::SessionRegistry registry;
    levrin::Engine e(registry);
    levrin::eq::State s;
    s.mode = 2;
    s.bands[1].used = true;
    s.bands[1].dynamic = true;
    s.bands[1].gainDb = -3;
    e.SetEq(s);
    levrin::PhaseSettings p;
    p.enabled = true;
    p.delay = 37;
    p.spectral = true;
    p.count = 2;
    e.SetPhaseCorrection(p);
    registry.slots[size_t(e.Slot())].appliedGainDb = 4.5f;
    registry.slots[size_t(e.Slot())].hasAppliedGain = true;
    std::array<double, 20> params{};
    const std::string text = e.SaveState();
    const auto chunk = levrin::WriteChunk(params, text);
    return {{"engine.bin", std::string(chunk.begin(), chunk.end())}, {"text.txt", text}};
}

levrin::SessionRegistry& Registry() {
    static levrin::SessionRegistry r;
    return r;
}

void Check(levrin::Engine& e) {
    const levrin::SessionRegistry::Slot& s = Registry().slots[size_t(e.Slot())];
    const float g = s.appliedGainDb.load(), t = s.pinkTrimDb.load();
    require(std::isfinite(g) && g >= -60 && g <= 40, "applied gain");
    require(std::isfinite(t) && std::fabs(t) <= 100, "pink trim");
    require(std::isfinite(e.TotalGainDb()), "total gain");
    const levrin::PhaseSettings& p = e.PhaseCurrent();
    require(std::isfinite(p.delay) && p.delay >= 0 && p.delay <= 8184, "phase delay");
    require(std::isfinite(levrin::PhaseTrimGainDb(p)), "phase trim");
    require(p.count >= 0 && p.count <= 4, "section count");
    const levrin::eq::State& q = e.EqState();
    require(q.mode >= 0 && q.mode <= 2 && q.amount >= 0 && q.amount <= 1, "eq mode or amount");
    require(e.Latency() == levrin::eq::kLatency[q.mode], "latency of the mode");
    for (const levrin::eq::Band& b : q.bands)
        require(b.freqHz >= 20 && b.freqHz <= 20000 && b.q >= 0.1f && b.q <= 18 && b.gainDb >= -15 && b.gainDb <= 15,
                "eq band");
    require(e.masterW >= 760 && e.masterW <= 2400 && e.masterH >= 740 && e.masterH <= 1600, "MASTER size");
    require(e.uiScale >= 1 && e.uiScale <= 2 && e.trackTab >= 0 && e.trackTab <= 2, "window");
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    levrin::ChunkContents c;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = levrin::ReadChunk(data, size, 0, c) ? c.text : bytes;
    levrin::Engine e(Registry());
    if (e.Slot() < 0) return 0;
    e.LoadState(text);
    Check(e);
    const std::string saved = e.SaveState();
    e.LoadState(saved);
    Check(e);
    require(e.SaveState() == saved, "the written text does not load to itself");
    return 0;
}

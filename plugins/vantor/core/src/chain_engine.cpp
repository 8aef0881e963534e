/*
 * Runs kChains chains of hosted plug-ins in parallel on the same input, aligns them in time,
 * matches their loudness to the input and mixes the chosen ones. Load, Clear, Move and Swap change
 * slots under lock_, while Process only tries that lock and passes the input through when it is
 * taken. Process cuts a block into chunks for RunChunk, which delays by the amounts UpdateLatency
 * published, fills the meters through Feed and reads them through Power. Prepare must run first,
 * since it sizes the buffers and delay rings RunChunk indexes.
 */
#include "pc/chain_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pc {

namespace {
constexpr double kGatePower = 1.1724653045822981e-7;  // mean square of -70 LUFS
// One meter for the input, one per chain before its gains and one per chain after them. RunChunk
// finds the last group at index 5, which fits only kChains == 4.
constexpr int kMeters = 1 + 2 * kChains;

// A power of 0.01 gives -20 - 0.691 = -20.691. Zero power and readings at or below -70 return
// -100, the value the constructor also stores before anything is measured.
float Reading(double power) {
    const double lufs = power > 0 ? 10.0 * std::log10(power) - 0.691 : -INFINITY;
    return lufs > -70.0 ? float(lufs) : -100.f;
}
}  // namespace

ChainEngine::ChainEngine(Loader loader) : loader_(std::move(loader)), meters_(new gravenor::LoudnessMeter[kMeters]) {
    for (auto& d : chainDelay_) d.store(0);
    for (auto& v : chainLufs_) v.store(-100.f);
    for (auto& v : matchDb_) v.store(0.f);
}

// Plug-ins hold a pointer to lock_ and a callback into latencyDirty_, so they are released here,
// before those members are destroyed.
ChainEngine::~ChainEngine() {
    for (auto& s : slots_) s.plugin.reset();
}

void ChainEngine::Prepare(double sampleRate, int blockSize, int channels) {
    std::lock_guard<std::mutex> guard(lock_);
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxBlock_ = std::max(blockSize, 1);
    channels_ = std::clamp(channels, 1, 2);
    for (auto& b : io_) b.assign(size_t(maxBlock_), 0.f);
    for (auto& chain : chainBuf_)
        for (auto& b : chain) b.assign(size_t(maxBlock_), 0.f);
    // Two seconds plus one block: 96512 samples at 48000 Hz and 512 frames, from which
    // UpdateLatency derives a largest delay of 95999.
    delayLength_ = int(2.0 * sampleRate_) + maxBlock_;
    for (auto& chain : chainRing_)
        for (auto& r : chain) r.assign(size_t(delayLength_), 0.f);
    for (auto& r : inputRing_) r.assign(size_t(delayLength_), 0.f);
    chainPos_.fill(0);
    inputPos_ = 0;
    // A fade from 0 to 1 takes 30 ms, so at 48000 Hz each sample moves a weight by 1/1440. The
    // coefficient below is a one-pole smoother with a 20 ms time constant.
    rampStep_ = float(1.0 / (0.03 * sampleRate_));
    gainCoef_ = float(1.0 - std::exp(-1.0 / (0.02 * sampleRate_)));
    for (int i = 0; i < kMeters; ++i) gravenor::prepare(meters_[i], sampleRate_);
    for (auto& s : slots_)
        if (s.plugin) s.plugin->Prepare(sampleRate_, maxBlock_, channels_);
    latencyDirty_.store(true);
}

std::string ChainEngine::Load(int chain, int slot, const PluginRef& ref,
                              const std::optional<std::vector<std::uint8_t>>& state, bool bypass) {
    const double rate = sampleRate_ > 0 ? sampleRate_ : 44100.0;
    const int block = maxBlock_ >= 1 ? maxBlock_ : 512;
    LoadResult result = loader_(ref, rate, block, channels_);
    Slot& s = At(chain, slot);
    std::shared_ptr<HostedPlugin> previous;
    if (result.plugin) {
        // State, callback and lock pointer are set before the plug-in enters the slot, so the
        // audio thread cannot run a half-configured one.
        if (state && !state->empty()) result.plugin->SetState(*state);
        result.plugin->onLatencyChanged = [this] { latencyDirty_.store(true); };
        result.plugin->processLock = &lock_;
        s.bypass.store(bypass);
        if (onSlotChange) onSlotChange(chain, slot);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The old plug-in leaves the slot under the lock but is released after it; destroying
            // it inside would make Process fall back to the plain input for that long.
            previous = std::exchange(s.plugin, result.plugin);
        }
        previous.reset();
        s.ref = result.plugin->ref;
        s.error.clear();
        s.state.clear();
        UpdateLatency();
        return {};
    }
    if (onSlotChange) onSlotChange(chain, slot);
    {
        std::lock_guard<std::mutex> guard(lock_);
        previous = std::move(s.plugin);
        s.plugin.reset();
    }
    previous.reset();
    // A failed load empties the slot but keeps the requested reference and state, so CopyChain can
    // still pass them on.
    s.ref = ref;
    s.error = result.error.empty() ? "Plugin could not be loaded" : result.error;
    s.state = state ? *state : std::vector<std::uint8_t>{};
    s.bypass.store(bypass);
    UpdateLatency();
    return s.error;
}

void ChainEngine::Clear(int chain, int slot) {
    Slot& s = At(chain, slot);
    if (onSlotChange) onSlotChange(chain, slot);
    std::shared_ptr<HostedPlugin> previous;
    {
        std::lock_guard<std::mutex> guard(lock_);
        previous = std::move(s.plugin);
        s.plugin.reset();
    }
    previous.reset();
    s.ref = PluginRef{};
    s.error.clear();
    s.state.clear();
    s.bypass.store(false);
    UpdateLatency();
}

void ChainEngine::ClearAll() {
    for (int c = 0; c < kChains; ++c)
        for (int k = 0; k < kSlots; ++k) Clear(c, k);
}

void ChainEngine::Move(int fromChain, int fromSlot, int toChain, int toSlot) {
    if (fromChain == toChain && fromSlot == toSlot) return;
    Slot& a = At(fromChain, fromSlot);
    Slot& b = At(toChain, toSlot);
    if (onSlotChange) {
        onSlotChange(fromChain, fromSlot);
        onSlotChange(toChain, toSlot);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Plug-in and bypass flag change hands under one lock, so no block runs one plug-in with
        // the other's flag. Process does not read the fields swapped afterwards.
        std::swap(a.plugin, b.plugin);
        const bool bypassA = a.bypass.load();
        a.bypass.store(b.bypass.load());
        b.bypass.store(bypassA);
    }
    std::swap(a.ref, b.ref);
    std::swap(a.error, b.error);
    std::swap(a.state, b.state);
    UpdateLatency();
}

void ChainEngine::CopyChain(int from, int to) {
    if (from == to) return;
    for (int k = 0; k < kSlots; ++k) {
        Slot& src = At(from, k);
        if (src.ref.occupied()) {
            std::vector<std::uint8_t> state = src.state;
            // A loaded plug-in supplies its current state; a slot whose load failed falls back to
            // the state Load stored.
            if (src.plugin) src.plugin->GetState(state);
            const PluginRef ref = src.ref;
            Load(to, k, ref, state, src.bypass.load());
        } else {
            Clear(to, k);
        }
    }
}

void ChainEngine::SetBypass(int chain, int slot, bool bypass) {
    At(chain, slot).bypass.store(bypass);
    UpdateLatency();
}

// Exchanges only the plug-in pointer: reference, error, bypass flag and published delays stay as
// they are. The old plug-in goes back to the caller instead of being destroyed under the lock.
std::shared_ptr<HostedPlugin> ChainEngine::Swap(int chain, int slot, std::shared_ptr<HostedPlugin> plugin) {
    if (onSlotChange) onSlotChange(chain, slot);
    if (plugin) plugin->processLock = &lock_;
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(At(chain, slot).plugin, std::move(plugin));
}

SlotInfo ChainEngine::Info(int chain, int slot) const {
    const Slot& s = At(chain, slot);
    SlotInfo info;
    info.format = s.ref.format;
    info.path = s.ref.path;
    info.id = s.ref.id;
    info.name = s.ref.name;
    info.vendor = s.ref.vendor;
    info.category = s.ref.category;
    info.loaded = s.plugin != nullptr;
    info.bypass = s.bypass.load();
    info.error = s.error;
    return info;
}

// The pointer is read without lock_, so call this from the thread that changes slots. The returned
// share keeps the plug-in alive even after its slot is cleared.
std::shared_ptr<HostedPlugin> ChainEngine::Plugin(int chain, int slot) const { return At(chain, slot).plugin; }

// The slowest chain sets the reported latency and the others wait for it: chains of 100 and 30
// samples get delays of 0 and 70. Bypassed slots count as 0, which is why SetBypass calls this
// too.
int ChainEngine::UpdateLatency() {
    std::array<int, kChains> latency{};
    int largest = 0;
    for (int c = 0; c < kChains; ++c) {
        for (int k = 0; k < kSlots; ++k) {
            const Slot& s = At(c, k);
            if (s.plugin && !s.bypass.load()) latency[c] += std::max(s.plugin->Latency(), 0);
        }
        largest = std::max(largest, latency[c]);
    }
    const int limit = std::max(delayLength_ - maxBlock_ - 1, 0);
    const int reported = std::min(largest, limit);
    for (int c = 0; c < kChains; ++c) chainDelay_[c].store(std::clamp(reported - latency[c], 0, limit));
    reportedLatency_ = reported;
    reportedLatencyAtomic_.store(reported);
    latencyDirty_.store(false);
    return reported;
}

bool ChainEngine::Idle() {
    for (auto& s : slots_)
        if (s.plugin) s.plugin->Idle();
    if (!latencyDirty_.exchange(false)) return false;
    const int previous = reportedLatency_;
    return UpdateLatency() != previous;
}

// ---- audio thread ----------------------------------------------------------------------------

void ChainEngine::Process(const double* const* input, double* const* output, int channels, int frames,
                          const MixSettings& settings, const Transport& transport) {
    const int c = std::min(channels, 2);
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || maxBlock_ < 1) {
        if (c >= 1 && frames > 0) {
            for (int ch = 0; ch < c; ++ch)
                if (output[ch] != input[ch]) std::copy(input[ch], input[ch] + frames, output[ch]);
        }
        return;
    }
    if (frames <= 0) return;
    for (int offset = 0; offset < frames; offset += maxBlock_) {
        const int n = std::min(frames - offset, maxBlock_);
        for (int ch = 0; ch < c; ++ch)
            for (int i = 0; i < n; ++i) io_[ch][i] = float(input[ch][offset + i]);
        // Each chunk gets its own position: 512 frames in, at 48000 Hz and a tempo of 120,
        // samplePos grows by 512 and ppqPos by about 0.0213.
        Transport t = transport;
        t.samplePos += offset;
        t.ppqPos += double(offset) / sampleRate_ * transport.tempo / 60.0;
        RunChunk(c, n, settings, t);
        for (int ch = 0; ch < c; ++ch)
            for (int i = 0; i < n; ++i) output[ch][offset + i] = double(io_[ch][i]);
    }
}

// Cuts the signal at the meter's block borders so that no segment overruns a block. ProcessSegment
// has to restart blockFill once a block is full, or k would stay 0 and the loop would not end.
void ChainEngine::Feed(gravenor::LoudnessMeter& m, float* const* ch, int c, int n) {
    int done = 0;
    while (done < n) {
        const int k = std::min(n - done, m.blockLength - m.blockFill);
        m.ProcessSegment(ch, c, done, k);
        done += k;
    }
}

// Gives a mean square per sample. Until a window has filled, the sum is divided by the blocks seen
// so far, so early readings are not diluted by blocks that do not exist yet.
double ChainEngine::Power(const gravenor::LoudnessMeter& m, int window) const {
    if (window == 2) return m.gatedMeanSquare;
    if (m.filled < 1) return 0;
    if (window == 0) return m.momentarySum / (double(std::min(m.filled, gravenor::kMomentaryBlocks)) * m.blockLength);
    return m.shortTermSum / (double(std::min(m.filled, gravenor::kShortTermBlocks)) * m.blockLength);
}

namespace {
// Writes before it reads, so a delay of 0 returns the sample itself. d must stay below length,
// because q is wrapped only once. Every channel starts from the same pos, which therefore advances
// once, after the loop.
void Align(std::array<std::vector<float>, 2>& ring, int& pos, int length, float* const* buf, int c, int n, int d) {
    for (int ch = 0; ch < c; ++ch) {
        float* r = ring[ch].data();
        float* x = buf[ch];
        int p = pos;
        for (int i = 0; i < n; ++i) {
            r[p] = x[i];
            int q = p - d;
            if (q < 0) q += length;
            x[i] = r[q];
            if (++p == length) p = 0;
        }
    }
    pos = int((std::int64_t(pos) + n) % length);
}
}  // namespace

void ChainEngine::RunChunk(int c, int n, const MixSettings& s, const Transport& t) {
    const int m = std::clamp(s.measure, 0, 2);
    // Integrated loudness restarts when playback starts. A pending resetIntegrated is not consumed
    // by that branch and is served by the next chunk.
    if (t.playing && !lastPlaying_) {
        for (int i = 0; i < kMeters; ++i) gravenor::clearIntegrated(meters_[i]);
    } else if (resetIntegrated.exchange(false)) {
        for (int i = 0; i < kMeters; ++i) gravenor::clearIntegrated(meters_[i]);
    }
    lastPlaying_ = t.playing;

    float* io[2] = {io_[0].data(), io_[1].data()};
    const int reported = reportedLatencyAtomic_.load(std::memory_order_relaxed);
    for (int chain = 0; chain < kChains; ++chain) {
        float* buf[2] = {chainBuf_[chain][0].data(), chainBuf_[chain][1].data()};
        for (int ch = 0; ch < c; ++ch) std::copy(io[ch], io[ch] + n, buf[ch]);
        // A chain bypassed as a whole skips its plug-ins and needs the full reported delay to stay
        // in step with the others.
        int d = reported;
        if (!s.bypass[chain]) {
            d = chainDelay_[chain].load(std::memory_order_relaxed);
            if (c >= 1) {
                for (int k = 0; k < kSlots; ++k) {
                    Slot& slot = At(chain, k);
                    if (slot.plugin && !slot.bypass.load(std::memory_order_relaxed))
                        slot.plugin->Process(buf, c, n, t);
                }
            }
        }
        Align(chainRing_[chain], chainPos_[chain], delayLength_, buf, c, n, d);
        Feed(meters_[1 + chain], buf, c, n);
    }
    // The input is delayed only after the chains have copied it. From here until the final mix, io
    // holds the aligned dry signal.
    Align(inputRing_, inputPos_, delayLength_, io, c, n, reported);
    Feed(meters_[0], io, c, n);

    const double pIn = Power(meters_[0], m);
    // The step scales with the chunk length, so the glide does not depend on block size: 512
    // frames at 48000 Hz with a response of 0.4 s give about 0.026.
    const double a = 1.0 - std::exp(-double(n) / sampleRate_ / std::max(s.response, 0.001));
    for (int chain = 0; chain < kChains; ++chain) {
        double target = 0;
        if (s.match[chain]) {
            // Starting from the current gain holds the match while either side is below the gate.
            // With pIn 0.01 and pChain 0.04 the target is 10 log10(0.25) = -6.02 dB. This meter
            // sits before the match gain, so the gain does not feed back into its own measurement.
            target = matchGainDb_[chain];
            const double pChain = Power(meters_[1 + chain], m);
            if (pChain > kGatePower && pIn > kGatePower) target = 10.0 * std::log10(pIn / pChain);
        }
        target = std::clamp(target, -s.range, s.range);
        double gain = matchGainDb_[chain] + (target - matchGainDb_[chain]) * a;
        if (std::fabs(target - gain) < 1e-6) gain = target;
        matchGainDb_[chain] = gain;
    }

    for (int chain = 0; chain < kChains; ++chain) {
        const double trim = std::pow(10.0, s.trimDb[chain] / 20.0);
        const double match = std::pow(10.0, matchGainDb_[chain] / 20.0);
        const double w = s.mode == 1 ? std::clamp(s.mix[chain], 0.0, 1.0) : 1.0;
        // Match scales only the wet part, trim scales both. With trim and match at 0 dB, a mix of
        // 0.25 gives 0.25 wet and 0.75 dry; outside mode 1 the mix is ignored.
        const float wetTarget = float(w * trim * match);
        const float dryTarget = float((1.0 - w) * trim);
        float wet = wetGain_[chain], dry = dryGain_[chain];
        float* buf[2] = {chainBuf_[chain][0].data(), chainBuf_[chain][1].data()};
        for (int i = 0; i < n; ++i) {
            wet += gainCoef_ * (wetTarget - wet);
            dry += gainCoef_ * (dryTarget - dry);
            for (int ch = 0; ch < c; ++ch) buf[ch][i] = wet * buf[ch][i] + dry * io[ch][i];
        }
        wetGain_[chain] = wet;
        dryGain_[chain] = dry;
        Feed(meters_[5 + chain], buf, c, n);
    }

    inputLufs_.store(Reading(pIn), std::memory_order_relaxed);
    for (int chain = 0; chain < kChains; ++chain) {
        chainLufs_[chain].store(Reading(Power(meters_[5 + chain], m)), std::memory_order_relaxed);
        matchDb_[chain].store(float(matchGainDb_[chain]), std::memory_order_relaxed);
    }

    int k = 0;
    for (bool r : s.rack) k += r ? 1 : 0;
    std::array<float, kChains> target{};
    if (s.mode == 1) {
        // Averages the chains that are on: two get 0.5 each. The division is reached only for a
        // chain that is on, so k is at least 1 there.
        for (int chain = 0; chain < kChains; ++chain) target[chain] = s.rack[chain] ? 1.0f / float(k) : 0.f;
    } else {
        target[std::clamp(s.chain, 0, kChains - 1)] = 1.f;
    }
    // With no rack chain on, the aligned input stays in io and becomes the output; otherwise io is
    // cleared to collect the sum.
    if (!(s.mode == 1 && k == 0))
        for (int ch = 0; ch < c; ++ch) std::fill(io[ch], io[ch] + n, 0.f);
    for (int chain = 0; chain < kChains; ++chain) {
        float weight = weights_[chain];
        const float goal = target[chain];
        if (weight == goal && weight == 0.f) continue;
        const float* buf[2] = {chainBuf_[chain][0].data(), chainBuf_[chain][1].data()};
        for (int i = 0; i < n; ++i) {
            // The min and max land exactly on goal, which lets the equality test above skip a
            // silent chain. When compare mode switches from one settled chain to another, one
            // weight rises as the other falls, so they add up to about 1.
            if (weight < goal)
                weight = std::min(weight + rampStep_, goal);
            else if (weight > goal)
                weight = std::max(weight - rampStep_, goal);
            for (int ch = 0; ch < c; ++ch) io[ch][i] += weight * buf[ch][i];
        }
        weights_[chain] = weight;
    }
}

}  // namespace pc

/*
 * Keeps the state of the plugin instances in a fixed array of slots and computes their gains from
 * it. An instance acquires a slot, learns its loudness, gets a gain from mix and may get a
 * pink-noise trim on top; the match functions estimate how much these change the total. Slot
 * values are read and written as atomics without a lock, while the mutex guards acquisition,
 * release and the names. Code that alters names or occupancy or ends a learn raises changeCounter.
 */
#include "registry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "float_consts.h"
#include "presets.h"

namespace levrin {

void SessionRegistry::Slot::setBands(const float* bands) {
    // Bands are stored one at a time, so a concurrent reader can see new values beside old ones.
    for (int k = 0; k < kBands; ++k) bandsDb[k].store(bands[k], std::memory_order_relaxed);
}

SessionRegistry::SessionRegistry() {
    for (Slot& s : slots) {
        // Minus infinity stands for a band not measured yet, and the pink solve passes over such
        // bands.
        for (auto& b : s.bandsDb) b.store(kNegInfF, std::memory_order_relaxed);
        for (auto& b : s.liveBandsDb) b.store(-120, std::memory_order_relaxed);
        for (auto& k : s.eqKeySlot) k.store(-1, std::memory_order_relaxed);
        s.learnMeter.prepare(48000, 2);
        s.learnBands.prepare(48000, 2);
    }
}

SessionRegistry& SessionRegistry::get() {
    // Function-local statics are initialised once even when first calls coincide. The second one
    // owns the object and deletes it at program exit.
    static SessionRegistry* const registry = new SessionRegistry;
    static const std::unique_ptr<SessionRegistry> owner(registry);
    return *registry;
}

int SessionRegistry::acquireSlot() {
    std::lock_guard<std::mutex> lock(mutex);
    int index = -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        // The lowest free slot is claimed, and the exchange succeeds for one caller alone. With no
        // free slot the function returns -1 and changes nothing.
        if (slots[i].inUse.compare_exchange_strong(expected, true)) {
            index = i;
            break;
        }
    }
    if (index < 0) return -1;
    Slot& s = slots[index];
    s.learning = false;
    s.learnReset = true;
    s.measuredLufs = kNegInfF;
    s.measuredPeakDb = kNegInfF;
    s.measuredPpmDb = kNegInfF;
    s.livePeakDb = -120;
    s.peakHoldDb = -120;
    s.appliedGainDb = 0;
    s.hasAppliedGain = false;
    s.heldBack = false;
    s.lowSignal = false;
    s.trackColour = 0;
    for (auto& b : s.bandsDb) b = kNegInfF;
    s.pinkTrimDb = 0;
    s.pinkMix = 1;
    s.bypassed = false;
    s.inactive = false;
    s.solo = false;
    s.isMaster = false;
    s.levelPlaneRequest = false;
    s.pinkMixRequest = false;
    s.requestMask = 0;
    s.undoRequest = 0;
    s.undoAvailable = 0;
    s.redoAvailable = 0;
    s.roleAuto = false;
    s.keyFeedUntil = 0;
    for (auto& k : s.eqKeySlot) k = -1;
    for (int row = 0; row < 2; ++row)
        for (auto& v : s.eqLive[row]) v = 0;
    s.eqLatency = 0;
    // The count grows with every acquisition, so two successive occupants of a slot can be told
    // apart.
    s.acquireCount.fetch_add(1);
    eqPublished[index] = eq::State{};
    eqPendingFlag[index] = false;
    phasePublished[index] = PhaseSettings{};
    phasePendingFlag[index] = false;
    phaseInfo[index] = PhaseInfo{};
    // The ring is allocated and zeroed when a slot is first taken and is kept through later
    // releases. A new occupant gets the same buffer, with start and end set back to -1.
    if (!s.captureRing) {
        s.captureRing.reset(new float[kCaptureLength]);
        std::fill_n(s.captureRing.get(), kCaptureLength, 0.0f);
    }
    s.captureStart = -1;
    s.captureEnd = -1;
    names[index] = "Instance " + std::to_string(index + 1);
    changeCounter.fetch_add(1);
    return index;
}

void SessionRegistry::releaseSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Slot& s = slots[slot];
        s.learning = false;
        s.isMaster = false;
        s.inUse = false;
        // The exchange clears masterIndex only if this slot holds it, so releasing another slot
        // leaves the master in place.
        int32_t expected = slot;
        masterIndex.compare_exchange_strong(expected, -1);
    }
    changeCounter.fetch_add(1);
}

std::string SessionRegistry::getName(int slot) {
    if (slot < 0 || slot >= kSlots) return {};
    // The copy is made under the lock because another thread may be replacing the string.
    std::lock_guard<std::mutex> lock(mutex);
    return names[slot];
}

void SessionRegistry::setName(int slot, const std::string& name) {
    if (slot < 0 || slot >= kSlots) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        names[slot] = name;
    }
    changeCounter.fetch_add(1);
}

// Slots come out in ascending order. No lock is taken, so an instance may come or go right after
// its slot was looked at.
std::vector<int> SessionRegistry::activeSlots() const {
    std::vector<int> out;
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].inUse.load()) out.push_back(i);
    return out;
}

// The result is subtracted from the target by mix, so a negative value raises the track.
float SessionRegistry::groupSplitDb(int role, bool peak) const {
    float lone = 0;
    if (role >= 37 && role <= 42) {
        const Presets::Pair& p = Presets::pairs[Presets::pairOfMic[role - 37]];
        int count = 0;
        for (const Slot& s : slots) {
            if (!s.inUse.load() || s.isMaster.load()) continue;
            const int r = s.role.load(std::memory_order_relaxed);
            if (r == p.a || r == p.b) ++count;
        }
        // A mic without its partner stands in for the whole source and takes the parent's higher
        // target. A lone Kick In aims at -30 LUFS and its parent at -25, so -5 is returned and mix
        // adds 5 dB.
        if (count <= 1) {
            const Presets::Role& parent = Presets::roles[p.parent];
            const Presets::Role& own = Presets::roles[role];
            const float d = peak ? parent.targetPeakDb - own.targetPeakDb : parent.targetLufs - own.targetLufs;
            if (d > 0) lone = -d;
        }
    }
    // The group share below applies to peak targets alone; in loudness mode the answer is final
    // here.
    if (!peak || lone < 0) return lone;
    const int c = (role < 0 || role >= Presets::kRoles) ? 0 : Presets::roles[role].groupClass;
    if (c == 0) return 0;
    int n = 0;
    for (const Slot& s : slots) {
        if (!s.inUse.load() || s.isMaster.load() || !s.peakMode.load(std::memory_order_relaxed)) continue;
        const int r = s.role.load(std::memory_order_relaxed);
        if (r >= 0 && r < Presets::kRoles && Presets::roles[r].groupClass == c) ++n;
    }
    // Tracks of one class in peak mode share the target by power: two give about 3 dB each, four
    // about 6.
    return n >= 2 ? 10.0f * std::log10(static_cast<float>(n)) : 0.0f;
}

void SessionRegistry::startLearn(int slot) {
    forEach(slot, [](Slot& s, int) {
        s.learnReset = true;
        s.lowSignal = false;
        // learning is set last, so a thread that sees it on also finds the reset already
        // requested.
        s.learning = true;
    });
}

void SessionRegistry::evaluateLearn(Slot& s) {
    // The exchange lets one caller take the results; a second stop, or one without a learn, does
    // nothing.
    if (!s.learning.exchange(false)) return;
    s.measuredLufs = static_cast<float>(s.learnMeter.integrated());
    s.measuredPeakDb = s.learnPeakDb.load();
    s.measuredPpmDb = s.learnPpmDb.load();
    const auto bands = s.learnBands.levelsDb();
    s.setBands(bands.data());
    const float m = s.peakMode.load(std::memory_order_relaxed) ? s.measuredPpmDb.load() : s.measuredLufs.load();
    s.lowSignal = (m < -60) || !std::isfinite(m);
}

void SessionRegistry::stopLearn(int slot) {
    if (slot > kSlots - 1) return;
    // A negative slot stops all of them. For a single slot, learnAll is dropped once no occupied
    // slot is learning any more.
    if (slot < 0) {
        forEach(-1, [this](Slot& s, int) { evaluateLearn(s); });
        learnAll = false;
    } else {
        if (slots[slot].inUse.load()) evaluateLearn(slots[slot]);
        bool any = false;
        for (const Slot& s : slots) any = any || (s.inUse.load() && s.learning.load());
        if (!any) learnAll = false;
    }
    changeCounter.fetch_add(1);
}

void SessionRegistry::mix(int slot) {
    forEach(slot, [this](Slot& s, int) {
        const int role = s.role.load(std::memory_order_relaxed);
        // Locked tracks, those without a chosen role and the master keep their gain.
        if (s.lockAppliedGain.load(std::memory_order_relaxed) || role == 0 || s.isMaster.load()) return;
        const bool peak = s.peakMode.load(std::memory_order_relaxed);
        const float m = peak ? s.measuredPpmDb.load() : s.measuredLufs.load();
        const bool low = (m < -60) || !std::isfinite(m);
        s.lowSignal = low;
        // A signal under -60 or without a finite level leaves the previous gain in place instead
        // of being lifted by a huge amount.
        if (low) return;
        const float t = peak ? s.targetPeakDb.load(std::memory_order_relaxed) : s.targetLufs.load(std::memory_order_relaxed);
        const float split = groupSplitDb(role, peak);
        const float peakDb = s.measuredPeakDb.load();
        // The headroom up to the ceiling. Without a finite peak, 1000 dB stands for no limit.
        const float h = std::isfinite(peakDb) ? s.peakCeilingDb.load(std::memory_order_relaxed) - peakDb : 1000.0f;
        // With a target of -20, a level of -26 and no split, g is 6. If the ceiling is -1 and the
        // peak -4, h is 3, so 3 dB is applied and heldBack is set. That test must come before the
        // minimum, after which g can no longer exceed h.
        float g = t - split - m;
        s.heldBack = g > h;
        g = std::min(g, h);
        s.appliedGainDb = std::clamp(g, -60.0f, 40.0f);
        s.hasAppliedGain = true;
        s.peakHoldDb = -120;
    });
}

void SessionRegistry::request(int slot, int param, float value) {
    if (slot < 0 || slot >= kSlots || param < 0 || param >= kParams) return;
    // The value is stored before its bit is raised, so whoever sees the bit finds the value in
    // place.
    slots[slot].requestValues[param].store(value);
    slots[slot].requestMask.fetch_or(1u << param);
}

// The order of this list ties the solver's results to slots: entry i of a solution belongs to
// entry i here.
std::vector<int> SessionRegistry::pinkTrackSlots() const {
    std::vector<int> out;
    const int master = masterIndex.load();
    for (int i = 0; i < kSlots; ++i) {
        const Slot& s = slots[i];
        if (!s.inUse.load() || i == master) continue;
        if (Presets::isBusRole(s.role.load(std::memory_order_relaxed))) continue;
        out.push_back(i);
    }
    return out;
}

Pink::Solution SessionRegistry::solvePink(std::vector<int>* slotsOut, bool includeLevelPlane) const {
    const std::vector<int> part = pinkTrackSlots();
    std::vector<Pink::Track> tracks;
    tracks.reserve(part.size());
    for (int i : part) {
        const Slot& s = slots[i];
        Pink::Track t;
        for (int k = 0; k < kBands; ++k) t.bandsDb[k] = s.bandsDb[k].load(std::memory_order_relaxed);
        // Bands and loudness are the learned ones before any gain; the gains travel separately so
        // that the solver can replace them.
        t.lufs = s.measuredLufs.load();
        t.appliedGainDb = s.hasAppliedGain.load() ? s.appliedGainDb.load() : 0.0f;
        t.levelPlaneDb = includeLevelPlane ? s.levelPlaneDb.load(std::memory_order_relaxed) : 0.0f;
        t.locked = s.lockAppliedGain.load(std::memory_order_relaxed);
        tracks.push_back(t);
    }
    if (slotsOut) *slotsOut = part;
    return Pink::solve(tracks, Pink::currentMixLufs(tracks));
}

void SessionRegistry::applyPinkTrim(float amount) {
    std::vector<int> part;
    // The level plane is left out, so moving a track there does not change its trim. If the solve
    // fails, the old trims stay.
    const Pink::Solution sol = solvePink(&part, false);
    if (!sol.solved) return;
    for (size_t i = 0; i < part.size(); ++i) {
        Slot& s = slots[part[i]];
        float trim = 0;
        // The trim is the step from the applied gain to the solved one, scaled twice: from -10 to
        // -14 with pinkMix 0.5 and amount 1 it is -2 dB. Locked tracks and those without an
        // applied gain get 0.
        if (sol.solvedTrack[i] && s.hasAppliedGain.load())
            trim = (sol.trimDb[i] - s.appliedGainDb.load()) * s.pinkMix.load(std::memory_order_relaxed) * amount;
        s.pinkTrimDb.store(trim);
    }
}

float SessionRegistry::gainWithoutPink(const Slot& s, int index, bool& counts) const {
    const int master = masterIndex.load();
    const bool isMasterSlot = index == master;
    // Inactive or bypassed tracks report 0 dB and counts false, which makes the callers ignore
    // their pink trim as well. Bypass does not have this effect on the master.
    if (s.inactive.load(std::memory_order_relaxed) || (s.bypassed.load(std::memory_order_relaxed) && !isMasterSlot)) {
        counts = false;
        return 0;
    }
    counts = true;
    float g = (s.hasAppliedGain.load() ? s.appliedGainDb.load() : 0.0f) + s.levelPlaneDb.load(std::memory_order_relaxed);
    // The DCA level needs a master to exist and goes to ordinary tracks, not to buses or the
    // master itself.
    if (master >= 0 && !isMasterSlot && !Presets::isBusRole(s.role.load(std::memory_order_relaxed))) g += dcaDb.load();
    return g;
}

float SessionRegistry::pinkMatchDb() const {
    double before = 0, after = 0;
    for (int i : pinkTrackSlots()) {
        const Slot& s = slots[i];
        const float lufs = s.measuredLufs.load();
        if (!std::isfinite(lufs)) continue;
        bool counts = false;
        const float g = gainWithoutPink(s, i, counts);
        const float p = counts ? s.pinkTrimDb.load() : 0.0f;
        // Powers are summed rather than decibels. Tracks that do not count still add the same
        // power to both sums, as their gain and trim are 0.
        before += std::pow(10.0, (lufs + g) / 10.0);
        after += std::pow(10.0, (lufs + g + p) / 10.0);
    }
    const double B = 10 * std::log10(before), A = 10 * std::log10(after);
    // Without measured tracks both sums are 0 and their logarithms infinite, so no correction is
    // given.
    if (!std::isfinite(A) || !std::isfinite(B)) return 0;
    return std::clamp(static_cast<float>(B - A), -24.0f, 24.0f);
}

float SessionRegistry::predictOriginalMatchDb() const {
    double original = 0, processed = 0;
    int n = 0;
    // Without a master the pink trims are left out of the prediction even if the switch is on.
    const bool pinkOn = pinkTrimOn.load() && masterIndex.load() >= 0;
    for (int i : pinkTrackSlots()) {
        const Slot& s = slots[i];
        const float lufs = s.measuredLufs.load();
        if (!std::isfinite(lufs)) continue;
        ++n;
        bool counts = false;
        const float g = gainWithoutPink(s, i, counts);
        const float p = (pinkOn && counts) ? s.pinkTrimDb.load() : 0.0f;
        // Raw learned loudness goes into one sum, loudness after all gains into the other. If
        // processing lifts the total from -16 to -13, the result is -3.
        original += std::pow(10.0, lufs / 10.0);
        processed += std::pow(10.0, (lufs + g + p) / 10.0);
    }
    if (n == 0) return 0;
    const double O = 10 * std::log10(original), P = 10 * std::log10(processed);
    if (!std::isfinite(O) || !std::isfinite(P)) return 0;
    return std::clamp(static_cast<float>(O - P), -24.0f, 24.0f);
}

std::vector<int> BrowseOrder(SessionRegistry& registry, int /*slot*/) {
    const int master = registry.masterIndex.load();
    std::vector<int> index;
    std::vector<std::string> names;
    std::vector<int> roles;
    for (int i : registry.activeSlots()) {
        if (i == master) continue;
        index.push_back(i);
        names.push_back(registry.getName(i));
        roles.push_back(registry.slots[i].role.load(std::memory_order_relaxed));
    }
    // names, roles and the ids are indexed by position in the list, not by slot; index maps a
    // position back to its slot.
    const std::vector<int> ids = SameSource::ids(names, roles);
    std::vector<bool> placed(index.size(), false);
    std::vector<int> out;
    for (size_t e = 0; e < index.size(); ++e) {
        if (placed[e]) continue;
        placed[e] = true;
        out.push_back(index[e]);
        // A track with id 0 has no partners and stands alone. Otherwise later tracks with the same
        // id move up behind it: Bass DI, a vocal and Bass Amp in slots 0, 1 and 2 come out as 0,
        // 2, 1.
        if (ids[e] == 0) continue;
        for (size_t l = e + 1; l < index.size(); ++l)
            if (!placed[l] && ids[l] == ids[e]) {
                placed[l] = true;
                out.push_back(index[l]);
            }
    }
    return out;
}

}  // namespace levrin

// Phase learn of a group: every member's audio thread writes its mono mix into its capture
// ring; this engine's idle tick reads common windows, feeds one estimator per member after
// the reference, shows a confidence light, and at the end publishes each member's correction
// (switched off until the user turns PHASE on) and its result.
#include <algorithm>
#include <cmath>

#include "engine.h"
#include "phase/allpass.h"
#include "phase_groups.h"

namespace levrin {

namespace {
// Windows advance by half their length, so consecutive windows share 4096 samples.
constexpr int kWin = 8192;
constexpr int kHop = 4096;
constexpr int64_t kRing = SessionRegistry::kCaptureLength;

// Checks run in order of cause: too little coherence hides any other finding, then an unsteady
// delay, then the general text. FinishPhaseLearn asks only for members whose grade lowers the
// group's result.
const char* Reason(const phase::Result& r) {
    if (r.coherence < 0.12f) return "Zu wenig gemeinsames Signal";
    if (r.spread > 0.1f) return "Quelle bewegt sich";
    return "Messung unklar";
}
}  // namespace

// A running learn is cancelled first, so its members get their old info back before the snapshot
// below is taken; otherwise the snapshot would keep the learning state. That cancel happens even
// when the group then proves too small and false is returned.
bool Engine::StartPhaseLearn(int s) {
    if (phaseLearn_.running) StopPhaseLearn(false);
    const PhaseGroup group = GroupOf(registry_, s);
    if (group.members.size() < 2) return false;
    PhaseLearn fresh;
    fresh.members = group.members;
    fresh.label = group.label;
    fresh.drums = group.drums;
    fresh.optional = group.optional;
    const int first = fresh.members[0];
    fresh.rate = ValidSlot(first) ? registry_.slots[size_t(first)].sampleRate.load() : 48000;
    // The reference has no estimator of its own: member i belongs to estimators[i - 1], an offset
    // every later loop relies on.
    for (size_t i = 1; i < fresh.members.size(); ++i)
        fresh.estimators.push_back(std::make_unique<PhaseEstimator>(fresh.rate, fresh.drums ? -12.0f : 0.0f));
    fresh.windowA.assign(kWin, 0.0f);
    fresh.windowB.assign(kWin, 0.0f);
    {
        // The scope ends before PublishPhaseLearn, which locks the same non-recursive mutex. One
        // entry is pushed per member, invalid slots included, so before stays parallel to members.
        std::lock_guard<std::mutex> lock(registry_.mutex);
        for (int m : fresh.members) fresh.before.push_back(ValidSlot(m) ? registry_.phaseInfo[size_t(m)] : PhaseInfo{});
    }
    fresh.running = true;
    // Replacing the whole object drops the cursor, heard time, light and estimators of an earlier
    // run.
    phaseLearn_ = std::move(fresh);
    // A counter, not a flag, because the registry is shared and several engines can learn at once.
    // Each increment needs exactly one decrement, in StopPhaseLearn or at the end of PhaseIdle.
    registry_.phaseCaptureCount.fetch_add(1);
    PublishPhaseLearn();
    return true;
}

// Clearing running first makes a second call do nothing, so the capture count drops once per
// learn. With finish set the results are solved and published; without it each member's info
// returns to the snapshot from before the start.
void Engine::StopPhaseLearn(bool finish) {
    if (!phaseLearn_.running) return;
    phaseLearn_.running = false;
    registry_.phaseCaptureCount.fetch_sub(1);
    if (finish) {
        FinishPhaseLearn();
        return;
    }
    std::lock_guard<std::mutex> lock(registry_.mutex);
    for (size_t i = 0; i < phaseLearn_.members.size() && i < phaseLearn_.before.size(); ++i) {
        const int m = phaseLearn_.members[i];
        if (ValidSlot(m)) registry_.phaseInfo[size_t(m)] = phaseLearn_.before[i];
    }
}

// Grades the measurement so far from 0 to 2. Outside drums the weakest member decides. In a drum
// group optional members are left out and members with grade 0 are counted apart, so one silent
// track dims the light instead of putting it out.
int Engine::LivePhaseLight() const {
    const PhaseLearn& L = phaseLearn_;
    if (L.members.size() < 2) return 0;
    if (!L.drums) {
        int lowest = 2;
        for (const auto& e : L.estimators) lowest = std::min(lowest, int(e->Solve(10).grade));
        return lowest;
    }
    int counted = 0, silent = 0, lowest = 2;
    for (size_t p = 1; p < L.members.size(); ++p) {
        if (p < L.optional.size() && L.optional[p]) continue;
        const int g = L.estimators[p - 1]->Solve(10).grade;
        ++counted;
        if (g == 0)
            ++silent;
        else
            lowest = std::min(lowest, g);
    }
    // With nothing counted, lowest would still hold its starting 2 and show a full light for no
    // measurement.
    if (counted == 0 || silent == counted) return 0;
    // Drum grades 2, 2 and 0 leave lowest at 2 with one silent member, which gives 1.
    return silent > 0 ? std::min(lowest, 1) : lowest;
}

void Engine::PublishPhaseLearn() {
    const PhaseLearn& L = phaseLearn_;
    const std::string reference = L.members.empty() ? std::string() : registry_.getName(L.members[0]);
    std::lock_guard<std::mutex> lock(registry_.mutex);
    for (size_t i = 0; i < L.members.size(); ++i) {
        const int m = L.members[i];
        if (!ValidSlot(m)) continue;
        // Starting from the snapshot keeps the fields not set below, such as the delay of an
        // earlier result, as they were before the learn.
        PhaseInfo info = i < L.before.size() ? L.before[i] : PhaseInfo{};
        info.state = 2;
        info.source = L.label;
        info.reference = reference;
        info.members = int32_t(L.members.size());
        info.isReference = i == 0;
        info.elapsed = float(L.heard);
        info.limit = 60;
        info.grade = L.light;
        registry_.phaseInfo[size_t(m)] = info;
    }
}

// One window of a member's capture ring at the cursor; false when the data is missing or
// was overwritten while it was copied.
bool Engine::ReadWindow(int m, float* out) {
    if (!ValidSlot(m)) return false;
    SessionRegistry::Slot& s = registry_.slots[size_t(m)];
    const float* ring = s.captureRing.get();
    const int64_t c = phaseLearn_.cursor;
    const int64_t start = s.captureStart.load(), end = s.captureEnd.load();
    // A cursor of -1 fails here because start is at least 0. The last test keeps one window of
    // distance to the oldest sample in the ring, so the writer can add up to 8192 samples during
    // the copy without reaching this window.
    if (!ring || start < 0 || c < start || end < c + kWin || c < end - (kRing - kWin)) return false;
    // Positions are absolute sample counts; only the index wraps, so rings of different members
    // line up at the same cursor.
    for (int i = 0; i < kWin; ++i) out[i] = ring[(c + i) % kRing];
    // Checked again after the copy: a changed start means the capture began anew, and an end more
    // than one ring length past the cursor means samples were overwritten meanwhile.
    return s.captureStart.load() == start && c >= s.captureEnd.load() - kRing;
}

// First takes over a correction that another engine's FinishPhaseLearn left for this slot, whether
// or not this engine is learning. Then it advances its own learn by the windows that all members
// have by now.
void Engine::PhaseIdle() {
    if (slot_ >= 0) {
        bool pending = false;
        PhaseSettings copy;
        {
            std::lock_guard<std::mutex> lock(registry_.mutex);
            if (registry_.phasePendingFlag[size_t(slot_)]) {
                copy = registry_.phasePending[size_t(slot_)];
                registry_.phasePendingFlag[size_t(slot_)] = false;
                pending = true;
            }
        }
        if (pending) SetPhaseCorrection(copy);
    }
    PhaseLearn& L = phaseLearn_;
    if (!L.running) return;
    // A member that has left ends the learn without a result, since its ring can no longer supply
    // the common windows.
    for (int m : L.members)
        if (!ValidSlot(m) || !registry_.slots[size_t(m)].inUse.load()) {
            StopPhaseLearn(false);
            return;
        }
    // The usable range runs from the latest start to the earliest end among the members. A
    // negative start or end means that a member has no capture yet, so the tick waits.
    int64_t lo = 0, hi = INT64_MAX;
    for (int m : L.members) {
        const SessionRegistry::Slot& s = registry_.slots[size_t(m)];
        const int64_t a = s.captureStart.load(), b = s.captureEnd.load();
        if (a < 0 || b < 0) return;
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    }
    // A cursor that is unset or about to be overwritten jumps to the newest full window. With lo
    // 1000 and hi 20000 it lands on 11808, and exactly one window fits; with hi 5000 it lands on
    // 1000 and waits until hi reaches 9192.
    if (L.cursor < lo || L.cursor < hi - (kRing - kWin)) L.cursor = std::max(lo, hi - kWin);
    // At most 16 windows a tick, which is 65536 samples of advance, bounds the work after a
    // backlog.
    for (int n = 0; n < 16 && L.cursor + kWin <= hi; ++n) {
        if (!ReadWindow(L.members[0], L.windowA.data())) {
            // Since lo is at least 0, -1 makes the next tick place the cursor afresh.
            L.cursor = -1;
            break;
        }
        bool ok = true;
        for (size_t j = 1; j < L.members.size() && ok; ++j) {
            ok = ReadWindow(L.members[j], L.windowB.data());
            if (ok) L.estimators[j - 1]->Add(L.windowA.data(), L.windowB.data());
        }
        if (!ok) {
            L.cursor = -1;
            break;
        }
        L.cursor += kHop;
        // Only windows read from every member count, so heard stands still while audio is missing.
        L.heard += kHop / L.rate;
    }
    bool finish = L.heard >= 60;
    if (!finish && L.heard >= L.nextCheck) {
        L.nextCheck = L.heard + 1;
        L.light = LivePhaseLight();
        if (L.light < 2) {
            L.greens = 0;
        } else {
            // Tested before the increment, so after a reset it takes three green checks in a row:
            // greens is 0, then 1, then 2. Any lower light starts the count again.
            finish = L.greens >= 2;
            ++L.greens;
        }
    }
    if (finish) {
        if (L.running) {
            L.running = false;
            registry_.phaseCaptureCount.fetch_sub(1);
            FinishPhaseLearn();
        }
        // Leaving here keeps PublishPhaseLearn from overwriting the finished state 3 with the
        // learning state 2.
        return;
    }
    PublishPhaseLearn();
}

void Engine::FinishPhaseLearn() {
    const PhaseLearn& L = phaseLearn_;
    const size_t n = L.members.size();
    // Index 0 is the reference, with no delay and never skipped; the loop adds one entry per other
    // member, so d and skip share the index of members.
    std::vector<float> d{0};
    std::vector<bool> skip{false};
    std::vector<phase::Result> results(n);
    std::vector<phase::Spectral> fits(n);
    double fitSum = 0;
    int fitCount = 0;
    for (size_t p = 1; p < n; ++p) {
        results[p] = L.estimators[p - 1]->Solve(10);
        fits[p] = phase::FitAllPass(results[p], L.rate, n == 2);
        fitSum += fits[p].gainDb;
        ++fitCount;
        const bool optional = p < L.optional.size() && L.optional[p];
        // Only drum groups drop members. A dropped one enters DelaysFor with 0 and is not flipped,
        // so a meaningless estimate cannot shift the others.
        const bool skipped = L.drums && (optional || results[p].grade == 0);
        skip.push_back(skipped);
        d.push_back(skipped ? 0.0f : results[p].delay);
    }
    const std::vector<float> delays = DelaysFor(d);

    int lowest = 2, counted = 0, silent = 0;
    double gainSum = 0;
    std::string why;
    for (size_t p = 1; p < n; ++p) {
        const bool optional = p < L.optional.size() && L.optional[p];
        if (L.drums && optional) continue;
        if (L.drums && results[p].grade == 0) {
            ++counted;
            ++silent;
            continue;
        }
        ++counted;
        gainSum += results[p].gainDb;
        // The strict comparison keeps the first member with the lowest grade as the reason; grade
        // 2 never sets one.
        if (results[p].grade < lowest) {
            lowest = results[p].grade;
            why = Reason(results[p]);
            if (L.drums) why = registry_.getName(L.members[p]) + ": " + why;
        }
    }
    int grade = lowest;
    if (L.drums && silent > 0) {
        if (silent == counted) {
            grade = 0;
            why = "Zu wenig Kit in den Overheads";
        } else {
            // Some silent tracks cap the grade at 1 however good the rest are, as in
            // LivePhaseLight.
            grade = std::min(lowest, 1);
            why = std::to_string(silent) + (silent == 1 ? " Spur" : " Spuren") + " ohne genug Signal in den Overheads";
        }
    }
    if (n < 2) grade = 2;
    const float fitGain = fitCount ? float(fitSum / fitCount) : 0.0f;
    // The mean covers only members that were measured: gains of 1 and 2 dB beside one silent track
    // give 3 / 2 = 1.5. The lower bound of 1 avoids dividing by zero when all are silent.
    const float levelTrim = float(gainSum / std::max(counted - silent, 1));
    const bool useAllPass = !L.drums && fitGain >= 0.3f;
    const std::string reference = n ? registry_.getName(L.members[0]) : std::string();

    for (size_t i = 0; i < n; ++i) {
        const int m = L.members[i];
        PhaseSettings s;
        s.enabled = false;
        s.delay = delays[i];
        s.flip = i > 0 && !skip[i] && results[i].flip;
        s.spectral = useAllPass;
        s.levelTrimDb = levelTrim;
        s.allPassTrimDb = L.drums ? 0.0f : fitGain;
        const phase::Spectral* fit = nullptr;
        int kind = 0;
        if (i > 0 && !L.drums) fit = &fits[i];
        // In a pair the one fit serves both sides: the member takes its sections of kind 0, the
        // reference those of kind 1. In larger groups the reference gets none.
        if (i == 0 && n == 2 && !L.drums) fit = &fits[1], kind = 1;
        s.count = 0;
        if (fit)
            for (const phase::AllPass& a : fit->sections)
                if (a.kind == kind && s.count < 4) s.sections[s.count++] = {a.freq, a.q, 0};
        // This engine applies its own correction at once. Other members belong to other engines,
        // so theirs is left in the registry under the lock for their next PhaseIdle; a newer one
        // replaces one not yet fetched.
        if (m == slot_) {
            SetPhaseCorrection(s);
        } else if (ValidSlot(m)) {
            std::lock_guard<std::mutex> lock(registry_.mutex);
            registry_.phasePending[size_t(m)] = s;
            registry_.phasePendingFlag[size_t(m)] = true;
        }
        PhaseInfo info;
        info.state = 3;
        info.source = L.label;
        info.reference = reference;
        info.members = int32_t(n);
        info.isReference = i == 0;
        info.elapsed = 0;
        info.limit = 60;
        info.delay = delays[i];
        info.inverted = s.flip;
        info.grade = grade;
        info.why = grade <= 1 ? why : std::string();
        info.trim[0] = levelTrim;
        info.trim[1] = fitGain;
        if (ValidSlot(m)) {
            std::lock_guard<std::mutex> lock(registry_.mutex);
            registry_.phaseInfo[size_t(m)] = info;
        }
    }
}

}  // namespace levrin

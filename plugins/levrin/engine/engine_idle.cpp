// The engine's main-thread side: the idle tick, requests from other instances, the lead-vocal
// follow, role detection from track names, undo, the saved state, the EQ editing flow and
// the group switches of the phase correction.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine.h"
#include "float_consts.h"
#include "phase_groups.h"
#include "presets.h"

namespace levrin {

namespace {
// Both the undo and the redo stack are held to this many steps; the 65th push drops the oldest
// entry.
constexpr size_t kUndoLimit = 64;
}  // namespace

// Ends a phase learn without finishing it, then gives the registry slot back. The learn goes
// first, while the slot is still held by this instance.
Engine::~Engine() {
    StopPhaseLearn(false);
    if (slot_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
        s.learning = false;
        s.isMaster = false;
        s.inUse = false;
        // The exchange clears the master index only if it still names this slot, so a master role
        // already taken by another instance survives this destructor.
        int32_t expected = slot_;
        registry_.masterIndex.compare_exchange_strong(expected, -1);
    }
    registry_.changeCounter.fetch_add(1);
}

// With a callback the raw value goes to the shell, which then owns the change; without one the
// mirror is written directly, after Conform has rounded and limited it.
void Engine::Request(int index, float value) {
    if (requestParam_)
        requestParam_(index, value);
    else
        SetParam(index, float(Conform(index, value)));
}

std::string Engine::HostName() const {
    std::lock_guard<std::mutex> lock(nameMutex_);
    return hostName_;
}

// ---------------------------------------------------------------- idle tick

void Engine::Idle() {
    Publish();
    HandleSessionRequests();
    FollowLeadVocal();
    EqIdle();
    PhaseIdle();
    const double now = clock_();
    AutoStopLearn(now);
    UndoIdle(now);

    // Epoch counters work as broadcasts: each instance compares the shared count with the one it
    // last saw, so it acts once per change however many ticks pass.
    const int learnAll = registry_.learnAllEpoch.load();
    if (learnAll != seenLearnAllEpoch_) {
        seenLearnAllEpoch_ = learnAll;
        const PhaseGroup group = GroupOf(registry_, slot_);
        bool anyLearning = false;
        {
            // The scope ends before StartPhaseLearn is called, so the registry mutex is not held
            // during that call.
            std::lock_guard<std::mutex> lock(registry_.mutex);
            for (int m : group.members)
                if (ValidSlot(m) && registry_.phaseInfo[size_t(m)].state == 2) anyLearning = true;
        }
        // Only the first member of a group starts the learn, so a broadcast seen by four members
        // gives one run, not four. A group of one has nothing to compare, and a learn already
        // under way is left alone.
        if (group.members.size() >= 2 && group.members[0] == slot_ && !anyLearning) StartPhaseLearn(slot_);
    }

    const int redetect = registry_.redetectEpoch.load();
    if (redetect != seenRedetectEpoch_) {
        seenRedetectEpoch_ = redetect;
        const int target = registry_.redetectTarget.load();
        // Target -1 addresses every instance. The extra slot check in the call keeps an instance
        // without a slot (-1) from taking that broadcast as aimed at itself, which would override
        // its gain lock.
        if (target == -1 || target == slot_) {
            if (Redetect(target == slot_ && slot_ >= 0)) registry_.redetectChanges.fetch_add(1);
        }
    }

    // The flag is taken and cleared in one step, so a name set while ApplyTrackName runs raises it
    // again for the next tick.
    if (nameChanged_.exchange(false)) ApplyTrackName(HostName());
}

// Takes the requests left in this instance's slot, applies them through Request, and then runs the
// master's claim and session computations. Each flag is cleared by exchange before its value is
// read, so a request is handled once.
void Engine::HandleSessionRequests() {
    if (slot_ < 0) return;
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    if (s.levelPlaneRequest.exchange(false))
        Request(kLevelPlane, std::clamp(s.levelPlaneRequestDb.load(), -15.0f, 15.0f));
    // The request carries a fraction and the parameter a whole percentage: 0.426 becomes 42.6, is
    // rounded to 43 and held within 0 to 100.
    if (s.pinkMixRequest.exchange(false))
        Request(kPinkMix, std::clamp(std::round(s.pinkMixRequestValue.load() * 100.0f), 0.0f, 100.0f));
    // Bit i of the mask stands for parameter i; taking the whole mask at once leaves bits set
    // later for the next tick.
    const uint32_t mask = s.requestMask.exchange(0);
    // The source goes first because its role defaults also write the loudness and peak targets.
    // Explicit targets in the same mask are then applied by the loop below and win over the
    // defaults.
    if (mask & 1u) {
        const float v = s.requestValues[0].load();
        // The finite check comes before the clamp because clamping NaN would leave NaN, whose
        // conversion to int is undefined.
        const int role = int(std::round(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 42.0f)));
        ApplyRoleDefaults(role);
        Publish();
    }
    for (int i = 1; i < kNumParams; ++i) {
        if (!(mask & (1u << i))) continue;
        float v = s.requestValues[size_t(i)].load();
        if (!std::isfinite(v)) v = Info[size_t(i)].defaultValue;
        v = std::clamp(v, Info[size_t(i)].minimum, Info[size_t(i)].maximum);
        // Another instance may switch Master Mode off here, never on.
        if (!(i == kMasterMode && v >= 0.5f)) Request(i, v);
        Publish();
    }

    // The master's session computations: pink trims and both LUFS matches.
    auto masterWork = [this] {
        // Master Mode being on is not enough: only the instance that holds the master index may
        // write these session-wide values.
        if (registry_.masterIndex.load() != slot_) return;
        // The mix as heard, Level Plane included; the trims themselves are solved without it.
        const Pink::Solution sol = registry_.solvePink(nullptr, true);
        mixLufs_.store(sol.mixLufs);
        // The amount is a percentage and is passed as a fraction, so 50 gives 0.5; with the switch
        // off 0 is passed.
        registry_.applyPinkTrim(Param(kPinkTrimOn) > 0.5f ? Param(kPinkTrimAmount) / 100.0f : 0.0f);
        registry_.pinkMatchDbValue.store(registry_.pinkMatchDb());
        registry_.originalMatchDb.store(registry_.predictOriginalMatchDb());
    };
    // The hand-over gives the previous master time to let go. At one tick per 0.1 s, the starting
    // count of 30 lasts about three seconds.
    if (claimCountdown_ > 0) {
        const int32_t m = registry_.masterIndex.load();
        const bool masterOn = Param(kMasterMode) > 0.5f;
        if (masterOn && m == slot_) {
            claimCountdown_ = 0;
        } else {
            const int was = claimCountdown_--;
            // Asks for Master Mode only when the index is free or already ours, so a master still
            // in place is waited out. The last tick of the countdown makes no request.
            if (was > 1 && (m == -1 || m == slot_) && !masterOn) Request(kMasterMode, 1);
        }
        // Returning here skips the step-down check below, which would switch Master Mode off again
        // while the old master still holds the index.
        if (claimCountdown_ > 0) {
            if (Param(kMasterMode) > 0.5f) masterWork();
            return;
        }
    }
    // Outside a hand-over there is one master at most: if another slot holds the index, this
    // instance yields.
    if (Param(kMasterMode) > 0.5f) {
        const int32_t m = registry_.masterIndex.load();
        if (m >= 0 && m != slot_) Request(kMasterMode, 0);
    }
    // The parameter is read again because the request just above may have switched it off.
    if (Param(kMasterMode) <= 0.5f) return;
    masterWork();
}

// Keeps the targets of source 18 at 5 dB below those of a lead, until the user moves one of them.
// The lead is the first active slot, other than this one and not the master, with role 17 or 27.
void Engine::FollowLeadVocal() {
    if (int(Param(kSource)) != 18 || !followLead_ || slot_ < 0) return;
    int lead = -1;
    for (int i : registry_.activeSlots()) {
        const SessionRegistry::Slot& o = registry_.slots[size_t(i)];
        const int role = o.role.load();
        if (i != slot_ && !o.isMaster.load() && (role == 17 || role == 27)) {
            lead = i;
            break;
        }
    }
    if (lead < 0) return;
    // A target that is 0.01 or more away from the value remembered last tick was changed
    // elsewhere, so following ends until a role is applied or a state loaded. NaN means nothing is
    // remembered yet and skips the comparison.
    if ((std::isfinite(followPeak_) && std::fabs(Param(kTargetPeak) - followPeak_) >= 0.01f) ||
        (std::isfinite(followLufs_) && std::fabs(Param(kTargetLufs) - followLufs_) >= 0.01f)) {
        followLead_ = false;
        return;
    }
    const SessionRegistry::Slot& l = registry_.slots[size_t(lead)];
    // A lead at -10 gives -15 here. Near the limit the distance shrinks: a lead at -38 gives -43,
    // which is held at -40.
    const float peak = std::clamp(l.targetPeakDb.load() - 5.0f, -40.0f, 0.0f);
    const float lufs = std::clamp(l.targetLufs.load() - 5.0f, -50.0f, -10.0f);
    bool changed = false;
    if (std::fabs(Param(kTargetPeak) - peak) >= 0.01f) {
        Request(kTargetPeak, peak);
        changed = true;
    }
    if (std::fabs(Param(kTargetLufs) - lufs) >= 0.01f) {
        Request(kTargetLufs, lufs);
        changed = true;
    }
    if (changed) Publish();
    // Remembers what the parameters hold after the requests rather than the computed targets,
    // since the check above compares against the parameters.
    followPeak_ = Param(kTargetPeak);
    followLufs_ = Param(kTargetLufs);
}

// Stores the host's name and leaves role detection to the idle tick through nameChanged_. Empty
// and unchanged names return early, so repeated calls do not trigger detection again.
void Engine::SetTrackName(const std::string& name) {
    if (name.empty()) return;
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        if (hasHostName_ && name == hostName_) return;
        hostName_ = name;
        hasHostName_ = true;
    }
    registry_.setName(slot_, name);
    nameChanged_ = true;
}

bool Engine::ApplyTrackName(const std::string& name) {
    const int r = int(Param(kSource));
    // A name may choose the role only while the source is unset (0) or still the one detection
    // chose. A role picked by hand is never replaced here.
    if (r != 0 && (!autoRoleSet_ || r != autoRole_)) return false;
    const int d = SourceMatcher::match(name);
    if (d <= 0 || d == r) return false;
    ApplyRoleDefaults(d);
    // Set after ApplyRoleDefaults, which clears autoRoleSet_; in the other order the role would
    // count as chosen by hand.
    autoRole_ = d;
    autoRoleSet_ = true;
    const int32_t m = registry_.masterIndex.load();
    // Role 24 also brings the master role, but here only if no other instance holds it; taking it
    // over is left to Redetect.
    if (d == 24 && (m == -1 || m == slot_)) Request(kMasterMode, 1);
    return true;
}

// Unlike ApplyTrackName, this replaces a role chosen by hand. An active master is skipped, and so
// is an instance with locked gain unless the request names it directly. The result feeds the
// registry's count of changes.
bool Engine::Redetect(bool aimedHere) {
    if (Param(kMasterMode) > 0.5f) return false;
    if (Param(kLockAppliedGain) > 0.5f && !aimedHere) return false;
    std::string name = HostName();
    // Without a name from the host, the one in the registry is matched instead.
    if (name.empty()) name = registry_.getName(slot_);
    const int d = SourceMatcher::match(name);
    if (d < 1) return false;
    if (d != 24) {
        autoRole_ = d;
        autoRoleSet_ = true;
        // A matching role is still marked as detected, but its defaults are not applied again, so
        // targets the user has adjusted stay.
        if (d != int(Param(kSource))) {
            ApplyRoleDefaults(d);
            return true;
        }
        return false;
    }
    const int32_t m = registry_.masterIndex.load();
    // If the present master's own name also matches role 24, it keeps the role and this instance
    // changes nothing.
    if (ValidSlot(m) && m != slot_ && SourceMatcher::match(registry_.getName(m)) == 24) return false;
    autoRole_ = 24;
    autoRoleSet_ = true;
    if (int(Param(kSource)) != 24) ApplyRoleDefaults(24);
    if (!(m == slot_ && Param(kMasterMode) > 0.5f)) {
        if (m < 0) {
            StartMasterHandOver();
            Request(kMasterMode, 1);
        } else if (ValidSlot(m) && m != slot_) {
            SessionRegistry::Slot& o = registry_.slots[size_t(m)];
            // The value is stored before its mask bit is set, because the other instance reads the
            // value as soon as it sees the bit.
            o.requestValues[kMasterMode].store(0);
            o.requestMask.fetch_or(1u << kMasterMode);
            StartMasterHandOver();
        }
    }
    return true;
}

// Resets detection and lead following, then requests the role's targets. Callers that detected the
// role must set autoRole_ and autoRoleSet_ afterwards.
void Engine::ApplyRoleDefaults(int role) {
    autoRoleSet_ = false;
    followLead_ = true;
    followPeak_ = followLufs_ = kNaNF;
    // Anything outside the role table, negative included, changes nothing more.
    if (role < 0 || role >= Presets::kRoles) return;
    const Presets::Role& r = Presets::roles[size_t(role)];
    Request(kSource, float(role));
    Request(kTargetLufs, r.targetLufs);
    Request(kTargetPeak, r.targetPeakDb);
    // Role 0 takes its targets but leaves the peak mode as it was.
    if (role == 0) {
        Publish();
        return;
    }
    // Roles 2 to 4 and 39 to 42 use peak mode: role 3 switches it on, role 10 switches it off.
    const bool peak = (role >= 2 && role <= 4) || (role >= 39 && role <= 42);
    Request(kPeakMode, peak ? 1.0f : 0.0f);
    Publish();
}

// ---------------------------------------------------------------- undo

Engine::UndoState Engine::MakeUndoState() const {
    static const char* const skip[] = {"trackTab ", "masterW ", "masterH ", "uiScale ", "instanceName ", "scopeAll "};
    UndoState s;
    for (int i = 0; i < kNumParams; ++i) s.params[size_t(i)] = Param(i);
    const std::string text = SaveState();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        bool keep = true;
        for (const char* k : skip)
            if (line.substr(0, std::char_traits<char>::length(k)) == k) keep = false;
        if (keep) {
            s.text.append(line);
            s.text += '\n';
        }
        pos = end + 1;
    }
    return s;
}

void Engine::PublishUndo() {
    if (slot_ < 0) return;
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    s.undoAvailable = int(undoStack_.size()) + (undoPending_ == undoCommitted_ ? 0 : 1);
    s.redoAvailable = int(redoStack_.size());
}

// Pushes the previous committed state, not the new one, since the stack holds what to go back to.
// A new edit also makes the redo history invalid.
void Engine::Commit(const UndoState& s) {
    undoStack_.push_back(undoCommitted_);
    if (undoStack_.size() > kUndoLimit) undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
    undoCommitted_ = s;
}

void Engine::UndoIdle(double now) {
    if (slot_ >= 0) {
        // The request is a signed count: 2 means two steps back, -2 two steps forward; one of the
        // two loops does not run.
        const int n = registry_.slots[size_t(slot_)].undoRequest.exchange(0);
        for (int i = 0; i < n; ++i) Step(undoStack_, redoStack_);
        for (int i = 0; i < -n; ++i) Step(redoStack_, undoStack_);
    }
    if (now < nextUndoCheck_) return;
    nextUndoCheck_ = now + 0.1;
    UndoState s = MakeUndoState();
    // The first snapshot is only the baseline, so the state at startup is not an edit to undo.
    if (!undoReady_) {
        undoPending_ = undoCommitted_ = s;
        undoReady_ = true;
        PublishUndo();
        return;
    }
    // Every further change restarts the wait, so a whole drag becomes one step. If the last change
    // is seen at 10.3 s, the commit comes at the first check from 10.9 s on.
    if (!(s == undoPending_)) {
        undoPending_ = std::move(s);
        lastChange_ = now;
        return;
    }
    if (undoPending_ == undoCommitted_) return;
    if (now - lastChange_ >= 0.6) {
        Commit(undoPending_);
        PublishUndo();
    }
}

// Moves one state between the stacks: undo passes the undo stack as source, redo the redo stack.
// Returns false before the baseline exists or when the source is empty.
bool Engine::Step(std::vector<UndoState>& from, std::vector<UndoState>& to) {
    if (!undoReady_) return false;
    UndoState s = MakeUndoState();
    // An edit still waiting for its 0.6 s is committed first, so undo takes back that edit. Commit
    // clears the redo stack, so a redo right after a fresh edit finds nothing.
    if (!(s == undoCommitted_)) Commit(s);
    undoPending_ = undoCommitted_;
    if (from.empty()) {
        PublishUndo();
        return false;
    }
    UndoState t = std::move(from.back());
    from.pop_back();
    to.push_back(undoCommitted_);
    if (to.size() > kUndoLimit) to.erase(to.begin());
    // LoadState resets the tab and the snapshot text leaves it out, so it is carried across by
    // hand.
    const int tab = trackTab;
    LoadState(t.text);
    trackTab = tab;
    // LoadState does not touch the host parameters; they are requested separately, and only where
    // they differ.
    for (int i = 0; i < kNumParams; ++i)
        if (Param(i) != t.params[size_t(i)]) Request(i, t.params[size_t(i)]);
    Publish();
    // The baseline is read back from the engine rather than copied from t, so any difference left
    // by the restore is not taken for a new edit.
    undoCommitted_ = undoPending_ = MakeUndoState();
    PublishUndo();
    return true;
}

// ---------------------------------------------------------------- saved state

SavedState Engine::Current() const {
    SavedState v;
    if (slot_ >= 0) {
        const SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
        v.measuredLufs = s.measuredLufs.load();
        v.appliedGainDb = s.appliedGainDb.load();
        v.hasAppliedGain = s.hasAppliedGain.load();
        v.pinkTrimDb = s.pinkTrimDb.load();
        v.measuredPeakDb = s.measuredPeakDb.load();
        v.measuredPpmDb = s.measuredPpmDb.load();
        for (size_t k = 0; k < size_t(kBands); ++k) v.bandsDb[k] = s.bandsDb[k].load();
    }
    v.masterW = masterW;
    v.masterH = masterH;
    v.uiScale = uiScale;
    v.scopeAll = registry_.scopeAll.load();
    const int r = int(Param(kSource));
    // The detected role is saved only while it is still the selected source; otherwise -1 records
    // that there is none.
    v.autoRole = autoRoleSet_.load() && autoRole_.load() == r ? r : -1;
    v.followLead = followLead_;
    v.trackTab = trackTab;
    v.phase = phaseCurrent_;
    v.eq = eqState_;
    v.keyNames = eqKeyNames_;
    return v;
}

std::string Engine::SaveState() const {
    SavedState v = Current();
    if (slot_ >= 0) {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        v.instanceName = registry_.names[size_t(slot_)];
        const PhaseInfo& info = registry_.phaseInfo[size_t(slot_)];
        // Phase info is stored only in state 3; in other states the saved text gets the default
        // info.
        if (info.state == 3) v.info = info;
    }
    return WriteStateText(v, slot_ >= 0);
}

void Engine::LoadState(const std::string& text) {
    if (slot_ < 0) return;
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    // These resets come before Current(), so the values handed to the parser hold no measurement,
    // detection or tab from the state being replaced.
    s.measuredLufs = kNegInfF;
    s.measuredPeakDb = kNegInfF;
    s.measuredPpmDb = kNegInfF;
    autoRoleSet_ = false;
    followLead_ = true;
    followPeak_ = followLufs_ = kNaNF;
    trackTab = 0;

    SavedState cur = Current();
    cur.instanceName.clear();
    const ParsedState parsed = ParseStateText(text, cur);
    const SavedState& v = parsed.values;
    s.measuredLufs = v.measuredLufs;
    s.measuredPeakDb = v.measuredPeakDb;
    s.measuredPpmDb = v.measuredPpmDb;
    s.appliedGainDb = v.appliedGainDb;
    s.hasAppliedGain = v.hasAppliedGain;
    s.pinkTrimDb = v.pinkTrimDb;
    s.setBands(v.bandsDb.data());
    if (!v.instanceName.empty()) registry_.setName(slot_, v.instanceName);
    masterW = v.masterW;
    masterH = v.masterH;
    uiScale = v.uiScale;
    // The scope is shared by all instances, so it is written only when the text contains it; undo
    // snapshots do not.
    if (parsed.hasScopeAll) {
        registry_.scopeAll = v.scopeAll;
        registry_.changeCounter.fetch_add(1);
    }
    if (v.autoRole >= 0) {
        autoRole_ = v.autoRole;
        autoRoleSet_ = true;
    }
    followLead_ = v.followLead;
    trackTab = v.trackTab;

    eqState_ = Sanitized(v.eq);
    eqKeyNames_ = v.keyNames;
    PhaseSettings phase = v.phase;
    // Text with phase info but no trims of its own takes both trims from that info.
    if (!parsed.hasPhaseTrim && parsed.hasPhaseInfo) {
        phase.levelTrimDb = v.info.trim[0];
        phase.allPassTrimDb = v.info.trim[1];
    }
    SetPhaseCorrection(phase);
    // A running learn is still working with the phase info, so it is not overwritten.
    if (!phaseLearn_.running) {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        registry_.phaseInfo[size_t(slot_)] = v.info;
    }
    PushEq();
    // The loaded key names are matched to the slots of the present session here.
    ResolveEqKeys();
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        // The name given by the host wins over the stored one, and the flag has the next tick
        // match it again.
        if (hasHostName_) {
            registry_.setName(slot_, hostName_);
            nameChanged_ = true;
        }
    }
    Publish();
}

// ---------------------------------------------------------------- EQ editing

eq::State Engine::Sanitized(eq::State st) {
    st.mode = std::clamp(st.mode, 0, 2);
    st.amount = std::isfinite(st.amount) ? std::clamp(st.amount, 0.0f, 1.0f) : 1.0f;
    // Finite values are clamped, others replaced by the default: a gain of 22 becomes 15, a NaN
    // gain becomes 0.
    auto fix = [](float& v, float lo, float hi, float def) { v = std::isfinite(v) ? std::clamp(v, lo, hi) : def; };
    for (eq::Band& b : st.bands) {
        if (!b.used) {
            b = eq::Band{};
            continue;
        }
        b.type = std::clamp(b.type, 0, 4);
        fix(b.freqHz, 20, 20000, 1000);
        fix(b.gainDb, -15, 15, 0);
        fix(b.q, 0.1f, 18, 0.71f);
        fix(b.rangeDb, -30, 0, -3);
        fix(b.thresholdDb, -70, 0, -40);
        fix(b.attackMs, 0.5f, 200, 15);
        fix(b.releaseMs, 5, 2000, 150);
        if (b.type == 1 || b.type == 2) b.dynamic = false;
    }
    return st;
}

void Engine::SetEq(const eq::State& state) {
    eqState_ = Sanitized(state);
    for (size_t i = 0; i < 8; ++i) {
        eq::Band& b = eqState_.bands[i];
        const int k = b.keySlot;
        // A key must be another slot in use. Its name and acquire count are kept so that
        // ResolveEqKeys can later tell whether the slot still belongs to the same instance.
        if (b.used && ValidSlot(k) && k != slot_ && registry_.slots[size_t(k)].inUse.load()) {
            eqKeyNames_[i] = registry_.getName(k);
            eqKeyAcquired_[i] = registry_.slots[size_t(k)].acquireCount.load();
        } else {
            b.keySlot = -1;
            // Clearing the name too keeps ResolveEqKeys from attaching the removed key again.
            eqKeyNames_[i].clear();
        }
    }
    PushEq();
}

void Engine::PushEq() {
    const int lat = eq::kLatency[std::clamp(eqState_.mode, 0, 2)];
    latency_.store(lat);
    eq_.Push(eqState_);
    if (slot_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        registry_.eqPublished[size_t(slot_)] = eqState_;
    }
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    for (size_t i = 0; i < 8; ++i) {
        const eq::Band& b = eqState_.bands[i];
        // Only a band that is used, on and dynamic needs its key; for the others -1 is published.
        const int k = b.used && b.on && b.dynamic ? b.keySlot : -1;
        keySlots_[i].store(k);
        s.eqKeySlot[i].store(k);
    }
    s.eqLatency.store(lat);
    registry_.changeCounter.fetch_add(1);
}

void Engine::ResolveEqKeys() {
    const std::vector<int> active = registry_.activeSlots();
    bool changed = false;
    for (size_t i = 0; i < 8; ++i) {
        eq::Band& b = eqState_.bands[i];
        if (!b.used) continue;
        if (b.keySlot >= 0) {
            const int k = b.keySlot;
            // The slot number alone is not enough, as slots are reused: a stored count of 4
            // against a present 5 means a new owner, and the key is dropped.
            if (ValidSlot(k) && registry_.slots[size_t(k)].inUse.load() &&
                registry_.slots[size_t(k)].acquireCount.load() == eqKeyAcquired_[i]) {
                std::string name = registry_.getName(k);
                if (name != eqKeyNames_[i]) {
                    eqKeyNames_[i] = std::move(name);
                    changed = true;
                }
                continue;
            }
            // Only the slot is forgotten. The name stays, so the search below can find the key
            // again now or on a later tick; with duplicate names the first active slot wins.
            b.keySlot = -1;
            changed = true;
        }
        if (eqKeyNames_[i].empty()) continue;
        for (int k : active) {
            if (k == slot_ || registry_.getName(k) != eqKeyNames_[i]) continue;
            b.keySlot = k;
            eqKeyAcquired_[i] = registry_.slots[size_t(k)].acquireCount.load();
            changed = true;
            break;
        }
    }
    if (changed) PushEq();
}

void Engine::EqIdle() {
    if (slot_ < 0) return;
    bool pending = false;
    eq::State copy;
    {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        if (registry_.eqPendingFlag[size_t(slot_)]) {
            copy = registry_.eqPending[size_t(slot_)];
            registry_.eqPendingFlag[size_t(slot_)] = false;
            pending = true;
        }
    }
    // Called after the lock is released, because PushEq locks the same non-recursive mutex.
    if (pending) SetEq(copy);
    ResolveEqKeys();
    const double now = clock_();
    // The live meter runs if another instance wants this track as a key, or if a dynamic band of
    // its own needs it.
    bool live = registry_.slots[size_t(slot_)].keyFeedUntil.load() > now;
    for (const eq::Band& b : eqState_.bands) {
        if (!(b.used && b.on && b.dynamic)) continue;
        live = true;
        if (ValidSlot(b.keySlot)) {
            auto& until = registry_.slots[size_t(b.keySlot)].keyFeedUntil;
            // Reserves the key's feed for one second ahead. Each tick renews it, so it lapses by
            // itself when the band or this instance is gone.
            if (until.load() < now + 1) until.exchange(now + 1);
        }
    }
    liveOn_.store(live);
}

// Turns the present dynamic movement of each dynamic band into fixed gain and switches its
// dynamics off.
void Engine::FreezeEq() {
    eq::State copy = eqState_;
    const float a = copy.amount;
    const auto& rows = eq_.Live();
    for (size_t i = 0; i < 8; ++i) {
        eq::Band& b = copy.bands[i];
        if (!(b.used && b.dynamic)) continue;
        const float r = slot_ >= 0 ? registry_.slots[size_t(slot_)].eqLive[2][i].load() : rows[2][i];
        // Dividing by the amount offsets the scaling: gain -2 with a live -1.5 at amount 0.5 gives
        // -5. At an amount of 0.01 or less the division would blow up, so the gain is only
        // clamped.
        b.gainDb = a > 0.01f ? std::clamp(b.gainDb + r / a, -15.0f, 15.0f) : std::clamp(b.gainDb, -15.0f, 15.0f);
        b.dynamic = false;
        b.unmask = false;
    }
    SetEq(copy);
}

// ---------------------------------------------------------------- phase correction

void Engine::SetPhaseCorrection(const PhaseSettings& s) {
    phaseCurrent_ = s;
    {
        std::lock_guard<std::mutex> lock(phaseMutex_);
        phasePending_ = s;
        phasePendingFlag_ = true;
    }
    if (slot_ >= 0) {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        registry_.phasePublished[size_t(slot_)] = s;
    }
}

// Our own settings take effect at once; those for another slot are left as pending with a flag,
// since only that instance may change its own copy.
void Engine::WritePhase(int m, const PhaseSettings& s) {
    if (m == slot_) {
        SetPhaseCorrection(s);
    } else if (ValidSlot(m)) {
        std::lock_guard<std::mutex> lock(registry_.mutex);
        registry_.phasePending[size_t(m)] = s;
        registry_.phasePendingFlag[size_t(m)] = true;
    }
}

// A pending edit is preferred over the published settings, so two quick edits to one slot build on
// each other instead of the second undoing the first. The caller must have checked the slot.
PhaseSettings Engine::ReadPhase(int m) {
    std::lock_guard<std::mutex> lock(registry_.mutex);
    return registry_.phasePendingFlag[size_t(m)] ? registry_.phasePending[size_t(m)] : registry_.phasePublished[size_t(m)];
}

void Engine::SetPhaseGroup(int s, int which, bool value) {
    if (!ValidSlot(s)) return;
    std::vector<int32_t> members = GroupOf(registry_, s).members;
    // A track outside any group is treated as a group of one.
    if (members.empty()) members = {s};
    for (int m : members) {
        if (!ValidSlot(m)) continue;
        PhaseSettings p = ReadPhase(m);
        if (which == 0)
            p.enabled = value;
        else
            p.spectral = value;
        WritePhase(m, p);
    }
}

void Engine::FlipPhaseInvert(int s) {
    if (!ValidSlot(s)) return;
    PhaseSettings p = ReadPhase(s);
    p.flip = !p.flip;
    WritePhase(s, p);
    // Locked only after ReadPhase and WritePhase, which take this mutex themselves.
    std::lock_guard<std::mutex> lock(registry_.mutex);
    registry_.phaseInfo[size_t(s)].inverted = p.flip;
}

void Engine::AutoStopLearn(double now) {
    // Without a slot or an active learn both marks are cleared, so the next learn starts its count
    // afresh.
    if (slot_ < 0 || !registry_.slots[size_t(slot_)].learning.load()) {
        learningNow_ = false;
        stoppedSince_ = -1;
        return;
    }
    if (!learningNow_.load()) return;
    if (stoppedSince_ < 0) {
        if (!playing_.load()) stoppedSince_ = now;
        return;
    }
    if (now - stoppedSince_ < 5) return;
    registry_.stopLearn(slot_);
    learningNow_ = false;
    stoppedSince_ = -1;
}

}  // namespace levrin

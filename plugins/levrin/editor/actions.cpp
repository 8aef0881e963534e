// What LEARN, LEARN ALL, GAIN STAGE and GAIN STAGE ALL do, the hint after a LEARN pass that
// heard nothing, the track view's M, S, BYPASS, PEAK, mute-group and RESET buttons, and the
// MASTER view's HIERHER, TRIM ON and map click. Everything writes the shared registry.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "levrin_editor.h"
#include "ui/layout.h"

namespace levrin {

namespace {

// A learning flag left set in a slot that is no longer in use does not count as a running pass.
bool AnyLearning(const SessionRegistry& r) {
    for (const SessionRegistry::Slot& s : r.slots)
        if (s.inUse.load() && s.learning.load()) return true;
    return false;
}

// The per-slot step of a LEARN stop: results stored once, however many windows stop it.
void StopAll(SessionRegistry& r) { r.stopLearn(-1); }

// Slots not in use are passed over. In a used slot the reset request and the cleared low-signal
// flag are stored before learning is set, so a thread that sees the pass running also sees that it
// starts afresh.
void StartAll(SessionRegistry& r) {
    r.learnAll.exchange(true);
    r.learnAllEpoch.fetch_add(1);
    for (SessionRegistry::Slot& s : r.slots) {
        if (!s.inUse.load()) continue;
        s.learnReset.exchange(true);
        s.lowSignal.exchange(false);
        s.learning.exchange(true);
    }
}

// Takes back the applied gain, the pink trim and the peak hold. lockAppliedGain is not looked at
// here, so a caller that wants to spare locked tracks tests it first, as ResetAllClick does.
void ResetSlot(SessionRegistry::Slot& s) {
    s.appliedGainDb.exchange(0);
    s.hasAppliedGain.exchange(false);
    s.heldBack.exchange(false);
    s.lowSignal.exchange(false);
    s.pinkTrimDb.exchange(0);
    s.peakHoldDb.exchange(-120);
}
}  // namespace

// A negative slot asks about all active tracks, otherwise just that one. The master and tracks
// with a locked gain are left out, and an empty string means there is nothing to report.
std::string LowSignalHint(SessionRegistry& r, int slot) {
    std::vector<std::string> names;
    const std::vector<int> active = r.activeSlots();
    for (int i : active) {
        if (slot >= 0 && i != slot) continue;
        const SessionRegistry::Slot& s = r.slots[size_t(i)];
        if (s.isMaster.load() || s.lockAppliedGain.load() || !s.lowSignal.load()) continue;
        names.push_back(r.getName(i));
    }
    if (names.empty()) return "";
    if (slot >= 0)
        return "Nichts gemessen: Die Spur hat beim LEARN kein Signal bekommen. GAIN STAGE l\xC3\xA4sst ihren Gain "
               "unver\xC3\xA4ndert.";
    const size_t n = names.size();
    std::string list;
    // At most four names are quoted. With six silent tracks the list holds the first four, and the
    // next line adds " und 2 weitere".
    for (size_t i = 0; i < n && i < 4; ++i) list += (i ? ", \"" : "\"") + names[i] + "\"";
    if (n >= 5) list += " und " + std::to_string(n - 4) + " weitere";
    const std::string head =
        n == 1 ? "Bei einer Spur wurde nichts gemessen: " : "Bei " + std::to_string(n) + " Spuren wurde nichts gemessen: ";
    return head + list + ". GAIN STAGE l\xC3\xA4sst ihren Gain unver\xC3\xA4ndert.";
}

void Editor::AfterLearn(int slot, const ui::Rect& anchor) {
    SessionRegistry& r = engine.Registry();
    // For all tracks the hint waits until none learns any more, so a call right after a start, as
    // in LearnAllClick, shows nothing while a track is learning.
    if (slot < 0 && AnyLearning(r)) return;
    if (ValidSlot(slot) && r.slots[size_t(slot)].learning.load()) return;
    const std::string text = LowSignalHint(r, slot);
    if (text.empty() || !hint) return;
    ShowHint(text, anchor, 8);
}

// ---- LEARN and GAIN STAGE

void Editor::LearnClick() {
    SessionRegistry& r = engine.Registry();
    const int s = EditedSlot();
    if (s < 0) {
        // One learning track is enough to make this click a stop, whereas LearnAllClick also wants
        // the learnAll flag.
        if (!AnyLearning(r)) {
            StartAll(r);
            r.changeCounter.fetch_add(1);
            return;
        }
        StopAll(r);
        r.changeCounter.fetch_add(1);
        AfterLearn(s, ui::track::kLearn);
        return;
    }
    if (s > SessionRegistry::kSlots - 1) {
        r.changeCounter.fetch_add(1);
        return;
    }
    SessionRegistry::Slot& slot = r.slots[size_t(s)];
    if (slot.learning.load()) {
        // stopLearn also clears the learn flag once no track learns any more.
        r.stopLearn(s);
        // Must follow stopLearn, since AfterLearn shows nothing while this slot's learning flag is
        // set.
        AfterLearn(s, ui::track::kLearn);
        Refresh();
        return;
    }
    if (slot.inUse.load()) {
        slot.learnReset.exchange(true);
        slot.lowSignal.exchange(false);
        slot.learning.exchange(true);
    }
    r.changeCounter.fetch_add(1);
    Refresh();
}

// Stops only when learnAll is set and a track is learning. If one track learns by itself with
// learnAll clear, the click starts all of them, and that track begins again.
void Editor::LearnAllClick(const ui::Rect& anchor, bool masterButton) {
    SessionRegistry& r = engine.Registry();
    if (r.learnAll.load() && AnyLearning(r)) {
        StopAll(r);
        r.changeCounter.fetch_add(1);
        AfterLearn(-1, anchor);
    } else {
        StartAll(r);
        r.changeCounter.fetch_add(1);
        if (masterButton) AfterLearn(-1, anchor);
    }
    Refresh();
}

// Stops the pass on all tracks, even though one is staged, so that learned results are stored
// before mix runs.
void Editor::GainStageClick() {
    SessionRegistry& r = engine.Registry();
    StopAll(r);
    r.changeCounter.fetch_add(1);
    r.mix(EditedSlot());
    r.changeCounter.fetch_add(1);
    Refresh();
}

void Editor::GainStageAllClick() {
    SessionRegistry& r = engine.Registry();
    StopAll(r);
    r.changeCounter.fetch_add(1);
    r.mix(-1);
    r.changeCounter.fetch_add(1);
    Refresh();
}

// For this instance's own track the value goes to the host and also straight into the engine, so
// Publish need not wait for the host to hand it back. Another track is reached through a remote
// request.
void Editor::PickTrackMode(bool peak) {
    const int s = EditedSlot();
    if (s == OwnSlot()) {
        host.RequestParam(kPeakMode, peak ? 1.0f : 0.0f);
        engine.SetParam(kPeakMode, peak ? 1.0f : 0.0f);
        engine.Publish();
    } else {
        remote.request(kPeakMode, peak ? 1.0 : 0.0);
    }
    Refresh();
    UpdateGroups();
}

ButtonControl::Look Editor::LearnLook() const {
    ButtonControl::Look l;
    l.label = view.learning ? "STOP" : "TRACK";
    l.on = view.learning;
    return l;
}

ButtonControl::Look Editor::LearnAllLook() const {
    ButtonControl::Look l;
    l.label = view.anyLearning ? "STOP ALL" : "ALL";
    l.on = view.anyLearning;
    return l;
}

ButtonControl::Look Editor::StageLook(bool all) const {
    ButtonControl::Look l;
    l.label = all ? "ALL" : "TRACK";
    l.accent = ui::Accent::Orange;
    return l;
}

// ---- the track view's buttons

ButtonControl::Look Editor::ToggleLook(int which) const {
    ButtonControl::Look l;
    l.chip = false;
    if (which == 0) {
        l.label = "M";
        if (view.mute) l.accent = ui::Accent::Red;
    } else if (which == 1) {
        l.label = "S";
        if (view.solo) l.accent = ui::Accent::Yellow;
    } else {
        l.label = "BYPASS";
        if (view.bypassed) l.accent = ui::Accent::Orange;
    }
    return l;
}

ButtonControl::Look Editor::PeakLook() const {
    ButtonControl::Look l;
    l.chip = false;
    if (view.livePeakDb <= -119) {
        l.label = "PEAK  --";
    } else {
        char t[32];
        // A reading of -0.04 becomes -0.4, rounds to -0.0, compares equal to zero in the next line
        // and is replaced by a plain 0, giving "0.0 dB".
        double v = std::round(double(view.livePeakDb) * 10) / 10;
        if (v == 0) v = 0;  // no "-0.0"
        std::snprintf(t, sizeof t, "%.1f dB", v);
        l.label = std::string("PEAK  ") + t;
    }
    if (view.overCeiling) l.accent = ui::Accent::Red;
    return l;
}

void Editor::PeakReset() {
    const int s = EditedSlot();
    if (!ValidSlot(s)) return;
    engine.Registry().slots[size_t(s)].peakHoldDb.exchange(-120);
    Refresh();
}

void Editor::ChooseMuteGroup(int group) {
    const int s = EditedSlot();
    if (s == OwnSlot())
        host.RequestParam(kMuteGroup, float(group));
    else
        remote.request(kMuteGroup, group);
    Refresh();
}

ButtonControl::Look Editor::MuteGroupLook() const {
    ButtonControl::Look l;
    l.chip = false;
    l.label = "MUTE GRP";
    l.on = view.muteGroupActive;
    l.enabled = view.muteGroup > 0;
    return l;
}

void Editor::MuteGroupToggle() {
    const int g = view.muteGroup;
    // Group numbers index muteGroupMuted directly, without subtracting one. 0 means no group, and
    // MuteGroupLook disables the button for it.
    if (g < 1 || g > 16) return;
    SessionRegistry& r = engine.Registry();
    r.muteGroupMuted[size_t(g)].exchange(!r.muteGroupMuted[size_t(g)].load());
    r.changeCounter.fetch_add(1);
    Refresh();
}

ButtonControl::Look Editor::ResetLook(bool all) const {
    ButtonControl::Look l;
    l.label = all ? "ALL" : "TRACK";
    return l;
}

void Editor::ResetClick() {
    const int s = EditedSlot();
    if (s < 0) {
        ResetAllClick();
        return;
    }
    SessionRegistry& r = engine.Registry();
    // A track with a locked gain is reset here too, while ResetAllClick passes it over.
    if (ValidSlot(s) && r.slots[size_t(s)].inUse.load()) ResetSlot(r.slots[size_t(s)]);
    r.changeCounter.fetch_add(1);
    Refresh();
}

void Editor::ResetAllClick() {
    SessionRegistry& r = engine.Registry();
    for (SessionRegistry::Slot& s : r.slots)
        if (s.inUse.load() && !s.lockAppliedGain.load()) ResetSlot(s);
    r.changeCounter.fetch_add(1);
    Refresh();
}

// ---- the MASTER view's buttons

bool Editor::RemoteMasterShown() const {
    // True only while the opened master is another slot than our own. MasterValue and
    // SetMasterValue both ask this, so reading and writing go to the same place.
    const int m = engine.Registry().masterIndex.load();
    return remoteMasterOpen && ValidSlot(m) && m != OwnSlot();
}

double Editor::MasterValue(int p) const { return RemoteMasterShown() ? remote.value(p) : host.ParamValue(p); }

void Editor::SetMasterValue(int p, double v) {
    if (RemoteMasterShown())
        remote.request(p, v);
    else
        host.RequestParam(p, float(v));
}

// Brings the master role to this track. With no master yet, the hand-over starts and the host is
// asked to set kMasterMode here at once. If another slot holds the role, that slot is asked to
// switch its kMasterMode off, and here just the hand-over starts.
void Editor::HandOverHere() {
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    if (own < 0) return;
    const int m = r.masterIndex.load();
    if (host.ParamValue(kMasterMode) > 0.5 && m == own) return;
    if (m < 0) {
        engine.StartMasterHandOver();
        host.RequestParam(kMasterMode, 1.0f);
        return;
    }
    if (ValidSlot(m) && m != own) {
        SessionRegistry::Slot& s = r.slots[size_t(m)];
        // The value is stored before its mask bit, so an instance that finds the bit set finds the
        // new value with it.
        s.requestValues[kMasterMode].exchange(0.0f);
        s.requestMask.fetch_or(1u << kMasterMode);
    }
    engine.StartMasterHandOver();
}

// Switching the trim on first switches kLufsMatch on; switching it off leaves kLufsMatch as it is.
void Editor::TrimOnToggle() {
    double next = 0;
    if (!(MasterValue(kPinkTrimOn) > 0.5)) {
        SetMasterValue(kLufsMatch, 1.0);
        next = 1;
    }
    SetMasterValue(kPinkTrimOn, next);
    Refresh();
}

}  // namespace levrin

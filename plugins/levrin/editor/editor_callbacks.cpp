// What the track view's controls do when used: the MASTER pill, the Source combo, the DETECT
// chips, the tab row, the PHASE tab, the target fold bar and the MASTER view's mode switch.
#include <algorithm>
#include <cmath>

#include "levrin_editor.h"
#include "phase_groups.h"
#include "presets.h"

namespace levrin {

// ---- MASTER pill

bool Editor::MasterPillLit() const {
    // The own parameter can be on while another slot holds the master index. The pill then stays
    // dark unless one of the master views tested here is open.
    if ((masterMode && trackInMaster) || remoteMasterOpen) return true;
    const int m = engine.Registry().masterIndex.load();
    return host.ParamValue(kMasterMode) > 0.5 && (m < 0 || m == OwnSlot());
}

bool Editor::MasterPillEnabled() const {
    if (masterMode && trackInMaster) return true;
    const int m = engine.Registry().masterIndex.load();
    if (m >= 0 && m != OwnSlot()) return false;
    return EditedSlot() == OwnSlot();
}

// The cases are tested from the innermost view outwards: leave a track shown inside the master,
// close a remote master, open another slot's master, and only then toggle the own parameter.
// Reordering them would make a click meant to go back change the mode instead.
void Editor::MasterPillClick() {
    const int m = engine.Registry().masterIndex.load();
    if (masterMode && trackInMaster) {
        trackInMaster = false;
        OpenMaster(false);
    } else if (remoteMasterOpen) {
        OpenMaster(false);
    } else if (m >= 0 && m != OwnSlot()) {
        OpenMaster(true);
    } else if (!masterMode && EditedSlot() != OwnSlot()) {
        return;
    } else {
        host.RequestParam(kMasterMode, host.ParamValue(kMasterMode) > 0.5 ? 0.0f : 1.0f);
    }
}

// ---- Source combo

void Editor::ChooseSource(int role) {
    const int slot = EditedSlot();
    if (slot == OwnSlot()) {
        engine.ApplyRoleDefaults(role);
        return;
    }
    // Another instance cannot be set directly, so the role is left as a request in its registry
    // slot.
    if (!ValidSlot(slot)) return;
    SessionRegistry::Slot& s = engine.Registry().slots[size_t(slot)];
    // The value goes in before its mask bit, so a reader that sees the bit finds the new role.
    s.requestValues[kSource].exchange(float(role));
    s.requestMask.fetch_or(1u << kSource);
    overrideUntil.fill(0);
}

// ---- DETECT chips

void Editor::Detect(bool all) {
    // The other chip's time is set far into the past, so DetectLook gives it the plain caption and
    // just the pressed chip reports progress.
    const double now = clock();
    (all ? detectAllAt : detectTrackAt) = now;
    (all ? detectTrackAt : detectAllAt) = -100;
    SessionRegistry& r = engine.Registry();
    // Count and target are written before the epoch goes up: whoever notices the new epoch then
    // finds the matching target, and a count from the last run is not mistaken for a result.
    r.redetectChanges.exchange(0);
    r.redetectTarget.exchange(all ? -1 : EditedSlot());
    r.redetectEpoch.fetch_add(1);
    r.changeCounter.fetch_add(1);
}

// The caption follows the time since the click: dots below 0.6 s, the result until 3 s, then the
// chip's name. With 4 changes DETECT ALL shows "4 NEW", while DETECT TRACK shows "NEW SOURCE" for
// whatever positive count.
ButtonControl::Look Editor::DetectLook(bool all) const {
    ButtonControl::Look look;
    const double t = clock() - (all ? detectAllAt : detectTrackAt);
    const int changes = engine.Registry().redetectChanges.load();
    if (t < 0.6)
        look.label = "...";
    else if (t < 3)
        look.label = changes > 0 ? (all ? std::to_string(changes) + " NEW" : "NEW SOURCE") : "NO CHANGE";
    else
        look.label = all ? "DETECT ALL" : "DETECT TRACK";
    return look;
}

// ---- tabs

void Editor::SelectTab(int id) {
    engine.trackTab = id;
    UpdateGroups();
}

std::string Editor::TabCaption(int id) const {
    if (id == 2) return "";
    if (id == 1) return "APPLIED";
    const int n = view.eq.unmaskActiveCount;
    return n != 0 ? "UNMASK " + std::to_string(n) : "";
}

// ---- PHASE tab

bool Editor::LearnCovers(int slot) const {
    // A learn running on other slots does not count, so a click in PhaseLearnClick takes the start
    // branch there.
    if (!engine.PhaseLearnRunning()) return false;
    const auto& members = engine.PhaseLearnMembers();
    return std::find(members.begin(), members.end(), slot) != members.end();
}

void Editor::PhaseLearnClick() {
    const int slot = EditedSlot();
    // The light is read while the learn still runs, and a level above 0 is passed on to the stop
    // call.
    if (LearnCovers(slot))
        engine.StopPhaseLearn(engine.LivePhaseLight() > 0);
    else if (view.phase.state != 2)
        engine.StartPhaseLearn(slot);
    Refresh();
}

ButtonControl::Look Editor::PhaseInvertLook() const {
    ButtonControl::Look look;
    look.label = "\xC3\x98";
    look.accent = view.phase.polarityInverted ? ui::Accent::Orange : ui::Accent::None;
    look.enabled = view.phase.state == 3;
    return look;
}

void Editor::PhaseInvertClick() {
    engine.FlipPhaseInvert(EditedSlot());
    Refresh();
}

bool Editor::PhaseOnEnabled() const {
    return view.phase.state == 3 || (LearnCovers(EditedSlot()) && engine.LivePhaseLight() == 2);
}

void Editor::PhaseOnClick() {
    const int slot = EditedSlot();
    if (LearnCovers(slot) && engine.LivePhaseLight() == 2) {
        // Finish with the group switched on, when the learn still covers the slot and is green.
        if (LearnCovers(slot) && engine.LivePhaseLight() == 2) {
            // The learn is ended before its group is switched on, and the state is a plain true
            // instead of the inverse of the view's flag.
            engine.StopPhaseLearn(true);
            engine.SetPhaseGroup(slot, 0, true);
        }
    } else {
        engine.SetPhaseGroup(slot, 0, !view.phase.phaseOn);
    }
    Refresh();
}

void Editor::SpectralClick() {
    engine.SetPhaseGroup(EditedSlot(), 1, !view.phase.spectralOn);
    Refresh();
}

// ---- target fold bar

void Editor::FoldToggle() {
    // Inside a master view the bar opens only while a track is shown there; the master page itself
    // leaves it shut.
    if (foldOpen)
        foldOpen = false;
    else if (masterMode || remoteMasterOpen)
        foldOpen = trackInMaster;
    else
        foldOpen = true;
    UpdateGroups();
}

float Editor::TargetGet() const {
    const int p = view.peakMode ? kTargetPeak : kTargetLufs;
    if (EditedSlot() == OwnSlot()) return float(host.ParamValue(p));
    return float(remote.value(p));
}

void Editor::TargetSet(float value) {
    const int p = view.peakMode ? kTargetPeak : kTargetLufs;
    // The limit is applied before the route is chosen, so own and remote targets obey the same
    // range.
    const float v = float(ConstrainParam(p, value));
    if (EditedSlot() == OwnSlot())
        host.RequestParam(p, v);
    else
        remote.request(p, v);
    Refresh();
}

void Editor::TargetReset() {
    // The clamp keeps an unset or unknown role inside the table, which must hold at least 43
    // entries. Going through TargetSet adds the range limit and the routing to the edited slot.
    const Presets::Role& role = Presets::roles[size_t(std::clamp(view.role, 0, 42))];
    TargetSet(view.peakMode ? role.targetPeakDb : role.targetLufs);
}

// ---- MASTER view mode switch

void Editor::PickSessionMode(bool peak) {
    SessionRegistry& r = engine.Registry();
    const int m = r.masterIndex.load();
    // Without a master m is negative and excludes no slot. The own slot gets its request the same
    // way as the others.
    for (int i = 0; i < SessionRegistry::kSlots; ++i) {
        SessionRegistry::Slot& s = r.slots[size_t(i)];
        if (!s.inUse.load() || i == m) continue;
        s.requestValues[kPeakMode].exchange(peak ? 1.0f : 0.0f);
        s.requestMask.fetch_or(1u << kPeakMode);
    }
}

}  // namespace levrin

/*
 * Runs the plugin window: it picks the page, fills the view model, places and hides the controls,
 * and passes edits on to the slot they belong to. Idle drives it: it drops page choices that no
 * longer hold, refreshes the view, follows a change of master role and ends in EqIdle. EditedSlot
 * names the slot whose settings are on show. Edits of the own slot go to the engine, those of
 * another slot wait in the session registry; until they are published, overrideValue and heldState
 * keep the new values on screen. Page flags must be set before Layout and UpdateGroups, which read
 * them.
 */
#include "levrin_editor.h"

#include <algorithm>
#include <cmath>

#include "kv/apphost/build_date.h"
#include "ui/layout.h"

namespace levrin {

using namespace iplug::igraphics;

// The lambdas capture this, so the editor must stay at one address while they are in use. A
// leading v is cut from the version shown on the About card, so v1.2 reads 1.2.
Editor::Editor(Engine& e, View& v, Host& h, const char* ver)
    : clock(SteadySeconds), engine(e), view(v), host(h), version(ver ? ver : "") {
    edit.setState = [this](const eq::State& s) { EqSet(s); };
    edit.setSlotState = [this](int slot, const eq::State& s) { EqSetSlot(slot, s); };
    edit.moveBand = [this](int band, int target) { MoveBand(band, target); };
    edit.changed = [this] { UpdateGroups(); };
    remote.active = [this] { return EditedSlot() != OwnSlot(); };
    remote.value = [this](int p) -> double {
        // For half a second after a request the asked value is returned instead of the published
        // one, so a control does not jump back while the other instance catches up.
        if (p >= 0 && p < kNumParams && overrideUntil[size_t(p)] > clock()) return overrideValue[size_t(p)];
        const int slot = EditedSlot();
        if (!ValidSlot(slot) || p < 0 || p >= SessionRegistry::kParams) return 0.0;
        return engine.Registry().slots[size_t(slot)].params[size_t(p)].load();
    };
    remote.request = [this](int p, double v) {
        // The overrides exist for the 20 parameters, the registry's requests for 32.
        if (p >= 0 && p < kNumParams) {
            overrideValue[size_t(p)] = float(v);
            overrideUntil[size_t(p)] = clock() + 0.5;
        }
        const int slot = EditedSlot();
        if (p < 0 || p >= SessionRegistry::kParams || !ValidSlot(slot)) return;
        SessionRegistry::Slot& s = engine.Registry().slots[size_t(slot)];
        s.requestValues[size_t(p)].exchange(float(v));
        // The bit is set after the value is stored, so whoever sees the bit finds the new value.
        // Each parameter has its own bit, p = 3 giving 8, so a 32-bit mask has room for 32
        // parameters.
        s.requestMask.fetch_or(1u << unsigned(p));
    };
    about.version = version;
    if (!about.version.empty() && (about.version[0] == 'V' || about.version[0] == 'v')) about.version.erase(0, 1);
    about.build = kv::apphost::BuildDate(kv::apphost::CompilerDate(__DATE__));
}

// Drops the callbacks that capture this before the members are torn down.
Editor::~Editor() {
    remote = RemoteParams{};
    edit = EqEdit{};
}

bool Editor::ValidInUse(int slot) const { return ValidSlot(slot) && engine.Registry().slots[size_t(slot)].inUse.load(); }

// The EQ page wins, then an opened remote master, then a browsed track, then the own slot. A
// browsed slot counts only while it is in use and not a master, so a track that leaves the session
// falls back to the own slot. The own slot is returned unchecked, so callers test it with
// ValidSlot.
int Editor::EditedSlot() const {
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    if (eqView && ValidInUse(eqSlot)) return eqSlot;
    const int m = r.masterIndex.load();
    if (remoteMasterOpen && ValidSlot(m) && m != own) return m;
    if (ValidSlot(trackSlot) && trackSlot != own && ValidInUse(trackSlot) && !r.slots[size_t(trackSlot)].isMaster.load())
        return trackSlot;
    return own;
}

// Gives the slot asked for without checking that it is still in use, unlike EditedSlot; -1 means
// no other track is browsed.
int Editor::RequestedTrackSlot() const { return eqView && eqSlot >= 0 ? eqSlot : trackSlot; }

int Editor::RequestedMasterSlot() const {
    const int m = engine.Registry().masterIndex.load();
    return remoteMasterOpen && ValidSlot(m) && m != OwnSlot() ? m : -1;
}

// trackInMaster puts a track page into the master's window, so the master page is off although the
// role is kept.
bool Editor::MasterPageShown() const { return (masterMode || remoteMasterOpen) && !trackInMaster && !eqView; }

int Editor::FrameKind() const { return eqView ? 2 : MasterPageShown() ? 1 : 0; }

int Editor::ViewKind() const { return FrameKind() == 2 ? 2 : FrameKind() == 1 ? 1 : 0; }

// Passes false for tick, so calls between two idle rounds do not count as one. The overrides go on
// after the update, which could otherwise put the old published mode back.
void Editor::Refresh() {
    UpdateView(view, engine, false, RequestedTrackSlot(), RequestedMasterSlot());
    ApplyOverrides();
}

void Editor::ApplyOverrides() {
    // A mode just asked of another instance shows before its owner has published it.
    if (remote.active && remote.active() && overrideUntil[kPeakMode] > clock())
        view.peakMode = overrideValue[kPeakMode] > 0.5f;
}

// iPlug2 draws controls in the order they are attached and owns them from then on. The hint, the
// overlap popup and the About card therefore come after the page controls, to lie on top. The view
// is refreshed first so that the controls start with filled data.
void Editor::CreateControls() {
    IGraphics& g = *graphics;
    Refresh();
    about.format = host.FormatName();
    auto* bg = new BackgroundControl(view, [this] { return FrameKind(); }, version);
    background = bg;
    g.AttachControl(bg);
    auto* t = new TitleControl({110, 682, 160, 28}, [this] { OpenAbout(); });
    title = t;
    g.AttachControl(t);
    t->SetTooltip(("KV Levrin " + version + ": Klick öffnet die About-Karte.").c_str());
    if (createPageControls)
        createPageControls(*this, g);
    else
        CreatePageControls(g);
    hint = new HintControl();
    g.AttachControl(hint);
    hint->Hide(true);
    overlapPopup = new OverlapPopupControl(view);
    g.AttachControl(overlapPopup);
    overlapPopup->Hide(true);
    aboutCard = new AboutControl(about, [this] { CloseAbout(); });
    g.AttachControl(aboutCard);
    aboutCard->Hide(true);
}

// Null is allowed because not every page control need exist, for example when createPageControls
// builds its own set.
void Editor::Place(GsControl* c, const ui::Rect& r) {
    if (c) c->PlaceAt(r);
}

// Controls are created on the first call with an empty graphics object; later calls just move
// them. A null argument still clears the stored pointer before returning.
void Editor::Layout(IGraphics* g) {
    graphics = g;
    if (!g) return;
    if (g->NControls() == 0) CreateControls();
    const float W = float(g->Width()), H = float(g->Height());
    Place(background, {0, 0, W, H});
    if (eqView)
        Place(title, {std::floor(W / 2) - 90, H - 33, 180, 22});
    else if (MasterPageShown())
        Place(title, {W - 360, H - 33, 150, 22});
    else
        Place(title, {std::floor(W / 2) - 80, H - 42, 160, 28});
    if (aboutCard) Place(aboutCard, {0, 0, W, H});
    if (MasterPageShown()) {
        // The size is noted only while the master page is shown, so the fixed 380 x 724 of the
        // track page never replaces it. ResizeForPage and Idle restore the window from these two
        // values.
        engine.masterW = int(W);
        engine.masterH = int(H);
        const ui::MasterLayout L(W, H);
        Place(masterPill, L.masterPill);
        Place(backButton, L.backButton);
        Place(hereButton, L.makeMaster);
        Place(modeAll, L.modeSwitch);
        Place(learnAll, L.learnAll);
        Place(stageAll, L.stageAll);
        Place(resetAll, L.resetAll);
        Place(trimOn, L.trimOn);
        Place(trimAmount, L.trimAmount);
        Place(lufsMatch, L.lufsMatch);
        Place(bypassAll, L.bypassAll);
        Place(originalMatch, L.originalMatch);
        Place(matchPill, L.matchPill);
        Place(gear, L.gear);
        Place(settingsPanel, L.settingsPanel);
        Place(tintSlider, L.tintSlider);
        Place(pinkMap, L.pinkMap);
        Place(mixer, L.mixer);
        Place(dcaFader, L.dcaFader);
        Place(masterFader, L.planeFader);
    }
    UpdateGroups();
}

// The single place that decides visibility. M, E and T exclude each other, and each group is shown
// or hidden by its own row, so a new condition belongs in the table. It must be called after a
// change to any flag read here.
void Editor::UpdateGroups() {
    if (!graphics) return;
    const bool M = MasterPageShown(), E = eqView, T = !E && !M;
    const int tab = engine.trackTab;
    const bool P = view.phase.state != 0;
    // Remembered so that Idle can tell when the peak mode or phase state has changed and the
    // groups need another pass.
    peakModeShown = view.peakMode;
    phaseGroupShown = P;
    const bool peak = view.peakMode;
    const std::pair<const char*, bool> table[] = {
        {"track", T},
        {"trackEq", T && tab == 0},
        {"trackSession", T && tab == 1},
        {"trackPhase", T && tab == 2},
        {"trackPhaseKeys", T && tab == 2 && P},
        {"eq", E},
        {"eqPanel", E && edit.selected >= 0},
        {"eqMenu", E && unmaskMenuOpen},
        {"fold", T && foldOpen},
        {"foldLufs", T && foldOpen && !peak},
        {"foldPpm", T && foldOpen && peak},
        {"master", M},
        {"masterBack", M && remoteMasterOpen},
        {"settings", M && settingsOpen},
    };
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // directly.
    for (const auto& [group, shown] : table)
        graphics->ForControlInGroup(group, [shown = shown](IControl* c) { c->Hide(!shown); });
    if (aboutCard) aboutCard->Hide(overlay != Overlay::About);
    graphics->SetAllControlsDirty();
}

void Editor::ResizeForPage() {
    // A remembered master size of 1200 x 700 gives 1200 x 740, since each side is held to its
    // minimum. A track opened inside the MASTER window uses the track page's size.
    if (masterMode || remoteMasterOpen) {
        if (trackInMaster)
            host.ResizeView(380, 724, 0);
        else
            host.ResizeView(std::max(760, engine.masterW), std::max(740, engine.masterH), 1);
    } else {
        host.ResizeView(380, 724, 0);
    }
}

// Serves for opening and closing. Opening has an effect only if this instance is not itself the
// master and the session has one. Either way the browsed track, the EQ page and the open panels
// are reset. Without a window only the state changes.
void Editor::OpenMaster(bool open) {
    SessionRegistry& r = engine.Registry();
    remoteMasterOpen = open && !masterMode && r.masterIndex.load() >= 0;
    trackSlot = -1;
    eqView = unmaskMenuOpen = false;
    // Overrides are stored per parameter and not per slot, so without this a value asked of the
    // last track would show up on the next one.
    overrideUntil.fill(0);
    eqSlot = -1;
    foldOpen = settingsOpen = false;
    UpdateView(view, engine, false, -1, RequestedMasterSlot());
    if (!graphics) return;
    ResizeForPage();
    Layout(graphics);
    CloseOverlapPopup();
    if (graphics) graphics->SetAllControlsDirty();
}

void Editor::CloseOverlapPopup() {
    if (!overlapPopup) return;
    if (!overlapPopup->IsHidden()) {
        overlapPopup->Hide(true);
        if (graphics) graphics->SetAllControlsDirty();
    }
    // Reset even if the popup was already hidden, so no stale slot is left behind.
    overlapPopup->shownSlot = -1;
}

void Editor::OpenAbout() {
    // Set before UpdateGroups, which reads overlay to show or hide the card.
    overlay = Overlay::About;
    CloseOverlapPopup();
    UpdateGroups();
}

void Editor::CloseAbout() {
    overlay = Overlay::None;
    UpdateGroups();
}

// The control gets the whole window as its area and the anchor only as data. Text and anchor must
// be set before OnResize. Idle hides the hint once the clock passes hideAt.
void Editor::ShowHint(const std::string& text, const ui::Rect& anchor, double seconds) {
    if (!hint) return;
    hint->text = text;
    hint->anchor = anchor;
    hint->hideAt = clock() + seconds;
    const float W = graphics ? float(graphics->Width()) : 0, H = graphics ? float(graphics->Height()) : 0;
    hint->SetTargetAndDrawRECTs(IRECT(0, 0, W, H));
    hint->OnResize();
    hint->Hide(false);
    hint->SetDirty(false);
}

void Editor::Idle(bool tick) {
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    // 1-3. Browsed track, track in the MASTER window, a remote master that went away.
    if (trackSlot >= 0 && EditedSlot() == own) trackSlot = -1;
    // The track page inside the MASTER window ends when its track is gone or the role is lost;
    // OpenMaster(false) then also resets the size.
    if (trackInMaster && (trackSlot < 0 || !masterMode)) {
        trackInMaster = false;
        OpenMaster(false);
    }
    const int m = r.masterIndex.load();
    // An instance that has just taken the role by HIERHER keeps its MASTER window: step 5 turns it
    // into its own page without a detour through the track page's size.
    const bool tookOver = m == own && engine.Param(kMasterMode) > 0.5f;
    // A remote master page closes once no other instance holds the role. A running hand-over keeps
    // it open, since the master index may be unset for a moment.
    if (remoteMasterOpen && !(ValidSlot(m) && m != own) && !masterMode && engine.MasterHandOver() < 1 && !tookOver)
        OpenMaster(false);
    // 4. The view.
    UpdateView(view, engine, tick, RequestedTrackSlot(), RequestedMasterSlot());
    ApplyOverrides();
    // 5. Master role.
    const bool isMaster = engine.Param(kMasterMode) > 0.5f && r.masterIndex.load() == own;
    // Acts only on a change of role. Page flags are cleared before Layout because they decide
    // which page is laid out.
    if (isMaster != masterMode) {
        masterMode = isMaster;
        remoteMasterOpen = trackInMaster = eqView = unmaskMenuOpen = false;
        eqSlot = -1;
        foldOpen = false;
        if (graphics) {
            if (isMaster)
                host.ResizeView(std::max(760, engine.masterW), std::max(740, engine.masterH), 1);
            else
                host.ResizeView(380, 724, 0);
            Layout(graphics);
            CloseOverlapPopup();
        }
    }
    // 6. Groups follow peak mode and the phase group.
    if (view.peakMode != peakModeShown) UpdateGroups();
    // UpdateGroups stores both remembered values, so with a window open this call runs only when
    // the phase state alone has changed.
    if ((view.phase.state != 0) != phaseGroupShown) UpdateGroups();
    // 7. Hint timeout.
    if (hint && !hint->IsHidden() && clock() > hint->hideAt) hint->Hide(true);
    // 8.
    EqIdle();
}

void Editor::EqIdle() {
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    const bool trackPage = !MasterPageShown() && !foldOpen && engine.trackTab == 0;
    if (eqView || trackPage) {
        const double until = clock() + 1.0;
        // Raises the slot's deadline but never lowers it, as other windows may write it too. A
        // failed exchange loads the current value into seen: if that is 105.2 and until is 105.0,
        // the loop ends and the later time stays.
        auto want = [&](int slot) {
            if (!ValidSlot(slot)) return;
            std::atomic<double>& w = r.slots[size_t(slot)].keyFeedUntil;
            double seen = w.load();
            while (seen < until && !w.compare_exchange_weak(seen, until)) {
            }
        };
        // Picks the slot in the same order as EditedSlot; the two must be kept in step, or the
        // feed would be asked for a track that is not on show.
        int shown = own;
        const int m = r.masterIndex.load();
        if (eqView && ValidInUse(eqSlot))
            shown = eqSlot;
        else if (remoteMasterOpen && ValidSlot(m) && m != own)
            shown = m;
        else if (ValidSlot(trackSlot) && trackSlot != own && ValidInUse(trackSlot) && !r.slots[size_t(trackSlot)].isMaster.load())
            shown = trackSlot;
        want(shown);
        for (const eq::Band& b : view.eq.state.bands)
            if (b.used && b.dynamic) want(b.keySlot);
        for (const ui::UnmaskItem& it : view.eq.unmaskItems) want(it.slot);
        for (const ui::ForeignBand& f : view.eq.foreignBands) want(f.slot);
    }
    // The update in Idle may have brought back an older published state, so a recent edit is laid
    // over it again. This has to come before the selection check, which would otherwise take a
    // newly added band for a missing one.
    if (heldUntil > clock()) {
        view.eq.state = heldState;
        FillEqKeys(view, r);
    }
    const int sel = edit.selected;
    if (sel >= 0) {
        // Indices from 8 up point into foreignBands, so 9 is gone when fewer than two foreign
        // bands are left.
        const bool gone = sel < 8 ? !view.eq.state.bands[size_t(sel)].used : size_t(sel - 8) >= view.eq.foreignBands.size();
        if (gone) {
            edit.selected = -1;
            UpdateGroups();
        }
    }
}

// The own state is read back from the engine, so the view shows what the engine really holds. For
// another slot the state is shown as sent. With no valid slot it is merely displayed until the
// hold runs out.
void Editor::EqSet(const eq::State& state) {
    SessionRegistry& r = engine.Registry();
    const int slot = EditedSlot();
    if (slot == OwnSlot()) {
        engine.SetEq(state);
        heldState = engine.EqState();
    } else if (ValidSlot(slot)) {
        {
            // State and flag change under one lock, so CurrentEq never sees the flag with an older
            // state.
            std::lock_guard<std::mutex> lock(r.mutex);
            r.eqPending[size_t(slot)] = state;
            r.eqPendingFlag[size_t(slot)] = true;
        }
        heldState = state;
    } else {
        heldState = state;
    }
    // Long enough to bridge several idle rounds; EqIdle keeps laying heldState over the view until
    // then.
    heldUntil = clock() + 0.6;
    view.eq.state = heldState;
    FillEqKeys(view, r);
    if (graphics) graphics->SetAllControlsDirty();
}

// The shown slot goes through EqSet, which also holds the state. For any other slot each
// ForeignBand has its own copy of the state, so all of them are updated here.
void Editor::EqSetSlot(int slot, const eq::State& state) {
    SessionRegistry& r = engine.Registry();
    if (slot == EditedSlot()) {
        EqSet(state);
        return;
    }
    if (slot == OwnSlot()) {
        engine.SetEq(state);
    } else if (ValidSlot(slot)) {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.eqPending[size_t(slot)] = state;
        r.eqPendingFlag[size_t(slot)] = true;
    }
    for (ui::ForeignBand& f : view.eq.foreignBands)
        if (f.slot == slot) f.state = state;
    if (graphics) graphics->SetAllControlsDirty();
}

// Takes a band index as used by BandInfoOf and moves that band to the first free place of the
// target track. Both new states are worked out before anything is written, so a refused move
// changes nothing.
void Editor::MoveBand(int band, int target) {
    SessionRegistry& r = engine.Registry();
    const ui::BandInfo B = ui::BandInfoOf(view.eq, band);
    const int O = B.ownerSlot;
    if (!ValidSlot(target) || B.index < 0 || O < 0 || target == O) return;
    const int C = EditedSlot();
    // The shown track is read from the view, which may hold an edit not yet published; other
    // tracks come from the registry.
    eq::State D = target == C ? view.eq.state : CurrentEq(r, target);
    int free = -1;
    for (int i = 0; i < 8 && free < 0; ++i)
        if (!D.bands[size_t(i)].used) free = i;
    if (free < 0) {
        ShowHint("Diese Spur hat schon acht EQ-Punkte.", ui::eqv::kPanel, 5);
        return;
    }
    eq::State S = O == C ? view.eq.state : CurrentEq(r, O);
    eq::Band moved = B.band;
    // The band keeps linking the same two tracks. With track 2 on show, a band of track 5 keyed to
    // 2 and moved to 2 becomes keyed to 5; a band of track 2 moved to 5 becomes keyed to 2. On
    // another track it gets the unmask flag only if that track has no unmask band for the shown
    // one yet.
    if (target == C) {
        moved.keySlot = O;
    } else {
        bool already = false;
        for (const eq::Band& b : D.bands)
            if (b.used && b.unmask && b.keySlot == C) already = true;
        moved.keySlot = C;
        moved.unmask = !already;
    }
    D.bands[size_t(free)] = moved;
    S.bands[size_t(B.index)] = eq::Band{};
    // Source and target are different slots, since equal ones were refused above, so neither write
    // overwrites the other.
    EqSetSlot(O, S);
    EqSetSlot(target, D);
    Refresh();
    if (heldUntil > clock()) {
        view.eq.state = heldState;
        FillEqKeys(view, r);
    }
    NumberUnmaskItems(view, r, true);
    // The band has a new index after the move. It stays -1 if the band is not among the collected
    // foreign bands, for instance because of their limit of 16.
    int selected = -1;
    if (target == C) {
        selected = free;
    } else {
        for (size_t i = 0; i < view.eq.foreignBands.size(); ++i)
            if (view.eq.foreignBands[i].slot == target && view.eq.foreignBands[i].band == free) {
                selected = 8 + int(i);
                break;
            }
    }
    if (selected != edit.selected) {
        edit.selected = selected;
        if (edit.changed) edit.changed();
    }
    if (graphics) graphics->SetAllControlsDirty();
}

// The pointers are dropped and not deleted, because the controls belong to the graphics object.
// With graphics null, UpdateGroups returns at once and Idle resizes nothing. The page flags are
// cleared so that the next window starts on this instance's own page.
void Editor::CloseWindow() {
    graphics = nullptr;
    background = masterPill = modeAll = learnAll = stageAll = resetAll = trimOn = trimAmount = pinkMap = mixer = nullptr;
    dcaFader = masterFader = lufsMatch = bypassAll = originalMatch = matchPill = gear = settingsPanel = tintSlider = nullptr;
    backButton = hereButton = title = eqGraph = nullptr;
    hint = nullptr;
    overlapPopup = nullptr;
    aboutCard = nullptr;
    overlay = Overlay::None;
    remoteMasterOpen = trackInMaster = eqView = unmaskMenuOpen = settingsOpen = false;
    trackSlot = eqSlot = -1;
    edit.selected = -1;
}

}  // namespace levrin

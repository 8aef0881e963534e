// KV Levrin's editor: the window side of one instance. It decides which page and which
// instance the window shows, rebuilds the view model on each tick, shows and hides the
// control groups of the page, and sends edits for other instances through the registry.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "controls.h"
#include "engine.h"
#include "igraphics/IGraphics.h"
#include "ui/kit.h"
#include "view.h"

namespace levrin {

// The EQ editing link handed to the EQ controls.
struct EqEdit {
    int selected = -1;
    std::function<void(const eq::State&)> setState;
    std::function<void(int, const eq::State&)> setSlotState;
    std::function<void(int, int)> moveBand;
    std::function<void()> changed;
    // Hands a state back to the owner of a band code: a foreign code to its slot, else the edited one.
    void Commit(const ui::EqViewData& eq, int code, const eq::State& state) const;
};

// The hint after a LEARN pass for one slot, or for all tracks with slot -1; empty when every
// counted track heard something.
std::string LowSignalHint(SessionRegistry& registry, int slot);

class Editor {
public:
    // What the editor asks of the plug-in.
    class Host {
    public:
        virtual ~Host() = default;
        virtual double ParamValue(int index) const = 0;
        virtual void RequestParam(int index, float value) = 0;
        // mode 0 track page, 1 MASTER page, 2 EQ page.
        virtual void ResizeView(int width, int height, int mode) = 0;
        virtual const char* FormatName() const = 0;
    };

    // The overlay over the whole window.
    enum class Overlay { None, About };

    Editor(Engine& engine, View& view, Host& host, const char* version);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Creates the controls on the first call into an empty window; places them on every call.
    void Layout(iplug::igraphics::IGraphics* g);
    // The window's update tick; tick is true at most every 0.1 s.
    void Idle(bool tick);
    void UpdateGroups();
    void OpenMaster(bool open);
    void EqIdle();
    void EqSet(const eq::State& state);
    void EqSetSlot(int slot, const eq::State& state);
    void MoveBand(int band, int target);
    // Enters or leaves the fixed EQ page.
    void SetEqView(bool on);
    // The window closed: no graphics, no controls, back to the own page's defaults.
    void CloseWindow();

    // ---- slot rules
    int OwnSlot() const { return engine.Slot(); }
    int EditedSlot() const;
    int RequestedTrackSlot() const;
    int RequestedMasterSlot() const;
    bool MasterPageShown() const;
    // 2 EQ page, 1 MASTER page, 0 track page (what the background draws).
    int FrameKind() const;
    // Which of the three window kinds the corner grip serves: 0 track view, 1 MASTER view, 2 fixed page.
    int ViewKind() const;
    // The view rebuilt at once for the window's current track and master.
    void Refresh();

    // ---- callbacks of the track view's controls
    // MASTER pill.
    bool MasterPillLit() const;
    bool MasterPillEnabled() const;
    void MasterPillClick();
    // Source combo: the own role with its targets, or a request to the shown instance.
    void ChooseSource(int role);
    // DETECT TRACK (all false) and DETECT ALL (all true).
    void Detect(bool all);
    ButtonControl::Look DetectLook(bool all) const;
    // Track tabs.
    int CurrentTab() const { return engine.trackTab; }
    void SelectTab(int id);
    std::string TabCaption(int id) const;
    // PHASE tab.
    bool LearnCovers(int slot) const;
    void PhaseLearnClick();
    ButtonControl::Look PhaseInvertLook() const;
    void PhaseInvertClick();
    bool PhaseOnEnabled() const;
    void PhaseOnClick();
    void SpectralClick();
    // Target fold bar of the track view.
    void FoldToggle();
    float TargetGet() const;
    void TargetSet(float value);
    void TargetReset();
    // MASTER view's LUFS / PEAK switch: the session's mode, and a request to every track.
    void PickSessionMode(bool peak);

    // ---- session list and browsing
    // Shows a slot's track page (the own slot returns home; the master's opens its MASTER view).
    void ShowSlot(int slot);
    // Steps through the browse order, wrapping around.
    void Browse(int step);
    bool BrowseEnabled() const;
    // A mixer strip's name: that track's page inside the MASTER window.
    void OpenTrack(int slot);
    // A pink map cell with a partner: that track's EQ page with the UNMASK menu open.
    void OpenEqFromMaster(int slot);
    void MapClick(int row, int band);

    // ---- LEARN, GAIN STAGE and the track view's buttons
    void LearnClick();
    void LearnAllClick(const ui::Rect& anchor, bool masterButton);
    void GainStageClick();
    void GainStageAllClick();
    // The track page's PEAK / LUFS switch for the edited slot.
    void PickTrackMode(bool peak);
    // The low-signal hint once a LEARN pass has ended; slot -1 for all tracks.
    void AfterLearn(int slot, const ui::Rect& anchor);
    ButtonControl::Look LearnLook() const;
    ButtonControl::Look LearnAllLook() const;
    ButtonControl::Look StageLook(bool all) const;
    // 0 M, 1 S, 2 BYPASS.
    ButtonControl::Look ToggleLook(int which) const;
    ButtonControl::Look PeakLook() const;
    void PeakReset();
    void ChooseMuteGroup(int group);
    ButtonControl::Look MuteGroupLook() const;
    void MuteGroupToggle();
    ButtonControl::Look ResetLook(bool all) const;
    void ResetClick();
    void ResetAllClick();

    // ---- MASTER view's buttons
    bool RemoteMasterShown() const;
    // A master parameter: the shown remote master's, else the own instance's.
    double MasterValue(int param) const;
    void SetMasterValue(int param, double value);
    // HIERHER: makes this instance the master.
    void HandOverHere();
    // TRIM ON: switching on also switches LUFS MATCH on; off leaves it.
    void TrimOnToggle();
    // BYPASS ALL: every track but the master bypassed, or all back when every one already is.
    void BypassAllToggle();

    // ---- EQ page buttons
    // The track UNDO, REDO and FREEZE act on: the EQ-from-master slot, a remote master, the browsed
    // track, else the own slot.
    int UndoTarget() const;
    bool CanStep(bool redo) const;
    void UndoStep(bool redo);
    void FreezeClick();
    void ToggleUnmaskMenu();
    // A pick in the UNMASK menu: the partner's band set or removed, the list renumbered.
    void EqUnmask(const ui::UnmaskItem& item);
    void SetEqAmount(float amount);
    void SetEqMode(int mode);

    // ---- overlays
    void ShowHint(const std::string& text, const ui::Rect& anchor, double seconds);
    void CloseOverlapPopup();
    void OpenAbout();
    void CloseAbout();

    // Seconds of the monotonic clock (the plug-in gives the engine's).
    std::function<double()> clock;

    double detectTrackAt = -100, detectAllAt = -100;
    Engine& engine;
    View& view;
    Host& host;
    std::string version;
    iplug::igraphics::IGraphics* graphics = nullptr;
    bool masterMode = false;
    bool remoteMasterOpen = false;
    bool trackInMaster = false;
    GsControl* backButton = nullptr;
    GsControl* hereButton = nullptr;
    bool eqView = false;
    bool unmaskMenuOpen = false;
    bool phaseGroupShown = false;
    EqEdit edit;
    eq::State heldState{};
    double heldUntil = 0;
    bool foldOpen = false;
    bool peakModeShown = true;
    int trackSlot = -1;
    RemoteParams remote;
    std::array<float, kNumParams> overrideValue{};
    std::array<double, kNumParams> overrideUntil{};
    // MASTER page controls, placed by Layout once they exist.
    GsControl *background = nullptr, *masterPill = nullptr, *modeAll = nullptr, *learnAll = nullptr,
              *stageAll = nullptr, *resetAll = nullptr, *trimOn = nullptr, *trimAmount = nullptr, *pinkMap = nullptr,
              *mixer = nullptr, *dcaFader = nullptr, *masterFader = nullptr, *lufsMatch = nullptr, *bypassAll = nullptr,
              *originalMatch = nullptr, *matchPill = nullptr, *gear = nullptr, *settingsPanel = nullptr,
              *tintSlider = nullptr;
    bool settingsOpen = false;
    GsControl* title = nullptr;
    ui::AboutInfo about;
    HintControl* hint = nullptr;
    OverlapPopupControl* overlapPopup = nullptr;
    int eqSlot = -1;
    Overlay overlay = Overlay::None;
    AboutControl* aboutCard = nullptr;

    // When set, replaces the page controls CreateControls makes (tests and benchmarks).
    std::function<void(Editor&, iplug::igraphics::IGraphics&)> createPageControls;
    GsControl* eqGraph = nullptr;

private:
    void CreateControls();
    void CreatePageControls(iplug::igraphics::IGraphics& g);
    void CreateTrackControls(iplug::igraphics::IGraphics& g);
    void CreateMasterControls(iplug::igraphics::IGraphics& g);
    void CreateEqControls(iplug::igraphics::IGraphics& g);
    void Place(GsControl* c, const ui::Rect& r);
    void ResizeForPage();
    bool ValidInUse(int slot) const;
    void ApplyOverrides();
};

}  // namespace levrin

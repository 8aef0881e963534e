// The seam between KV Levrin's plug-in shell and its editor: the view model, the editor object
// the shell constructs, lays out and ticks, the host services the editor calls, and the
// corner grip that zooms the track view or resizes the MASTER view.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "engine.h"
#include "igraphics/IControl.h"
#include "igraphics/IGraphics.h"
#include "kv/canvas.h"

namespace levrin {

// The editor's plain view model.
struct View {
    eq::State eq{};
    std::array<std::string, 8> keyNames{};
    std::array<NVGcolor, 8> keyColours{};
    bool isMaster = false;
};

// Key colours by slot, for keys without a host track colour.
NVGcolor KeyColour(int slot);
// The view's key names and colours for the EQ it shows.
void FillEqKeys(View& view, SessionRegistry& registry);

class Editor {
public:
    // What the editor asks of the plug-in.
    class Host {
    public:
        virtual ~Host() = default;
        virtual double ParamValue(int index) const = 0;
        virtual void RequestParam(int index, float value) = 0;
        virtual void ResizeView(int width, int height, int mode) = 0;
        virtual const char* FormatName() const = 0;
    };

    Editor(Engine& engine, View& view, Host& host, std::string version);

    // Creates the controls on the first call into an empty window; lays them out on every call.
    void Layout(iplug::igraphics::IGraphics* g);
    // At most 30 times a second while the window is open; `full` at most every 0.1 s.
    void Idle(bool full);

    // The slot whose EQ the editor shows and edits.
    int ShownSlot() const;
    void EqSet(const eq::State& state);
    void EqSetSlot(int slot, const eq::State& state);

    // Which of the three window kinds the corner grip serves: 0 track view, 1 MASTER view, 2 fixed page.
    int ViewKind() const;
    // Back to no pending interaction (the window closed).
    void ResetInteraction();

    // View flags the shell reads and writes.
    bool masterView = false;
    bool masterLarge = false;  // first further MASTER-view state
    bool masterTrack = false;  // second further MASTER-view state
    bool fixedPage = false;

    // Transient interaction state, idle when no popup, drag or entry is pending.
    struct Interaction {
        int openMenu = -1;
        int dragTarget = -1;
        int hover = -1;
        bool textEntry = false;
        int selection = -1;
        bool operator==(const Interaction&) const = default;
    };
    Interaction interaction;

    const std::string& Version() const { return version_; }
    const eq::State& EqCopy() const { return eqCopy_; }
    double EqHoldUntil() const { return eqHoldUntil_; }
    std::function<void(const eq::State&)> onEqEdit;
    // Seconds of the steady clock (tests put their own in).
    Engine::Clock clock = SteadySeconds;

private:
    Engine& engine_;
    View& view_;
    Host& host_;
    std::string version_;
    iplug::igraphics::IGraphics* graphics_ = nullptr;
    bool wasMaster_ = false;
    eq::State eqCopy_{};
    double eqHoldUntil_ = 0;
};

namespace ui {
// The pending track-view zoom while the corner is dragged, 0 when none.
extern std::atomic<float> TrackZoomPreview;
}  // namespace ui

// The bottom-right grip: zooms the track view in 0.05 steps between 1 and 2, resizes the
// MASTER view freely, and leaves a fixed page alone.
class CornerResizer : public iplug::igraphics::ICornerResizerControl {
public:
    CornerResizer(const iplug::igraphics::IRECT& bounds, std::function<int()> viewKind,
                  std::function<void(float)> setUiScale);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;

private:
    void ResetScale();
    std::function<int()> viewKind_;
    std::function<void(float)> setUiScale_;
    bool zooming_ = false;
    bool resizing_ = false;
    float startScale_ = 1;
    float dragX_ = 0, dragY_ = 0;
};

}  // namespace levrin

// The value and page controls of KV Levrin's track view: the tab row, the PHASE tab's summary
// and LEARN button, the LUFS / PEAK switch, the target fold bar, faders, sliders, the fold
// panel and the MASTER view's back button.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "controls.h"
#include "view.h"

namespace levrin {

// A typed number, read the same under every numeric locale; "," counts as the decimal point.
// suffix, when given, receives the character right after the number ('\0' at the end).
bool ParseNumber(const std::string& text, double& out, char* suffix = nullptr);

namespace ui {
// A tab's horizontal extent and label. The defaults give a span of zero width whose id is 0, so an
// unfilled span can't be told from a real tab with id 0 by its id alone.
struct TabSpan {
    int id = 0;
    std::string label;
    float left = 0, right = 0;
};
// Returns the three spans by value, labels included, so a caller can keep them after the call.
// EqTabsControl::spans has the same type for that reason.
std::array<TabSpan, 3> TrackTabs(NVGcontext* vg, const Rect& r);
void DrawTrackTabs(NVGcontext* vg, const Rect& r, int current, int hover, const std::string& caption);
void DrawPhaseMini(NVGcontext* vg, const Rect& r, const PhaseViewData& phase);
void DrawPhaseLearn(NVGcontext* vg, const Rect& r, const PhaseViewData& phase, bool hover);
void DrawModeSwitch(NVGcontext* vg, const Rect& r, int mode, int hover);
// targetRect is a non-const pointer, which lets the drawing hand the target's box back to the
// caller for later hit tests.
void DrawFoldBar(NVGcontext* vg, const Rect& r, bool open, bool barHover, float target, float peak, float ceiling,
                 const char* unit, Rect* targetRect, bool targetActive);
// The faders take a plain value with its min and max, while the sliders below take an already
// normalised norm. Passing one in place of the other compiles but draws the wrong position.
void DrawPlaneFader(NVGcontext* vg, const Rect& r, float value, float min, float max, bool hot, const Meter& meter);
void DrawMixerFader(NVGcontext* vg, const Rect& r, float value, float min, float max, bool hot, const Meter& meter);
void MeterFill(NVGcontext* vg, const Rect& r, float db);
// label is a raw pointer. When it comes from a std::string returned by a callback, that string
// must stay alive until the call returns.
void DrawBarSlider(NVGcontext* vg, const Rect& r, float norm, const char* label, bool hot, bool enabled);
void DrawLineSlider(NVGcontext* vg, const Rect& r, float norm, const char* label, bool hot, bool enabled, bool stacked);
void DrawFoldPanel(NVGcontext* vg, const Rect& r, const char* heading);
void DrawBackButton(NVGcontext* vg, const Rect& r, const std::string& label, bool hover);
}  // namespace ui

class EqTabsControl : public GsControl {
public:
    EqTabsControl(const ui::Rect& r, std::function<int()> current, std::function<void(int)> onSelect,
                  std::function<std::string()> caption);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // Asked for on demand instead of stored, so the owner keeps the only copy of the current tab.
    // An empty std::function throws when called.
    std::function<int()> current;
    std::function<void(int)> onSelect;
    std::function<std::string()> caption;
    std::array<ui::TabSpan, 3> spans{};
    // -1 means no tab is hovered; 0 can't serve because it is a valid array index.
    int hoverTab = -1;

private:
    // Tests x only, so the row's height plays no part in the choice. Being const, it can't refresh
    // spans and depends on what they already hold.
    int TabAt(float x) const;
};

class PhaseMiniControl : public GsControl {
public:
    // Takes no rectangle, unlike the other controls here, so a caller can't choose the bounds
    // through the constructor.
    explicit PhaseMiniControl(const View* view);
    void Draw(iplug::igraphics::IGraphics& g) override;
    // A plain pointer that this class doesn't delete; the View has to outlive the control.
    const View* view;
};

class PhaseLearnControl : public GsControl {
public:
    PhaseLearnControl(const ui::Rect& r, const View* view, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    const View* view;
    std::function<void()> onClick;
};

class ModeSwitchControl : public GsControl {
public:
    // mode reports an int but pick takes a bool, so the two callbacks don't share a type and a
    // value can't be passed on without a conversion.
    ModeSwitchControl(const ui::Rect& r, std::function<int()> mode, std::function<void(bool)> pick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    std::function<int()> mode;
    std::function<void(bool)> pick;
    // An int and not a bool, because it needs a third state: -1 for neither half.
    int hoveredHalf = -1;
};

// The entry style of typed values: Rajdhani 16, amber on the control face.
iplug::igraphics::IText EntryStyle();

class FoldBarControl : public GsControl {
public:
    FoldBarControl(const ui::Rect& r, const View& view, std::function<bool()> isOpen, std::function<void()> toggle,
                   std::function<float()> getTarget, std::function<void(float)> setTarget,
                   std::function<void()> resetTarget);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // A reference, so it must be bound in the constructor, can't be pointed at another View later,
    // and must not outlive the one it names.
    const View& view;
    std::function<bool()> isOpen;
    std::function<void()> toggle;
    std::function<float()> getTarget;
    std::function<void(float)> setTarget;
    std::function<void()> resetTarget;
    ui::Rect targetRect{};
    bool hover = false;
    bool dragging = false;
    // Kept between mouse events because a drag event delivers only the movement since the last
    // one, in dX and dY.
    float dragValue = 0;

private:
    bool InTarget(float x, float y) const;
    // Needs both callbacks: with getTarget set and setTarget empty it returns false. It doesn't
    // cover resetTarget, which needs its own test before a call.
    bool TargetUsable() const { return getTarget && setTarget; }
};

class FaderControl : public GsControl {
public:
    FaderControl(const ui::Rect& r, int param, bool mixerLook, std::function<const ui::Meter*()> meter);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    bool mixerLook;
    // Returns a pointer, while the fader drawing functions take a Meter by reference, so the
    // result must be non-null before it is dereferenced.
    std::function<const ui::Meter*()> meter;
    bool pressed = false;
    bool noDrag = false;
};

class BarSliderControl : public GsControl {
public:
    BarSliderControl(const ui::Rect& r, int param, std::function<std::string(double)> label,
                     std::function<bool()> enabled);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Not a constructor argument: a new slider starts as a bar, and the line look has to be set
    // afterwards.
    int look = 0;  // 0 bar, 1 line
    std::function<std::string(double)> label;
    std::function<bool()> enabled;

private:
    // An empty callback counts as enabled, and the short circuit keeps it from being called, which
    // would throw. With a callback set, its answer is read afresh on each call.
    bool Enabled() const { return !enabled || enabled(); }
};

class FoldPanelControl : public GsControl {
public:
    FoldPanelControl(const ui::Rect& r, const View* view);
    void Draw(iplug::igraphics::IGraphics& g) override;
    const View* view;
};

class BackControl : public GsControl {
public:
    BackControl(const ui::Rect& r, std::function<std::string()> label, std::function<void()> action);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Returns a string by value, so the button's text can change without rebuilding the control.
    std::function<std::string()> label;
    std::function<void()> action;
};

// The parameter's default as a normalised value (stepped, clamped).
double DefaultNorm(int param);
// A plain value stepped, clamped, stepped and clamped again, then normalised.
double SteppedNorm(int param, double plain);

}  // namespace levrin

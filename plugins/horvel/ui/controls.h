/*
 * Turns mouse, wheel and text-entry events in the editor into parameter changes or calls to
 * supplied functions. Controls that edit a parameter also inherit ParamBinding, which gives them
 * the plain value to show and the path back to the host. The others hold std::function members, so
 * they know nothing of what their action does. A binding starts without a parameter and reads 0,
 * so it has to be connected before the control shows a real value.
 */
#pragma once
// The controls of the KV Horvel editor. Each keeps only its input state and draws through
// the free functions of draw.h.
#include <functional>
#include <string>

#include "draw.h"
#include "igraphics/IControl.h"
#include "iplug/IPlugParameter.h"

namespace horvel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

// Rect stores a size, but IRECT takes its right and bottom edges: {48, 287, 523, 94} becomes (48,
// 287, 571, 381).
inline IRECT ToIRECT(const ui::Rect& r) { return IRECT(r.x, r.y, r.x + r.w, r.y + r.h); }

// A control bound to a parameter reads its range and step from it; the layout sets it.
struct ParamBinding {
    // Not owned and not deleted here, so the parameter must outlive the control.
    const iplug::IParam* param = nullptr;
    // Current plain value (0 without a parameter).
    double Plain() const { return param ? param->Value() : 0; }
    // Constrained and stepped, normalised, set as the control value and sent to the host.
    void Send(IControl& c, double plain) const;
};

class DisplayControl : public IControl {
public:
    explicit DisplayControl(const IRECT& bounds);
    void Draw(IGraphics& g) override;
    // The record's defaults give the view something to draw before the first update. Copying it
    // copies the version pointer and not its text, so that string must stay alive.
    ui::DisplayData data;
};

class MainButtonControl : public IControl, public ParamBinding {
public:
    MainButtonControl(const ui::Rect& r, int paramIdx);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    bool pressed = false;

private:
    ui::Rect rect;
};

class SettingsButtonControl : public IControl {
public:
    SettingsButtonControl(const ui::Rect& r, std::function<void()> fn);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    bool pressed = false;

private:
    ui::Rect rect;
    // Calling an empty std::function throws std::bad_function_call, so a control should be built
    // with a real function.
    std::function<void()> fn;
};

// An invisible area that runs a function when clicked.
class ClickAreaControl : public IControl {
public:
    ClickAreaControl(const ui::Rect& r, std::function<void()> fn);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(IGraphics&) override {}

private:
    std::function<void()> fn;
};

class ProjectNameControl : public IControl {
public:
    // The control stores no copy of the name. It reaches the name through get and set, so the
    // supplier of those functions stays its single owner.
    ProjectNameControl(const ui::Rect& r, std::function<std::string()> get, std::function<void(const std::string&)> set,
                       std::function<bool()> enabled);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    // The typed text arrives here in a later call from the framework, not as a result of opening
    // the entry.
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(IGraphics&) override {}

private:
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
    std::function<bool()> enabled;
    iplug::igraphics::IText style;
};

class ToggleControl : public IControl, public ParamBinding {
public:
    ToggleControl(const ui::Rect& r, int paramIdx);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;

private:
    ui::Rect rect;
};

class StepperControl : public IControl, public ParamBinding {
public:
    using Format = std::function<std::string(double)>;
    using Parse = std::function<double(const std::string&)>;
    // The formatters display and entry share one type, with the parser between them, and the steps
    // and rounding are all plain doubles. Swapped arguments therefore still compile.
    StepperControl(const ui::Rect& r, int paramIdx, double step, double shiftStep, Format display, Parse parser,
                   Format entry, double rounding);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(IGraphics& g) override;
    void Nudge(double change);
    void OpenEntry();

private:
    // DrawStepper puts its dividers one rectangle height in from each end, so hit zones must use
    // the same limits to match the picture.
    int Zone(float x) const;
    double Round(double v) const;
    ui::Rect rect;
    double step, shiftStep;
    Format display, entry;
    Parse parser;
    double rounding;
    int hoverZone = 0;
    iplug::igraphics::IText style;
};

class SegmentedControl : public IControl, public ParamBinding {
public:
    SegmentedControl(const ui::Rect& r, int paramIdx, std::vector<const char*> items);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;

private:
    int Index(float x) const;
    ui::Rect rect;
    // The vector owns the pointers but not the text, so the strings must outlive the control, as
    // literals do. DrawSegmented passes each one through T, so they are translation keys.
    std::vector<const char*> items;
    // -1 equals no item index, so DrawSegmented highlights nothing as hovered.
    int hovered = -1;
};

class ResetControl : public IControl {
public:
    ResetControl(const ui::Rect& r, std::function<void()> action);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    // DrawResetButton shows CONFIRM? in red while this is set, and RESET otherwise.
    bool armed = false;
    int counter = 0;

private:
    ui::Rect rect;
    std::function<void()> action;
};

}  // namespace horvel

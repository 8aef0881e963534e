#pragma once
// The KV Equinel editor: one display control (tag 0) that draws the snapshot and a few
// interactive controls bound to parameters. Main thread.
#include <functional>
#include <string>
#include <vector>

#include "draw.h"
#include "igraphics/IControl.h"
#include "iplug/IPlugParameter.h"

class KVEquinel;

namespace equinel {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

// A control bound to a parameter reads its range and step from it; the layout sets it.
struct ParamBinding {
    const iplug::IParam* param = nullptr;
    double Plain() const { return param ? param->Value() : 0; }
    // Limited to the range, stepped when the parameter is, normalised, set and sent to the host.
    void Send(IControl& c, double plain) const;
};

class DisplayControl : public IControl {
public:
    explicit DisplayControl(const iplug::igraphics::IRECT& bounds);
    void Draw(IGraphics& g) override;
    ui::DisplayData data;
};

class SegmentedControl : public IControl, public ParamBinding {
public:
    SegmentedControl(const ui::Rect& r, int paramIdx, std::vector<const char*> labels, float textSize, bool accent);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    std::vector<const char*> labels;
    float textSize;
    bool accent;
    int hoverIndex = -1;

private:
    int Index(float x) const;
    ui::Rect rect;
};

class StepperControl : public IControl, public ParamBinding {
public:
    using StepFn = std::function<double(double value, int direction, bool big)>;
    using FormatFn = std::function<std::string(double)>;
    StepperControl(const ui::Rect& r, int paramIdx, StepFn step, FormatFn format);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(IGraphics& g) override;
    void Nudge(int direction, bool big);
    int hoverPart = 0;  // -1 minus, +1 plus, 0 value

private:
    int Part(float x) const;
    ui::Rect rect;
    StepFn stepFn;
    FormatFn formatFn;
};

class ToggleControl : public IControl, public ParamBinding {
public:
    ToggleControl(const ui::Rect& r, int paramIdx);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;

private:
    ui::Rect rect;
};

class ChainButtonControl : public IControl, public ParamBinding {
public:
    ChainButtonControl(const ui::Rect& r, int paramIdx);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    bool pressed = false;

private:
    ui::Rect rect;
};

class GearControl : public IControl {
public:
    GearControl(const ui::Rect& r, std::function<void()> onClick, std::function<bool()> isOpen);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;

private:
    ui::Rect rect;
    std::function<void()> onClick;
    std::function<bool()> isOpen;
};

// The Response steps: 0.02 .. 10 s in 14 entries.
double StepResponse(double value, int direction, bool big);
// Parses a typed value in the C locale ("," counts as decimal point); false when it holds no
// finite number.
bool ParseTyped(const char* text, double& value);

// Builds the controls in a graphics context (nothing when it already holds controls).
void LayoutEditor(IGraphics* g, KVEquinel& plug);
// Installs the 560 x 560 editor (30 frames a second, scale 1) on the plug-in.
void InstallEditor(KVEquinel& plug);

}  // namespace equinel

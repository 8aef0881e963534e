// The controls of KV Levrin's editor: the base every control derives from (its drawing
// rectangle, hit pad and the link that redirects a parameter control to another instance),
// the generic pill, button and combo, the page background, the title click area, the About
// overlay and the two floating overlays.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "igraphics/IControl.h"
#include "igraphics/IGraphics.h"
#include "ui/kit.h"

namespace levrin {

struct View;

// Redirects value controls to the instance the window shows when that is not the own one.
struct RemoteParams {
    std::function<bool()> active;
    std::function<double(int)> value;
    std::function<void(int, double)> request;
};

// A press that restores a default: both buttons (Command-click), or Ctrl with the left one.
bool IsCommandClick(const iplug::igraphics::IMouseMod& mod);
// A press with the right button alone.
bool IsRightClick(const iplug::igraphics::IMouseMod& mod);

// Plain value <-> 0..1 of a parameter by its row (linear, stepped values rounded).
double ParamToNorm(int index, double plain);
double NormToParam(int index, double norm);
double ConstrainParam(int index, double plain);

class GsControl : public iplug::igraphics::IControl {
public:
    GsControl(const ui::Rect& r, int paramIdx = iplug::kNoParameter);

    ui::Rect rect;
    float pad = 0;
    RemoteParams* remoteParams = nullptr;

    // Sets a normalised value: on the shown remote instance, or the own host parameter.
    void Commit(double v);
    double Norm() const;
    double Plain() const;

    template <typename F>
    void Paint(iplug::igraphics::IGraphics& g, F&& f) {
        NVGcontext* vg = g.GetNVGContext();
        nvgSave(vg);
        f(vg);
        nvgRestore(vg);
    }

    // Lays the control at r with its pad: drawing rectangle, hit area, no hover.
    void PlaceAt(const ui::Rect& r);

protected:
    bool RemoteApplies() const;
    bool HasParam() const;
};

class PillControl : public GsControl {
public:
    PillControl(const ui::Rect& r, std::string label, int paramIdx, std::function<bool()> isLit,
                std::function<void()> onClick, std::function<bool()> isEnabled);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    std::string label;
    std::function<bool()> isLit;
    std::function<void()> onClick;
    std::function<bool()> isEnabled;
    bool openWhenDisabled = false;
};

class ButtonControl : public GsControl {
public:
    struct Look {
        std::string label;
        bool on = false;
        ui::Accent accent = ui::Accent::None;
        bool enabled = true;
        ui::StatusDot dot = ui::StatusDot::None;
        bool chip = true;
        std::string detail;
    };
    ButtonControl(const ui::Rect& r, std::function<Look()> look, std::function<void()> onClick,
                  int paramIdx = iplug::kNoParameter);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    std::function<Look()> look;
    std::function<void()> onClick;
    bool pressed = false;
};

class ComboControl : public GsControl {
public:
    ComboControl(const ui::Rect& r, std::vector<std::string> items, std::function<int()> current,
                 std::function<void(int)> onChoose, std::vector<int> order = {});
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    std::vector<std::string> items;
    std::function<int()> current;
    std::function<void(int)> onChoose;
    std::vector<int> order;
    iplug::igraphics::IPopupMenu menu{""};
};

// Beneath every other control: draws the frame of the page shown.
class BackgroundControl : public GsControl {
public:
    BackgroundControl(const View& view, std::function<int()> frameSelector, const std::string& version);
    void Draw(iplug::igraphics::IGraphics& g) override;

    const View& view;
    std::function<int()> frameSelector;
    const std::string& version;
};

// The invisible click area over the footer's word mark.
class TitleControl : public GsControl {
public:
    TitleControl(const ui::Rect& r, std::function<void()> callback);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics&) override {}

    std::function<void()> callback;
};

// The About card over the whole window while it is open; any click closes it.
class AboutControl : public GsControl {
public:
    AboutControl(const ui::AboutInfo& info, std::function<void()> onClose);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    const ui::AboutInfo& info;
    std::function<void()> onClose;
    int hover = 0;
    // Whether a click closed the card on the maker's link (the desktop opens it).
    bool linkClicked = false;
};

// A timed notice box beside the control it belongs to.
class HintControl : public GsControl {
public:
    HintControl();
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Where the box goes for a window of W x H.
    ui::Rect Placement(NVGcontext* vg, float W, float H) const;

    std::string text;
    ui::Rect anchor{};
    double hideAt = 0;
};

// The overlap list of one session row while the pointer rests on it.
class OverlapPopupControl : public GsControl {
public:
    explicit OverlapPopupControl(const View& view);
    void Draw(iplug::igraphics::IGraphics& g) override;
    void ShowFor(int slot, const ui::Rect& anchor);
    // Where the box goes for a window of W x H; w 0 when nothing is shown.
    ui::Rect Placement(float W, float H) const;

    const View& view;
    int shownSlot = -1;
    ui::Rect anchor{};
};

}  // namespace levrin

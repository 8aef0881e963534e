#pragma once
// StrakelView: the one control of KV Strakel's window. Every redraw it resets the frame model,
// has the app object fill it, and draws the screen; pointer events are matched against the
// hits of the last drawn frame and become actions of the app object, or are handled here
// (sliders, slot dragging, legend entries, plot zoom and pan, wheel scrolling, reset clicks).
#include <cstdint>
#include <memory>
#include <string>

#include "igraphics/IControl.h"
#include "sk_ui/frame.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

// What the view needs of the app object. Main thread only.
class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual void FillState(UiState& state) = 0;
    // rect is the hit in window coordinates (for placing popups).
    virtual void OnAction(Act code, int index, iplug::igraphics::IControl& control,
                          const iplug::igraphics::IRECT& rect, bool doubleClick) = 0;
    virtual void OnTextEntered(int mode, int index, const std::string& text) = 0;
    virtual void SetLevel(double dbfs) = 0;
    virtual void SetTone(double hz) = 0;
    virtual void ToggleCurve(const std::string& name) = 0;
    // The reset of a view toggle or of the zoom window (Ctrl-click); saves the session.
    virtual bool ResetToDefault(Act code) = 0;
    virtual void MoveSlot(int chain, int from, int to) = 0;
    // The current page's zoom window as fractions of each plot's x range.
    virtual void GetZoom(double& lo, double& hi) = 0;
    virtual void SetZoom(double lo, double hi) = 0;
    virtual int OpenPanel() = 0;
    // The app's plug-in browser model; null when there is none.
    virtual BrowserView* Browser() = 0;
};

// Slider positions to values, through the track between hit x + 8 and hit x + w - 8.
// Level: -60..0 dBFS in half decibels. Tone: 20 Hz..20 kHz logarithmic, on a 1/24-octave grid
// around 1 kHz, three significant digits.
double LevelAt(const Rect& hit, float pointerX);
double ToneAt(const Rect& hit, float pointerX);

class StrakelView : public iplug::igraphics::IControl {
public:
    StrakelView(const iplug::igraphics::IRECT& bounds, ViewHost& app);
    // The view keeps the host it is given (an adapter onto the app object).
    StrakelView(const iplug::igraphics::IRECT& bounds, std::unique_ptr<ViewHost> host);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // Hands a hit to the app object and redraws.
    void Fire(const Hit& hit, bool doubleClick);
    void Level(const Hit& hit);
    void Tone(const Hit& hit);
    // Opens the text field over r (control coordinates): mode 1 hardware name, 2 reference
    // name, 3 name of the next reference.
    void EditText(int mode, int index, const Rect& r, const std::string& initial);
    // Draws a frame into vg at the control's size without a graphics context (screenshots,
    // benchmarks); the same steps as Draw.
    void DrawInto(NVGcontext* vg);

private:
    std::unique_ptr<ViewHost> ownedHost;  // before app, which may refer to it

public:
    ViewHost& app;
    StrakelUI ui;
    UiState state;
    float notesScroll = 0;
    float pointerX = -1, pointerY = -1;
    float dragY = 0;
    float dragStartY = 0;
    int dragSlot = -1;
    std::int32_t dragChainB = 0;
    bool dragMoved = false;
    int editMode = -1;
    int editIndex = 0;
    bool panning = false;
    float panX = 0;

private:
    // The topmost hit of the last frame under a window point; none when it is disabled.
    bool HitAt(float x, float y, Hit& out) const;
    void StorePointer(float x, float y);
    iplug::igraphics::IRECT ToWindow(const Rect& r) const;
    void Redraw() { SetDirty(false); }
};

}  // namespace sk_ui

#pragma once
// KV Skarn's editor: one control over the whole window that draws the view model's ViewData
// and turns pointer, wheel, key and typed input into view-model operations.
#include <functional>
#include <string>

#include "igraphics/IControl.h"
#include "iplug/IPlugAPIBase.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/viewdata.h"

namespace skarn {

class ViewModel;

struct EditorCallbacks {
    std::function<ViewModel*()> getModel;        // the plug-in's view model, synchronised; may be null
    std::function<ui::MeterView()> getMeters;
    std::function<void()> resetClips;
};

constexpr int kEditorWidth = 1280, kEditorHeight = 760, kEditorFps = 60;

// Installs the editor on the plug-in: 1280 x 760 at 60 frames a second, the three faces, the
// control and a corner resizer that resizes the window.
void InstallEditor(iplug::IPlugAPIBase& plug, EditorCallbacks callbacks);
// The layout function the editor runs on every (re)layout of a graphics context.
void LayoutEditor(iplug::igraphics::IGraphics* g, const EditorCallbacks& callbacks);

class EditorControl final : public iplug::igraphics::IControl {
public:
    EditorControl(const iplug::igraphics::IRECT& bounds, EditorCallbacks callbacks);
    ~EditorControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    bool OnKeyDown(float x, float y, const iplug::IKeyPress& key) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    bool IsDirty() override;

    // For tests: what the control shows.
    const std::string& Tooltip() const { return tooltip; }
    bool SettingsOpen() const { return settingsOpen; }
    bool AboutOpen() const { return aboutOpen; }
    ui::HitPictures& Pictures() { return pictures; }

private:
    void layout() const;
    void setGain(ViewModel& m, float g);
    float currentGain(ViewModel& m) const;
    void openEntry(const iplug::igraphics::IRECT& r, float size, const char* text, unsigned char kind);
    void playheadTo(ViewModel& m, float x);
    bool hostCanLocate(const ViewModel& m) const;
    double sourceSeconds(const ViewModel& m) const;

    EditorCallbacks cb;
    int drag = 0;
    int dragKnob = -1;
    float pressY = 0, pressValue = 0, panX = 0;
    float boxX0 = 0, boxX1 = 0, boxY0 = 0, boxY1 = 0;
    bool boxInWave = false;
    float pressX = 0, amountPressX = 0;
    bool amountBoxHot = false, settingsHot = false, settingsOpen = false, aboutOpen = false;
    int settingsHotRow = 0, aboutHot = 0;
    std::string tooltip;
    float tooltipX = 0, tooltipY = 0;
    bool pressSetsLocator = false, rulerDrag = false, rulerHot = false;
    int pressHit = -1, hotHandle = -1;
    unsigned char entryKind = 0;
    int hotCell = -1, hotFocus = -1, hotGroup = -1, hotLine = 0, dragLine = 0;
    bool analyseHot = false, bypassHot = false, soloHot = false, phaseHot = false;
    float lastHoverX = 0;
    int phaseRowHot = -1, bypassRowHot = -1, soloRowHot = -1;
    ui::HitPictures pictures;
};

}  // namespace skarn

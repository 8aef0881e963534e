// The MASTER page's small controls: the LUFS MATCH ORIGINAL switch, the settings gear and the
// settings panel behind it.
#pragma once

#include <functional>
#include <string>

#include "controls.h"

namespace levrin {

namespace ui {
// valueText is drawn only while on is true, so callers may pass any text when off.
void DrawOriginalMatch(NVGcontext* vg, const Rect& r, bool on, const std::string& valueText, bool hover);
void DrawGear(NVGcontext* vg, const Rect& r, bool lit, bool hover);
void DrawSettingsPanel(NVGcontext* vg, const Rect& r);
}  // namespace ui

class OriginalMatchControl : public GsControl {
public:
    OriginalMatchControl(const ui::Rect& r, int param, std::function<std::string()> valueText);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Called again on every Draw, so the text needs no update call; may be empty.
    std::function<std::string()> valueText;
};

// Holds no open or closed state; isLit supplies it and onClick changes it. Both may be empty,
// which leaves the gear unlit or the click without effect.
class GearControl : public GsControl {
public:
    GearControl(const ui::Rect& r, std::function<bool()> isLit, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    std::function<bool()> isLit;
    std::function<void()> onClick;
};

// Background only: it handles no clicks itself, and the slider on it is a separate control.
class SettingsPanelControl : public GsControl {
public:
    explicit SettingsPanelControl(const ui::Rect& r);
    void Draw(iplug::igraphics::IGraphics& g) override;
};

}  // namespace levrin

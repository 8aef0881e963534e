#pragma once
// The overlay over the time and money area: tabs for settings, work log, team and album.
// Immediate mode: every frame the plug-in fills a fresh model, it is drawn, and each
// clickable thing drawn records its rectangle; input is matched against those of the last
// frame and becomes a change of view state or a call of the plug-in's overlay commands.
#include <string>
#include <vector>

#include "draw.h"
#include "igraphics/IControl.h"
#include "overlay_host.h"
#include "overlay_model.h"

namespace horvel::ui {

// One clickable rectangle of the last frame.
struct HitRect {
    Rect rect;
    OverlayHit hit;
};
using HitList = std::vector<HitRect>;

// Draws the model and records where each clickable thing lies (later entries lie on top).
void DrawOverlay(NVGcontext* vg, const OverlayModel& m, HitList& hits);
// The top-most hit at a point of the last frame.
OverlayHit HitTest(const HitList& hits, float x, float y);
// The name of a language list item: 0 "System", 1..5 the native names.
std::string LanguageItemName(int choice);

}  // namespace horvel::ui

namespace horvel {

class OverlayControl : public iplug::igraphics::IControl {
public:
    OverlayControl(const iplug::igraphics::IRECT& bounds, OverlayHost& host);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    ui::OverlayModel model;  // view state lives here; the rest is refilled every frame
    ui::HitList hits;

private:
    void Edit(const ui::Rect& r, const std::string& text, int kind, const std::string& id, int field);
    OverlayHost& host;
    // The text entry open now: what it edits.
    int entryKind = 0;  // 1 log cell, 2 user name, 3 album title
    std::string entryId;
    int entryField = 0;
};

}  // namespace horvel

#pragma once
// The overlay over the time and money area: tabs for settings, work log, team and album.
// Immediate mode: every frame the plug-in fills a fresh model and it is drawn; input is
// matched by HitTest against the model as last drawn with the view state of the moment,
// and becomes a change of view state or a call of the plug-in's overlay commands.
#include <string>
#include <vector>

#include "draw.h"
#include "igraphics/IControl.h"
#include "overlay_host.h"
#include "overlay_model.h"

namespace horvel::ui {

namespace olayout {
inline constexpr Rect kClose{690, 86, 96, 26};
inline constexpr Rect kLogoButton{640, 213, 134, 26};
inline constexpr Rect kAddEntry{60, 340, 128, 28};
inline constexpr Rect kShowDeleted{196, 340, 150, 28};
inline constexpr Rect kExport{654, 340, 128, 28};
inline constexpr Rect kTeamCreate{66, 268, 108, 28};
inline constexpr Rect kTeamJoin{182, 268, 108, 28};
inline constexpr Rect kTeamUnlink{298, 268, 102, 28};
inline constexpr Rect kAlbumNew{66, 268, 108, 28};
inline constexpr Rect kAlbumPick{182, 268, 108, 28};
inline constexpr Rect kAlbumLast{66, 304, 334, 28};
inline constexpr Rect kAlbumOpen{66, 280, 108, 28};
inline constexpr Rect kAlbumCsv{182, 280, 108, 28};
inline constexpr Rect kAlbumUnlink{298, 280, 102, 28};
inline constexpr float kColX[6] = {62, 168, 274, 338, 462, 480};
}  // namespace olayout

// Where the tab labels were last drawn; one record for the process (the labels depend only
// on the process-wide language).
struct TabStrip {
    float x[4] = {66, 180, 298, 376};
    float hitWidth[4] = {100, 104, 64, 74};
    float fontSize = 15.5f;
    float tracking = 3;
};
TabStrip& Tabs();

void DrawOverlay(NVGcontext* vg, const OverlayModel& m);
void DrawSettingsTab(NVGcontext* vg, const OverlayModel& m);
void DrawLogTab(NVGcontext* vg, const OverlayModel& m);
void DrawTeamTab(NVGcontext* vg, const OverlayModel& m);
void DrawAlbumTab(NVGcontext* vg, const OverlayModel& m);
void DrawExportMenu(NVGcontext* vg, const OverlayModel& m);
void DrawLanguageList(NVGcontext* vg, const OverlayModel& m);
void DrawLanguageDropdown(NVGcontext* vg, const OverlayModel& m);
void SmallButton(NVGcontext* vg, const Rect& r, const char* label, bool hot, bool accent, bool enabled);
// The text, or a shortened form ending in "..." that fits at the current font, or "".
std::string FitString(NVGcontext* vg, const std::string& text, float maxWidth);
// 0 "System (<system language>)", 1..5 the native names.
std::string LanguageItemName(int choice);
void TrashIcon(NVGcontext* vg, float x, float y, NVGcolor colour);

// What lies at a point of the model (pure; reads the tab-strip record).
OverlayHit HitTest(const OverlayModel& m, float x, float y);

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

    // The view state is mState's; the rest of a model is refilled for every draw.
    const ui::OverlayModel& State() const { return mState; }
    // Shows a tab without telling the plug-in (for drawing a tab on its own).
    void ShowTab(int tab) { mState.tab = tab; }
    const ui::OverlayModel& Drawn() const { return mDrawn; }
    // The model as last drawn with the view state of this moment, as the mouse sees it.
    ui::OverlayModel Composite() const;

private:
    void OpenEditor(const ui::OverlayHit& hit);
    OverlayHost& mHost;
    ui::OverlayModel mDrawn, mState;
    std::vector<LogEntry> mRows;
    std::string mEditId;
    iplug::igraphics::IText mStyle;
};

}  // namespace horvel

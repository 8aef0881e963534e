#pragma once
// What lies under a point of the editor: pure functions of a ViewData, the layout globals and
// the rectangles the last frame stored. The drawing of hits uses HitHandleOf too, so what is
// drawn and what is hit agree.
#include <string>

#include "skarn/ui/viewdata.h"

namespace skarn::ui {

struct HitHandle {
    float x = 0, radius = 0, innerRadius = 0, yIn = 0, yOut = 0, width = 0;
};

// Upper y of a level on the mirrored display (the lower y mirrors it around the centre).
float LevelY(const ViewData& d, float db);
float LowerLevelY(const ViewData& d, float db);

HitHandle HitHandleOf(const ViewData& d, unsigned index, bool emphasised);
// The same with the upper ys of the hit's level and its levelled level known already.
HitHandle HitHandleOf(const ViewData& d, unsigned index, bool emphasised, float yIn, float yOut);
int HitHandleAt(const ViewData& d, float x, float y);
int LineAt(const ViewData& d, float x, float y);  // 1 TARGET, 2 THRESHOLD, 3 CEILING, 0 none
bool PlayheadGrabAt(float x, float y);
bool InRuler(float x, float y);
Rect InspectorRect(const ViewData& d);
std::string TooltipAt(const ViewData& d, float x, float y);

int SoloPanelRowAt(float x, float y);
int BypassPanelRowAt(float x, float y);

struct PhasePanelGeometry {
    Rect panel, closeBox, onOffButton, measureButton;
    float rowTop = 126, rowHeight = 17, onSwitchX = 0, spectralSwitchX = 0;
};
PhasePanelGeometry PhasePanelLayout(const ViewData& d);
int PhasePanelRowAt(const ViewData& d, float x, float y);
int PhasePanelSwitchAt(const ViewData& d, float x, float y);

struct SettingsPanelRects {
    Rect panel, tooltips, manual, about;
};
SettingsPanelRects SettingsPanelLayout();
int SettingsPanelHot(float x, float y);  // 1 TOOLTIPS, 2 MANUAL, 3 ABOUT, 0 none
Rect AboutCardRect();
Rect AboutLinkRect();

// Hover and drag feedback shared with the drawing (process-wide like the layout).
extern bool gTooltipsOn;
extern int gChipLinkHover, gChipDragFrom, gChipDropOn, gRangeHot;
extern bool gRangeAmountHot;

// Web pages the editor opens.
extern const char* const kMakerUrl;
extern const char* const kManualUrl;

}  // namespace skarn::ui

#pragma once
// The KV Horvel editor: its layout, the display update and the mini view.
#include "igraphics/IGraphics.h"

class Horvel;

namespace horvel {
struct DisplayState;
}

namespace horvel::ui {

enum Tag {
    kTagDisplay = 0,
    kTagMainButton = 1,
    kTagSettingsButton = 2,
    kTagReset = 3,
    kTagProjectName = 4,
    kTagOverlay = 5,
    kTagTimeBudget = 6,
    kTagMoneyBudget = 7,
    kTagBudgetUnit = 8,
    kTagShrink = 11,
    kTagExpand = 12,
};

// Installs the editor (840 x 468 at 30 frames a second, scale 1) on the plug-in.
void InstallEditor(Horvel& plug);
// Builds the controls once per graphics context.
void LayoutEditor(iplug::igraphics::IGraphics* g, Horvel& plug);
// Brings the open editor in step with the plug-in after an idle update.
void UpdateEditor(Horvel& plug, const DisplayState& state);
// Sizes the display control and the click areas for the full or the mini view.
void ApplyMiniLayout(iplug::igraphics::IGraphics& g, bool mini);

}  // namespace horvel::ui

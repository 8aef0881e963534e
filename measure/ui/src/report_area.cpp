// The report area of the screen: the shown report's plots, drawn from the frame's switches.
#include "sk_ui/plot_panel.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

void StrakelUI::DrawPlots(const Rect& inner) {
    const UiState& s = *state;
    gridImages.vg = vg;
    DrawReport(vg, inner, *s.report, s.lang, s.pointerX, s.pointerY, s.showPhase, s.decayView, &axisMemory, s.zoomLo,
               s.zoomHi, s.showStatic, &s.hiddenCurves, &legendHits);
}

}  // namespace sk_ui

// The plots and the panels drawn over the screen come with their own drawing; until then
// these places in the frame draw nothing and record no hits, so the screen below stays usable.
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

void StrakelUI::DrawReportArea(const Rect&) {}
void StrakelUI::ChainPanel(float, bool, const char*, const ChainView&) {}
void StrakelUI::RefPanel() {}
void StrakelUI::AudioPanel() {}
void StrakelUI::BrowserPanel(float, float) {}
void StrakelUI::Tooltip(float, float) {}
void StrakelUI::AboutCard(float, float) {}

}  // namespace sk_ui

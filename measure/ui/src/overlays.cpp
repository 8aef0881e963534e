// The report's plots come with their own drawing; until then the plot area draws nothing and
// records no hits, so the screen below stays usable.
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

void StrakelUI::DrawReportArea(const Rect&) {}

}  // namespace sk_ui

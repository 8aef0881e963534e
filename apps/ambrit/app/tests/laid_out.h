#pragma once
// KV Ambrit's window laid out offscreen for the window's tests and its frame bench.

#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"

#include <memory>
#include <utility>

namespace ambrit_test {

// The app's graphics with its fonts, laid out, and the main view among its controls (null when
// the layout made none).
inline std::pair<std::unique_ptr<iplug::igraphics::IGraphics>, ambrit_ui::MainView*> layOut(KVAmbrit& app) {
    auto g = app.mMakeGraphicsFunc();
    g->SetResourceDirectory(KV_AMBRIT_FONTS);
    g->SetLayoutFunc(app.mLayoutFunc);
    g->LayoutUI();
    ambrit_ui::MainView* view = nullptr;
    for (int i = 0; view == nullptr && i < g->NControls(); ++i) view = dynamic_cast<ambrit_ui::MainView*>(g->GetControl(i));
    return {std::move(g), view};
}

}  // namespace ambrit_test

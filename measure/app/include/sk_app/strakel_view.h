#pragma once
// Puts KV Strakel's screen (sk_ui::StrakelView) into the app's window, talking to the app
// object through an adapter that the view owns.
#include "igraphics/IGraphics.h"

class KVStrakel;

namespace sk_app {

// Attaches the full-window view; also hands the app object the view's text entry.
void AttachView(KVStrakel& app, iplug::igraphics::IGraphics& g);

}  // namespace sk_app

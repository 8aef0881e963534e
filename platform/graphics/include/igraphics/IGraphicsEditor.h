#pragma once
// The graphics layer behind the plug-in framework's editor seam: each time the host opens
// the editor, a graphics context is made at the plug-in's editor size and scale, laid out
// by the plug-in's layout function, and shown by the window driver the host's parent asks
// for (an X11 window through GTK, or headless).
#include "igraphics/IGraphics.h"
#include "iplug/IPlugAPIBase.h"

#include <functional>
#include <memory>

namespace iplug::igraphics {

using LayoutFunc = std::function<void(IGraphics* g)>;

struct GraphicsEditorConfig {
    int width = 0, height = 0;  // design size
    int fps = 60;
    float scale = 1.0f;  // initial draw scale
    LayoutFunc layout;
};

// Installs the editor factory on the plug-in.
void InstallGraphicsEditor(IPlugAPIBase& plug, GraphicsEditorConfig config);

// The graphics context of the plug-in's open editor, or null.
IGraphics* GetEditorGraphics(const IPlugAPIBase& plug);
// The X11 window the host gave the open editor as its parent; 0 when headless or closed.
unsigned long GetEditorParentWindow(const IPlugAPIBase& plug);

}  // namespace iplug::igraphics

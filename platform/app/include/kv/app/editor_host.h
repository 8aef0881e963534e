#pragma once
// What a window-layer driver does for the app's editor: shows a graphics context inside a
// window's client area and serves its idle tick. Both drivers (GTK, headless) implement it.
#include "igraphics/IGraphics.h"
#include "swell/swell.h"

namespace kv::app {

class EditorHost {
public:
    virtual ~EditorHost() = default;
    // Shows g in the window's client area; the window's client size follows g's window size.
    virtual bool attachEditor(swell::HWND window, iplug::igraphics::IGraphics& g) = 0;
    virtual void detachEditor(swell::HWND window) = 0;
    // The editor's idle tick (timers of the controls, a repaint when asked).
    virtual void editorIdle(swell::HWND window) = 0;
};

// The current driver's editor host, or null.
EditorHost* CurrentEditorHost();

}  // namespace kv::app

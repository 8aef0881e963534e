#pragma once
// A hosted plug-in's editor in a top-level X11 window of its own, on a connection of its own
// to DISPLAY (no toolkit loop runs inside a host), made with the first window: fixed size
// (equal minimum and maximum size hints), kept above other windows (_NET_WM_STATE_ABOVE).
// Main thread only. The plug-in's resize requests may come from any thread; they are queued
// and applied by Idle on KV Vantor's idle tick, and dropped when the window is gone by then.
#include <memory>
#include <string>

#include "pc/hosted_plugin.h"

namespace pc {

class PluginWindow {
public:
    virtual ~PluginWindow() = default;
    virtual void ToFront() = 0;
    // The user pressed the close button: the window is hidden, the editor still attached.
    virtual bool CloseRequested() const = 0;
    // The content area's size as the X server has it.
    virtual void ContentSize(int& width, int& height) const = 0;
    // The X11 window id.
    virtual unsigned long Handle() const = 0;

    // Empty when the plug-in has no editor, its editor cannot attach or no display is open.
    // The window opens centred on the monitor that shows the middle of ownerHandle (an X11
    // window id: KV Vantor's editor), or on the primary monitor without one.
    static std::unique_ptr<PluginWindow> Open(std::shared_ptr<HostedPlugin> plugin, const std::string& title,
                                              void* ownerHandle);
    // Applies queued resizes and reads close requests. KV Vantor's idle tick calls it.
    static void Idle();
};

// "Comp  (Chain B, Slot 3)" for chain 1, slot 2.
std::string PluginWindowTitle(const std::string& name, int chain, int slot);

}  // namespace pc

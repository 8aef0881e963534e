#pragma once
// The desktop side of a plug-in editor window: a native window with a content area the
// plug-in's view is attached to, a title, an optional "Bypass" toggle in its title bar, and
// the notifications the editor window reacts to. GTK serves the desktop; a headless system
// serves tests.
#include <memory>
#include <string>

namespace Steinberg::Linux {
class IRunLoop;
}

namespace sk_editor {

// What a native window reports to its owner; all calls come on the main thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // The user asked to close the window. The window never closes by itself.
    virtual void windowShouldClose() = 0;
    // The content size changed (by the user, or by setContentSize).
    virtual void windowDidResize() = 0;
    // The user toggled the bypass button.
    virtual void bypassPressed() = 0;
};

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual void setEvents(WindowEvents* events) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setContentSize(int width, int height) = 0;
    // In points; may be fractional while the user drags.
    virtual void contentSize(double& width, double& height) const = 0;
    // Adds the "Bypass" push-on/push-off button at the right of the title bar.
    virtual void addBypassButton() = 0;
    virtual bool bypassButtonOn() const = 0;
    // Button state and its highlight (orange when on), without a bypassPressed.
    virtual void showBypassButton(bool on) = 0;
    // What the plug-in's view is attached to, for this system's platform type.
    virtual void* viewParent() = 0;
    virtual void center() = 0;
    virtual void toFront() = 0;
    virtual void close() = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The view platform type of this system's windows.
    virtual const char* platformType() const = 0;
    // A hidden window with this content size; null when none can be made (no display).
    virtual std::unique_ptr<EditorWindow> createWindow(int width, int height, bool resizable) = 0;
    // The run loop the host's frame offers to the plug-in's view (Linux::IRunLoop), serving
    // the editor's timers and window-system connection; null when this system has none.
    virtual Steinberg::Linux::IRunLoop* runLoop() { return nullptr; }
};

// The desktop's windows (GTK on X11). Null when the program was built without GTK.
WindowSystem* desktopWindowSystem();

}  // namespace sk_editor

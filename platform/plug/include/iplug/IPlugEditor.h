#pragma once
// The seam between the plug-in framework and whatever draws an editor. The framework
// knows only this interface; the graphics layer (platform/graphics) implements it with
// its graphics context and controls, and a plug-in installs an editor factory with
// IPlugAPIBase::SetEditorFactory. The format wrapper's view creates the editor when the
// host opens it and destroys it when the host removes the view.
#include <functional>
#include <memory>

namespace iplug {

class IPlugAPIBase;

class IEditor {
public:
    virtual ~IEditor() = default;
    // Whether the editor can live in a parent of this kind (Steinberg::Vst::kPlatformType...).
    virtual bool IsPlatformTypeSupported(const char* type) const = 0;
    // Puts the editor into the host's parent (an X11 window id, or nothing when headless).
    virtual bool Attach(void* parent, const char* type) = 0;
    virtual void Detach() = 0;
    // Size in host pixels, and the drawing scale.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual float Scale() const { return 1.f; }
    // The host resized the window; true when the editor took the new size.
    virtual bool Resize(int width, int height) {
        (void)width;
        (void)height;
        return false;
    }
    // Moves a size the host proposes to the nearest one Resize would take exactly (an
    // editor that scales keeps its proportions); unchanged by default.
    virtual void ConstrainSize(int& width, int& height) const {
        (void)width;
        (void)height;
    }
    virtual void SetAllControlsDirty() {}
    virtual int NControls() const { return 0; }
    // A parameter changed outside the editor (host automation, state); main thread.
    virtual void OnParamChanged(int paramIdx, double normalized) {
        (void)paramIdx;
        (void)normalized;
    }
    // Called on every idle tick while the editor exists; main thread.
    virtual void OnIdle() {}
    // A file descriptor whose readiness the host's run loop should report through
    // OnEventFd while the editor is attached (a window-system connection), or -1.
    virtual int EventFd() const { return -1; }
    virtual void OnEventFd() {}
};

using EditorFactory = std::function<std::unique_ptr<IEditor>(IPlugAPIBase& plug)>;

}  // namespace iplug

#pragma once
// A hosted plug-in's own editor in a window of its own: the view the plug-in's edit
// controller makes, sized in step with the window in both directions, with an optional
// "Bypass" toggle, torn down when the window is closed. Main thread only.
#include "kv/vst/support.h"
#include "sk_editor/window_system.h"

#include <functional>
#include <memory>
#include <string>

namespace sk_editor {

// The host's frame around a plug-in view: the view asks it for a new size.
class Frame final : public Steinberg::IPlugFrame, public kv::vst::RefCount {
public:
    std::function<bool(int width, int height)> onResize;

    // Offered to the view as the frame's Linux::IRunLoop (may stay empty).
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (runLoop && obj && kv::vst::sameId(iid, kv::vst::iidOf<Steinberg::Linux::IRunLoop>()))
            return runLoop->queryInterface(iid, obj);
        return kv::vst::queryInterfaces<Frame, Steinberg::IPlugFrame>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(Frame)
    // The size the plug-in asks for is taken as it is.
    Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* rect) override;

private:
    friend class kv::vst::RefCount;
    ~Frame() = default;
};

}  // namespace sk_editor

class PluginEditorWindow {
public:
    struct Impl;

    // Opens the controller's "editor" view in a desktop window. Null with the reason in
    // `error` on failure. `onBypass` (may be empty: no button) hears the user's toggles.
    static std::unique_ptr<PluginEditorWindow> open(Steinberg::Vst::IEditController* controller,
                                                    const std::string& title, std::string& error,
                                                    std::function<void(bool)> onBypass, bool bypassed);
    // The same in a window of the given system.
    static std::unique_ptr<PluginEditorWindow> open(sk_editor::WindowSystem& windows,
                                                    Steinberg::Vst::IEditController* controller,
                                                    const std::string& title, std::string& error,
                                                    std::function<void(bool)> onBypass,
                                                    bool bypassed);

    ~PluginEditorWindow();
    PluginEditorWindow(const PluginEditorWindow&) = delete;
    PluginEditorWindow& operator=(const PluginEditorWindow&) = delete;

    // False once the user closed the window (the view is then detached).
    bool isOpen() const;
    void toFront();
    // Shows the bypass state without reporting it to the bypass callback.
    void setBypassed(bool bypassed);

private:
    explicit PluginEditorWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

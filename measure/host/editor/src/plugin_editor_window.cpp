/*
 * Ties a plug-in's view to a native window and keeps their sizes in step. Opening queries the
 * view, makes the window, sets the frame, attaches the view and then reads its size again, as some
 * views know it only once attached. A user's resize travels from the window through the delegate
 * to didResize and on to the view; a plug-in's request travels through Frame::resizeView to the
 * window. The resizing flag keeps the second path from setting off the first. Closing by the user,
 * destruction and a failed attach share detach, which can run more than once.
 */
#include "sk_editor/plugin_editor_window.h"

#include <cmath>

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace sk_editor {

tresult Frame::resizeView(IPlugView* view, ViewRect* rect) {
    // A frame whose callback was cleared answers here, so a plug-in that still holds it after the
    // Impl is gone gets an error instead of a call into freed memory.
    if (!view || !rect || !onResize) return kInvalidArgument;
    if (!onResize(rect->getWidth(), rect->getHeight())) return kResultFalse;
    // The window already has the new size, and its own notification was suppressed, so this is
    // where the view learns of it.
    view->onSize(rect);
    return kResultOk;
}

namespace {
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 400;
// Two spaces, a middle dot (U+00B7), two spaces.
constexpr const char* kBypassSuffix = "  \xC2\xB7  Bypass";
}  // namespace

}  // namespace sk_editor

struct PluginEditorWindow::Impl {
    // Receives the window's notifications; forgets its owner when the window is detached.
    struct Delegate final : sk_editor::WindowEvents {
        Impl* owner = nullptr;
        void windowShouldClose() override {
            // Detaching destroys the window and this delegate: nothing may follow.
            if (Impl* o = owner) o->detach();
        }
        void windowDidResize() override {
            if (owner) owner->didResize();
        }
        void bypassPressed() override {
            if (Impl* o = owner) {
                // The native button has flipped before this call, so its state is the new one.
                const bool on = o->window->bypassButtonOn();
                o->showBypass(on);
                if (o->onBypass) o->onBypass(on);
            }
        }
    };

    IPtr<IPlugView> view;
    IPtr<sk_editor::Frame> frame;
    std::unique_ptr<sk_editor::EditorWindow> window;
    std::unique_ptr<Delegate> delegate;
    bool button = false;
    std::function<void(bool)> onBypass;
    std::string title;
    bool opened = false;
    // True while setContentSize runs, so that a notification arriving inside it is not taken for a
    // user's resize.
    bool resizing = false;

    ~Impl() {
        detach();
        // A plug-in that kept the frame must not reach a window that is gone.
        if (frame) frame->onResize = nullptr;
    }

    void setContentSize(int width, int height) {
        resizing = true;
        window->setContentSize(width, height);
        resizing = false;
    }

    // The title carries the state even when there is no button. Without a window this does
    // nothing.
    void showBypass(bool on) {
        if (button && window) window->showBypassButton(on);
        if (window) window->setTitle(on ? title + sk_editor::kBypassSuffix : title);
    }

    void didResize() {
        if (resizing || !view) return;
        double w = 0, h = 0;
        window->contentSize(w, h);
        // Fractions are cut, not rounded: 1000.7 x 300.9 becomes 1000 x 300.
        const int width = int(std::trunc(w)), height = int(std::trunc(h));
        ViewRect rect{0, 0, width, height};
        if (view->canResize() != kResultTrue) return;
        // The view may adjust the rectangle. If it wants a height of at least 400, 1000 x 300
        // comes back as 1000 x 400, the window is set to that, and the view then gets onSize with
        // 1000 x 400. Without kResultTrue the window keeps the user's size.
        if (view->checkSizeConstraint(&rect) == kResultTrue &&
            (rect.getWidth() != width || rect.getHeight() != height))
            setContentSize(rect.getWidth(), rect.getHeight());
        view->onSize(&rect);
    }

    // The view goes first, while the parent window it is attached to still exists. Resetting both
    // pointers makes a second call harmless, which happens when the user closes the window and the
    // owner is destroyed later.
    void detach() {
        if (view) {
            view->setFrame(nullptr);
            view->removed();
            view.reset();
        }
        if (window) {
            window->setEvents(nullptr);
            delegate->owner = nullptr;
            window->close();
            window.reset();
            delegate.reset();
        }
        opened = false;
    }
};

PluginEditorWindow::PluginEditorWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PluginEditorWindow::~PluginEditorWindow() = default;  // the Impl detaches

std::unique_ptr<PluginEditorWindow> PluginEditorWindow::open(IEditController* controller, const std::string& title,
                                                             std::string& error, std::function<void(bool)> onBypass,
                                                             bool bypassed) {
    sk_editor::WindowSystem* desktop = sk_editor::desktopWindowSystem();
    if (!desktop) {
        error = "Plugin editor does not support this platform";
        return nullptr;
    }
    return open(*desktop, controller, title, error, std::move(onBypass), bypassed);
}

std::unique_ptr<PluginEditorWindow> PluginEditorWindow::open(sk_editor::WindowSystem& windows,
                                                             IEditController* controller, const std::string& title,
                                                             std::string& error, std::function<void(bool)> onBypass,
                                                             bool bypassed) {
    if (!controller) {
        error = "Plugin has no edit controller";
        return nullptr;
    }
    IPtr<IPlugView> view = owned(controller->createView(Steinberg::Vst::ViewType::kEditor));
    if (!view) {
        error = "Plugin has no editor; use the generic parameter list in a later version";
        return nullptr;
    }
    if (view->isPlatformTypeSupported(windows.platformType()) != kResultTrue) {
        error = "Plugin editor does not support this platform";
        return nullptr;
    }

    ViewRect size;
    int width = sk_editor::kDefaultWidth, height = sk_editor::kDefaultHeight;
    // Width and height are taken together or not at all: 500 x -1 opens at 640 x 400, not at 500 x
    // 400.
    if (view->getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0) {
        width = size.getWidth();
        height = size.getHeight();
    }
    const bool resizable = view->canResize() == kResultTrue;

    auto impl = std::make_unique<Impl>();
    impl->window = windows.createWindow(width, height, resizable);
    if (!impl->window) {
        error = "Plugin editor window could not be created";
        return nullptr;
    }
    impl->title = title;
    impl->window->setTitle(title);
    impl->delegate = std::make_unique<Impl::Delegate>();
    impl->delegate->owner = impl.get();
    // Notifications can come from here on; didResize ignores them until the view is set.
    impl->window->setEvents(impl->delegate.get());

    impl->onBypass = std::move(onBypass);
    if (impl->onBypass) {
        impl->window->addBypassButton();
        impl->button = true;
    }
    impl->showBypass(bypassed);

    impl->frame = owned(new sk_editor::Frame);
    impl->frame->runLoop = windows.runLoop();
    Impl* self = impl.get();
    // The raw pointer stays valid because the Impl is never moved, only the unique_ptr to it, and
    // its destructor clears this callback. After a close the Impl remains without a window, and
    // requests are refused.
    impl->frame->onResize = [self](int w, int h) {
        if (!self->window) return false;
        self->setContentSize(w, h);
        return true;
    };
    impl->view = view;
    view->setFrame(impl->frame.get());

    if (view->attached(impl->window->viewParent(), windows.platformType()) != kResultOk) {
        error = "Plugin editor could not be attached";
        // Never attached: not removed, only unframed; the window goes as on any close.
        view->setFrame(nullptr);
        // With its view pointer empty, detach skips removed and handles just the window.
        impl->view.reset();
        view.reset();
        impl->detach();
        return nullptr;
    }

    // A view that reported 0 x 0 before may now say 800 x 600, and the window grows from the
    // default to that. If the size is still unusable, the window stays as it was made.
    if (impl->view->getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
        impl->setContentSize(size.getWidth(), size.getHeight());

    impl->window->center();
    impl->window->toFront();
    impl->opened = true;
    return std::unique_ptr<PluginEditorWindow>(new PluginEditorWindow(std::move(impl)));
}

bool PluginEditorWindow::isOpen() const { return impl_->opened; }

void PluginEditorWindow::toFront() {
    if (impl_->window) impl_->window->toFront();
}

void PluginEditorWindow::setBypassed(bool bypassed) { impl_->showBypass(bypassed); }

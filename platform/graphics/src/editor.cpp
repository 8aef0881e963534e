// The graphics layer behind the plug-in framework's editor seam.
#include "igraphics/IGraphicsEditor.h"

#include "kv/gfx/headless.h"
#include "kv/gfx/headless_parent.h"
#include "kv/sys.h"
#include "kv/vst/support.h"

#if KV_HAVE_GTK
#include "kv/gfx/gtk.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace iplug::igraphics {

namespace {

// Joins a plug-in to a drawing context and the window showing it, which is either a GTK window in
// the host's X11 window or an off-screen one. Attach builds the context, lays it out and then
// opens the window on it; Detach takes both down, window first, after which Attach may run again.
// Resizes, parameter changes and idle ticks from the host pass down to the context, while edits
// made in the controls go back to the plug-in through the delegate methods. Without a context,
// size and scale are answered from the plug-in's stored scale and the configuration.
class GraphicsEditor final : public IEditor, public IEditorDelegate {
public:
    GraphicsEditor(IPlugAPIBase& plug, GraphicsEditorConfig config) : mPlug(plug), mConfig(std::move(config)) {}
    // Detach must run here: members die in reverse order of declaration, which would free
    // mGraphics before mWindow, and the GTK window's destructor still calls into the graphics.
    ~GraphicsEditor() override { Detach(); }

    bool IsPlatformTypeSupported(const char* type) const override {
        if (!type) return false;
        if (std::strcmp(type, kv::vst::kPlatformTypeHeadless) == 0) return true;
#if KV_HAVE_GTK
        if (std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0) return kv::gfx::gtkAvailable();
#endif
        return false;
    }

    bool Attach(void* parent, const char* type) override {
        if (mGraphics || !IsPlatformTypeSupported(type)) return false;
        // A positive scale held by the plug-in wins over the configured one; Scale() applies the
        // same rule, so the size reported before attaching agrees with the one opened here.
        float scale = mPlug.GetEditorScale() > 0 ? mPlug.GetEditorScale() : mConfig.scale;
        mGraphics = std::make_unique<IGraphics>(*this, mConfig.width, mConfig.height, mConfig.fps, scale);
        // Faces and images come from the plug-in's own bundle, not the host's.
        mGraphics->SetResourceDirectory(
            kv::sys::moduleResourcesDirectory(reinterpret_cast<const void*>(&InstallGraphicsEditor)));
        mGraphics->SetLayoutFunc(mConfig.layout);
        mGraphics->SetWindowResizeListener([this](int w, int h) {
            if (!mHostResizing) mPlug.EditorResizeFromUI(w, h);
        });
        // The layout runs before a window exists because the GTK window takes its first size from
        // the graphics, and a layout may change that size.
        mGraphics->LayoutUI();
        if (std::strcmp(type, kv::vst::kPlatformTypeHeadless) == 0) {
            mHeadless = std::make_unique<kv::gfx::HeadlessWindow>(*mGraphics);
            // For the headless type the parent is an optional request record, not a window. Its
            // magic number is checked before the other fields are used, and a null parent just
            // gives an off-screen editor.
            auto* request = static_cast<kv::gfx::HeadlessParent*>(parent);
            if (request && request->magic == kv::gfx::kHeadlessParentMagic && request->pngPath) {
                std::string error;
                mHeadless->render();
                request->pixelWidth = mHeadless->pixelWidth();
                request->pixelHeight = mHeadless->pixelHeight();
                request->written = mHeadless->writePng(request->pngPath, error) ? 1 : 0;
                std::snprintf(request->error, sizeof request->error, "%s", error.c_str());
            }
            return true;
        }
#if KV_HAVE_GTK
        // The host passes the X11 window id itself in the pointer's bits, so it is converted and
        // not dereferenced.
        auto xid = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
        mWindow = std::make_unique<kv::gfx::GtkEditorWindow>(*mGraphics, xid);
        mWindow->show();
        mParentWindow = xid;
        return true;
#else
        (void)parent;
        mGraphics.reset();
        return false;
#endif
    }

    void Detach() override {
#if KV_HAVE_GTK
        // The windows hold a reference to the graphics, so they go first. Resetting an empty
        // pointer does nothing, which lets the destructor repeat a Detach already made.
        mWindow.reset();
#endif
        mParentWindow = 0;
        mHeadless.reset();
        mGraphics.reset();
    }

    // With no graphics yet, this predicts the window size from the design size: 600 units at scale
    // 1.5 give 900 pixels.
    int Width() const override { return mGraphics ? mGraphics->WindowWidth() : int(std::lround(mConfig.width * Scale())); }
    int Height() const override {
        return mGraphics ? mGraphics->WindowHeight() : int(std::lround(mConfig.height * Scale()));
    }
    float Scale() const override {
        if (mGraphics) return mGraphics->GetDrawScale();
        return mPlug.GetEditorScale() > 0 ? mPlug.GetEditorScale() : mConfig.scale;
    }

    // The editor keeps its design size and scales to the host's window.
    float FitScale(int width, int height) const {
        // The smaller ratio wins so that both sides fit: a 600 by 400 design in a 900 by 500
        // window gives min(1.5, 1.25) = 1.25. Callers check mGraphics first, since it is
        // dereferenced here.
        return std::min(float(width) / float(mGraphics->Width()), float(height) / float(mGraphics->Height()));
    }

    void ConstrainSize(int& width, int& height) const override {
        if (!mGraphics || width <= 0 || height <= 0) return;
        // The window size at the scale Resize would pick, within the scale limits; a second
        // pass settles a size whose other side rounded off by one.
        for (int pass = 0; pass < 2; ++pass) {
            const float scale = std::clamp(FitScale(width, height), mGraphics->GetMinScale(), mGraphics->GetMaxScale());
            // Both sides are recomputed from one scale to keep the proportions: with the 600 by
            // 400 design, an offered 900 by 500 becomes 750 by 500.
            width = int(std::lround(mGraphics->Width() * scale));
            height = int(std::lround(mGraphics->Height() * scale));
        }
    }

    bool Resize(int width, int height) override {
        if (!mGraphics || width <= 0 || height <= 0) return false;
        float scale = FitScale(width, height);
        // While this is set, the resize listener installed in Attach stays quiet; otherwise the
        // host's own resize would be sent back to it as a request from the interface.
        mHostResizing = true;
        mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), scale, true);
        mHostResizing = false;
        // False means the window settled on another size than asked, through the scale limits or
        // the fixed proportions; the resize itself has still been made.
        return mGraphics->WindowWidth() == width && mGraphics->WindowHeight() == height;
    }

    void SetAllControlsDirty() override {
        if (mGraphics) mGraphics->SetAllControlsDirty();
    }
    int NControls() const override { return mGraphics ? mGraphics->NControls() : 0; }

    void OnParamChanged(int paramIdx, double normalized) override {
        if (!mGraphics) return;
        mGraphics->ForAllControls([&](IControl* c) {
            // Several controls may show the same parameter, so the whole list is visited. The base
            // SetValueFromDelegate does not report to the host, so the change does not echo.
            if (c->GetParamIdx() == paramIdx) c->SetValueFromDelegate(normalized);
        });
    }

    // A host without a GTK loop of its own (any VST3 host) drives the window from its run
    // loop: window events when the X connection is readable, timers on the idle tick.
    void OnIdle() override {
        if (mHeadless) mHeadless->tick();
#if KV_HAVE_GTK
        // Pumping is left out while a GTK main loop is running, since that loop already dispatches
        // the events. The limit of 200 returns control to the host even when events keep arriving.
        if (mWindow && gtk_main_level_is_zero()) kv::gfx::gtkPump(200);
#endif
    }

    int EventFd() const override {
#if KV_HAVE_GTK
        if (mWindow) return kv::gfx::gtkConnectionFd();
#endif
        return -1;
    }

    void OnEventFd() override {
#if KV_HAVE_GTK
        if (mWindow && gtk_main_level_is_zero()) kv::gfx::gtkPump(200);
#endif
    }

    // IEditorDelegate
    void BeginInformHostOfParamChangeFromUI(int i) override { mPlug.BeginInformHostOfParamChangeFromUI(i); }
    void SendParameterValueFromUI(int i, double v) override { mPlug.SendParameterValueFromUI(i, v); }
    void EndInformHostOfParamChangeFromUI(int i) override { mPlug.EndInformHostOfParamChangeFromUI(i); }
    double GetParamNormalized(int i) const override {
        const IParam* p = mPlug.GetParam(i);
        return p ? p->GetNormalized() : 0.0;
    }
    int NParams() const override { return mPlug.NParams(); }

    IGraphics* Graphics() const { return mGraphics.get(); }
    unsigned long ParentWindow() const { return mParentWindow; }

private:
#if KV_HAVE_GTK
    static bool gtk_main_level_is_zero();
    std::unique_ptr<kv::gfx::GtkEditorWindow> mWindow;
#endif
    IPlugAPIBase& mPlug;
    GraphicsEditorConfig mConfig;
    std::unique_ptr<IGraphics> mGraphics;
    std::unique_ptr<kv::gfx::HeadlessWindow> mHeadless;
    bool mHostResizing = false;
    unsigned long mParentWindow = 0;  // the host's X11 window while attached to one
};

#if KV_HAVE_GTK
bool GraphicsEditor::gtk_main_level_is_zero() { return kv::gfx::gtkLoopDepth() == 0; }
#endif

}  // namespace

void InstallGraphicsEditor(IPlugAPIBase& plug, GraphicsEditorConfig config) {
    // The configuration is captured by value, so the factory can run long after this call returns
    // and gives every editor its own copy.
    plug.SetEditorFactory([config](IPlugAPIBase& p) -> std::unique_ptr<IEditor> {
        return std::make_unique<GraphicsEditor>(p, config);
    });
}

IGraphics* GetEditorGraphics(const IPlugAPIBase& plug) {
    // The cast gives null both when no editor exists and when it is of another type; an editor of
    // this type that is not attached also yields null graphics.
    auto* e = dynamic_cast<GraphicsEditor*>(plug.GetEditor());
    return e ? e->Graphics() : nullptr;
}

unsigned long GetEditorParentWindow(const IPlugAPIBase& plug) {
    auto* e = dynamic_cast<GraphicsEditor*>(plug.GetEditor());
    return e ? e->ParentWindow() : 0;
}

}  // namespace iplug::igraphics

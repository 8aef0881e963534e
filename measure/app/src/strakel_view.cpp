// The app object as the view's host: frames are filled by FillState, clicks go to OnAction,
// and the view's own handling (sliders, zoom, slot drops, text entries) reaches the matching
// entry points.
#include "sk_app/strakel_view.h"

#include "sk_app/strakel.h"
#include "sk_ui/strakel_view.h"

namespace sk_app {

namespace {

class ViewHost final : public sk_ui::ViewHost {
public:
    explicit ViewHost(KVStrakel& a) : app(a) {}
    ~ViewHost() override { app.editText = nullptr; }

    void FillState(sk_ui::UiState& s) override {
        // The browser's scrolling keys go by what its panel showed last.
        if (view) {
            app.visibleBrowserRows = view->ui.visibleRows;
            app.visibleBrowserGroups = view->ui.visibleGroups;
        }
        app.FillState(s);
    }
    void OnAction(sk_ui::Act code, int index, iplug::igraphics::IControl& control,
                  const iplug::igraphics::IRECT& rect, bool doubleClick) override {
        app.OnAction(code, index, control, rect, doubleClick);
    }
    void OnTextEntered(int mode, int index, const std::string& text) override { app.OnTextEntered(mode, index, text); }
    void SetLevel(double dbfs) override { app.SetLevel(dbfs); }
    void SetTone(double hz) override { app.SetTone(hz); }
    void ToggleCurve(const std::string& name) override { app.ToggleCurve(name); }
    bool ResetToDefault(sk_ui::Act code) override { return app.ResetToDefault(int(code)); }
    void MoveSlot(int chain, int from, int to) override { app.MoveSlot(chain, from, to); }
    void GetZoom(double& lo, double& hi) override {
        const ViewRange& r = app.zoom[size_t(int(app.view.page) % 8)];
        lo = r.lo;
        hi = r.hi;
    }
    void SetZoom(double lo, double hi) override {
        app.zoom[size_t(int(app.view.page) % 8)] = ViewRange{lo, hi};
        app.Redraw();
    }
    int OpenPanel() override { return app.openPanel; }
    sk_ui::BrowserView* Browser() override { return &app.browser; }

    KVStrakel& app;
    sk_ui::StrakelView* view = nullptr;
};

}  // namespace

void AttachView(KVStrakel& app, iplug::igraphics::IGraphics& g) {
    auto host = std::make_unique<ViewHost>(app);
    ViewHost* h = host.get();
    auto* view = new sk_ui::StrakelView(g.GetBounds(), std::move(host));
    h->view = view;
    g.AttachControl(view);
    // Pointer moves reach the view: hover looks and the plots' read-out follow the pointer.
    g.EnableMouseOver(true);
    // Opens the entry over the last frame's hit with that code and index.
    app.editText = [view](int mode, int index, sk_ui::Act over, const std::string& text) {
        for (auto it = view->ui.hits.rbegin(); it != view->ui.hits.rend(); ++it)
            if (it->act == over && it->index == index) {
                view->EditText(mode, index, it->rect, text);
                return;
            }
    };
}

}  // namespace sk_app

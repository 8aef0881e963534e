#pragma once
// A full-size screen on an offscreen canvas with the app's faces and texts, and an app
// object stand-in for the view that records what it is asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "igraphics/IGraphics.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"
#include "sk_ui/app_strings.h"
#include "sk_ui/strakel_ui.h"
#include "sk_ui/strakel_view.h"

namespace sk_ui::testing {

inline void RegisterTexts() {
    static const bool once = [] {
        kelvane::addTranslations(sk_ui::AppStrings());
        return true;
    }();
    (void)once;
}

// The frame every screen test starts from: an idle app with nothing loaded.
inline UiState IdleFrame() {
    UiState s;
    s.idle = true;
    s.emptyText = "No Frequency measurement yet. Press Measure.";
    s.chainA.latencyText = "0 samples";
    s.chainB.latencyText = "0 samples";
    return s;
}

// A report whose notes run to n lines.
inline kelvane::Report NotesReport(int lines) {
    kelvane::Report r;
    for (int i = 0; i < lines; ++i) r.notes.emplace_back("Stepped sine from 20 Hz to 20 kHz, line " + std::to_string(i));
    return r;
}

class ScreenTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        if (IsSkipped()) return;
        RegisterTexts();
    }
    // The drawn state is copied into the fixture, because the controls a test calls after the
    // frame still read it and the caller's is often a temporary.
    void DrawFrame(const UiState& s, float w = 1440, float h = 960) {
        frame = s;
        nvgBeginFrame(vg, w, h, 1);
        ui.Draw(vg, w, h, frame);
    }
    std::vector<Act> Acts() const {
        std::vector<Act> out;
        for (const Hit& h : ui.hits) out.push_back(h.act);
        return out;
    }
    const Hit* Find(Act act, int index = 0) const {
        for (const Hit& h : ui.hits)
            if (h.act == act && h.index == index) return &h;
        return nullptr;
    }
    UiState frame;
    StrakelUI ui;
};

using NoParams = kv::gfx::testing::NoParams;

// Records every call; the frame it hands out is `frame`.
struct RecordingHost : ViewHost {
    struct Action {
        Act act;
        int index;
        iplug::igraphics::IRECT rect;
        bool doubleClick;
    };
    void FillState(UiState& s) override {
        s = frame;
        s.zoomLo = zoomLo;
        s.zoomHi = zoomHi;
        s.openPanel = openPanel;
        s.browser = browser;
    }
    void OnAction(Act act, int index, iplug::igraphics::IControl&, const iplug::igraphics::IRECT& rect,
                  bool dbl) override {
        actions.push_back({act, index, rect, dbl});
    }
    void OnTextEntered(int mode, int index, const std::string& text) override {
        entered.push_back(std::to_string(mode) + ":" + std::to_string(index) + ":" + text);
    }
    void SetLevel(double v) override { levels.push_back(v); }
    void SetTone(double v) override { tones.push_back(v); }
    void ToggleCurve(const std::string& name) override { curves.push_back(name); }
    bool ResetToDefault(Act act) override {
        resets.push_back(act);
        return true;
    }
    void MoveSlot(int chain, int from, int to) override { moves.push_back({chain, from, to}); }
    void GetZoom(double& lo, double& hi) override {
        lo = zoomLo;
        hi = zoomHi;
    }
    void SetZoom(double lo, double hi) override {
        zoomLo = lo;
        zoomHi = hi;
    }
    int OpenPanel() override { return openPanel; }
    BrowserView* Browser() override { return &browser; }

    UiState frame = IdleFrame();
    double zoomLo = 0, zoomHi = 1;
    int openPanel = 0;
    BrowserView browser;
    std::vector<Action> actions;
    std::vector<std::string> entered;
    std::vector<double> levels, tones;
    std::vector<std::string> curves;
    std::vector<Act> resets;
    std::vector<std::vector<int>> moves;
};

// The view in a headless 1440 x 960 window.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTexts();
        g = std::make_unique<iplug::igraphics::IGraphics>(dlg, 1440, 960);
        w = std::make_unique<kv::gfx::HeadlessWindow>(*g);
        const std::string dir = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";
        g->LoadFont("Michroma", (dir + "Michroma-Regular.ttf").c_str());
        g->LoadFont("Saira", (dir + "Saira-Medium.ttf").c_str());
        g->LoadFont("Rajdhani", (dir + "Rajdhani-SemiBold.ttf").c_str());
        g->EnableMouseOver(true);
        view = static_cast<StrakelView*>(g->AttachControl(new StrakelView(g->GetBounds(), host)));
        w->render();
    }
    const Hit& HitOf(Act act, int index = 0) {
        for (const Hit& h : view->ui.hits)
            if (h.act == act && h.index == index) return h;
        ADD_FAILURE() << "no hit " << int(act) << "/" << index;
        static Hit none;
        return none;
    }
    static float Cx(const Hit& h) { return h.rect.x + h.rect.w / 2; }
    static float Cy(const Hit& h) { return h.rect.y + h.rect.h / 2; }

    NoParams dlg;
    RecordingHost host;
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    std::unique_ptr<kv::gfx::HeadlessWindow> w;
    StrakelView* view = nullptr;
};

}  // namespace sk_ui::testing

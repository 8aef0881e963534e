#pragma once
// What the KV Strakel screen benchmarks share: an editor delegate with no parameters, a view
// host that ignores every action, and the screen opened at 1440 x 960 with the app's texts and
// faces, as the window opens it.
#include "igraphics/IGraphics.h"
#include "kv/gfx/testing/no_params.h"
#include "kelvane/translate.h"
#include "sk_ui/app_strings.h"
#include "sk_ui/strakel_view.h"

#include <string>

namespace sk_bench {

using kv::gfx::testing::NoParams;

// Benchmarks only fill the frame; whatever the screen asks of the app is ignored.
struct QuietHost : sk_ui::ViewHost {
    void OnAction(sk_ui::Act, int, iplug::igraphics::IControl&, const iplug::igraphics::IRECT&, bool) override {}
    void OnTextEntered(int, int, const std::string&) override {}
    void SetLevel(double) override {}
    void SetTone(double) override {}
    void ToggleCurve(const std::string&) override {}
    bool ResetToDefault(sk_ui::Act) override { return false; }
    void MoveSlot(int, int, int) override {}
    void GetZoom(double& lo, double& hi) override { lo = 0, hi = 1; }
    void SetZoom(double, double) override {}
    int OpenPanel() override { return 0; }
    sk_ui::BrowserView* Browser() override { return nullptr; }
};

// The app's translations and faces loaded, the pointer followed, the view attached over the
// whole window.
inline sk_ui::StrakelView* OpenScreen(iplug::igraphics::IGraphics& g, sk_ui::ViewHost& host) {
    static const bool texts = [] {
        kelvane::addTranslations(sk_ui::AppStrings());
        return true;
    }();
    (void)texts;
    g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
    g.LoadFont("Michroma", "Michroma-Regular.ttf");
    g.LoadFont("Saira", "Saira-Medium.ttf");
    g.LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    g.EnableMouseOver(true);
    return static_cast<sk_ui::StrakelView*>(g.AttachControl(new sk_ui::StrakelView(g.GetBounds(), host)));
}

}  // namespace sk_bench

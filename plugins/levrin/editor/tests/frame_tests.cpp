// KV Levrin's page frames and controls drawn headless: pixel probes of the frames' fixed
// lines, and pictures of each page under build/test-artifacts/kv-levrin/ to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kv/gfx/headless.h"
#include "levrin_editor.h"
#include "track_controls.h"
#include "ui/layout.h"

using namespace levrin;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

// Plays the host's part for the editor: it holds each parameter's normalised value in an array. A
// value the UI sends is stored there, and GetParamNormalized reads the same entry back, so a
// control sees its own edits without an audio engine.
struct Params : iplug::IEditorDelegate {
    std::array<double, kNumParams> norm{};
    Params() {
        // Defaults are stored in plain units in Info, while the delegate deals in 0 to 1, hence
        // the conversion.
        for (int i = 0; i < kNumParams; ++i) norm[size_t(i)] = ParamToNorm(i, Info[size_t(i)].defaultValue);
    }
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int i, double v) override { norm[size_t(i)] = v; }
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int i) const override { return norm[size_t(i)]; }
    int NParams() const override { return kNumParams; }
};

// One page in a headless window. The member order matters: params must exist before g, which is
// built from it, and g before win. Destruction runs the other way, so the view and the parameters
// outlive the graphics context that draws from them.
struct Page {
    Params params;
    View view;
    std::string version = "V1.0.4";
    int frame = 0;
    IGraphics g;
    kv::gfx::HeadlessWindow win;
    Page(int w, int h, int kind) : frame(kind), g(params, w, h, 30, 1.0f), win(g) {
        g.EnableMouseOver(true);
        g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
        g.LoadFont("Michroma", "Michroma-Regular.ttf");
        g.LoadFont("Saira", "Saira-Medium.ttf");
        g.LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        // The background goes in first so that controls added later are drawn over it. Its
        // callback captures this, so a Page has to stay at the address where it was built.
        auto* bg = new BackgroundControl(view, [this] { return frame; }, version);
        g.AttachControl(bg);
        bg->PlaceAt({0, 0, float(w), float(h)});
    }
    // Attaches a control and hands it back typed, so a test can go on setting its fields. A
    // control without a parameter has a negative index and keeps its own start value.
    template <typename C>
    C* add(C* c) {
        g.AttachControl(c);
        if (c->GetParamIdx() >= 0) c->SetValue(params.norm[size_t(c->GetParamIdx())]);
        return c;
    }
    // Renders the page and writes it as a PNG. Nothing else here calls render, so pixel probes
    // through at() belong after a save.
    void save(const std::string& name) {
        const std::string dir = KV_BINARY_DIR "/test-artifacts/kv-levrin";
        std::filesystem::create_directories(dir);
        win.render();
        std::string error;
        // A failed write is reported with its error text, but the test goes on to its pixel
        // checks.
        EXPECT_TRUE(win.writePng(dir + "/" + name + ".png", error)) << error;
    }
    kv::canvas::Rgba at(int x, int y) { return win.pixel(x, y); }
};

// The track page's controls where the editor places them.
void TrackControls(Page& p, bool foldOpen, int tab) {
    using namespace ui::track;
    // The callbacks below capture this reference and read the view at draw time. Changes made to
    // the view after this call therefore still show in the picture, as long as the Page lives.
    View& v = p.view;
    // Builds the look callback of a chip button. The label is captured as a bare pointer, so pass
    // string literals, not the text of a temporary string.
    auto chip = [](const char* label, bool on = false) {
        return [label, on] {
            ButtonControl::Look l;
            l.label = label;
            l.on = on;
            return l;
        };
    };
    // The same idea for buttons with chip switched off, which may carry an accent and a status
    // dot.
    auto button = [](const char* label, ui::Accent accent = ui::Accent::None, ui::StatusDot dot = ui::StatusDot::None) {
        return [=] {
            ButtonControl::Look l;
            l.label = label;
            l.accent = accent;
            l.dot = dot;
            l.chip = false;
            return l;
        };
    };
    // Click callbacks are null or empty from here on, because these tests draw the track page
    // without clicking its buttons.
    p.add(new ButtonControl(kUndo, chip("U"), nullptr));
    p.add(new ButtonControl(kRedo, chip("R"), nullptr));
    p.add(new ButtonControl(kPrev, chip("<"), nullptr));
    p.add(new ButtonControl(kNext, chip(">"), nullptr));
    auto* pill = p.add(new PillControl(kMasterBtn, "MASTER", -1, [] { return false; }, [] {}, [] { return true; }));
    pill->openWhenDisabled = true;
    p.add(new ComboControl(kRole, {"Select Source...", "Lead Vocal"}, [] { return 1; }, [](int) {}));
    p.add(new ButtonControl(kDetect, chip("DETECT TRACK"), nullptr));
    p.add(new ButtonControl(kDetectAll, chip("DETECT ALL"), nullptr));
    p.add(new ModeSwitchControl(kModeBar, [&v] { return v.peakMode ? 1 : 0; }, [](bool) {}));
    // The getter's -18 is not what appears in the picture. The bar prints view.targetDb, which
    // FillTrack sets to -21, and uses the getter for drag, wheel and typed input.
    p.add(new FoldBarControl(kFoldBar, v, [foldOpen] { return foldOpen; }, [] {}, [] { return -18.0f; },
                             [](float) {}, [] {}));
    p.add(new ButtonControl(kLearn, button("LEARN", ui::Accent::None, ui::StatusDot::Grey), nullptr));
    p.add(new ButtonControl(kLearnAll, button("ALL"), nullptr));
    p.add(new ButtonControl(kStage, button("STAGE", ui::Accent::Orange), nullptr));
    p.add(new ButtonControl(kStageAll, button("ALL", ui::Accent::Orange), nullptr));
    // Tab ids are 0 for EQ, 1 for SESSION and 2 for PHASE, although PHASE is drawn second. The
    // caption on the right is filled for the session tab alone.
    p.add(new EqTabsControl(ui::eqv::kTabs, [tab] { return tab; }, [](int) {},
                            [tab] { return std::string(tab == 1 ? "APPLIED" : ""); }));
    if (tab == 2) {
        p.add(new PhaseMiniControl(&v));
        p.add(new PhaseLearnControl(ui::phv::kLearn, &v, [] {}));
        p.add(new ButtonControl(ui::phv::kInvert, chip("\xC3\x98"), nullptr));
        p.add(new PillControl(ui::phv::kOn, "PHASE", -1, [&v] { return v.phase.phaseOn; }, [] {}, [] { return true; }));
        p.add(new PillControl(ui::phv::kSpectral, "SPECTRAL", -1, [&v] { return v.phase.spectralOn; }, [] {},
                              [] { return true; }));
    }
    p.add(new FaderControl(kFader, kLevelPlane, false, [&v] { return &v.trackMeter; }));
    // The names are qualified because kPinkMix is both a rectangle in ui::track and a parameter in
    // levrin, and both namespaces are visible here. The same holds for kMute and kSolo below.
    auto* pink = p.add(new BarSliderControl(ui::track::kPinkMix, levrin::kPinkMix, [](double x) { return std::to_string(int(x)) + " %"; },
                                            nullptr));
    // Look 1 draws the thin line slider with its value at the right end, in place of the filled
    // bar.
    pink->look = 1;
    p.add(new ButtonControl(kReset, chip("TRACK"), nullptr));
    p.add(new ButtonControl(kResetAll, chip("ALL"), nullptr));
    p.add(new PillControl(kLock, "LOCK", kLockAppliedGain, nullptr, nullptr, nullptr));
    p.add(new ButtonControl(ui::track::kMute, button("M"), nullptr, levrin::kMute));
    p.add(new ButtonControl(ui::track::kSolo, button("S"), nullptr, levrin::kSolo));
    p.add(new ButtonControl(kBypass, button("BYPASS"), nullptr, kBypassGainStaging));
    // The fold panel and its controls come last, so they lie over the tab content they cover.
    if (foldOpen) {
        p.add(new FoldPanelControl(kFoldPanel, &v));
        p.add(new BarSliderControl(kTargetS, kTargetLufs, [](double x) { return std::to_string(int(x)) + " LUFS"; },
                                   nullptr));
        p.add(new BarSliderControl(kCeiling, kPeakCeiling, [](double x) { return std::to_string(int(x)) + " dB"; },
                                   nullptr));
        p.add(new ButtonControl(kPeakBtn, chip("PEAK -3.1"), nullptr));
        p.add(new ComboControl(kGroupBox, {"Off", "1"}, [] { return 0; }, [](int) {}));
        p.add(new ButtonControl(kGroupMute, chip("MUTE GROUP"), nullptr));
    }
}

// Fills the view by hand with finished texts, so the pictures need neither a registry nor an
// engine.
void FillTrack(View& v) {
    v.track.name = "Lead Vocal";
    // The red part 0xD0 and the blue part 0x40 are what the pixel checks on the track page look
    // for.
    v.track.trackColour = 0xD06040;
    v.track.tint = 0.5f;
    v.track.measured = "-23.4 LUFS";
    v.track.appliedGain = "+2.6 dB";
    v.track.totalGain = "+3.1 dB";
    v.track.pinkTrim = "+0.5 dB";
    v.track.status = "Pink trim from master: +0.5 dB";
    v.track.browsePos = 2;
    v.track.browseCount = 7;
    v.track.masterName = "Mix Bus";
    v.track.levelPlaneDb = 0.5f;
    v.targetDb = -21;
    v.livePeakDb = -4.2f;
    v.peakCeilingDb = -1;
    v.peakMode = false;
    v.trackMeter = {-14, -6, 10, true};
}

}  // namespace

// A hairline is a dark row with a lighter one right below it. On the track page, for example, rows
// 82 and 676 must have a red value of 22, and rows 83 and 677 a red value of 52.
TEST(LevrinFrames, HeadBandsAndFooterLinesSitWhereEachPageDrawsThem) {
    struct Case {
        const char* name;
        int w, h, kind;
        int band;    // y of the hairline under the head without a track colour
        int footer;  // y of the hairline above the footer
    } cases[] = {
        {"track", 380, 724, 0, 82, 724 - 48},
        {"master", 1200, 900, 1, 58, 900 - 36},
        {"eq", 1040, 760, 2, 72, 760 - 36},
    };
    for (const Case& c : cases) {
        Page p(c.w, c.h, c.kind);
        p.save(std::string("frame-") + c.name);
        for (const int y : {c.band, c.footer}) {
            const auto dark = p.at(c.w / 2 + 3, y), light = p.at(c.w / 2 + 3, y + 1);
            EXPECT_EQ(dark.r, 22) << c.name << " " << y;
            EXPECT_EQ(light.r, 52) << c.name << " " << y;
        }
    }
}

TEST(LevrinFrames, TheTrackPageWithItsControls) {
    // Three pictures: the EQ tab, the phase tab, and the session tab with the fold panel open over
    // it.
    for (const auto& [tab, fold, name] : {std::tuple{0, false, "track-eq"}, std::tuple{2, false, "track-phase"},
                                          std::tuple{1, true, "track-fold"}}) {
        Page p(380, 724, 0);
        FillTrack(p.view);
        // State 3 with confidence 2 makes the phase tab show its result: the delay as "0.77 ms ·
        // 37.0 smp" and, with phaseOn set, the trim with its sign turned.
        p.view.phase.state = 3;
        p.view.phase.source = "Kick";
        p.view.phase.memberCount = 2;
        p.view.phase.reference = "Kick In";
        p.view.phase.delayMs = 0.77f;
        p.view.phase.delaySamples = 37;
        p.view.phase.confidence = 2;
        p.view.phase.phaseOn = true;
        p.view.phase.trimDb = 1.4f;
        p.view.groupText = "  \xC2\xB7  EINZIGE KICK +5.0 dB";
        TrackControls(p, fold, tab);
        p.save(name);
        // The head band carries the track's colour at half tint, the line under it at full strength.
        const auto band = p.at(200, 30), line = p.at(200, 82);
        // The tinted band is checked loosely, by red leading blue by more than 40. The line below
        // must match the track colour exactly.
        EXPECT_GT(band.r, band.b + 40) << name;
        EXPECT_EQ(line.r, 0xD0) << name;
        EXPECT_EQ(line.b, 0x40) << name;
    }
}

// Draws both pages from hand-made data for the eye. The checks here go no further than the PNG
// files being written.
TEST(LevrinFrames, TheMasterAndEqPagesWithData) {
    Page m(1200, 900, 1);
    m.view.master.name = "Mix Bus";
    m.view.master.trackColour = 0x4080E0;
    m.view.master.mixLoudness = "-18.2 LUFS";
    m.view.master.maxPinkTrim = "-1.3 dB";
    m.view.master.measuredCount = "7 / 9";
    m.view.master.overlapAverage = "34 %";
    m.view.master.pinkMatch = "+0.4 dB";
    m.view.master.pinkMatchActive = true;
    m.view.master.dcaDb = -2;
    m.save("master");
    Page e(1040, 760, 2);
    e.view.eq.name = "Lead Vocal";
    e.view.eq.roleName = "Lead Vocal";
    e.view.eq.trackColour = 0x60C080;
    e.save("eq");
}

TEST(LevrinFrames, TheAboutCardHintAndOverlapPopup) {
    Page p(380, 724, 0);
    FillTrack(p.view);
    ui::OverlapPopup pop;
    pop.name = "Lead Vocal";
    pop.badge = "62 % OVL";
    pop.lines = {{"Gtr L", "6 B\xC3\xA4nder", "800 Hz - 2.5 kHz"}, {"Keys", "1 Band", "1 kHz"}};
    // The popup is looked up by slot number, so entry 5 is filled before ShowFor asks for slot 5.
    p.view.overlapPopups[5] = pop;
    auto* popup = p.add(new OverlapPopupControl(p.view));
    popup->ShowFor(5, {24, 300, 332, 20});
    auto* hint = p.add(new HintControl());
    hint->text = "LEARN hat zu wenig Signal geh\xC3\xB6rt: Song abspielen und noch einmal LEARN.";
    hint->anchor = ui::track::kLearn;
    hint->PlaceAt({0, 0, 380, 724});
    // Saved before the about card is attached, otherwise the card would cover the popup and the
    // hint.
    p.save("overlays");
    ui::AboutInfo info;
    info.version = "1.0.4";
    info.build = "Dec 17 2026";
    auto* about = p.add(new AboutControl(info, [] {}));
    about->PlaceAt({0, 0, 380, 724});
    const ui::Rect link = ui::AboutLinkArea(380, 724);
    // The link area comes from the layout function, so the test keeps aiming at the link if the
    // card is rearranged.
    p.win.mouseMove(link.x + 20, link.y + 12);
    EXPECT_EQ(about->hover, 1);
    p.save("about");
    // The card is 24 narrower than this 380-wide window, and centred.
    const auto edge = p.at(12 + 3, 200), outside = p.at(9, 200);
    // The card is 380 - 24 = 356 wide and starts at x = 12. So x = 15 lies on it and x = 9 beside
    // it, and the card only has to be the brighter of the two.
    EXPECT_GT(edge.r + edge.g + edge.b, outside.r + outside.g + outside.b);
}

// The whole window, top to bottom: header, chain boxes, tabs and toggles, plot area, notes
// and zoom strip, sliders, bottom row, footer, then whatever is open over it.
#include <algorithm>

#include "draw_helpers.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {

constexpr float kGlyphWidth = 79.0f / 64.0f;  // brand glyph width per unit of size

// False during the pre-test whatever page is set, so the toggles that belong to a page are not
// offered then.
bool OnPage(const UiState& s, kelvane::Page page) { return !s.preTest && s.page == int(page); }

// Gives -1 when no tab should be lit: during the pre-test, or when the page is not in kTabPages.
// The loop bound, kTabPages and the six labels in Draw must agree in count and order.
int SelectedTab(const UiState& s) {
    if (s.preTest) return -1;
    for (int i = 0; i < 6; ++i)
        if (s.page == int(kTabPages[i])) return i;
    return -1;
}

}  // namespace

// Rebuilds the hit lists from scratch on each call while it paints, back to front, so the order of
// the calls below is also the stacking order. It keeps plain pointers to s and ctx, which the
// helper methods read; both must stay alive for as long as those members are used.
void StrakelUI::Draw(NVGcontext* ctx, float W, float H, const UiState& s) {
    hits.clear();
    legendHits.clear();
    state = &s;
    vg = ctx;

    // Background and window frame.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, W, H);
    nvgFillColor(vg, col::Themed(col::kPlotBackground));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 8, 8, W - 16, H - 16, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 8, 0, H - 8, col::Themed(col::kFrameTop), col::Themed(col::kFrameBottom)));
    nvgFill(vg);
    nvgStrokeColor(vg, col::Themed(col::kFrameEdge));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    // Brand glyph and word mark; both open the About card.
    DrawBrandMark(vg, 24, 44, 26, col::Pal(col::kBright), col::Pal(col::kOrange));
    SetFont(vg, "Michroma", 17);
    nvgFillColor(vg, col::Pal(col::kBright));
    const float wordX = 24 + kGlyphWidth * 26 + 14;
    const float wordEnd = wordX + DrawTracked(vg, wordX, 44.5f, "STRAKEL", 2.4f * kMichroma, 0);
    Record({20, 26, wordEnd - 16, 36}, Act::About, 0, true);

    // Header buttons, right to left.
    auto headerWidth = [&](const std::string& label, float minimum) {
        SetFont(vg, "Saira", 19.8f);
        return std::max(minimum, TrackedWidth(vg, label.c_str(), 2 * 1.59f) + 30);
    };
    // x is the right edge still free. Each block below measures its label, draws to the left of x
    // and moves x on.
    float x = GearRight(W - 24, 22, 44);
    {
        const std::string label = T("Show Plugin");
        const float w = headerWidth(label, 180);
        Button(x - w, 22, w, 44, label, Act::ShowPlugin, false, s.anyPlugin);
        x = x - w - 8;
    }
    {
        const std::string label = T("Scan");
        const float w = headerWidth(label, 130);
        const Rect r{x - w, 22, w, 44};
        // A negative scanProgress means no scan is running. During a scan the button turns into a
        // progress display, and its area is still recorded, but disabled.
        if (s.scanProgress >= 0) {
            DrawProgressButton(r, s.scanProgress);
            Record(r, Act::Scan, 0, false);
        } else {
            Button(r.x, r.y, r.w, r.h, label, Act::Scan, false, !s.busy);
        }
        x = r.x;
    }
    {
        const std::string label = T("Audio I/O");
        const float w = headerWidth(label, 160);
        x -= 8;
        Button(x - w, 22, w, 44, label, Act::AudioPanel, s.openPanel == 4, !s.busy);
        // Reads back the area that Button has just recorded, so nothing that records a hit may
        // come between these two lines.
        audioButtonRect = hits.back().rect;
    }
    Groove(vg, 9, W - 9, 74);

    // Chain summary boxes and their sub-lines.
    slotRectA = {24, 84, 0.5f * W - 30, 51};
    slotRectB = {0.5f * W + 6, 84, (W - 24) - (0.5f * W + 6), 51};
    DrawSlot(slotRectA, "A", col::Pal(col::kOrange), ChainSummary(s.chainA), CountText(s.chainA), s.openPanel == 1,
             true, Act::ChainAPanel);
    // In mode 2 the right box stands for the reference. Its click action is the same as for chain
    // B, while the panel that marks it as open is 3 and not 2. If several rows were selected, the
    // last one would give the name.
    if (s.compareMode == 2) {
        std::string summary = T("No reference stored");
        for (const RefRow& row : s.references)
            if (row.selected) summary = row.name;
        const size_t n = s.references.size();
        const std::string count = std::to_string(n) + " " + T(n == 1 ? "reference" : "references");
        DrawSlot(slotRectB, "R", col::Pal(col::kSeries0 + 2), summary, count, s.openPanel == 3, true,
                 Act::ChainBPanel);
    } else {
        DrawSlot(slotRectB, "B", col::Pal(col::kCyan), ChainSummary(s.chainB), CountText(s.chainB), s.openPanel == 2,
                 s.compareMode == 1, Act::ChainBPanel);
    }
    FitLabel(vg, slotRectA.x + 2, 149, SubLine("A", s.chainA), 11.25f, slotRectA.w, col::Pal(col::kOrange), 1.2f, 0,
             "Michroma");
    if (s.compareMode == 1)
        FitLabel(vg, slotRectB.x + 2, 149, SubLine("B", s.chainB), 11.25f, slotRectB.w, col::Pal(col::kCyan), 1.2f, 0,
                 "Michroma");

    // Tab row: page tabs, then the compare switch.
    const std::vector<std::string> tabs{T("Frequency"), T("Harmonics"), T("Aliasing"),
                                        T("Impulse"),   T("Dynamics"),  T("Reverb")};
    // Segment returns its right end, from which the compare switch and then the toggles are
    // placed.
    const float tabsEnd = Segment(24, 165, 45, tabs, SelectedTab(s), Act::PageTab, true);
    const std::vector<std::string> modes{T("A only"), "A + B", T("A + Reference")};
    const float compareEnd = Segment(tabsEnd + 14, 165, 45, modes, s.compareMode, Act::CompareMode, !s.busy);

    // Toggles: right of the compare switch, or on a row of their own when they do not fit.
    const std::vector<std::string> decay{T("Off"), T("Waterfall"), T("Spectrogram")};
    const bool impulse = OnPage(s, kelvane::Page::Impulse), dynamics = OnPage(s, kelvane::Page::Dynamics);
    const float d = ToggleWidth(T("Difference"), 45), m = ToggleWidth(T("Match level"), 45);
    // The third control depends on the page, so its width has to be measured by the same choice
    // that draws it further down.
    const float t3 = impulse ? SegmentWidth(decay, 45) : ToggleWidth(T(dynamics ? "Static curve" : "Phase"), 45);
    float x0 = compareEnd + 20, rowY = 165;
    // The 36 stands for the two gaps of 18 between three controls. With x0 = 920 and widths 120,
    // 140 and 100 the sum is 1316: that fits W = 1400, whose limit is 1376, but wraps at W = 1300,
    // whose limit is 1276.
    if (x0 + d + m + 36 + t3 > W - 24) {
        rowY = 220;
        x0 = 24;
    }
    // Difference and Match level need a second curve, so both are disabled in the A only mode.
    const float e1 = Toggle(x0, rowY, 45, T("Difference"), s.showDifference, Act::Difference, s.compareMode != 0);
    const float e2 = Toggle(e1 + 18, rowY, 45, T("Match level"), s.matchLevel, Act::MatchLevel, s.compareMode != 0);
    if (impulse)
        Segment(e2 + 18, rowY, 45, decay, s.decayView, Act::DecayView, true);
    else if (dynamics)
        Toggle(e2 + 18, rowY, 45, T("Static curve"), s.showStatic, Act::StaticCurve, true);
    else
        Toggle(e2 + 18, rowY, 45, T("Phase"), s.showPhase, Act::Phase, OnPage(s, kelvane::Page::Frequency));

    // Plot area.
    plotRect = {24, rowY + 55, W - 48, (H - 276) - (rowY + 55)};
    InsetPanel(vg, plotRect);
    Record(plotRect, Act::PlotArea, 0, true);
    if (s.report) {
        DrawPlots({plotRect.x + 6, plotRect.y + 6, plotRect.w - 12, plotRect.h - 12});
        // DrawPlots has to run first, because it fills legendHits. Each hit carries its index into
        // that list, which leads back to the curve name until the next Draw clears it. The entries
        // come after the plot area that contains them.
        for (size_t i = 0; i < legendHits.size(); ++i) Record(legendHits[i].first, Act::CurveLegend, int(i), true);
    } else {
        SetFont(vg, "Saira", 11);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, plotRect.x + plotRect.w / 2, plotRect.y + plotRect.h / 2, s.emptyText.c_str(), 0.4f * 1.59f, 1);
    }

    NotesStrip({24, H - 268, W - 48, 112});

    // Two equal sliders with 40 between them: for W = 1200 each is 556 wide.
    const float q = (W - 48 - 40) / 2;
    LevelSlider({24, H - 148, q, 36});
    // The test tone slider is shown as active only on the harmonics and aliasing pages, and not
    // during the pre-test.
    ToneSlider({24 + q + 40, H - 148, q, 36},
               !s.preTest && (s.page == int(kelvane::Page::Harmonics) || s.page == int(kelvane::Page::Aliasing)));

    // Bottom row: live lamp, the three buttons, the running job's progress text.
    const float yb = H - 102;
    // The glow is painted before the lamp, so the lamp's solid dot lies on top of it.
    if (s.liveOn) {
        nvgBeginPath(vg);
        nvgCircle(vg, 30, H - 84, 15);
        nvgFillPaint(vg, nvgRadialGradient(vg, 30, H - 84, 2.5f, 15, nvgTransRGBAf(col::Pal(col::kOrange), 0.45f),
                                           nvgTransRGBAf(col::Pal(col::kOrange), 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, 30, H - 84, 5);
    nvgFillColor(vg, s.liveOn ? col::Pal(col::kOrange) : col::Themed(col::kMutedText));
    nvgFill(vg);
    SetFont(vg, "Michroma", 11);
    nvgFillColor(vg, s.liveOn ? col::Pal(col::kOrange) : col::Themed(col::kMutedText));
    const float live = DrawTracked(vg, 42, H - 83.5f, "LIVE", 1.4f * kMichroma, 0);
    // Each button starts 8 after the end of the one before. Their conditions differ: exporting
    // needs canExport, storing needs idle, and loading only needs that no job is busy.
    const float r1 = Button(42 + live + 18, yb, 150, 36, T("Export CSV"), Act::ExportCsv, false, s.canExport);
    const float r2 = Button(r1 + 8, yb, 220, 36, T("Store as Reference"), Act::StoreReference, false, s.idle);
    const float r3 = Button(r2 + 8, yb, 196, 36, T("Load Reference\xe2\x80\xa6"), Act::LoadReference, false, !s.busy);
    // Ends at the right margin and may grow left to 20 short of the last button.
    if (!s.jobText.empty())
        FitLabel(vg, W - 24, H - 83.5f, s.jobText, 12, (W - 24) - (r3 + 20), col::Pal(col::kOrange), 0.4f, 2, "Saira");

    // Footer.
    const float yf = H - 27;
    Groove(vg, 9, W - 9, H - 46);
    SetFont(vg, "Michroma", 7.5f);
    nvgFillColor(vg, col::Pal(col::kDim));
    const float left =
        DrawTracked(vg, 24, yf, "ISO 3382 \xc2\xb7 IMPULSE \xc2\xb7 STEPPED SINE", 1.6f * kMichroma, 0);
    // Built from the right edge inwards: version, maker's name, glyph. The widths are measured
    // with the small font set above, so it must not change until these texts are drawn.
    const float xv = W - 24 - TrackedWidth(vg, s.versionText.c_str(), 1.6f * kMichroma);
    nvgFillColor(vg, col::Themed(col::kMutedText));
    DrawTracked(vg, xv, yf, s.versionText.c_str(), 1.6f * kMichroma, 0);
    const float xk = xv - 10 - TrackedWidth(vg, "KELVANE AUDIO", 0.9f * kMichroma);
    nvgFillColor(vg, col::Label());
    DrawTracked(vg, xk, yf, "KELVANE AUDIO", 0.9f * kMichroma, 0);
    DrawBrandMark(vg, xk - 7 - kGlyphWidth * 11, yf, 11, col::Label(), col::Pal(col::kOrange, 219));
    const float statusX = 24 + left + 28;
    // The status text gets the space left between the two footer ends, which is why it is drawn
    // last.
    FitLabel(vg, statusX, yf, s.statusText, 9, (xk - kGlyphWidth * 11 - 30) - statusX, col::Label(), 0.3f, 0, "Saira");

    // Overlays.
    switch (s.openPanel) {
        case 1: ChainPanel(slotRectA.x, false, "A", s.chainA); break;
        case 2: ChainPanel(slotRectB.x + slotRectB.w, true, "B", s.chainB); break;
        case 3: RefPanel(); break;
        case 4: AudioPanel(); break;
        default: break;
    }
    if (s.browser.open) BrowserPanel(W, H);
    // Tips are held back while anything is open over the screen.
    if (s.showTips && s.openPanel == 0 && !s.browser.open && !s.aboutOpen) Tooltip(W, H);
    if (s.aboutOpen) AboutCard(W, H);
}

}  // namespace sk_ui

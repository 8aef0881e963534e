// The three page frames of KV Levrin's editor: window, raised panel, head band, footer, and
// the captions, panels and values that lie between the controls.
#include <cmath>
#include <cstdio>

#include "kv/canvas.h"
#include "palette.h"
#include "ui/kit.h"
#include "ui/layout.h"
#include "view.h"

namespace levrin::ui {

namespace {
// Paints the static part of three pages: DrawPanel lays down the window, the raised panel and the
// footer, and the page functions then put bands, inset panels, captions and values on top.
// DrawPanel fills the whole window, so it has to come first on a page. The master page takes most
// positions from its layout, while the track and EQ pages have fixed sizes of 380 x 724 and 1040 x
// 760. Most values arrive as finished strings; only decibel levels and the track counter are
// formatted here. The EQ page keeps its background in a cached layer.
const NVGcolor kBright = nvgRGBA(240, 241, 243, 255);
const NVGcolor kSeparator = nvgRGBA(52, 54, 58, 255);

// "LEVRIN" "SIRVO" from x with a gap; returns the end.
void WordMark(NVGcontext* vg, float x, float y, float size, float tracking, float gap) {
    const float first = Text(vg, x, y, "LEVRIN", "Michroma", size, tracking, kBright, 0);
    Text(vg, x + first + gap, y, "SIRVO", "Michroma", size, tracking, kSecondary, 0);
}
// Must add up the same words, size, tracking and gap as WordMark draws, because callers use it to
// centre or right-align the mark before drawing it.
float WordMarkWidth(NVGcontext* vg, float size, float tracking, float gap) {
    return TextWidth(vg, "LEVRIN", "Michroma", size, tracking) + gap + TextWidth(vg, "SIRVO", "Michroma", size, tracking);
}
}  // namespace

// The two flags pick the footer. Track style without wide gives a tall footer with two centred
// lines; track style with wide gives a centred word mark with the maker at the right; without
// track style a caption stands at the left. A head adds the band and name at the top and, in the
// one-line footer, a word mark beside the maker. It may be null.
void DrawPanel(NVGcontext* vg, float W, float H, const std::string& version, bool trackStyle, bool wide,
               const MasterHead* head) {
    FillRect(vg, 0, 0, W, H, nvgRGBA(17, 19, 23, 255));
    // The drop shadow shows only around the panel, which covers everything further in.
    FillEdgeBand(vg, {0, 0, W, H}, 20, [&] {
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, W, H);
        // The shadow box has the panel's size but lies 6 units lower, so more of the shadow shows
        // below the panel than above it.
        nvgFillPaint(vg, nvgBoxGradient(vg, 8, 14, W - 16, H - 16, 10, 18, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0)));
        nvgFill(vg);
    });
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 8, 8, W - 16, H - 16, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 8, 0, H - 8, nvgRGBA(45, 47, 51, 255), nvgRGBA(35, 37, 40, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(62, 65, 70, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    const bool trackFooter = trackStyle && !wide;
    const float f = trackFooter ? 48 : 36;
    const float footY = H - f;
    // The middle between the footer line and the panel's lower edge at H - 8. With H = 724 and a
    // footer of 48 that is (716 + 676) / 2 = 696.
    const float fm = ((H - 8) + footY) / 2;

    if (head) {
        // The band returns a text colour that stands out against it, so it must be drawn before
        // the name.
        const NVGcolor tc = DrawTrackBand(vg, W, 58, head->trackColour, head->tint);
        Text(vg, 24, 26, "MASTER", "Michroma", 9, 2.0f, WithAlpha(tc, 0.7f), 0);
        FitLabel(vg, 23, 43, head->name, 20, head->width, tc, 0.6f, 0, "Saira");
    }
    FillRect(vg, 9, footY, W - 18, 1, nvgRGBA(22, 23, 26, 255));
    FillRect(vg, 9, footY + 1, W - 18, 1, kSeparator);

    if (trackFooter) {
        const float markW = WordMarkWidth(vg, 10, 1.6f, 6);
        WordMark(vg, std::floor(W / 2 - markW / 2), fm - 6.5f, 10, 1.6f, 6);
        const float maker = TextWidth(vg, "KELVANE AUDIO", "Michroma", 7.5f, 0.9f);
        const float ver = TextWidth(vg, version, "Michroma", 7.5f, 1.4f);
        // The whole line is measured before drawing so that it can be centred. 17.109375 is the
        // room for the mark, 1.234375 times its size of 9, plus a gap of 6; the step of x below
        // has to match it.
        float x = std::floor(W / 2 - (17.109375f + maker + 8 + ver) / 2);
        DrawBrandMark(vg, x, fm + 8, 9, kSecondary, nvgRGBA(255, 183, 74, 219));
        x += 11.109375f + 6;
        Text(vg, x, fm + 8, "KELVANE AUDIO", "Michroma", 7.5f, 0.9f, kSecondary, 0);
        Text(vg, x + maker + 8, fm + 8, version, "Michroma", 7.5f, 1.4f, kCaption, 0);
        return;
    }
    if (trackStyle && wide) {
        const float markW = WordMarkWidth(vg, 11, 2.0f, 8);
        WordMark(vg, std::floor(W / 2 - markW / 2), fm + 0.5f, 11, 2.0f, 8);
    } else {
        Text(vg, 24, fm, "ITU-R BS.1770", "Saira", 11.5f, 2.2f, kCaption, 0);
    }
    const float ver = Text(vg, W - 24, fm, version, "Michroma", 8.5f, 1.6f, kCaption, 2);
    // The footer is built from right to left: Text returns the width it drew, and the next item
    // ends that far, plus a gap, further left. A longer version string thus pushes maker and marks
    // to the left.
    const float makerEnd = W - 24 - ver - 10;
    const float maker = Text(vg, makerEnd, fm, "KELVANE AUDIO", "Michroma", 8.5f, 0.9f, kSecondary, 2);
    // 13.578125 is the room for the mark at size 11, in the same proportion as the smaller mark
    // above, and 7 is the gap.
    const float markX = makerEnd - maker - 7 - 13.578125f;
    DrawBrandMark(vg, markX, fm, 11, kSecondary, nvgRGBA(255, 183, 74, 219));
    if (head) {
        const float markW = WordMarkWidth(vg, 10, 1.6f, 6);
        WordMark(vg, markX - 22 - markW, fm + 0.5f, 10, 1.6f, 6);
    }
}

void DrawMasterView(NVGcontext* vg, const MasterLayout& L, const MasterData& D, const std::string& version) {
    const float W = L.width, H = L.height;
    const Rect& S = L.sessionPanel;
    const float cw = S.w / 4;
    MasterHead head;
    head.name = D.name;
    head.trackColour = unsigned(D.trackColour);
    head.tint = D.tint;
    // The name starts at 23 and has to end 12 before the mode switch. On a remote page the back
    // button and another 12 come off as well: with the switch at 600 and a button 60 wide, 565
    // shrinks to 493.
    head.width = L.modeSwitch.x - 12 - 23 - (D.remote ? L.backButton.w + 12 : 0);
    DrawPanel(vg, W, H, version, false, false, &head);

    Text(vg, 22, 75, "SESSION", "Saira", 11.5f, 2.2f, kCaption, 0);
    InsetPanel(vg, S);
    const char* captions[4] = {"MIX = NOISE REF", "LARGEST TRIM", "TRACKS MEASURED", "OVERLAP"};
    // Same order as the captions, since one index serves both. The pointers refer to strings in D
    // and are used only during this call.
    const std::string* values[4] = {&D.mixLoudness, &D.maxPinkTrim, &D.measuredCount, &D.overlapAverage};
    for (int i = 0; i < 4; ++i) {
        // Centre of column i: a panel 400 wide puts the four columns at 50, 150, 250 and 350 from
        // its left edge.
        const float cx = S.x + (float(i) + 0.5f) * cw;
        Text(vg, cx, 145, captions[i], "Saira", 11.5f, 2.2f, kCaption, 1);
        Text(vg, cx, 169, *values[i], "Rajdhani", 22, 1.0f, i == 0 ? kPrimary : kAmber, 1);
    }
    Text(vg, 22, 211, "PINK NOISE TRIM  (OPTIONAL)", "Saira", 11.5f, 2.2f, kCaption, 0);
    Text(vg, L.lufsMatch.x + L.lufsMatch.w + 6, L.lufsMatch.y + L.lufsMatch.h / 2 + 0.5f, D.pinkMatch, "Rajdhani", 14, 0.5f,
         D.pinkMatchActive ? kCyan : nvgRGBA(88, 91, 97, 255), 0);
    // The literal is split after the UTF-8 bytes because a hex escape takes in all hex digits that
    // follow, and the letters b and e are hex digits.
    Text(vg, W - 22, 227, "hell = \xC3\xBC" "ber dem Rauschen", "Saira", 11, 0.5f, kCaption, 2);
    Text(vg, W - 22, 241, "orange Rahmen = \xC3\x9C" "berdeckung", "Saira", 11, 0.5f, nvgRGBA(255, 183, 74, 204), 2);

    InsetPanel(vg, L.mapPanel);
    Text(vg, 22, L.mixerTop - 9, "MIXER", "Saira", 11.5f, 2.2f, kCaption, 0);
    InsetPanel(vg, L.mixerPanel);

    const float x0 = L.masterColumnX, x1 = L.dcaColumnX;
    FillRect(vg, x0 - 4, L.mixerTop + 8, 1, L.mixerHeight - 16, kSeparator);
    Text(vg, x0 + 48, L.mixerTop + 18, "MASTER", "Michroma", 9.5f, 1.6f, kBright, 1);
    // 94 units centred on x0 + 48 keep the name between x0 + 1 and x0 + 95.
    FitLabel(vg, x0 + 48, L.mixerTop + 33, D.name, 10.5f, 94, kCaption, 0, 1, "Saira");
    FillRect(vg, x1 - 4, L.mixerTop + 8, 1, L.mixerHeight - 16, kSeparator);
    Text(vg, x1 + 42, L.mixerTop + 18, "DCA", "Michroma", 9.5f, 1.6f, kAmber, 1);
    Text(vg, x1 + 42, L.mixerTop + 33, "all tracks", "Saira", 10.5f, 0, kCaption, 1);
    // Both level readings share this height, 76 above the bottom of the mixer, so they stay in
    // line when the mixer grows.
    const float vy = L.mixerTop + L.mixerHeight - 76;
    Text(vg, x0 + 48, vy, FormatDb(D.levelPlaneDb), "Rajdhani", 16, 0.5f, kAmber, 1);
    Text(vg, x1 + 42, vy, FormatDb(D.dcaDb), "Rajdhani", 16, 0.5f, kAmber, 1);
    DrawCornerGrip(vg, W, H);
}

void DrawTrackView(NVGcontext* vg, const TrackData& T, const std::string& version) {
    DrawPanel(vg, 380, 724, version, true, false, nullptr);
    // Read once, so that the test and the drawing use the same value even if it is changed
    // meanwhile. Zero means no badge; otherwise the badge covers part of the footer, which is why
    // it comes after DrawPanel.
    const float zoom = TrackZoomPreview.load();
    if (zoom > 0) DrawZoomPreview(vg, zoom);
    const NVGcolor tc = DrawTrackBand(vg, 380, 82, unsigned(T.trackColour), T.tint);
    FitLabel(vg, 22, 32, T.name, 25, 272, T.remote ? kAmber : tc, 0.6f, 0, "Saira");
    // The counter appears only when there are at least two tracks to step through.
    if (T.browseCount >= 2) {
        char text[48];
        std::snprintf(text, sizeof text, "SPUR %d / %d", T.browsePos, T.browseCount);
        Text(vg, 78, 64.5f, text, "Saira", 10.5f, 1.6f, WithAlpha(tc, 0.75f), 0);
    }
    // The name ends at 258. Without the counter it may use 180 units and so begin at 78, where the
    // counter would start; with the counter, 100 units keep it right of 158.
    if (!T.masterName.empty())
        FitLabel(vg, 258, 64.5f, "Master: " + T.masterName, 11, T.browseCount >= 2 ? 100.0f : 180.0f,
                 nvgRGBA(62, 232, 242, 220), 0.3f, 2, "Saira");
    DrawWell(vg, track::kLearnWell, "LEARN", kSecondary, T.learning ? StatusDot::Red : StatusDot::Grey);
    Text(vg, 198, 173.5f, "GAIN STAGE", "Saira", 11.5f, 1.8f, kAmber, 0);
    FillRect(vg, 190, 166, 1, 52, kSeparator);
    InsetPanel(vg, {20, 260, 340, 104});
    InsetPanel(vg, {20, 376, 340, 288});
    // Has to follow the inset panel, whose opaque fill would cover it. The tint keeps 3 units from
    // the panel's left, top and bottom edges and ends 2 before the separator.
    DrawChannelTint(vg, {23, 379, 131, 282}, unsigned(T.trackColour), T.tint);
    FillRect(vg, 156, 388, 1, 264, kSeparator);
    Text(vg, 176, 609.5f, "RESET", "Saira", 11.5f, 1.8f, kSecondary, 0);
    FillRect(vg, 174, 587, 184, 1, nvgRGBA(255, 255, 255, 16));
    Text(vg, 103, 401, FormatDb(T.levelPlaneDb), "Rajdhani", 17, 0.5f, kAmber, 1);
    Text(vg, 174, 393, "MEASURED", "Saira", 11.5f, 2.2f, kCaption, 0);
    Text(vg, 176, 414, T.measured, "Rajdhani", 24, 1.0f, kPrimary, 0);
    Text(vg, 174, 437, "APPLIED", "Saira", 11.5f, 2.2f, kCaption, 0);
    Text(vg, 176, 458, T.appliedGain, "Rajdhani", 24, 1.0f, kAmber, 0);
    Text(vg, 174, 481, "TOTAL GAIN", "Saira", 11.5f, 2.2f, kCaption, 0);
    Text(vg, 176, 502, T.totalGain, "Rajdhani", 24, 1.0f, kAmber, 0);
    // The height of 30 is not enforced by the paragraph; the limit of two lines is what keeps the
    // status text above the next caption.
    ParagraphLines(vg, {176, 511, 176, 30}, T.status, 11.5f, kCaption, 2, 1.15f);
    Text(vg, 174, 549, "PINK MIX", "Saira", 11.5f, 2.2f, nvgRGBA(62, 232, 242, 200), 0);
    Text(vg, 358, 549.5f, T.pinkTrim, "Rajdhani", 13, 0.5f, nvgRGBA(62, 232, 242, 200), 2);
}

void DrawEqView(NVGcontext* vg, const EqViewData& E, const std::string& version) {
    // The page under the controls changes only with the track's name, role and colour.
    kv::canvas::LayerKey key;
    // The key must hold every input read inside the layer block. A new field drawn there but not
    // added here could change without the page being redrawn.
    key.add(version).add(E.trackColour).add(E.tint).add(E.name).add(E.roleName).add(E.remote);
    // The block runs only when beginLayer asks for the page; endLayer is called in either case.
    // The size given here matches the one passed to DrawPanel.
    if (kv::canvas::beginLayer(vg, 0x4c45'0200'0000'0000ull, key.value(), 0, 0, 1040, 760)) {
        DrawPanel(vg, 1040, 760, version, true, true, nullptr);
        const NVGcolor tc = DrawTrackBand(vg, 1040, 72, unsigned(E.trackColour), E.tint);
        FitLabel(vg, 22, 30, E.name, 27, 402, E.remote ? kAmber : tc, 0.6f, 0, "Saira");
        FitLabel(vg, 23, 56, E.roleName, 12, 401, WithAlpha(tc, 0.75f), 1.2f, 0, "Saira");
        Text(vg, 518, 34.5f, "AMOUNT", "Saira", 13, 1.6f, kCyan, 2);
    }
    kv::canvas::endLayer(vg);
}

}  // namespace levrin::ui

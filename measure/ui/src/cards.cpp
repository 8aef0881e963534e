// Card overlays: the card look, the text link and the About card with its scaled hits.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "draw_helpers.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {
constexpr col::Neutral kPanelTop{{45, 47, 51}, {215, 214, 211}};
constexpr col::Neutral kCardEdge{{62, 65, 70}, {203, 201, 197}};
constexpr col::Neutral kRule{{52, 54, 58}, {210, 209, 206}};

// Saira with nominal size and tracking, in colour, tracked at (x, y).
float SairaText(NVGcontext* vg, float x, float y, const std::string& text, float size, float tracking, NVGcolor colour,
                int align) {
    SetFont(vg, "Saira", size);
    nvgFillColor(vg, colour);
    // The unit factor is applied here, so callers pass tracking in units: 0.8 puts 1.272 between
    // characters. The drawn width is returned, and DrawLink sizes its underline by it.
    return DrawTracked(vg, x, y, text.c_str(), tracking * kSaira, align);
}

// The address as a reader types it: without the scheme and a trailing slash.
std::string Shown(std::string url) {
    // rfind with position 0 matches at the very start or not at all, so a scheme further inside
    // the text stays.
    for (const char* scheme : {"https://", "http://"})
        if (url.rfind(scheme, 0) == 0) url.erase(0, std::string(scheme).size());
    // A text that was nothing but a scheme is empty by now, and back() on an empty string is
    // undefined. One slash goes, so a text ending in two keeps one.
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}
}  // namespace

std::string MakerWebAddress() {
    // Read anew on each call, which AboutCard makes whenever it draws. A variable that is set but
    // empty counts as unset.
    const char* env = std::getenv("KV_MAKER_URL");
    return env && *env ? env : "https://kelvane.audio";
}

AboutView AboutViewOf(const UiState& s) {
    // Filled by position, so the order here has to follow AboutView's.
    return {s.aboutVersion, s.aboutBuild, s.aboutPlatform, MakerWebAddress(), s.lang};
}

void DrawCard(NVGcontext* vg, const Rect& r) {
    // The shadow is painted as a ring. Its inner cut lies 14 inside the card, the same as the
    // corner radius, so shadow still shows behind the rounded corners. A blur of 34 fades out 17
    // past its box, and the shift of 8 makes that 25 below the card, within the margin of 40.
    FillAround(vg, {r.x - 40, r.y - 40, r.w + 80, r.h + 80}, {r.x + 14, r.y + 14, r.w - 28, r.h - 28},
               nvgBoxGradient(vg, r.x, r.y + 8, r.w, r.h, 14, 34, nvgRGBA(0, 0, 0, 170), nvgRGBA(0, 0, 0, 0)));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 14);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, col::Themed(kPanelTop), nvgRGB(28, 30, 33)));
    nvgFill(vg);
    nvgStrokeColor(vg, col::Themed(kCardEdge));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgRect(vg, r.x + 34, r.y, r.w - 68, 3);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x + 34, 0, r.x + r.w - 34, 0, col::Pal(col::kOrange, 0),
                                       col::Pal(col::kOrange, 230)));
    nvgFill(vg);
}

void DrawCardHead(NVGcontext* vg, const Rect& r) {
    DrawBrandMark(vg, r.x + 40, r.y + 56, 40, col::Pal(col::kBright), col::Pal(col::kOrange));
    const float x = r.x + 40 + 49.375f + 18;
    SetFont(vg, "Michroma", 26);
    nvgFillColor(vg, col::Pal(col::kBright));
    // The drawn width of the first word places the second one, 16 further on.
    const float kv = DrawTracked(vg, x, r.y + 56.5f, "KV", 3.4f * kMichroma, 0);
    nvgFillColor(vg, col::Label());
    DrawTracked(vg, x + kv + 16, r.y + 56.5f, "STRAKEL", 3.4f * kMichroma, 0);
    SairaText(vg, x, r.y + 94, "PLUGIN & HARDWARE ANALYSIS", 14, 3.2f, col::Pal(col::kDim), 0);
}

void CardRule(NVGcontext* vg, const Rect& r, float y) {
    nvgBeginPath(vg);
    nvgRect(vg, r.x + 40, y, r.w - 80, 1.5f);
    nvgFillColor(vg, col::Themed(kRule));
    nvgFill(vg);
}

float DrawLink(NVGcontext* vg, float x, float y, const std::string& text, bool hot, float size, int align) {
    const float tw = SairaText(vg, x, y, text, size, 0.6f, col::Pal(col::kCyan, hot ? 255 : 205), align);
    if (hot) {
        // x is the left edge, centre or right edge of the text for align 0, 1 and 2; the underline
        // needs the left edge in all three cases.
        const float left = align == 1 ? x - tw / 2 : align == 2 ? x - tw : x;
        nvgBeginPath(vg);
        nvgRect(vg, left, y + 0.9f * size, tw, 1.5f);
        nvgFillColor(vg, col::Pal(col::kCyan, 160));
        nvgFill(vg);
    }
    return tw;
}

Rect AboutCardRect(float w, float h) {
    // In card units, before scaling. Below a width of 924 the card gets narrower and keeps about
    // 12 free on both sides; the height stays 500.
    const float cw = std::min(w - 24, 900.0f);
    return {std::round((w - cw) / 2), std::round((h - 500) / 2), cw, 500};
}

// The tighter side decides, with 0.6 as the floor. A window of 1600 by 1000 gives min(1.67, 1.19)
// = 1.19; AboutCardRect then gets about 1345 by 840 and puts the card at (222, 170).
float AboutScale(float w, float h) { return std::max(std::min(0.94f * w / 900, 0.94f * h / 790), 0.6f); }

void DrawAbout(NVGcontext* vg, float w, float h, const AboutView& view, int hot) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, h);
    nvgFillColor(vg, nvgRGBA(6, 7, 9, 205));
    nvgFill(vg);
    const Rect c = AboutCardRect(w, h);
    DrawCard(vg, c);
    DrawCardHead(vg, c);
    SairaText(vg, c.x + 40, c.y + 136, "Version " + view.version, 20, 0.8f, col::Pal(col::kText), 0);
    if (!view.build.empty())
        SairaText(vg, c.x + c.w - 40, c.y + 136, "Build " + view.build, 17, 0.6f, col::Pal(col::kDim), 2);
    DrawLink(vg, c.x + 40, c.y + 177, Shown(view.link), hot == 1, 20, 0);
    CardRule(vg, c, c.y + 206);
    CardRule(vg, c, c.y + 322);
    SairaText(vg, c.x + 40, c.y + 356, "\xc2\xa9 2026 Kelvane Audio. All rights reserved.", 18, 0.5f,
              col::Pal(col::kText), 0);
    FitLabel(vg, c.x + 40, c.y + 396, "Application for " + view.platform + ", hosts VST3 plug-ins", 18, c.w - 80,
             col::Label(), 0.3f, 0, "Saira");
    FitLabel(vg, c.x + 40, c.y + 428, "VST PlugIn Technology by Steinberg Media Technologies GmbH", 16, c.w - 80,
             col::Pal(col::kDim), 0.3f, 0, "Saira");
    FitLabel(vg, c.x + 40, c.y + 460, "VST is a registered trademark of Steinberg Media Technologies GmbH.", 16,
             c.w - 80, col::Pal(col::kDim), 0.3f, 0, "Saira");
    SairaText(vg, c.x + c.w, c.y + 526, "CLICK ANYWHERE TO CLOSE", 15, 3, col::Pal(col::kDim), 2);
}

void StrakelUI::AboutCard(float W, float H) {
    // This hit covers the whole window and the link's hit overlaps it, so the order counts: window
    // first with index 0, link last with index 1.
    Record({0, 0, W, H}, Act::AboutCard, 0, true);
    const float s = AboutScale(W, H);
    const Rect c = AboutCardRect(W / s, H / s);
    const Rect link{c.x + 40, c.y + 160, 340, 34};
    // The pointer is in window units and the link in card units, hence the division by s. The hit
    // recorded at the end goes the other way and multiplies by s.
    const bool hot = state && link.Contains(state->pointerX / s, state->pointerY / s);
    nvgSave(vg);
    nvgScale(vg, s, s);
    DrawAbout(vg, W / s, H / s, AboutViewOf(*state), hot ? 1 : 0);
    nvgRestore(vg);
    Record({s * link.x, s * link.y, s * link.w, s * link.h}, Act::AboutCard, 1, true);
}

}  // namespace sk_ui

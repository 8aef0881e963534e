// The About card over the dimmed editor: brand head, version and build, the maker's web
// address and the notices of the plug-in format.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/kit.h"

namespace levrin::ui {

namespace {
// Draws the About card and gives the clickable area of the address on it. Drawing and hit testing
// both take the card's position from Place, so the address and its area move together when the
// window size changes. DrawAbout paints back to front: dimming, card, head, fixed text rows, and
// then the notices, whose heights are measured as they are drawn. Nothing is kept between calls;
// the caller passes the hover state in.
struct CardPlace {
    float x, y, w;
};
// The card is at most 560 wide with 12 units free on either side of a narrow window: W = 380 gives
// a width of 356 at x = 12. Below H = 416 the top stays at 4 instead of moving further up.
CardPlace Place(float W, float H) {
    const float cw = std::min(W - 24, 560.0f);
    return {std::round((W - cw) / 2), std::round(std::max((H - 408) / 2, 4.0f)), cw};
}
}  // namespace

Rect AboutLinkArea(float W, float H) {
    const CardPlace c = Place(W, H);
    // The area spans y + 114 to y + 138, centred on the address row at y + 126 in DrawAbout. Its
    // width is fixed, since no drawing context is at hand here to measure the text.
    return {c.x + 26, c.y + 114, 230, 24};
}

void DrawCardHead(NVGcontext* vg, const Rect& card) {
    const float x = card.x, y = card.y;
    DrawBrandMark(vg, x + 26, y + 36, 28, nvgRGBA(240, 241, 243, 255), nvgRGBA(255, 183, 74, 255));
    // 34.5625 is the room for the mark, 1.234375 times its size of 28, and 12 is the gap. A new
    // mark size needs a new number here.
    const float tx = x + 26 + 34.5625f + 12;
    const float first = Text(vg, tx, y + 36.5f, "LEVRIN", "Michroma", 17, 2.0f, nvgRGBA(240, 241, 243, 255), 0);
    Text(vg, tx + first + 10, y + 36.5f, "SIRVO", "Michroma", 17, 2.0f, nvgRGBA(176, 179, 185, 255), 0);
    Text(vg, tx, y + 61, "AUTOMATIC GAIN STAGING", "Saira", 10.5f, 1.8f, nvgRGBA(140, 143, 149, 255), 0);
}

void DrawAbout(NVGcontext* vg, float W, float H, const AboutInfo& info, int hover) {
    FillRect(vg, 0, 0, W, H, nvgRGBA(6, 7, 9, 205));
    const CardPlace c = Place(W, H);
    const float x = c.x, y = c.y, cw = c.w;
    const Rect card{x, y, cw, 408};
    DrawCard(vg, card);
    DrawCardHead(vg, card);
    Text(vg, x + 26, y + 98, "Version " + info.version, "Saira", 14, 0.5f, nvgRGBA(214, 216, 220, 255), 0);
    if (!info.build.empty())
        Text(vg, x + cw - 26, y + 98, "Build " + info.build, "Saira", 12, 0.4f, nvgRGBA(140, 143, 149, 255), 2);
    const float linkW = Text(vg, x + 26, y + 126, kMakerUrl, "Saira", 14, 0.4f,
                             hover == 1 ? nvgRGBA(62, 232, 242, 255) : nvgRGBA(62, 232, 242, 205), 0);
    if (hover == 1) FillRect(vg, x + 26, y + 136, linkW, 1, nvgRGBA(62, 232, 242, 160));
    FillRect(vg, x + 26, y + 146, cw - 52, 1, nvgRGBA(52, 54, 58, 255));
    FillRect(vg, x + 26, y + 236, cw - 52, 1, nvgRGBA(52, 54, 58, 255));

    std::vector<std::pair<std::string, bool>> notes;
    // A format other than CLAP or AU, an empty one included, gets the VST3 notices.
    if (info.format == "CLAP") {
        notes = {{"CLAP plug-in for " + info.platform, true},
                 {"CLAP (CLever Audio Plug-in API), free-audio project, MIT license.", false}};
    } else if (info.format == "AU") {
        notes = {{"Audio Units plug-in for macOS", true}, {"Audio Units and macOS are trademarks of Apple Inc.", false}};
    } else {
        notes = {{"VST3 plug-in for " + info.platform, true},
                 {"VST PlugIn Technology by Steinberg Media Technologies GmbH", false},
                 {"VST is a registered trademark of Steinberg Media Technologies GmbH.", false}};
    }
    float ty = y + 276;
    for (const auto& [text, emphasised] : notes) {
        SetText(vg, "Saira", emphasised ? 13.0f : 12.0f,
                emphasised ? nvgRGBA(176, 179, 185, 255) : nvgRGBA(140, 143, 149, 255));
        // Line height and alignment must be set before both text box calls, because the drawn and
        // the measured box have to agree.
        nvgTextLineHeight(vg, 1.25f);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        nvgTextBox(vg, x + 26, ty, cw - 52, text.c_str(), nullptr);
        float bounds[4] = {};
        nvgTextBoxBounds(vg, x + 26, ty, cw - 52, text.c_str(), nullptr, bounds);
        // The next notice starts 6 units below the measured bottom, so a notice that wraps on a
        // narrow card pushes the later ones down.
        ty += (bounds[3] - bounds[1]) + 6;
    }
    Text(vg, x + cw, y + 408 + 16, "CLICK ANYWHERE TO CLOSE", "Saira", 11, 1.6f, nvgRGBA(140, 143, 149, 255), 2);
}

}  // namespace levrin::ui

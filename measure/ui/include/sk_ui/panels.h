#pragma once
// The free parts of the panels drawn over the screen: panel sizes, the combo field's look, the
// card look with its link and the About card, and the tooltip texts. Pure geometry and drawing;
// nothing here records hits (the StrakelUI members that call these do).
#include <string>

#include "kv/canvas.h"
#include "sk_ui/frame.h"
#include "sk_ui/theme.h"

namespace sk_ui {

// Display upper case of captions: the same rule as Upper.
inline std::string UpperLabel(std::string text) { return Upper(std::move(text)); }

// A combo field's body, text and chevron; records no hit.
void DrawCombo(NVGcontext* vg, const Rect& r, const std::string& text, bool hot, bool enabled);

// Heights of the panels that grow with their rows.
float ChainPanelHeight(const ChainView& view, int expandedSlot);
float RefPanelHeight(size_t references);

// The maker's web page the About card links to; KV_MAKER_URL overrides it.
std::string MakerWebAddress();

// What the About card shows, made from the frame's about fields.
struct AboutView {
    std::string version;   // "1.0.2"
    std::string build;     // the build date; may be empty
    std::string platform;  // "Linux"
    std::string link;      // the maker's web address
    kelvane::Lang lang = kelvane::Lang::English;
};
AboutView AboutViewOf(const UiState& s);

// Card background, head (brand glyph, word mark, tag line) and a rule across it.
void DrawCard(NVGcontext* vg, const Rect& r);
void DrawCardHead(NVGcontext* vg, const Rect& r);
void CardRule(NVGcontext* vg, const Rect& r, float y);
// A text link at (x, y), align 0 left, 1 centre, 2 right; underlined when hot. Returns its width.
float DrawLink(NVGcontext* vg, float x, float y, const std::string& text, bool hot, float size, int align);
// The About card over a window of w x h in the caller's (scaled) units; hot is 1 over the link.
void DrawAbout(NVGcontext* vg, float w, float h, const AboutView& view, int hot);

// The card's rectangle in scaled units: at most 900 x 500, centred, halves rounded away from 0.
Rect AboutCardRect(float w, float h);
// The About card's scale for a window: 0.94 of the room for 900 x 790, at least 0.6.
float AboutScale(float w, float h);

// The English tip key of a hit, or nullptr when it has none.
const char* TipKey(Act act, int index);
// The tooltip box's top-left corner for a box of bw x bh under the pointer, beside the hit.
struct TipPlace {
    float x, y;
};
TipPlace PlaceTip(float w, float h, float pointerX, const Rect& hit, float bw, float bh);

}  // namespace sk_ui

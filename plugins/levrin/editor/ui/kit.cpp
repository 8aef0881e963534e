// The shared drawings of KV Levrin's editor: inset panel, grip, head band, zoom badge,
// caption well, channel tint and the word-wrapped paragraph.
#include "ui/kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace levrin::ui {

// Holds the drawing helpers that the pages share, plus one atomic value for the zoom badge, which
// the track page reads while drawing. Text and TextWidth apply the same face factor to size and
// tracking, so a measured width fits what is drawn later. Panels and shadows use FillEdgeBand to
// limit costly gradient fills to the rim. Paragraphs take two steps: ParagraphLayout picks size
// and rows, then ParagraphLines draws them with the font left set in the context. Helpers change
// font and fill of the context without restoring them.
std::atomic<float> TrackZoomPreview{0};

float FaceFactor(const char* face) { return sk_ui::FaceScale(face); }

// Blur is reset because it stays set in the context and would otherwise carry over from earlier
// text.
void SetText(NVGcontext* vg, const char* face, float size, NVGcolor colour) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size * FaceFactor(face));
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour);
}

// Returns the drawn width, which callers use to place the next item, whatever the alignment: 0
// starts at x, 1 centres on it and 2 ends there.
float Text(NVGcontext* vg, float x, float y, const std::string& text, const char* face, float size, float tracking,
           NVGcolor colour, int align) {
    SetText(vg, face, size, colour);
    return DrawTracked(vg, x, y, text.c_str(), tracking * FaceFactor(face), align);
}

// Has to set face, size and blur just as SetText does, or labels fitted by this width would come
// out wider or narrower when drawn.
float TextWidth(NVGcontext* vg, const std::string& text, const char* face, float size, float tracking) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size * FaceFactor(face));
    nvgFontBlur(vg, 0);
    return sk_ui::TrackedWidth(vg, text.c_str(), tracking * FaceFactor(face));
}

void FillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

// Scales the alpha already present instead of replacing it. A factor of 0 keeps the hue, so a
// gradient towards it fades without turning dark.
NVGcolor WithAlpha(NVGcolor c, float factor) {
    c.a *= factor;
    return c;
}

// Runs fill once or four times, so fill must draw the same picture on each run and have no other
// effect. The clipping saves the large middle area, which the caller must know to be empty or
// covered later.
void FillEdgeBand(NVGcontext* vg, const Rect& r, float margin, const std::function<void()>& fill) {
    float t[6];
    nvgCurrentTransform(vg, t);
    // Only a scale and an offset are expected; anything else is filled whole.
    if (t[1] != 0 || t[2] != 0 || t[0] <= 0 || t[3] <= 0) {
        fill();
        return;
    }
    // Inner seams on whole device pixels, so neighbouring strips never share a pixel.
    auto inX = [&](float x, bool up) { return ((up ? std::ceil(t[0] * x + t[4]) : std::floor(t[0] * x + t[4])) - t[4]) / t[0]; };
    // Rounds in device pixels and converts back. At a scale of 1.25 without offset, 21 becomes
    // 26.25, goes up to 27 and returns as 21.6. The near edges round up and the far ones down, so
    // the band gets slightly wider but not narrower than the margin.
    auto inY = [&](float y, bool up) { return ((up ? std::ceil(t[3] * y + t[5]) : std::floor(t[3] * y + t[5])) - t[5]) / t[3]; };
    const float x1 = inX(r.x + margin, true), x2 = inX(r.x + r.w - margin, false);
    const float y1 = inY(r.y + margin, true), y2 = inY(r.y + r.h - margin, false);
    // No middle is left, as with a margin of 20 on a rectangle 40 wide, so one plain fill does the
    // work.
    if (x2 <= x1 || y2 <= y1) {
        fill();
        return;
    }
    // 4 units beyond the rectangle keep its antialiased outer edge from being clipped.
    const float L = r.x - 4, T = r.y - 4, R = r.x + r.w + 4, B = r.y + r.h + 4;
    // Top and bottom take the full width with the corners, left and right only the height between
    // them. An overlap would blend translucent shadows twice and show as a darker patch.
    const float strips[4][4] = {{L, T, R - L, y1 - T}, {L, y2, R - L, B - y2}, {L, y1, x1 - L, y2 - y1}, {x2, y1, R - x2, y2 - y1}};
    for (const auto& s : strips) {
        // Intersecting only ever shrinks the clip. Without save and restore the second strip would
        // be cut by the first and vanish; this way the caller's own clip also stays in force.
        nvgSave(vg);
        nvgIntersectScissor(vg, s[0], s[1], s[2], s[3]);
        fill();
        nvgRestore(vg);
    }
}

void InsetPanel(NVGcontext* vg, const Rect& r) {
    nvgBeginPath(vg);
    // One unit larger than the panel, with the radius to match, so that a thin light rim stays
    // visible around the opaque body drawn over it.
    nvgRoundedRect(vg, r.x - 1, r.y - 1, r.w + 2, r.h + 2, 11);
    nvgFillColor(vg, nvgRGBA(60, 63, 68, 120));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, nvgRGBA(14, 16, 19, 255), nvgRGBA(19, 21, 24, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    // The inner shadow fades out within 15 units of the edges: the rest of the panel is left alone.
    FillEdgeBand(vg, r, 20, [&] {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 10);
        // Clear inside and dark outside. Moving the box 3 units down makes the shadow stronger
        // along the top edge.
        nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 3, r.w, r.h, 10, 10, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 90)));
        nvgFill(vg);
    });
}

// Takes the window's corner and draws three nested diagonals ending 10 units inside it. For a
// corner at (380, 380) the shortest runs from (364, 370) to (370, 364).
void DrawCornerGrip(NVGcontext* vg, float x, float y) {
    const float bx = x - 10, by = y - 10;
    for (float d : {6.0f, 10.0f, 14.0f}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, bx - d, by);
        nvgLineTo(vg, bx, by - d);
        nvgStrokeColor(vg, nvgRGBA(88, 91, 97, 255));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
}

// Returns the colour for text on the band. A track colour of 0 means none: a plain separator is
// drawn and light text returned.
NVGcolor DrawTrackBand(NVGcontext* vg, float W, float Y, unsigned trackColour, float tint) {
    if (trackColour == 0) {
        FillRect(vg, 9, Y, W - 18, 1, nvgRGBA(22, 23, 26, 255));
        FillRect(vg, 9, Y + 1, W - 18, 1, nvgRGBA(52, 54, 58, 255));
        return nvgRGBA(240, 241, 243, 255);
    }
    // The colour is packed as 0xRRGGBB and higher bits are ignored: 0xFF8000 gives 255, 128, 0.
    const NVGcolor c = nvgRGBA((trackColour >> 16) & 255, (trackColour >> 8) & 255, trackColour & 255, 255);
    float a = tint * 1.4f;
    if (a < 0) a = 0;
    // With the factor above, a tint of 0.5 gives an opacity of 0.7, while 0.7 would give 0.98 and
    // is held at 0.92.
    a = std::min(a, 0.92f);
    if (a > 0.005f) {
        nvgBeginPath(vg);
        nvgRoundedRectVarying(vg, 9, 9, W - 18, Y - 9, 9, 9, 0, 0);
        NVGcolor top = c, bottom = c;
        top.a = a;
        bottom.a = 0.78f * a;
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, 9, 0, Y, top, bottom));
        nvgFill(vg);
    }
    FillRect(vg, 9, Y - 1, W - 18, 3, c);
    const float L = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    // Estimates the brightness seen through the band by mixing its luminance with 0.16 for what
    // lies behind. White at tint 0.5 gives 0.7 + 0.048 = 0.748 and dark text; at tint 0.3 it gives
    // about 0.51 and light text.
    const float e = L * a + 0.16f * (1 - a);
    return e > 0.58f ? nvgRGBA(22, 24, 28, 255) : nvgRGBA(240, 241, 243, 255);
}

void DrawZoomPreview(NVGcontext* vg, float zoom) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 230, 681, 124, 34, 6);
    nvgFillColor(vg, nvgRGBA(14, 60, 66, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 230.5f, 681.5f, 123, 33, 6);
    nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    char text[32];
    // Rounding instead of cutting off keeps a product just below a whole number from showing one
    // percent too little.
    std::snprintf(text, sizeof text, "ZOOM %d %%", int(std::lround(zoom * 100)));
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 22);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, nvgRGBA(62, 232, 242, 255));
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText(vg, 292, 699, text, nullptr);
}

void DrawWell(NVGcontext* vg, const Rect& r, const std::string& text, NVGcolor colour, StatusDot dot) {
    // The text moves from 2 to 14 when there is a dot, which ends at 8. Only caption and dot are
    // drawn; r serves for placement.
    float tx = r.x + 2;
    if (dot != StatusDot::None) {
        const float cx = r.x + 5, cy = r.y + r.h / 2;
        NVGcolor c = nvgRGBA(100, 103, 108, 255);
        if (dot == StatusDot::Red) {
            c = nvgRGBA(255, 110, 90, 255);
            nvgBeginPath(vg);
            nvgCircle(vg, cx, cy, 9);
            nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 1.5f, 9, WithAlpha(c, 0.45f), WithAlpha(c, 0)));
            nvgFill(vg);
        }
        nvgBeginPath(vg);
        nvgCircle(vg, cx, cy, 3);
        nvgFillColor(vg, c);
        nvgFill(vg);
        tx = r.x + 14;
    }
    Text(vg, tx, r.y + r.h / 2 + 0.5f, text, "Saira", 11.5f, 1.8f, colour, 0);
}

void DrawChannelTint(NVGcontext* vg, const Rect& r, unsigned trackColour, float tint) {
    if (trackColour == 0) return;
    const NVGcolor c = nvgRGBA((trackColour >> 16) & 255, (trackColour >> 8) & 255, trackColour & 255, 255);
    // The threshold applies to the wash alone. The bars at top and bottom keep the full colour
    // even at a tint of 0.
    if (tint > 0.005f) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 5);
        nvgFillColor(vg, WithAlpha(c, tint * 0.42f));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 8, r.y, r.w - 16, 4, 2);
    nvgFillColor(vg, c);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 8, r.y + r.h - 4, r.w - 16, 4, 2);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

namespace {
// The width of a text as the sum of its characters' advances at the current font.
float PlainWidth(NVGcontext* vg, const std::string& s) { return sk_ui::TrackedWidth(vg, s.c_str(), 0); }

// Removes one whole UTF-8 character: bytes of the form 10xxxxxx are passed over until the leading
// byte is found. For the bytes 61 C3 BC it skips BC, stops at C3 and leaves 61. An empty string
// stays empty.
void PopCharacter(std::string& s) {
    size_t n = s.size();
    while (n > 0) {
        --n;
        if ((static_cast<unsigned char>(s[n]) & 0xC0) != 0x80) break;
    }
    s.resize(n);
}
}  // namespace

Paragraph ParagraphLayout(NVGcontext* vg, const Rect& r, const std::string& text, float size, int maxLines) {
    // Zero or a negative limit counts as one line, and more than 15 as 15.
    const int n = maxLines <= 0 ? 1 : std::min(maxLines, 15);
    Paragraph out;
    float s = size;
    // One row more than allowed is requested, so that count > n reveals text that does not fit.
    std::vector<NVGtextRow> rows(size_t(n + 1));
    int count = 0;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    for (;;) {
        nvgFontFace(vg, "Saira");
        nvgFontSize(vg, s * 1.59f);
        nvgFontBlur(vg, 0);
        count = nvgTextBreakLines(vg, begin, end, r.w, rows.data(), n + 1);
        // Shrinks in half steps while the text is too long and the size is above 80 % of the
        // start. From 11.5 the limit is 9.2, so 9.5 still takes a step and 9.0 is the last size
        // tried.
        if (s > 0.8f * size && count > n) {
            s -= 0.5f;
            continue;
        }
        break;
    }
    out.size = s;
    for (int i = 0; i < std::min(n, count); ++i) {
        // Copies the row, so the result does not depend on the caller's text staying alive.
        std::string row(rows[size_t(i)].start, rows[size_t(i)].end);
        // Only the last visible row of an overlong text gets the dots, after losing characters
        // until they fit. The loop also stops below two bytes, so it ends even in a very narrow
        // box.
        if (count > n && i == n - 1) {
            while (row.size() >= 2 && PlainWidth(vg, row + "..") > r.w) PopCharacter(row);
            row += "..";
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

void ParagraphLines(NVGcontext* vg, const Rect& r, const std::string& text, float size, NVGcolor colour, int maxLines,
                    float lineHeight) {
    // The layout leaves face and final size set in the context, and the rows below rely on that.
    // Text set in another font in between would change them.
    const Paragraph p = ParagraphLayout(vg, r, text, size, maxLines);
    nvgTextLineHeight(vg, lineHeight);
    nvgFillColor(vg, colour);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    // The row distance follows the shrunken size: 11.5 at a line height of 1.15 puts the second
    // row about 13.2 lower. r.h is not read, so maxLines alone limits the height.
    for (size_t i = 0; i < p.rows.size(); ++i)
        nvgText(vg, r.x, r.y + float(i) * p.size * lineHeight, p.rows[i].c_str(), nullptr);
}

}  // namespace levrin::ui

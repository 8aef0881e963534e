// Fonts and text of the canvas: stb_truetype outlines rasterised per glyph and size,
// painted through Cairo as alpha masks.
#include "internal.h"

#include "kv/sys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using namespace kv::canvas::detail;

namespace kv::canvas::detail {

// A loaded font. Its position in the context's font list is its id, and that id is what state,
// fallbacks and laid-out glyphs carry.
struct Font {
    std::string name;
    std::vector<unsigned char> data;
    // Points into the bytes held by data, so data must not be changed or reallocated once
    // stbtt_InitFont has run.
    stbtt_fontinfo info{};
    // Metrics relative to the font size (the descender-to-ascender height).
    float ascender = 0, descender = 0, lineh = 1;
    // Font ids tried in the order they were added. Only this font's own list is walked, so a
    // fallback's fallbacks are not consulted.
    std::vector<int> fallbacks;
    // What a run's layout asks of the font for the code points below 256 (the interfaces'
    // labels and figures), kept as the font answered it, since every frame lays the same labels
    // out again: the font and glyph that draw it (a fallback's, when this font lacks it) and that
    // glyph's advance and box in its font's units. A fixed table, so it cannot grow; emptied when
    // a fallback is added, as a code point this font lacks may now be drawn by the new fallback.
    static constexpr int kNotLookedUp = -2;
    struct Found {
        // The sentinel differs from -1, which findGlyph returns for an id that names no font.
        int font = kNotLookedUp, glyph = 0;
        int advance = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::array<Found, 256> latin{};
};

// Destroys each font through FontDeleter. Every id handed out before this stops naming a font.
void releaseFonts(NVGcontext* ctx) { ctx->fonts.clear(); }
// Defined after Font is complete, because delete needs the full type to run its destructor.
void FontDeleter::operator()(Font* f) const { delete f; }

}  // namespace kv::canvas::detail

namespace {

// Counted in entries, blank glyphs included. The test is "greater than", so the cache is emptied
// on the first miss after it has reached 8193.
constexpr int kMaxGlyphCache = 8192;

// Decodes one UTF-8 character; bad bytes come out as U+FFFD, one byte each.
uint32_t decode(const char*& p, const char* end) {
    // Reads without checking, so the caller must make sure that p is before end.
    auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    // The number of continuation bytes the lead byte announces. A stray continuation byte or an
    // invalid lead gives -1.
    int n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0) return 0xFFFD;
    // Keeps the payload bits of the lead byte. For C3 A9, n is 1 and the mask 0x1F, so C3 gives 3,
    // and (3 << 6) | 0x29 is 0xE9.
    uint32_t cp = b & (0x3F >> n);
    for (int i = 0; i < n; ++i) {
        // The byte that breaks a sequence is left unread and starts the next character, while the
        // bytes before it are used up: E2 82 41 gives one U+FFFD and then 'A'.
        if (p >= end || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    }
    return cp;
}

// Returns null for an id out of range, so the -1 of a failed lookup can be stored and passed
// around as "no font".
Font* font(NVGcontext* ctx, int id) {
    if (id < 0 || id >= int(ctx->fonts.size())) return nullptr;
    return ctx->fonts[size_t(id)].get();
}

// The font and glyph that draw a code point, trying fallbacks.
std::pair<int, int> findGlyph(NVGcontext* ctx, int fontId, uint32_t cp) {
    Font* f = font(ctx, fontId);
    if (!f) return {-1, 0};
    int g = stbtt_FindGlyphIndex(&f->info, int(cp));
    if (g != 0) return {fontId, g};
    // A fallback is asked only once the base font has answered glyph 0, which is TrueType's index
    // for a missing glyph.
    for (int fb : f->fallbacks) {
        Font* ff = font(ctx, fb);
        if (!ff) continue;
        int gg = stbtt_FindGlyphIndex(&ff->info, int(cp));
        if (gg != 0) return {fb, gg};
    }
    // No font has the character: the base font's glyph 0 stands in, so the text still takes up
    // room and shows its missing-glyph shape.
    return {fontId, 0};
}

// The font, glyph, advance and box of a code point, from the font's table where it is kept.
Font::Found lookUp(NVGcontext* ctx, Font* f, int fontId, uint32_t cp) {
    // fontId must be the id of f itself, as the answer is stored in f's table but searched for
    // through the id.
    if (cp < f->latin.size() && f->latin[cp].font != Font::kNotLookedUp) return f->latin[cp];
    Font::Found found;
    std::tie(found.font, found.glyph) = findGlyph(ctx, fontId, cp);
    // Measures come from the font that draws the glyph, which may be a fallback with different
    // units per em. The caller must scale them with that same font.
    if (Font* owner = font(ctx, found.font)) {
        int lsb = 0;
        stbtt_GetGlyphHMetrics(&owner->info, found.glyph, &found.advance, &lsb);
        stbtt_GetGlyphBox(&owner->info, found.glyph, &found.x0, &found.y0, &found.x1, &found.y1);
    }
    // A failed search is kept too, which is why adding a fallback has to empty the table.
    if (cp < f->latin.size()) f->latin[cp] = found;
    return found;
}

// One laid-out character. The pointers str and next bound its bytes in the caller's string, so a
// layout must not outlive that string.
struct Glyph {
    const char* str;
    const char* next;
    uint32_t cp;
    int font;
    int index;
    float x;        // pen position, text units, from the run's start
    float advance;  // including letter spacing
    float minx, maxx, miny, maxy;  // shape box relative to the pen and baseline, text units
};

// The result of one pass over a string, shared by drawing, measuring, caret positions and line
// breaking so that they agree on every position.
struct Layout {
    std::vector<Glyph> glyphs;
    float width = 0;  // total advance
};

// Lays a run out from x = 0 on the baseline, in text units (the user's units).
Layout layout(NVGcontext* ctx, const char* s, const char* end) {
    Layout out;
    const State& st = state(ctx);
    if (!s) return out;
    if (!end) end = s + std::strlen(s);
    float pen = 0;
    // No previous glyph yet, so the first one gets no kerning.
    int prevFont = -1, prevGlyph = -1;
    while (s < end) {
        Glyph g{};
        g.str = s;
        g.cp = decode(s, end);
        g.next = s;
        Font* primary = font(ctx, st.fontId);
        // Without a usable font the layout stays empty and its width is 0.
        if (!primary) break;
        const Font::Found found = lookUp(ctx, primary, st.fontId, g.cp);
        const int fid = found.font, gi = found.glyph;
        g.font = fid;
        g.index = gi;
        Font* f = font(ctx, fid);
        if (!f) break;
        // Maps font units so that the descender-to-ascender height equals the font size. It is
        // taken per glyph because a fallback has a scale of its own.
        float scale = stbtt_ScaleForPixelHeight(&f->info, st.fontSize);
        // Kerning needs both glyph indices to belong to one font, so there is none across a switch
        // to a fallback. It moves the pen before the glyph is placed and is therefore part of the
        // run's width but not of any glyph's advance.
        if (prevFont == fid && prevGlyph >= 0) pen += float(stbtt_GetGlyphKernAdvance(&f->info, prevGlyph, gi)) * scale;
        g.x = pen;
        // Spacing follows every glyph, the last one included, so the run's width ends with one
        // letter spacing.
        g.advance = float(found.advance) * scale + st.letterSpacing;
        g.minx = float(found.x0) * scale;
        g.maxx = float(found.x1) * scale;
        // Font units grow upwards and the canvas downwards, so the top edge y1 becomes the
        // minimum. With y0 = -200, y1 = 700 and a scale of 0.01, miny is -7 and maxy is 2.
        g.miny = -float(found.y1) * scale;
        g.maxy = -float(found.y0) * scale;
        pen += g.advance;
        prevFont = fid;
        prevGlyph = gi;
        out.glyphs.push_back(g);
    }
    out.width = pen;
    return out;
}

// Baseline offset for the vertical alignment.
float verticalOffset(NVGcontext* ctx) {
    const State& st = state(ctx);
    Font* f = font(ctx, st.fontId);
    if (!f) return 0;
    // Added to the caller's y to get the baseline. With ascender 0.8, descender -0.2 and size 20,
    // top gives +16, middle +6 and bottom -4; baseline alignment falls through to 0.
    if (st.textAlign & NVG_ALIGN_TOP) return f->ascender * st.fontSize;
    if (st.textAlign & NVG_ALIGN_MIDDLE) return (f->ascender + f->descender) * 0.5f * st.fontSize;
    if (st.textAlign & NVG_ALIGN_BOTTOM) return f->descender * st.fontSize;
    return 0;
}

// The shift from the caller's x to the run's left edge: for a width of 80, centre gives -40 and
// right -80. Without either flag the run starts at x.
float horizontalOffset(int align, float width) {
    if (align & NVG_ALIGN_CENTER) return -width * 0.5f;
    if (align & NVG_ALIGN_RIGHT) return -width;
    return 0;
}

// Box blur run three times, close to a Gaussian, on an 8-bit coverage bitmap.
void blurBitmap(std::vector<uint8_t>& px, int w, int h, int radius) {
    if (radius < 1) return;
    // Holds one finished row or column. The running sum still reads the unblurred pixels of that
    // line, so results are written back only when the line is done.
    std::vector<int> tmp(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            // Fills the window for the first pixel. Positions outside the bitmap repeat the edge
            // pixel, and both dimensions must be at least 1.
            for (int x = -radius; x <= radius; ++x) sum += px[size_t(y * w + std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                tmp[size_t(x)] = sum / (2 * radius + 1);
                // Slides the window by adding the pixel that enters and dropping the one that
                // leaves, so the cost per pixel does not depend on the radius.
                sum += px[size_t(y * w + std::min(x + radius + 1, w - 1))] - px[size_t(y * w + std::max(x - radius, 0))];
            }
            for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = uint8_t(tmp[size_t(x)]);
        }
        // The same again down the columns, on the result of the rows: a box blur can be split into
        // the two directions.
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += px[size_t(std::clamp(y, 0, h - 1) * w + x)];
            for (int y = 0; y < h; ++y) {
                tmp[size_t(y)] = sum / (2 * radius + 1);
                sum += px[size_t(std::min(y + radius + 1, h - 1) * w + x)] - px[size_t(std::max(y - radius, 0) * w + x)];
            }
            for (int y = 0; y < h; ++y) px[size_t(y * w + x)] = uint8_t(tmp[size_t(y)]);
        }
    }
}

// Returns the cached mask of a glyph, rasterising it on a miss. Use the reference before the next
// call, since a later miss may empty the cache and release the masks. fontId must name a loaded
// font, and shift counts quarter pixels to the right, 0 to 3.
const GlyphBitmap& glyphBitmap(NVGcontext* ctx, int fontId, int glyph, float pixelSize, float blur, int shift) {
    // Size and blur are rounded to tenths of a pixel so that nearly equal values share one entry.
    GlyphKey key{fontId, glyph, int(std::lround(pixelSize * 10)), int(std::lround(blur * 10)), shift};
    auto it = ctx->glyphs.find(key);
    if (it != ctx->glyphs.end()) return it->second;
    // Everything goes at once, with no record of use; the glyphs still needed are simply
    // rasterised again. The masks are destroyed first because the map holds them as plain
    // pointers.
    if (ctx->glyphs.size() > kMaxGlyphCache) {
        for (auto& [k, g] : ctx->glyphs)
            if (g.mask) cairo_surface_destroy(g.mask);
        ctx->glyphs.clear();
    }
    GlyphBitmap gb;
    Font* f = font(ctx, fontId);
    // Uses the rounded size from the key, so the bitmap does not depend on which size asked first:
    // 13.37 and 13.41 both give 134 and are drawn at 13.4.
    float scale = stbtt_ScaleForPixelHeight(&f->info, key.size10 / 10.0f);
    float sx = float(shift) / 4.0f;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(&f->info, glyph, scale, scale, sx, 0, &x0, &y0, &x1, &y1);
    // Room on each side for the blur to spread beyond the outline. A blur of 2.5 gives 3 * 2 + 1 =
    // 7 pixels.
    int pad = blur > 0 ? int(std::ceil(blur)) * 2 + 1 : 0;
    int w = x1 - x0 + 2 * pad, h = y1 - y0 + 2 * pad;
    // A glyph without an outline, such as a space, or one too large keeps a null mask. That entry
    // is cached as well, and the drawing code skips it.
    if (x1 > x0 && y1 > y0 && w < 4096 && h < 4096) {
        std::vector<uint8_t> px(size_t(w * h), 0);
        // The glyph is written inside the padding: the start is moved down and right by pad, and w
        // is the stride of the padded bitmap.
        stbtt_MakeGlyphBitmapSubpixel(&f->info, px.data() + pad * w + pad, x1 - x0, y1 - y0, w, scale, scale, sx, 0,
                                      glyph);
        blurBitmap(px, w, h, int(std::lround(blur)));
        cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        // Cairo requires a flush before its pixels are touched directly and a mark_dirty
        // afterwards.
        cairo_surface_flush(m);
        unsigned char* dst = cairo_image_surface_get_data(m);
        int stride = cairo_image_surface_get_stride(m);
        // Copied row by row because Cairo may pad its rows, making the stride larger than w.
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * stride, px.data() + y * w, size_t(w));
        cairo_surface_mark_dirty(m);
        gb.mask = m;
        // The mask's top-left corner relative to the pen and baseline, in pixels, moved out by the
        // padding.
        gb.x0 = x0 - pad;
        gb.y0 = y0 - pad;
    }
    return ctx->glyphs.emplace(key, gb).first->second;
}

}  // namespace

// Paints placed glyphs with the current state's font size, blur, fill and alpha. The x and y are
// in user units, y being the baseline with vertical alignment already applied.
void kv::canvas::detail::drawGlyphRun(NVGcontext* ctx, const PlacedGlyph* glyphs, size_t count, float x, float y) {
    State& st = state(ctx);
    if (!ctx->cr || count == 0) return;
    float d[6];
    deviceXform(ctx, d);
    float s = averageScale(d);
    if (s <= 0) return;
    // Glyphs are rasterised at their size on the device, so scaled text stays sharp. Sizes too
    // small to see or too large to rasterise draw nothing.
    float pixelSize = st.fontSize * s;
    if (pixelSize < 0.5f || pixelSize > 2000.0f) return;
    float blur = st.fontBlur * s;
    // No rotation, skew or mirroring: only then can the upright bitmap be placed on the device as
    // it is.
    bool axisAligned = std::fabs(d[1]) < 1e-6f && std::fabs(d[2]) < 1e-6f && d[0] > 0 && d[3] > 0;
    cairo_t* cr = ctx->cr;
    cairo_save(cr);
    applyScissor(ctx);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // With no source to paint there is nothing to draw, but the saved Cairo state must still be
    // restored.
    if (!setSourceForText(ctx, st.fill, st.alpha)) {
        cairo_restore(cr);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const PlacedGlyph& g = glyphs[i];
        // When no font has these blanks, glyph 0 would paint a missing-glyph shape in their place.
        if (g.index == 0 && (g.cp == ' ' || g.cp == '\t' || g.cp == '\n')) continue;
        float ox, oy;
        nvgTransformPoint(&ox, &oy, d, x + g.x, y);
        if (axisAligned) {
            // Glyphs sit on whole pixel rows and quarter-pixel columns: crisp and even.
            float fx = std::floor(ox);
            // The fraction of the pixel picks one of four pre-shifted bitmaps: at ox = 10.6, fx is
            // 10 and 2.4 is cut to shift 2, half a pixel. The clamp holds the index within range.
            int shift = std::clamp(int((ox - fx) * 4.0f), 0, 3);
            const GlyphBitmap& gb = glyphBitmap(ctx, g.font, g.index, pixelSize, blur, shift);
            if (!gb.mask) continue;
            cairo_mask_surface(cr, gb.mask, fx + gb.x0, std::round(oy) + gb.y0);
        } else {
            const GlyphBitmap& gb = glyphBitmap(ctx, g.font, g.index, pixelSize, blur, 0);
            if (!gb.mask) continue;
            // Bitmap pixels -> device: the transform's linear part over the pixel scale.
            float m[6] = {d[0] / s, d[1] / s, d[2] / s, d[3] / s, 0, 0};
            float bx, by;
            // m has no translation yet, so this turns only the offset from the pen to the bitmap's
            // corner. Adding the pen's device position then completes the matrix.
            nvgTransformPoint(&bx, &by, m, float(gb.x0), float(gb.y0));
            m[4] = ox + bx;
            m[5] = oy + by;
            float inv[6];
            // Cairo's pattern matrix runs from the drawing surface to the pattern, the opposite
            // way to m. A transform that cannot be inverted has no area, so the glyph is skipped.
            if (!nvgTransformInverse(inv, m)) continue;
            cairo_pattern_t* p = cairo_pattern_create_for_surface(gb.mask);
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]);
            cairo_pattern_set_matrix(p, &cm);
            if (ctx->retained) {
                // Cairo resamples a turned mask by a level differently with where the painted
                // part starts: a retained frame turns the glyph into a mask of its own first.
                const int gw = cairo_image_surface_get_width(gb.mask), gh = cairo_image_surface_get_height(gb.mask);
                float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
                for (int corner = 0; corner < 4; ++corner) {
                    float cx, cy;
                    // Bit 0 of the counter picks the left or right edge and bit 1 the top or
                    // bottom, giving the four corners of the bitmap.
                    nvgTransformPoint(&cx, &cy, m, float(corner & 1 ? gw : 0), float(corner & 2 ? gh : 0));
                    x0 = std::min(x0, cx), y0 = std::min(y0, cy), x1 = std::max(x1, cx), y1 = std::max(y1, cy);
                }
                // Whole-pixel bounds with a pixel to spare on each side, for the soft edge of the
                // resampling. A span from 10.3 to 20.6 gives bx = 9 and bw = 22 - 9 = 13.
                const int bx = int(std::floor(x0)) - 1, by = int(std::floor(y0)) - 1;
                const int bw = int(std::ceil(x1)) + 1 - bx, bh = int(std::ceil(y1)) + 1 - by;
                if (bw > 0 && bh > 0 && bw < 4096 && bh < 4096) {
                    cairo_surface_t* turned = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
                    cairo_t* tc = cairo_create(turned);
                    // Must come before the source is set: the pattern is in device coordinates,
                    // and this brings the box's corner to the small surface's origin.
                    cairo_translate(tc, -bx, -by);
                    cairo_set_source(tc, p);
                    cairo_paint(tc);
                    cairo_destroy(tc);
                    // Placed at whole pixels, so this second step does not resample the mask.
                    cairo_mask_surface(cr, turned, bx, by);
                    cairo_surface_destroy(turned);
                }
            } else {
                cairo_mask(cr, p);
            }
            cairo_pattern_destroy(p);
        }
    }
    cairo_restore(cr);
}

namespace {

// Draws a run laid out from x on the baseline y, or keeps it for a retained frame with the
// device box its glyphs can touch.
void drawGlyphs(NVGcontext* ctx, const Layout& lay, float x, float y) {
    if (!ctx->cr || lay.glyphs.empty()) return;
    auto& placed = ctx->glyphScratch;
    // The buffer belongs to the context and is reused by each run, which saves an allocation per
    // text.
    placed.resize(lay.glyphs.size());
    // Starts inside out so that the first glyph with a shape sets all four sides. It stays so if
    // the run is all blanks.
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < lay.glyphs.size(); ++i) {
        const Glyph& g = lay.glyphs[i];
        placed[i] = PlacedGlyph{g.font, g.index, g.cp, g.x};
        // A blank glyph is still placed, but its empty box must not stretch the run's.
        if (g.maxx <= g.minx) continue;
        box[0] = std::min(box[0], x + g.x + g.minx);
        // The box is in user units and covers the bare outlines; no margin for the font blur is
        // added here.
        box[1] = std::min(box[1], y + g.miny);
        box[2] = std::max(box[2], x + g.x + g.maxx);
        box[3] = std::max(box[3], y + g.maxy);
    }
    // When the run has been recorded it must not be painted now as well.
    if (recordText(ctx, placed.data(), placed.size(), x, y, box)) return;
    drawGlyphRun(ctx, placed.data(), placed.size(), x, y);
}

int addFont(NVGcontext* ctx, const char* name, std::vector<unsigned char> data, int index) {
    if (!name || data.empty()) return -1;
    std::unique_ptr<Font, FontDeleter> f(new Font);
    f->name = name;
    // The bytes must be in their final place before stbtt_InitFont, which keeps a pointer to them.
    f->data = std::move(data);
    // The index selects a face in a font collection; a negative offset means there is no such
    // face.
    int offset = stbtt_GetFontOffsetForIndex(f->data.data(), index);
    if (offset < 0 || !stbtt_InitFont(&f->info, f->data.data(), offset)) return -1;
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&f->info, &asc, &desc, &gap);
    float fh = float(asc - desc);
    // The height divides all the metrics, so it must be positive. With asc 800, desc -200 and gap
    // 90 the font gets 0.8, -0.2 and a line height of 1.09.
    if (fh <= 0) return -1;
    f->ascender = float(asc) / fh;
    f->descender = float(desc) / fh;
    f->lineh = (fh + float(gap)) / fh;
    ctx->fonts.push_back(std::move(f));
    // The id is the index in the list, so fonts may only be appended while ids are in use.
    return int(ctx->fonts.size()) - 1;
}

}  // namespace

int nvgCreateFont(NVGcontext* ctx, const char* name, const char* filename) {
    return nvgCreateFontAtIndex(ctx, name, filename, 0);
}

int nvgCreateFontAtIndex(NVGcontext* ctx, const char* name, const char* filename, int fontIndex) {
    std::string bytes, error;
    if (!filename || !kv::sys::readFile(filename, bytes, error)) return -1;
    return addFont(ctx, name, std::vector<unsigned char>(bytes.begin(), bytes.end()), fontIndex);
}

// Works on a copy, so without freeData the caller may reuse its buffer at once. With freeData the
// buffer must come from malloc, and it is released even if the font then fails to parse.
int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData) {
    if (!data || ndata <= 0) return -1;
    std::vector<unsigned char> copy(data, data + ndata);
    if (freeData) free(data);  // the caller handed the buffer over
    return addFont(ctx, name, std::move(copy), 0);
}

int nvgFindFont(NVGcontext* ctx, const char* name) {
    if (!name) return -1;
    for (size_t i = ctx->fonts.size(); i-- > 0;)  // the latest font of a name wins
        if (ctx->fonts[i]->name == name) return int(i);
    return -1;
}

int nvgAddFallbackFontId(NVGcontext* ctx, int baseFont, int fallbackFont) {
    Font* f = font(ctx, baseFont);
    // Both ids must exist, and a font cannot be its own fallback. Returns 0 when refused and 1
    // when added.
    if (!f || !font(ctx, fallbackFont) || baseFont == fallbackFont) return 0;
    f->fallbacks.push_back(fallbackFont);
    f->latin = {};  // a code point this font lacks may now be drawn by the new fallback
    return 1;
}

int nvgAddFallbackFont(NVGcontext* ctx, const char* baseFont, const char* fallbackFont) {
    // An unknown name becomes -1, which the id version refuses.
    return nvgAddFallbackFontId(ctx, nvgFindFont(ctx, baseFont), nvgFindFont(ctx, fallbackFont));
}

void nvgFontSize(NVGcontext* ctx, float size) { state(ctx).fontSize = size; }
void nvgFontBlur(NVGcontext* ctx, float blur) { state(ctx).fontBlur = std::max(0.0f, blur); }
void nvgTextLetterSpacing(NVGcontext* ctx, float spacing) { state(ctx).letterSpacing = spacing; }
void nvgTextLineHeight(NVGcontext* ctx, float lineHeight) { state(ctx).lineHeight = lineHeight; }
void nvgTextAlign(NVGcontext* ctx, int align) { state(ctx).textAlign = align; }
void nvgFontFaceId(NVGcontext* ctx, int id) { state(ctx).fontId = id; }
// An unknown name stores -1: text then draws nothing and measures 0 until a valid face is set.
void nvgFontFace(NVGcontext* ctx, const char* name) { state(ctx).fontId = nvgFindFont(ctx, name); }

// Returns the x where the run ends, letter spacing included, so that more left-aligned text can
// follow it. Without a string or font, x comes back unchanged.
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end) {
    if (!string || !font(ctx, state(ctx).fontId)) return x;
    Layout lay = layout(ctx, string, end);
    float sx = x + horizontalOffset(state(ctx).textAlign, lay.width);
    drawGlyphs(ctx, lay, sx, y + verticalOffset(ctx));
    if (ctx->recordingTexts) {
        const State& st = state(ctx);
        kv::canvas::DrawnText t;
        t.text = end ? std::string(string, end) : std::string(string);
        t.x = sx;
        // The y is the caller's own, before the vertical alignment, whereas t.x is already the
        // aligned left edge.
        t.y = y;
        t.width = lay.width;
        if (const Font* f = font(ctx, st.fontId)) t.face = f->name;
        t.size = st.fontSize;
        t.colour = st.fill.innerColor;
        // The global alpha is folded in, so the record holds the opacity the text is painted with.
        t.colour.a *= st.alpha;
        ctx->texts.push_back(std::move(t));
    }
    return sx + lay.width;
}

void kv::canvas::recordTexts(NVGcontext* ctx, bool on) {
    ctx->recordingTexts = on;
    // Turning recording off also drops the texts not yet taken.
    if (!on) ctx->texts.clear();
}

std::vector<kv::canvas::DrawnText> kv::canvas::takeTexts(NVGcontext* ctx) {
    std::vector<kv::canvas::DrawnText> out;
    // Hands over the list and leaves an empty one behind; recording goes on if it was on.
    out.swap(ctx->texts);
    return out;
}

// Returns the advance width, which can differ from the width of the bounds when shapes reach past
// their advance.
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds) {
    const State& st = state(ctx);
    Font* f = font(ctx, st.fontId);
    if (!string || !f) {
        if (bounds) bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
        return 0;
    }
    Layout lay = layout(ctx, string, end);
    float sx = x + horizontalOffset(st.textAlign, lay.width);
    float base = y + verticalOffset(ctx);
    if (bounds) {
        // Starts from the run's origin, so the box contains that point even if the first shape
        // begins to its right.
        float minx = sx, maxx = sx;
        for (const Glyph& g : lay.glyphs) {
            if (g.maxx <= g.minx) continue;
            minx = std::min(minx, sx + g.x + g.minx);
            maxx = std::max(maxx, sx + g.x + g.maxx);
        }
        bounds[0] = minx;
        // Top and bottom come from the font's metrics rather than the glyphs, so "a" and "Ag" get
        // the same height.
        bounds[1] = base - f->ascender * st.fontSize;
        bounds[2] = maxx;
        bounds[3] = base - f->descender * st.fontSize;
    }
    return lay.width;
}

void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh) {
    const State& st = state(ctx);
    Font* f = font(ctx, st.fontId);
    if (ascender) *ascender = f ? f->ascender * st.fontSize : 0;
    if (descender) *descender = f ? f->descender * st.fontSize : 0;
    // The font's own line height; the factor set by nvgTextLineHeight is left for the caller to
    // apply.
    if (lineh) *lineh = f ? f->lineh * st.fontSize : 0;
}

int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions) {
    (void)y;
    if (!string || !positions || maxPositions <= 0 || !font(ctx, state(ctx).fontId)) return 0;
    Layout lay = layout(ctx, string, end);
    float sx = x + horizontalOffset(state(ctx).textAlign, lay.width);
    int n = 0;
    for (const Glyph& g : lay.glyphs) {
        if (n >= maxPositions) break;
        positions[n].str = g.str;
        positions[n].x = sx + g.x;
        // The cell covers both the advance and the shape, so a space has a width and an
        // overhanging letter is not cut.
        positions[n].minx = std::min(sx + g.x, sx + g.x + g.minx);
        positions[n].maxx = std::max(sx + g.x + g.advance, sx + g.x + g.maxx);
        ++n;
    }
    return n;
}

int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth, NVGtextRow* rows,
                      int maxRows) {
    if (!string || !rows || maxRows <= 0 || !font(ctx, state(ctx).fontId)) return 0;
    if (!end) end = string + std::strlen(string);
    // The whole text is laid out once as a single run. Rows are cut from it by glyph index, and a
    // row's coordinates come from subtracting its first glyph's pen position.
    Layout lay = layout(ctx, string, end);
    const auto& gl = lay.glyphs;
    auto isSpace = [](uint32_t c) { return c == ' ' || c == '\t' || c == 0x00A0; };
    auto isNewline = [](uint32_t c) { return c == '\n' || c == '\r'; };
    int nrows = 0;
    size_t i = 0, n = gl.size();
    auto emit = [&](size_t from, size_t to, const char* next) {
        // to: one past the last glyph shown (trailing spaces already excluded)
        NVGtextRow& r = rows[nrows++];
        // With from equal to n there is no glyph to point at, so the row is empty and sits at the
        // end of the text.
        r.start = from < n ? gl[from].str : end;
        r.end = to > from ? gl[to - 1].next : r.start;
        r.next = next;
        if (to > from) {
            float x0 = gl[from].x;
            // From the first pen position to the end of the last advance; trailing blanks are left
            // out because the callers of emit exclude them.
            r.width = gl[to - 1].x + gl[to - 1].advance - x0;
            r.minx = 0;
            r.maxx = r.width;
            for (size_t k = from; k < to; ++k) {
                if (gl[k].maxx <= gl[k].minx) continue;
                r.minx = std::min(r.minx, gl[k].x - x0 + gl[k].minx);
                r.maxx = std::max(r.maxx, gl[k].x - x0 + gl[k].maxx);
            }
        } else {
            r.width = r.minx = r.maxx = 0;
        }
    };
    // Stops when the array is full. The caller continues from the last row's next pointer.
    while (i < n && nrows < maxRows) {
        // Skip leading blanks of a row (not line breaks).
        while (i < n && isSpace(gl[i].cp)) ++i;
        // Nothing but blanks was left, which makes no row.
        if (i >= n) break;
        size_t start = i;
        size_t lastWordEnd = start, nextWordStart = start;  // a break opportunity
        bool haveBreak = false;
        size_t j = start;
        for (; j < n; ++j) {
            uint32_t c = gl[j].cp;
            if (isNewline(c)) break;
            if (isSpace(c)) {
                // Set on the first blank after a word, so a row broken there ends without trailing
                // spaces.
                if (j > start && !isSpace(gl[j - 1].cp)) lastWordEnd = j;
            } else if (j > start && isSpace(gl[j - 1].cp)) {
                nextWordStart = j;
                haveBreak = true;
            }
            float right = gl[j].x + gl[j].advance - gl[start].x;
            // Blanks may hang over the edge without forcing a break. Requiring j > start keeps at
            // least one glyph in each row, so the loop advances even when the width is less than
            // one glyph.
            if (!isSpace(c) && right > breakRowWidth && j > start) {
                if (haveBreak) {
                    // Taking "aaa bbb" with every glyph 10 wide and a row of 50, the second b
                    // reaches 60: the row shows glyphs 0 to 2 and the next one starts at glyph 4.
                    emit(start, lastWordEnd, gl[nextWordStart].str);
                    i = nextWordStart;
                } else {  // one word wider than the row: break inside it
                    emit(start, j, gl[j].str);
                    i = j;
                }
                // Leaves the inner loop and also passes over the block below, which is for rows
                // ended by a line break or the end of the text.
                goto nextRow;
            }
        }
        {
            size_t stop = j;
            while (stop > start && isSpace(gl[stop - 1].cp)) --stop;
            if (j < n) {  // a line break: the next row starts after it ("\r\n" counts once)
                size_t after = j + 1;
                if (gl[j].cp == '\r' && after < n && gl[after].cp == '\n') ++after;
                emit(start, stop, after < n ? gl[after].str : end);
                i = after;
                // Added only if the array has room: "a\n" gives the row "a" and an empty one, so a
                // caret has a line to stand on.
                if (after >= n && nrows < maxRows) emit(n, n, end);  // a trailing newline leaves an empty row
            } else {
                emit(start, stop, end);
                i = n;
            }
        }
    nextRow:;
    }
    return nrows;
}

void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end) {
    State& st = state(ctx);
    if (!string || !font(ctx, st.fontId)) return;
    if (!end) end = string + std::strlen(string);
    int oldAlign = st.textAlign;
    int halign = oldAlign & (NVG_ALIGN_LEFT | NVG_ALIGN_CENTER | NVG_ALIGN_RIGHT);
    int valign = oldAlign & (NVG_ALIGN_TOP | NVG_ALIGN_MIDDLE | NVG_ALIGN_BOTTOM | NVG_ALIGN_BASELINE);
    float lineh = 0;
    nvgTextMetrics(ctx, nullptr, nullptr, &lineh);
    // Rows are placed horizontally by hand below, so nvgText must not align them a second time.
    // The vertical flag stays in force, and the caller's alignment is put back at the end.
    st.textAlign = NVG_ALIGN_LEFT | valign;
    NVGtextRow rows[16];
    const char* s = string;
    int n;
    // Works in batches of 16 rows, so a text of any length needs no allocation for them.
    while ((n = nvgTextBreakLines(ctx, s, end, breakRowWidth, rows, 16)) > 0) {
        for (int i = 0; i < n; ++i) {
            const NVGtextRow& r = rows[i];
            float rx = x;
            // Uses the row's measured width: in a box 200 wide, a row of 120 starts 40 in when
            // centred and 80 in when aligned right.
            if (halign & NVG_ALIGN_CENTER)
                rx = x + breakRowWidth * 0.5f - r.width * 0.5f;
            else if (halign & NVG_ALIGN_RIGHT)
                rx = x + breakRowWidth - r.width;
            nvgText(ctx, rx, y, r.start, r.end);
            y += lineh * st.lineHeight;
        }
        // The next batch starts where the last row stopped, with y already moved on.
        s = rows[n - 1].next;
        if (s >= end) break;
    }
    st.textAlign = oldAlign;
}

void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                      float* bounds) {
    State& st = state(ctx);
    Font* f = font(ctx, st.fontId);
    if (!bounds) return;
    // Without text or a font the result is an empty box at the given point.
    bounds[0] = bounds[2] = x;
    bounds[1] = bounds[3] = y;
    if (!string || !f) return;
    if (!end) end = string + std::strlen(string);
    int oldAlign = st.textAlign;
    int halign = oldAlign & (NVG_ALIGN_LEFT | NVG_ALIGN_CENTER | NVG_ALIGN_RIGHT);
    int valign = oldAlign & (NVG_ALIGN_TOP | NVG_ALIGN_MIDDLE | NVG_ALIGN_BOTTOM | NVG_ALIGN_BASELINE);
    // Set before verticalOffset and the line breaking so that rows are measured as nvgTextBox
    // draws them, and restored before returning.
    st.textAlign = NVG_ALIGN_LEFT | valign;
    float lineh = f->lineh * st.fontSize;
    float base = verticalOffset(ctx);
    // The top and bottom of a row relative to its y, with the vertical alignment included.
    float top = base - f->ascender * st.fontSize, bottom = base - f->descender * st.fontSize;
    float minx = x, maxx = x, miny = y + top, maxy = y + top;
    bool any = false;
    NVGtextRow rows[16];
    const char* s = string;
    int n;
    while ((n = nvgTextBreakLines(ctx, s, end, breakRowWidth, rows, 16)) > 0) {
        for (int i = 0; i < n; ++i) {
            const NVGtextRow& r = rows[i];
            float dx = 0;
            if (halign & NVG_ALIGN_CENTER)
                dx = breakRowWidth * 0.5f - r.width * 0.5f;
            else if (halign & NVG_ALIGN_RIGHT)
                dx = breakRowWidth - r.width;
            float rminx = x + dx + r.minx, rmaxx = x + dx + r.maxx;
            // The first row replaces the starting values instead of extending them; otherwise a
            // centred or right-aligned text would have its box stretched back to x.
            minx = any ? std::min(minx, rminx) : rminx;
            maxx = any ? std::max(maxx, rmaxx) : rmaxx;
            miny = any ? std::min(miny, y + top) : y + top;
            maxy = std::max(maxy, y + bottom);
            any = true;
            // Must advance exactly as in nvgTextBox, or the measured height would not match the
            // drawn text.
            y += lineh * st.lineHeight;
        }
        s = rows[n - 1].next;
        if (s >= end) break;
    }
    st.textAlign = oldAlign;
    bounds[0] = minx;
    bounds[1] = miny;
    bounds[2] = maxx;
    bounds[3] = maxy;
}

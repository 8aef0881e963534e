#pragma once
// The project's vector canvas. Its calls carry the names and argument orders our interface
// code was designed against (nvg...), so drawing code reads the same everywhere; the
// rasterising underneath is Cairo for shapes and paints and stb_truetype for glyphs.
//
// Coordinates handed to path calls are transformed by the current transform at the time
// the call is made; a paint is fixed to the transform current when it is set.
#include "kv/digest.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct NVGcontext;

struct NVGcolor {
    float r = 0, g = 0, b = 0, a = 0;
};

struct NVGpaint {
    float xform[6] = {1, 0, 0, 1, 0, 0};
    float extent[2] = {0, 0};
    float radius = 0;
    float feather = 0;
    NVGcolor innerColor;
    NVGcolor outerColor;
    int image = 0;
    // Which kind of paint this is; the canvas needs it to pick a Cairo pattern.
    int kind = 0;  // 0 solid/box, see canvas.cpp
};

enum NVGwinding { NVG_CCW = 1, NVG_CW = 2 };
enum NVGsolidity { NVG_SOLID = 1, NVG_HOLE = 2 };
enum NVGlineCap { NVG_BUTT, NVG_ROUND, NVG_SQUARE, NVG_BEVEL, NVG_MITER };

enum NVGalign {
    NVG_ALIGN_LEFT = 1 << 0,
    NVG_ALIGN_CENTER = 1 << 1,
    NVG_ALIGN_RIGHT = 1 << 2,
    NVG_ALIGN_TOP = 1 << 3,
    NVG_ALIGN_MIDDLE = 1 << 4,
    NVG_ALIGN_BOTTOM = 1 << 5,
    NVG_ALIGN_BASELINE = 1 << 6,
};

enum NVGimageFlags {
    NVG_IMAGE_GENERATE_MIPMAPS = 1 << 0,
    NVG_IMAGE_REPEATX = 1 << 1,
    NVG_IMAGE_REPEATY = 1 << 2,
    NVG_IMAGE_FLIPY = 1 << 3,
    NVG_IMAGE_PREMULTIPLIED = 1 << 4,
    NVG_IMAGE_NEAREST = 1 << 5,
};

enum NVGcompositeOperation {
    NVG_SOURCE_OVER, NVG_SOURCE_IN, NVG_SOURCE_OUT, NVG_ATOP,
    NVG_DESTINATION_OVER, NVG_DESTINATION_IN, NVG_DESTINATION_OUT, NVG_DESTINATION_ATOP,
    NVG_LIGHTER, NVG_COPY, NVG_XOR,
};

struct NVGglyphPosition {
    const char* str;  // start of the glyph in the input text
    float x;          // logical x of the glyph
    float minx, maxx; // extent of the glyph's shape
};

struct NVGtextRow {
    const char* start;  // first byte of the row
    const char* end;    // one past the last byte shown
    const char* next;   // where the next row starts
    float width;        // logical width
    float minx, maxx;   // actual extent
};

// Context flags.
enum NVGcreateFlags {
    NVG_ANTIALIAS = 1 << 0,
    NVG_STENCIL_STROKES = 1 << 1,  // accepted for compatibility; strokes are always exact
    NVG_DEBUG = 1 << 2,
};

// Creates a software canvas. Free it with nvgDeleteCanvas.
NVGcontext* nvgCreateCanvas(int flags);
void nvgDeleteCanvas(NVGcontext* ctx);

// Frames. The canvas keeps a pixel buffer of ceil(width * ratio) x ceil(height * ratio)
// which each frame starts clearing to transparent.
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
// Drops the frame's calls. A retained frame leaves the last complete frame on show, also after a
// call needed the frame midway; a frame that is not retained keeps what it drew.
void nvgCancelFrame(NVGcontext* ctx);
void nvgEndFrame(NVGcontext* ctx);

// Colours.
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBf(float r, float g, float b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);
NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u);
NVGcolor nvgTransRGBA(NVGcolor c0, unsigned char a);
NVGcolor nvgTransRGBAf(NVGcolor c0, float a);
NVGcolor nvgHSL(float h, float s, float l);
NVGcolor nvgHSLA(float h, float s, float l, unsigned char a);

// State.
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);
void nvgReset(NVGcontext* ctx);
void nvgShapeAntiAlias(NVGcontext* ctx, int enabled);
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
void nvgMiterLimit(NVGcontext* ctx, float limit);
void nvgStrokeWidth(NVGcontext* ctx, float size);
void nvgLineCap(NVGcontext* ctx, int cap);
void nvgLineJoin(NVGcontext* ctx, int join);
void nvgGlobalAlpha(NVGcontext* ctx, float alpha);
void nvgGlobalCompositeOperation(NVGcontext* ctx, int op);

// Transforms.
void nvgResetTransform(NVGcontext* ctx);
void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f);
void nvgTranslate(NVGcontext* ctx, float x, float y);
void nvgRotate(NVGcontext* ctx, float angle);
void nvgSkewX(NVGcontext* ctx, float angle);
void nvgSkewY(NVGcontext* ctx, float angle);
void nvgScale(NVGcontext* ctx, float x, float y);
void nvgCurrentTransform(NVGcontext* ctx, float* xform);

void nvgTransformIdentity(float* dst);
void nvgTransformTranslate(float* dst, float tx, float ty);
void nvgTransformScale(float* dst, float sx, float sy);
void nvgTransformRotate(float* dst, float a);
void nvgTransformSkewX(float* dst, float a);
void nvgTransformSkewY(float* dst, float a);
void nvgTransformMultiply(float* dst, const float* src);
void nvgTransformPremultiply(float* dst, const float* src);
int nvgTransformInverse(float* dst, const float* src);
void nvgTransformPoint(float* dstx, float* dsty, const float* xform, float srcx, float srcy);
float nvgDegToRad(float deg);
float nvgRadToDeg(float rad);

// Images (RGBA, 8 bits a channel, not premultiplied unless NVG_IMAGE_PREMULTIPLIED).
// Handles belong to the context that made them; 0 means "no image".
int nvgCreateImage(NVGcontext* ctx, const char* filename, int imageFlags);
int nvgCreateImageMem(NVGcontext* ctx, int imageFlags, const unsigned char* data, int ndata);
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data);
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h);
void nvgDeleteImage(NVGcontext* ctx, int image);

// Paints.
NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgRadialGradient(NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol);
NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image, float alpha);

// Scissoring (in the current transform).
void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgResetScissor(NVGcontext* ctx);

// Paths.
void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y);
void nvgArcTo(NVGcontext* ctx, float x1, float y1, float x2, float y2, float radius);
void nvgClosePath(NVGcontext* ctx);
void nvgPathWinding(NVGcontext* ctx, int dir);
void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgRoundedRectVarying(NVGcontext* ctx, float x, float y, float w, float h, float radTopLeft, float radTopRight,
                           float radBottomRight, float radBottomLeft);
void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry);
void nvgCircle(NVGcontext* ctx, float cx, float cy, float r);
void nvgFill(NVGcontext* ctx);
void nvgStroke(NVGcontext* ctx);

// Fonts and text. Font sizes are the height from descender to ascender in units.
int nvgCreateFont(NVGcontext* ctx, const char* name, const char* filename);
int nvgCreateFontAtIndex(NVGcontext* ctx, const char* name, const char* filename, int fontIndex);
int nvgCreateFontMem(NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData);
int nvgFindFont(NVGcontext* ctx, const char* name);
int nvgAddFallbackFontId(NVGcontext* ctx, int baseFont, int fallbackFont);
int nvgAddFallbackFont(NVGcontext* ctx, const char* baseFont, const char* fallbackFont);
void nvgFontSize(NVGcontext* ctx, float size);
void nvgFontBlur(NVGcontext* ctx, float blur);
void nvgTextLetterSpacing(NVGcontext* ctx, float spacing);
void nvgTextLineHeight(NVGcontext* ctx, float lineHeight);
void nvgTextAlign(NVGcontext* ctx, int align);
void nvgFontFaceId(NVGcontext* ctx, int font);
void nvgFontFace(NVGcontext* ctx, const char* font);
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end);
void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end);
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                      float* bounds);
int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions);
void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh);
int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth, NVGtextRow* rows,
                      int maxRows);

// Project additions: access to the finished frame.
namespace kv::canvas {

// fn(ctx) runs as the canvas is deleted, before any of it is freed, so that what is kept for a
// canvas outside it goes with it. The same fn given again for a canvas runs once.
void atDelete(NVGcontext* ctx, void (*fn)(NVGcontext*));

// Pixel size of the current frame buffer.
int pixelWidth(NVGcontext* ctx);
int pixelHeight(NVGcontext* ctx);

// Colour of one pixel of the frame, not premultiplied, 0-255 per channel (0 outside).
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
Rgba pixel(NVGcontext* ctx, int x, int y);

// The frame's Cairo image surface (cairo_surface_t*, CAIRO_FORMAT_ARGB32), valid until
// the next nvgBeginFrame that changes size. For window drivers that blit it.
void* cairoSurface(NVGcontext* ctx);

// The clock the canvas reads at each frame's end, in seconds (a steady clock's unless set): its
// scratch buffers, kept from frame to frame, are let go when they grew for a busy frame and the
// frames of the last 10 s have all needed less than a quarter of them. UI thread, as every call.
void setClock(NVGcontext* ctx, std::function<double()> seconds);

// Box gradients and filtered image stretches that repeat from frame to frame are kept,
// rendered, for the same device area (48 MB at most). On by default; off renders every
// paint afresh (tests compare the two).
void setPaintCache(NVGcontext* ctx, bool on);

// Still parts of a frame kept as pictures at device resolution, so the frames that repeat
// them only composite them:
//
//     if (kv::canvas::beginLayer(ctx, id, key, x, y, w, h)) drawTheStillPart(ctx);
//     kv::canvas::endLayer(ctx);
//
// beginLayer returns true when the caller must draw the content now: the first time, or
// when the key, the device transform, the area, the scissors, the global alpha, the pixel
// ratio, the fonts or (for a layer drawn with pictures) any image changed since it was kept. Until endLayer, drawing
// goes into the layer, cut to the area's device box. It returns false when the kept picture
// still holds (draw nothing). endLayer composites the layer with normal blending; call it
// either way. Only drawing belongs inside (no per-frame side effects), with balanced
// nvgSave/nvgRestore and source-over blending. Layers may nest.
// Where a layer lies over earlier translucent drawing its pixels can differ from drawing
// directly by a level or two (compositing order); over a clear area they are identical.
// With kept paints off or texts being recorded, every layer is drawn straight to the frame.
// Layers unused for 8 frames are forgotten; together they hold 64 MB at most.
bool beginLayer(NVGcontext* ctx, uint64_t id, uint64_t key, float x, float y, float w, float h);
void endLayer(NVGcontext* ctx);

// What a layer's pixels depend on, folded into one key (see kv/digest.h).
using LayerKey = kv::Digest;

// Retained frames: the canvas keeps a frame's drawing calls until nvgEndFrame, compares them
// with the last frame's, and paints only where the two differ; the rest of the picture stays
// as it was. A frame then costs little where it repeats the last one, and the window needs to
// be sent only what changed (frameDamage). Every pixel equals what drawing the whole frame
// afresh in a new canvas gives: any part of a call painted alone gives the whole call's pixels
// there, and anything that needs the frame in the middle of one (pixel, writePng, an image
// update or a layer redrawn after a call that uses it) paints the calls kept so far.
// Off by default; drawing inside layers is never retained (layers keep their pictures).
void setRetainedFrames(NVGcontext* ctx, bool on);
bool retainedFrames(NVGcontext* ctx);
// Device pixels that the last ended frame changed, as a few rectangles: none when it repeated
// the frame before, the whole frame for a frame that was not retained, the first one, one of
// a new size or pixel ratio, and one after invalidateFrame.
struct DamageRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const DamageRect&) const = default;
};
const std::vector<DamageRect>& frameDamage(NVGcontext* ctx);
// The rectangles the last ended frame painted: frameDamage's before they were narrowed to the
// pixels that came out changed (a frame whose painted pixels all came out as they were damages
// nothing).
const std::vector<DamageRect>& framePainted(NVGcontext* ctx);
// The next retained frame paints everything again.
void invalidateFrame(NVGcontext* ctx);

// nvgUpdateImage for the columns x0 .. x1 - 1 alone: `data` holds the whole picture as for
// nvgUpdateImage, and the other columns are left as they are (a scrolling picture that gains a
// column a frame).
void updateImageColumns(NVGcontext* ctx, int image, const unsigned char* data, int x0, int x1);

// Paths kept for the rest of the frame. keepPath keeps a copy of the current path and returns
// its number; usePath makes kept path `path` the current path again, as the calls that built it
// left it (in the transform they were made in), for a fraction of their cost: one curve stroked
// in several bands with several pens, each pen in every band before the next. A retained frame
// also records a kept path once and compares it with the last frame's once. Numbers start at 0
// with each frame; an unknown one leaves no path.
int keepPath(NVGcontext* ctx);
void usePath(NVGcontext* ctx, int path);

// Writes the frame as PNG. Returns false and fills error on failure.
bool writePng(NVGcontext* ctx, const std::string& path, std::string& error);

// Fills the whole frame with a colour (a window background under translucent drawing).
void clear(NVGcontext* ctx, NVGcolor color);

// A test hook: while recording, every nvgText call is kept with where and how it was drawn,
// so tests read a frame's texts without recognising glyphs. Off unless started.
struct DrawnText {
    std::string text;
    float x = 0, y = 0;    // left edge after alignment, and y as passed, in user units
    float width = 0;       // advance width
    std::string face;      // registered face name, "" when none is set
    float size = 0;
    NVGcolor colour;       // fill colour, alpha including the global alpha
};
void recordTexts(NVGcontext* ctx, bool on);
// The texts recorded since recording started or was last taken; clears the list.
std::vector<DrawnText> takeTexts(NVGcontext* ctx);


}  // namespace kv::canvas

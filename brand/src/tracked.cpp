// Letter-spaced text drawn one character at a time.
#include "brand/tracked.h"

#include <cstring>

namespace sk_ui {

namespace {

// Length of the character starting at p by its lead byte, never past the end.
size_t charLength(const char* p, const char* end) {
    auto b = static_cast<unsigned char>(*p);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    size_t left = size_t(end - p);
    return n < left ? n : left;
}

template <class F>
void forEachChar(const char* text, F&& f) {
    const char* end = text + std::strlen(text);
    for (const char* p = text; p < end;) {
        size_t n = charLength(p, end);
        f(p, p + n);
        p += n;
    }
}

// The width of text drawn with tracking between its characters; the first `room` characters'
// advances go to `advances`.
float measure(NVGcontext* vg, const char* text, float tracking, float* advances, int room) {
    if (!text || !*text) return 0;
    float width = 0;
    int count = 0;
    forEachChar(text, [&](const char* a, const char* b) {
        const float advance = nvgTextBounds(vg, 0, 0, a, b, nullptr);
        if (count < room) advances[count] = advance;
        width += advance;
        ++count;
    });
    return count > 1 ? width + tracking * float(count - 1) : width;
}

}  // namespace

float TrackedWidth(NVGcontext* vg, const char* text, float tracking) { return measure(vg, text, tracking, nullptr, 0); }

float DrawTracked(NVGcontext* vg, float x, float y, const char* text, float tracking, int align) {
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (!text || !*text) return 0;
    // Each character is measured once, for the width and the pen alike; labels are short, and a
    // longer text's characters past these are measured again as the pen reaches them.
    constexpr int kKept = 64;
    float advances[kKept];
    const float width = measure(vg, text, tracking, advances, kKept);
    float pen = align == 2 ? x - width : align == 1 ? x - width / 2 : x;
    int i = 0;
    forEachChar(text, [&](const char* a, const char* b) {
        const float advance = i < kKept ? advances[i] : nvgTextBounds(vg, 0, 0, a, b, nullptr);
        ++i;
        nvgText(vg, pen, y, a, b);
        pen += advance + tracking;
    });
    return width;
}

}  // namespace sk_ui

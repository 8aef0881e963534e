// Fitted labels: shrink a little first, then cut.
#include "brand/fit_label.h"

#include "fit_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace sk_ui {

namespace {

// Bytes of the character its lead byte announces.
size_t LeadLength(char lead) {
    auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
}

// Length of the character starting at p by its lead byte, never past the end.
size_t CharLength(const char* p, const char* end) { return std::min(LeadLength(*p), size_t(end - p)); }

}  // namespace

float FaceScale(const char* face) {
    if (face && std::strcmp(face, "Michroma") == 0) return 1.422f;
    if (face && std::strcmp(face, "Rajdhani") == 0) return 1.276f;
    return 1.59f;
}

void SetFont(NVGcontext* vg, const char* face, float size) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size * FaceScale(face));
    nvgFontBlur(vg, 0);
}

std::string FitText(NVGcontext* vg, std::string text, float& size, float maxWidth, float tracking, const char* face) {
    return detail::FitTextWithGap(vg, std::move(text), size, maxWidth, tracking * FaceScale(face), face);
}

std::string detail::FitTextWithGap(NVGcontext* vg, std::string text, float& size, float maxWidth, float gap,
                                   const char* face) {
    const float floor = 0.8f * size;
    // The size in force when the loop ends is used, even one step at or below the floor.
    while (size > floor) {
        SetFont(vg, face, size);
        if (TrackedWidth(vg, text.c_str(), gap) <= maxWidth) break;
        size -= 0.5f;
    }
    SetFont(vg, face, size);
    if (TrackedWidth(vg, text.c_str(), gap) > maxWidth) {
        // Each step measures the shortened text plus "..". On character boundaries that is the
        // running sum of the characters' advances, so the advances are measured once here.
        std::vector<std::pair<size_t, float>> prefix;  // (byte end, sum of advances) per character
        float sum = 0;
        const char* begin = text.c_str();
        for (size_t at = 0; at < text.size();) {
            const size_t n = CharLength(begin + at, begin + text.size());
            // A character cut short at the end takes the appended dots into its own step when
            // drawn, without the gaps between them: a text ending in one is measured as drawn.
            if (n < LeadLength(begin[at])) break;
            sum += nvgTextBounds(vg, 0, 0, begin + at, begin + at + n, nullptr);
            at += n;
            prefix.emplace_back(at, sum);
        }
        const float dot = nvgTextBounds(vg, 0, 0, ".", nullptr, nullptr);
        size_t k = prefix.size();  // characters of the full text still kept
        while (text.size() >= 2) {
            while (k > 0 && prefix[k - 1].first > text.size()) --k;
            float width;
            if (k > 0 && prefix[k - 1].first == text.size())
                width = prefix[k - 1].second + dot + dot + gap * float(k + 1);
            else
                width = TrackedWidth(vg, (text + "..").c_str(), gap);
            if (width <= maxWidth) break;
            // Back over continuation bytes to the lead byte; nothing found after the first byte empties it.
            size_t cut = text.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text.erase(cut);
        }
        text += "..";
    }
    return text;
}

void FitLabel(NVGcontext* vg, float x, float y, std::string text, float size, float maxWidth, NVGcolor colour,
              float tracking, int align, const char* face) {
    text = FitText(vg, std::move(text), size, maxWidth, tracking, face);
    SetFont(vg, face, size);
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, y, text.c_str(), tracking * FaceScale(face), align);
}

}  // namespace sk_ui

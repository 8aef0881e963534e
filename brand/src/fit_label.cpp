// Fitted labels: shrink a little first, then cut.
#include "brand/fit_label.h"

#include <cstring>

namespace sk_ui {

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
    const float gap = tracking * FaceScale(face);
    const float floor = 0.8f * size;
    // The size in force when the loop ends is used, even one step at or below the floor.
    while (size > floor) {
        SetFont(vg, face, size);
        if (TrackedWidth(vg, text.c_str(), gap) <= maxWidth) break;
        size -= 0.5f;
    }
    SetFont(vg, face, size);
    if (TrackedWidth(vg, text.c_str(), gap) > maxWidth) {
        while (text.size() >= 2) {
            if (TrackedWidth(vg, (text + "..").c_str(), gap) <= maxWidth) break;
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

#pragma once
// The one fitting walk behind the fitted labels of KV Strakel's screen and the KV Cohera panel.
#include <string>

#include "kv/canvas.h"

namespace sk_ui::detail {

// sk_ui::FitText with the space between characters given in font units: the products scale
// their nominal tracking differently, the walk is the same. Sets face, size x FaceScale(face)
// and no blur; the size reached is stored back.
std::string FitTextWithGap(NVGcontext* vg, std::string text, float& size, float maxWidth, float gap, const char* face);

}  // namespace sk_ui::detail

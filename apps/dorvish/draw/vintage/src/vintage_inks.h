#pragma once
// The printed inks of the vintage faces, shared by the meters and the loudness face.
#include "kv/canvas.h"

namespace spectrum_ui::vintage {

inline NVGcolor Cream(int alpha) { return nvgRGBA(214, 205, 182, static_cast<unsigned char>(alpha)); }
inline NVGcolor Plate(int alpha) { return nvgRGBA(150, 144, 128, static_cast<unsigned char>(alpha)); }

}  // namespace spectrum_ui::vintage

// The editor's shared colours.
#pragma once

#include "kv/canvas.h"

namespace levrin {

// nvgRGBA runs at startup, so these colours are not compile-time constants; do not read them from
// another file's static initialiser.
inline const NVGcolor kPrimary = nvgRGBA(214, 216, 220, 255);
inline const NVGcolor kSecondary = nvgRGBA(176, 179, 185, 255);
inline const NVGcolor kCaption = nvgRGBA(140, 143, 149, 255);
inline const NVGcolor kDim = nvgRGBA(88, 91, 97, 255);
inline const NVGcolor kCyan = nvgRGBA(62, 232, 242, 255);
inline const NVGcolor kAmber = nvgRGBA(255, 183, 74, 255);

}  // namespace levrin

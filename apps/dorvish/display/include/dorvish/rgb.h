// The analyzer's three-byte colour and a read-only view of one module's 25 colour slots.
// Plain values; the view borrows the caller's 25 colours for the length of a call.
#pragma once

#include <cstdint>

namespace spectrum_ui {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb RgbOf(uint32_t rrggbb) {
  return Rgb{static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8), static_cast<uint8_t>(rrggbb)};
}

// Slots in the colour files' order: 0 "curve1", 1 "curve2", 2 "hold", ... 15-19 the
// spectrogram's "sgquiet" to "sgtop", ... 24 "phgrid".
struct PaletteView {
  const Rgb* slots = nullptr;  // 25 colours
  Rgb operator[](int slot) const { return slots[slot]; }
};

}  // namespace spectrum_ui

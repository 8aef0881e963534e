// Pictures the analyzer builds pixel by pixel on the UI thread and hands to the drawing as
// RGBA textures (row-major, 4 bytes per pixel, row 0 at the top). Plain values owned by the
// view; `texture`, `textureContext` and `recreate` belong to the drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "dorvish/rgb.h"

namespace spectrum_ui {

extern const double kThicknessScale[4];  // "Micro", "Thin", "Medium", "Thick"
extern const double kBlurSize[5];        // "Off", "Min", "Medium", "High", "Max"
extern const double kBlurStrength[5];

// Two passes of a horizontal then vertical box filter (edges clamped), a triangular kernel of
// 4r + 1; running sums, so the cost does not depend on the radii.
void GlowBlur(std::vector<float>& grid, int width, int height, int rx, int ry);

// The goniometer's glowing sample cloud: a square of `size` pixels, steady and hot energy
// layers that fade with the afterglow, coloured with light as opacity.
struct GonioGlowImage {
  int32_t size = 0;              // 32..512, 0 until first sized
  std::vector<float> energy;     // steady, size x size, 0..2
  std::vector<float> hotEnergy;  // hot, 0..2
  std::vector<uint8_t> pixels;   // RGBA; dark pixels are transparent
  Rgb glowColour = RgbOf(0x3EE8F2);
  Rgb hotColour = RgbOf(0xFFB74A);
  int32_t blur = 2;       // 0..4
  double meanPower = 0;   // slow mean of (L^2 + R^2) / 2, 0 = none yet
  int32_t texture = 0;
  void* textureContext = nullptr;
  bool recreate = true;

  void Resize(int side);
  // frame: interleaved L, R (may be empty); zoom; dt and persistence in seconds.
  void Update(const std::vector<float>& frame, float zoom, double dt, double persistence);
  void Splat(float x, float y, float amount, float hot);
  void Recolour();
};

// The zoom the automatic goniometer aims at: 0.85 over the 98th percentile of max(|L|, |R|),
// 16 without signal, within 1..16.
float GonioAutoGain(const std::vector<std::vector<float>>& frames);

}  // namespace spectrum_ui

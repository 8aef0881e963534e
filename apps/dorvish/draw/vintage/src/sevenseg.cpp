/*
 * Turns a short text into worn seven-segment digits. SevenSeg has SevenSegCells fit the text to a
 * fixed number of cells, looks up the lit segments with SegmentMask, gets a brightness for each
 * from SegmentLevel and adds the outlines with SegmentPath. Segment numbers 0 to 6 mean the same
 * bar in the mask and in the path, and 7 is the dot.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "dorvish/draw.h"
#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

int SegmentMask(char ch) {
  // Bit j stands for segment j of SegmentPath. A minus sign is 0x40, so only bit 6, the middle
  // bar; characters other than digits and minus light nothing.
  static constexpr int kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
  return ch == '-' ? 0x40 : 0;
}

// A dot shares the cell of the character before it, so "12.5" needs three cells. A dot with
// nothing before it is dropped, as are characters the display can't show. The result has exactly
// max(cells, 0) entries.
std::vector<SegCell> SevenSegCells(const std::string& text, int cells) {
  std::vector<SegCell> out;
  for (char ch : text) {
    if (ch == ' ' || ch == '-' || (ch >= '0' && ch <= '9')) {
      out.push_back(SegCell{ch, false});
    } else if (ch == '.' && !out.empty()) {
      out.back().dot = true;
    }
  }
  const size_t n = static_cast<size_t>(std::max(cells, 0));
  // Text that is too long loses its left end, so "1234" in three cells becomes "234"; short text
  // is padded on the left. Both keep the last digit at the right edge.
  if (out.size() > n) out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() - n));
  if (out.size() < n) out.insert(out.begin(), n - out.size(), SegCell{});
  return out;
}

// Gives a level from 1 to 8. The hash depends only on seed, cell and segment, so a segment keeps
// its fault from frame to frame, and the time matters only to the flickering ones. More wear
// widens the ranges of q that count as weak, nearly dead or flickering.
int SegmentLevel(unsigned seed, int cell, int segment, FrameTime now) {
  const float wear = CurrentTuning().wear;
  const uint32_t f = seed * 0x9E3779B1u;
  const uint32_t ci = 0xC1CF3FC3u + static_cast<uint32_t>(cell) * 0x85EBCA77u;
  const uint32_t sj = static_cast<uint32_t>(segment) * 0xC2B2AE3Du + 0x4823032Du;
  const uint32_t k = sj ^ ci;
  const float q = HashUnit(k ^ f);
  float strength = 1 - 0.2f * wear * HashUnit(k ^ (f + 0x6BE302D5u));
  if (q < 0.05f * wear) strength *= 0.38f + 0.25f * HashUnit(k ^ (f + 0xD7C605AAu));  // a weak segment
  long level;
  if (q < 0.007f * wear) {
    level = 1;  // nearly dead
  } else if (q > 1 - 0.005f * wear) {
    const double a = (6 + 6 * HashUnit(k ^ (f + 0x43A9087Fu))) * std::fmod(now.Seconds(), 3600.0);
    level = std::lround((0.45 + 0.55 * (0.5 + 0.5 * std::sin(a) * std::sin(2.37 * a + 1.3))) * strength * 8);
  } else {
    level = std::lround(strength * 8.0f);
  }
  // SevenSeg uses level - 1 as an index into eight lists, so the range has to hold even when
  // rounding gives 0.
  return static_cast<int>(std::clamp(level, 1L, 8L));
}

// Only adds a closed six-cornered bar to the current path; the caller begins and fills it. The box
// x, y, w, h runs along the middle of the bars, which stick out by t / 2, and c leaves a small gap
// where two tips meet.
void SegmentPath(NVGcontext* vg, int segment, float x, float y, float w, float h, float t) {
  const float o = t / 2, c = 0.18f * t, xr = x + w, ym = y + h / 2, yb = y + h;
  auto vertical = [&](float X, float y0, float y1) {
    nvgMoveTo(vg, X, y0);
    nvgLineTo(vg, X + o, y0 + o);
    nvgLineTo(vg, X + o, y1 - o);
    nvgLineTo(vg, X, y1);
    nvgLineTo(vg, X - o, y1 - o);
    nvgLineTo(vg, X - o, y0 + o);
    nvgClosePath(vg);
  };
  switch (segment) {
    case 1: vertical(xr, y + c, ym - c); return;
    case 2: vertical(xr, ym + c, yb - c); return;
    case 4: vertical(x, ym + c, yb - c); return;
    case 5: vertical(x, y + c, ym - c); return;
    default: break;
  }
  const float Y = segment == 0 ? y : segment == 3 ? yb : ym;
  nvgMoveTo(vg, x + c, Y);
  nvgLineTo(vg, x + c + o, Y - o);
  nvgLineTo(vg, xr - c - o, Y - o);
  nvgLineTo(vg, xr - c, Y);
  nvgLineTo(vg, xr - c - o, Y + o);
  nvgLineTo(vg, x + c + o, Y + o);
  nvgClosePath(vg);
}

// Here x is the right edge of the readout and y its top. After the translation the digits stand on
// y = 0 and cells count leftwards from x = 0: at size 100 the last of them spans -68 to -16.
void SevenSeg(NVGcontext* vg, float x, float y, float size, const std::string& text, int cells, int colour,
              unsigned seed, FrameTime now) {
  const std::vector<SegCell> cellList = SevenSegCells(text, cells);
  const int n = static_cast<int>(cellList.size());
  const std::array<int, 3> rgb = LedRgb(colour);
  auto rgba = [&](float fr, float fg, float fb, int a) {
    return nvgRGBA(static_cast<unsigned char>(static_cast<int>(fr)), static_cast<unsigned char>(static_cast<int>(fg)),
                   static_cast<unsigned char>(static_cast<int>(fb)), static_cast<unsigned char>(a));
  };
  const float R = static_cast<float>(rgb[0]), G = static_cast<float>(rgb[1]), B = static_cast<float>(rgb[2]);

  nvgSave(vg);
  nvgTranslate(vg, x, y + size);
  nvgSkewX(vg, -0.1f);  // digits lean right
  const float p = 0.84f * size, dw = 0.52f * size, t = std::max(0.12f * size, 1.5f), gap = p - dw;
  auto cellX = [&](int i) { return static_cast<float>(i - n) * p + gap / 2; };

  // One halo reaches from the first cell that isn't a space to the right edge, so leading spaces
  // stay dark.
  for (int i = 0; i < n; ++i) {
    if (cellList[static_cast<size_t>(i)].ch == ' ') continue;
    const float b = static_cast<float>(i - n) * p;
    nvgBeginPath(vg);
    nvgRect(vg, b - 0.4f * size, -1.4f * size, 0.4f * size - b, 1.8f * size);
    nvgFillPaint(vg, nvgBoxGradient(vg, b, -size, -b, size, 0.2f * size, 0.6f * size, rgba(R, G, B, 34),
                                    rgba(R, G, B, 0)));
    nvgFill(vg);
    break;
  }

  auto addSegment = [&](int i, int j) {
    if (j < 7) {
      SegmentPath(vg, j, cellX(i), -size, dw, size, t);
    } else {
      nvgRect(vg, cellX(i) + dw + 0.5f * t, -0.7f * t, 0.9f * t, 0.9f * t);
    }
  };
  auto lit = [&](int i, int j) {
    const SegCell& c = cellList[static_cast<size_t>(i)];
    return j < 7 ? (SegmentMask(c.ch) >> j & 1) != 0 : c.dot;
  };

  // All unlit segments in one fill, then one fill per brightness level.
  std::array<std::vector<std::pair<int, int>>, 8> levels;
  // The path opened here gathers unlit segments while the loop runs. Lit ones are only noted in
  // the lists, since drawing them now would break into that path.
  nvgBeginPath(vg);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 8; ++j) {
      if (lit(i, j)) {
        levels[static_cast<size_t>(SegmentLevel(seed, i, j, now) - 1)].emplace_back(i, j);
      } else {
        addSegment(i, j);
      }
    }
  nvgFillColor(vg, rgba(R, G, B, 18));
  nvgFill(vg);
  for (int l = 1; l <= 8; ++l) {
    const auto& list = levels[static_cast<size_t>(l - 1)];
    if (list.empty()) continue;
    const float f = static_cast<float>(l) / 8;
    nvgBeginPath(vg);
    for (const auto& [i, j] : list) addSegment(i, j);
    // Red falls more slowly than green and blue, so dim segments turn redder: at level 4 red keeps
    // 65 percent and the others 50.
    nvgFillColor(vg, rgba((0.3f + 0.7f * f) * R, f * G, f * B, 255));
    nvgFill(vg);
  }
  nvgRestore(vg);
}

}  // namespace spectrum_ui::vintage

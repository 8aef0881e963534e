// The coverage rasteriser behind the vintage trace pictures: strokes and boxes at device
// resolution, one float 0..1 per pixel. Internal to the vintage drawing; its test reaches it here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace spectrum_ui::vintage::coverage {

// Floor and ceiling of values well inside the int range, and min, max and 0..1 without branches:
// the rasteriser below calls them for every row and pixel.
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i) ? 1 : 0);
}
inline int CeilInt(float v) {
  const int i = static_cast<int>(v);
  return i + (v > static_cast<float>(i) ? 1 : 0);
}
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return b > a ? b : a; }
// Four neighbouring pixels at once; the compiler's vector extension, not one machine's intrinsics.
using F4 = float __attribute__((vector_size(16)));
inline F4 Min(F4 a, F4 b) { return b < a ? b : a; }
inline F4 Max(F4 a, F4 b) { return b > a ? b : a; }
inline F4 Load(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
constexpr F4 kSteps = {0, 1, 2, 3};

// Coverage of one stroke or fill at device resolution, 0..1 per pixel; shapes of one path join
// by their larger coverage, as one Cairo path covers a pixel once however often it runs over it.
// Every pixel is 0 again after Clear, so a picture of the same size starts without a full wipe.
struct Coverage {
  int w = 0, h = 0;
  std::vector<float> c;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // touched box, inclusive

  // One side of a convex shape: a pixel centre at (x, y) from the shape's origin lies a * x + b * y
  // + c inside it, (a, b) of length 1.
  struct Side {
    float a = 0, b = 0, c = 0;
  };

  void Reset(int width, int height) {
    if (width != w || height != h || c.size() != static_cast<size_t>(width) * height) {
      w = width, h = height;
      c.assign(static_cast<size_t>(w) * h, 0.0f);
      x0 = w, y0 = h, x1 = -1, y1 = -1;
    } else {
      Clear();
    }
  }
  void Clear() {
    for (int y = y0; y <= y1; ++y) std::fill(c.begin() + y * w + x0, c.begin() + y * w + x1 + 1, 0.0f);
    x0 = w, y0 = h, x1 = -1, y1 = -1;
  }
  // A convex shape of four sides about (ox, oy), over rows ya..yb and columns xa..xb: a pixel's
  // coverage is its centre's smallest distance inside the sides plus a half, clamped to 0..1, so
  // edges are smoothed over one pixel. A pixel shows while every side's distance is above -0.5;
  // for a side not along the rows that bounds the row's pixels by a line in the row's height.
  // Beyond a thin shape's corners those distances can stay above -0.5 far along its length: the
  // rows and columns given cut that off.
  void Convex(float ox, float oy, const Side (&s)[4], int ya, int yb, int xa, int xb) {
    ya = std::max(ya, 0), yb = std::min(yb, h - 1), xa = std::max(xa, 0), xb = std::min(xb, w - 1);
    if (xa > xb) return;
    // Centres x with a x + b y + c > -0.5: x > k + m y (a > 0) or x < k + m y (a < 0); a side
    // along the rows (a near 0) takes a whole row or none of it.
    float loK[4], loM[4], hiK[4], hiM[4], flatB[4], flatC[4];
    int lows = 0, highs = 0, flats = 0;
    for (const Side& e : s) {
      if (std::fabs(e.a) < 1e-6f) {
        flatB[flats] = e.b, flatC[flats++] = e.c;
      } else if (e.a > 0) {
        loK[lows] = (-0.5f - e.c) / e.a, loM[lows++] = -e.b / e.a;
      } else {
        hiK[highs] = (-0.5f - e.c) / e.a, hiM[highs++] = -e.b / e.a;
      }
    }
    int rx0 = w, rx1 = -1, ry0 = h, ry1 = -1;
    for (int y = ya; y <= yb; ++y) {
      const float cy = static_cast<float>(y) + 0.5f - oy;
      float lo = -1e30f, hi = 1e30f;
      bool in = true;
      for (int i = 0; i < flats; ++i) in = in && flatB[i] * cy + flatC[i] > -0.5f;
      for (int i = 0; i < lows; ++i) lo = Max(lo, loK[i] + loM[i] * cy);
      for (int i = 0; i < highs; ++i) hi = Min(hi, hiK[i] + hiM[i] * cy);
      if (!in || !(hi > lo)) continue;
      // Pixel x's centre is x + 0.5; one on a bound is covered 0.
      const int from = std::max(xa, CeilInt(Max(ox + lo - 0.5f, -1.0f)));
      const int to = std::min(xb, CeilInt(Min(ox + hi - 0.5f, static_cast<float>(w))) - 1);
      if (from > to) continue;
      rx0 = std::min(rx0, from), rx1 = std::max(rx1, to), ry0 = std::min(ry0, y), ry1 = y;
      float* row = c.data() + static_cast<size_t>(y) * w;
      // Each side's distance at the row's first pixel, then a step of a per pixel; four pixels at
      // a time while they lie in the columns (one past the span is covered 0 and leaves the row as
      // it was). Coverage below 0 never beats what a pixel has.
      const float cx = static_cast<float>(from) + 0.5f - ox;
      const float d0 = s[0].a * cx + s[0].b * cy + s[0].c, d1 = s[1].a * cx + s[1].b * cy + s[1].c;
      const float d2 = s[2].a * cx + s[2].b * cy + s[2].c, d3 = s[3].a * cx + s[3].b * cy + s[3].c;
      int x = from;
      for (; x <= to && x + 3 <= xb; x += 4) {
        const F4 k = kSteps + static_cast<float>(x - from);
        const F4 inside = Min(Min(d0 + k * s[0].a, d1 + k * s[1].a), Min(d2 + k * s[2].a, d3 + k * s[3].a));
        Store(row + x, Max(Load(row + x), Min(inside + 0.5f, F4{1, 1, 1, 1})));
      }
      for (; x <= to; ++x) {
        const float k = static_cast<float>(x - from);
        const float inside = Min(Min(d0 + k * s[0].a, d1 + k * s[1].a), Min(d2 + k * s[2].a, d3 + k * s[3].a));
        row[x] = Max(row[x], Min(inside + 0.5f, 1.0f));
      }
    }
    if (ry1 >= 0) x0 = std::min(x0, rx0), y0 = std::min(y0, ry0), x1 = std::max(x1, rx1), y1 = std::max(y1, ry1);
  }
  // An axis-aligned box: the exact share of each pixel it covers.
  void Box(float bx0, float by0, float bx1, float by1) {
    const int ax = std::max(0, FloorInt(bx0)), bx = std::min(w - 1, CeilInt(bx1) - 1);
    const int ay = std::max(0, FloorInt(by0)), by = std::min(h - 1, CeilInt(by1) - 1);
    if (ax > bx || ay > by) return;
    x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    for (int y = ay; y <= by; ++y) {
      const float fy = Min(by1, y + 1.0f) - Max(by0, static_cast<float>(y));
      float* row = c.data() + static_cast<size_t>(y) * w;
      for (int x = ax; x <= bx; ++x) row[x] = Max(row[x], fy * (Min(bx1, x + 1.0f) - Max(bx0, static_cast<float>(x))));
    }
  }
  // The segment from a to b, of length len along the unit direction (dx, dy), stroked hw to each
  // side with butt ends: min(u, len - u, hw - |v|) inside at u along and v across it.
  void Segment(float ax, float ay, float bx, float by, float dx, float dy, float len, float hw) {
    const float reach = hw + 1;
    const Side s[4] = {{dx, dy, 0}, {-dx, -dy, len}, {dy, -dx, hw}, {-dy, dx, hw}};
    Convex(ax, ay, s, FloorInt(Min(ay, by) - reach), CeilInt(Max(ay, by) + reach), FloorInt(Min(ax, bx) - reach),
           CeilInt(Max(ax, bx) + reach));
  }
  // A convex polygon (3 or 4 points, either winding) within a pixel of its box. Its sides come
  // from its corners as the picture's points are, so a thin one (a slight bend's corner) has sides
  // as rough as its corners' last bits.
  void Polygon(const float* px, const float* py, int n) {
    float area = 0;
    for (int i = 0; i < n; ++i) {
      const int j = i + 1 < n ? i + 1 : 0;
      area += px[i] * py[j] - px[j] * py[i];
    }
    if (std::fabs(area) < 1e-6f) return;
    const float sign = area > 0 ? 1.0f : -1.0f;
    // Four sides always; a missing one lies far outside and never decides.
    Side s[4] = {{0, 0, 1e30f}, {0, 0, 1e30f}, {0, 0, 1e30f}, {0, 0, 1e30f}};
    int sides = 0;
    float minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
    for (int i = 0; i < n; ++i) {
      minX = Min(minX, px[i]), maxX = Max(maxX, px[i]), minY = Min(minY, py[i]), maxY = Max(maxY, py[i]);
      const int j = i + 1 < n ? i + 1 : 0;
      const float ex = px[j] - px[i], ey = py[j] - py[i], len = std::sqrt(ex * ex + ey * ey);
      if (len < 1e-6f) continue;  // a repeated point bounds nothing
      // Inward normal: the distance inside the edge grows positive.
      const float nx = -sign * ey / len, ny = sign * ex / len;
      s[sides++] = {nx, ny, -(nx * px[i] + ny * py[i])};
    }
    Convex(0, 0, s, FloorInt(minY - 1), static_cast<int>(maxY + 1), FloorInt(minX - 1), static_cast<int>(maxX + 1));
  }
  // The corner at a between a segment along (ux, uy) and the next along (dx, dy), turning by
  // cross (their cross product) with dot (their dot product), stroked hw to each side: mitred
  // (a kite from a to the two outer edges and their meeting point) up to a miter limit of 10,
  // else bevelled (a triangle).
  void Corner(float ax, float ay, float ux, float uy, float dx, float dy, float cross, float dot, float hw) {
    // The outer side of the turn: the corner to fill lies away from it.
    const float s = cross > 0 ? -1.0f : 1.0f;
    const float o1x = -uy * hw * s, o1y = ux * hw * s, o2x = -dy * hw * s, o2y = dx * hw * s;
    if (dot >= 2.0f / (10.0f * 10.0f) - 1) {
      float mx = o1x + o2x, my = o1y + o2y;
      const float ml = std::sqrt(mx * mx + my * my), reach = hw / std::sqrt((1 + dot) / 2);
      mx = mx / ml * reach, my = my / ml * reach;
      const float jx[4] = {ax, ax + o1x, ax + mx, ax + o2x}, jy[4] = {ay, ay + o1y, ay + my, ay + o2y};
      Polygon(jx, jy, 4);
    } else {
      const float jx[3] = {ax, ax + o1x, ax + o2x}, jy[3] = {ay, ay + o1y, ay + o2y};
      Polygon(jx, jy, 3);
    }
  }
  // A polyline stroked with butt ends and mitred corners (bevelled beyond a miter limit of 10),
  // as the canvas strokes one by default.
  // Points first..last of xy (all of them by default).
  void Polyline(const std::vector<float>& xy, float width, size_t first = 0, size_t last = SIZE_MAX) {
    const float hw = width / 2;
    const size_t n = std::min(xy.size() / 2, last == SIZE_MAX ? SIZE_MAX : last + 1);
    bool havePrev = false;
    float ux = 0, uy = 0;  // direction of the previous drawn segment
    for (size_t p = first; p + 1 < n; ++p) {
      const float ax = xy[2 * p], ay = xy[2 * p + 1], bx = xy[2 * p + 2], by = xy[2 * p + 3];
      const float ex = bx - ax, ey = by - ay, len = std::sqrt(ex * ex + ey * ey);
      if (!(len >= 1e-4f && len < 1e6f)) continue;  // nothing to stroke, or not a number
      const float dx = ex / len, dy = ey / len;
      Segment(ax, ay, bx, by, dx, dy, len, hw);
      if (havePrev) {
        const float cross = ux * dy - uy * dx, dot = ux * dx + uy * dy;
        if (std::fabs(cross) > 1e-6f) Corner(ax, ay, ux, uy, dx, dy, cross, dot, hw);
      }
      ux = dx, uy = dy, havePrev = true;
    }
  }
};

}  // namespace spectrum_ui::vintage::coverage

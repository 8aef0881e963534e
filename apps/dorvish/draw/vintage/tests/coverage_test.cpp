// The trace rasteriser against the closed form of its strokes, evaluated at every pixel centre of
// the picture: a segment covers a centre by min(u, len - u, hw - |v|) + 0.5 (u along, v across),
// a corner polygon by its smallest distance inside the edges through its corners plus 0.5 within
// a pixel of the polygon's box (beyond a thin corner's tips that distance stays near 0 far along
// it), each clamped to 0..1, and the pieces of one polyline join by the larger. The rasteriser visits only
// the rows and pixels it works out a piece can reach; a pixel it leaves out or covers wrongly shows
// up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../src/coverage.h"

namespace {

using spectrum_ui::vintage::coverage::Coverage;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A centre's coverage by the convex polygon px, py (either winding) from its edges' distances.
float PolygonAt(float cx, float cy, const float* px, const float* py, int n) {
  const float minX = *std::min_element(px, px + n), maxX = *std::max_element(px, px + n);
  const float minY = *std::min_element(py, py + n), maxY = *std::max_element(py, py + n);
  const float x = cx - 0.5f, y = cy - 0.5f;
  if (x < std::floor(minX - 1) || x > static_cast<int>(maxX + 1) || y < std::floor(minY - 1) ||
      y > static_cast<int>(maxY + 1))
    return 0;
  double area = 0;
  for (int i = 0; i < n; ++i) area += px[i] * py[(i + 1) % n] - px[(i + 1) % n] * py[i];
  if (std::fabs(area) < 1e-6) return 0;
  const double sign = area > 0 ? 1 : -1;
  double d = 1e30;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double ex = px[j] - px[i], ey = py[j] - py[i], len = std::hypot(ex, ey);
    if (len < 1e-6) continue;
    d = std::min(d, (-sign * ey * (cx - px[i]) + sign * ex * (cy - py[i])) / len);
  }
  return Clamp01(static_cast<float>(d + 0.5));
}

// The polyline of points xy stroked width wide with butt ends, mitred corners up to a miter
// limit of 10 and bevelled ones beyond, at every pixel of a w x h picture.
std::vector<float> Oracle(const std::vector<float>& xy, float width, int w, int h) {
  std::vector<float> out(static_cast<size_t>(w) * h, 0.0f);
  const double hw = width / 2.0;
  bool havePrev = false;
  double ux = 0, uy = 0;
  for (size_t p = 0; p + 1 < xy.size() / 2; ++p) {
    const double ax = xy[2 * p], ay = xy[2 * p + 1], bx = xy[2 * p + 2], by = xy[2 * p + 3];
    const double len = std::hypot(bx - ax, by - ay);
    if (!(len >= 1e-4 && len < 1e6)) continue;
    const double dx = (bx - ax) / len, dy = (by - ay) / len;
    float jx[4] = {}, jy[4] = {};
    int corner = 0;
    if (havePrev) {
      const double cross = ux * dy - uy * dx, dot = ux * dx + uy * dy;
      if (std::fabs(cross) > 1e-6) {
        const double s = cross > 0 ? -1 : 1;
        const double o1x = -uy * hw * s, o1y = ux * hw * s, o2x = -dy * hw * s, o2y = dx * hw * s;
        if (dot >= 2.0 / 100 - 1) {
          double mx = o1x + o2x, my = o1y + o2y;
          const double ml = std::hypot(mx, my), reach = hw / std::sqrt((1 + dot) / 2);
          mx = mx / ml * reach, my = my / ml * reach;
          const double cx[4] = {ax, ax + o1x, ax + mx, ax + o2x}, cy[4] = {ay, ay + o1y, ay + my, ay + o2y};
          for (int i = 0; i < 4; ++i) jx[i] = static_cast<float>(cx[i]), jy[i] = static_cast<float>(cy[i]);
          corner = 4;
        } else {
          const double cx[3] = {ax, ax + o1x, ax + o2x}, cy[3] = {ay, ay + o1y, ay + o2y};
          for (int i = 0; i < 3; ++i) jx[i] = static_cast<float>(cx[i]), jy[i] = static_cast<float>(cy[i]);
          corner = 3;
        }
      }
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double px = x + 0.5 - ax, py = y + 0.5 - ay;
        const double u = px * dx + py * dy, v = -px * dy + py * dx;
        float c = Clamp01(static_cast<float>(std::min({u, len - u, hw - std::fabs(v)}) + 0.5));
        if (corner) c = std::max(c, PolygonAt(x + 0.5f, y + 0.5f, jx, jy, corner));
        float& o = out[static_cast<size_t>(y) * w + x];
        o = std::max(o, c);
      }
    ux = dx, uy = dy, havePrev = true;
  }
  return out;
}

// Points of a noisy trace that crosses itself, from a fixed seed.
std::vector<float> Scribble(int points, float cx, float cy, float spread) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  };
  std::vector<float> xy;
  float x = cx, y = cy;
  for (int i = 0; i < points; ++i) {
    x = 0.7f * x + 0.3f * cx + spread * next(), y = 0.7f * y + 0.3f * cy + spread * next();
    xy.push_back(x), xy.push_back(y);
  }
  return xy;
}

// The scope's trace: a minimum and a maximum at every pixel column.
std::vector<float> Columns(int columns, float x0, float mid) {
  std::vector<float> xy;
  for (int i = 0; i < columns; ++i) {
    const float x = x0 + static_cast<float>(i), a = 9 * std::sin(0.7f * i) + 3 * std::sin(2.3f * i);
    xy.insert(xy.end(), {x, mid - a - 2, x, mid + a * 0.5f + 2});
  }
  return xy;
}

// A steady tone through the scope: columns a little over a pixel apart, one point where the
// wave turns within a column and two where it moves.
std::vector<float> Tone(int columns, float x0, float mid) {
  std::vector<float> xy;
  for (int i = 0; i < columns; ++i) {
    const float x = x0 + static_cast<float>(i) * 1.0037f;
    const float a = 20 * std::sin(0.13f * i), b = 20 * std::sin(0.13f * (i + 1));
    xy.insert(xy.end(), {x, mid - std::max(a, b)});
    if (std::fabs(a - b) > 0.002f) xy.insert(xy.end(), {x, mid - std::min(a, b)});
  }
  return xy;
}

TEST(TraceCoverage, EveryPixelIsCoveredAsTheClosedFormOfItsStrokesSays) {
  const struct Case {
    const char* name;
    std::vector<float> xy;
    float width;
  } cases[] = {
      {"a level segment", {10.3f, 20.5f, 80.7f, 20.5f}, 1.2f},
      {"an upright segment", {30.5f, 5.2f, 30.5f, 60.9f}, 1.2f},
      {"a segment off level by a hair", {10.3f, 20.5f, 80.7f, 20.5f + 1e-6f}, 1.2f},
      {"a steep segment", {40.1f, 3.3f, 44.6f, 61.2f}, 1.2f},
      {"a shallow segment", {3.3f, 40.1f, 61.2f, 44.6f}, 1.2f},
      {"a wide segment", {12.2f, 50.8f, 55.1f, 9.4f}, 4.8f},
      {"a right-angle turn", {10.5f, 10.5f, 50.5f, 10.5f, 50.5f, 50.5f}, 4.8f},
      {"a sharp turn, mitred", {10.2f, 30.1f, 60.7f, 33.3f, 12.9f, 38.8f}, 4.8f},
      {"a hairpin past the miter limit, bevelled", {10.2f, 30.1f, 60.7f, 33.3f, 10.9f, 33.9f}, 4.8f},
      {"a slight bend", {5.5f, 5.5f, 35.2f, 30.1f, 66.0f, 56.0f}, 1.2f},
      {"a point repeated", {5.5f, 5.5f, 30.2f, 40.1f, 30.2f, 40.1f, 60.0f, 12.0f}, 1.2f},
      {"a trace running past the picture's edges", {-20.0f, 30.0f, 35.0f, -12.0f, 90.0f, 40.0f, 30.0f, 85.0f}, 4.8f},
      {"the scope's columns", Columns(60, 2.5f, 34.0f), 1.4f},
      {"a tone in the scope's columns", Tone(66, 2.25f, 35.0f), 1.4f},
      {"a tone in the scope's columns, glowing", Tone(66, 2.25f, 35.0f), 5.6f},
      {"a noisy trace crossing itself", Scribble(300, 36, 36, 40), 1.2f},
      {"a noisy trace crossing itself, glowing", Scribble(300, 36, 36, 40), 4.8f},
  };
  const int w = 72, h = 70;
  Coverage cov;
  for (const Case& c : cases) {
    cov.Reset(w, h);
    cov.Polyline(c.xy, c.width);
    const std::vector<float> want = Oracle(c.xy, c.width, w, h);
    int off = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float got = cov.c[static_cast<size_t>(y) * w + x], expected = want[static_cast<size_t>(y) * w + x];
        if (std::fabs(got - expected) > 2e-4f) {
          if (off++ == 0)
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got) + " instead of " +
                    std::to_string(expected);
          continue;
        }
        if (expected > 0) {
          EXPECT_TRUE(x >= cov.x0 && x <= cov.x1 && y >= cov.y0 && y <= cov.y1)
              << c.name << ": covered pixel (" << x << ", " << y << ") outside the touched box";
        }
      }
    EXPECT_EQ(off, 0) << c.name << ": pixels off, first at " << first;
    cov.Clear();
    for (float v : cov.c) ASSERT_EQ(v, 0.0f) << c.name << ": cleared";
  }
}

}  // namespace

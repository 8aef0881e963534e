// The goniometer's glow picture and automatic zoom, and the blur all glow pictures share.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dorvish/pictures.h"

namespace spectrum_ui {

const double kThicknessScale[4] = {0.45, 0.7, 1.0, 1.7};
const double kBlurSize[5] = {0, 0.55, 1.0, 1.6, 2.4};
const double kBlurStrength[5] = {0, 0.6, 1.0, 1.3, 1.6};

namespace {

// Mean of the 2r + 1 values around each of `count` values in a row, the ends repeated; a
// running sum from `src` into `dst`.
void BoxRow(const float* src, float* dst, int count, int r) {
  const auto at = [&](int i) { return src[std::clamp(i, 0, count - 1)]; };
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += at(i);
  const double scale = 1.0 / (2 * r + 1);
  for (int i = 0; i < count; ++i) {
    dst[i] = static_cast<float>(sum * scale);
    sum += at(i + r + 1) - at(i - r);
  }
}

// The same down every column at once, row after row, so memory is read in order; each
// column's sum takes the same steps as BoxRow's.
void BoxColumns(const float* src, float* dst, int width, int height, int r, std::vector<double>& sums) {
  const auto row = [&](int y) { return src + static_cast<size_t>(std::clamp(y, 0, height - 1)) * static_cast<size_t>(width); };
  sums.assign(static_cast<size_t>(width), 0.0);
  double* sum = sums.data();
  for (int i = -r; i <= r; ++i) {
    const float* a = row(i);
    for (int x = 0; x < width; ++x) sum[x] += a[x];
  }
  const double scale = 1.0 / (2 * r + 1);
  for (int y = 0; y < height; ++y) {
    float* out = dst + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) out[x] = static_cast<float>(sum[x] * scale);
    if (y + 1 == height) break;
    const float *in = row(y + r + 1), *gone = row(y - r);
    for (int x = 0; x < width; ++x) sum[x] += in[x] - gone[x];
  }
}

}  // namespace

void GlowBlur(std::vector<float>& grid, int width, int height, int rx, int ry) {
  if (width <= 0 || height <= 0 || grid.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  rx = std::max(rx, 0);
  ry = std::max(ry, 0);
  // Kept per thread: the pictures are rebuilt every frame and a fresh buffer each time costs
  // more than the blur.
  thread_local std::vector<float> scratch;
  thread_local std::vector<double> sums;
  scratch.resize(grid.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < height; ++y) {
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
      BoxRow(grid.data() + row, scratch.data() + row, width, rx);
    }
    BoxColumns(scratch.data(), grid.data(), width, height, ry, sums);
  }
}

void FadeGlow(std::vector<float>& grid, float fade) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  float* v = grid.data();
  const size_t n = grid.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Four at a time without a branch per value: the same product, and the mask keeps what is
  // not below kSmallest (NaN included), as the loop below does.
  const __m128 f = _mm_set1_ps(fade), smallest = _mm_set1_ps(kSmallest);
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(v + i), f);
    _mm_storeu_ps(v + i, _mm_and_ps(x, _mm_cmpnlt_ps(x, smallest)));
  }
#endif
  for (; i < n; ++i) {
    v[i] *= fade;
    if (v[i] < kSmallest) v[i] = 0;
  }
}

// Fades a row as FadeGlow does; whether it is then all 0, and all within 0 <= v < faint.
void FadeRow(float* v, size_t count, float fade, float faint, bool& zero, bool& faintAll) {
  constexpr float kSmallest = std::numeric_limits<float>::min();
  size_t i = 0;
  bool z = true, f = true;
#if defined(__SSE2__)
  const __m128 by = _mm_set1_ps(fade), smallest = _mm_set1_ps(kSmallest), nothing = _mm_setzero_ps(),
               top = _mm_set1_ps(faint);
  __m128 zeros = _mm_castsi128_ps(_mm_set1_epi32(-1)), faints = zeros;
  for (; i + 4 <= count; i += 4) {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(v + i), by);
    x = _mm_and_ps(x, _mm_cmpnlt_ps(x, smallest));
    _mm_storeu_ps(v + i, x);
    zeros = _mm_and_ps(zeros, _mm_cmpeq_ps(x, nothing));
    faints = _mm_and_ps(faints, _mm_and_ps(_mm_cmpge_ps(x, nothing), _mm_cmplt_ps(x, top)));
  }
  z = _mm_movemask_ps(zeros) == 0xF;
  f = _mm_movemask_ps(faints) == 0xF;
#endif
  for (; i < count; ++i) {
    v[i] *= fade;
    if (v[i] < kSmallest) v[i] = 0;
    z &= v[i] == 0;
    f &= v[i] >= 0 && v[i] < faint;
  }
  zero = z;
  faintAll = f;
}

void GonioGlowImage::Resize(int side) {
  side = std::clamp(side, 32, 512);
  if (side == size) return;
  size = side;
  const auto n = static_cast<size_t>(side) * static_cast<size_t>(side);
  energy.assign(n, 0.0f);
  hotEnergy.assign(n, 0.0f);
  pixels.assign(n * 4, 0);
  ForgetKept();
  recreate = true;
  ++version;
}

void GonioGlowImage::ForgetKept() {
  zeroRows.clear();
  pixelsHold = false;
}

namespace {

void Deposit(std::vector<float>& steady, std::vector<float>& hot, int size, int x, int y, float amount, float h) {
  if (x < 0 || y < 0 || x >= size || y >= size) return;
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x);
  steady[i] = std::min(steady[i] + amount * (1 - h), 2.0f);
  hot[i] = std::min(hot[i] + amount * h, 2.0f);
}

}  // namespace

void GonioGlowImage::Splat(float x, float y, float amount, float hot) {
  const float x0 = std::floor(x), y0 = std::floor(y);
  const float fx = x - x0, fy = y - y0;
  // Far outside the picture the integer conversion would overflow; nothing lands there anyway.
  if (!(x0 > -4 && y0 > -4 && x0 < size + 4.0f && y0 < size + 4.0f)) return;
  const int X = static_cast<int>(x0), Y = static_cast<int>(y0);
  for (int row : {Y, Y + 1})
    if (row >= 0 && static_cast<size_t>(row) < zeroRows.size()) zeroRows[static_cast<size_t>(row)] = 0;
  Deposit(energy, hotEnergy, size, X, Y, amount * (1 - fx) * (1 - fy), hot);
  Deposit(energy, hotEnergy, size, X + 1, Y, amount * fx * (1 - fy), hot);
  Deposit(energy, hotEnergy, size, X, Y + 1, amount * (1 - fx) * fy, hot);
  Deposit(energy, hotEnergy, size, X + 1, Y + 1, amount * fx * fy, hot);
}

void GonioGlowImage::Update(const std::vector<float>& frame, float zoom, double dt, double persistence) {
  if (size <= 0) return;
  // Nothing to fade and nothing to add: the layers stay as they are.
  const bool held = pixelsHold && blur == heldBlur && glowColour == heldGlow && hotColour == heldHot;
  if (frame.size() < 2 && !(dt > 0)) {
    if (!held) Recolour();
    return;
  }
  const auto fade = static_cast<float>(std::exp(-std::max(dt, 0.0) / std::max(persistence, 0.05)));
  // Rows found all 0 stay 0 as they fade, until light lands on them (Splat notes where): a
  // silence lights the centre alone.
  const auto side = static_cast<size_t>(size);
  if (zeroRows.size() != side || !(fade >= 0 && fade <= 1)) zeroRows.assign(side, 0);
  // Whether the layers come out as they went in, by the lit rows before and after: a picture that
  // does (a silence's dot, lit again as it fades) colours as it did. One lit in more than a
  // quarter of its rows is taken to change, as a picture of music does: copying them would cost
  // more than it could spare.
  size_t lit = 0;
  for (uint8_t zero : zeroRows) lit += zero == 0;
  bool same = held && lit * 4 <= side;
  restRows.clear();
  restRowIndex.clear();
  for (size_t y = 0; y < side; ++y) {
    if (zeroRows[y]) continue;
    float* steady = &energy[y * side];
    float* hot = &hotEnergy[y * side];
    if (same) {
      restRowIndex.push_back(y);
      restRows.insert(restRows.end(), steady, steady + side);
      restRows.insert(restRows.end(), hot, hot + side);
    }
    bool steadyZero, hotZero, faint;
    FadeRow(steady, side, fade, 0, steadyZero, faint);
    FadeRow(hot, side, fade, 0, hotZero, faint);
    zeroRows[y] = steadyZero && hotZero;
  }
  const size_t n = frame.size() / 2;
  if (n > 0) {
    double p = 0;
    for (size_t i = 0; i < n; ++i) {
      const double L = frame[2 * i], R = frame[2 * i + 1];
      p += (L * L + R * R) / 2;
    }
    p /= static_cast<double>(n);
    meanPower = meanPower <= 0 ? p : meanPower + (p - meanPower) * (1 - std::exp(-std::max(dt, 0.0) / 3));
    const double w = std::clamp(600.0 / static_cast<double>(n), 0.15, 1.0);
    const double c = size * 0.5;
    const double k = (size * 0.5 - 3.0 * size / 220.0) * 0.5 * zoom;
    const double rms = std::sqrt(std::max(meanPower, 1e-12));
    double prevX = -1, prevY = 0;
    for (size_t i = 0; i < n; ++i) {
      const double L = frame[2 * i], R = frame[2 * i + 1];
      const double F = std::max(std::fabs(L), std::fabs(R));
      const double G = F > 1e-6 ? 20 * std::log10(F / rms) : -100.0;
      const auto h = static_cast<float>(std::clamp((G - 5) / 6, 0.0, 1.0));
      const double x = c + (R - L) * k, y = c - (L + R) * k;
      Splat(static_cast<float>(x), static_cast<float>(y), static_cast<float>(0.2 * w), h);
      if (prevX >= 0) {
        const double D = std::hypot(x - prevX, y - prevY);
        const int m = D < 0.06 * size ? static_cast<int>(D) : 0;
        for (int q = 1; q < m; ++q) {
          const double t = static_cast<double>(q) / m;
          Splat(static_cast<float>(prevX + (x - prevX) * t), static_cast<float>(prevY + (y - prevY) * t),
                static_cast<float>(t * 0.03 * w), h);
        }
      }
      prevX = x;
      prevY = y;
    }
  }
  // A row lit before is compared with its copy, one lit since with nothing.
  for (size_t y = 0, k = 0; y < side && same; ++y) {
    const float* steady = &energy[y * side];
    const float* hot = &hotEnergy[y * side];
    if (k < restRowIndex.size() && restRowIndex[k] == y) {
      const float* was = &restRows[2 * k * side];
      same = std::memcmp(steady, was, side * sizeof(float)) == 0 && std::memcmp(hot, was + side, side * sizeof(float)) == 0;
      ++k;
    } else if (!zeroRows[y]) {
      const auto zero = [](float v) { return v == 0 && !std::signbit(v); };
      same = std::all_of(steady, steady + side, zero) && std::all_of(hot, hot + side, zero);
    }
  }
  if (!same) Recolour();
}

void GonioGlowImage::Recolour() {
  if (size <= 0) return;
  ++coloured;
  // The version moves only with the pixels: a glow left alone (silence holds one dot) keeps it.
  bool changed = false;
  const int level = std::clamp(blur, 0, 4);
  const double k = kBlurStrength[level], z = kBlurSize[level];
  const size_t n = energy.size();
  if (level > 0) {
    int base = size / 56;
    if (base < 3) base = 2;
    const int r = std::max(static_cast<int>(std::lround(base * z)), 1);
    blurSteady = energy;
    blurHot = hotEnergy;
    GlowBlur(blurSteady, size, size, r, r);
    GlowBlur(blurHot, size, size, r, r);
  }
  const double c1[3] = {static_cast<double>(glowColour.r), static_cast<double>(glowColour.g),
                        static_cast<double>(glowColour.b)};
  const double c2[3] = {static_cast<double>(hotColour.r), static_cast<double>(hotColour.g),
                        static_cast<double>(hotColour.b)};
  for (size_t i = 0; i < n; ++i) {
    const double A = energy[i] + (level > 0 ? 1.1 * k * blurSteady[i] : 0.0);
    const double B = hotEnergy[i] + (level > 0 ? 1.6 * k * blurHot[i] : 0.0);
    uint8_t* px = &pixels[4 * i];
    // No light at all: every channel is 1 - e^0 = 0, transparent without three exponentials.
    if (A == 0 && B == 0) {
      changed |= px[3] != 0;
      px[3] = 0;
      continue;
    }
    const double white = std::max(A + B - 1.2, 0.0) * 0.25;
    double v[3];
    double D = 0;
    for (int ch = 0; ch < 3; ++ch) {
      v[ch] = 1 - std::exp(-1.4 * (white + (A * c1[ch] + B * c2[ch]) / 255));
      D = std::max(D, v[ch]);
    }
    if (D < 1.0 / 255) {
      changed |= px[3] != 0;
      px[3] = 0;
      continue;
    }
    uint8_t lit[4];
    for (int ch = 0; ch < 3; ++ch) lit[ch] = static_cast<uint8_t>(std::clamp(v[ch] / D * 255, 0.0, 255.0));
    lit[3] = static_cast<uint8_t>(std::clamp(D * 255, 0.0, 255.0));
    changed |= std::memcmp(px, lit, 4) != 0;
    std::memcpy(px, lit, 4);
  }
  if (changed) ++version;
  pixelsHold = true;
  heldBlur = blur;
  heldGlow = glowColour;
  heldHot = hotColour;
}

float GonioAutoGain(const std::vector<std::vector<float>>& frames) {
  // No value above 1e-5 (a silence): no percentile is either, and the gain is 16.
  const auto quiet = [](float v) { return std::fabs(v) <= 1e-5f; };
  if (std::all_of(frames.begin(), frames.end(), [&](const std::vector<float>& f) {
        return f.size() < 2 || std::all_of(f.begin(), f.begin() + static_cast<ptrdiff_t>(f.size() / 2 * 2), quiet);
      }))
    return 16;
  std::vector<float> values;
  size_t total = 0;
  for (const auto& f : frames) total += f.size() >= 2 ? f.size() / 2 : 0;
  values.reserve(total);
  for (const auto& f : frames) {
    if (f.size() < 2) continue;
    for (size_t i = 0; i + 1 < f.size(); i += 2) values.push_back(std::max(std::fabs(f[i]), std::fabs(f[i + 1])));
  }
  if (values.empty()) return 16;
  const size_t count = values.size();
  const size_t rank = std::min(count - 1, static_cast<size_t>(0.98 * static_cast<double>(count)));
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(rank), values.end());
  const float q = values[rank];
  return std::clamp(q > 1e-5f ? 0.85f / q : 16.0f, 1.0f, 16.0f);
}

}  // namespace spectrum_ui

// The spectrogram and stereo spectrum pictures and the colour routines they share.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dorvish/pictures.h"

namespace spectrum_ui {

const ColourStop VisibleLightStops[8] = {
    {20, RgbOf(0xE83A40)},   {60, RgbOf(0xFF703E)},   {150, RgbOf(0xFFAA34)},  {350, RgbOf(0xF2DE40)},
    {800, RgbOf(0x74E45C)},  {2500, RgbOf(0x40D2DE)}, {6000, RgbOf(0x548CFF)}, {20000, RgbOf(0xBC6CFF)},
};
const double kSgramContrastPower[4] = {0.75, 1.0, 1.6, 2.4};
const double kSgramSeconds[4] = {5, 10, 20, 60};
const int kSgramChannel[5] = {2, 3, 0, 1, 4};
const double kStereoPersistSeconds[3] = {0.25, 0.7, 2.0};
const int StereoDisplaySpeed[4] = {3, 0, 1, 2};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

namespace {

uint8_t Component(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Writes an opaque pixel; whether it was another colour before.
bool Put(uint8_t* px, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t c[4] = {r, g, b, 255};
  const bool changed = std::memcmp(px, c, 4) != 0;
  std::memcpy(px, c, 4);
  return changed;
}

double Lerp(uint8_t a, uint8_t b, double t) { return a + (static_cast<double>(b) - a) * t; }

// 256 entries between stops at positions 0..1: entry i takes the first stop after the first
// at or above i / 255 and the one before it.
std::vector<Rgb> Stops256(const ColourStop* stops, int count) {
  std::vector<Rgb> out(256);
  for (int i = 0; i < 256; ++i) {
    const double f = i / 255.0;
    int j = count - 1;
    for (int k = 1; k < count; ++k) {
      if (stops[k].at >= f) {
        j = k;
        break;
      }
    }
    const double t = std::clamp((f - stops[j - 1].at) / std::max(stops[j].at - stops[j - 1].at, 1e-6), 0.0, 1.0);
    const Rgb a = stops[j - 1].colour, b = stops[j].colour;
    out[static_cast<size_t>(i)] = Rgb{static_cast<uint8_t>(Lerp(a.r, b.r, t)), static_cast<uint8_t>(Lerp(a.g, b.g, t)),
                                      static_cast<uint8_t>(Lerp(a.b, b.b, t))};
  }
  return out;
}

}  // namespace

std::vector<Rgb> VisibleLightRows(int rows, double topHz, bool anchored) {
  std::vector<Rgb> out(static_cast<size_t>(std::max(rows, 0)));
  static constexpr double kAt[4] = {0, 0.4, 0.75, 1}, kHz[4] = {20, 100, 1000, 10000};
  for (int i = 0; i < rows; ++i) {
    const double q = 1 - (i + 0.5) / rows;
    double f;
    if (!anchored) {
      f = 20 * std::pow(topHz / 20, q);
    } else {
      const int seg = q <= 0.4 ? 0 : (q > 0.75 ? 2 : 1);
      f = kHz[seg] * std::pow(kHz[seg + 1] / kHz[seg], (q - kAt[seg]) / (kAt[seg + 1] - kAt[seg]));
    }
    Rgb c;
    if (f <= 20) {
      c = VisibleLightStops[0].colour;
    } else if (f >= 20000) {
      c = VisibleLightStops[7].colour;
    } else {
      int k = 6;
      for (int s = 0; s < 7; ++s) {
        if (f <= VisibleLightStops[s + 1].at) {
          k = s;
          break;
        }
      }
      const ColourStop &a = VisibleLightStops[k], &b = VisibleLightStops[k + 1];
      const double t = std::log(f / a.at) / std::log(b.at / a.at);
      c = Rgb{Component(Lerp(a.colour.r, b.colour.r, t)), Component(Lerp(a.colour.g, b.colour.g, t)),
              Component(Lerp(a.colour.b, b.colour.b, t))};
    }
    out[static_cast<size_t>(i)] = c;
  }
  return out;
}

std::vector<Rgb> SpectrogramPalette(PaletteView colours, bool vintage) {
  if (vintage) {
    static const ColourStop kVintage[6] = {{0.0, RgbOf(0x060503)},  {0.35, RgbOf(0x221003)}, {0.6, RgbOf(0x96420A)},
                                           {0.8, RgbOf(0xFF9224)},  {0.93, RgbOf(0xFFCE68)}, {1.0, RgbOf(0xFFF6D2)}};
    return Stops256(kVintage, 6);
  }
  const ColourStop modern[7] = {{0.0, RgbOf(0x0E0F12)}, {0.3, RgbOf(0x12141A)}, {0.5, colours[15]}, {0.61, colours[16]},
                                {0.72, colours[17]},    {0.88, colours[18]},    {1.0, colours[19]}};
  return Stops256(modern, 7);
}

std::vector<Rgb> StereoCloudPalette() {
  static const ColourStop kStops[5] = {{0.0, RgbOf(0x040A06)}, {0.3, RgbOf(0x0A2814)}, {0.6, RgbOf(0x28964B)},
                                       {0.85, RgbOf(0x6EFF96)}, {1.0, RgbOf(0xE1FFE6)}};
  return Stops256(kStops, 5);
}

// --- Spectrogram -------------------------------------------------------------------------

void SpectrogramImage::Resize(int c, int r) {
  c = std::clamp(c, 2, 2048);
  r = std::clamp(r, 2, 2048);
  if (c == columns && r == rows) return;
  columns = c;
  rows = r;
  writeColumn = 0;
  clock = 0;
  const auto n = static_cast<size_t>(c) * static_cast<size_t>(r);
  values.assign(n, -400.0f);
  columnOffset.assign(static_cast<size_t>(c), 0.0f);
  columnVersion.assign(static_cast<size_t>(c), 0);
  darkColumns = c;
  pixels.assign(n * 4, 0);
  RecolourAll();
  recreate = true;
}

void SpectrogramImage::ForgetKept() {
  row.clear();
  rowFrom[0].clear();
  rowFrom[1].clear();
  rowChannel = -1;
}

void SpectrogramImage::SetTint(const std::vector<Rgb>& t) {
  if (t == tint) return;
  tint = t;
  RecolourAll();
}

void SpectrogramImage::RecolourAll() {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) Colour(y, x);
}

void SpectrogramImage::Colour(int row, int column) {
  ++version;
  columnVersion[static_cast<size_t>(column)] = version;
  const size_t i = static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
  const double v = values[i];
  const double x = (v + columnOffset[static_cast<size_t>(column)] - floorDb) / std::max(topDb - floorDb, 1.0);
  // Below the floor (most of a picture of a few tones) the power of 0 is 0 without computing it.
  const double t = x <= 0 && contrast > 0
                       ? 0.0
                       : std::min(0.8 * std::pow(std::clamp(x, 0.0, 1.0) / 0.8, static_cast<double>(contrast)), 1.0);
  uint8_t* px = &pixels[4 * i];
  if (tint.size() == static_cast<size_t>(rows)) {
    const Rgb tc = tint[static_cast<size_t>(row)];
    const double m = std::clamp((t - 0.25) / 0.75, 0.0, 1.0);
    const double e = m * m * (3 - 2 * m);
    const double wh = std::max(m - 0.85, 0.0) / 0.15 * 0.45;
    px[0] = Component(wh * e * (255 - tc.r) + (tc.r - 14.0) * e + 14);
    px[1] = Component(wh * e * (255 - tc.g) + (tc.g - 15.0) * e + 15);
    px[2] = Component(wh * e * (255 - tc.b) + (tc.b - 18.0) * e + 18);
  } else {
    const Rgb c = palette[std::clamp(static_cast<int>(std::lround(t * 255)), 0, 255)];
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
  }
  px[3] = 255;
}

// --- Stereo spectrum ---------------------------------------------------------------------

void StereoCloudImage::Resize(int w, int h) {
  w = std::clamp(w, 2, 512);
  h = std::clamp(h, 2, 1024);
  if (w == width && h == height) return;
  width = w;
  height = h;
  const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
  energy.assign(n, 0.0f);
  hotEnergy.assign(n, 0.0f);
  rowPower.assign(static_cast<size_t>(h), 0.0);
  lastPos.assign(static_cast<size_t>(h), -1.0f);
  pixels.assign(n * 4, 0);
  ForgetKept();
  Recolour();
  recreate = true;
}

void StereoCloudImage::SetGlow(bool glow, Rgb steady, Rgb transient) {
  if (glow == glowStyle && steady == glowColour && transient == hotColour) return;
  const bool changed = glow != glowStyle;
  glowStyle = glow;
  glowColour = steady;
  hotColour = transient;
  if (changed) {
    std::fill(energy.begin(), energy.end(), 0.0f);
    std::fill(hotEnergy.begin(), hotEnergy.end(), 0.0f);
    std::fill(rowPower.begin(), rowPower.end(), 0.0);
    zeroRows.clear();
    reference = -200;
  }
  Recolour();
}

namespace {

double Floored(float db) { return std::max(static_cast<double>(db), -200.0); }

const GlowRamp* StereoRamps();  // the glow colour curves over the dark base 14, 15, 18
float FaintLight(double k);     // light below which a row shows dark everywhere, for blur strength k


// Position across the picture: the pan of the amplitudes bent by ^0.54, 0 full left.
double StereoX(float left, float right, int width) {
  const double aL = std::pow(10.0, Floored(left) / 20), aR = std::pow(10.0, Floored(right) / 20);
  const double pan = std::clamp((aR - aL) / (aR + aL), -1.0, 1.0);
  const double q = (pan < 0 ? -1.0 : pan > 0 ? 1.0 : 0.0) * std::pow(std::fabs(pan), 0.54);
  return (q + 1) / 2 * (width - 1);
}

uint32_t Next(uint32_t s) { return s * 1664525u + 1013904223u; }
double Uniform(uint32_t s) { return (s >> 8) * (1.0 / 16777216.0); }

}  // namespace

bool StereoCloudImage::RowLevels(const std::vector<float>& left, const std::vector<float>& right, double dt) {
  // Curves that stand still (a silence, a steady tone) give the levels they gave, kept with them.
  const bool same = levels.size() == static_cast<size_t>(height) && SameBits(left, levelsFrom[0]) &&
                    SameBits(right, levelsFrom[1]);
  if (!same) {
    levels.resize(static_cast<size_t>(height));
    levelPower.resize(static_cast<size_t>(height));
    levelsTop = -1e300;
    for (int i = 0; i < height; ++i) {
      const auto ui = static_cast<size_t>(i);
      const double L = Floored(left[ui]), R = Floored(right[ui]);
      levels[ui] = 10 * std::log10(std::pow(10.0, L / 10) + std::pow(10.0, R / 10) + 1e-30);
      levelPower[ui] = std::pow(10.0, levels[ui] / 10);
      levelsTop = std::max(levelsTop, levels[ui]);
    }
    levelsFrom[0] = left;
    levelsFrom[1] = right;
  }
  const double M = levelsTop;
  reference = M > reference ? M : std::max(reference - 6 * dt, M);
  return same;
}

void StereoCloudImage::ForgetKept() {
  levels.clear();
  levelPower.clear();
  levelsFrom[0].clear();
  levelsFrom[1].clear();
  darkRows.clear();
  zeroRows.clear();
  faintRowsKnown = false;
  marks.clear();
  energyRests = false;
  pixelsHold = false;
}

void StereoCloudImage::Update(const std::vector<float>& left, const std::vector<float>& right, double range,
                              double dt, double persistence) {
  if (width <= 0 || left.size() < static_cast<size_t>(height) || right.size() < static_cast<size_t>(height)) return;
  if (glowStyle) {
    UpdateGlow(left, right, range, dt, persistence);
    return;
  }
  const auto fade = static_cast<float>(std::exp(-std::max(dt, 0.0) / std::max(persistence, 0.05)));
  const double sigma = std::max(std::max(width / 40.0, 1.2) * thickness, 0.6);
  static constexpr double kEdge[5] = {4, 2, 1, 1, 1};
  const double e = kEdge[std::clamp(blur, 0, 4)];
  const bool sameCurves = RowLevels(left, right, dt);
  const std::vector<double>& level = levels;
  range = std::max(range, 6.0);
  const auto n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The marks of the rows, each pixel's brightest (0 where none lands), from the curves and what
  // places them: the same again while those stand still.
  const double placed[6] = {reference, range, sigma, e, static_cast<double>(width), static_cast<double>(height)};
  const bool sameMarks = sameCurves && marks.size() == n && std::equal(placed, placed + 6, restMarks);
  // Marks laid on a picture that the last update left as it was (and no one changed since): each
  // pixel then holds its mark or nothing, and a fade (of any length) followed by the same marks
  // leaves it so.
  if (sameMarks && energyRests && SameBits(energy, restEnergy)) {
    if (!pixelsHold) Recolour();
    return;
  }
  if (!sameMarks) {
    std::copy(placed, placed + 6, restMarks);
    marks.assign(n, 0.0f);
    for (int i = 0; i < height; ++i) {
      const double J = std::clamp((level[static_cast<size_t>(i)] - reference + range) / range, 0.0, 1.0);
      if (J == 0) continue;
      const double x = StereoX(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)], width);
      const int from = std::max(static_cast<int>(std::floor(x - 3 * sigma)), 0);
      const int to = std::min(static_cast<int>(std::ceil(x + 3 * sigma)), width - 1);
      float* row = &marks[static_cast<size_t>(height - 1 - i) * static_cast<size_t>(width)];
      for (int c = from; c <= to; ++c)
        row[c] = static_cast<float>(std::exp(-std::pow((c - x) * (c - x) / (2 * sigma * sigma), e)) * J);
    }
  }
  restEnergy = energy;
  FadeGlow(energy, fade);
  // The light is never below 0, so a mark of 0 leaves a pixel as it is.
  for (size_t i = 0; i < n; ++i) energy[i] = std::max(energy[i], marks[i]);
  // A fade that takes something from every lit pixel: a picture it left as it was holds only
  // its marks (a fade within a hair of 1, two updates at once, might leave light it should take).
  // Without the blur each pixel's colour is that of its own light: only those whose light
  // changed (a fading tail, a mark) are coloured again.
  if (blur == 3 || blur == 4 || !pixelsHold || pixels.size() < n * 4) {
    const bool same = SameBits(energy, restEnergy);
    energyRests = same && fade < 0.999f;
    if (!same || !pixelsHold) Recolour();
    return;
  }
  const bool tinted = tint.size() == static_cast<size_t>(height);
  bool same = true, changed = false;
  for (size_t i = 0; i < n; ++i) {
    if (energy[i] == restEnergy[i]) continue;
    same = false;
    const Rgb c = ClassicColour(i, energy[i], tinted);
    changed |= Put(&pixels[4 * i], c.r, c.g, c.b);
  }
  if (changed) ++version;
  energyRests = same && fade < 0.999f;
}

void StereoCloudImage::UpdateGlow(const std::vector<float>& left, const std::vector<float>& right, double range,
                                  double dt, double persistence) {
  if (width <= 0 || left.size() < static_cast<size_t>(height) || right.size() < static_cast<size_t>(height)) return;
  const auto fade = static_cast<float>(std::exp(-std::max(dt, 0.0) / std::max(0.6 * persistence, 0.05)));
  // Rows found all 0 stay 0 as they fade (0 times any fade of 0..1), until light is added:
  // most rows of a few steady tones, which cost nothing then.
  const auto h = static_cast<size_t>(height), w = static_cast<size_t>(width);
  if (zeroRows.size() != h || !(fade >= 0 && fade <= 1)) zeroRows.assign(h, 0);
  faintRows.resize(h);
  const float faint = FaintLight(kBlurStrength[std::clamp(blur, 0, 4)]);
  bool lit = false;  // whether the layers may change: a row to fade or light to add
  for (size_t row = 0; row < h; ++row) {
    if (zeroRows[row]) {
      faintRows[row] = 1;
      continue;
    }
    lit = true;
    bool zero, hotZero, dim, hotDim;
    FadeRow(&energy[row * w], w, fade, faint, zero, dim);
    FadeRow(&hotEnergy[row * w], w, fade, faint, hotZero, hotDim);
    zeroRows[row] = zero && hotZero;
    faintRows[row] = dim && hotDim;
  }
  RowLevels(left, right, dt);
  const std::vector<double>& level = levels;
  range = std::max(range, 6.0);
  const double a = 1 - std::exp(-std::max(dt, 0.0) / 3);
  const double Jw = std::max(width / 60.0, 1.5);
  for (int i = 0; i < height; ++i) {
    const size_t ui = static_cast<size_t>(i);
    const size_t rowStart = static_cast<size_t>(height - 1 - i) * static_cast<size_t>(width);
    const double P = levelPower[ui];
    rowPower[ui] = rowPower[ui] <= 0 ? P : rowPower[ui] + (P - rowPower[ui]) * a;
    // A row below -150 dB, where no audio reaches, leaves no dots: a silence lies at the floor in
    // every row, and once the reference has sunk to it, dots scattered anew every frame would
    // keep the picture moving for as long as the silence lasts (the classic line stays still).
    const double J = level[ui] < -150 ? 0.0 : std::clamp((level[ui] - reference + range) / range, 0.0, 1.0);
    if (J == 0) {
      lastPos[ui] = -1;
      continue;
    }
    lit = true;
    zeroRows[static_cast<size_t>(height - 1 - i)] = faintRows[static_cast<size_t>(height - 1 - i)] = 0;
    const double tr = std::clamp((level[ui] - 10 * std::log10(rowPower[ui] + 1e-30) - 3) / 6, 0.0, 1.0);
    const double x = StereoX(left[ui], right[ui], width);
    const double prev = lastPos[ui];
    lastPos[ui] = static_cast<float>(x);
    const double motion = (prev >= 0 ? prev : x) - x;
    seed = Next(seed);
    const int dots = static_cast<int>(3 * J * J + Uniform(seed)) + 1;
    uint32_t s = seed;
    auto add = [&](int column, double amount) {
      float& steady = energy[rowStart + static_cast<size_t>(column)];
      float& hot = hotEnergy[rowStart + static_cast<size_t>(column)];
      steady = std::min(static_cast<float>(steady + amount * (1 - tr)), 1.5f);
      hot = std::min(static_cast<float>(hot + amount * tr), 1.5f);
    };
    for (int dot = 0; dot < dots; ++dot) {
      uint32_t r[6];
      r[0] = s;
      for (int k = 1; k <= 5; ++k) r[k] = Next(r[k - 1]);
      const double d = (Uniform(r[4]) - 0.5) * 2 * Jw + motion;
      const int N = std::min(static_cast<int>(std::fabs(d)) + 1, width / 4);
      const double V = (0.45 + 0.55 * Uniform(r[5])) * J;
      const long X = std::lround((Uniform(r[1]) + Uniform(r[2]) + Uniform(r[3]) - 1.5) * 1.6 * Jw + x);
      if (X >= 0 && X < width) {
        add(static_cast<int>(X), 0.32 * V);
        for (int k = 1; k <= N; ++k) {
          const long c = d < 0 ? X - k : X + k;
          if (c < 0 || c >= width) break;
          const double wk = (1 - static_cast<double>(k) / (N + 1)) * (1 - static_cast<double>(k) / (N + 1)) * 0.12 * V;
          add(static_cast<int>(c), wk);
        }
      }
      s = r[5];
    }
    seed = s;
  }
  // Layers all 0 that stayed so colour as they did.
  if (!lit && pixelsHold) return;
  faintRowsKnown = true;
  Recolour();
}

void StereoCloudImage::Recolour() {
  if (glowStyle) {
    RecolourGlow();
    return;
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels.size() < n * 4) return;
  ++coloured;
  bool changed = false;
  darkRows.clear();
  // The blurred copy and the brighter of it and the picture go in the kept scratch buffers.
  const float* source = energy.data();
  if (blur == 3 || blur == 4) {
    blurHot = energy;
    const int r = blur == 3 ? 1 : 2;
    const float k = blur == 3 ? 1.35f : 1.8f;
    GlowBlur(blurHot, width, height, r, r);
    blurSteady.resize(n);
    for (size_t i = 0; i < n; ++i) blurSteady[i] = std::max(blurHot[i] * k, energy[i]);
    source = blurSteady.data();
  }
  const bool tinted = tint.size() == static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) {
    const Rgb c = ClassicColour(i, source[i], tinted);
    changed |= Put(&pixels[4 * i], c.r, c.g, c.b);
  }
  if (changed) ++version;
  pixelsHold = true;
}

Rgb StereoCloudImage::ClassicColour(size_t i, float light, bool tinted) const {
  if (!tinted) return palette[std::clamp(static_cast<int>(std::lround(light * 255.0)), 0, 255)];
  const Rgb tc = tint[i / static_cast<size_t>(width)];
  const double f = std::clamp(static_cast<double>(light), 0.0, 1.0);
  const double hv = std::pow(f, 0.8), wh = std::max(f - 0.8, 0.0) / 0.2 * 0.4;
  return Rgb{Component(wh * (255 - tc.r) + hv * (tc.r - 14.0) + 14), Component(wh * (255 - tc.g) + hv * (tc.g - 15.0) + 15),
             Component(wh * (255 - tc.b) + hv * (tc.b - 18.0) + 18)};
}

GlowRamp::GlowRamp(double b) : base(b) {
  // Byte k begins where the true curve b + (255 - b)(1 - e^-y) reaches k. Computed in doubles
  // the curve is off by less than 1e-12 (a few units in the last place of 255), so away from
  // the band where it lies within kMargin of k the truncated byte is k for certain; inside
  // the band the byte is left to the exponential.
  constexpr double kMargin = 1e-9;
  const double span = 255 - b;
  auto where = [&](double value) {
    const double rest = 1 - (value - b) / span;  // e^-y at that value
    return rest > 0 ? -std::log(rest) : std::numeric_limits<double>::infinity();
  };
  at[0] = -std::numeric_limits<double>::infinity();
  until[0] = at[0];
  for (int k = 1; k <= 255; ++k) {
    at[k] = where(k - kMargin);
    until[k] = where(k + kMargin);
  }
  at[256] = std::numeric_limits<double>::infinity();
  zero = Exact(0);
  belowFirst = at[zero + 1];
  int k = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double edge = i * (kTop / kSteps);
    while (at[k + 1] <= edge) ++k;
    first[i] = static_cast<uint8_t>(k);
  }
}

namespace {

// Whether every value of the row lies in 0 <= v < faint (NaN does not).
bool Faint(const float* v, size_t count, float faint) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(faint);
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    all = _mm_and_ps(all, _mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(x, top)));
    if ((i & 63) == 60 && _mm_movemask_ps(all) != 0xF) return false;
  }
  if (_mm_movemask_ps(all) != 0xF) return false;
#endif
  for (; i < count; ++i)
    if (!(v[i] >= 0 && v[i] < faint)) return false;
  return true;
}

const GlowRamp* StereoRamps() {
  static const GlowRamp kRamps[3] = {GlowRamp(14), GlowRamp(15), GlowRamp(18)};
  return kRamps;
}

float FaintLight(double k) {
  // A row whose every layer stays below this is dark in every pixel: there o + u is at most
  // (2 + 4k) times it, far under the 1.2 where white begins, so each channel's y = 1.4 (o a1 +
  // u a2) / 255 is at most 1.4 (o + u), half the light of the ramps' first step. Most rows of a
  // picture that is left to fade hold only such light, and a dark row written once stays so.
  const GlowRamp* ramps = StereoRamps();
  static const double kFirstStep = std::min({ramps[0].DarkBelow(), ramps[1].DarkBelow(), ramps[2].DarkBelow()});
  return static_cast<float>(kFirstStep / (2 * 1.4 * (2 + 4 * k)));
}

}  // namespace

uint8_t GlowRamp::Exact(double y) const {
  const double v = 1 - std::exp(-y);
  return Component(255 * v + (1 - v) * base);
}

void StereoCloudImage::RecolourGlow() {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels.size() < n * 4) return;
  ++coloured;
  const int level = std::clamp(blur, 0, 4);
  const double k = kBlurStrength[level], z = kBlurSize[level];
  if (level > 0) {
    blurSteady = energy;
    blurHot = hotEnergy;
    int base = width / 28;
    if (base < 3) base = 2;
    const int rx = std::max(static_cast<int>(std::lround(base * z)), 1);
    const int ry = std::max(static_cast<int>(std::lround(2 * z)), 1);
    GlowBlur(blurSteady, width, height, rx, ry);
    GlowBlur(blurHot, width, height, rx, ry);
  }
  const bool tinted = tint.size() == static_cast<size_t>(height);
  const GlowRamp* kRamps = StereoRamps();
  const auto w = static_cast<size_t>(width);
  // An unlit pixel (no light of its own and none blurred onto it) takes every channel at y = 0.
  const uint8_t dark[3] = {kRamps[0](0), kRamps[1](0), kRamps[2](0)};
  const float faint = FaintLight(k);
  if (darkRows.size() != static_cast<size_t>(height)) darkRows.assign(static_cast<size_t>(height), 0);
  // Update has just found which rows of the layers are faint; anyone else's recolouring looks.
  const bool known = faintRowsKnown && faintRows.size() == static_cast<size_t>(height);
  faintRowsKnown = false;
  bool changed = false;
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    const size_t at = row * w;
    const bool layersFaint = known ? faintRows[row] != 0 : Faint(&energy[at], w, faint) && Faint(&hotEnergy[at], w, faint);
    if (layersFaint && (level == 0 || (Faint(&blurSteady[at], w, faint) && Faint(&blurHot[at], w, faint)))) {
      if (!darkRows[row]) {
        for (uint8_t* px = pixels.data() + 4 * at; px != pixels.data() + 4 * (at + w); px += 4)
          changed |= Put(px, dark[0], dark[1], dark[2]);
        darkRows[row] = 1;
      }
      continue;
    }
    darkRows[row] = 0;
    const Rgb c1 = tinted ? tint[row] : glowColour;
    const Rgb c2 = tinted ? RgbOf(0xFFFFFF) : hotColour;
    const double a1[3] = {static_cast<double>(c1.r), static_cast<double>(c1.g), static_cast<double>(c1.b)};
    const double a2[3] = {static_cast<double>(c2.r), static_cast<double>(c2.g), static_cast<double>(c2.b)};
    for (size_t i = row * w; i < row * w + w; ++i) {
      const double A = level > 0 ? blurSteady[i] : 0.0f, B = level > 0 ? blurHot[i] : 0.0f;
      if (A == 0 && B == 0 && energy[i] == 0 && hotEnergy[i] == 0) {
        changed |= Put(&pixels[4 * i], dark[0], dark[1], dark[2]);
        continue;
      }
      const double o = 1.8 * k * A + energy[i];
      const double u = 2.2 * k * B + hotEnergy[i];
      const double white = std::max(o + u - 1.2, 0.0) * 0.25;
      uint8_t c[3];
      for (int ch = 0; ch < 3; ++ch) c[ch] = kRamps[ch](1.4 * (white + (o * a1[ch] + u * a2[ch]) / 255));
      changed |= Put(&pixels[4 * i], c[0], c[1], c[2]);
    }
  }
  if (changed) ++version;
  pixelsHold = true;
}

}  // namespace spectrum_ui

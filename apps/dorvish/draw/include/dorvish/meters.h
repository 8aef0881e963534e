// KV Dorvish's meter modules in the modern look: LEVEL, GONIOMETER, OSCILLOSCOPE, SURROUND and
// PHASE CORRELATION, the bipolar meter strip they share, and the phase-history picture. Free
// functions over the canvas, the Model and the Layout, UI thread only; the only state they touch
// is the NanoVG image of a picture, which the picture record carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvish/draw.h"

namespace spectrum_ui {

// ---- meter strip

// A bipolar value -1..+1 as a bar from the centre with a marker; lies vertically when taller
// than wide. labels: three texts for -1, 0 and +1. Only the colour's r, g, b are used.
void MeterStrip(NVGcontext* vg, const Rect& r, double value, bool shown, NVGcolor colour, const char* const* labels);
// Position 0..1 of a strip value: 0 below -1, else (min(v, 1) + 1) / 2.
double StripPosition(double value);

// ---- LEVEL

struct LevelReadouts {
  double truePeak[2], rms[2], crest[2];
};
// RMS offset of "Level RMS": 3.0103 dB for "AES17 (+3 dB)", else 0.
double LevelRmsOffset(const double* params);
// "Level Range" clamped to 24..96.
double LevelRange(const double* params);
// Scale label step (5, 10 or 20 dB) for a range shown over len points with the given gap.
int LevelScaleStep(double range, float len, float gap);
// The modern crest colour: curve1 from 10, hold at 9, over at 8 and below, lerped between;
// grey (88, 91, 97) for a crest that is not finite.
NVGcolor LevelCrestColour(double crest, PaletteView colours);
void DrawLevelModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- GONIOMETER

struct GonioGeometry {
  Rect square;
  float cx = 0, cy = 0, r = 0;
};
// Strokes the polyline x0, y0, x1, y1, ... in pieces of a few dozen points that share their end
// points: a long, dense trace as one stroke makes the rasteriser sort thousands of crossing edges.
// Only for traces that do not run back over themselves far away: pieces overlap where they meet.
void StrokePolyline(NVGcontext* vg, const std::vector<float>& xy, NVGcolor colour, float width);
// The plot square inside the content rectangle c with the insets left, top, right, bottom.
GonioGeometry GonioSquare(const Rect& c, float left, float top, float right, float bottom);
void GonioGraticule(NVGcontext* vg, const GonioGeometry& g, NVGcolor line, NVGcolor text);
void GonioTraces(NVGcontext* vg, const Model& model, const GonioGeometry& g, NVGcolor trace, NVGcolor glow, float width,
                 float blur);
// How the traces are laid: k points per unit of signal (the zoom), dots or lines, the line
// width E and the glow width F for a blur. Every look draws its traces with it.
struct GonioTraceStyle {
  float k = 0;
  bool dots = false;
  float E = 0, F = 0;
};
GonioTraceStyle GonioTraceStyleOf(const Model& model, const GonioGeometry& g, float blur);
// How strongly frame i of n (1 the oldest, n the newest) of the goniometer's traces shows.
inline float GonioFrameStrength(size_t i, size_t n) {
  const float t = static_cast<float>(i) / static_cast<float>(n);
  return 0.88f * t * t + 0.12f;
}
// "-.-" invalid, "C" within +-0.25 dB (exclusive), else "L%.1f" / "R%.1f" limited to 9.9.
std::string BalanceText(double balanceDb, bool valid);
void DrawStereoModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- OSCILLOSCOPE

// The window ScopeTraces shows: start index, length and the span in milliseconds.
struct ScopeWindow {
  int start = 0, length = 0;
  double ms = 0;
  bool triggered = false;
  bool drawn = false;
};
// The window of the newest samples for "Scope Time" ms, with the rising-zero-crossing trigger
// searched backwards in x (the first series) when trigger is set.
ScopeWindow ScopeWindowOf(const std::vector<float>& x, size_t secondCount, double scopeMs, double sampleRate,
                          bool trigger);
// The two traces ScopeTraces strokes, as x, y pairs in plot, the second series' first; false
// (nothing to draw) without a window. triggered and ms as for ScopeTraces.
bool ScopeTracePoints(const Model& model, const Rect& plot, std::vector<float>& second, std::vector<float>& first,
                      bool& triggered, double& ms);
void ScopeTraces(NVGcontext* vg, const Model& model, const Rect& plot, NVGcolor first, NVGcolor second, NVGcolor glow,
                 float width, bool& triggered, double& ms);
// The modern status line: "%.0f MS" and the trigger and gain parts.
std::string ScopeStatus(double ms, bool triggerOn, bool triggered, double gain);
void DrawScopeModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- SURROUND

struct SurroundChannels {
  int format = 0;    // 1 5.1, 2 7.1, 3 7.1.4, else stereo
  int channels = 2;
  int pairs = 1;
  double peak[12], rms[12], truePeak[12];
  double pair[6];
  bool pairValid[6];
};
// The surround data of the Model, or its stereo meters when there are none.
SurroundChannels SurroundOf(const Model& model);
const char* SurroundFormatName(int format);
const char* SurroundPairName(int format, int pair);
// Pair columns for the inner width: 2 with at least two pairs and more than 420 points.
int SurroundPairColumns(int pairs, float innerWidth);
// "Level Range" as the surround floor, -96..-24.
double SurroundFloor(const double* params);
// Where the surround module's parts go in P for a side margin m and a bottom margin bm: the
// scale (floor lo, RMS offset, step), the pair block's columns, rows, height H and top pY,
// the bars' top and height mh, the name row Ly and the scale's x. Both looks share it.
struct SurroundPlaces {
  double lo, offset, step;
  float W;
  int columns, rows;
  float H, pY, top, mh, Ly, scaleX;
};
SurroundPlaces SurroundPlacesIn(const Rect& P, const SurroundChannels& s, const double* params, float m, float bm);
void DrawSurroundModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- PHASE CORRELATION

// The history picture: one column per band, one row per history row, newest at the top.
struct PhaseHistoryImage {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<uint8_t> pixels;  // RGBA, row-major, row 0 at the top
  int32_t texture = 0;
  void* textureContext = nullptr;

  void Resize(int columns, int rows);
  // Writes every pixel from the meter's history, coloured by PhaseColour over the background.
  void Fill(const spectrum::PhaseMeter& meter, PaletteView view, Rgb background);
};

Rgb PhaseColour(PaletteView view, float correlation);
// Brightness of a band or group from its level and the loudest band's level.
float PhaseBrightness(float level, float loudest);
struct PhaseGroups {
  std::array<float, 31> correlation{}, level{}, hold{};
};
// The 31 third-octave groups from the meter's band spectra; hold only when withHold.
PhaseGroups PhaseGroupsOf(const spectrum::PhaseMeter& meter, bool withHold);
void PhaseFreqLabels(NVGcontext* vg, const Rect& plot, float y, NVGcolor colour, float size);
void PhaseCursor(NVGcontext* vg, const Model& model, const Rect& plot, const Rect& history, PaletteView view);
void DrawPhaseModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui

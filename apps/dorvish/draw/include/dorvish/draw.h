// KV Dorvish's drawing: the one frame entry `Draw`, the frame, module chrome and banner, the
// toolkit every screen is drawn with, and the module renderers. Free functions that take the
// canvas, the Model and the Layout by const reference and draw at once; UI thread only.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dorvish/model.h"
#include "dorvish/pictures.h"
#include "dorvish/widgets.h"
#include "kv/canvas.h"

namespace spectrum_ui {

// ---- toolkit

inline constexpr NVGcolor kCyan{62 / 255.f, 232 / 255.f, 242 / 255.f, 1};
inline constexpr NVGcolor kAmber{1, 183 / 255.f, 74 / 255.f, 1};
inline constexpr NVGcolor kErrorRed{1, 90 / 255.f, 80 / 255.f, 1};
// (r, g, b) of a scheme colour at alpha 0..255.
NVGcolor Colour(Rgb c, int alpha = 255);
NVGcolor WithAlpha(NVGcolor c, int alpha);

// Face and size set, blur 0, fill set, then the text tracked; align 0 left, 1 centred, 2 right,
// vertically centred on y.
void Label(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float tracking, int align,
           const char* font);
// Begins a new path holding one rounded rectangle; neither fills nor strokes.
void RoundRect(NVGcontext* vg, const Rect& r, float radius);
// The text, cut with "..." to fit maxWidth in "Saira" at size (left set). Cuts end on whole
// UTF-8 characters.
std::string FitLabel(NVGcontext* vg, std::string text, float size, float tracking, float maxWidth);
// The process-wide surface-light switch, true at start; Draw sets it every frame.
bool& SurfaceLight();
// A module panel: gradient body, the light in the top-left corner when the switch is on, outline.
// A module's cell: its rectangle and half the gaps around it, where its drawing may reach.
Rect CellOf(const Rect& module);
void ModuleSurface(NVGcontext* vg, const Rect& r);
void DrawTextButton(NVGcontext* vg, const Rect& r, const char* label, bool active, bool hover);
void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected, int hovered,
                   float fontSize);
void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover);
// hoverSide < 0 over the minus half, > 0 over the plus half.
void DrawStepper(NVGcontext* vg, const Rect& r, const char* valueText, int hoverSide);
void DrawChoiceRow(NVGcontext* vg, const Rect& r, const char* label, bool selected, bool hover);
// kind 2: the close cross.
void DrawChromeButton(NVGcontext* vg, const Rect& r, int kind, bool active, bool hover);
// A choice's short text, or the value through the widget's format ("%.1f" without one).
std::string FormatValue(const WidgetDef& def, double value);
// "%.1f" of a finite value of at least -99, else the fallback.
std::string Db1(double value, const char* fallback);

// ---- the frame

// Paints one frame: look settings, layout, frame, then the settings page or the modules with
// their chrome and overlays.
void Draw(NVGcontext* vg, const Model& model);
void DrawFrame(NVGcontext* vg, const Model& model, const Layout& layout);
// Module 0..9 in its look (its own skin when 0 or more, else the global one); others nothing.
void DrawModule(NVGcontext* vg, const Model& model, const Layout& layout, int module);
void DrawModuleChrome(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawNoSignal(NVGcontext* vg, const Model& model, const Layout& layout);
// The status-row text of the frame, as DrawFrame writes it, and its colour.
std::string StatusText(const Model& model, const Layout& layout, NVGcolor* colour);
// The banner's text, at most 95 bytes, cut on a character boundary.
std::string NoSignalText(const Model& model);

// ---- spectrum

using Points = std::vector<std::pair<float, float>>;

struct Axis {
  Rect plot;
  double dbBottom = -90, dbTop = 6;
  float X(double hz) const;
  float Y(double db) const;
};

// Whole-coordinate snap + 0.5 for hairlines.
float Snap(float v);
const char* NoteName(int note);
// "A4 +0" for the MIDI value m (note rounded, cents from the rest).
std::string NoteText(double midi);
// Level grid step in dB for a range from dbBottom to dbTop.
int LevelGridStep(double dbBottom, double dbTop);
// Two passes of the weighted three-point smoothing; ends and x stay.
void SmoothCurve(Points& points, const std::vector<float>& weights);
// The curve through the points as Bezier pieces, each handle an eighth of the neighbours'
// span, and each piece's box (its ends and handles) along x and y: worked out once for a curve
// that is stroked in several bands and passes.
struct CurvePieces {
  struct Piece {
    float sx, sy;                  // where it starts: the last piece's end, or the first point
    float c1x, c1y, c2x, c2y, x, y;
    float lo[2], hi[2];            // its box along x (0) and y (1)
  };
  std::vector<Piece> pieces;
};
void BuildCurvePieces(const Points& points, CurvePieces& out);
void CurvePath(NVGcontext* vg, const Points& points);
void CurvePath(NVGcontext* vg, const CurvePieces& curve);
// The pieces of CurvePath whose control points come within lo..hi along one axis (0: x,
// 1: y), each run of neighbours a sub-path of its own. Stroked under a scissor band lo..hi
// narrowed by the pen's reach, it gives the pixels of the whole curve's stroke there.
void CurvePathNear(NVGcontext* vg, const CurvePieces& curve, int axis, float lo, float hi);
void GlowCurve(NVGcontext* vg, const Points& points, NVGcolor line, NVGcolor glow, float width, float amount);
void GlowCurve(NVGcontext* vg, const CurvePieces& curve, NVGcolor line, NVGcolor glow, float width, float amount);
NVGcolor SpecLevelColour(double level, NVGcolor base, bool classic);
// The Visible Light colours are the display's VisibleLightStops (dorvish/pictures.h).
void DrawKeyboard(NVGcontext* vg, const Axis& axis, const Rect& keys, double a4, int hoveredNote, Rgb colour);
// The keyboard's keys on the axis, notes from just below 20 Hz to just above 20 kHz: f(note,
// key) for every white key (reaching to the neighbouring black key's middle, else half a
// semitone), or with black set for every black key (0.78 of a semitone wide, 0.58 of the row
// high). Both looks draw their keys from it.
double KeyboardNoteHz(double a4, int note);
bool IsBlackKey(int note);
template <class F>
void ForEachKeyboardKey(const Axis& axis, const Rect& K, double a4, bool black, F&& f) {
  const double half = std::pow(2.0, 1.0 / 24);
  const int lo = static_cast<int>(std::floor(12 * std::log2(20 / a4) + 69));
  const int hi = static_cast<int>(std::ceil(12 * std::log2(20000 / a4) + 69));
  for (int n = lo - 1; n <= hi; ++n) {
    if (IsBlackKey(n) != black) continue;
    const double hz = KeyboardNoteHz(a4, n);
    if (black) {
      const float left = axis.X(hz / half), right = axis.X(hz * half);
      const float w = 0.78f * (right - left);
      f(n, Rect{(left + right) / 2 - w / 2, K.y + 1, w, 0.58f * K.h});
    } else {
      const float left = IsBlackKey(n - 1) ? axis.X(KeyboardNoteHz(a4, n - 1)) : axis.X(hz / half);
      const float right = IsBlackKey(n + 1) ? axis.X(KeyboardNoteHz(a4, n + 1)) : axis.X(hz * half);
      f(n, Rect{left + 0.6f, K.y + 1, right - left - 1.2f, K.h - 2});
    }
  }
}
void DrawKeyButton(NVGcontext* vg, const Rect& r, bool on, bool hover, Rgb colour);
void DrawAvgButton(NVGcontext* vg, const Rect& r, bool on, bool hover, Rgb colour);
void DrawSpectrumModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui

namespace spectrum_ui {

// ---- loudness

// Level of a "Loudness Target" choice, the custom value for 5 and above, row 0 below 0.
double LoudnessTarget(const double* params);
// Tick spacing of the history's time axis for a window of W seconds.
double HistoryTick(double windowSeconds);
// The history cut at gaps (values of -199 and below) into segments of points; x from the ages
// when there is one per point, else spread over the visible width cw ending at x0 + cw.
std::vector<Points> HistorySegments(const std::vector<float>& values, const std::vector<float>& ages,
                                    const Rect& graph, double windowSeconds, float x0, float cw, double lo, double hi);
void DrawLoudnessBar(NVGcontext* vg, const Rect& r, double value, double max, double target, double lo, double hi,
                     NVGcolor colour, NVGcolor targetColour);
void DrawChip(NVGcontext* vg, const Rect& r, const char* label, const char* value, NVGcolor colour, bool hot);
void DrawLoudnessModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui

namespace spectrum_ui {

// ---- VU meter

struct VuGeometry {
  float cx = 0, cy = 0;  // needle pivot
  float radius = 0;      // scale arc
  float size = 0;        // the face's scale unit t
};
VuGeometry VuGeometryOf(const Rect& face);
// Needle position for a VU value: min(10^((v - 3) / 20), 1.05), 0 for a non-finite v.
float VuPosition(double v);
// Needle angle in radians, 0 straight up, clockwise positive.
float VuAngle(float position);
// Short and long channel names of a needle.
std::pair<const char*, const char*> VuName(const Model& model, int needle);
void DrawVuScale(NVGcontext* vg, const VuGeometry& g, NVGcolor scale, NVGcolor red, bool percent, const char* font);
// Horizon light colour of a VU value in dB: blue through cyan and orange to red.
NVGcolor HorizonColour(double db, NVGcolor red);
// The Horizon style: light arc, the trail from the smoothed position to the value, the line.
void DrawVuHorizon(NVGcontext* vg, const VuGeometry& g, double v, float position, NVGcolor scale, NVGcolor red);
void DrawVuModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui

namespace spectrum_ui {

// ---- SPECTROGRAM and STEREO SPECTRUM: the view's pictures as canvas images

// Puts the pixels into the canvas: updates the image the record holds for this context (only
// its columns from..to - 1 when given), or (new context, resized picture, no handle yet) creates
// one from all of them, deleting the old handle first when it belongs to this context. False
// when creation failed; the next frame tries again.
bool UploadPicture(NVGcontext* vg, int32_t& texture, void*& context, bool& recreate, int width, int height,
                   const uint8_t* pixels, int flags, int from = 0, int to = -1);

struct SpectrogramReading {
  double hz = 0, age = 0;
  double db = -400;  // -400 without a picture
  int column = -1;   // picture column read, -1 without a picture
};
// What the cursor reads at a point of the plot R.
SpectrogramReading ReadSpectrogram(const Model& model, const Rect& R, float x, float y);
// Frequency, note, level and age texts of a reading.
std::vector<std::string> SpectrogramReadoutTexts(const Model& model, const SpectrogramReading& reading);
// "STEREO  |  90 DB"
std::string SpectrogramSubtitle(const Model& model);
const char* SpectrogramChannelName(const Model& model);
// The picture into R: scrolled by shifting the pattern by the write column, never by moving
// pixels; Waterfall turns it so the newest row is at the top.
void SpectrogramPicture(NVGcontext* vg, const Model& model, const Rect& R);
void SpectrogramAxes(NVGcontext* vg, const Model& model, const Rect& R, NVGcolor text);
void SpectrogramCursor(NVGcontext* vg, const Model& model, const Rect& R);
void DrawSpectrogramModule(NVGcontext* vg, const Model& model, const Layout& layout);

// Height fraction of a frequency on the stereo spectrum's three-segment axis, and back.
double StereoPosition(double hz);
double StereoFrequency(double position);
// Level difference in dB (positive: right louder) of a horizontal fraction -1..1 from the centre.
double StereoDifference(double fraction);
// "C", "R +3.0 dB", "L only".
std::string BalanceText(double db);
std::vector<std::string> StereoReadoutTexts(const Model& model, const Rect& R, float x, float y);
void StereoCloudPicture(NVGcontext* vg, const Model& model, const Rect& R);
void StereoSpectrumAxes(NVGcontext* vg, const Rect& R, NVGcolor grid, NVGcolor centre, NVGcolor text);
void StereoCursor(NVGcontext* vg, const Model& model, const Rect& R);
void DrawStereoSpectrumModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui

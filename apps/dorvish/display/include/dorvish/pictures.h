// Pictures the analyzer builds pixel by pixel on the UI thread and hands to the drawing as
// RGBA textures (row-major, 4 bytes per pixel, row 0 at the top). Plain values owned by the
// view; `texture`, `textureContext` and `recreate` belong to the drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "dorvish/rgb.h"

namespace spectrum_ui {

// Whether two vectors hold the same values bit for bit (a value and its copy, never 0 and -0):
// what a step worked out from the one it works out from the other.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b);

extern const double kThicknessScale[4];  // "Micro", "Thin", "Medium", "Thick"
extern const double kBlurSize[5];        // "Off", "Min", "Medium", "High", "Max"
extern const double kBlurStrength[5];

// Two passes of a horizontal then vertical box filter (edges clamped), a triangular kernel of
// 4r + 1; running sums, so the cost does not depend on the radii.
void GlowBlur(std::vector<float>& grid, int width, int height, int rx, int ry);
// Multiplies every value by fade (0..1). A value that falls below the smallest normal float
// becomes 0: no byte of a glow picture can tell such a value from 0, and arithmetic on
// subnormal floats costs a hundred times more, so a picture that faded for a minute would
// otherwise cost several times a fresh one.
void FadeGlow(std::vector<float>& grid, float fade);
// Fades `count` values as FadeGlow does; whether they are then all 0, and all within 0 <= v < faint.
void FadeRow(float* v, size_t count, float fade, float faint, bool& zero, bool& faintAll);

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
  std::vector<float> blurSteady, blurHot;  // scratch of Recolour, kept to spare a fresh buffer per frame
  // Kept to spare a picture at rest its work: rows whose layers Update found all 0 (it fades only
  // the others; a caller that writes the layers between Updates calls ForgetKept), the lit rows
  // as the last Update found them (scratch), and whether the pixels are what Recolour makes of
  // the layers with the blur and colours it was given.
  std::vector<uint8_t> zeroRows;
  std::vector<float> restRows;
  std::vector<size_t> restRowIndex;
  bool pixelsHold = false;
  int32_t heldBlur = -1;
  Rgb heldGlow, heldHot;
  uint64_t coloured = 0;  // times Recolour worked the pixels out, for tests and benchmarks
  int32_t texture = 0;
  void* textureContext = nullptr;
  bool recreate = true;
  uint64_t version = 0;  // raised when the pixels change, and only then

  void Resize(int side);
  // Throws away what is kept to spare it work at rest: the next Update works it out anew.
  void ForgetKept();
  // frame: interleaved L, R (may be empty); zoom; dt and persistence in seconds.
  void Update(const std::vector<float>& frame, float zoom, double dt, double persistence);
  void Splat(float x, float y, float amount, float hot);
  void Recolour();
};

// The zoom the automatic goniometer aims at: 0.85 over the 98th percentile of max(|L|, |R|),
// 16 without signal, within 1..16.
float GonioAutoGain(const std::vector<std::vector<float>>& frames);

// Frequency colours from red (20 Hz) to violet (20 kHz): eight stops.
struct ColourStop {
  double at;  // Hz for the frequency stops, 0..1 for palette stops
  Rgb colour;
};
extern const ColourStop VisibleLightStops[8];
// One colour per picture row, row 0 (the top frequency) first. Not anchored: rows spread
// logarithmically from 20 Hz to `topHz`; anchored: 20 Hz, 100 Hz at 40 %, 1 kHz at 75 %,
// 10 kHz at the top, whatever `topHz` says.
std::vector<Rgb> VisibleLightRows(int rows, double topHz, bool anchored);
// 256 colours: the modern stops run through the module's "sgquiet" to "sgtop" slots.
std::vector<Rgb> SpectrogramPalette(PaletteView colours, bool vintage);
// The stereo spectrum's vintage palette, 256 colours.
std::vector<Rgb> StereoCloudPalette();

extern const double kSgramContrastPower[4];  // "Spectrogram Contrast": Soft, Normal, High, Max
extern const double kSgramSeconds[4];        // "Spectrogram Time": 5, 10, 20, 60 s across
extern const int kSgramChannel[5];           // "Spectrogram Channel" to display channel
extern const double kStereoPersistSeconds[3];  // "Stereo Spectrum Afterglow"
extern const int StereoDisplaySpeed[4];        // "Stereo Spectrum Speed" to display speed index

// The glow pictures' colour curve for one channel over a dark base: the byte of
// 255 v + (1 - v) base, clamped to 0..255 and truncated, with v = 1 - e^-y. Read from where
// each byte begins; only y within a hair of such a place (or below 0, or far up where the
// curve is flat against 255) takes the exponential, so it gives the byte the exponential
// gives without computing one per pixel.
class GlowRamp {
 public:
  explicit GlowRamp(double base);
  uint8_t operator()(double y) const {
    // An empty pixel, or one whose light has faded below the first step: the exponential's
    // byte there is the base itself (the curve stays within a hair of the base until it has
    // risen by many units in the last place, and whole bytes are taken by truncation).
    if (y >= 0 && y < belowFirst) return zero;
    if (!(y > 0 && y < kTop)) [[unlikely]]
      return Exact(y);
    // A step is narrower than the closest two bytes (the curve rises by 255 at most per unit
    // of y), so one comparison almost always settles it.
    int k = first[static_cast<int>(y * (kSteps / kTop))];
    k += at[k + 1] <= y;
    while (at[k + 1] <= y) ++k;
    if (y < until[k]) [[unlikely]]
      return Exact(y);
    return static_cast<uint8_t>(k);
  }
  uint8_t Exact(double y) const;  // by the exponential
  double Threshold(int byte) const { return at[byte]; }  // where byte begins, less a hair, 1..255
  double DarkBelow() const { return belowFirst; }  // every y from 0 up to this gives Exact(0)

 private:
  static constexpr int kSteps = 16384;
  static constexpr double kTop = 48;  // y from here on (and below 0) is computed exactly
  double base;
  uint8_t zero;
  double belowFirst;      // at[zero + 1]: every y from 0 up to it gives zero
  double at[257];         // byte k for certain from until[k] up to at[k + 1]; at[256] +infinity
  double until[256];
  uint8_t first[kSteps];  // the byte at the start of each of kSteps equal steps of 0..kTop
};

// The spectrogram: a ring of `columns` time columns of `rows` frequency rows (row 0 highest).
struct SpectrogramImage {
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t writeColumn = 0;          // next column written, also the oldest
  std::vector<float> values;        // dB, rows x columns, row-major; -400 never written
  std::vector<float> columnOffset;  // dB added to each column when colouring
  std::vector<uint8_t> pixels;      // RGBA, columns x rows x 4, written by Colour (or raise recreate)
  Rgb palette[256] = {};
  std::vector<Rgb> tint;            // one per row, used when it holds exactly `rows`
  double floorDb = -90;
  double topDb = 0;
  float contrast = 1;
  double clock = 0;                 // seconds not yet turned into columns
  int32_t texture = 0;
  void* textureContext = nullptr;
  bool recreate = true;
  uint64_t version = 0;             // raised whenever values or pixels may have changed
  std::vector<uint64_t> columnVersion;  // the version at which each column was last coloured
  uint64_t uploadedVersion = 0;     // the version the texture holds: what is newer goes up
  int32_t darkColumns = 0;          // the newest columns in a run that no range lights, at most columns
  // Kept to spare a picture at rest its work: the newest row and the curves and channel it came
  // from (UpdateSpectrogram's, which works it out again only when they move).
  std::vector<float> row, rowFrom[2];
  int32_t rowChannel = -1;

  void Resize(int columns, int rows);  // each 2..2048; a new size clears to -400
  void SetTint(const std::vector<Rgb>& tint);
  void Colour(int row, int column);
  void RecolourAll();
  // Throws away what is kept to spare it work at rest: the next update works it out anew.
  void ForgetKept();
};

// The stereo spectrum: frequency up (row 0 highest), stereo position across (column 0 left).
struct StereoCloudImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> energy;  // classic: intensity 0..1; glow: steady energy 0..1.5
  std::vector<uint8_t> pixels;
  Rgb palette[256] = {};
  bool glowStyle = false;
  Rgb glowColour = RgbOf(0x3EE8F2);
  Rgb hotColour = RgbOf(0xFFB74A);
  std::vector<Rgb> tint;
  std::vector<float> hotEnergy;  // glow: transient energy 0..1.5
  std::vector<double> rowPower;  // glow: 3-second mean power per display row
  std::vector<float> lastPos;    // glow: previous stereo position per display row, -1 none
  uint32_t seed = 1;             // the glow style's generator state
  float thickness = 1;
  int32_t blur = 2;
  double reference = -200;       // falling maximum of the row levels, dB
  std::vector<float> blurSteady, blurHot;  // scratch of the recolouring, kept between frames
  // The row levels of the last update (dB and as power) and their top, from the curves kept
  // beside them: curves that stand still give the same.
  std::vector<double> levels, levelPower;
  double levelsTop = -1e300;
  std::vector<float> levelsFrom[2];
  std::vector<uint8_t> darkRows;           // glow: rows of pixels known to hold the unlit colour
  // Glow: rows whose layers the last Update found all 0 (Update fades only the others: a caller
  // that writes the layers between Updates clears this), and rows it found too faint to show.
  std::vector<uint8_t> zeroRows, faintRows;
  bool faintRowsKnown = false;             // faintRows holds the layers as they are now
  // Classic: the rows' marks of the last update (each pixel's brightest, 0 where none lands) and
  // what placed them, the light before it, and whether it left the light as it was with a fade
  // below 1 (each pixel then holds its mark or nothing).
  std::vector<float> marks, restEnergy;
  double restMarks[6] = {};                // reference, range, sigma, edge, width, height
  bool energyRests = false;
  bool pixelsHold = false;                 // the pixels are what Recolour makes of all as it is
  uint64_t coloured = 0;                   // times Recolour worked the pixels out, for tests and benchmarks
  int32_t texture = 0;
  void* textureContext = nullptr;
  bool recreate = true;
  uint64_t version = 0;                    // raised when the pixels change, and only then

  void Resize(int width, int height);  // width 2..512, height 2..1024
  void SetGlow(bool glow, Rgb steady, Rgb transient);
  // Curves in dB per display row from the lowest frequency; range in dB; dt and persistence s.
  void Update(const std::vector<float>& left, const std::vector<float>& right, double range, double dt,
              double persistence);
  void UpdateGlow(const std::vector<float>& left, const std::vector<float>& right, double range, double dt,
                  double persistence);
  void Recolour();
  void RecolourGlow();
  Rgb ClassicColour(size_t pixel, float light, bool tinted) const;  // the classic style's colour
  // The row levels of the curves and the falling reference above them; whether the curves are
  // those of the last call.
  bool RowLevels(const std::vector<float>& left, const std::vector<float>& right, double dt);
  // Throws away what is kept to spare it work at rest: the next update works it out anew.
  void ForgetKept();
};

}  // namespace spectrum_ui

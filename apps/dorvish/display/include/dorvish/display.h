// Display state of the analyzer's modules: what the view shows, advanced once per drawn frame
// from a Snapshot copy. Plain values owned by the view; every call runs on the UI thread.
// -200 dB (displayFloor) means "no value" in every display vector.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "dorvish/history.h"
#include "dorvish/layout.h"
#include "dorvish/meter.h"
#include "dorvish/pictures.h"
#include "dorvish/rgb.h"

namespace spectrum {

constexpr float displayFloor = -200.0f;

// Indices are clamped into each table before use.
extern const double smoothingOctaves[5];  // "Smoothing": Off, 1/12, 1/6, 1/3, 1/24 octave
extern const double speedSeconds[4];      // release T (attack T/4): 0.55, 0.22, 0.07, 1.4 s

struct DisplaySettings {
  int32_t channel = 4;       // 0 L, 1 R, 2 M, 3 S, 4 L and R, 5 M and S
  double tilt = 0;           // dB per octave around 1 kHz, used within -6..6
  int32_t speed = 1;         // speedSeconds index
  int32_t smoothing = 0;     // smoothingOctaves index
  bool peakHold = false;
  double holdSeconds = 2;
  double averageSeconds = 0.5;  // at least 0.5 s
  bool average = true;          // keep the running average: the pictures' displays read none
  double lowHz = 20;
  double highHz = 20000;
  double anchor1Hz = 0, anchor1At = 0;  // used when 0 < at < 1 and lowHz < Hz < highHz
  double anchor2Hz = 0, anchor2At = 0;  // used when above anchor 1 (or lowHz) in both and below highHz
};

struct SpectrumDisplay {
  static constexpr double kLowestShown = -160;  // the plot's floor at its widest range, dB

  std::vector<float> curves[2];   // shown column levels after ballistics
  std::vector<float> targets[2];  // newest column levels after tilt
  std::vector<float> peakHold;
  std::vector<float> average;       // dB
  std::vector<double> averagePower;  // the same as linear power
  std::vector<double> holdAge;       // seconds since each peak was last raised
  std::vector<double> columnHz;      // low edge, centre and high edge of each column
  std::vector<double> columnOctaves; // log2(centre / 1000 Hz) of each column, for the tilt
  double columnHzKey[7] = {};        // the settings' frequency map columnHz was made for
  double reference = -200;           // adaptive reference level, dB
  int32_t channel = -1;
  int32_t smoothing = -1;
  uint64_t fftSize = 0;
  // The worker's snapshot, the spectra and the settings the targets were worked out from: frames
  // come faster than snapshots, and a frame with the same ones has the same targets.
  uint64_t targetsSequence = 0;
  std::vector<float> targetsFrom[2];  // the spectra of the curves, as the snapshot held them
  double targetsKey[3] = {};          // tilt, columns, sample rate
  // Kept to spare a display at rest its work, each exactly what the full step would find:
  double targetsSum = 0;         // of the targets above -150 dB, which the reference follows
  uint64_t targetsCounted = 0;   // how many those are
  bool targetsSilent = true;     // every target on the floor
  bool averageAtRest = false;    // average and averagePower as a silence leaves them (floor, 0)
  int32_t holdAtRest = 0;        // 1 hold cleared, 2 each column's hold took its target, 0 neither
  uint64_t targetsWorkedOut = 0;  // times the targets were worked out from spectra, for tests and benchmarks

  // One frame: rebuilds on a new column count or channel, snaps on new smoothing or FFT size,
  // else runs the ballistics; then the reference, the average and the peak hold.
  void update(const Snapshot& s, const DisplaySettings& settings, int columns, double dt);
  // Level of one column, dB; sums (bins + 1 prefix sums of linear power) or null for none.
  static float columnLevel(const std::vector<float>& spectrum, const std::vector<double>* sums, double sampleRate,
                           uint64_t fftSize, double lowHz, double centreHz, double highHz, double octaves);
  // Frequency at position x (0 first column, 1 last) of the settings' anchored log map.
  static double Frequency(const DisplaySettings& settings, double x);
  // The reference a display starts from at this FFT size: -2.13 log2(N / 16384) - 45.6 dB.
  static double NominalReference(uint64_t fftSize);
  // Double-click on the spectrum plot.
  void ResetPeakHold();
  // Throws away what is kept to spare a display at rest its work: the next update works
  // everything out anew (and comes to what it would have come to).
  void ForgetKept();
};

struct PhaseSettings {
  double averageSeconds = 0.3;  // at least 0.02
  int32_t bandWidth = 1;        // 1/12-octave bands per displayed band, 1..8
  double holdSeconds = 3;       // 0 or less: no lowest hold
  double historySeconds = 10;   // at least 1
};

extern const double kPhaseAverageSeconds[3];  // Slow, Medium, Fast
extern const int32_t kPhaseBandWidth[3];       // 1/3, 1/6, 1/12 octave
extern const double kPhaseHoldSeconds[4];      // Off, 1, 3, 10 s
extern const double kPhaseHistorySeconds[4];   // Off, 5, 10, 30 s (then at least 1)

struct PhaseMeter {
  static constexpr int kBands = PhaseBands::kBands;
  static constexpr int kRows = 160;
  static constexpr double kNoPower = 1e-30;  // a band's mean power at or below it has no level

  double cross[kBands], powerL[kBands], powerR[kBands];
  float correlation[kBands], level[kBands], lowest[kBands];
  double holdAge[kBands];
  float maxLevel = -200;
  std::vector<float> correlationHistory;  // kRows rows of kBands, row-major
  std::vector<float> levelHistory;
  int32_t historyRow = 0;   // newest row
  int32_t historyRows = 0;  // rows written, at most kRows
  int32_t steadyRows = 0;   // the newest rows in a run that are all alike, at most kRows
  double historyClock = 0;
  bool primed = false;

  PhaseMeter() { reset(); }
  void reset();
  void update(const PhaseBands& bands, double dt, const PhaseSettings& settings);
  // Double-click on the phase plot: the lowest hold restarts from the current correlations.
  void ResetLowest();
};

}  // namespace spectrum

namespace spectrum_ui {

// Parameter indices the display steps read from the Model's 62 values.
namespace param {
constexpr int kSpectrumTilt = 0, kVuReference = 1, kSpectrumChannel = 2, kSpeed = 3, kSmoothing = 5,
              kPeakHold = 7, kHoldTime = 8, kLoudnessHistory = 16, kVuChannels = 19, kLevelPeakHold = 23,
              kGonioAfterglow = 25, kGonioZoom = 26, kSpectrogramRange = 30, kSpectrogramTime = 31,
              kSpectrogramChannel = 32, kStereoRange = 33, kStereoAfterglow = 34, kStereoStyle = 39,
              kSpectrumAverage = 40, kGonioStyle = 41, kSpectrogramColours = 43, kStereoColours = 44,
              kSpectrogramDirection = 45, kGonioThickness = 49, kGonioBlur = 50, kGonioSpeed = 51,
              kStereoThickness = 52, kStereoBlur = 53, kStereoSpeed = 54, kSpectrogramContrast = 55,
              kPhaseResolution = 58, kPhaseSpeed = 59, kPhaseLowestHold = 60, kPhaseHistory = 61;
}

// A list parameter's value rounded (halves away from zero) and clamped into a table of n.
int Choice(double value, int n);

extern const double kSpecAverageSeconds[4];  // "Spectrum Average": Off, 3, 10, 30 s
extern const double kLoudHistorySeconds[4];  // "Loudness History": 30, 60, 300, 0 (all) s
extern const double kGonioSpeedHold[4];      // "Goniometer Speed": 2.2, 1.5, 1.0, 0.6
extern const double kGonioGlowPersist[3];    // "Goniometer Afterglow": 0.12, 0.35, 0.9 s

struct MeterData {  // L then R in every pair
  static constexpr double kNone = -std::numeric_limits<double>::infinity();
  double peak[2] = {kNone, kNone};
  double rms[2] = {kNone, kNone};
  double samplePeak[2] = {kNone, kNone};
  double truePeak[2] = {kNone, kNone};
  double peakHold[2] = {kNone, kNone};
  double crest[2] = {NAN, NAN};  // dB, NaN when it cannot be computed
  double correlation = 0;
  bool correlationValid = false;
  std::vector<float> scopeL, scopeR;
  std::vector<std::vector<float>> gonioFrames;  // oldest first, interleaved L, R
};

struct LoudnessData {
  static constexpr double kNone = -std::numeric_limits<double>::infinity();
  double momentary = kNone, shortTerm = kNone, integrated = kNone;
  double loudnessRange = NAN;
  double maxTruePeak = kNone;
  double maxMomentary = kNone, maxShortTerm = kNone;
  spectrum::LoudnessHistory::Trace history;
};

// The Model fields the display steps write, with their initial values.
struct DisplayFields {
  static constexpr double kNone = -std::numeric_limits<double>::infinity();
  double vuValue[2] = {kNone, kNone};
  double vuPeak[2] = {kNone, kNone};
  float vuNeedle[2] = {0, 0};  // fraction of full scale, 0..1.05
  float gonioGain = 1;
  double balance = 0;    // (R - L) / (R + L) of the RMS amplitudes
  double balanceDb = 0;  // 20 log10(R / L) within -99..99
  bool balanceValid = false;
  float scopeGain = 1;
  uint32_t surroundFormat = 0;
  uint64_t surroundChannels = 0;
  double surroundPeak[12] = {}, surroundRms[12] = {}, surroundTruePeak[12] = {};
  double pairCorrelation[6] = {};
  bool pairValid[6] = {};
};

// View members that carry meter state from frame to frame.
struct MeterCarry {
  double levelHoldAge[2] = {0, 0};
  double crestPeak[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  double crestAge[2] = {0, 0};
  double rmsPower[2] = {0, 0};
  double gonioSeconds = 0;  // Snapshot seconds of the last goniometer frame
  // Time since a goniometer frame last brought samples, and the afterglow's time held back meanwhile
  // (a live input's snapshots come a period apart, and a frame between them fades nothing).
  double gonioSinceSamples = 0;
  double gonioFadeOwed = 0;
  double phaseSeconds = 0;  // Snapshot seconds of the last phase update
};

// What the goniometer step needs of the screen: whether OSCILLOSCOPE and GONIOMETER are
// shown, the goniometer module's rectangle, its look and its colours "curve1" and "hold".
struct MeterView {
  bool scopeShown = false;
  bool gonioShown = false;
  Rect gonioRect;       // the module's rectangle from the screen layout
  bool gonioVintage = false;
  Rgb gonioCurve1 = RgbOf(0x3EE8F2);
  Rgb gonioHold = RgbOf(0xFFB74A);
};

// The SPECTRUM module's settings from the parameters (62 values).
spectrum::DisplaySettings SpectrumSettings(const double* params);
// Columns for a plot width: half of it, truncated, 2 below 3.
int SpectrumColumns(float plotWidth);
// The phase meter's settings from the parameters.
spectrum::PhaseSettings PhaseSettingsOf(const double* params);

// LOUDNESS shown: copies the loudness values and reads the history (under historyMutex) for
// "Loudness History" and half the graph plot's width in points.
void ReadLoudness(LoudnessData& out, const spectrum::Snapshot& s, const double* params, float graphPlotWidth,
                  std::mutex& historyMutex, const spectrum::LoudnessHistory& history);
// VU METER shown: values, peaks and the 160 ms needles.
void ReadVu(DisplayFields& out, const spectrum::Snapshot& s, double dt, const double* params);
// Every frame: level meters with holds and crest, balance, surround; the oscilloscope and
// the goniometer (frames, zoom and, in the modern glow style, `glow`) while shown.
void ReadMeterData(MeterData& meter, DisplayFields& fields, MeterCarry& carry, GonioGlowImage& glow,
                   const spectrum::Snapshot& s, double dt, const double* params, const MeterView& view);
// PHASE CORRELATION shown: feeds the phase meter when the Snapshot has new bands.
void UpdatePhase(spectrum::PhaseMeter& meter, MeterCarry& carry, const spectrum::Snapshot& s, const double* params);

// What the picture steps need of the screen: the module's plot rectangle, the screen scale
// (screen times draw scale), whether the module is drawn in the vintage look, its colours.
struct PictureView {
  Rect plot;
  float scale = 1;
  bool vintage = false;
  PaletteView colours;  // the module's 25 colour slots
};

// SPECTROGRAM shown: sizes the picture from the plot, advances `display` (one column per
// picture row) and writes the new picture columns; `previousRow` carries the last row.
void UpdateSpectrogram(SpectrogramImage& image, spectrum::SpectrumDisplay& display, std::vector<float>& previousRow,
                       const spectrum::Snapshot& s, double dt, const double* params, const PictureView& view);
// STEREO SPECTRUM shown: sizes and styles the picture, advances `display` (left and right
// curves on the anchored axis) and deposits the new marks.
void UpdateStereoCloud(StereoCloudImage& image, spectrum::SpectrumDisplay& display, const spectrum::Snapshot& s,
                       double dt, const double* params, const PictureView& view);

}  // namespace spectrum_ui

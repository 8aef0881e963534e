// The analyzer's UI model and screen layout: one plain record that holds everything the window
// shows, the layout computed from it alone for every frame and pointer event, and the hit test
// that turns a point into what lies under it. Pure values, UI thread only; nothing is cached.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dorvish/colours.h"
#include "dorvish/display.h"
#include "dorvish/layout.h"
#include "dorvish/presets.h"

namespace spectrum_ui {

constexpr int kParamCount = 62;

struct PhaseHistoryImage;  // the drawing's phase-history picture, owned by the view
namespace vintage {
struct Afterglow;
}

// Whether the frame last drawn moves with time alone (a blinking lamp, a flickering lamp or
// segment, LEDs still fading): the same Model drawn later would look different. Draw clears it
// at the start of every frame; reading the frame time sets it (FrameTime), and so does the
// afterglow store while a trail still shows. UI thread only.
bool& FrameUsedTime();

// The frame time: seconds of a steady clock, set by the view at the start of each frame. The
// drawing reads it only through Seconds(), which marks the frame as moving with time alone, so
// an animation cannot forget to say so: read it where the time changes pixels, not before. The
// afterglow store alone keeps time unmarked, and marks the frame itself while a trail fades.
class FrameTime {
 public:
  FrameTime() = default;
  FrameTime(double seconds) : t(seconds) {}  // NOLINT: the view and tests set it as a number
  FrameTime& operator+=(double seconds) {
    t += seconds;
    return *this;
  }
  double Seconds() const {
    FrameUsedTime() = true;
    return t;
  }

 private:
  friend struct vintage::Afterglow;
  double t = 0;
};

// The Model's own fields. PictureKey binds this record whole (a structured binding) and folds
// every name it binds: a field added here fails the build there until it is named, and so is in
// the key. Declare the Model's fields here, never in Model itself (PictureKey checks that too).
struct ModelFields {
  struct Remote {
    bool shown = false;  // listening, or failed with an error text
    bool running = false;
    int32_t port = 0;
    int32_t displays = 0;
    std::string address, error, hostName;
    // "http://address:port", or "" without an address or port.
    std::string Url() const;
  };
  struct AudioIn {
    bool host = false, running = false;
    std::vector<std::string> devices;
    std::string device;
    int32_t channels = 0;
    int32_t firstInput = 1;
    double streamRate = 0;
    std::vector<std::string> clockNames;
    int32_t currentClock = -1;
    std::vector<std::string> channelNames;
    std::vector<double> rates;
    double arrivalRate = 0;
    bool noSignal = false;
    std::string error;
    std::string notice;  // a chosen rate the stream could not open at, while it runs at the old one
    std::vector<std::string> drivers;
    int32_t driver = -1;
    bool driverPanel = false;
    // The current clock's name when it is not an internal one, else null.
    const char* OutsideClock() const;
  };

  float width = 1100;
  float height = 640;
  bool settingsOpen = false;
  int32_t settingsModule = -1;  // module page 0-9, or -1 for the general tabs
  std::array<double, kParamCount> params{};
  double sampleRate = 48000;
  uint64_t dropped = 0;
  bool analysisValid = true;
  bool hoverPlot = false;
  float mouseX = 0;
  float mouseY = 0;
  int32_t hoverKind = 0;
  int32_t hoverIndex = -1;
  int32_t hoverSub = 0;
  const char* versionLabel = "v1.11";
  std::string version = "1.11";
  std::string buildDate;  // "Nov 26 2026"
  std::string wrapper;
  std::string platform = "Linux";
  bool aboutOpen = false;
  int32_t settingsTab = 0;  // 0 ANALYZER ... 6 REMOTE, 7 AUDIO INPUT
  int32_t colourPage = 0;   // colour group 0-4
  ColourScheme colours;
  int32_t pickerSlot = 0;  // 0-24
  float pickerHue = 0;
  float pickerSaturation = 0;
  float pickerValue = 0;
  LoudnessData loudness;
  MeterData meters;
  // Into the view's display state, valid for the frame being drawn; null before the first.
  const spectrum::SpectrumDisplay* spectrum = nullptr;
  const GonioGlowImage* gonioImage = nullptr;
  const spectrum::PhaseMeter* phase = nullptr;
  // The SPECTROGRAM and STEREO SPECTRUM pictures; the drawing keeps their image handles.
  SpectrogramImage* spectrogram = nullptr;
  StereoCloudImage* stereoCloud = nullptr;
  PhaseHistoryImage* phaseImage = nullptr;
  ModuleLayout layout;
  int32_t hoverModule = -1;
  bool hoverHandle = false;
  int32_t dragModule = -1;
  float dragX = 0;
  float dragY = 0;
  bool addMenuOpen = false;
  bool presetMenuOpen = false;
  std::vector<Preset> presets;  // the user presets
  std::string presetName;
  bool colourEditor = false;
  std::vector<SavedColours> savedColours;
  Remote remote;
  std::vector<bool> qrModules;  // qrSize x qrSize, row by row, true = dark
  int32_t qrSize = 0;
  AudioIn audio;
  FrameTime now;  // left out of PictureKey: the drawing reports its use (FrameUsedTime)
};

// The display fields (VU values and needles, goniometer and scope gains, balance, surround
// levels, pair correlations) are those of DisplayFields, which the display steps write.
struct Model : DisplayFields, ModelFields {
  Model();
  // On a module page whether the row belongs to the module, else whether it sits on the tab.
  bool WidgetShown(unsigned row) const;
};

struct LevelGeometry {
  Rect a, b, c, d, e;  // left bar, right bar, scale, readouts, mode control
  bool wide = false;   // bars lie horizontally
};

struct PhaseGeometry {
  Rect plot, history, scale;
  bool vintage = false;
};

struct Layout {
  Rect window, content;
  Rect spectrumPlot, keyboard, keyButton, avgButton;
  Rect doneButton, defaultsButton;
  std::vector<PlacedModule> placed;
  std::vector<ModuleDivider> dividers;
  std::array<Rect, 10> moduleRect{}, moduleGear{}, moduleClose{}, moduleHandle{};
  Rect addTab, addMenu, inputTab, banner;
  std::vector<Rect> deviceRows, pairChips, clockRows, rateChips, driverChips;
  Rect driverLogo, driverPanel;
  Rect presetTab, presetMenu, presetSave;
  std::array<float, 2> presetLabelY{};
  std::vector<Rect> presetRows, presetDelete;
  Rect levelControl, spectrogramPlot, stereoPlot, phasePlot, phaseHistory;
  std::array<Rect, 2> levelBars{};
  std::array<Rect, 10> addRows{};
  Rect spectrumArea, loudnessArea;
  bool loudnessNarrow = false;
  Rect loudnessGraph, loudnessNumbers, loudnessReset, loudnessTarget, loudnessTime;
  Rect curveButton;
  Rect manualButton, crashButton, aboutButton;
  Rect brandArea;
  Rect about;
  std::array<Rect, 2> aboutLinks{};
  float aboutScale = 1;
  bool vuSideBySide = false;
  Rect vuArea;
  std::array<Rect, 2> vuFace{};
  // Settings page.
  std::array<Rect, 8> settingsTabs{};
  Rect lookSwitch;  // SETTINGS / COLOURS of a module page
  Rect lookChips;   // the LOOK row
  Rect themeReset;  // the MODULE LIGHT switch beside the page button
  std::vector<int32_t> looks;
  std::vector<Rect> savedChips, savedDelete;
  Rect saveChip;
  float savedTop = 0;
  std::array<Rect, 4> vintageDetails{};
  std::array<float, 2> vintageLabel{};
  Rect remoteSwitch, qrArea;
  Rect pickerSquare, hueStrip, colourPreview;
  std::array<Rect, 5> colourSwatch{}, colourRows{};
  float swatchX = 0, swatchSize = 0, swatchGap = 0;
  std::vector<Rect> widgetRects;
  std::vector<float> widgetLabelX;
  std::array<float, 7> gridRows{};
  float leftX = 0, rightX = 0, leftRight = 0, rightRight = 0, divider = 0;
  float tabLineY = 0;
  float headerY = 0, statusLineY = 0, statusTextY = 0, spectrumHeaderY = 0;
  std::array<Rect, 3> legendChips{};
  float gearX = 0, gearY = 0, gearRadius = 0;
};

Layout ComputeLayout(const Model& model);

// A digest of everything the drawing reads of the Model and of the display state it points at
// (pictures by their version). Two frames of the same key look the same, unless the drawing
// animates on its own with the frame time `now`, which the key leaves out: the drawing says
// when a frame did (spectrum_ui::FrameUsedTime, apps/dorvish/draw).
uint64_t PictureKey(const Model& model);
// The first placed module containing the point, or -1.
int ModuleAt(const Layout& layout, float x, float y);
LevelGeometry LevelLayout(const Rect& rect, bool vintage);
PhaseGeometry PhaseLayout(const Model& model, const Rect& rect, const Rect& spectrumPlot);
// The look numbers a module's LOOK row offers, in display order.
std::vector<int32_t> ModuleLooks(int module);
// The settings tab that opens with a module's settings button.
int ModuleTab(int module);

enum HitKind : int32_t {
  HitNone = 0, HitGear = 1, HitDone = 2, HitDefaults = 3, HitSpectrumPlot = 4, HitWidget = 5,
  HitKeyboardButton = 6, HitAverageButton = 7, HitStereoSpectrumPlot = 8, HitSpectrogramPlot = 9,
  HitPhasePlot = 10, HitModuleLight = 11, HitLegend = 12, HitManual = 13, HitCrashReports = 14,
  HitAbout = 15, HitAboutWebsite = 16, HitAboutMail = 17, HitTab = 34, HitColourRow = 36,
  HitPaletteChip = 37, HitPickerSquare = 38, HitPickerHue = 39, HitLoudnessReset = 41,
  HitLoudnessTarget = 42, HitLoudnessTime = 43, HitAddTab = 46, HitAddItem = 47,
  HitModuleClose = 48, HitModuleGear = 50, HitDivider = 51, HitModuleGrip = 52, HitMenuPanel = 53,
  HitLevelReset = 54, HitPresetTab = 55, HitPresetItem = 56, HitPresetDelete = 57,
  HitPresetSave = 58, HitRemoteToggle = 59, HitPageSwitch = 61, HitSavedColours = 62,
  HitSavedColoursDelete = 63, HitSavedColoursSave = 64, HitVintageDetail = 65,
  HitLoudnessCurve = 66, HitLook = 67, HitInputTab = 68, HitNoSignal = 69, HitInputDevice = 70,
  HitInputChannels = 71, HitClockSource = 72, HitSampleRate = 73, HitDriver = 74,
  HitDriverPanel = 75,
};

struct Hit {
  int32_t kind = HitNone;
  int32_t index = -1;
  int32_t sub = 0;
  bool operator==(const Hit&) const = default;
};

Hit HitTest(const Model& model, float x, float y);

// Segment of a row of n equal segments under x, clamped to 0..n-1.
int SegmentAt(const Rect& rect, float x, int n);
// Part of a stepper under x: -1 the minus square, 1 the plus square, 0 the value between.
int StepperPart(const Rect& rect, float x);
// Slider value 0-100 for a press at x on a slider rectangle.
double SliderValue(const Rect& rect, float x);
// HSV (each 0..1) to RGB, as the colour picker writes it.
Rgb HsvToRgb(float h, float s, float v);
// Hue, saturation, value of a colour; greys and black keep `previousHue`.
void RgbToHsv(Rgb c, float previousHue, float& h, float& s, float& v);

// Rounds halves away from zero.
inline float RoundHalfAway(float v) { return std::round(v); }

}  // namespace spectrum_ui

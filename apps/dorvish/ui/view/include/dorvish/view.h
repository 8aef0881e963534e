// KV Dorvish's one control: AnalyzerView covers the window, keeps the UI model, runs the frame
// step and turns every pointer event and typed text into edits of the app object, the layout,
// the colour scheme and the presets. UI thread only; the worker is read under its own mutex.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "dorvish/meters.h"
#include "dorvish/model.h"
#include "igraphics/IControl.h"

class SpectrumAnalyzer;

namespace spectrum_ui {

// The process-wide colour scheme, saved colour sets and user presets: loaded from their files
// in the settings folder on first use, kept to the end of the process. UI thread only.
ColourScheme& SharedColours();
bool SaveSharedColours();
std::vector<SavedColours>& SharedSavedColours();
bool SaveSharedSavedColours();
std::vector<Preset>& SharedPresets();
bool SaveSharedPresets();
// "<settings folder>/my-colours.cfg" and "<settings folder>/presets.cfg", empty without HOME.
std::string DefaultSavedColoursFile();
std::string DefaultPresetFile();

// The QR code of `url` at error-correction level MEDIUM, size x size modules row by row
// (true = dark); size 0 for an empty url.
void BuildQr(const std::string& url, std::vector<bool>& modules, int32_t& size);
// Rebuilds the Model's QR code only when the remote address differs from `lastUrl`.
// True when it was rebuilt.
bool RefreshQr(Model& model, std::string& lastUrl);

// The addresses the settings page and the about box open; the about box's two are the ones
// its card shows.
extern const char* const kManualUrl;
extern const std::string kWebsiteUrl;
extern const std::string kSupportMail;

class AnalyzerView final : public iplug::igraphics::IControl {
 public:
  AnalyzerView(const iplug::igraphics::IRECT& bounds, SpectrumAnalyzer& analyzer);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dx, float dy, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnTextEntryCompletion(const char* text, int valIdx) override;
  // Draws the Model as the last frame step left it (runs the step first when none ran since the
  // last frame).
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Runs the frame step on every tick of the graphics' frame timer and says whether its picture
  // would differ from the one last drawn: a new Model, new display state, or a frame whose
  // drawing moves with time alone. A frame that would repeat the last one is not drawn.
  bool IsDirty() override;
  // The frame step: FillModel, the worker's snapshot into the display state of the shown
  // modules, the audio poll.
  void Step();

  void FillModel();
  // The remote display's status and QR code; FillModel reads them only while the REMOTE tab
  // is shown.
  void ReadRemote();
  // The audio input's status, read at most once a second (of Now()) unless forced.
  void ReadAudio(double now, bool force);
  // Seconds on the graphics' clock: the steady clock unless a test sets its own.
  double Now() const;
  void ColoursChanged(bool save);
  void SyncPicker();
  void ChangeLayout(const ModuleLayout& layout);
  void ResetMeasurements();

  void SetParam(int index, double value);
  bool EditValue(const Hit& h);
  void ApplyWidget(const Hit& h, int step);
  void ApplyLook(int module, int look);
  void PickColour(float x, float y);
  void ApplyPreset(int n);

  const Model& model() const { return mModel; }
  // Longest text a name or value entry takes, in bytes.
  static constexpr int kTextEntryLimit = 32;

 private:
  void Press(float x, float y, const iplug::igraphics::IMouseMod& mod);
  void OpenNameEntry(const Rect& row, const std::string& text, int kind);
  void ClearPeakHold();
  void SetCursor(iplug::igraphics::ECursor cursor);

  std::string remoteUrl;
  int32_t pressedModule = -1;
  double silentSeconds = 0;
  double lastAudioPoll = 0;
  bool haveAudioPoll = false;
  int32_t editParam = -1;
  int32_t entryKind = 0;
  SpectrumAnalyzer& analyzer;
  Model mModel;
  double lastFrame = 0;
  bool haveLastFrame = false;
  // The worker's snapshot as the last step read it, and how many publications it reflects.
  spectrum::Snapshot snapshot;
  uint64_t snapshotSeen = ~uint64_t{0};
  int32_t downKind = 0;
  int32_t downIndex = -1;
  int32_t lastSpectrumAverage = 2;
  ModuleLayout dragStartLayout;
  ModuleDivider dragDivider;
  float pressX = 0, pressY = 0;
  bool pickingColour = false;
  bool pickerSynced = false;
  // Display state, advanced once per drawn frame while the modules are shown.
  spectrum::SpectrumDisplay spectrumDisplay;
  spectrum::PhaseMeter phaseMeter;
  MeterCarry carry;
  GonioGlowImage gonioGlow;
  spectrum::SpectrumDisplay spectrogramDisplay, stereoDisplay;
  std::vector<float> spectrogramRow;
  SpectrogramImage spectrogram;
  StereoCloudImage stereoCloud;
  PhaseHistoryImage phaseHistory;
  // The frame on screen: its picture key and whether its drawing moved with time alone.
  uint64_t shownKey = 0;
  uint64_t stepKey = 0;  // the key of the Model as the last step left it
  bool shown = false;
  bool shownUsedTime = false;
  bool stepped = false;  // a step ran since the last frame was drawn
};

}  // namespace spectrum_ui

/*
 * Runs the analyzer's window. On a timer tick IsDirty calls Step, which refreshes mModel from the
 * parameters, layout, colours, presets, worker snapshot and audio input, and compares picture keys
 * to decide whether Draw is needed. Pointer handlers refill mModel, hit-test it and write an edit
 * to its source as well as to mModel, since the next FillModel overwrites the copy. downKind
 * carries a press into drag and release, and entryKind tells OnTextEntryCompletion what the typed
 * text is for.
 */
#include "dorvish/view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "dorvish/app.h"
#include "dorvish/draw.h"
#include "dorvish/params.h"
#include "dorvish/remote_display.h"
#include "dorvish/session.h"
#include "dorvish/widgets.h"
#include "igraphics/IGraphics.h"
#include "kv/apphost/build_date.h"

namespace spectrum_ui {

using iplug::igraphics::ECursor;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

namespace {

// Clamps before the cast because converting a double outside the range of int is undefined;
// infinities and NaN become 0. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int Rounded(double v) { return std::isfinite(v) ? static_cast<int>(std::round(std::clamp(v, -1e6, 1e6))) : 0; }

// "%g" of a value, written without the user's LC_NUMERIC.
std::string ShortNumber(double v) {
  // to_chars adds no terminator, hence the string built from the pointer pair. Six significant
  // digits with sign and exponent take far fewer than 40 characters.
  char buf[40];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

// The first `limit` bytes, never ending inside a UTF-8 character.
std::string CutTo(const char* text, size_t limit) {
  std::string s = text ? text : "";
  if (s.size() > limit) {
    // s[cut] is the first byte to be dropped. If it is a continuation byte, the cut would split a
    // character, so it moves back to that character's first byte: 31 plain letters and a two-byte
    // letter with a limit of 32 give 31 bytes.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}


}  // namespace

AnalyzerView::AnalyzerView(const IRECT& bounds, SpectrumAnalyzer& app) : IControl(bounds), analyzer(app) {
  dragStartLayout.maximised = -1;
  mModel.buildDate = kv::apphost::BuildDate(__DATE__);
  mModel.wrapper = "Standalone";
  mModel.version = "1.11";
  mModel.platform = "Linux";
  phaseHistory.Resize(spectrum::PhaseMeter::kBands, spectrum::PhaseMeter::kRows);
}

// ---- the frame

void AnalyzerView::Draw(iplug::igraphics::IGraphics&) {
  // A frame can be asked for without a tick before it; it then does the step itself. IsDirty sets
  // stepped, so that an ordinary frame does not advance the meters twice.
  if (!stepped) {
    Step();
    stepKey = PictureKey(mModel);
  }
  stepped = false;
  if (NVGcontext* vg = GetUI() ? GetUI()->GetNVGContext() : nullptr) {
    // Save and restore keep the transforms, clips and styles set while drawing away from whatever
    // is drawn next in the same context.
    nvgSave(vg);
    spectrum_ui::Draw(vg, mModel);
    nvgRestore(vg);
  }
  // A pointer event between the step and this frame changed the Model after the key was taken:
  // the next tick then sees a key apart from this one and draws once more, never one less.
  shownKey = stepKey;
  // Read after drawing, since it describes the frame just painted; when true, IsDirty asks for
  // another frame even if the key stays the same.
  shownUsedTime = FrameUsedTime();
  shown = true;
}

// Steps first and takes the key afterwards, so the comparison sees this tick's data. The step runs
// whether or not a frame follows, which keeps the meters and the silence count moving while the
// picture stands still.
bool AnalyzerView::IsDirty() {
  Step();
  stepped = true;
  stepKey = PictureKey(mModel);
  return !shown || shownUsedTime || IControl::IsDirty() || stepKey != shownKey;
}

void AnalyzerView::Step() {
  FillModel();
  const double t = Now();
  // The first step has no earlier time to measure from and counts as 0 seconds, so the displays do
  // not start with a huge jump.
  const double dt = haveLastFrame ? t - lastFrame : 0.0;
  lastFrame = t;
  haveLastFrame = true;
  mModel.now = t;
  auto placed = [&](int m) { return ModuleLayout::Find(mModel.layout.root, m) != nullptr; };
  // Reading the momentary and short-term loudness sums 0.4 and three seconds of audio: the worker
  // does it for every snapshot only while the LOUDNESS module or the remote display shows them.
  if (analyzer.worker)
    analyzer.worker->loudnessShown.store(placed(1) || (analyzer.remote && analyzer.remote->server),
                                         std::memory_order_relaxed);
  // With the settings page open the snapshot is not read: the meters keep their last state and
  // silentSeconds stands still.
  if (!mModel.settingsOpen && analyzer.worker) {
    // A tick with nothing new published reads the snapshot it already holds.
    analyzer.worker->RefreshSnapshot(snapshot, snapshotSeen);
    const spectrum::Snapshot& snap = snapshot;
    mModel.sampleRate = snap.sampleRate;
    mModel.dropped = snap.dropped;
    mModel.analysisValid = snap.valid;
    // One channel above -90 is enough to restart the count of silence; ReadAudio reports no signal
    // once the count passes 3 seconds.
    if (std::max(snap.samplePeak[0], snap.samplePeak[1]) > -90)
      silentSeconds = 0;
    else
      silentSeconds += dt;
    const double* params = mModel.params.data();
    // The loudness graph's width, the goniometer's rectangle and the spectrum's columns all
    // come from the screen layout of this frame.
    const Layout l = ComputeLayout(mModel);
    if (placed(1))
      ReadLoudness(mModel.loudness, snap, params, l.loudnessGraph.w, analyzer.worker->historyMutex,
                   analyzer.worker->history);
    if (placed(2)) ReadVu(mModel, snap, dt, params);
    MeterView meterView;
    meterView.scopeShown = placed(5);
    meterView.gonioShown = placed(4);
    meterView.gonioRect = l.moduleRect[4];
    meterView.gonioVintage = mModel.colours.Skin(4) == 1;
    meterView.gonioCurve1 = mModel.colours.moduleColours[4][0];
    meterView.gonioHold = mModel.colours.moduleColours[4][2];
    ReadMeterData(mModel.meters, mModel, carry, gonioGlow, snap, dt, params, meterView);
    // The display is updated only while its module is placed. The number of columns follows the
    // plot's width, so resizing the module changes the resolution.
    if (placed(0)) spectrumDisplay.update(snap, SpectrumSettings(params), SpectrumColumns(l.spectrumPlot.w), dt);
    if (placed(9)) UpdatePhase(phaseMeter, carry, snap, params);
    // Image pixels per layout unit: a screen scale of 2 and a draw scale of 1.5 give 3. Without a
    // graphics object it is 1.
    const float scale = GetUI() ? GetUI()->GetScreenScale() * GetUI()->GetDrawScale() : 1.0f;
    // Gathers what an image module needs to paint its own pixels. The colours are a pointer into
    // mModel.colours, not a copy, so the view is meant for the call it is passed to.
    auto picture = [&](int module, const Rect& plot) {
      PictureView view;
      view.plot = plot;
      view.scale = scale;
      view.vintage = mModel.colours.Skin(module) == 1;
      view.colours.slots = mModel.colours.moduleColours[module].data();
      return view;
    };
    if (placed(6))
      UpdateSpectrogram(spectrogram, spectrogramDisplay, spectrogramRow, snap, dt, params,
                        picture(6, l.spectrogramPlot));
    if (placed(7)) UpdateStereoCloud(stereoCloud, stereoDisplay, snap, dt, params, picture(7, l.stereoPlot));
  }
  // Outside the block above, so the audio status stays current while the settings page is open.
  ReadAudio(t, false);
  // The Model only borrows these display objects. They are members of this view, so the pointers
  // stay valid for as long as the view itself exists.
  mModel.spectrum = &spectrumDisplay;
  mModel.gonioImage = &gonioGlow;
  mModel.phase = &phaseMeter;
  mModel.spectrogram = &spectrogram;
  mModel.stereoCloud = &stereoCloud;
  mModel.phaseImage = &phaseHistory;
}

void AnalyzerView::FillModel() {
  // Overwrites the parts of the Model that have an owner elsewhere. Hover, menus, the open page
  // and the picker belong to the view and are left alone, apart from the first sync of the picker.
  if (auto* g = GetUI()) {
    mModel.width = static_cast<float>(g->Width());
    mModel.height = static_cast<float>(g->Height());
  }
  for (int i = 0; i < kParamCount; ++i)
    if (const iplug::IParam* p = analyzer.GetParam(i)) mModel.params[i] = p->Value();
  ModuleLayout copy = analyzer.CopyLayout();
  mModel.layout.root = std::move(copy.root);
  // The layout's maximised module is not taken over: the window's Model shows none as maximised.
  mModel.layout.maximised = -1;
  mModel.colours = SharedColours();
  mModel.presets = SharedPresets();
  mModel.savedColours = SharedSavedColours();
  // Only the REMOTE tab shows the status, and reading it looks up this machine's address.
  if (mModel.settingsOpen && mModel.settingsModule < 0 && mModel.settingsTab == 6) ReadRemote();
  // Done once here and afterwards when the colour or slot changes. Working the hue out again on
  // each fill would lose it for greys, which have no hue of their own.
  if (!pickerSynced) {
    SyncPicker();
    pickerSynced = true;
  }
}

void AnalyzerView::ReadRemote() {
  if (!analyzer.remote) return;
  const spectrum::RemoteStatus st = analyzer.remote->ReadRemote();
  auto& r = mModel.remote;
  r.running = st.running;
  // A failed start counts as shown, so its error can be displayed and the next press of the toggle
  // switches the remote display off again.
  r.shown = st.running || !st.error.empty();
  r.port = st.port;
  r.displays = st.displays;
  r.address = st.address;
  r.hostName = st.hostName;
  r.error = st.error;
  RefreshQr(mModel, remoteUrl);
}

double AnalyzerView::Now() const {
  // The graphics clock comes first because a test can set it; the steady clock does not jump when
  // the system time is changed.
  if (const auto* g = GetUI()) return g->Now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AnalyzerView::ReadAudio(double t, bool force) {
  auto& a = mModel.audio;
  // Between polls only the no-signal flag is worked out, because silentSeconds moves with each
  // step and must not wait for the next poll.
  if (!force && haveAudioPoll && t - lastAudioPoll < 1) {
    a.noSignal = a.host && silentSeconds > 3;
    return;
  }
  lastAudioPoll = t;
  haveAudioPoll = true;
  analyzer.FollowDeviceRate(false);
  // The list of devices is refreshed when forced or while the audio tab is in view; otherwise the
  // Model keeps the list it had.
  const bool refresh =
      force || (mModel.settingsOpen && mModel.settingsModule < 0 && mModel.settingsTab == 7);
  const spectrum::AudioInputStatus s = analyzer.ReadAudioInput(refresh);
  a.host = s.host;
  a.running = s.running;
  if (refresh) a.devices = s.devices;
  a.device = s.device;
  a.channels = s.channels;
  a.firstInput = s.firstInput;
  a.streamRate = s.streamRate;
  a.clockNames = s.clockNames;
  a.currentClock = s.currentClock;
  a.channelNames = s.channelNames;
  a.rates = s.rates;
  a.arrivalRate = s.arrivalRate;
  a.error = s.error;
  a.notice = s.notice;
  a.drivers = s.drivers;
  a.driver = s.driver;
  a.driverPanel = s.driverPanel;
  a.noSignal = a.host && silentSeconds > 3;
}

// Copies the shared scheme into the Model so the rest of this event already sees the new colours,
// then moves the picker to match.
void AnalyzerView::ColoursChanged(bool save) {
  mModel.colours = SharedColours();
  SyncPicker();
  if (save) SaveSharedColours();
}

void AnalyzerView::SyncPicker() {
  const int p = std::clamp(mModel.pickerSlot, 0, kColourSlots - 1);
  // On a general page settingsModule is -1, which the clamp turns into module 0, so the lookup
  // stays within the array.
  const int m = std::clamp(mModel.settingsModule, 0, kModuleSlots - 1);
  // The present hue goes in along with the colour, so there is a hue to fall back on when the
  // colour is a grey.
  RgbToHsv(SharedColours().moduleColours[m][p], mModel.pickerHue, mModel.pickerHue, mModel.pickerSaturation,
           mModel.pickerValue);
}

void AnalyzerView::ChangeLayout(const ModuleLayout& layout) {
  {
    // The lock covers just the shared copy. mModel belongs to the UI thread and is written outside
    // it, so the current event goes on with the new layout.
    std::lock_guard lock(analyzer.layoutMutex);
    analyzer.layout.root = layout.root;
    analyzer.layout.maximised = layout.maximised;
  }
  mModel.layout.root = layout.root;
  mModel.layout.maximised = layout.maximised;
}

void AnalyzerView::ResetMeasurements() {
  // Clears the drop count and opens a new epoch: the worker restarts every meter and the
  // loudness history with the next frame.
  if (analyzer.worker) analyzer.worker->RequestRestart();
  // Held peaks and meter carry-over live in the view, not in the worker, so a restart of the
  // worker would leave them standing.
  spectrumDisplay.ResetPeakHold();
  phaseMeter.ResetLowest();
  for (int c = 0; c < 2; ++c) {
    mModel.meters.peakHold[c] = MeterData::kNone;
    mModel.meters.crest[c] = NAN;
    // Minus infinity lets the next peak win whatever its level; NAN marks the crest as having no
    // value yet.
    carry.crestPeak[c] = -std::numeric_limits<double>::infinity();
    carry.crestAge[c] = 0;
    carry.rmsPower[c] = 0;
  }
}

void AnalyzerView::ClearPeakHold() { spectrumDisplay.ResetPeakHold(); }

void AnalyzerView::SetCursor(ECursor cursor) {
  if (auto* g = GetUI()) g->SetMouseCursor(cursor);
}

// ---- edits

void AnalyzerView::SetParam(int index, double value) {
  // The common way to change a parameter: an unknown index, infinity or NaN is ignored, so callers
  // may pass list indices and computed values without checking them first.
  if (index < 0 || index >= kParamCount || !std::isfinite(value)) return;
  const spectrum::ParamDef& def = spectrum::ParamDefOf(index);
  iplug::IParam* p = analyzer.GetParam(index);
  if (!p) return;
  // Snaps to a multiple of the step, then clamps: with step 1, 2.6 becomes 3. The clamp comes
  // second because rounding can carry a value past the end of the range.
  if (def.kind != spectrum::ParamKind::Double) value = std::round(value / def.step) * def.step;
  value = std::clamp(value, def.min, def.max);
  // Begin and end frame the change so that the host sees one complete gesture; the value itself is
  // sent in the normalized range of 0 to 1.
  analyzer.BeginInformHostOfParamChangeFromUI(index);
  analyzer.SendParameterValueFromUI(index, std::clamp(p->ToNormalized(value), 0.0, 1.0));
  analyzer.EndInformHostOfParamChangeFromUI(index);
  // Updates the Model at once, because later code in the same event reads the value before the
  // next FillModel.
  mModel.params[index] = value;
}

bool AnalyzerView::EditValue(const Hit& h) {
  const auto& defs = SettingWidgets();
  // Sub 0 is the value between the two stepper buttons; the buttons carry the signed step. False
  // tells OnMouseDown to treat the press as an ordinary click on the widget.
  if (h.sub != 0 || h.index < 0 || h.index >= static_cast<int>(defs.size())) return false;
  const WidgetDef& d = defs[h.index];
  if (d.kind != kStepper || !d.format) return false;
  auto* g = GetUI();
  if (!g) return false;
  const Layout l = ComputeLayout(mModel);
  const Rect r = l.widgetRects[h.index];
  const iplug::igraphics::IText style(14, iplug::igraphics::COLOR_WHITE, "Rajdhani", iplug::igraphics::EAlign::Center,
                                      iplug::igraphics::EVAlign::Middle, 0, iplug::igraphics::IColor(255, 22, 24, 28),
                                      iplug::igraphics::COLOR_WHITE);
  // Kind and parameter are set before the entry opens, since they are all that
  // OnTextEntryCompletion has to tell where the text goes.
  entryKind = 2;
  editParam = d.param;
  // Leaves a square as wide as the widget is high free at both ends for the buttons: a widget of
  // 200 x 30 gives an entry of 136 x 24.
  g->CreateTextEntry(*this, style, IRECT(r.x + r.h + 2, r.y + 3, r.x + r.w - r.h - 2, r.y + r.h - 3),
                     ShortNumber(mModel.params[d.param]).c_str());
  return true;
}

void AnalyzerView::OpenNameEntry(const Rect& row, const std::string& text, int kind) {
  auto* g = GetUI();
  if (!g) return;
  const iplug::igraphics::IText style(13, iplug::igraphics::COLOR_WHITE, "Rajdhani", iplug::igraphics::EAlign::Near,
                                      iplug::igraphics::EVAlign::Middle, 0, iplug::igraphics::IColor(255, 22, 24, 28),
                                      iplug::igraphics::COLOR_WHITE);
  // Kind 0 names a preset and kind 1 a set of colours; kind 2 is the typed value opened by
  // EditValue.
  entryKind = kind;
  SetTextEntryLength(kTextEntryLimit);  // held while typing, not cut afterwards
  g->CreateTextEntry(*this, style, IRECT(row.x + 4, row.y + 3, row.x + row.w - 4, row.y + row.h - 3), text.c_str());
}

// Step 0 is a click, where h.sub says which part was hit; +1 or -1 is a turn of the wheel.
// SetParam limits the result, so the steps here may run past the range.
void AnalyzerView::ApplyWidget(const Hit& h, int step) {
  const auto& defs = SettingWidgets();
  if (h.index < 0 || h.index >= static_cast<int>(defs.size())) return;
  const WidgetDef& d = defs[h.index];
  const int P = d.param;
  const double v = mModel.params[P];
  switch (d.kind) {
    case kChoice: {
      const int count = static_cast<int>(d.values.size());
      if (step == 0) {
        if (h.sub >= 0 && h.sub < count) SetParam(P, d.values[h.sub]);
      } else if (count > 0) {
        int c = 0;
        // Finds the button of the current value; a value that matches none counts as the first
        // button.
        for (int i = 0; i < count; ++i)
          if (d.values[i] == Rounded(v)) c = i;
        // Moves by button, not by value, and stops at the ends. With values {0, 4, 1, 2, 3} and 4
        // set, one step up gives 1.
        const int s = std::min(std::max(c + step, 0), count - 1);
        SetParam(P, d.values[s]);
      }
      break;
    }
    case kStepper: {
      const int delta = step != 0 ? step : h.sub;
      if (delta != 0) SetParam(P, v + delta * d.step);
      break;
    }
    case kSlider:
      // The wheel alone moves a slider here; a press on it is handled in OnMouseDown, which needs
      // the pointer's x.
      if (step != 0) SetParam(P, v + step * d.step);
      break;
    case kSwitch:
      // The wheel leaves a switch alone, since a direction has no clear meaning for two states.
      if (step == 0) SetParam(P, v > 0.5 ? 0 : 1);
      break;
    default:
      break;
  }
  // Peaks held under the old setting of these parameters would not compare with the curve that
  // follows, so they are dropped.
  if (P == 0 || P == 2) ClearPeakHold();
}

void AnalyzerView::ApplyLook(int k, int look) {
  if (k < 0) return;
  ColourScheme& s = SharedColours();
  // Look 2 changes the skin and nothing else, so the module's theme and colours are still there
  // when another look is chosen.
  if (look == 2) {
    if (k <= 15) s.moduleSkin[k] = 1;
  } else {
    if (k <= 15) s.moduleSkin[k] = 0;
    // Translates a look into an index in Themes: looks 3, 4, 5 and 6 give themes 2, 3, 4 and 5,
    // the others theme 0.
    static constexpr int themeOfLook[7] = {0, 0, 0, 2, 3, 4, 5};
    const int t = look >= 0 && look <= 6 ? themeOfLook[look] : 0;
    const int kk = std::min(k, 15);
    s.moduleTheme[kk] = static_cast<int8_t>(t);
    // Replaces colours picked by hand with those of the theme.
    s.moduleColours[kk] = Themes()[t].colours;
    // Modules 0, 6 and 7 have a parameter of their own for look 1. The other looks that reach this
    // point set it back to 0.
    const int param = k == 0 ? 42 : k == 6 ? 43 : k == 7 ? 44 : -1;
    if (param >= 0) SetParam(param, look == 1 ? 1 : 0);
  }
  ColoursChanged(true);
}

void AnalyzerView::PickColour(float x, float y) {
  const Layout l = ComputeLayout(mModel);
  // downKind decides which part is being dragged, so OnMouseDown must set it first. The pointer
  // may then leave the strip or square without switching to the other.
  if (downKind == HitPickerHue) {
    // The strip runs from 0 at the top to just under 1, as a hue of 1 is the same red as 0. With a
    // strip at y 210 and 182 high, y 301 gives 0.5.
    mModel.pickerHue = std::clamp((y - l.hueStrip.y) / l.hueStrip.h, 0.0f, 0.999f);
  } else {
    mModel.pickerSaturation = std::clamp((x - l.pickerSquare.x) / l.pickerSquare.w, 0.0f, 1.0f);
    // The value falls from 1 at the top to 0 at the bottom, hence the subtraction; positions
    // outside the square count as its edge.
    mModel.pickerValue = std::clamp(1 - (y - l.pickerSquare.y) / l.pickerSquare.h, 0.0f, 1.0f);
  }
  const int k = std::clamp(mModel.settingsModule, 0, kModuleSlots - 1);
  const int slot = std::clamp(mModel.pickerSlot, 0, kColourSlots - 1);
  SharedColours().moduleColours[k][slot] = HsvToRgb(mModel.pickerHue, mModel.pickerSaturation, mModel.pickerValue);
  mModel.colours = SharedColours();
  // Tells OnMouseUp to write the colour file, so a drag costs one save and not one per movement.
  pickingColour = true;
}

void AnalyzerView::ApplyPreset(int n) {
  if (n < 0) return;
  const auto& factory = FactoryPresets();
  const auto& user = SharedPresets();
  if (n >= static_cast<int>(factory.size() + user.size())) return;
  // n counts the factory presets first and then the user's: with three factory presets, 4 is user
  // preset 1. The copy keeps the preset independent of the shared list while it is applied.
  const Preset p = n < static_cast<int>(factory.size()) ? factory[n] : user[n - factory.size()];
  // Applied in list order through SetParam, so values are limited to their range and, for an index
  // listed twice, the last one stays: 3=1 3=2 ends at 2.
  for (const auto& [index, value] : p.values) SetParam(index, value);
  ModuleLayout layout = p.layout;
  layout.maximised = -1;
  ChangeLayout(layout);
  ClearPeakHold();
  mModel.presetName = p.name;
}

void AnalyzerView::OnTextEntryCompletion(const char* text, int) {
  // Takes the kind and clears it at once, so it cannot be applied to a later entry.
  const int p = entryKind;
  entryKind = 0;
  const std::string typed = CutTo(text, kTextEntryLimit);
  if (p == 2) {
    double v = 0;
    // Text after the number is ignored, so "7 dB" sets 7. An entry without a readable number
    // leaves the parameter as it was, and one beyond the range ends at its limit.
    if (ReadNumber(typed, v) > 0 && std::isfinite(v) && editParam >= 0) {
      const spectrum::ParamDef& def = spectrum::ParamDefOf(editParam);
      SetParam(editParam, std::clamp(v, def.min, def.max));
    }
    editParam = -1;
    return;
  }
  const std::string name = CleanPresetName(typed);
  if (name.empty()) return;
  // Brings parameters and layout up to date first, since the preset below is stored from the
  // Model.
  FillModel();
  if (p == 1) {
    const int g = std::clamp(mModel.colourPage, 0, 4);
    const int k = std::min(ColourGroupKind(g), 15);
    SavedColours set;
    set.name = name;
    set.group = g;
    // A group owns five neighbouring colour slots: page 2 takes slots 10 to 14.
    for (int i = 0; i < 5; ++i) set.colours[i] = SharedColours().moduleColours[k][5 * g + i];
    // The file is written only when StoreSavedColours reports that it took the set.
    if (StoreSavedColours(SharedSavedColours(), set)) SaveSavedColours(DefaultSavedColoursFile(), SharedSavedColours());
    FillModel();
    SetDirty(false);
    return;
  }
  Preset preset;
  preset.name = name;
  preset.layout = mModel.layout;
  // Stores each parameter, changed or not, so the preset does not depend on the settings in force
  // when it is applied later.
  for (int i = 0; i < kParamCount; ++i) preset.values.emplace_back(i, mModel.params[i]);
  auto& list = SharedPresets();
  // Compares without regard to case: saving "mine" replaces "Mine" in its place in the list, which
  // works even when the list is full.
  auto same = std::find_if(list.begin(), list.end(), [&](const Preset& q) { return Upper(q.name) == Upper(name); });
  if (same != list.end()) {
    *same = preset;
  } else {
    // A full list takes no new name; nothing is written and the menu stays as it is.
    if (list.size() >= static_cast<size_t>(kMaxUserPresets)) return;
    list.push_back(preset);
  }
  SavePresets(DefaultPresetFile(), list);
  mModel.presetName = name;
  mModel.presetMenuOpen = false;
  SetDirty(false);
}

// ---- pointer

void AnalyzerView::OnMouseOver(float x, float y, const IMouseMod& mod) {
  FillModel();
  const Layout l = ComputeLayout(mModel);
  mModel.hoverModule = -1;
  mModel.hoverHandle = false;
  // The settings page takes the place of the modules, so no module counts as hovered while it is
  // open.
  if (!mModel.settingsOpen) {
    for (const PlacedModule& p : l.placed)
      if (p.rect.Contains(x, y)) {
        mModel.hoverModule = p.module;
        mModel.hoverHandle = p.module >= 0 && p.module < 10 && l.moduleHandle[p.module].Contains(x, y);
        break;
      }
  }
  const Hit h = HitTest(mModel, x, y);
  mModel.hoverKind = h.kind;
  mModel.hoverIndex = h.index;
  mModel.hoverSub = h.sub;
  mModel.hoverPlot = h.kind == HitSpectrumPlot || h.kind == HitStereoSpectrumPlot || h.kind == HitSpectrogramPlot ||
                     h.kind == HitPhasePlot;
  mModel.mouseX = x;
  mModel.mouseY = y;
  ECursor cursor = ECursor::ARROW;
  if (h.kind == HitModuleGrip) {
    cursor = ECursor::SIZEALL;
  } else if (h.kind == HitDivider && h.index >= 0 && h.index < static_cast<int>(l.dividers.size())) {
    // A vertical divider is one that moves up and down, so it gets the north-south cursor;
    // OnMouseDrag uses y for it in the same way.
    cursor = l.dividers[h.index].vertical ? ECursor::SIZENS : ECursor::SIZEWE;
  } else if (h.kind == HitWidget && h.sub == 0) {
    const auto& defs = SettingWidgets();
    // The text cursor appears under the same conditions in which EditValue opens an entry.
    if (h.index >= 0 && h.index < static_cast<int>(defs.size()) && defs[h.index].kind == kStepper &&
        defs[h.index].format)
      cursor = ECursor::IBEAM;
  }
  SetCursor(cursor);
  IControl::OnMouseOver(x, y, mod);
}

void AnalyzerView::OnMouseOut() {
  // Clears the hover state, since no further OnMouseOver comes to correct it once the pointer has
  // left.
  mModel.hoverKind = 0;
  mModel.hoverModule = -1;
  mModel.hoverHandle = false;
  mModel.hoverPlot = false;
  SetCursor(ECursor::ARROW);
  IControl::OnMouseOut();
}

void AnalyzerView::OnMouseDown(float x, float y, const IMouseMod& mod) {
  FillModel();
  const Hit h = HitTest(mModel, x, y);
  // The close button works only if it was already hovered before the press. A press that arrives
  // without a hover just shows the button and closes nothing.
  if (h.kind == HitModuleClose && (mModel.hoverKind != h.kind || mModel.hoverIndex != h.index)) {
    OnMouseOver(x, y, mod);
    return;
  }
  Model& m = mModel;
  const double now = Now();
  auto toggle = [&](int param) { SetParam(param, Rounded(m.params[param]) != 0 ? 0 : 1); };
  switch (h.kind) {
    case HitGear: {
      const bool wasOpen = m.settingsOpen;
      // The gear closes the page only when the general settings are showing; from a module's page
      // it changes to the general ones.
      m.settingsOpen = !(m.settingsOpen && m.settingsModule == -1);
      m.settingsModule = -1;
      // The remote tab is kept if it was the last one; otherwise the page opens on audio, or on
      // remote when there is no audio host.
      if (m.settingsTab != 6) {
        m.settingsTab = m.audio.host ? 7 : 6;
        if (!wasOpen && m.settingsOpen && m.audio.host) ReadAudio(now, true);
      }
      break;
    }
    case HitDone:
      m.settingsOpen = false;
      break;
    case HitDefaults:
      // Defaults cover what is in view: the rows of the current page, or in the colour editor the
      // module's vintage details or theme colours.
      if (m.settingsModule < 0 || !m.colourEditor) {
        const auto& defs = SettingWidgets();
        for (size_t i = 0; i < defs.size(); ++i)
          if (m.WidgetShown(static_cast<unsigned>(i)))
            SetParam(defs[i].param, spectrum::ParamDefOf(defs[i].param).defaultValue);
      } else {
        ColourScheme& s = SharedColours();
        const int k = std::clamp(m.settingsModule, 0, kModuleSlots - 1);
        if (m.colours.Skin(m.settingsModule) == 1) {
          s.vintageDetails = kVintageDefaults;
        } else {
          // Limits the theme number before it is used as an index into Themes.
          s.moduleTheme[k] = static_cast<int8_t>(std::clamp<int>(s.moduleTheme[k], 0, 5));
          s.moduleColours[k] = Themes()[s.moduleTheme[k]].colours;
        }
        ColoursChanged(true);
      }
      break;
    case HitWidget: {
      const auto& defs = SettingWidgets();
      if (h.index >= 0 && h.index < static_cast<int>(defs.size()) && defs[h.index].kind == kSlider) {
        // Remembered for OnMouseDrag, which goes on setting this slider even when the pointer
        // leaves it. The press itself already moves the value to the pointer.
        downKind = HitWidget;
        downIndex = h.index;
        SetParam(defs[h.index].param, SliderValue(ComputeLayout(m).widgetRects[h.index], x));
      } else if (!EditValue(h)) {
        ApplyWidget(h, 0);
      }
      break;
    }
    case HitKeyboardButton:
      toggle(9);
      break;
    case HitAverageButton: {
      const int v = Rounded(m.params[40]);
      // Turning averaging off remembers the setting, so 3 goes to 0 and the next press brings back
      // 3.
      if (v >= 1) {
        lastSpectrumAverage = v;
        SetParam(40, 0);
      } else {
        SetParam(40, lastSpectrumAverage);
      }
      break;
    }
    case HitModuleLight:
      SharedColours().surfaceLight = h.sub == 1;
      ColoursChanged(true);
      break;
    case HitLegend:
      // Parameter 56 holds one bit for each of the first two curves and XOR flips just that bit:
      // pressing index 0 and then 1 takes it from 0 to 1 to 3. The third curve has parameter 7 to
      // itself.
      if (h.index == 2)
        toggle(7);
      else if (h.index == 0 || h.index == 1)
        SetParam(56, Rounded(m.params[56]) ^ (h.index == 0 ? 1 : 2));
      break;
    case HitManual:
      if (auto* g = GetUI()) g->OpenURL(kManualUrl);
      break;
    case HitCrashReports: {
      const std::string colours = DefaultColourFile();
      if (!colours.empty()) {
        const std::filesystem::path d = std::filesystem::path(colours).parent_path() / "Crash Reports";
        // The form with an error code does not throw, so a folder that cannot be created raises no
        // exception out of a mouse event.
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
        if (auto* g = GetUI()) g->OpenURL(d.string().c_str());
      }
      break;
    }
    case HitAbout:
      m.aboutOpen = !m.aboutOpen;
      break;
    case HitAboutWebsite:
      if (auto* g = GetUI()) g->OpenURL(kWebsiteUrl.c_str());
      m.aboutOpen = false;
      break;
    case HitAboutMail:
      if (auto* g = GetUI()) g->OpenURL(kSupportMail.c_str());
      m.aboutOpen = false;
      break;
    case HitTab:
      m.settingsTab = h.index;
      if (h.index == 7) ReadAudio(now, true);
      break;
    case HitColourRow:
      m.pickerSlot = h.index;
      SyncPicker();
      break;
    case HitPaletteChip: {
      m.pickerSlot = h.index;
      const int k = std::clamp(m.settingsModule, 0, kModuleSlots - 1);
      if (h.index >= 0 && h.index < kColourSlots && h.sub >= 0 && h.sub < 12)
        SharedColours().moduleColours[k][h.index] = QuickColours()[h.sub];
      ColoursChanged(true);
      break;
    }
    case HitPickerSquare:
    case HitPickerHue:
      downKind = h.kind;
      PickColour(x, y);
      break;
    case HitLoudnessReset:
    case HitLevelReset:
      ResetMeasurements();
      break;
    case HitLoudnessTarget:
      m.settingsOpen = true;
      m.colourEditor = false;
      m.settingsModule = 1;
      m.settingsTab = 1;
      break;
    case HitLoudnessTime:
      // Goes round through 0, 1, 2 and 3: after 3 comes 0.
      SetParam(16, (Rounded(m.params[16]) + 1) % 4);
      break;
    case HitAddTab:
      m.addMenuOpen = !m.addMenuOpen;
      m.presetMenuOpen = false;
      break;
    case HitAddItem: {
      ModuleLayout copy = m.layout;
      // The menu item works as a switch: a placed module is removed, an absent one is added.
      if (ModuleLayout::Find(copy.root, h.index)) {
        copy.Remove(h.index);
      } else {
        copy.maximised = -1;
        copy.Add(h.index);
      }
      ChangeLayout(copy);
      break;
    }
    case HitModuleClose: {
      ModuleLayout copy = m.layout;
      copy.Remove(h.index);
      ChangeLayout(copy);
      break;
    }
    case HitModuleGear:
      m.settingsOpen = true;
      m.colourEditor = false;
      m.settingsModule = h.index;
      m.settingsTab = ModuleTab(h.index);
      break;
    case HitDivider: {
      const Layout l = ComputeLayout(m);
      if (h.index >= 0 && h.index < static_cast<int>(l.dividers.size())) {
        // Keeps the layout and divider as they were at the press; the drag is measured from these
        // and not from the layout it has already changed.
        dragStartLayout = m.layout;
        dragDivider = l.dividers[h.index];
        pressX = x;
        pressY = y;
        downKind = HitDivider;
      }
      break;
    }
    case HitModuleGrip:
      // Only notes the module. The drag proper starts in OnMouseDrag once the pointer has moved
      // far enough, so a simple click moves nothing.
      pressedModule = h.index;
      m.dragModule = -1;
      pressX = x;
      pressY = y;
      downKind = HitModuleGrip;
      break;
    case HitPresetTab:
      m.presetMenuOpen = !m.presetMenuOpen;
      m.addMenuOpen = false;
      break;
    case HitPresetItem:
      ApplyPreset(h.index);
      break;
    case HitPresetDelete: {
      auto& list = SharedPresets();
      if (h.index >= 0 && h.index < static_cast<int>(list.size())) {
        // Forgets the name shown as current when its preset is deleted; it has to happen before
        // the erase, while the entry still exists.
        if (Upper(list[h.index].name) == Upper(m.presetName)) m.presetName.clear();
        list.erase(list.begin() + h.index);
        SaveSharedPresets();
        FillModel();
      }
      break;
    }
    case HitPresetSave:
      OpenNameEntry(ComputeLayout(m).presetSave, m.presetName, 0);
      break;
    case HitRemoteToggle:
      if (analyzer.remote) {
        // Asks for the opposite of shown, not of running, so a display that failed to start is
        // switched off first. ReadRemote then shows the result at once.
        analyzer.remote->SetRemoteDisplay(!m.remote.shown);
        ReadRemote();
      }
      break;
    case HitPageSwitch: {
      m.colourEditor = h.sub == 1;
      const int g = ColourGroupOf(m.settingsModule);
      if (g >= 0) {
        m.colourPage = g;
        // Moves to the module's group but keeps the place within the group: slot 7 is place 2,
        // which in group 3 becomes slot 17.
        m.pickerSlot = 5 * g + m.pickerSlot % 5;
        SyncPicker();
      }
      break;
    }
    case HitSavedColours: {
      auto& saved = SharedSavedColours();
      if (h.index >= 0 && h.index < static_cast<int>(saved.size())) {
        ApplySavedColours(SharedColours(), saved[h.index]);
        ColoursChanged(true);
      }
      break;
    }
    case HitSavedColoursDelete: {
      auto& saved = SharedSavedColours();
      if (h.index >= 0 && h.index < static_cast<int>(saved.size())) {
        saved.erase(saved.begin() + h.index);
        SaveSharedSavedColours();
        FillModel();
      }
      break;
    }
    case HitSavedColoursSave:
      OpenNameEntry(ComputeLayout(m).saveChip, "", 1);
      break;
    case HitVintageDetail:
      SharedColours().vintageDetails[std::clamp(h.index, 0, 3)] = std::clamp(h.sub, 0, 2);
      ColoursChanged(true);
      break;
    case HitLoudnessCurve:
      toggle(46);
      break;
    case HitLook:
      ApplyLook(m.settingsModule, h.sub);
      break;
    case HitInputTab:
    case HitNoSignal:
      m.settingsOpen = true;
      m.settingsModule = -1;
      m.settingsTab = 7;
      ReadAudio(now, true);
      break;
    case HitInputDevice:
      if (h.index >= 0 && h.index < static_cast<int>(m.audio.devices.size())) {
        analyzer.SelectAudioInput(m.audio.devices[h.index], 1);
        // A new source starts with a fresh count, otherwise the silence of the old one would show
        // as no signal straight away.
        silentSeconds = 0;
        ReadAudio(now, true);
      }
      break;
    case HitInputChannels:
      // Turns a pair into its first input, counted from 1: pair 0 starts at input 1, pair 1 at 3,
      // pair 2 at 5.
      analyzer.SelectAudioInput(m.audio.device, 2 * h.index + 1);
      silentSeconds = 0;
      ReadAudio(now, true);
      break;
    case HitClockSource:
      analyzer.SelectClock(h.index);
      ReadAudio(now, true);
      break;
    case HitSampleRate:
      if (h.index >= 0 && h.index < static_cast<int>(m.audio.rates.size())) {
        analyzer.SelectRate(m.audio.rates[h.index]);
        ReadAudio(now, true);
      }
      break;
    case HitDriver:
      silentSeconds = 0;
      ReadAudio(now, true);
      break;
    default:
      break;
  }
  // A press outside an open menu closes it. The preset menu also stays open after a delete or a
  // save request, so the user can go on working in it.
  if (h.kind != HitAddTab && h.kind != HitMenuPanel) m.addMenuOpen = false;
  if (h.kind != HitMenuPanel && h.kind != HitPresetTab && h.kind != HitPresetDelete && h.kind != HitPresetSave)
    m.presetMenuOpen = false;
  // The press may have moved or removed what lies under the pointer, so the hover state is worked
  // out again from the changed Model.
  m.hoverKind = 0;
  OnMouseOver(x, y, mod);
}

void AnalyzerView::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  switch (downKind) {
    case HitWidget: {
      const auto& defs = SettingWidgets();
      if (downIndex >= 0 && downIndex < static_cast<int>(defs.size()))
        SetParam(defs[downIndex].param, SliderValue(ComputeLayout(mModel).widgetRects[downIndex], x));
      break;
    }
    case HitPickerSquare:
    case HitPickerHue:
      PickColour(x, y);
      break;
    case HitModuleGrip:
      // Eight units of travel turn a press into a drag: 6 across and 6 down make 8.5 and start it,
      // 5 and 6 make 7.8 and do not.
      if (mModel.dragModule == -1 && pressedModule >= 0 && std::hypot(x - pressX, y - pressY) >= 8)
        mModel.dragModule = pressedModule;
      mModel.dragX = x;
      mModel.dragY = y;
      break;
    case HitDivider: {
      // Applies the whole distance since the press to the original layout, so rounding does not
      // add up and moving back to the start restores the old split.
      ModuleLayout copy = dragStartLayout;
      const float d = dragDivider.vertical ? y - pressY : x - pressX;
      copy.DragDivider(dragDivider, d, ComputeLayout(mModel).content);
      ChangeLayout(copy);
      break;
    }
    default:
      break;
  }
}

void AnalyzerView::OnMouseUp(float x, float y, const IMouseMod&) {
  // dragModule is set only after the drag threshold was passed, so a short press on the grip falls
  // through to the reset below.
  if (downKind == HitModuleGrip && mModel.dragModule >= 0) {
    const int m = mModel.dragModule;
    FillModel();
    const Layout l = ComputeLayout(mModel);
    const Drop drop = DropAt(mModel.layout, m, l.content, l.placed, x, y);
    ModuleLayout copy = mModel.layout;
    if (drop.valid) {
      // A drop lands either beside a whole group, found by its path, or beside a single module.
      // Both work on a copy, which is used only if the move succeeds.
      const bool ok = drop.group ? copy.MoveToGroup(m, drop.path, drop.side) : copy.Move(m, drop.target, drop.side);
      if (ok) ChangeLayout(copy);
    }
  }
  // Cleared after a release of whatever kind, including a drop on an invalid place, so the next
  // drag starts from nothing.
  mModel.dragModule = -1;
  pressedModule = -1;
  downKind = 0;
  if (pickingColour) {
    SaveSharedColours();
    pickingColour = false;
  }
}

void AnalyzerView::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  FillModel();
  const Hit h = HitTest(mModel, x, y);
  switch (h.kind) {
    case HitSpectrumPlot:
      ClearPeakHold();
      break;
    case HitPhasePlot:
      phaseMeter.ResetLowest();
      break;
    case HitWidget:
      // Repeats the step for a quick second click on a widget part other than 0, such as a
      // stepper's button.
      if (h.sub != 0) ApplyWidget(h, 0);
      break;
    case HitKeyboardButton:
    case HitAverageButton:
    case HitLegend:
    case HitLoudnessTime:
    case HitAddTab:
    case HitPresetTab:
      // For these controls the second click of a pair must count as a press of its own, so two
      // quick clicks switch twice.
      OnMouseDown(x, y, mod);
      break;
    default:
      break;
  }
}

void AnalyzerView::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  FillModel();
  const Hit h = HitTest(mModel, x, y);
  // Uses only the direction of the wheel, so a small and a large turn both move by one step.
  if (h.kind == HitWidget && d != 0) ApplyWidget(h, d > 0 ? 1 : -1);
}

}  // namespace spectrum_ui

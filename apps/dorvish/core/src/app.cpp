// KV Dorvish's app object: configuration, parameters, the audio block, the idle tick, the
// session and the window's first controls.
#include "dorvish/app.h"

#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "dorvish/audiodev.h"
#include "dorvish/health.h"
#include "dorvish/remote_display.h"
#include "dorvish/resize_grip_control.h"
#include "dorvish/session.h"
#include "dorvish/state.h"
#include "dorvish/view.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/canvas.h"
#include "kv/gfx/warnings.h"

namespace spectrum {

const char* const kVersion = "1.11";
const char* BuildDateTime() { return __DATE__ " " __TIME__; }

// The channel layouts offered here, 2, 6, 8 and 12, are the same counts ProcessBlock can pack into
// its twelve-slot frame. The size of 1100 by 640 appears again in the graphics factory set up by
// the constructor, so change the two together.
iplug::Config DorvishConfig() {
  iplug::Config c;
  c.nParams = kParamCount;
  c.nPresets = 1;
  c.channelIOStr = "2-2 6-6 8-8 12-12";
  c.pluginName = "KV Dorvish";
  c.productName = "KV Dorvish";
  c.mfrName = "Kelvane Audio";
  c.vendorVersion = 0x0001000B;
  c.uniqueID = iplug::FourCC("Dorv");
  c.mfrID = iplug::FourCC("Kelv");
  c.latency = 0;
  c.plugDoesMidiIn = c.plugDoesMidiOut = c.plugDoesMPE = false;
  c.plugDoesChunks = true;
  c.plugType = 0;
  c.plugHasUI = true;
  c.plugWidth = 1100;
  c.plugHeight = 640;
  c.plugMinWidth = 900;
  c.plugMaxWidth = 2600;
  c.plugMinHeight = 540;
  c.plugMaxHeight = 1600;
  c.plugHostResize = true;
  c.bundleID = "com.kelvaneaudio.app.dorvish";
  c.appGroupID = "com.kelvaneaudio.shared";
  return c;
}

namespace {

// Cuts the '|' list into its pieces in value order, so piece n is the text of value n.
// "Off|Soft|Strong" has bars at 3 and 8 and gives three pieces.
std::vector<std::string> Texts(const ParamDef& def) {
  std::vector<std::string> out;
  std::string text = def.texts;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    // After the last bar, `bar` is npos and the length becomes huge; substr cuts it to what is
    // left of the text, which is the final piece.
    out.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// The solid window background under every other control.
class BackgroundPanel final : public iplug::igraphics::IControl {
 public:
  BackgroundPanel(const iplug::igraphics::IRECT& r, unsigned char red, unsigned char green, unsigned char blue)
      : IControl(r), red_(red), green_(green), blue_(blue) {}
  void Draw(iplug::igraphics::IGraphics& g) override {
    NVGcontext* vg = g.GetNVGContext();
    if (!vg) return;
    nvgBeginPath(vg);
    nvgRect(vg, mRECT.L, mRECT.T, mRECT.W(), mRECT.H());
    nvgFillColor(vg, nvgRGB(red_, green_, blue_));
    nvgFill(vg);
  }

 private:
  unsigned char red_, green_, blue_;
};

}  // namespace
}  // namespace spectrum

// The line goes in as an argument to "%s", so a percent sign inside it is printed and not taken as
// a format.
extern "C" void DorvishGraphicsLog(const char* line) { kelvane_health::Log("%s", line); }

// The order matters here. The worker exists from the initializer list on, because the parameter
// handlers and the remote display use it. Parameters are declared with their defaults before the
// session is read over them, and the graphics callbacks are set last.
SpectrumAnalyzer::SpectrumAnalyzer(const iplug::InstanceInfo& info)
    : iplug::IPlugAPP(info, spectrum::DorvishConfig()), worker(std::make_unique<spectrum::AnalysisWorker>()) {
  layout.Default();
  lastSessionSave = std::chrono::steady_clock::now();

  kelvane_crash::Install(spectrum::kVersion, spectrum::BuildDateTime());
  kelvane_health::Start(spectrum::kVersion, spectrum::BuildDateTime());
  // Frames the window driver skips or draws late are worth a line for support.
  kv::gfx::setGraphicsWarningSink(DorvishGraphicsLog);
  kelvane_audiodev::KeepRunningInBackground();
  // The probe becomes the backend before the poller thread starts, so that thread finds it in
  // place from its first question.
  probe = std::make_shared<spectrum::HostProbe>();
  kelvane_audiodev::SetBackend(probe);
  devicePoller = std::make_shared<spectrum::DevicePoller>();
  std::thread(spectrum::DevicePoller::Run, devicePoller).detach();
  audio = std::make_unique<spectrum::AudioFollower>(hostView, devicePoller, framesReceived);

  // Declared in the order the parameters were added over the versions: 47 came last.
  for (int n = 0; n < spectrum::kParamCount; ++n) {
    // Keeps each index declared exactly once: n from 0 to 46 maps to itself, 47 to 60 map to 48 to
    // 61, and the last n, 61, maps to 47.
    const int i = n < 47 ? n : n < spectrum::kParamCount - 1 ? n + 1 : 47;
    const spectrum::ParamDef& def = spectrum::ParamDefOf(i);
    iplug::IParam* p = GetParam(i);
    switch (def.kind) {
      case spectrum::ParamKind::Double:
        p->InitDouble(def.name, def.defaultValue, def.min, def.max, def.step, def.label);
        break;
      case spectrum::ParamKind::Bool:
        p->InitBool(def.name, def.defaultValue >= 0.5);
        break;
      case spectrum::ParamKind::Enum:
        p->InitEnum(def.name, int(def.defaultValue), spectrum::Texts(def));
        break;
    }
  }
  // Gives the worker the default FFT size and stereo source, so it has valid settings even when
  // there is no session to read.
  ApplyEngineSettings();

  // Browsers find the meters again where the user left the remote display switched on. It
  // depends on remote.cfg alone, so it comes up before the session is read.
  remote = std::make_unique<spectrum::RemoteDisplay>(*worker, [this](int i) { return GetParam(i)->Value(); });
  if (spectrum_ui::LoadRemoteConfig(remote->configPath).enabled) {
    remote->SetRemoteDisplay(true);
    if (const int port = remote->server ? remote->server->port.load() : 0)
      kelvane_health::Log("remote display listening on port %d", port);
  }
  kelvane_sysaudio::Create();

  const std::string path = spectrum::SessionFile();
  std::string bytes;
  if (!path.empty() && spectrum::ReadSessionFile(path, bytes) && !bytes.empty()) {
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), int(bytes.size()));
    // A refused chunk may already have changed some values and the layout, so both go back to
    // their defaults as a whole. A missing or empty file never gets this far and leaves the
    // declared defaults standing.
    if (UnserializeState(chunk, 0) < 0) {
      for (int i = 0; i < spectrum::kParamCount; ++i) GetParam(i)->Set(GetParam(i)->GetDefault());
      std::lock_guard lock(layoutMutex);
      layout.Default();
    }
    ApplyEngineSettings();
  }

  mMakeGraphicsFunc = [this] { return iplug::igraphics::MakeGraphics(*this, 1100, 640, 60, 1.0f); };
  mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { BuildLayout(g); };
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  // Browsers lose the stream first: nothing is served from an app that is going away.
  if (remote && remote->server) {
    remote->Stop();
    kelvane_health::Log("remote display stopped");
  }
  kelvane_sysaudio::Destroy();
  // A poller stuck in a device call keeps its own reference and ends later.
  if (devicePoller) devicePoller->Finish();
  // The sink writes to the health log, so it is taken away before that log stops.
  kv::gfx::setGraphicsWarningSink(nullptr);
  kelvane_health::Stop();
  // The remote display was built on a reference to the worker, so it has to go first.
  remote.reset();
  worker.reset();
}

// Runs the handlers of the three parameters that OnParamChange acts on: FFT size, channel format
// and stereo source. A new case there needs a call here too, or its startup value is not applied.
void SpectrumAnalyzer::ApplyEngineSettings() {
  OnParamChange(4);
  OnParamChange(35);
  OnParamChange(36);
}

void SpectrumAnalyzer::OnParamChange(int paramIdx) {
  const double value = GetParam(paramIdx) ? GetParam(paramIdx)->Value() : 0;
  switch (paramIdx) {
    case 4: {
      int index = int(value);
      // Held to 0 to 3 before it indexes the size table. The test below then lets through only
      // powers of two from 4096 to 32768, since 16384 & 16383 is 0; for anything else the worker
      // keeps its present size.
      index = index < 0 ? 0 : index > 3 ? 3 : index;
      const uint64_t size = spectrum::kFftSizes[index];
      if (size >= 4096 && size <= 32768 && (size & (size - 1)) == 0) worker->fftSize.store(size);
      break;
    }
    case 35:
      channelFormat = int32_t(value);
      break;
    case 36: {
      int source = int(value);
      worker->stereoSource.store(source < 0 ? 0 : source > 2 ? 2 : source);
      break;
    }
    default:
      break;
  }
}

bool SpectrumAnalyzer::SerializeState(iplug::IByteChunk& chunk) const {
  spectrum::EditorSize editor;
  // An open window knows its real size and scale; without one, the stored editor size is written
  // instead.
  if (const auto* g = GetUI()) {
    editor.width = g->Width();
    editor.height = g->Height();
    editor.scale = g->GetDrawScale();
  } else {
    editor.width = GetEditorWidth();
    editor.height = GetEditorHeight();
    editor.scale = GetEditorScale();
  }
  double values[spectrum::kParamCount];
  for (int i = 0; i < spectrum::kParamCount; ++i) values[i] = GetParam(i)->Value();
  std::vector<uint8_t> bytes;
  spectrum::WriteState(bytes, editor, CopyLayout(), values);
  chunk.PutBytes(bytes.data(), int(bytes.size()));
  return true;
}

// Reads into copies that start from the present values and layout, so whatever the chunk leaves
// untouched stays as it is. The copies are stored even when the read is refused; the caller sees
// -1 and must bring back the defaults, as the constructor does.
int SpectrumAnalyzer::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  double values[spectrum::kParamCount];
  for (int i = 0; i < spectrum::kParamCount; ++i) values[i] = GetParam(i)->Value();
  spectrum_ui::ModuleLayout read = CopyLayout();
  const std::string_view bytes(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
  const spectrum::StateRead result = spectrum::ReadState(bytes, startPos, values, read);
  if (result.editorSizeRead) {
    // With a window open the size is only left for the next OnIdle to apply. Without one it is
    // stored directly, provided both sides are positive.
    if (GetUI()) {
      pendingWidth.exchange(result.editor.width);
      pendingHeight.exchange(result.editor.height);
    } else if (result.editor.width > 0 && result.editor.height > 0) {
      SetEditorSize(result.editor.width, result.editor.height, result.editor.scale);
    }
  }
  if (result.layoutReplaced) {
    std::lock_guard lock(layoutMutex);
    layout = read;
  }
  // Every value is set before any handler runs, so a handler that looks at another parameter sees
  // the restored one.
  for (int i = 0; i < spectrum::kParamCount; ++i) GetParam(i)->Set(values[i]);
  if (result.notifyAllParams) OnParamReset(iplug::kPresetRecall);
  return result.end < 0 ? -1 : int(result.end);
}

void SpectrumAnalyzer::SaveSession() {
  const std::string path = spectrum::SessionFile();
  if (path.empty()) return;
  iplug::IByteChunk chunk;
  if (!SerializeState(chunk)) return;
  spectrum::WriteSessionFile(path, std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()));
}

// Hands out a copy made under the lock, so callers can work on it without holding layoutMutex.
spectrum_ui::ModuleLayout SpectrumAnalyzer::CopyLayout() const {
  std::lock_guard lock(layoutMutex);
  return layout;
}

void SpectrumAnalyzer::OnUIClose() { SaveSession(); }

void SpectrumAnalyzer::OnIdle() {
  kelvane_health::Beat();
  const auto now = std::chrono::steady_clock::now();
  // The time is noted before the save, so a save that fails is tried again after another ten
  // seconds and not on every tick.
  if (now - lastSessionSave > std::chrono::seconds(10)) {
    lastSessionSave = now;
    SaveSession();
  }
  // Taking the values with exchange(0) makes a restored size apply once. If just one of the two is
  // positive, the request is dropped.
  const int32_t w = pendingWidth.exchange(0), h = pendingHeight.exchange(0);
  if (w > 0 && h > 0)
    if (auto* g = GetUI()) g->Resize(w, h, g->GetDrawScale(), true);
  // Until the analyzer's view asks once a second itself, the idle tick keeps the device facts
  // and the audio state log current.
  if (now - lastDeviceCheck >= std::chrono::seconds(1)) {
    lastDeviceCheck = now;
    // A full probe is made only when the chosen input differs from the one last probed; following
    // the rate is done each second regardless.
    if (hostView.InputDevice() != probedDevice) ProbeDevices();
    FollowDeviceRate(false);
  }
}

void SpectrumAnalyzer::ProbeDevices() {
  auto* host = iplug::IPlugAPPHost::sInstance.get();
  if (!host) return;
  // Noted before the IODisabled test, so OnIdle does not come back every second for a device that
  // cannot be probed.
  probedDevice = host->GetSettings().inputDevice;
  if (host->IODisabled()) return;
  const std::vector<sk_io::DeviceInfo> devices = host->GetAudioDevices();
  probe->Update(devices, host->GetSettings().driver, host->ChooseStreamDevices(devices).output);
}

spectrum::DeviceInfo SpectrumAnalyzer::ReadDeviceInfo() const {
  return devicePoller ? devicePoller->Info() : spectrum::DeviceInfo{};
}

spectrum::AudioInputStatus SpectrumAnalyzer::ReadAudioInput(bool refreshDevices) {
  if (refreshDevices) ProbeDevices();
  return audio->ReadAudioInput(refreshDevices);
}

void SpectrumAnalyzer::SelectAudioInput(const std::string& name, int firstInput) {
  audio->SelectAudioInput(name, firstInput);
  // Probing after the choice records the input as the settings now name it, so the next idle tick
  // finds no change to probe for.
  ProbeDevices();
}

void SpectrumAnalyzer::SelectClock(int index) { audio->SelectClock(index); }

void SpectrumAnalyzer::SelectRate(double rate) { audio->SelectRate(rate); }

void SpectrumAnalyzer::FollowDeviceRate(bool force) { audio->FollowDeviceRate(force); }

// Copies each sample frame into a fixed array, silences the outputs and pushes the frame to the
// worker. The app measures and plays nothing itself.
void SpectrumAnalyzer::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
  framesReceived.fetch_add(uint64_t(nFrames > 0 ? nFrames : 0), std::memory_order_relaxed);
  const int nIn = NInChansConnected(), nOut = NOutChansConnected();
  const float rate = float(GetSampleRate());
  const int format = channelFormat;
  // Auto and Stereo (0 and 1) both give 2 channels. With 7.1 chosen and 6 inputs connected, slots
  // 0 to 5 carry sound, 6 and 7 stay zero, and all 8 are pushed.
  const int channels = format == 2 ? 6 : format == 3 ? 8 : format == 4 ? 12 : 2;
  float frame[12];
  for (int i = 0; i < nFrames; ++i) {
    for (float& s : frame) s = 0;
    // A single input feeds both left and right, so a mono source shows in the centre and not on
    // the left alone.
    if (nIn == 1) {
      frame[0] = frame[1] = float(inputs[0][i]);
    } else {
      for (int c = 0; c < channels && c < nIn; ++c) frame[c] = float(inputs[c][i]);
    }
    // The input samples are already in `frame` by now, so clearing the outputs does no harm even
    // where both share a buffer.
    for (int c = 0; c < nOut; ++c) outputs[c][i] = 0;
    worker->Push(frame, channels, rate);
  }
}

void SpectrumAnalyzer::OnReset() { worker->RequestRestart(); }

void SpectrumAnalyzer::BuildLayout(iplug::igraphics::IGraphics* g) {
  if (!g) return;
  // The window rests through a silence once its picture stands, and wakes at once for sound.
  g->SetRestWhenStill(true);
  worker->onSound.store(&iplug::igraphics::IGraphics::WakeFrames, std::memory_order_release);
  const iplug::igraphics::IRECT whole(0, 0, float(g->Width()), float(g->Height()));
  if (g->NControls() > 0) {
    // Later calls (every resize): the full-window controls follow the window.
    for (int i = 0; i < 2 && i < g->NControls(); ++i) {
      iplug::igraphics::IControl* c = g->GetControl(i);
      if (c == g->GetCornerResizer()) continue;
      c->SetTargetAndDrawRECTs(whole);
      c->OnMouseOut();
      c->OnResize();
    }
    return;
  }
  bool fontsLoaded = true;
  const char* faces[4][2] = {{"Michroma", "Michroma-Regular.ttf"},
                             {"Saira", "Saira-Medium.ttf"},
                             {"Rajdhani", "Rajdhani-SemiBold.ttf"},
                             {"PermanentMarker", "PermanentMarker-Regular.ttf"}};
  for (const auto& face : faces)
    if (!g->LoadFont(face[0], face[1]) || g->FontIsStandIn(face[0])) fontsLoaded = false;
  if (!fontsLoaded) std::fputs("Dorvish: UI font failed to load; labels may be missing\n", stderr);
  g->EnableMouseOver(true);
  // The window repeats most of its picture from frame to frame: only what changed is painted
  // and sent to the window system.
  kv::canvas::setRetainedFrames(g->GetNVGContext(), true);
  g->AttachControl(new spectrum::BackgroundPanel(whole, 16, 17, 19));
  g->AttachControl(new spectrum_ui::AnalyzerView(whole, *this));
  // The brand grip; a double click brings back 1100 x 640 at the current scale.
  g->AttachCornerResizer(new spectrum_ui::ResizeGripControl(whole, 22), iplug::igraphics::EUIResizerMode::Size, true);
}

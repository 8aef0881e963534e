// The host of a standalone app: settings, audio stream, MIDI ports, idle timer, preferences.
#include "iplug/IPlugAPPHost.h"

#include "kv/app/editor_host.h"

#include <algorithm>
#include <cstdio>

namespace iplug {

// Joins one plug-in object to the desktop's audio devices, MIDI ports and preferences dialog.
// Create makes the single instance and its plug-in, Init loads the settings and chooses an audio
// system, and TryToChangeAudio then opens the stream. From there the audio thread runs
// AudioCallback and Process, using buffers and stream sizes that the main thread replaces only
// after closing the old stream. mState holds the settings in force. The dialog edits a separate
// copy, which ApplyPreferences moves into mState before it reopens what changed.
std::unique_ptr<IPlugAPPHost> IPlugAPPHost::sInstance;

namespace {

constexpr swell::UINT_PTR kIdleTimer = 2;  // the app object's idle tick
constexpr unsigned kIdleMs = 20;
// Sizes offered in the preferences. A saved size outside this list is still used for the stream;
// the dialog just has no entry to select for it.
constexpr std::uint32_t kBufferSizes[] = {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192};
// Offered when the chosen output device is not found or lists no rates of its own.
constexpr std::uint32_t kStandardRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// A backend given in the options takes precedence over the RtAudio one.
sk_io::AudioBackend& backendOf(const IPlugAPPHost::Options& o) {
    return o.audio ? *o.audio : sk_io::rtAudioBackend();
}

// Audio systems a user can choose: the audio library's dummy is none.
std::vector<RtAudio::Api> usableApis(sk_io::AudioBackend& backend) {
    // Keeps the backend's order, which matters: the first entry is the default when the saved
    // system is not found.
    std::vector<RtAudio::Api> apis;
    for (RtAudio::Api api : backend.compiledApis())
        if (api != RtAudio::RTAUDIO_DUMMY && api != RtAudio::UNSPECIFIED) apis.push_back(api);
    return apis;
}

// Must run before RunPreferences opens the dialog. The labels share id 0 because nothing looks
// them up, while the other ids come back in PreferencesDlgProc as the low word of WM_COMMAND.
void registerPreferencesDialog() {
    using swell::ControlKind;
    swell::DialogTemplate d;
    d.title = "Preferences";
    d.width = 334;
    d.height = 300;
    d.controls = {
        {0, ControlKind::Static, "Driver Type", 10, 10, 120, 20},
        {IDC_COMBO_AUDIO_DRIVER, ControlKind::ComboBox, "", 140, 10, 180, 20},
        {0, ControlKind::Static, "Input Device", 10, 40, 120, 20},
        {IDC_COMBO_AUDIO_IN_DEV, ControlKind::ComboBox, "", 140, 40, 180, 20},
        {0, ControlKind::Static, "Output Device", 10, 70, 120, 20},
        {IDC_COMBO_AUDIO_OUT_DEV, ControlKind::ComboBox, "", 140, 70, 180, 20},
        {0, ControlKind::Static, "Buffer Size", 10, 100, 120, 20},
        {IDC_COMBO_AUDIO_BUF_SIZE, ControlKind::ComboBox, "", 140, 100, 180, 20},
        {0, ControlKind::Static, "Sampling Rate", 10, 130, 120, 20},
        {IDC_COMBO_AUDIO_SR, ControlKind::ComboBox, "", 140, 130, 180, 20},
        {IDAPPLY, ControlKind::Button, "Apply", 10, 260, 90, 24},
        {swell::IDCANCEL, ControlKind::Button, "Cancel", 130, 260, 90, 24},
        {swell::IDOK, ControlKind::DefaultButton, "OK", 230, 260, 90, 24},
    };
    swell::RegisterDialogResource(IDD_DIALOG_PREF, std::move(d));
}

std::string numberText(std::uint32_t v) { return std::to_string(v); }

}  // namespace

// The rest of the class uses mOptions.midi alone; mOwnMidi is there only to own the backend when
// the caller supplied none.
IPlugAPPHost::IPlugAPPHost(Options options) : mOptions(std::move(options)) {
    if (!mOptions.midi) {
        mOwnMidi = kv::app::makeRtMidiBackend();
        mOptions.midi = mOwnMidi.get();
    }
}

// Replaces an earlier instance, which is destroyed before the new plug-in is made. The returned
// pointer stays owned by sInstance. Null means the factory gave no plug-in, and then no instance
// remains either.
IPlugAPPHost* IPlugAPPHost::Create(const PlugFactory& makePlug, Options options) {
    sInstance.reset(new IPlugAPPHost(std::move(options)));
    IPlugAPPHost* host = sInstance.get();
    host->mPlug = makePlug(InstanceInfo{host});
    if (!host->mPlug) {
        sInstance.reset();
        return nullptr;
    }
    // Needs the plug-in to exist, since the default path is built from its name.
    host->mSettingsPath = host->mOptions.settingsPath.empty() ? kv::app::SettingsIniPath(host->mPlug->GetPluginName())
                                                              : host->mOptions.settingsPath;
    // The raw host pointer is good for as long as the callback lives, because the host owns the
    // plug-in that holds it. The result travels back through EditorResizeFromUI, with false
    // meaning that there was no window to resize.
    host->mPlug->mResizeRequest = [host](int w, int h) {
        if (!swell::IsWindow(host->mMainWindow)) return false;
        swell::SetClientSize(host->mMainWindow, w, h);
        return true;
    };
    registerPreferencesDialog();
    sk_io::setAppAudioHost(host);
    return host;
}

// The order matters. The idle timer captures this, so it goes first; the editor closes while the
// plug-in still exists; and the stream and MIDI ports close before mPlug is freed, because the
// audio callback calls into it.
IPlugAPPHost::~IPlugAPPHost() {
    if (sk_io::appAudioHost() == this) sk_io::setAppAudioHost(nullptr);
    swell::KillTimer(nullptr, kIdleTimer);
    CloseWindow();
    CloseAudio();
    mApi.reset();
    if (mOptions.midi) mOptions.midi->closeAll();
    mPlug.reset();
}

// Settings come first, as the audio system and MIDI port names are taken from mState. A failing
// step does not stop the start: Init still returns true, and an audio error is kept in mLastError.
// No stream is opened here.
bool IPlugAPPHost::Init() {
    std::string error;
    if (!kv::app::ReadSettingsIni(mSettingsPath, mState, error)) std::fprintf(stderr, "%s\n", error.c_str());
    TryToChangeAudioDriverType();
    InitMidi();
    // The null window makes this a timer of the application, so the plug-in idles with or without
    // an editor, about 50 times a second at 20 ms. The editor's own idle work follows only while
    // the plug-in has a UI.
    swell::SetTimer(nullptr, kIdleTimer, kIdleMs, [this] {
        if (mPlug) mPlug->OnIdle();
        if (mPlug && mPlug->GetUI())
            if (auto* eh = kv::app::CurrentEditorHost()) eh->editorIdle(mMainWindow);
    });
    return true;
}

// ---- audio

bool IPlugAPPHost::TryToChangeAudioDriverType() {
    // The stream belongs to mApi, so it is closed before that object goes.
    CloseAudio();
    mApi.reset();
    if (IODisabled()) return true;
    sk_io::AudioBackend& backend = backendOf(mOptions);
    const auto apis = usableApis(backend);
    if (apis.empty()) {
        mLastError = "No audio system available";
        return false;
    }
    // Systems are matched by display name. If the settings name one that is not usable here, the
    // first usable system is taken and its name replaces the saved one in mState, though the file
    // is not written at this point.
    RtAudio::Api chosen = apis.front();
    for (RtAudio::Api api : apis)
        if (backend.apiDisplayName(api) == mState.driver) chosen = api;
    mState.driver = backend.apiDisplayName(chosen);
    // When creation throws, mApi stays null from the reset above, and the next TryToChangeAudio
    // call tries again.
    try {
        mApi = backend.create(chosen);
    } catch (const std::exception& e) {
        mLastError = e.what();
        return false;
    }
    return true;
}

// Asks the audio system afresh on each call. If it throws midway, the devices read so far are
// still returned. Nameless devices are dropped because the settings identify devices by name.
std::vector<sk_io::DeviceInfo> IPlugAPPHost::Devices() const {
    std::vector<sk_io::DeviceInfo> out;
    if (!mApi) return out;
    try {
        for (std::uint32_t id : mApi->getDeviceIds()) {
            sk_io::DeviceInfo info = mApi->getDeviceInfo(id);
            if (!info.name.empty()) out.push_back(std::move(info));
        }
    } catch (const std::exception&) {
    }
    return out;
}

// Tries three passes for each direction: the saved name, then the system default, then the first
// device with channels that way. With a saved microphone unplugged, the default input is taken. A
// direction the plug-in has no channels for stays null. The results point into the devices
// argument, so the caller must keep that vector alive and unchanged.
IPlugAPPHost::StreamDevices IPlugAPPHost::ChooseStreamDevices(const std::vector<sk_io::DeviceInfo>& devices) const {
    auto pick = [&](const std::string& name, bool input) -> const sk_io::DeviceInfo* {
        auto has = [&](const sk_io::DeviceInfo& d) { return input ? d.inputChannels > 0 : d.outputChannels > 0; };
        for (const auto& d : devices)
            if (has(d) && d.name == name) return &d;
        for (const auto& d : devices)
            if (has(d) && (input ? d.isDefaultInput : d.isDefaultOutput)) return &d;
        for (const auto& d : devices)
            if (has(d)) return &d;
        return nullptr;
    };
    StreamDevices chosen;
    if (mPlug && mPlug->MaxNChannels(false) > 0) chosen.input = pick(mState.inputDevice, true);
    if (mPlug && mPlug->MaxNChannels(true) > 0) chosen.output = pick(mState.outputDevice, false);
    return chosen;
}

// A null device or one with an empty rate list raises no objection. With an input listing 44100
// and 48000 and an output listing 48000 and 96000, 48000 passes and 44100 fails. Zero is refused
// outright, which also filters out unset preferred rates.
bool IPlugAPPHost::StreamOffersRate(const StreamDevices& devices, std::uint32_t rate) {
    if (rate == 0) return false;
    for (const sk_io::DeviceInfo* d : {devices.input, devices.output})
        if (d && !d->sampleRates.empty() &&
            std::find(d->sampleRates.begin(), d->sampleRates.end(), rate) == d->sampleRates.end())
            return false;
    return true;
}

// Closes the running stream and opens one from mState, so a failure on the way leaves the app
// without audio. With I/O disabled it reports success and opens nothing.
bool IPlugAPPHost::TryToChangeAudio() {
    if (IODisabled()) return true;
    if (!mApi && !TryToChangeAudioDriverType()) return false;
    CloseAudio();
    const int nIn = mPlug->MaxNChannels(false);
    const int nOut = mPlug->MaxNChannels(true);
    // Must outlive the in and out pointers below, which point into it.
    const auto devices = Devices();

    // A device that is gone is replaced by the system's default of its kind, and saved.
    const StreamDevices chosen = ChooseStreamDevices(devices);
    const sk_io::DeviceInfo* in = chosen.input;
    const sk_io::DeviceInfo* out = chosen.output;
    if ((nIn > 0 && !in) || (nOut > 0 && !out)) {
        mLastError = "No audio device found";
        swell::MessageBox(mMainWindow, "Please check the audio settings", "Error", swell::MB_OK);
        return false;
    }
    // Only a direction in use is updated; the saved name for one the plug-in lacks is left alone.
    if ((in && in->name != mState.inputDevice) || (out && out->name != mState.outputDevice)) {
        if (in) mState.inputDevice = in->name;
        if (out) mState.outputDevice = out->name;
        UpdateINI();
    }

    // The input device's current rate when the audio system tells it, else the chosen one
    // when every device of the stream offers it, else the first rate they all offer of the
    // input's and the output's preferred rates and their lists.
    std::uint32_t rate = mState.rate;
    // Only the local rate changes from here on; mState.rate keeps the user's choice.
    if (in && in->currentSampleRate > 0) {
        rate = in->currentSampleRate;
    } else if (!StreamOffersRate(chosen, rate)) {
        // Preferred rates go in first so that they win over the lists. Say 44100 is saved, the
        // input prefers 44100 and lists 44100 and 48000, and the output prefers 96000 and lists
        // 48000 and 96000. The candidates 44100, 96000 and 44100 each fail on one device, and
        // 48000 is taken.
        std::vector<std::uint32_t> candidates;
        for (const sk_io::DeviceInfo* d : {in, out})
            if (d) candidates.push_back(d->preferredSampleRate);
        for (const sk_io::DeviceInfo* d : {in, out})
            if (d) candidates.insert(candidates.end(), d->sampleRates.begin(), d->sampleRates.end());
        const auto common = std::find_if(candidates.begin(), candidates.end(),
                                         [&](std::uint32_t r) { return StreamOffersRate(chosen, r); });
        // With no common rate, the output's preferred rate is tried, or the input's when there is
        // no output.
        const sk_io::DeviceInfo* d = out ? out : in;
        if (common != candidates.end()) rate = *common;
        else if (d && d->preferredSampleRate > 0) rate = d->preferredSampleRate;
    }

    sk_io::StreamChannels outCh, inCh;
    // Settings count channels from 1 and the stream counts from 0, hence the minus one. The
    // channel count is the smaller of what the plug-in and the device have.
    if (out) outCh = {out->id, std::uint32_t(std::min<std::uint32_t>(nOut, out->outputChannels)), mState.out1 - 1};
    if (in) inCh = {in->id, std::uint32_t(std::min<std::uint32_t>(nIn, in->inputChannels)), mState.in1 - 1};
    // A start channel that would run past the device falls back to the first. With out1 at 3 on a
    // two-channel device, the start is 2, and 2 + 2 exceeds 2, so it becomes 0.
    if (out && outCh.firstChannel + outCh.nChannels > out->outputChannels) outCh.firstChannel = 0;
    if (in && inCh.firstChannel + inCh.nChannels > in->inputChannels) inCh.firstChannel = 0;
    std::uint32_t frames = mState.buffer;
    ++mStreamOpens;
    std::string error = mApi->openStream(outCh, inCh, rate, frames, &IPlugAPPHost::AudioCallback, this,
                                         mPlug->GetPluginName());
    // The backend reports failure as a non-empty text.
    if (!error.empty()) {
        mLastError = error;
        return false;
    }
    mStreamRate = rate;
    mStreamFrames = frames;
    mStreamIn = int(inCh.nChannels);
    mStreamOut = int(outCh.nChannels);
    // Every buffer the callback uses is made here, on the main thread.
    mInBufs.assign(size_t(std::max(nIn, 0)), std::vector<sample>(frames, 0.0));
    mOutBufs.assign(size_t(std::max(nOut, 0)), std::vector<sample>(frames, 0.0));
    // The pointers are taken after the buffers reach their final size. Resizing a buffer later
    // would leave them dangling.
    mInPtrs.clear();
    mOutPtrs.clear();
    for (auto& b : mInBufs) mInPtrs.push_back(b.data());
    for (auto& b : mOutBufs) mOutPtrs.push_back(b.data());
    // The stream is not running yet: the reset can never overlap a block.
    mPlug->ResetStream(rate, int(frames), mStreamIn, mStreamOut);
    error = mApi->startStream();
    if (!error.empty()) {
        mLastError = error;
        // A stream that will not start is closed again so that it does not hold on to the devices.
        mApi->closeStream();
        return false;
    }
    mLastError.clear();
    return true;
}

// RtAudio calls a plain function, so the host comes back through the user pointer given to
// openStream. Returning 0 keeps the stream running.
int IPlugAPPHost::AudioCallback(void* out, void* in, unsigned frames, double, unsigned, void* user) {
    static_cast<IPlugAPPHost*>(user)->Process(static_cast<float*>(out), static_cast<const float*>(in), frames);
    return 0;
}

// Audio thread: interleaved floats in and out, the app object's blocks in between, in
// pieces no longer than the buffers made when the stream opened.
void IPlugAPPHost::Process(float* out, const float* in, unsigned frames) {
    // A block longer than the buffers is split: 1024 frames with buffers of 512 make two passes,
    // with done at 0 and then 512.
    const unsigned cap = mStreamFrames ? mStreamFrames : 1;
    unsigned done = 0;
    while (done < frames) {
        const unsigned n = std::min(cap, frames - done);
        // Interleaved samples sit at frame * channels + channel, so frame 3 of channel 1 in a
        // stereo stream is at index 7. Channels the device lacks, or a null input, read as
        // silence.
        for (int c = 0; c < int(mInBufs.size()); ++c)
            for (unsigned i = 0; i < n; ++i)
                mInPtrs[size_t(c)][i] = c < mStreamIn && in ? double(in[size_t(done + i) * size_t(mStreamIn) + size_t(c)]) : 0.0;
        // Cleared first so that an output the plug-in does not write stays silent instead of
        // repeating the last block.
        for (auto* b : mOutPtrs) std::fill(b, b + n, 0.0);
        // Loaded once per piece, so the calls before and after the plug-in reach the same observer
        // even if another is set in between.
        const BlockObserver observer = mBlockObserver.load(std::memory_order_relaxed);
        if (observer) observer(true);
        mPlug->AppProcess(mInPtrs.data(), mOutPtrs.data(), int(n));
        if (observer) observer(false);
        // The plug-in still runs when the stream has no output side.
        if (out)
            for (unsigned i = 0; i < n; ++i)
                for (int c = 0; c < mStreamOut; ++c)
                    out[size_t(done + i) * size_t(mStreamOut) + size_t(c)] = float(mOutPtrs[size_t(c)][i]);
        done += n;
    }
}

// abortStream drops output still queued, where a normal stop would play it out first. mApi itself
// is kept, so devices can still be listed afterwards.
void IPlugAPPHost::CloseAudio() {
    if (!mApi) return;
    if (mApi->isStreamRunning()) mApi->abortStream();
    if (mApi->isStreamOpen()) mApi->closeStream();
}

bool IPlugAPPHost::IsAudioRunning() const { return mApi && mApi->isStreamRunning(); }

std::vector<std::uint32_t> IPlugAPPHost::GetAudioDeviceIds() const {
    std::vector<std::uint32_t> ids;
    for (const auto& d : Devices()) ids.push_back(d.id);
    return ids;
}

std::string IPlugAPPHost::GetAudioDeviceName(std::uint32_t id) const {
    for (const auto& d : Devices())
        if (d.id == id) return d.name;
    return {};
}

// Returns -1 for a null or unknown name. When two devices share a name, the first one listed wins.
long IPlugAPPHost::GetAudioDeviceID(const char* name) const {
    if (!name) return -1;
    for (const auto& d : Devices())
        if (d.name == name) return long(d.id);
    return -1;
}

std::vector<std::string> IPlugAPPHost::GetAudioInputNames() const {
    std::vector<std::string> names;
    for (const auto& d : Devices())
        if (d.inputChannels > 0) names.push_back(d.name);
    return names;
}

// Goes through the id, so among devices of the same name it describes the one GetAudioDeviceID
// picks. An unknown device counts as having 0 channels.
int IPlugAPPHost::GetAudioInputChannels(const char* name) const {
    const long id = GetAudioDeviceID(name);
    if (id < 0) return 0;
    for (const auto& d : Devices())
        if (long(d.id) == id) return int(d.inputChannels);
    return 0;
}

bool IPlugAPPHost::SelectAudioInput(const char* name, unsigned firstChannel) {
    mState.inputDevice = name ? name : "";
    // Channels count from 1, so 0 is raised to 1. The second channel is the next one up: 3 gives
    // the pair 3 and 4.
    mState.in1 = std::max(firstChannel, 1u);
    mState.in2 = mState.in1 + 1;
    // Saved before the stream is tried, so the choice is kept even if opening fails.
    UpdateINI();
    return TryToChangeAudio();
}

std::vector<std::string> IPlugAPPHost::GetDriverNames() const {
    std::vector<std::string> names;
    sk_io::AudioBackend& backend = backendOf(mOptions);
    for (RtAudio::Api api : usableApis(backend)) names.push_back(backend.apiDisplayName(api));
    return names;
}

// ---- MIDI

bool IPlugAPPHost::InitMidi() {
    // Nothing to open counts as success.
    if (IODisabled() || !mOptions.midi) return true;
    const Config& c = mPlug->GetConfig();
    bool ok = true;
    std::string error;
    if (c.plugDoesMidiIn && mState.midiInput != "off") {
        ++mMidiOpens;
        // The open call stands before && ok so that it runs whatever came before; ok only
        // remembers whether an attempt failed.
        ok = mOptions.midi->openInput(mState.midiInput, c.pluginName, error) && ok;
    }
    if (c.plugDoesMidiOut && mState.midiOutput != "off") {
        ++mMidiOpens;
        ok = mOptions.midi->openOutput(mState.midiOutput, c.pluginName, error) && ok;
    }
    return ok;
}

bool IPlugAPPHost::UpdateINI() {
    std::string error;
    if (!kv::app::WriteSettingsIni(mSettingsPath, mState, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

// ---- the editor

bool IPlugAPPHost::OpenWindow(swell::HWND window) {
    // Set before the editor opens, so a resize asked for during opening already finds the window
    // through mResizeRequest.
    mMainWindow = window;
    return mPlug->OpenWindow(window, kv::app::CurrentEditorHost());
}

void IPlugAPPHost::CloseWindow() {
    if (mPlug) mPlug->CloseWindow();
    mMainWindow = nullptr;
}

// ---- preferences

void IPlugAPPHost::FillPreferences(swell::HWND dlg, bool driversToo) {
    using namespace swell;
    // Reads the user's unsaved choices, not mState. driversToo is false when only the dependent
    // lists need refilling, which keeps the driver box as the user left it.
    const auto& s = mPrefsChosen;
    if (driversToo) {
        ComboReset(dlg, IDC_COMBO_AUDIO_DRIVER);
        const auto names = GetDriverNames();
        for (size_t i = 0; i < names.size(); ++i) {
            ComboAdd(dlg, IDC_COMBO_AUDIO_DRIVER, names[i]);
            if (names[i] == s.driver) ComboSetSelection(dlg, IDC_COMBO_AUDIO_DRIVER, int(i));
        }
        if (ComboGetSelection(dlg, IDC_COMBO_AUDIO_DRIVER) < 0) ComboSetSelection(dlg, IDC_COMBO_AUDIO_DRIVER, 0);
    }
    // Devices of the chosen audio system: the running one, or a look through a new object
    // (which opens no device).
    std::vector<sk_io::DeviceInfo> devices;
    if (mApi && s.driver == mState.driver) {
        devices = Devices();
    } else {
        sk_io::AudioBackend& backend = backendOf(mOptions);
        for (RtAudio::Api api : usableApis(backend))
            if (backend.apiDisplayName(api) == s.driver) try {
                    // A temporary object, gone at the end of the try block, so looking at another
                    // system leaves the running stream alone. If it throws, the lists show what
                    // was read until then.
                    auto probe = backend.create(api);
                    for (std::uint32_t id : probe->getDeviceIds()) {
                        auto info = probe->getDeviceInfo(id);
                        if (!info.name.empty()) devices.push_back(info);
                    }
                } catch (const std::exception&) {
                }
    }
    ComboReset(dlg, IDC_COMBO_AUDIO_IN_DEV);
    ComboReset(dlg, IDC_COMBO_AUDIO_OUT_DEV);
    // The rates come from the selected output device, which is why choosing an output refills the
    // dialog and choosing an input does not.
    std::vector<std::uint32_t> rates;
    for (const auto& d : devices) {
        if (d.inputChannels > 0) {
            ComboAdd(dlg, IDC_COMBO_AUDIO_IN_DEV, d.name);
            // The entry just added is the last one in the box. The device's place in the list
            // would not do, as devices without inputs are skipped: an output-only device followed
            // by a microphone puts the microphone at entry 0.
            if (d.name == s.inputDevice)
                ComboSetSelection(dlg, IDC_COMBO_AUDIO_IN_DEV, int(GetDlgItem(dlg, IDC_COMBO_AUDIO_IN_DEV)->items.size() - 1));
        }
        if (d.outputChannels > 0) {
            ComboAdd(dlg, IDC_COMBO_AUDIO_OUT_DEV, d.name);
            if (d.name == s.outputDevice) {
                ComboSetSelection(dlg, IDC_COMBO_AUDIO_OUT_DEV,
                                  int(GetDlgItem(dlg, IDC_COMBO_AUDIO_OUT_DEV)->items.size() - 1));
                rates = d.sampleRates;
            }
        }
    }
    if (rates.empty()) rates.assign(std::begin(kStandardRates), std::end(kStandardRates));
    ComboReset(dlg, IDC_COMBO_AUDIO_BUF_SIZE);
    for (std::uint32_t b : kBufferSizes) {
        ComboAdd(dlg, IDC_COMBO_AUDIO_BUF_SIZE, numberText(b));
        if (b == s.buffer)
            ComboSetSelection(dlg, IDC_COMBO_AUDIO_BUF_SIZE, int(GetDlgItem(dlg, IDC_COMBO_AUDIO_BUF_SIZE)->items.size() - 1));
    }
    ComboReset(dlg, IDC_COMBO_AUDIO_SR);
    // If the chosen rate is not on the list, no entry is selected and s.rate stays as it was until
    // the user picks one.
    for (std::uint32_t r : rates) {
        ComboAdd(dlg, IDC_COMBO_AUDIO_SR, numberText(r));
        if (r == s.rate) ComboSetSelection(dlg, IDC_COMBO_AUDIO_SR, int(GetDlgItem(dlg, IDC_COMBO_AUDIO_SR)->items.size() - 1));
    }
}

bool IPlugAPPHost::ApplyPreferences(const kv::app::AppIniSettings& chosen) {
    // Both comparisons must be made before mState is overwritten.
    const bool driverChanged = chosen.driver != mState.driver;
    const bool changed = !(chosen == mState);
    mState = chosen;
    // Unchanged settings leave the running stream untouched, without a gap in the sound.
    if (!changed) return true;
    // The new system has to be in place first, because TryToChangeAudio looks up the devices
    // through mApi.
    if (driverChanged) TryToChangeAudioDriverType();
    return TryToChangeAudio();
}

swell::INT_PTR IPlugAPPHost::PreferencesDlgProc(swell::HWND dlg, swell::UINT msg, swell::WPARAM wParam,
                                                swell::LPARAM) {
    using namespace swell;
    // A static procedure has no object of its own, so it finds the host through sInstance.
    IPlugAPPHost* host = sInstance.get();
    if (!host) return 0;
    auto& s = host->mPrefsChosen;
    switch (msg) {
        case WM_INITDIALOG:
            host->FillPreferences(dlg, true);
            return 1;
        case WM_COMMAND: {
            const int id = int(LOWORD(wParam));
            // The entries were made by numberText, so the text parses as a number. With nothing
            // selected the field keeps its value.
            const auto number = [&](int control, std::uint32_t& field) {
                const std::string t = ComboText(dlg, control);
                if (!t.empty()) field = std::uint32_t(std::stoul(t));
            };
            switch (id) {
                case IDC_COMBO_AUDIO_DRIVER:
                    // Selections go into mPrefsChosen alone; the stream is not touched until Apply
                    // or OK.
                    if (HIWORD(wParam) == CBN_SELCHANGE) {
                        s.driver = ComboText(dlg, id);
                        host->FillPreferences(dlg, false);
                    }
                    return 0;
                case IDC_COMBO_AUDIO_IN_DEV:
                    if (HIWORD(wParam) == CBN_SELCHANGE) s.inputDevice = ComboText(dlg, id);
                    return 0;
                case IDC_COMBO_AUDIO_OUT_DEV:
                    if (HIWORD(wParam) == CBN_SELCHANGE) {
                        s.outputDevice = ComboText(dlg, id);
                        // Brings the sampling rates in line with the newly chosen output.
                        host->FillPreferences(dlg, false);
                    }
                    return 0;
                case IDC_COMBO_AUDIO_BUF_SIZE:
                    if (HIWORD(wParam) == CBN_SELCHANGE) number(id, s.buffer);
                    return 0;
                case IDC_COMBO_AUDIO_SR:
                    if (HIWORD(wParam) == CBN_SELCHANGE) number(id, s.rate);
                    return 0;
                case IDAPPLY:
                    // Set whatever the outcome of applying, so that Cancel also undoes an attempt
                    // that failed.
                    host->mPrefsApplied = true;
                    host->ApplyPreferences(s);
                    return 0;
                case IDOK:
                    // The dialog closes whether or not the stream could be opened; the reason for
                    // a failure stays in mLastError.
                    host->ApplyPreferences(s);
                    EndDialog(dlg, IDOK);
                    return 0;
                // Without an earlier Apply there is nothing to undo, since the edits never reached
                // mState.
                case IDCANCEL:
                    // What Apply changed goes back.
                    if (host->mPrefsApplied) host->ApplyPreferences(host->mPrefsBefore);
                    EndDialog(dlg, IDCANCEL);
                    return 0;
            }
            return 0;
        }
    }
    return 0;
}

bool IPlugAPPHost::RunPreferences(swell::HWND parent) {
    // mPrefsBefore is what Cancel returns to, and mPrefsChosen is the copy the dialog edits. Both
    // must be set before the dialog opens, because WM_INITDIALOG already fills the boxes from
    // them. The call returns once the dialog is closed, and only OK gives true, even if Apply was
    // used before.
    mPrefsBefore = mState;
    mPrefsChosen = mState;
    mPrefsApplied = false;
    return swell::DialogBoxParam(IDD_DIALOG_PREF, parent, &IPlugAPPHost::PreferencesDlgProc, 0) == swell::IDOK;
}

}  // namespace iplug

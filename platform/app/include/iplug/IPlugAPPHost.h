#pragma once
// The host of a standalone app: it makes the one app object, keeps the audio and MIDI
// settings (settings.ini), runs the audio stream through the audio-interface layer
// (sk_io), serves the app object's idle timer, and offers the preferences dialog. It
// registers itself as the app's audio host, so that a duplex route can borrow the
// interface. Main thread, except the audio callback.
#include "iplug/IPlugAPP.h"
#include "kv/app/midi_backend.h"
#include "kv/app/settings_ini.h"
#include "sk_io/audio_backend.h"
#include "sk_io/duplex.h"
#include "swell/swell.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

// Resource ids and commands the host and the app shells share.
enum : int {
    IDD_DIALOG_MAIN = 40001,
    IDD_DIALOG_PREF = 40002,
    IDR_MENU1 = 40004,
    ID_ABOUT = 40005,
    ID_PREFERENCES = 40006,
    ID_QUIT = 40007,
    ID_HELP = 40008,
    ID_LIVE_EDIT = 40025,
    ID_SHOW_DRAWN = 40026,
    ID_SHOW_FPS = 40027,
    ID_SHOW_BOUNDS = 40028,
    ID_SAVE_SCREENSHOT = 40029,
};
// Controls of the preferences dialog.
enum : int {
    IDC_COMBO_AUDIO_DRIVER = 1001,
    IDC_COMBO_AUDIO_IN_DEV = 1002,
    IDC_COMBO_AUDIO_OUT_DEV = 1003,
    IDC_COMBO_AUDIO_BUF_SIZE = 1004,
    IDC_COMBO_AUDIO_SR = 1005,
    IDAPPLY = 1006,
};

using PlugFactory = std::function<std::unique_ptr<IPlugAPP>(const InstanceInfo&)>;

// Where the host takes its devices and settings from; tests inject theirs.
struct AppHostOptions {
    sk_io::AudioBackend* audio = nullptr;  // null: the machine's (RtAudio)
    kv::app::MidiBackend* midi = nullptr;  // null: the machine's (RtMidi)
    std::string settingsPath;              // empty: settings.ini in the app's settings folder
};

class IPlugAPPHost final : public sk_io::AppAudioHost {
public:
    using Options = AppHostOptions;

    // Makes the host and, through the factory, the app object; stores it in sInstance.
    static IPlugAPPHost* Create(const PlugFactory& makePlug, Options options = {});
    static std::unique_ptr<IPlugAPPHost> sInstance;
    ~IPlugAPPHost() override;

    // Reads the settings file, makes the audio system object, sets MIDI up and starts the
    // app object's idle timer (every 20 ms).
    bool Init();
    // Stops and deletes the audio system object; then, unless in no-I/O or screenshot mode,
    // makes one for the chosen driver (the first usable one when it is not present).
    bool TryToChangeAudioDriverType();
    // Opens and starts the stream with the chosen devices; at once true in no-I/O or
    // screenshot mode. A device that is missing is replaced by the system's default and the
    // replacement saved; with no device at all the box "Please check the audio settings"
    // shows. The rate: the input's current one when the audio system tells it, else the
    // chosen one when every device of the stream offers it, else one they all offer. False
    // when the stream did not start, with the audio system's error text kept.
    bool TryToChangeAudio() override;
    // Opens the chosen MIDI ports of an app that takes or sends MIDI; at once true in no-I/O
    // or screenshot mode.
    bool InitMidi();
    void CloseAudio() override;
    // Writes the settings file.
    bool UpdateINI();

    // The main window's procedure; defined by the app shell (apphost/).
    static swell::INT_PTR MainDlgProc(swell::HWND window, swell::UINT msg, swell::WPARAM wParam,
                                      swell::LPARAM lParam);
    static swell::INT_PTR PreferencesDlgProc(swell::HWND window, swell::UINT msg, swell::WPARAM wParam,
                                             swell::LPARAM lParam);
    // Runs the preferences dialog modally; true when it ended with OK (the caller writes the
    // settings file).
    bool RunPreferences(swell::HWND parent);

    // The editor in the main window.
    bool OpenWindow(swell::HWND window);
    void CloseWindow();
    swell::HWND GetMainWindow() const { return mMainWindow; }
    IPlugAPP* GetPlug() const { return mPlug.get(); }

    // Start without audio and MIDI devices, and the target of the automatic screenshot
    // (non-empty: screenshot mode, which opens no device either).
    bool noIO = false;
    std::string screenshotPath;
    bool IODisabled() const { return noIO || !screenshotPath.empty(); }

    // ---- state of the stream and the devices
    kv::app::AppIniSettings& GetSettings() { return mState; }
    const std::string& GetSettingsPath() const { return mSettingsPath; }
    double GetSampleRate() const { return mStreamRate; }
    int GetBufferSize() const { return int(mStreamFrames); }
    bool IsAudioRunning() const;
    // The audio system's error text of the last failed start; cleared when a stream starts.
    const std::string& GetLastAudioError() const { return mLastError; }
    // Devices of the current audio system, in its order, refreshed by each call.
    std::vector<std::uint32_t> GetAudioDeviceIds() const;
    std::string GetAudioDeviceName(std::uint32_t id) const;
    // -1 when no device has this name.
    long GetAudioDeviceID(const char* name) const;
    // Names of the devices with inputs, in the audio system's order.
    std::vector<std::string> GetAudioInputNames() const;
    // Input channels of the named device, 0 when no device has that name.
    int GetAudioInputChannels(const char* name) const;
    // Chooses the input device and its pair of channels (first from 1), saves and reopens.
    bool SelectAudioInput(const char* name, unsigned firstChannel);
    // The devices a stream opened now would use, out of `devices` (GetAudioDevices): the
    // chosen input and output, else the system's default of that kind, else the first device
    // of that kind; null for a side the app object does not have or no device offers.
    struct StreamDevices {
        const sk_io::DeviceInfo* input = nullptr;
        const sk_io::DeviceInfo* output = nullptr;
    };
    StreamDevices ChooseStreamDevices(const std::vector<sk_io::DeviceInfo>& devices) const;
    // Whether a stream on these devices opens at `rate`: every one of them lists it (a device
    // that lists no rate is taken to accept any). The stream opens at the chosen rate only
    // then; otherwise at a rate they all offer.
    static bool StreamOffersRate(const StreamDevices& devices, std::uint32_t rate);
    // Names of the audio systems offered in the preferences (the audio library's names).
    std::vector<std::string> GetDriverNames() const;
    // Every device of the current audio system as it probes them now (its order); empty
    // without one. Main thread: the audio library is not thread-safe.
    std::vector<sk_io::DeviceInfo> GetAudioDevices() const { return Devices(); }
    // How often a stream was opened and MIDI ports were opened (tests and diagnostics).
    int StreamOpens() const { return mStreamOpens; }
    // Called on the audio thread right before (true) and after (false) every block the app
    // object processes; null for none. For probes that watch the audio path.
    using BlockObserver = void (*)(bool entering);
    void SetBlockObserver(BlockObserver observer) { mBlockObserver.store(observer); }
    int MidiOpens() const { return mMidiOpens; }

private:
    IPlugAPPHost(Options options);
    static int AudioCallback(void* out, void* in, unsigned frames, double time, unsigned status, void* user);
    void Process(float* out, const float* in, unsigned frames);
    std::vector<sk_io::DeviceInfo> Devices() const;
    void FillPreferences(swell::HWND dialog, bool driversToo);
    bool ApplyPreferences(const kv::app::AppIniSettings& chosen);

    Options mOptions;
    std::unique_ptr<kv::app::MidiBackend> mOwnMidi;
    std::unique_ptr<IPlugAPP> mPlug;
    std::unique_ptr<sk_io::AudioApi> mApi;
    kv::app::AppIniSettings mState;
    kv::app::AppIniSettings mPrefsBefore, mPrefsChosen;  // while the preferences dialog runs
    bool mPrefsApplied = false;
    std::string mSettingsPath;
    std::string mLastError;
    swell::HWND mMainWindow = nullptr;
    double mStreamRate = 0;
    std::uint32_t mStreamFrames = 0;
    int mStreamIn = 0, mStreamOut = 0;
    int mStreamOpens = 0, mMidiOpens = 0;
    // Audio thread buffers, made when the stream opens.
    std::vector<std::vector<sample>> mInBufs, mOutBufs;
    std::vector<sample*> mInPtrs, mOutPtrs;
    std::atomic<BlockObserver> mBlockObserver{nullptr};
};

}  // namespace iplug

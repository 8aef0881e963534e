// The app host over fabricated audio systems: which stream it opens, what it does in no-I/O
// and screenshot mode, how a missing device is replaced, the preferences dialog.
#include "fake_backend.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/app/headless_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace iplug;
using sk_io_test::device;
using sk_io_test::FakeBackend;

namespace {

// Holds what the app under test reports. The fixture owns it and the app keeps a reference, so the
// record can still be read after the host and its app are gone. The -1 in lastOutputs tells "no
// block processed yet" from a block with no outputs.
struct Events {
    std::vector<std::string> log;
    int blocks = 0;
    int lastOutputs = -1;
};

class ProbeApp : public IPlugAPP {
public:
    // The config has to come from a static function because it is built for the base class, before
    // this object's own members exist.
    ProbeApp(const InstanceInfo& info, Events& events, const char* io = "0-2") : IPlugAPP(info, config(io)), e(events) {}
    static Config config(const char* io) {
        Config c;
        c.channelIOStr = io;
        c.pluginName = c.productName = "KV Probe";
        c.mfrName = "Kelvane Audio";
        c.plugHasUI = true;
        c.plugWidth = 400;
        c.plugHeight = 300;
        return c;
    }
    // Logs the rate cut to a whole number, then the connected outputs, so a stereo stream at 96000
    // leaves "reset 96000 2". Tests compare the whole log, so an extra reset shows up as well as a
    // missing one.
    void OnReset() override { e.log.push_back("reset " + std::to_string(int(GetSampleRate())) + " " + std::to_string(NOutChansConnected())); }
    // Fills the connected outputs with a constant that a float holds exactly, so a test can
    // recognise the app's own sound in what the backend played.
    void ProcessBlock(sample** in, sample** out, int frames) override {
        (void)in;
        ++e.blocks;
        e.lastOutputs = NOutChansConnected();
        for (int c = 0; c < NOutChansConnected(); ++c)
            for (int i = 0; i < frames; ++i) out[c][i] = 0.25;
    }
    Events& e;
};

// Gives each test a fabricated pair of audio systems, a settings path and an event record. The
// host holds pointers to the backend and the events, which is why it has to go before these
// members do.
struct HostFixture : ::testing::Test {
    FakeBackend backend;
    std::string dir;
    Events events;
    void SetUp() override {
        swell::ResetForTests();
        // The process id keeps test processes running side by side out of each other's settings.
        // The directory is removed but not created here: a test that writes its own settings file
        // must create it first.
        dir = std::filesystem::temp_directory_path() / ("kv-apphost-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        // The channel counts are outputs first, then inputs. hw:Card has two of both and is the
        // default for both directions; hw:Other has eight outputs, no input and a preferred rate
        // of 96000. Several tests below rely on these differences.
        backend.systems = {{RtAudio::LINUX_ALSA, "ALSA",
                            {device(0, "hw:Card", 2, 2, 0, 44100, true, true), device(1, "hw:Other", 8, 0, 0, 96000)}},
                           {RtAudio::UNIX_JACK, "JACK", {device(0, "system", 2, 2, 48000, 48000, true, true)}}};
    }
    void TearDown() override {
        // The host is dropped first, while the backend and the events it points to still exist and
        // before the window layer is reset and the directory removed.
        IPlugAPPHost::sInstance.reset();
        swell::ResetForTests();
        std::filesystem::remove_all(dir);
    }
    // Builds a host on the fake backend, with settings inside the test's directory. The returned
    // pointer does not own the host: sInstance does, so the pointer is dead once that is reset.
    // The factory holds plain pointers by value and so depends on no local of this function; io
    // has to outlive it, as a string literal does.
    IPlugAPPHost* make(const char* io = "0-2") {
        IPlugAPPHost::Options o;
        o.audio = &backend;
        o.settingsPath = dir + "/settings.ini";
        Events* ev = &events;
        return IPlugAPPHost::Create(
            [ev, io](const InstanceInfo& info) { return std::make_unique<ProbeApp>(info, *ev, io); }, o);
    }
    // Reads the whole settings file back. A file that does not exist gives an empty string, so a
    // search in it fails as an expectation and not with an exception.
    std::string settingsText() {
        std::ifstream f(dir + "/settings.ini");
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

using AppHost = HostFixture;

}  // namespace

TEST_F(AppHost, OpensAnOutputOnlyStreamOnTheChosenDeviceAndResetsTheAppBeforeItRuns) {
    // An output stream creates no directories, so without this the settings would silently not be
    // written. The temporary stream in the next statement is closed at its end, which puts the
    // text on disk before the host is made.
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/settings.ini") << "[audio]\ndriver=ALSA\noutdev=hw:Other\nbuffer=128\nsrate=88200\n";
    IPlugAPPHost* host = make();
    ASSERT_TRUE(host->Init());
    ASSERT_TRUE(host->TryToChangeAudio());
    EXPECT_EQ(backend.opens, 1);
    EXPECT_EQ(backend.lastOut.deviceId, 1u);
    // The device has eight outputs, yet two are opened: the count comes from the app's "0-2", not
    // from the hardware.
    EXPECT_EQ(backend.lastOut.nChannels, 2u);
    EXPECT_EQ(backend.lastIn.nChannels, 0u);  // "0-2": no input side
    EXPECT_EQ(backend.lastBuffer, 128u);
    EXPECT_EQ(backend.lastRate, 96000u);  // the device does not offer 88200: its preferred rate
    EXPECT_EQ(backend.lastName, "KV Probe");
    // Compared before any audio is delivered, so the single reset, already carrying the final rate
    // and channel count, must come ahead of the first block.
    EXPECT_EQ(events.log, std::vector<std::string>{"reset 96000 2"});
    EXPECT_TRUE(host->IsAudioRunning());
    EXPECT_EQ(host->GetSampleRate(), 96000.0);
    // 1000 frames are not a whole number of 128-frame buffers: seven make 896 and leave 104. The
    // test therefore asks for some blocks, not an exact count, and checks frame 999 to see that
    // the sound reaches the very end.
    backend.deliver(1000);
    EXPECT_GT(events.blocks, 0);
    EXPECT_EQ(events.lastOutputs, 2);
    ASSERT_EQ(backend.played.size(), 2u);
    EXPECT_EQ(backend.played[1].size(), 1000u);
    EXPECT_FLOAT_EQ(backend.played[1][999], 0.25f);
    // The duplex route borrows the interface through the registered host.
    EXPECT_EQ(sk_io::appAudioHost(), host);
    sk_io::suspendAppAudio();
    EXPECT_FALSE(host->IsAudioRunning());
    sk_io::resumeAppAudio();
    EXPECT_TRUE(host->IsAudioRunning());
    // One entry more than before the pause: suspending and resuming together reset the app exactly
    // once.
    EXPECT_EQ(events.log.size(), 2u);
}

// With separate input and output devices the stream opens at the chosen rate only when both
// list it; otherwise at a rate both take, the input's preferred one first.
TEST_F(AppHost, TheStreamOpensAtTheChosenRateOnlyWhenEveryDeviceOfItOffersIt) {
    // In the second row 96000 is missing from the output, so the input's preferred 44100 is used,
    // which the output lists too. In the fourth the input prefers 96000, which the output lacks,
    // so the shared 44100 wins over both preferences. An empty rate list counts as accepting any
    // rate. In the last row nothing is shared and the output's own 44100 is opened.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> inRates;
        std::uint32_t inPreferred;
        std::vector<std::uint32_t> outRates;
        std::uint32_t outPreferred;
        std::uint32_t chosen, opened;
        bool common;  // both devices take the rate opened at
    };
    const Case cases[] = {
        {"both list it", {44100, 48000, 96000}, 48000, {44100, 48000}, 48000, 44100, 44100, true},
        {"only the input lists it", {44100, 48000, 96000}, 44100, {44100, 48000}, 48000, 96000, 44100, true},
        {"only the output lists it", {44100, 48000}, 44100, {44100, 48000, 96000}, 96000, 96000, 44100, true},
        {"the input's preferred rate is not the output's", {44100, 96000}, 96000, {44100, 48000}, 48000, 48000, 44100,
         true},
        {"an input that lists no rate takes any", {}, 0, {44100, 48000}, 48000, 44100, 44100, true},
        {"no rate in common: the output's preferred", {96000}, 96000, {44100}, 44100, 48000, 44100, false},
    };
    for (const Case& c : cases) {
        sk_io::DeviceInfo in = device(0, "hw:In", 0, 2, 0, c.inPreferred, false, true);
        sk_io::DeviceInfo out = device(1, "hw:Out", 2, 0, 0, c.outPreferred, true, false);
        in.sampleRates = c.inRates;
        out.sampleRates = c.outRates;
        backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {in, out}}};
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/settings.ini") << "[audio]\ndriver=ALSA\nindev=hw:In\noutdev=hw:Out\nsrate="
                                             << c.chosen << "\n";
        // The app needs an input side here: with the default "0-2" the input device would take no
        // part in choosing the rate.
        IPlugAPPHost* host = make("2-2");
        ASSERT_TRUE(host->Init());
        const auto devices = host->GetAudioDevices();
        const IPlugAPPHost::StreamDevices chosen = host->ChooseStreamDevices(devices);
        ASSERT_TRUE(chosen.input && chosen.output) << c.what;
        EXPECT_EQ(chosen.input->name, "hw:In") << c.what;
        EXPECT_EQ(chosen.output->name, "hw:Out") << c.what;
        EXPECT_TRUE(host->TryToChangeAudio()) << c.what;
        EXPECT_EQ(backend.lastRate, c.opened) << c.what;
        EXPECT_EQ(host->GetSampleRate(), double(c.opened)) << c.what;
        // The check is on the rate that was opened, not the one asked for. It is false just in the
        // last row, where the input does not list 44100 but the stream opens there all the same.
        EXPECT_EQ(IPlugAPPHost::StreamOffersRate(chosen, c.opened), c.common) << c.what;
        // Ends this pass's host before the next pass replaces the device list and the settings;
        // TearDown covers only the host left when an assertion returns early.
        IPlugAPPHost::sInstance.reset();
    }
}

// In these modes the calls that would open something still return true, so a caller cannot take
// the skipped devices for a failure and report an error. The third case sets both modes at once.
TEST_F(AppHost, NoIoAndScreenshotModesOpenNoDevice) {
    struct Case {
        bool noIO;
        const char* screenshot;
    } cases[] = {{true, ""}, {false, "/tmp/s.png"}, {true, "/tmp/s.png"}};
    for (const auto& c : cases) {
        backend.opens = 0;
        IPlugAPPHost* host = make();
        // The modes must be set between creating the host and Init, since Init by itself can
        // already open MIDI ports.
        host->noIO = c.noIO;
        host->screenshotPath = c.screenshot;
        ASSERT_TRUE(host->Init());
        EXPECT_TRUE(host->TryToChangeAudio());
        EXPECT_TRUE(host->TryToChangeAudioDriverType());
        EXPECT_TRUE(host->InitMidi());
        EXPECT_EQ(backend.opens, 0) << c.noIO << c.screenshot;
        EXPECT_EQ(host->StreamOpens(), 0);
        EXPECT_EQ(host->MidiOpens(), 0);
        // With no stream there is no reset either: an app in these modes cannot count on OnReset
        // having been called.
        EXPECT_TRUE(events.log.empty());
        IPlugAPPHost::sInstance.reset();
    }
}

TEST_F(AppHost, AMissingDeviceIsReplacedByTheDefaultAndSaved) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/settings.ini") << "[audio]\ndriver=ALSA\noutdev=USB Gone\n";
    IPlugAPPHost* host = make();
    host->Init();
    ASSERT_TRUE(host->TryToChangeAudio());
    EXPECT_EQ(backend.lastOut.deviceId, 0u);
    EXPECT_EQ(host->GetSettings().outputDevice, "hw:Card");
    // The newline is part of the search, so a longer device name that merely begins with hw:Card
    // would not pass.
    EXPECT_NE(settingsText().find("outdev=hw:Card\n"), std::string::npos) << settingsText();
}

TEST_F(AppHost, WithNoDeviceTheUserIsAskedToCheckTheSettingsAndTheErrorIsKept) {
    kv::app::HeadlessDriver driver;
    // The message handler captures nothing, so it reaches the host and the result through statics.
    // The result begins as true, so that the later check for false notices a handler that did not
    // run.
    static IPlugAPPHost* host;
    static bool result = true;
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {}}};
    host = make();
    auto app = [](int msg, swell::INT_PTR, swell::INT_PTR) -> swell::INT_PTR {
        if (msg == swell::SWELLAPP_LOADED) {
            host->Init();
            result = host->TryToChangeAudio();
            swell::PostQuitMessage(0);
        }
        return 0;
    };
    // The failing attempt is made inside the running application, where the driver can record the
    // message box instead of showing it. The call returns once the handler has posted the quit
    // message, and the checks follow.
    swell::RunApplication(driver, swell::AppInfo{"KV Probe", "", app});
    EXPECT_FALSE(result);
    ASSERT_EQ(driver.boxes().size(), 1u);
    EXPECT_EQ(driver.boxes()[0].text, "Please check the audio settings");
    EXPECT_EQ(driver.boxes()[0].title, "Error");
    EXPECT_EQ(host->GetLastAudioError(), "No audio device found");
    // A stream that fails to open keeps the audio system's text; a start clears it.
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 2, 2)}}};
    // The device list was exchanged behind the host's back, so the driver is chosen again before
    // the next attempt to open a stream.
    host->TryToChangeAudioDriverType();
    backend.openError = "device busy";
    EXPECT_FALSE(host->TryToChangeAudio());
    EXPECT_EQ(host->GetLastAudioError(), "device busy");
    backend.openError.clear();
    EXPECT_TRUE(host->TryToChangeAudio());
    EXPECT_EQ(host->GetLastAudioError(), "");
}

TEST_F(AppHost, InputsAreListedAndChosenByNameWithTheirChannelPair) {
    IPlugAPPHost* host = make("2-2");
    host->Init();
    // hw:Other is left out because it has no input channels.
    EXPECT_EQ(host->GetAudioInputNames(), std::vector<std::string>{"hw:Card"});
    struct Case {
        const char* name;
        int channels;
    } cases[] = {{"hw:Card", 2}, {"hw:Other", 0}, {"nothing", 0}};
    // A device without inputs and an unknown name both give 0, so the channel count cannot tell
    // them apart. GetAudioDeviceID can: it gives 1 for hw:Other and -1 for a name not found.
    for (const auto& c : cases) EXPECT_EQ(host->GetAudioInputChannels(c.name), c.channels) << c.name;
    EXPECT_EQ(host->GetAudioDeviceID("hw:Other"), 1);
    EXPECT_EQ(host->GetAudioDeviceID("nothing"), -1);
    EXPECT_EQ(host->GetAudioDeviceName(1), "hw:Other");
    // The settings count channels from 1, so choosing with 0 stores channels 1 and 2. The test
    // calls neither TryToChangeAudio nor UpdateINI, yet the stream has its two inputs and the file
    // its new lines.
    EXPECT_TRUE(host->SelectAudioInput("hw:Card", 0));
    EXPECT_EQ(host->GetSettings().in1, 1u);
    EXPECT_EQ(host->GetSettings().in2, 2u);
    EXPECT_EQ(backend.lastIn.nChannels, 2u);
    EXPECT_NE(settingsText().find("indev=hw:Card\n"), std::string::npos) << settingsText();
    EXPECT_NE(settingsText().find("in1=1\nin2=2\n"), std::string::npos) << settingsText();
}

TEST_F(AppHost, PreferencesAnsweredWithOkApplyTheChoiceAndCancelUndoesApply) {
    kv::app::HeadlessDriver driver;
    static IPlugAPPHost* host;
    static std::vector<bool> results;
    results.clear();
    host = make();
    // The scripts stand in for the user, one for each time the preferences open, in the order they
    // are added: the first answers with OK, the second applies and then cancels.
    driver.dialogScripts.push_back([](swell::HWND d) {
        using namespace swell;
        // Offered: both audio systems, the buffer sizes, the chosen driver's devices.
        EXPECT_EQ(GetDlgItem(d, IDC_COMBO_AUDIO_DRIVER)->items, (std::vector<std::string>{"ALSA", "JACK"}));
        EXPECT_EQ(GetDlgItem(d, IDC_COMBO_AUDIO_BUF_SIZE)->items.front(), "32");
        EXPECT_EQ(GetDlgItem(d, IDC_COMBO_AUDIO_BUF_SIZE)->items.back(), "8192");
        // Choosing the driver refills the device list at once, before OK or Apply, so the output
        // must be picked after the driver.
        UserSelectsComboEntry(d, IDC_COMBO_AUDIO_DRIVER, 1);
        EXPECT_EQ(GetDlgItem(d, IDC_COMBO_AUDIO_OUT_DEV)->items, std::vector<std::string>{"system"});
        UserSelectsComboEntry(d, IDC_COMBO_AUDIO_OUT_DEV, 0);
        UserSelectsComboEntry(d, IDC_COMBO_AUDIO_BUF_SIZE, 4);  // 192
        UserClicksButton(d, IDOK);
    });
    driver.dialogScripts.push_back([](swell::HWND d) {
        using namespace swell;
        UserSelectsComboEntry(d, IDC_COMBO_AUDIO_BUF_SIZE, 0);
        UserClicksButton(d, IDAPPLY);
        // Apply takes effect while the dialog is still open: the buffer goes from 192 to 32 here,
        // and the Cancel that follows has to bring 192 back.
        EXPECT_EQ(host->GetSettings().buffer, 32u);
        UserClicksButton(d, IDCANCEL);
    });
    auto app = [](int msg, swell::INT_PTR, swell::INT_PTR) -> swell::INT_PTR {
        if (msg == swell::SWELLAPP_LOADED) {
            host->Init();
            host->TryToChangeAudio();
            const bool ok = host->RunPreferences(nullptr);
            results.push_back(ok);
            // Saving is left to the caller and done only after OK. The file is therefore written
            // with 192, before the second dialog tries 32.
            if (ok) host->UpdateINI();
            results.push_back(host->RunPreferences(nullptr));
            swell::PostQuitMessage(0);
        }
        return 0;
    };
    swell::RunApplication(driver, swell::AppInfo{"KV Probe", "", app});
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(host->GetSettings().driver, "JACK");
    EXPECT_EQ(host->GetSettings().buffer, 192u);
    // Read after the cancelled dialog, so the last stream opened has to be back at 192 as well,
    // not just the stored setting.
    EXPECT_EQ(backend.lastBuffer, 192u);
    EXPECT_EQ(backend.lastRate, 48000u);
    const std::string text = settingsText();
    EXPECT_NE(text.find("[audio]\ndriver=JACK\n"), std::string::npos) << text;
    EXPECT_NE(text.find("buffer=192\n"), std::string::npos) << text;
}

namespace {

// Offers one port in each direction and accepts any open request. It records the port together
// with the client name, so a test sees both what was opened and under which name the app announced
// itself.
class FakeMidi : public kv::app::MidiBackend {
public:
    std::vector<std::string> opened;
    std::vector<std::string> inputPorts() override { return {"Keys"}; }
    std::vector<std::string> outputPorts() override { return {"Synth"}; }
    bool openInput(const std::string& port, const std::string& client, std::string&) override {
        opened.push_back("in " + port + " as " + client);
        return true;
    }
    bool openOutput(const std::string& port, const std::string& client, std::string&) override {
        opened.push_back("out " + port + " as " + client);
        return true;
    }
    void closeAll() override {}
};

// An app with MIDI in both directions that counts its idle ticks. The counter is a reference and
// has to outlive the host, which owns the app.
class MidiApp : public IPlugAPP {
public:
    MidiApp(const InstanceInfo& info, int& idles) : IPlugAPP(info, config()), idleCount(idles) {}
    static Config config() {
        Config c = ProbeApp::config("0-2");
        c.plugDoesMidiIn = c.plugDoesMidiOut = true;
        return c;
    }
    void OnIdle() override { ++idleCount; }
    int& idleCount;
};

}  // namespace

TEST_F(AppHost, MidiPortsNamedInTheSettingsOpenOnlyOutsideNoIoAndScreenshotModes) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/settings.ini") << "[midi]\nindev=Keys\noutdev=Synth\n";
    struct Case {
        bool noIO;
        const char* screenshot;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {false, "", {"in Keys as KV Probe", "out Synth as KV Probe"}},
        {true, "", {}},
        {false, "/tmp/s.png", {}},
    };
    for (const auto& c : cases) {
        FakeMidi midi;
        int idles = 0;
        IPlugAPPHost::Options o;
        o.audio = &backend;
        o.midi = &midi;
        o.settingsPath = dir + "/settings.ini";
        IPlugAPPHost* host = IPlugAPPHost::Create(
            [&idles](const InstanceInfo& info) { return std::make_unique<MidiApp>(info, idles); }, o);
        host->noIO = c.noIO;
        host->screenshotPath = c.screenshot;
        host->Init();
        // Init is the one call made on the host, so the ports named in the settings open there,
        // with no separate InitMidi.
        EXPECT_EQ(midi.opened, c.opened) << c.noIO << c.screenshot;
        // The backend and the counter are locals of this pass, so the host that uses them must end
        // before they do.
        IPlugAPPHost::sInstance.reset();
    }
}

TEST_F(AppHost, TheAppObjectsIdleTickComesEveryTwentyMilliseconds) {
    kv::app::HeadlessDriver driver;
    static int idles;
    static FakeBackend* fb;
    static std::string settings;
    // Statics keep their values when a test is repeated in the same process, so the count, the
    // backend and the path are set anew on every run.
    idles = 0;
    fb = &backend;
    settings = dir + "/settings.ini";
    auto app = [](int msg, swell::INT_PTR, swell::INT_PTR) -> swell::INT_PTR {
        if (msg == swell::SWELLAPP_LOADED) {
            IPlugAPPHost::Options o;
            o.audio = fb;
            o.settingsPath = settings;
            IPlugAPPHost::Create([](const InstanceInfo& info) { return std::make_unique<MidiApp>(info, idles); }, o)
                ->Init();
            swell::SetTimer(nullptr, 99, 200, [] { swell::PostQuitMessage(0); });
        }
        return 0;
    };
    swell::RunApplication(driver, swell::AppInfo{"KV Probe", "", app});
    // 200 ms at one tick per 20 ms makes ten. The tenth falls due together with the quit timer,
    // which was set after Init, and still counts. The driver's clock is virtual, so the number is
    // exact however busy the machine is.
    EXPECT_EQ(idles, 10);  // at 20, 40, ... 200 ms
    EXPECT_EQ(driver.virtualMs(), 200);
}

namespace {
// An app with a real editor, 400 by 300 in design units, and no audio set up, since its tests open
// the window directly without a host. The graphics factory captures this, so the object must stay
// where it was built.
struct SizedApp : IPlugAPP {
    explicit SizedApp(const InstanceInfo& info, bool hostResize = true) : IPlugAPP(info, config(hostResize)) {
        mMakeGraphicsFunc = [this] { return igraphics::MakeGraphics(*this, 400, 300, 30, 1.0f); };
    }
    static Config config(bool hostResize) {
        Config c;
        c.pluginName = c.productName = "KV Probe";
        c.plugHasUI = true;
        c.plugWidth = 400;
        c.plugHeight = 300;
        c.plugMinWidth = 320;
        c.plugMaxWidth = 1600;
        c.plugMinHeight = 240;
        c.plugMaxHeight = 1000;
        c.plugHostResize = hostResize;
        return c;
    }
};
}  // namespace

// The limits apply to width and height separately: 5000 by 5000 becomes 1600 by 1000, and the
// proportions are not kept. After opening, each row also goes through a resize, a close and a
// second opening.
TEST(AppWindow, TheGraphicsOpenAtTheKeptEditorSizeWithinTheLimits) {
    struct Case {
        const char* what;
        int width, height;  // the kept editor size (0: none kept)
        float scale;
        int openW, openH;  // the graphics when the window opens (design units)
        float openScale;
    };
    const Case cases[] = {
        {"nothing kept", 0, 0, 1.f, 400, 300, 1.f},
        {"a loaded state", 1400, 900, 1.f, 1400, 900, 1.f},
        {"scaled", 600, 450, 1.5f, 600, 450, 1.5f},
        {"below the minimum", 100, 100, 1.f, 320, 240, 1.f},
        {"above the maximum", 5000, 5000, 1.f, 1600, 1000, 1.f},
    };
    for (const auto& c : cases) {
        // A new app for each row, so that no size kept from the row before leaks in; a width of 0
        // leaves it without any kept size.
        SizedApp app{InstanceInfo{}};
        if (c.width > 0) app.SetEditorSize(c.width, c.height, c.scale);
        ASSERT_TRUE(app.OpenWindow(nullptr, nullptr)) << c.what;
        const auto* g = app.GetUI();
        EXPECT_EQ(g->Width(), c.openW) << c.what;
        EXPECT_EQ(g->Height(), c.openH) << c.what;
        EXPECT_FLOAT_EQ(g->GetDrawScale(), c.openScale) << c.what;
        // The window resized by the user, closed and opened again comes back at that size.
        app.OnParentWindowResize(int(std::lround(700 * c.openScale)), int(std::lround(500 * c.openScale)));
        app.CloseWindow();
        // The resize is given in pixels and the kept size in design units: at scale 1.5 the window
        // became 1050 by 750, which is again 700 by 500. The size is read after closing, so it has
        // to survive the window.
        EXPECT_EQ(app.GetEditorWidth(), 700) << c.what;
        ASSERT_TRUE(app.OpenWindow(nullptr, nullptr)) << c.what;
        // The graphics are asked for again, because the pointer taken earlier belonged to the
        // window that has been closed.
        EXPECT_EQ(app.GetUI()->Width(), 700) << c.what;
        EXPECT_EQ(app.GetUI()->Height(), 500) << c.what;
        app.CloseWindow();
    }
}

// When the host may resize, the client area becomes the design size, held within the limits, and
// the scale stays 1. Otherwise the design stays 400 by 300 and the smaller ratio becomes the
// scale: 600 by 900 gives 1.5 and 3, so 1.5.
TEST(AppWindow, AWindowSizedByTheUserResizesTheGraphicsOrScalesThemWhenTheHostMayNotResize) {
    struct Case {
        bool hostResize;
        int clientW, clientH;      // the window's new client area (pixels)
        const char* graphics;      // design size @ draw scale afterwards
    };
    const Case cases[] = {
        {true, 900, 500, "900x500@1.00"},
        {true, 100, 100, "320x240@1.00"},  // the limits hold
        {false, 200, 150, "400x300@0.50"},
        {false, 800, 300, "400x300@1.00"},  // the narrower side decides
        {false, 600, 900, "400x300@1.50"},
        {false, 401, 300, "400x300@1.00"},  // the graphics already fill it
    };
    for (const auto& c : cases) {
        SizedApp app{InstanceInfo{}, c.hostResize};
        ASSERT_TRUE(app.OpenWindow(nullptr, nullptr));
        app.OnParentWindowResize(c.clientW, c.clientH);
        const auto* g = app.GetUI();
        char seen[64];
        // The scale is compared as text with two decimals, which absorbs floating-point noise and
        // would also hide a difference smaller than half a hundredth.
        std::snprintf(seen, sizeof seen, "%dx%d@%.2f", g->Width(), g->Height(), g->GetDrawScale());
        EXPECT_STREQ(seen, c.graphics) << c.hostResize << " " << c.clientW << "x" << c.clientH;
        // What a restart opens at.
        std::snprintf(seen, sizeof seen, "%dx%d@%.2f", app.GetEditorWidth(), app.GetEditorHeight(), app.GetEditorScale());
        // The kept size and scale must match the live graphics while the window is still open, so
        // a resize is recorded at once and not first on closing.
        EXPECT_STREQ(seen, c.graphics) << c.hostResize << " " << c.clientW << "x" << c.clientH;
        app.CloseWindow();
    }
}

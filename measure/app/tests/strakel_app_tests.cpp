// KV Strakel's app object in the app shell, headless: configuration, keys, the silent audio
// callback, and a whole run from start to quit with its menus, boxes and screenshot.
#include "fake_backend.h"
#include "kv/app/headless_driver.h"
#include "kv/testhost.h"
#include "sk_app/strakel.h"
#include "sk_app/strakel_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace swell;
using kv::testhost::AllocationProbe;
using sk_io_test::device;
using sk_io_test::FakeBackend;

namespace {

// A private settings and temporary folder for each test.
struct Folders {
    std::string root;
    std::string savedHome, savedXdg, savedTmp;
    Folders() {
        // The path must be worked out before TMPDIR is changed, since temp_directory_path() reads
        // it. The name holds only the process id, so two Folders alive in one process would delete
        // each other's files.
        root = std::filesystem::temp_directory_path() / ("kv-strakel-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        // Only tmp is created up front, so that screenshots have a folder to go to. The config
        // folder is merely named in XDG_CONFIG_HOME.
        std::filesystem::create_directories(root + "/tmp");
        save("HOME", savedHome);
        save("XDG_CONFIG_HOME", savedXdg);
        save("TMPDIR", savedTmp);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    }
    ~Folders() {
        restore("HOME", savedHome);
        restore("XDG_CONFIG_HOME", savedXdg);
        restore("TMPDIR", savedTmp);
        std::filesystem::remove_all(root);
    }
    // The leading "=" tells a variable that is set but empty from one that is not set: the first
    // is saved as "=", the second as "". Restoring skips that character or unsets the variable.
    static void save(const char* n, std::string& v) { v = std::getenv(n) ? std::string("=") + std::getenv(n) : ""; }
    static void restore(const char* n, const std::string& v) {
        if (v.empty()) unsetenv(n);
        else setenv(n, v.c_str() + 1, 1);
    }
};

// Reads only the PNG header, where width and height are big-endian numbers at bytes 16 and 20. A
// width of 1440 is stored as 0, 0, 5, 160, because 5 * 256 + 160 is 1440. A missing or shorter
// file gives false and leaves w and h as they were.
bool pngSize(const std::string& path, int& w, int& h) {
    std::ifstream f(path, std::ios::binary);
    unsigned char b[24] = {};
    if (!f.read(reinterpret_cast<char*>(b), 24)) return false;
    if (b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
    w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
    h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    return true;
}

std::vector<std::string> menuLabels(HMENU m) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(m); ++i)
        if (!IsMenuSeparator(m, i)) out.push_back(MenuLabel(GetMenuItemText(m, i)));
    return out;
}

struct StrakelRun : ::testing::Test {
    // Declared first, so the environment points to the private folder before the other members are
    // built and is restored only after they are gone.
    Folders folders;
    FakeBackend backend;
    std::vector<std::string> trace;
    std::vector<std::vector<std::string>> spawned;
    kv::apphost::AppShell shell;
    void SetUp() override {
        swell::ResetForTests();
        backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 2, 2, 0, 48000, true, true)}}};
        // Assigning the shell replaces the whole object, so it has to come before the backend and
        // the two hooks are set, or they would be lost.
        shell = sk_app::StrakelShell();
        shell.hostOptions.audio = &backend;
        shell.trace = [this](const std::string& t) { trace.push_back(t); };
        // Records the command and reports success without starting anything, so no viewer opens
        // during a test.
        shell.spawn = [this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return true;
        };
    }
    void TearDown() override { swell::ResetForTests(); }
};

}  // namespace

TEST(StrakelApp, TheWrapperGetsTheAppsConfigurationAndTwoParameters) {
    // Declared before the app, so the app finds an empty home instead of the user's files. This is
    // also why the status note at the end says that there is no catalog yet.
    Folders folders;
    KVStrakel app{iplug::InstanceInfo{}};
    const iplug::Config& c = app.GetConfig();
    EXPECT_EQ(c.channelIOStr, "0-2");
    EXPECT_EQ(app.MaxNChannels(false), 0);
    EXPECT_EQ(app.MaxNChannels(true), 2);
    EXPECT_EQ(c.pluginName, "KV Strakel");
    EXPECT_EQ(c.mfrName, "Kelvane Audio");
    // One byte for each part of the version: 01, 00 and 02 appear as 1.0.2 in the About box.
    EXPECT_EQ(c.vendorVersion, 0x010002);
    EXPECT_EQ(c.uniqueID, iplug::FourCC("Strk"));
    EXPECT_EQ(c.mfrID, iplug::FourCC("Kelv"));
    EXPECT_FALSE(c.plugDoesMidiIn || c.plugDoesMidiOut || c.plugDoesMPE || c.plugDoesChunks);
    int minW, maxW, minH, maxH;
    // This call fills min and max of the width first, then of the height, while the list below is
    // in width, height pairs.
    app.GetSizeConstraints(minW, maxW, minH, maxH);
    EXPECT_EQ((std::vector<int>{app.GetEditorWidth(), app.GetEditorHeight(), minW, minH, maxW, maxH}),
              (std::vector<int>{1440, 960, 1180, 800, 8192, 8192}));
    struct Case {
        int idx;
        const char* name;
        const char* unit;
        double def, lo, hi, step;
    } cases[] = {{0, "Input Level", "dBFS", -18, -60, 0, 0.5}, {1, "Test Frequency", "Hz", 1000, 20, 20000, 1}};
    ASSERT_EQ(app.NParams(), 2);
    for (const auto& p : cases) {
        const iplug::IParam* param = app.GetParam(p.idx);
        EXPECT_STREQ(param->GetName(), p.name);
        EXPECT_STREQ(param->GetLabel(), p.unit);
        EXPECT_EQ(param->GetDefault(), p.def);
        EXPECT_EQ(param->GetMin(), p.lo);
        EXPECT_EQ(param->GetMax(), p.hi);
        EXPECT_EQ(param->GetStep(), p.step);
    }
    // No catalog yet: the loader's text is the status note.
    EXPECT_EQ(app.status.text, "{0}");
    ASSERT_EQ(app.status.args.size(), 1u);
    EXPECT_EQ(app.status.args[0], "No plugin catalog yet: scan plugins");
}

TEST(StrakelApp, EscapeClosesTheAboutCardFirstThenAnOpenPanelAndOtherKeysAreLeftToTheWrapper) {
    Folders folders;
    KVStrakel app{iplug::InstanceInfo{}};
    const iplug::IKeyPress esc("", iplug::kVK_ESCAPE), ret("", iplug::kVK_RETURN), a("a", iplug::kVK_A);
    // Escape closes one thing at a time: with both open only the card goes and panel 2 stays.
    // Closing a panel also folds the expanded slot, shown by the -1. A result of false hands the
    // key to the wrapper, which covers each key-up and Escape with nothing open.
    struct Case {
        const char* what;
        bool about;
        int panel;
        iplug::IKeyPress key;
        bool up;
        bool handled;
        bool aboutAfter;
        int panelAfter;
        int slotAfter;
    } cases[] = {
        {"Escape with the About card and a panel", true, 2, esc, false, true, false, 2, 3},
        {"Escape with a panel", false, 4, esc, false, true, false, 0, -1},
        {"Escape with nothing open", false, 0, esc, false, false, false, 0, 3},
        {"key-up of Escape with a panel", false, 1, esc, true, false, false, 1, 3},
        {"Return with a panel", false, 1, ret, false, false, false, 1, 3},
        {"a letter with the About card", true, 0, a, false, false, true, 0, 3},
    };
    for (const auto& c : cases) {
        // The app is shared by all rows, so its state is set anew each time. Slot 3 is the mark
        // that shows whether the slot was touched.
        app.aboutOpen = c.about;
        app.openPanel = c.panel;
        app.expandedSlot = 3;
        EXPECT_EQ(app.OnKey(c.key, c.up), c.handled) << c.what;
        EXPECT_EQ(app.aboutOpen, c.aboutAfter) << c.what;
        EXPECT_EQ(app.openPanel, c.panelAfter) << c.what;
        EXPECT_EQ(app.expandedSlot, c.slotAfter) << c.what;
    }
}

namespace {
std::atomic<std::uint64_t> gAudioAllocations{0}, gAudioLocks{0};
// Called with true when a block starts and with false when it ends. The probe is armed only in
// between, so allocations of the test itself don't count.
void countAudioPath(bool entering) {
    if (entering) {
        AllocationProbe::reset();
        AllocationProbe::arm(true);
    } else {
        // Disarmed before the totals are taken. The probe was reset when the block began, so its
        // numbers cover one block and are added up here.
        AllocationProbe::arm(false);
        gAudioAllocations += AllocationProbe::allocations();
        gAudioLocks += AllocationProbe::locks();
    }
}
}  // namespace

TEST_F(StrakelRun, TheStreamIsOutputOnlyAndSilentAndItsBlocksNeitherAllocateNorLock) {
    // Without the probe in place both counts would stay zero and the test would prove nothing.
    ASSERT_TRUE(AllocationProbe::installed());
    iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::Create(shell.makePlug, shell.hostOptions);
    host->Init();
    ASSERT_TRUE(host->TryToChangeAudio());
    EXPECT_EQ(backend.lastIn.nChannels, 0u);
    EXPECT_EQ(backend.lastOut.nChannels, 2u);
    host->SetBlockObserver(&countAudioPath);
    // The counters are globals and outlive a test, so they start from zero here.
    gAudioAllocations = gAudioLocks = 0;
    backend.deliver(48000);
    ASSERT_EQ(backend.played.size(), 2u);
    ASSERT_EQ(backend.played[0].size(), 48000u);
    for (const auto& ch : backend.played)
        for (float s : ch) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(gAudioAllocations.load(), 0u);
    EXPECT_EQ(gAudioLocks.load(), 0u);
    // The host holds a pointer to the fixture's backend, so it has to go before the fixture does.
    iplug::IPlugAPPHost::sInstance.reset();
}

TEST_F(StrakelRun, FromStartToQuitTheShellShowsItsMenusBoxesAndScreenshotAndOpensItOnYes) {
    kv::app::HeadlessDriver driver;
    // The idle script captures nothing and reaches the driver and the trace through static
    // pointers. They are set on each run and must not be used once the test has returned.
    static kv::app::HeadlessDriver* d;
    static std::vector<std::string>* log;
    d = &driver;
    log = &trace;
    static std::vector<std::string> bar, debug;
    static std::string accel;
    static bool escapeClosedAbout = false, textFieldGotEscape = false;
    bar.clear();
    debug.clear();
    // Answers are used up in the order the boxes appear: About, manual, then the question whether
    // to open the screenshot. The final yes is what leads to the one spawned command.
    driver.boxAnswers = {IDOK, IDOK, IDYES};
    driver.onIdle = [] {
        iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::sInstance.get();
        HWND main = host->GetMainWindow();
        HMENU m = GetMenu(main);
        bar = menuLabels(m);
        debug = menuLabels(GetSubMenu(m, 1));
        const MenuItem* shot = FindMenuItem(m, iplug::ID_SAVE_SCREENSHOT);
        accel = shot ? AcceleratorText(shot->accelKey, shot->accelFlags) : "";
        // These markers split the trace, so the expected list shows which entries belong to which
        // step.
        log->push_back("-- about");
        InvokeMenuCommand(main, iplug::ID_ABOUT);
        log->push_back("-- manual");
        InvokeMenuCommand(main, iplug::ID_HELP);  // not on the bar: through the application callback
        log->push_back("-- screenshot");
        d->typeKey(main, KeyEvent{'S', FVIRTKEY | FCONTROL | FSHIFT, "S"});
        auto* app = dynamic_cast<KVStrakel*>(host->GetPlug());
        app->aboutOpen = true;
        // Here the key goes to a text field first, which takes it, so the card must stay open. The
        // same key without the last argument then closes it. The order matters, because the first
        // check needs the card still open.
        d->typeKey(main, KeyEvent{0x1B, FVIRTKEY, ""}, true);
        textFieldGotEscape = d->textFieldKeys().size() == 1 && app->aboutOpen;
        d->typeKey(main, KeyEvent{0x1B, FVIRTKEY, ""});
        escapeClosedAbout = !app->aboutOpen;
        log->push_back("-- quit");
        d->typeKey(main, KeyEvent{'Q', FVIRTKEY | FCONTROL, "q"});
        return false;
    };
    const int code = kv::apphost::RunAppOn(shell, kv::apphost::Arguments{"", true}, driver);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(bar, (std::vector<std::string>{"KV Strakel", "Debug"}));
    EXPECT_EQ(debug, std::vector<std::string>{"Save Screenshot"});
    EXPECT_EQ(accel, "Ctrl+Shift+S");
    // The steps must leave their entries in exactly this order. The manual is the only command
    // with an app entry ahead of its main one.
    const std::vector<std::string> expected = {
        "app 1", "app 2", "main 272", "-- about", "main 273 40005", "-- manual", "app 153", "main 273 40008",
        "-- screenshot", "main 273 40029", "-- quit", "main 273 40007", "main 2", "app 3"};
    EXPECT_EQ(trace, expected);
    ASSERT_EQ(driver.boxes().size(), 3u);
    EXPECT_EQ(driver.boxes()[0].title, "KV Strakel");
    EXPECT_EQ(driver.boxes()[0].type, MB_OK);
    const std::string about = driver.boxes()[0].text;
    EXPECT_EQ(about.substr(0, about.find('\n')), "KV Strakel 1.0.2 by Kelvane Audio");
    EXPECT_EQ(about.substr(about.find('\n') + 1), "Built on " + kv::apphost::BuildDate(__DATE__));
    EXPECT_EQ(driver.boxes()[1].title, "KV Strakel");
    EXPECT_EQ(driver.boxes()[1].text, "See the manual");
    EXPECT_EQ(driver.boxes()[2].title, "Screenshot Saved");
    EXPECT_EQ(driver.boxes()[2].type, MB_YESNO);
    const std::string text = driver.boxes()[2].text;
    const std::string prefix = "Screenshot saved to:\n" + folders.root + "/tmp/KV Strakel_screenshot_";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
    // The end of the file name isn't known beforehand, so the path is cut out of the box's text,
    // between its first line and the question. The same path is then used to check the PNG and the
    // spawned command.
    const std::string path = text.substr(std::string("Screenshot saved to:\n").size(),
                                         text.find("\n\nOpen it?") - std::string("Screenshot saved to:\n").size());
    EXPECT_EQ(text.substr(text.size() - 10), "\n\nOpen it?");
    int w = 0, h = 0;
    ASSERT_TRUE(pngSize(path, w, h)) << path;
    // The picture has the size of the editor, 1440 by 960.
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 960);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", path}));
    EXPECT_TRUE(textFieldGotEscape);
    EXPECT_TRUE(escapeClosedAbout);
    EXPECT_EQ(backend.opens, 0);  // --no-io
    EXPECT_EQ(iplug::IPlugAPPHost::sInstance, nullptr);
}

TEST_F(StrakelRun, AFailedMenuScreenshotSaysSoAndOpensNothing) {
    // The fixture has already saved the real TMPDIR, so this change is undone with the others. The
    // folder is never created, which makes the write fail.
    setenv("TMPDIR", (folders.root + "/missing").c_str(), 1);
    kv::app::HeadlessDriver driver;
    static kv::app::HeadlessDriver* d;
    d = &driver;
    driver.onIdle = [] {
        HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
        d->typeKey(main, KeyEvent{'S', FVIRTKEY | FCONTROL | FSHIFT, "S"});
        InvokeMenuCommand(main, iplug::ID_QUIT);
        return false;
    };
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::Arguments{"", true}, driver), 0);
    // One box means that the question about opening the file was never asked.
    ASSERT_EQ(driver.boxes().size(), 1u);
    EXPECT_EQ(driver.boxes()[0].title, "Error");
    EXPECT_EQ(driver.boxes()[0].text, "Failed to save screenshot");
    EXPECT_TRUE(spawned.empty());
}

TEST_F(StrakelRun, ScreenshotModeWritesThePngAfterHalfASecondAndQuitsWithoutDevicesOrBoxes) {
    struct Case {
        std::string path;
        int exitCode;
        bool written;
        const char* stderrStart;
    };
    // The second path lies in a folder that doesn't exist, so nothing can be written and the exit
    // code becomes 1.
    const Case cases[] = {
        {folders.root + "/s.png", 0, true, ""},
        {folders.root + "/no/such/dir/s.png", 1, false, "KV Strakel: screenshot not saved: cannot write into "},
    };
    for (const auto& c : cases) {
        // Both rows share the fixture, so the trace and the open count have to be cleared or the
        // second row would see the first one's entries.
        trace.clear();
        backend.opens = 0;
        kv::app::HeadlessDriver driver;
        testing::internal::CaptureStderr();
        // The no-device option is false here, so an open count of 0 comes from the screenshot path
        // alone.
        const int code = kv::apphost::RunAppOn(shell, kv::apphost::Arguments{c.path, false}, driver);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.exitCode) << c.path;
        // This is the driver's own clock, so the half second is checked exactly and without a real
        // wait.
        EXPECT_EQ(driver.virtualMs(), 500) << c.path;
        EXPECT_TRUE(driver.boxes().empty()) << c.path;
        EXPECT_EQ(backend.opens, 0) << c.path;
        EXPECT_EQ(trace, (std::vector<std::string>{"app 1", "app 2", "main 272", "main 275 1001", "main 2", "app 3"}));
        int w = 0, h = 0;
        EXPECT_EQ(pngSize(c.path, w, h), c.written) << c.path;
        if (c.written) {
            EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({1440, 960}));
        }
        // Finding the text at position 0 means that stderr starts with it. The empty start of the
        // first row matches any output, so there only the limit of one line below says something.
        EXPECT_EQ(err.rfind(c.stderrStart, 0), 0u) << err;
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Without either option the same app opens its stream.
    kv::app::HeadlessDriver driver;
    driver.onIdle = [] {
        InvokeMenuCommand(iplug::IPlugAPPHost::sInstance->GetMainWindow(), iplug::ID_QUIT);
        return false;
    };
    // Cleared so that the 1 below counts only this run, in which neither option is given.
    backend.opens = 0;
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::Arguments{}, driver), 0);
    EXPECT_EQ(backend.opens, 1);
}

TEST_F(StrakelRun, PreferencesAnsweredOkWriteTheSettingsFile) {
    kv::app::HeadlessDriver driver;
    static kv::app::HeadlessDriver* d;
    d = &driver;
    // The script is queued before the run, because the dialog opens in the middle of the idle
    // callback and needs its answer there.
    driver.dialogScripts.push_back([](HWND dlg) {
        UserSelectsComboEntry(dlg, iplug::IDC_COMBO_AUDIO_BUF_SIZE, 5);  // 256
        UserClicksButton(dlg, IDOK);
    });
    driver.onIdle = [] {
        HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
        // The dialog is modal, so this call comes back only after the script has pressed OK. The
        // quit command follows it.
        d->typeKey(main, KeyEvent{',', FVIRTKEY | FCONTROL, ","});
        InvokeMenuCommand(main, iplug::ID_QUIT);
        return false;
    };
    EXPECT_EQ(kv::apphost::RunAppOn(shell, kv::apphost::Arguments{}, driver), 0);
    EXPECT_EQ(driver.modalDialogs(), std::vector<int>{iplug::IDD_DIALOG_PREF});
    // The path starts at the XDG_CONFIG_HOME that the fixture set, followed by the maker's and the
    // app's name.
    std::ifstream f(folders.root + "/config/Kelvane Audio/KV Strakel/settings.ini");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("[audio]\n", 0), 0u) << text;
    EXPECT_NE(text.find("buffer=256\n"), std::string::npos) << text;
    // This is the name of the fake device from SetUp, so the file holds the device in use and not
    // just the changed buffer size.
    EXPECT_NE(text.find("outdev=hw:Card\n"), std::string::npos) << text;
}

// The app object fed directly: ring records per block, silent outputs, drops and restarts,
// the three engine parameters, the session round trip and the fallback after a refused state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "dorvish/app.h"
#include "dorvish/remote_display.h"
#include "dorvish/session.h"
#include "dorvish/shell.h"
#include "kv/app/headless_driver.h"
#include "kv/gfx/warnings.h"
#include "kv/gfx/headless.h"
#include "kv/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_CONFIG_HOME at a folder named after the process id, so parallel test
// processes do not share one. Declare it before the app: locals are destroyed in reverse order, so
// the app can still write its last log lines before the folder is removed.
struct TempHome {
  // Must stay the first member: members are initialised in declaration order, and both environment
  // values are built from it.
  fs::path dir;
  kv::test::ScopedEnv home, config;
  TempHome()
      : dir(fs::temp_directory_path() / ("dorvish-app-" + std::to_string(getpid()))),
        home("HOME", dir.string()),
        config("XDG_CONFIG_HOME", (dir / "config").string()) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TempHome() { fs::remove_all(dir); }
};

// Separators are left out, so an index into the result is not always the item's position in the
// menu.
std::vector<std::string> Labels(swell::HMENU m) {
  std::vector<std::string> out;
  for (int i = 0; i < swell::GetMenuItemCount(m); ++i)
    if (!swell::IsMenuSeparator(m, i)) out.push_back(swell::MenuLabel(swell::GetMenuItemText(m, i)));
  return out;
}

std::unique_ptr<SpectrumAnalyzer> MakeApp() { return std::make_unique<SpectrumAnalyzer>(iplug::InstanceInfo{}); }

// Runs one block with `nIn` inputs (input c carries 0.1 x (c + 1) + 0.001 x frame) and two
// outputs filled with 1s; returns the outputs.
std::vector<std::vector<double>> RunBlock(SpectrumAnalyzer& app, int nIn, int frames) {
  // At least one buffer exists even for nIn = 0, so ProcessBlock is still handed a valid pointer;
  // that buffer stays at zero.
  std::vector<std::vector<double>> in(size_t(std::max(nIn, 1)), std::vector<double>(size_t(frames)));
  for (int c = 0; c < nIn; ++c)
    for (int i = 0; i < frames; ++i) in[size_t(c)][size_t(i)] = 0.1 * (c + 1) + 0.001 * i;
  // Filled with 1s so that silence afterwards proves the app wrote the zeros itself.
  std::vector<std::vector<double>> out(2, std::vector<double>(size_t(frames), 1.0));
  std::vector<double*> inPtrs, outPtrs;
  for (auto& v : in) inPtrs.push_back(v.data());
  for (auto& v : out) outPtrs.push_back(v.data());
  app.ProcessBlock(inPtrs.data(), outPtrs.data(), frames);
  return out;
}

}  // namespace

TEST(DorvishApp, EachFrameBecomesOneRecordLaidOutByTheChannelFormatAndOutputsAreSilent) {
  TempHome home;
  struct Case {
    int format;    // "Channel Format"
    int inputs;    // connected inputs
    int channels;  // expected record channel count
    // 0 stands for a channel that must be silent. Entries a case does not list are zero by
    // aggregate initialisation, so they are checked as silent too.
    float expect[12];
  };
  // The cases cover too many inputs, too few and none. One input is doubled onto the first two
  // channels in formats 1 and 2, surplus inputs are cut off (12 inputs in format 0 give 2
  // channels), and channels without an input stay silent (8 inputs in format 4 leave the last four
  // of 12 at zero).
  const Case cases[] = {
      {0, 12, 2, {0.1f, 0.2f}},
      {1, 2, 2, {0.1f, 0.2f}},
      {1, 1, 2, {0.1f, 0.1f}},
      {0, 0, 2, {}},
      {2, 1, 6, {0.1f, 0.1f}},
      {2, 6, 6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
      {3, 12, 8, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}},
      {4, 8, 12, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}},
  };
  for (const Case& c : cases) {
    auto app = MakeApp();
    // With the worker stopped the test is the ring's only reader; a running one could take the
    // records before Pop sees them.
    app->worker->StopThread();
    app->ResetStream(44100, 64, c.inputs, 2);
    app->GetParam(35)->Set(c.format);
    app->OnParamChange(35);
    // Read after the stream reset and before the block, so it is the count that each of the three
    // records must carry.
    const uint32_t gap = app->worker->input.gapCount.load();
    const auto out = RunBlock(*app, c.inputs, 3);
    for (const auto& channel : out)
      for (double s : channel) EXPECT_EQ(s, 0.0) << "format " << c.format << ", " << c.inputs << " inputs";
    EXPECT_EQ(app->framesReceived.load(), 3u);
    for (int i = 0; i < 3; ++i) {
      spectrum::InputFrame f;
      ASSERT_TRUE(app->worker->input.Pop(f));
      EXPECT_EQ(f.channels, c.channels) << "format " << c.format;
      EXPECT_EQ(f.sampleRate, 44100.0f);
      EXPECT_EQ(f.gapCount, gap);
      for (int ch = 0; ch < 12; ++ch) {
        // The ramp shows that frames keep their order: channel 1 of the third frame must read 0.2
        // + 0.002 = 0.202. Silent channels get no ramp.
        const float expected = c.expect[ch] == 0 ? 0.0f : c.expect[ch] + 0.001f * float(i);
        EXPECT_NEAR(f.samples[ch], expected, 1e-6) << "format " << c.format << ", " << c.inputs << " inputs, channel "
                                                   << ch;
      }
    }
  }
}

TEST(DorvishApp, AStalledWorkerCostsTheFramesThatDoNotFitAndAResetClearsTheDropCount) {
  TempHome home;
  auto app = MakeApp();
  // Nothing empties the ring from here on, which makes the number of dropped frames exact.
  app->worker->StopThread();
  app->ResetStream(48000, 4096, 2, 2);
  for (int block = 0; block < 20; ++block) RunBlock(*app, 2, 4096);
  EXPECT_EQ(app->framesReceived.load(), 20u * 4096u);
  // 20 blocks of 4096 are 81920 frames; the ring holds 65535 of them, so 16385 are dropped.
  // framesReceived counts the dropped ones as well.
  EXPECT_EQ(app->worker->input.dropped.load(), 20u * 4096u - 65535u);
  const uint32_t gapBefore = app->worker->input.gapCount.load();
  app->OnReset();
  EXPECT_EQ(app->worker->input.dropped.load(), 0u);
  spectrum::InputFrame f;
  // The reset may leave old records in the ring. Emptying it makes the next Pop return the frame
  // sent after the reset.
  while (app->worker->input.Pop(f)) {
  }
  RunBlock(*app, 2, 1);
  ASSERT_TRUE(app->worker->input.Pop(f));
  // The first record after the reset carries a count one higher than before it, which lets a
  // reader tell that the stream was interrupted.
  EXPECT_EQ(f.gapCount, gapBefore + 1);
}

TEST(DorvishApp, OnlyFftSizeChannelFormatAndStereoSourceReachTheEngine) {
  TempHome home;
  auto app = MakeApp();
  EXPECT_EQ(app->worker->fftSize.load(), 16384u);  // the default "16384"
  // The last three fields are the engine's whole expected state after the step, not just the value
  // that the step changes.
  struct Case {
    int index;
    double value;
    uint64_t fft;
    int32_t format;
    int32_t source;
  };
  // The steps share one app and build on each other: 32768 from the second step must survive the
  // changes of parameters 35 and 36. The last step sets parameter 0, which must leave all three
  // values alone.
  const Case cases[] = {{4, 0, 4096, 0, 0}, {4, 3, 32768, 0, 0}, {35, 4, 32768, 4, 0},
                        {36, 2, 32768, 4, 2}, {36, 1, 32768, 4, 1}, {0, 6, 32768, 4, 1}};
  for (const Case& c : cases) {
    app->GetParam(c.index)->Set(c.value);
    app->OnParamChange(c.index);
    EXPECT_EQ(app->worker->fftSize.load(), c.fft) << c.index << " = " << c.value;
    EXPECT_EQ(app->channelFormat, c.format) << c.index << " = " << c.value;
    EXPECT_EQ(app->worker->stereoSource.load(), c.source) << c.index << " = " << c.value;
  }
}

TEST(DorvishApp, TheSessionRoundTripsAndARefusedOneGivesDefaultsAndSpectrumAlone) {
  TempHome home;
  {
    // The scope destroys the first app before the second one loads the session, so what comes back
    // can only have come from the file.
    auto app = MakeApp();
    EXPECT_EQ(app->CopyLayout().Serialize(), "T:0;max=-1");
    app->GetParam(4)->Set(3);
    app->GetParam(0)->Set(-2.5);
    app->GetParam(36)->Set(2);
    {
      // The layout is changed directly here, so the test takes the mutex that goes with it.
      std::lock_guard lock(app->layoutMutex);
      ASSERT_TRUE(app->layout.Add(4));
    }
    app->SaveSession();
  }
  const std::string path = spectrum::SessionFile();
  std::string layoutText;
  {
    auto app = MakeApp();
    EXPECT_EQ(app->GetParam(4)->Value(), 3);
    EXPECT_EQ(app->GetParam(0)->Value(), -2.5);
    // The restored parameters must also have reached the worker, not just the parameter objects.
    EXPECT_EQ(app->worker->fftSize.load(), 32768u);
    EXPECT_EQ(app->worker->stereoSource.load(), 2);
    layoutText = app->CopyLayout().Serialize();
    EXPECT_NE(layoutText, "T:0;max=-1");
  }
  // Version 18 is from the future: refused.
  std::string bytes;
  ASSERT_TRUE(spectrum::ReadSessionFile(path, bytes));
  // The chunk starts with the version as a little endian 32-bit number, so replacing its lowest
  // byte turns the small current version into 18 and leaves the rest of the state intact.
  bytes[0] = 18;
  // The temporary stream closes at the end of the statement, so the changed bytes are on disk
  // before the next app reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto app = MakeApp();
  for (int i = 0; i < spectrum::kParamCount; ++i) EXPECT_EQ(app->GetParam(i)->Value(), app->GetParam(i)->GetDefault()) << i;
  EXPECT_EQ(app->CopyLayout().Serialize(), "T:0;max=-1");
  EXPECT_EQ(app->worker->fftSize.load(), 16384u);
}

// The remote display left on comes up with the app object and is the first thing to stop when
// it goes: a browser's stream ends before the rest of the app is taken down.
TEST(DorvishApp, TheRemoteDisplayStartsWithTheAppAndStopsFirst) {
  TempHome home;
  const fs::path folder = home.dir / "config" / "Kelvane Audio" / "KV Dorvish";
  fs::create_directories(folder);
  // Written before the app is made, because the app has to find the choice when it starts.
  std::ofstream(folder / "remote.cfg") << "enabled=1\nport=8470\n";
  auto app = MakeApp();
  ASSERT_TRUE(app->remote && app->remote->server);
  // Copied now, since the server goes away with the app and the number is needed to find its log
  // line.
  const int port = app->remote->server->port;
  // Port 0 means that the server did not get a port on this machine, so the test is skipped
  // instead of failed.
  if (port == 0) GTEST_SKIP() << app->remote->server->error();
  // Destroying the app writes the stop and quit lines, so the log can be read only after this.
  app.reset();
  std::ifstream in(folder / "Crash Reports" / "Dorvish.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t started = log.find(" started, "), on = log.find("remote display listening on port " + std::to_string(port)),
               stopped = log.find("remote display stopped"), quit = log.find("---- Dorvish quit");
  ASSERT_NE(on, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << log;
  ASSERT_NE(quit, std::string::npos) << log;
  // A missing start line gives npos, the largest value, so this comparison fails in that case too.
  EXPECT_LT(started, on);
  EXPECT_LT(stopped, quit) << log;
  EXPECT_NE(spectrum_ui::LoadRemoteConfig((folder / "remote.cfg").string()).enabled, false) << "quitting keeps the choice";
}

TEST(DorvishApp, TheWindowDriversGraphicsWarningsGoToTheHealthLogWhileTheAppRuns) {
  TempHome home;
  // The counts are held outside the app object, so they are cleared first; otherwise trouble noted
  // by an earlier test could change the expected "(1 times)".
  kv::gfx::resetGraphicsTrouble();
  auto app = MakeApp();
  EXPECT_TRUE(kv::gfx::noteGraphicsTrouble(kv::gfx::GraphicsTrouble::Skipped, 5.0));
  EXPECT_TRUE(kv::gfx::noteGraphicsTrouble(kv::gfx::GraphicsTrouble::Late, 5.0));
  app.reset();
  EXPECT_TRUE(kv::gfx::noteGraphicsTrouble(kv::gfx::GraphicsTrouble::Late, 100.0));  // after quit: nowhere
  kv::gfx::resetGraphicsTrouble();
  std::ifstream in(home.dir / "config" / "Kelvane Audio" / "KV Dorvish" / "Crash Reports" / "Dorvish.log");
  std::vector<std::string> lines;
  // Cuts off what stands before the first double space, so the comparison does not depend on it.
  for (std::string line; std::getline(in, line);)
    if (line.find("graphics: ") != std::string::npos) lines.push_back(line.substr(line.find("  ") + 2));
  // Exactly two lines: the third note came after the app was gone and must not appear here.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "graphics: frame skipped, no drawable from the system (1 times)",
                       "graphics: the graphics driver returned no buffer within 0.5 s, drawing anyway (1 times)"}));
}

TEST(DorvishApp, ASizeAskedForWithoutAWindowIsDropped) {
  TempHome home;
  auto app = MakeApp();
  app->pendingWidth = 1400;
  app->pendingHeight = 900;
  // Without a window there is nothing to resize. A size that stayed pending would still be there
  // for a later OnIdle to apply.
  app->OnIdle();
  EXPECT_EQ(app->pendingWidth.load(), 0);
  EXPECT_EQ(app->pendingHeight.load(), 0);
}

TEST(DorvishShell, TheDebugMenuOpensTheReportFolderAndClosingTheWindowSavesTheSession) {
  TempHome home;
  kv::app::HeadlessDriver driver;
  // The idle callback captures nothing, so what it shares with the test is static. Statics outlive
  // a run, hence the clearing below when the test is repeated.
  static kv::app::HeadlessDriver* d;
  static std::vector<std::string> bar, debug, urls;
  d = &driver;
  bar.clear();
  debug.clear();
  urls.clear();
  driver.onIdle = [] {
    iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::sInstance.get();
    swell::HWND main = host->GetMainWindow();
    swell::HMENU m = swell::GetMenu(main);
    bar = Labels(m);
    // Submenu 1 is the second entry of the bar, Debug, as the check on the bar confirms.
    debug = Labels(swell::GetSubMenu(m, 1));
    swell::InvokeMenuCommand(main, spectrum::kShowLogCommand);
    // Read right after the command and before quitting, while the editor window that recorded the
    // opened folder still exists.
    if (auto* window = d->editorWindow(main)) urls = window->openedUrls();
    swell::InvokeMenuCommand(main, iplug::ID_QUIT);
    return false;
  };
  const fs::path folder = home.dir / "config" / "Kelvane Audio" / "KV Dorvish";
  EXPECT_EQ(kv::apphost::RunAppOn(spectrum::DorvishShell(), kv::apphost::Arguments{"", true}, driver), 0);
  iplug::IPlugAPPHost::sInstance.reset();
  // The finished bar differs from DorvishMenu: File and Help are not in it, and the Debug menu
  // keeps two of its entries. Labels come without ampersands and shortcut text.
  EXPECT_EQ(bar, (std::vector<std::string>{"KV Dorvish", "Debug"}));
  EXPECT_EQ(debug, (std::vector<std::string>{"Save Screenshot", "Show Log and Crash Reports..."}));
  EXPECT_EQ(urls, std::vector<std::string>{(folder / "Crash Reports").string()});
  std::ifstream log(folder / "Crash Reports" / "Dorvish.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("log folder opened from the menu"), std::string::npos) << text;
  // Five 4-byte fields make 20 bytes, the layout text "T:0;max=-1" 10, and 62 parameters of 8
  // bytes 496: 526 in all.
  EXPECT_EQ(fs::file_size(folder / "standalone-session.dat"), 526u);
}

TEST(DorvishShell, TheWindowReopensAtItsLastFrameAndFullScreenStateFromTheSettings) {
  struct Case {
    const char* stored;          // the settings file's [window] section, empty: no file
    bool userGoesFullScreen;     // the user makes the window full screen before quitting
    const char* frameAtStart;    // after the window opened
    bool fullScreenEarly;        // 0.3 s after it opened
    bool fullScreenLate;         // 0.7 s after it opened
    const char* savedSection;    // the [window] section after quitting
  };
  // Without a usable frame the window opens at 1100 x 640 centred on (960, 540): 410 + 550 and 220
  // + 320. The frame at 5000 3000 lies off the screen, so its size is kept and it is centred on
  // the same point: 360 + 600 and 190 + 350. Going full screen must not replace the saved frame.
  const Case cases[] = {
      {"", false, "410 220 1100 640", false, false, "[window]\nframe=410 220 1100 640\nfullscreen=0\n"},
      {"[window]\nframe=120 80 1300 700\nfullscreen=0\n", false, "120 80 1300 700", false, false,
       "[window]\nframe=120 80 1300 700\nfullscreen=0\n"},
      {"[window]\nframe=100 50 1200 700\nfullscreen=1\n", false, "100 50 1200 700", false, true,
       "[window]\nframe=100 50 1200 700\nfullscreen=1\n"},
      {"[window]\nframe=120 80 1300 700\n", true, "120 80 1300 700", false, false,
       "[window]\nframe=120 80 1300 700\nfullscreen=1\n"},
      {"[window]\nframe=banana\nfullscreen=maybe\n", false, "410 220 1100 640", false, false,
       "[window]\nframe=410 220 1100 640\nfullscreen=0\n"},
      {"[window]\nframe=5000 3000 1200 700\n", false, "360 190 1200 700", false, false,
       "[window]\nframe=360 190 1200 700\nfullscreen=0\n"},
  };
  for (const auto& c : cases) {
    TempHome home;
    const fs::path folder = home.dir / "config" / "Kelvane Audio" / "KV Dorvish";
    fs::create_directories(folder);
    // The audio section comes first so that the end of the test can tell whether saving the window
    // keeps the other settings.
    if (*c.stored) std::ofstream(folder / "settings.ini") << "[audio]\nbuffer=256\n" << c.stored;
    kv::app::HeadlessDriver driver;
    std::string frameAtStart, drawnSize;
    bool early = false, late = false, sawEarly = false;
    kv::app::HeadlessDriver* d = &driver;
    driver.onIdle = [&, d] {
      swell::HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
      // An empty text marks the first idle call, so the frame is taken once, as the window opened.
      if (frameAtStart.empty()) {
        swell::RECT r{};
        swell::GetWindowFrame(main, &r);
        frameAtStart = kv::apphost::FrameText(r);
      }
      // The flag allows one sample, at the first idle call from 300 ms on. Stored full screen must
      // not be on yet here but must be by 700 ms.
      if (d->virtualMs() >= 300 && !sawEarly) {
        sawEarly = true;
        early = swell::IsWindowFullScreen(main);
      }
      if (d->virtualMs() < 700) return true;
      late = swell::IsWindowFullScreen(main);
      // Taken before the user's switch to full screen. It is later matched with a leading space,
      // so a width of 300 cannot pass for 1300.
      if (auto* g = iplug::IPlugAPPHost::sInstance->GetPlug()->GetUI())
        drawnSize = std::to_string(g->Width()) + " " + std::to_string(g->Height());
      if (c.userGoesFullScreen) swell::SetWindowFullScreen(main, true);
      swell::InvokeMenuCommand(main, iplug::ID_QUIT);
      return false;
    };
    EXPECT_EQ(kv::apphost::RunAppOn(spectrum::DorvishShell(), kv::apphost::Arguments{"", true}, driver), 0) << c.stored;
    // Releases the host of this case before its settings file is read and before the next case
    // starts another.
    iplug::IPlugAPPHost::sInstance.reset();
    EXPECT_EQ(frameAtStart, c.frameAtStart) << c.stored;
    // The view is drawn at the restored size, not at the one it opened with.
    EXPECT_TRUE(frameAtStart.ends_with(" " + drawnSize)) << drawnSize;
    EXPECT_EQ(early, c.fullScreenEarly) << c.stored;
    EXPECT_EQ(late, c.fullScreenLate) << c.stored;
    std::ifstream f(folder / "settings.ini");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.savedSection), std::string::npos) << c.stored << "\n" << text;
    // The devices stored beside it are kept.
    if (*c.stored) {
      EXPECT_NE(text.find("buffer=256\n"), std::string::npos) << text;
    }
  }
}

// The real app object with its window driven headless (no audio): clicks, drags, wheel turns and
// typed text reach the parameters, the layout, the colour scheme and the presets, and what they
// set is kept in the session and the settings files across a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "dorvish/app.h"
#include "dorvish/colours.h"
#include "dorvish/pages.h"
#include "dorvish/params.h"
#include "dorvish/presets.h"
#include "dorvish/remote_display.h"
#include "dorvish/resize_grip_control.h"
#include "dorvish/session.h"
#include "dorvish/shell.h"
#include "dorvish/view.h"
#include "dorvish/widgets.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/app/headless_driver.h"
#include "kv/canvas.h"
#include "kv/gfx/headless.h"
#include "kv/scoped_env.h"
#include "igraphics/IGraphics.h"

namespace fs = std::filesystem;
using namespace spectrum_ui;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Runs the app once; `script` gets the app object, its view and its offscreen window on the
// first idle turn, then the app quits (saving its session). Each run stands for a start of the
// app in a process of its own: the process-wide colours, colour sets and presets are read from
// the settings folder of the home it has now, never kept from a run before.
void RunApp(const std::function<void(SpectrumAnalyzer&, AnalyzerView&, kv::gfx::HeadlessWindow&)>& script) {
  SharedColours() = LoadColours(DefaultColourFile());
  SharedSavedColours() = LoadSavedColours(DefaultSavedColoursFile());
  SharedPresets() = LoadPresets(DefaultPresetFile());
  kv::app::HeadlessDriver driver;
  static kv::app::HeadlessDriver* d;
  static const std::function<void(SpectrumAnalyzer&, AnalyzerView&, kv::gfx::HeadlessWindow&)>* s;
  d = &driver;
  s = &script;
  static bool ran;
  ran = false;
  driver.onIdle = [] {
    iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::sInstance.get();
    swell::HWND main = host->GetMainWindow();
    auto* app = static_cast<SpectrumAnalyzer*>(host->GetPlug());
    kv::gfx::HeadlessWindow* w = d->editorWindow(main);
    AnalyzerView* view = nullptr;
    if (auto* g = app->GetUI())
      for (int i = 0; i < g->NControls() && !view; ++i) view = dynamic_cast<AnalyzerView*>(g->GetControl(i));
    if (w && view) {
      (*s)(*app, *view, *w);
      ran = true;
    }
    swell::InvokeMenuCommand(main, iplug::ID_QUIT);
    return false;
  };
  EXPECT_EQ(kv::apphost::RunAppOn(spectrum::DorvishShell(), kv::apphost::Arguments{"", true}, driver), 0);
  iplug::IPlugAPPHost::sInstance.reset();
  EXPECT_TRUE(ran) << "the window and its view were never there";
}

void Click(kv::gfx::HeadlessWindow& w, const Rect& r) {
  w.mouseMove(r.x + r.w / 2, r.y + r.h / 2);
  w.click(r.x + r.w / 2, r.y + r.h / 2);
}

// The value part of a stepper: between its two square buttons.
void ClickValue(kv::gfx::HeadlessWindow& w, const Rect& r) { w.click(r.x + r.w / 2, r.y + r.h / 2); }

std::string LayoutText(SpectrumAnalyzer& app) { return app.CopyLayout().Serialize(); }

// One second of a 1 kHz sine at -6 dBFS on both inputs, in blocks of 512, as the audio thread
// would hand it over.
void FeedSine(SpectrumAnalyzer& app, int frames) {
  std::vector<double> in(512), out0(512), out1(512);
  double* ins[2] = {in.data(), in.data()};
  double* outs[2] = {out0.data(), out1.data()};
  app.ResetStream(48000, 512, 2, 2);  // no device in this run: the test is the audio thread
  for (int done = 0; done < frames; done += 512) {
    for (int i = 0; i < 512; ++i) in[i] = 0.5 * std::sin(2 * M_PI * 1000.0 * (done + i) / 48000.0);
    app.ProcessBlock(ins, outs, 512);
  }
}

}  // namespace

TEST(DorvishView, EveryInputReachesItsTargetAndIsKeptAcrossARestart) {
  kv::test::TempHome home("dorvish-view");
  const fs::path folder = home.root / "config" / "Kelvane Audio" / "KV Dorvish";
  fs::create_directories(folder);
  {
    // 23 user presets and 7 colour sets of the SPECTRUM group before the first start.
    std::ofstream presets(folder / "presets.cfg");
    presets << "# Dorvish presets 1\n";
    for (int i = 0; i < 23; ++i) presets << "P" << i << "\tT:0\t3=1\n";
    std::ofstream sets(folder / "my-colours.cfg");
    sets << "# Dorvish module colours 1\n";
    for (int i = 0; i < 7; ++i) sets << "0\tSet " << i << "\t112233 445566 778899 AABBCC DDEEFF\n";
  }

  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    const Model& m = view.model();
    w.mouseMove(5, 300);
    ASSERT_EQ(LayoutText(app), "T:0;max=-1");
    Layout l = ComputeLayout(m);

    // "+ MODULE", then LOUDNESS.
    Click(w, l.addTab);
    EXPECT_TRUE(m.addMenuOpen);
    Click(w, l.addRows[1]);
    EXPECT_FALSE(m.addMenuOpen);
    EXPECT_EQ(LayoutText(app), "T:H(0@0.7000,1@0.3000);max=-1");
    EXPECT_EQ(m.layout.Serialize(), "T:H(0@0.7000,1@0.3000);max=-1");

    // A drag strip moved 7 px changes nothing; 8 px starts the drag.
    l = ComputeLayout(m);
    const Rect grip = l.moduleHandle[1];
    const float gx = grip.x + grip.w / 2, gy = grip.y + grip.h / 2;
    w.mouseMove(gx, gy);
    w.mouseDown(gx, gy);
    w.mouseDrag(gx + 7, gy);
    EXPECT_EQ(m.dragModule, -1);
    w.mouseUp(gx + 7, gy);
    EXPECT_EQ(LayoutText(app), "T:H(0@0.7000,1@0.3000);max=-1");
    w.mouseDown(gx, gy);
    w.mouseDrag(gx + 8, gy);
    EXPECT_EQ(m.dragModule, 1);
    w.mouseUp(gx + 8, gy);
    EXPECT_EQ(m.dragModule, -1);

    // SPECTROGRAM dropped on the lower part of SPECTRUM lands where the drop rule says.
    l = ComputeLayout(m);
    Click(w, l.addTab);
    Click(w, ComputeLayout(m).addRows[6]);
    l = ComputeLayout(m);
    const Rect spectrum = l.moduleRect[0];
    const float dropX = spectrum.x + spectrum.w / 2, dropY = spectrum.y + spectrum.h * 0.85f;
    ModuleLayout predicted = m.layout;
    const Drop drop = DropAt(predicted, 6, l.content, l.placed, dropX, dropY);
    ASSERT_TRUE(drop.valid);
    ASSERT_TRUE(drop.group ? predicted.MoveToGroup(6, drop.path, drop.side) : predicted.Move(6, drop.target, drop.side));
    const Rect g6 = l.moduleHandle[6];
    w.mouseMove(g6.x + 5, g6.y + 5);
    w.mouseDown(g6.x + 5, g6.y + 5);
    w.mouseDrag(dropX, dropY);
    w.mouseUp(dropX, dropY);
    EXPECT_EQ(LayoutText(app), predicted.Serialize());
    EXPECT_NE(LayoutText(app), "T:H(0@0.7000,1@0.3000,6@0.3000);max=-1");

    // A divider dragged far stops at the neighbour's minimum.
    l = ComputeLayout(m);
    int across = -1;
    for (size_t i = 0; i < l.dividers.size(); ++i)
      if (!l.dividers[i].vertical && l.dividers[i].path.empty()) across = static_cast<int>(i);
    ASSERT_GE(across, 0);
    const Rect dv = l.dividers[across].rect;
    w.mouseMove(dv.x + 3, dv.y + dv.h / 2);
    w.mouseDown(dv.x + 3, dv.y + dv.h / 2);
    w.mouseDrag(dv.x + 3 + 2000, dv.y + dv.h / 2);
    w.mouseUp(dv.x + 3 + 2000, dv.y + dv.h / 2);
    l = ComputeLayout(m);
    EXPECT_NEAR(l.moduleRect[1].w, ModuleInfoOf(1).minWidth, 1.0f);

    // The wheel on "Channels" walks the segments in their displayed order and stops at the end.
    Click(w, l.moduleGear[0]);
    ASSERT_TRUE(m.settingsOpen);
    ASSERT_EQ(m.settingsModule, 0);
    l = ComputeLayout(m);
    const Rect channels = l.widgetRects[0];
    std::vector<int> walked;
    for (int i = 0; i < 7; ++i) {
      w.wheel(channels.x + 5, channels.y + 5, 1);
      walked.push_back(static_cast<int>(app.GetParam(2)->Value()));
    }
    EXPECT_EQ(walked, (std::vector<int>{5, 0, 1, 2, 3, 3, 3}));
    w.wheel(channels.x + 5, channels.y + 5, -1);
    EXPECT_EQ(app.GetParam(2)->Value(), 2);
    Click(w, l.doneButton);
    EXPECT_FALSE(m.settingsOpen);

    // A sine through the worker: the frame step fills the spectrum display and its peak hold.
    ASSERT_EQ(app.GetParam(7)->Value(), 1) << "peak hold is on by default";
    const uint64_t publishedBefore = app.worker->published.load();
    FeedSine(app, 48000);
    for (int i = 0; i < 2000 && app.worker->published.load() < publishedBefore + 40; ++i) usleep(5000);
    ASSERT_GE(app.worker->published.load(), publishedBefore + 40) << "the worker published nothing";
    w.render();
    w.render();
    ASSERT_NE(m.spectrum, nullptr);
    ASSERT_FALSE(m.spectrum->peakHold.empty());
    EXPECT_GT(*std::max_element(m.spectrum->peakHold.begin(), m.spectrum->peakHold.end()), -100.0f);
    EXPECT_GT(m.meters.peakHold[0], -20.0) << "the level meter saw the sine";

    // MASTERING sets its eight values and layout, clears the peak hold and names itself.
    l = ComputeLayout(m);
    Click(w, l.presetTab);
    ASSERT_TRUE(m.presetMenuOpen);
    Click(w, ComputeLayout(m).presetRows[2]);
    for (const auto& [index, value] : FactoryPresets()[2].values)
      EXPECT_EQ(app.GetParam(index)->Value(), value) << spectrum::ParamDefOf(index).name;
    EXPECT_EQ(LayoutText(app), FactoryPresets()[2].layout.Serialize());
    EXPECT_EQ(m.presetName, "MASTERING");
    EXPECT_FALSE(m.presetMenuOpen);
    EXPECT_EQ(*std::max_element(m.spectrum->peakHold.begin(), m.spectrum->peakHold.end()), -200.0f);

    // LOUDNESS's RESET clears the level meters' peak holds.
    Click(w, ComputeLayout(m).loudnessReset);
    EXPECT_EQ(m.meters.peakHold[0], MeterData::kNone);
    EXPECT_EQ(app.worker->input.dropped.load(), 0u);

    // The average button restores "10 S" at first, then the choice it switched off.
    l = ComputeLayout(m);
    ASSERT_GT(l.avgButton.w, 0);
    EXPECT_EQ(app.GetParam(40)->Value(), 0);
    Click(w, l.avgButton);
    EXPECT_EQ(app.GetParam(40)->Value(), 2);
    view.SetParam(40, 3);
    Click(w, l.avgButton);
    EXPECT_EQ(app.GetParam(40)->Value(), 0);
    Click(w, l.avgButton);
    EXPECT_EQ(app.GetParam(40)->Value(), 3);

    // Typed values, in the C locale and the German one.
    Click(w, l.addTab);
    Click(w, ComputeLayout(m).addRows[2]);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (int pass = 0; pass < (german ? 2 : 1); ++pass) {
      if (pass == 0) std::setlocale(LC_ALL, "C");
      if (pass == 1) std::setlocale(LC_ALL, "de_DE.UTF-8");
      view.SetParam(1, -18);
      view.SetParam(14, 1);
      Click(w, ComputeLayout(m).moduleGear[2]);
      ASSERT_EQ(m.settingsModule, 2);
      struct Typed {
        int row;
        const char* text;
        double expect;
      };
      const Typed typed[] = {{21, "-12,5", -12.5}, {21, "1e400", -12.5}, {21, "abc", -12.5}, {21, " -20.25 dB", -20.25}};
      for (const Typed& t : typed) {
        ClickValue(w, ComputeLayout(m).widgetRects[t.row]);
        ASSERT_TRUE(w.textEntryOpen()) << t.text;
        w.typeText(t.text);
        EXPECT_NEAR(app.GetParam(1)->Value(), t.expect, 1e-9) << t.text << " pass " << pass;
      }
      view.SetParam(1, -12.5);
      Click(w, ComputeLayout(m).doneButton);
      Click(w, ComputeLayout(m).moduleGear[1]);
      ASSERT_EQ(m.settingsModule, 1);
      ClickValue(w, ComputeLayout(m).widgetRects[16]);
      ASSERT_TRUE(w.textEntryOpen());
      EXPECT_EQ(w.textEntryInitial(), "1");
      w.typeText("99");
      EXPECT_EQ(app.GetParam(14)->Value(), 3) << "pass " << pass;
      Click(w, ComputeLayout(m).doneButton);
    }

    // Settings widgets of every kind reach their parameters.
    Click(w, ComputeLayout(m).moduleGear[0]);
    l = ComputeLayout(m);
    const Rect smoothing = l.widgetRects[4], tilt = l.widgetRects[1], hold = l.widgetRects[6], fill = l.widgetRects[12];
    w.click(smoothing.x + smoothing.w * 1.5f / 5, smoothing.y + 5);
    EXPECT_EQ(app.GetParam(5)->Value(), 4) << "1/24";
    view.SetParam(0, 1.5);
    w.click(tilt.x + tilt.w - 2, tilt.y + 5);
    EXPECT_DOUBLE_EQ(app.GetParam(0)->Value(), 2.0);
    const double holdBefore = app.GetParam(7)->Value();
    w.click(hold.x + 5, hold.y + 5);
    EXPECT_EQ(app.GetParam(7)->Value(), holdBefore > 0.5 ? 0 : 1);
    w.mouseDown(fill.x + 64, fill.y + 5);
    w.mouseDrag(fill.x + 64 + (fill.w - 74) / 2, fill.y + 5);
    w.mouseUp(fill.x + 64 + (fill.w - 74) / 2, fill.y + 5);
    EXPECT_EQ(app.GetParam(47)->Value(), 50);

    // The colour editor: the picker writes colours.cfg once, at the release.
    Click(w, l.lookSwitch);  // left half: SETTINGS stays
    w.click(l.lookSwitch.x + l.lookSwitch.w - 5, l.lookSwitch.y + 5);
    ASSERT_TRUE(m.colourEditor);
    // Looks: VISIBLE LIGHT and AMBER set the colours and "Spectrum Colours"; VINTAGE only the look.
    auto clickLook = [&](int look) {
      const Layout cl = ComputeLayout(m);
      const auto at = std::find(cl.looks.begin(), cl.looks.end(), look) - cl.looks.begin();
      const float seg = cl.lookChips.w / float(cl.looks.size());
      w.click(cl.lookChips.x + seg * (float(at) + 0.5f), cl.lookChips.y + 5);
    };
    clickLook(1);
    EXPECT_EQ(app.GetParam(42)->Value(), 1);
    EXPECT_EQ(m.colours.moduleColours[0], Themes()[0].colours);
    clickLook(3);
    EXPECT_EQ(app.GetParam(42)->Value(), 0);
    EXPECT_EQ(m.colours.moduleColours[0], Themes()[2].colours);
    EXPECT_EQ(m.colours.moduleTheme[0], 2);
    clickLook(2);
    EXPECT_EQ(m.colours.moduleSkin[0], 1);
    EXPECT_EQ(m.colours.moduleColours[0], Themes()[2].colours);
    ASSERT_GT(ComputeLayout(m).vintageDetails[0].w, 0) << "the vintage look shows its details";
    clickLook(0);
    EXPECT_EQ(m.colours.moduleSkin[0], 0);
    EXPECT_EQ(m.colours.moduleColours[0], Themes()[0].colours);
    fs::remove(folder / "colours.cfg");  // the looks wrote it; the picker's own write is checked next

    l = ComputeLayout(m);
    EXPECT_FALSE(fs::exists(folder / "colours.cfg"));
    w.mouseMove(l.pickerSquare.x + 5, l.pickerSquare.y + 5);
    w.mouseDown(l.pickerSquare.x + 5, l.pickerSquare.y + 5);
    w.mouseDrag(l.pickerSquare.x + l.pickerSquare.w - 1, l.pickerSquare.y + 1);
    EXPECT_FALSE(fs::exists(folder / "colours.cfg")) << "written before the release";
    const Rgb picked = m.colours.moduleColours[0][m.pickerSlot];
    w.mouseUp(l.pickerSquare.x + l.pickerSquare.w - 1, l.pickerSquare.y + 1);
    ASSERT_TRUE(fs::exists(folder / "colours.cfg"));
    EXPECT_EQ(LoadColours((folder / "colours.cfg").string()).moduleColours[0][m.pickerSlot], picked);

    // An eighth colour set of the group is stored; then the group is full and offers no save.
    Click(w, l.saveChip);
    ASSERT_TRUE(w.textEntryOpen());
    EXPECT_EQ(w.textEntryMaxLength(), 32);
    w.typeText("  Eighth  ");
    EXPECT_EQ(LoadSavedColours((folder / "my-colours.cfg").string()).size(), 8u);
    EXPECT_EQ(ComputeLayout(m).saveChip.w, 0);
    EXPECT_EQ(m.savedColours.back().name, "Eighth");
    Click(w, ComputeLayout(m).doneButton);

    // The 24th user preset is saved and named; a 25th is refused.
    // With 23 user presets the menu's save row lies below a 640-point window, out of the
    // offscreen window's reach: the press goes to the view at that point directly.
    auto pressSave = [&] {
      Click(w, ComputeLayout(m).presetTab);
      ASSERT_TRUE(m.presetMenuOpen);
      const Rect r = ComputeLayout(m).presetSave;
      ASSERT_EQ(HitTest(m, r.x + 5, r.y + 5).kind, HitPresetSave);
      view.OnMouseDown(r.x + 5, r.y + 5, iplug::igraphics::IMouseMod(true));
      view.OnMouseUp(r.x + 5, r.y + 5, iplug::igraphics::IMouseMod(true));
      ASSERT_TRUE(w.textEntryOpen());
    };
    pressSave();
    EXPECT_EQ(w.textEntryMaxLength(), 32);
    w.typeText("Mine");
    EXPECT_EQ(m.presetName, "Mine");
    EXPECT_FALSE(m.presetMenuOpen);
    EXPECT_EQ(CountLines(ReadAll(folder / "presets.cfg")), 25);
    pressSave();
    w.typeText("Another");
    EXPECT_EQ(CountLines(ReadAll(folder / "presets.cfg")), 25);
    EXPECT_EQ(m.presetName, "Mine");
    EXPECT_TRUE(m.presetMenuOpen) << "a refused preset leaves the menu open";
    EXPECT_NE(ReadAll(folder / "presets.cfg").find("Mine\t" + LayoutText(app) + "\t0=2 1=-12.5 "), std::string::npos)
        << ReadAll(folder / "presets.cfg");
    std::setlocale(LC_ALL, "C");
  });

  // Everything set above comes back with the next start.
  const ColourScheme saved = LoadColours((folder / "colours.cfg").string());
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    w.mouseMove(5, 300);
    const Model& m = view.model();
    EXPECT_DOUBLE_EQ(app.GetParam(1)->Value(), -12.5);
    EXPECT_DOUBLE_EQ(app.GetParam(14)->Value(), 3);
    EXPECT_DOUBLE_EQ(app.GetParam(0)->Value(), 2);
    EXPECT_EQ(app.GetParam(5)->Value(), 4);
    EXPECT_EQ(app.GetParam(47)->Value(), 50);
    EXPECT_EQ(app.GetParam(40)->Value(), 3);
    EXPECT_EQ(m.layout.Serialize(), LayoutText(app));
    EXPECT_NE(LayoutText(app).find("2@"), std::string::npos) << "VU METER stays placed";
    EXPECT_EQ(m.presets.size(), 24u);
    EXPECT_EQ(m.presets.back().name, "Mine");
    EXPECT_EQ(m.colours, saved);
  });
}

// remote.cfg left switched on: the app serves its meters from the start, the view shows the
// address with its QR code, and a display switched off stays off at the next start.
TEST(DorvishView, TheRemoteDisplayLeftOnServesFromTheStartAndTheViewShowsItsAddress) {
  kv::test::TempHome home("dorvish-remote");
  const fs::path folder = home.root / "config" / "Kelvane Audio" / "KV Dorvish";
  fs::create_directories(folder);
  std::ofstream(folder / "remote.cfg") << "enabled=1\nport=8470\n";
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    ASSERT_TRUE(app.remote);
    ASSERT_TRUE(app.remote->server) << "switched on before the window opened";
    view.FillModel();
    const Model& m = view.model();
    // The status is read only while the REMOTE tab is shown.
    EXPECT_FALSE(m.remote.running);
    w.mouseMove(ComputeLayout(m).gearX, ComputeLayout(m).gearY);
    w.click(ComputeLayout(m).gearX, ComputeLayout(m).gearY);
    ASSERT_TRUE(m.settingsOpen);
    Click(w, ComputeLayout(m).settingsTabs[6]);
    ASSERT_EQ(m.settingsTab, 6);
    view.FillModel();
    if (!m.remote.running && !m.remote.error.empty()) GTEST_SKIP() << m.remote.error;
    ASSERT_TRUE(m.remote.running);
    EXPECT_TRUE(m.remote.shown);
    EXPECT_GE(m.remote.port, 8470);
    EXPECT_LE(m.remote.port, 8485);
    if (!m.remote.address.empty()) {
      EXPECT_GT(m.qrSize, 0);
    }
    app.remote->SetRemoteDisplay(false);
    view.FillModel();
    EXPECT_FALSE(m.remote.running);
    EXPECT_FALSE(m.remote.shown);
  });
  EXPECT_NE(ReadAll(folder / "remote.cfg").find("enabled=0"), std::string::npos) << ReadAll(folder / "remote.cfg");
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow&) {
    view.FillModel();
    EXPECT_FALSE(view.model().remote.running);
    EXPECT_FALSE(app.remote->server);
  });
}

// The worker sums 0.4 and three seconds for the momentary and short-term loudness of every
// snapshot only while the LOUDNESS module or the remote display shows them.
TEST(DorvishView, TheWorkerReadsTheLoudnessForEachSnapshotOnlyWhileItIsShown) {
  kv::test::TempHome home("dorvish-short-term");
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    ASSERT_TRUE(app.worker);
    struct Case {
      std::vector<int> modules;
      bool remote, shown;
    } const cases[] = {{{0}, false, false}, {{0, 1}, false, true}, {{2, 6}, true, true}, {{1}, false, true},
                       {{2}, false, false}};
    for (const Case& c : cases) {
      ModuleLayout layout;
      for (const int m : c.modules) layout.Add(m);
      view.ChangeLayout(layout);
      app.remote->SetRemoteDisplay(c.remote);
      app.worker->loudnessShown.store(!c.shown);
      w.render();
      EXPECT_EQ(app.worker->loudnessShown.load(), c.shown) << layout.Serialize() << " remote " << c.remote;
    }
  });
}

// The About card's two links open the addresses the card shows, and close the card.
TEST(DorvishView, TheAboutLinksOpenTheAddressesTheCardShows) {
  kv::test::TempHome home("dorvish-about");
  RunApp([&](SpectrumAnalyzer&, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    const Model& m = view.model();
    for (int link = 0; link < 2; ++link) {
      Click(w, ComputeLayout(m).brandArea);
      ASSERT_TRUE(m.aboutOpen);
      w.render();
      Click(w, ComputeLayout(m).aboutLinks[link]);
      EXPECT_FALSE(m.aboutOpen);
    }
    EXPECT_EQ(w.openedUrls(), (std::vector<std::string>{"https://kelvane.audio", "mailto:support@kelvane.audio"}));
    EXPECT_EQ(w.openedUrls()[0], std::string("https://") + kMakerSite);
    EXPECT_EQ(w.openedUrls()[1], std::string("mailto:") + kMakerMail);
  });
}

TEST(DorvishView, TheFrameStepFeedsTheSpectrogramAndStereoPicturesOfPlacedModules) {
  kv::test::TempHome home("dorvish-pictures");
  RunApp([&](SpectrumAnalyzer&, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    ModuleLayout layout;
    layout.Add(6);
    layout.Add(7);
    view.ChangeLayout(layout);
    w.render();
    w.render();
    const Model& m = view.model();
    ASSERT_NE(m.spectrogram, nullptr);
    ASSERT_NE(m.stereoCloud, nullptr);
    const Layout l = ComputeLayout(m);
    // Waterfall: the picture's time axis runs down the plot, its rows across.
    EXPECT_EQ(m.spectrogram->columns, static_cast<int>(l.spectrogramPlot.h));
    EXPECT_EQ(m.spectrogram->rows, static_cast<int>(l.spectrogramPlot.w));
    EXPECT_GT(m.stereoCloud->width, 0);
    EXPECT_NE(m.spectrogram->texture, 0) << "the drawing made its image";
    EXPECT_NE(m.stereoCloud->texture, 0);
  });
}

TEST(DorvishView, ADoubleClickOnTheGripBringsBackTheDefaultSizeAtTheCurrentScale) {
  kv::test::TempHome home("dorvish-grip");
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView&, kv::gfx::HeadlessWindow& w) {
    iplug::igraphics::IGraphics* g = app.GetUI();
    ASSERT_NE(dynamic_cast<ResizeGripControl*>(g->GetCornerResizer()), nullptr);
    g->Resize(1600, 900, 2);
    w.render();
    ASSERT_EQ(w.windowWidth(), 3200);
    w.doubleClick(3200 - 10, 1800 - 10);
    EXPECT_EQ(g->Width(), 1100);
    EXPECT_EQ(g->Height(), 640);
    EXPECT_FLOAT_EQ(g->GetDrawScale(), 2);
    EXPECT_EQ(w.windowWidth(), 2200);
    EXPECT_EQ(w.windowHeight(), 1280);
  });
}

// The frame timer's ticks draw the window only when its picture would change, and each frame,
// painted only where it changed, equals the same frame painted whole: after a change, after
// states that were never drawn, after a resize.
TEST(DorvishView, TheWindowIsDrawnOnlyWhenItsPictureWouldChangeAndMatchesAWholeFrame) {
  kv::test::TempHome home("dorvish-frames");
  RunApp([&](SpectrumAnalyzer& app, AnalyzerView& view, kv::gfx::HeadlessWindow& w) {
    iplug::igraphics::IGraphics* g = app.GetUI();
    NVGcontext* vg = g->GetNVGContext();
    ASSERT_TRUE(kv::canvas::retainedFrames(vg));
    auto settle = [&] {
      for (int i = 0; i < 300 && w.tick(); ++i) {
      }
    };
    auto pixels = [&] {
      std::vector<uint32_t> out;
      for (int y = 0; y < w.pixelHeight(); ++y)
        for (int x = 0; x < w.pixelWidth(); ++x) {
          const kv::canvas::Rgba p = w.pixel(x, y);
          out.push_back(uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a);
        }
      return out;
    };
    // With no audio the no-signal banner comes up after three seconds of silence: from then on
    // nothing moves unless the test moves it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view.model().audio.host && !view.model().audio.noSignal && std::chrono::steady_clock::now() < until) {
      w.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    settle();
    // From here on the clock stands still: nothing eases and the audio devices' status is not
    // read again, so the Model moves only as the test moves it, and a tick and the whole frame
    // after it show the same Model whatever the machine's load or its audio devices do.
    const double frozen = g->Now();
    g->SetClock([frozen] { return frozen; });
    settle();
    const int drawn = w.frames();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(w.tick()) << "a frame that repeats the last one was drawn";
    EXPECT_EQ(w.frames(), drawn);
    struct Step {
      const char* what;
      std::function<void()> change;
    };
    const Step steps[] = {
        {"a parameter", [&] { view.SetParam(0, 3); }},
        {"the pointer over the gear", [&] { w.mouseMove(ComputeLayout(view.model()).gearX, ComputeLayout(view.model()).gearY); }},
        {"two changes, the first never drawn", [&] {
           w.mouseMove(5, 300);
           view.SetParam(6, 120);
         }},
        {"a module added", [&] {
           ModuleLayout l = view.model().layout;
           l.Add(3);
           view.ChangeLayout(l);
         }},
        {"a window resize", [&] { g->Resize(900, 560, 1); }},
        {"a change at the new size", [&] { view.SetParam(6, 90); }},
        {"the size back", [&] { g->Resize(1100, 640, 1); }},
    };
    for (const Step& s : steps) {
      s.change();
      EXPECT_TRUE(w.tick()) << s.what << ": the window was not drawn again";
      const std::vector<uint32_t> kept = pixels();
      const uint64_t key = PictureKey(view.model());
      kv::canvas::invalidateFrame(vg);
      w.render();
      ASSERT_EQ(PictureKey(view.model()), key) << s.what << ": the Model moved on in between";
      EXPECT_TRUE(pixels() == kept) << s.what << ": the frame differs from the same frame painted whole";
      settle();
    }
  });
}

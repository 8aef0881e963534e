// KV Dorvish's real GTK window on a private X display: a click through the X server on
// "+ MODULE" shows the add menu in the window's next frame, and the window as the X server
// holds it has the size of the headless render of the same Model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dorvish/app.h"
#include "dorvish/shell.h"
#include "dorvish/view.h"
#include "window_run.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/app/gtk_driver.h"
#include "kv/gfx/testing/xvfb.h"
#include "igraphics/IGraphics.h"
// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include "kv/gfx/testing/xinput.h"
#include <X11/Xutil.h>

namespace {

struct Pixel {
  int r = -1, g = -1, b = -1;
};

struct Capture {
  int width = 0, height = 0;
  Pixel probe;
};

struct Seen {
  bool viewFound = false, menuOpened = false;
  float modelWidth = 0, modelHeight = 0;
  Capture before, after;
};
Seen gSeen;
kv::app::GtkDriver* gDriver = nullptr;
float gProbeX = 0, gProbeY = 0;

void settle() {
  for (int i = 0; i < 40; ++i) {
    gDriver->pump();
    usleep(10000);
  }
}

// The window as the X server shows it: its size and the colour at the probe point.
Capture Grab(unsigned long xid) {
  Capture c;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return c;
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy, ::Window(xid), &a)) {
    c.width = a.width;
    c.height = a.height;
    if (XImage* img = XGetImage(dpy, ::Window(xid), 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      const unsigned long p = XGetPixel(img, static_cast<int>(gProbeX), static_cast<int>(gProbeY));
      c.probe = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
      XDestroyImage(img);
    }
  }
  XCloseDisplay(dpy);
  return c;
}

void clickThrough() {
  swell::HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
  settle();
  auto* app = dynamic_cast<SpectrumAnalyzer*>(iplug::IPlugAPPHost::sInstance->GetPlug());
  auto* g = app ? app->GetUI() : nullptr;
  spectrum_ui::AnalyzerView* view = nullptr;
  for (int i = 0; g && i < g->NControls() && !view; ++i) view = dynamic_cast<spectrum_ui::AnalyzerView*>(g->GetControl(i));
  if (!view) return;
  gSeen.viewFound = true;
  const unsigned long xid = gDriver->editorXid(main);
  const spectrum_ui::Layout l = spectrum_ui::ComputeLayout(view->model());
  gSeen.modelWidth = view->model().width;
  gSeen.modelHeight = view->model().height;
  // A point of the menu panel left of its rows, where only the panel is drawn.
  gProbeX = l.addMenu.x + 3;
  gProbeY = l.addMenu.y + l.addMenu.h / 2;
  gSeen.before = Grab(xid);
  kv::gfx::testing::clickAt(xid, l.addTab.x + l.addTab.w / 2, l.addTab.y + l.addTab.h / 2);
  settle();
  gSeen.menuOpened = view->model().addMenuOpen;
  gSeen.after = Grab(xid);
}

}  // namespace

TEST(DorvishWindow, AClickOnAddModuleShowsTheMenuInTheNextFrame) {
  std::string reason;
  const auto status = dorvish_testing::RunWindow("kv-dorvish-menu", [](kv::app::GtkDriver& d) {
    gDriver = &d;
    clickThrough();
  }, reason);
  if (!status) GTEST_SKIP() << reason;
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(gSeen.viewFound);
  EXPECT_TRUE(gSeen.menuOpened);
  EXPECT_EQ(gSeen.after.width, static_cast<int>(gSeen.modelWidth));
  EXPECT_EQ(gSeen.after.height, static_cast<int>(gSeen.modelHeight));
  EXPECT_EQ(gSeen.after.width, 1100);
  EXPECT_EQ(gSeen.after.height, 640);
  // The menu panel is filled (30, 32, 36) over what the window showed there before.
  EXPECT_NEAR(gSeen.after.probe.r, 30, 3);
  EXPECT_NEAR(gSeen.after.probe.g, 32, 3);
  EXPECT_NEAR(gSeen.after.probe.b, 36, 3);
  EXPECT_NE(gSeen.before.probe.r, gSeen.after.probe.r);
}

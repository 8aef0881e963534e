// KV Dorvish's real window on a private X display, read back from the screen: after frames
// copied straight into the window (a hovered tab, the preset menu), the preset name field opened
// from "SAVE CURRENT AS ..." shows over the canvas with the name typed into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A rectangle of the screen as the X server shows it (the root window's pixels, whatever window
// lies on top), given in the editor window's coordinates.
struct Shot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Shot GrabScreen(unsigned long editor, const spectrum_ui::Rect& r) {
  Shot s;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return s;
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(dpy, ::Window(editor), DefaultRootWindow(dpy), static_cast<int>(r.x),
                        static_cast<int>(r.y), &rx, &ry, &child);
  const int w = static_cast<int>(r.w), h = static_cast<int>(r.h);
  if (XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), rx, ry, w, h, AllPlanes, ZPixmap)) {
    s.width = w;
    s.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        s.pixels.push_back({static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)});
      }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return s;
}

// KV_SCREEN_SHOTS=<folder> keeps each grab there as a PPM, to look at.
void Keep(const Shot& s, const char* name) {
  const char* dir = std::getenv("KV_SCREEN_SHOTS");
  if (!dir || !*dir) return;
  FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
  for (const Rgb& p : s.pixels) {
    const unsigned char px[3] = {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                                 static_cast<unsigned char>(p.b)};
    std::fwrite(px, 1, 3, f);
  }
  std::fclose(f);
}

// What a grab of the field's rectangle holds: the share of its pixels in the field's own
// background (22, 24, 28), and its light grey pixels (white text on it, smoothed) with their
// extent.
struct FieldLook {
  double background = 0;
  int light = 0, lightLeft = -1, lightRight = -1;
};

FieldLook Look(const Shot& s) {
  FieldLook f;
  int bg = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const Rgb& p = s.at(x, y);
      if (std::abs(p.r - 22) <= 2 && std::abs(p.g - 24) <= 2 && std::abs(p.b - 28) <= 2) ++bg;
      if (std::min({p.r, p.g, p.b}) >= 150 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) <= 12) {
        ++f.light;
        if (f.lightLeft < 0 || x < f.lightLeft) f.lightLeft = x;
        if (x > f.lightRight) f.lightRight = x;
      }
    }
  if (!s.pixels.empty()) f.background = static_cast<double>(bg) / static_cast<double>(s.pixels.size());
  return f;
}

struct Seen {
  bool viewFound = false, areaFound = false, menuOpened = false, tabHovered = false, rowLit = false;
  spectrum_ui::Rect field;
  Shot menu, opened, typed;
  std::string savedName;
};
Seen gSeen;
kv::app::GtkDriver* gDriver = nullptr;

void settle(int rounds = 40) {
  for (int i = 0; i < rounds; ++i) {
    gDriver->pump();
    usleep(10000);
  }
}

void MovePointer(unsigned long editor, float x, float y) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(dpy, ::Window(editor), DefaultRootWindow(dpy), static_cast<int>(x), static_cast<int>(y), &rx,
                        &ry, &child);
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

// The first window under `top` of the editor's size (the host's socket: the editor's own
// windows lie at its origin). Asking GDK for the editor's X window would make one for it and
// change what is tested.
unsigned long EditorArea(unsigned long top, int width, int height) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 0;
  std::vector<::Window> queue{::Window(top)};
  unsigned long found = 0;
  for (size_t i = 0; i < queue.size() && !found; ++i) {
    XWindowAttributes a{};
    if (i > 0 && XGetWindowAttributes(dpy, queue[i], &a) && a.c_class == InputOutput && a.width == width &&
        a.height == height) {
      found = queue[i];
      break;
    }
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, queue[i], &root, &parent, &kids, &n)) {
      queue.insert(queue.end(), kids, kids + n);
      if (kids) XFree(kids);
    }
  }
  XCloseDisplay(dpy);
  return found;
}

// Pumps the window's loop until `done` holds, or for `seconds` at most; says whether it held.
template <class F>
bool WaitFor(F&& done, double seconds = 20) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    if (done()) return true;
    gDriver->pump();
    usleep(10000);
  }
  return done();
}

void typeAName() {
  swell::HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
  settle();
  auto* app = dynamic_cast<SpectrumAnalyzer*>(iplug::IPlugAPPHost::sInstance->GetPlug());
  auto* g = app ? app->GetUI() : nullptr;
  spectrum_ui::AnalyzerView* view = nullptr;
  for (int i = 0; g && i < g->NControls() && !view; ++i) view = dynamic_cast<spectrum_ui::AnalyzerView*>(g->GetControl(i));
  if (!view) return;
  gSeen.viewFound = true;
  const unsigned long editor = EditorArea(gDriver->topXid(main), static_cast<int>(view->model().width),
                                          static_cast<int>(view->model().height));
  if (!editor) return;
  gSeen.areaFound = true;
  // Frames that change, each sent straight into the window: the tab lit under the pointer, then
  // the open menu.
  const spectrum_ui::Rect tab = spectrum_ui::ComputeLayout(view->model()).presetTab;
  auto tabLit = [&] {
    const Shot s = GrabScreen(editor, {tab.x + 2, tab.y + tab.h / 2, 1, 1});
    return !s.pixels.empty() && s.at(0, 0).r == 52 && s.at(0, 0).g == 54 && s.at(0, 0).b == 59;
  };
  MovePointer(editor, tab.x + tab.w / 2, tab.y + tab.h / 2);
  // Lit, and still lit once what the window system said meanwhile has arrived.
  if (WaitFor(tabLit)) {
    settle();
    gSeen.tabHovered = tabLit();
  }
  kv::gfx::testing::clickAt(editor, tab.x + tab.w / 2, tab.y + tab.h / 2);
  gSeen.menuOpened = WaitFor([&] { return view->model().presetMenuOpen; });
  const spectrum_ui::Layout open = spectrum_ui::ComputeLayout(view->model());
  const spectrum_ui::Rect row = open.presetSave;
  // The field's rectangle, as the view opens it over the row.
  gSeen.field = {row.x + 4, row.y + 3, row.w - 8, row.h - 6};
  // The save row's label is drawn.
  WaitFor([&] { return Look(GrabScreen(editor, gSeen.field)).light > 60; });
  gSeen.menu = GrabScreen(editor, gSeen.field);
  kv::gfx::testing::clickAt(editor, row.x + row.w / 2, row.y + row.h / 2);
  WaitFor([&] { return Look(GrabScreen(editor, gSeen.field)).background > 0.5; });
  gSeen.opened = GrabScreen(editor, gSeen.field);
  kv::gfx::testing::typeKeys(gDriver->topXid(main), {XK_M, XK_I, XK_X, XK_D, XK_O, XK_W, XK_N});
  WaitFor([&] { return Look(GrabScreen(editor, gSeen.field)).light > 60; });
  // A frame that changes under the field while it shows: the pointer lights the first factory
  // row, and the save row beneath the field loses its hover.
  const spectrum_ui::Rect factory = open.presetRows.at(0);
  const spectrum_ui::Rect probe{factory.x + 5, factory.y + factory.h / 2, 1, 1};
  const Shot unlit = GrabScreen(editor, probe);
  MovePointer(editor, factory.x + factory.w / 2, factory.y + factory.h / 2);
  gSeen.rowLit = !unlit.pixels.empty() && WaitFor([&] {
    const Shot now = GrabScreen(editor, probe);
    return !now.pixels.empty() &&
           (now.at(0, 0).r != unlit.at(0, 0).r || now.at(0, 0).g != unlit.at(0, 0).g || now.at(0, 0).b != unlit.at(0, 0).b);
  });
  settle();
  gSeen.typed = GrabScreen(editor, gSeen.field);
  kv::gfx::testing::typeKeys(gDriver->topXid(main), {XK_Return});
  WaitFor([&] { return !view->model().presetName.empty(); });
  gSeen.savedName = view->model().presetName;
}

}  // namespace

TEST(DorvishWindow, ThePresetNameFieldAndTheTypedNameShowOnTheScreenAfterFramesSentStraightIntoTheWindow) {
  std::string reason;
  const auto status = dorvish_testing::RunWindow("kv-dorvish-name-entry", [](kv::app::GtkDriver& d) {
    gDriver = &d;
    typeAName();
  }, reason);
  if (!status) GTEST_SKIP() << reason;
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(gSeen.viewFound);
  ASSERT_TRUE(gSeen.areaFound);
  EXPECT_TRUE(gSeen.tabHovered) << "the hovered tab never reached the screen";
  ASSERT_TRUE(gSeen.menuOpened);
  EXPECT_TRUE(gSeen.rowLit) << "the frame under the field never changed";
  ASSERT_EQ(gSeen.typed.width, static_cast<int>(gSeen.field.w));
  Keep(gSeen.menu, "menu");
  Keep(gSeen.opened, "opened");
  Keep(gSeen.typed, "typed");
  // Before: the menu's save row, none of the field's background.
  EXPECT_LT(Look(gSeen.menu).background, 0.05);
  // The field shows, empty (the preset has no name yet).
  const FieldLook opened = Look(gSeen.opened);
  EXPECT_GT(opened.background, 0.5) << "the field does not show";
  EXPECT_LT(opened.light, 20);
  // The typed name shows in it, from its left edge: seven letters of 13 units, after a frame
  // changed beneath it.
  const FieldLook typed = Look(gSeen.typed);
  EXPECT_GT(typed.background, 0.5) << "the field does not show";
  EXPECT_GT(typed.light, 60) << "the typed name does not show";
  EXPECT_LT(typed.lightLeft, 10);
  EXPECT_GT(typed.lightRight - typed.lightLeft, 40);
  // The keys reached the field: Return stored the preset under the typed name.
  EXPECT_EQ(gSeen.savedName, "mixdown");
}

// KV Dorvish in a real GTK window on a private X display: a click through the X server on
// "+ MODULE" opens the add menu, and a click on its LOUDNESS row places the module.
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

// Last: Xlib's macros (Bool, None) would clash with the names above.

namespace {

using kv::gfx::testing::clickAt;

struct Seen {
  bool viewFound = false, menuOpened = false;
  std::string layoutBefore, layoutAfter;
};
Seen gSeen;
kv::app::GtkDriver* gDriver = nullptr;

void settle() {
  for (int i = 0; i < 40; ++i) {
    gDriver->pump();
    usleep(10000);
  }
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
  gSeen.layoutBefore = app->CopyLayout().Serialize();
  const spectrum_ui::Rect tab = spectrum_ui::ComputeLayout(view->model()).addTab;
  clickAt(xid, tab.x + tab.w / 2, tab.y + tab.h / 2);
  settle();
  gSeen.menuOpened = view->model().addMenuOpen;
  const spectrum_ui::Rect row = spectrum_ui::ComputeLayout(view->model()).addRows[1];
  clickAt(xid, row.x + row.w / 2, row.y + row.h / 2);
  settle();
  gSeen.layoutAfter = app->CopyLayout().Serialize();
}

}  // namespace

TEST(DorvishWindow, AClickOnAddModuleAndOnAMenuRowPlacesTheModule) {
  std::string reason;
  const auto status = dorvish_testing::RunWindow("kv-dorvish-gtk", [](kv::app::GtkDriver& d) {
    gDriver = &d;
    clickThrough();
  }, reason);
  if (!status) GTEST_SKIP() << reason;
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(gSeen.viewFound);
  EXPECT_EQ(gSeen.layoutBefore, "T:0;max=-1");
  EXPECT_TRUE(gSeen.menuOpened);
  EXPECT_EQ(gSeen.layoutAfter, "T:H(0@0.7000,1@0.3000);max=-1");
}

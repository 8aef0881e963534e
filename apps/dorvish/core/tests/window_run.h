// KV Dorvish's real window for a test: the app (--no-io) under the GTK driver on a private Xvfb,
// its settings in a folder of its own. Included by the window tests of core/, draw/ and ui/.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dorvish/shell.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/app/gtk_driver.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/scoped_env.h"
#include "swell/swell.h"

namespace dorvish_testing {

// Runs the app with HOME and XDG_CONFIG_HOME in a fresh folder named after `name` (both put back
// and the folder removed afterwards). Once the main window shows, `act` runs from a timer with
// the driver, then the app quits. Gives the app's exit status, or nothing with the reason where
// Xvfb or GTK cannot be had (the test skips).
inline std::optional<int> RunWindow(const char* name, std::function<void(kv::app::GtkDriver&)> act,
                                    std::string& reason) {
  if (!kv::gfx::testing::Xvfb::start(reason)) return std::nullopt;
  if (!kv::app::GtkDriver::available(&reason)) return std::nullopt;
  const kv::test::TempHome home(name);
  swell::ResetForTests();

  kv::app::GtkDriver driver;
  static std::function<void()> pending;
  pending = [&driver, act = std::move(act)] { act(driver); };
  kv::apphost::AppShell shell = spectrum::DorvishShell();
  shell.trace = [](const std::string& t) {
    if (t != "main 272") return;  // the main window shows
    swell::SetTimer(nullptr, 77, 50, [] {
      swell::KillTimer(nullptr, 77);
      pending();
      swell::InvokeMenuCommand(iplug::IPlugAPPHost::sInstance->GetMainWindow(), iplug::ID_QUIT);
    });
  };
  const char* argv[] = {"kv-dorvish", "--no-io"};
  const int status = kv::apphost::RunAppOn(shell, kv::apphost::ParseArguments(2, argv), driver);
  iplug::IPlugAPPHost::sInstance.reset();
  pending = nullptr;
  return status;
}

}  // namespace dorvish_testing

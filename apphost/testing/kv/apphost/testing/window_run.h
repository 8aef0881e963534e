#pragma once
// Test support: runs an app's shell on a real GTK window of the private Xvfb display, lets
// the test move or resize the top-level window through the X server as a user or window
// manager would, looks at the window as the X server holds it, and quits through Quit.
#include "kv/app/gtk_driver.h"
#include "kv/apphost/app_shell.h"

#include <functional>
#include <string>

namespace kv::apphost::testing {

// The main window as the X server and the app see it.
struct WindowLook {
    int x = 0, y = 0, width = 0, height = 0;    // the top-level window on the screen
    int clientWidth = 0, clientHeight = 0;      // the area the app draws in
    int graphicsWidth = 0, graphicsHeight = 0;  // what the app draws, in window pixels
    std::string text() const;
};

// Starts Xvfb when needed; false with the reason when no window can be shown.
bool CanShowWindows(std::string& reason);

// Moves and sizes a top-level window through the X server (outer size, menu bar included).
void MoveResizeThroughX(unsigned long topXid, int x, int y, int width, int height);

// Runs `shell` with --no-io on a GTK window. Once the window has settled, `act` (may be
// empty) gets the driver and the main window; after it settled again the window is looked
// at and the app quits through its Quit command. `exitCode` gets the run's exit code.
WindowLook RunAndLook(kv::apphost::AppShell shell, const std::function<void(kv::app::GtkDriver&, swell::HWND)>& act,
                      int* exitCode = nullptr);

// The app run once with its window moved and sized through the X server to (x, y) and
// width x height (outer size), then run again without touching it.
struct Reopened {
    WindowLook closed, reopened;
};
Reopened CloseMovedAndReopen(const kv::apphost::AppShell& shell, int x, int y, int width, int height);

}  // namespace kv::apphost::testing

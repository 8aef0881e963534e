// KV Dorvish in the app shell: its menu resource, the shell description with command 40030
// (Show Log and Crash Reports), and that command's action.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kv/apphost/app_shell.h"

namespace spectrum {

inline constexpr int kShowLogCommand = 40030;

// Resource 40004: "&File", "&Debug" (with "Show &Log and Crash Reports..."), "&Help".
std::vector<swell::MenuTemplate> DorvishMenu();
kv::apphost::AppShell DorvishShell();

// The main window's frame and full-screen state live in the host's settings file
// ([window] frame, fullscreen): read when the window opens, written when it closes. A
// window that was full screen goes full screen again this long after it opened.
inline constexpr int kFullScreenTimer = 1002;
inline constexpr unsigned kFullScreenDelayMs = 600;
// "x y width height" (left, top, client size), without regard to the locale.
std::string FrameText(const swell::RECT& frame);
// Where a stored frame text puts the window. False for a damaged text (not four whole
// numbers, or no width or height): the window stays as it opened. The size is held to the
// window's limits and to the screen; a window whose top edge is off the screen, or that
// would show less than 64 pixels across on it, is centred on the screen at that size.
bool PlaceStoredFrame(std::string_view text, const swell::MINMAXINFO& limits, const swell::RECT* screen,
                      swell::RECT& out);
// The shell's two window hooks (they do nothing in a screenshot run, whose picture must not
// depend on the user's last window).
void RestoreMainWindow(swell::HWND window);
void RememberMainWindow(swell::HWND window);

}  // namespace spectrum

// Creates the report folder, logs the request and opens the folder in the file manager
// through the window's graphics. Nothing without a home folder.
void AppShowLogFolder();

// The X display an editor's window goes on: the one the host's window lives on. The host hands
// the editor a window id, not a display, so the display is found from the host's own connections.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace parvane {

// The number N of a display name on a local socket (":N", ":N.S", "unix:N", "unix:N.S"); -1 for
// any other name (a server reached over TCP, an empty or broken name).
int localDisplayNumber(const std::string& name);

// The numbers of the local X servers this process is connected to (sockets whose peer is
// /tmp/.X11-unix/XN, abstract or not), in ascending order, each once. Any thread.
std::vector<int> localDisplaysConnected();

// The display to open for a host window: the first of these that `holdsWindow`, or empty:
// - `display` (DISPLAY, null when unset), unless it is a local server the host is not connected
//   to while it is connected to others: then DISPLAY names another server than the host's window;
// - ":N" for each local server N the host is connected to, in `connected` order.
// A host connected to no local server (it reaches its server over TCP) gets DISPLAY or nothing.
std::string chooseDisplay(const char* display, const std::vector<int>& connected,
                          const std::function<bool(const std::string&)>& holdsWindow);

}  // namespace parvane

// Window-manager atoms JUCE needs to exist before it opens its first window.
#pragma once

#include <string>

namespace parvane {

// JUCE 7.0.5 looks up WM_PROTOCOLS and a few other window-manager atoms once, when it connects,
// without creating them, and then sets its windows' protocols through whatever came back. On an X
// server where no other program made them (a bare Xvfb, a session without a desktop) that is atom
// 0: the server answers BadAtom, and in a plug-in, where JUCE installs no error handler, Xlib's
// default handler ends the host. Creating them first, as any toolkit does when it opens a window,
// costs one round trip.
//
// On `display`, when it holds `window`: creates those atoms and returns true. False when the
// display cannot be opened or has no such window (then nothing is created). Its own connection,
// closed before it returns, whose errors reach no handler of the host's. Any thread.
bool makeWindowManagerAtoms(const std::string& display, unsigned long window);

}  // namespace parvane

// What the module's entry (Vst3Guard.cpp) asks of JUCE itself, without JUCE's headers: keeping
// JUCE started, its message manager lock, and the X display its editors open.
#pragma once

#include <functional>

namespace parvane::juceruntime {

// While one lives, JUCE is started (its message manager and its plug-in message thread). The
// first made starts JUCE and the last let go stops it, one at a time behind the module's start
// lock; JUCE's own instance count, a plain int, never reaches zero while one lives. Any thread,
// never under the message manager lock (see underMessageLock).
class Started {
public:
    Started();
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
};

// Runs `fn` under JUCE's message manager lock, with a Started alive. The thread JUCE takes as its
// message thread runs it at once; any other thread waits until the message thread serves it (JUCE's
// own thread, or the host's UI thread once an editor was given the host's run loop).
void underMessageLock(const std::function<void()>& fn);

// JUCE opens an X display only here, as an editor is attached to the host's window `parent`: the
// display that window lives on (HostDisplay.h), with the window-manager atoms made there first
// (WindowAtoms.h). Until then, and when JUCE stops, it has none, so a plug-in that never shows
// its editor connects to no X server. False, with nothing opened, when no display holding the
// window can be named or JUCE already has another one open (it has one at a time). The host's UI
// thread, not under the message manager lock, with a Started alive.
bool openDisplayFor(unsigned long parent);

}  // namespace parvane::juceruntime

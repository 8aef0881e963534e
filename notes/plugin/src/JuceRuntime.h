// What the module's entry (Vst3Guard.cpp) asks of JUCE itself, without JUCE's headers: keeping
// JUCE started and its message manager lock.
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

}  // namespace parvane::juceruntime

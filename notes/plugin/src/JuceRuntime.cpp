#include "JuceRuntime.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The plug-in message thread of JUCE's wrapper, which runs JUCE's messages until a host's run
// loop takes over.
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <mutex>
#include <utility>

namespace parvane::juceruntime {
namespace {

// JUCE started as its wrapper starts it with each instance, held once for all of them.
struct Running {
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};

// Lock order: JUCE's message manager lock, then startLock. startLock is held only to count and,
// at zero, to start or stop JUCE, when no JUCE object lives and so nothing waits for the message
// thread; a thread never asks for the message manager lock while it holds startLock.
std::mutex startLock;
int started = 0;             // under startLock
Running* running = nullptr;  // under startLock

}  // namespace

Started::Started() {
    std::lock_guard<std::mutex> guard(startLock);
    if (started++ == 0) running = new Running;
}

Started::~Started() {
    std::lock_guard<std::mutex> guard(startLock);
    if (--started == 0) delete std::exchange(running, nullptr);
}

void underMessageLock(const std::function<void()>& fn) {
    const juce::MessageManagerLock lock;
    fn();
}

}  // namespace parvane::juceruntime

#include "JuceRuntime.h"

#include "HostDisplay.h"
#include "WindowAtoms.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The plug-in message thread of JUCE's wrapper, which runs JUCE's messages until a host's run
// loop takes over.
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cstdlib>
#include <cstring>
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

// JUCE finds XOpenDisplay with dlsym (X11Symbols) and opens $DISPLAY, else ":0.0", as soon as
// its message thread starts. The module's link wraps dlsym (CMakeLists.txt), so JUCE gets
// openChosenDisplay instead, which opens only what openDisplayFor chose.
std::mutex displayLock;
std::string displayToOpen;  // under displayLock; empty: JUCE's next opening finds no display
std::string displayOpened;  // under displayLock; the display JUCE opened last

::Display* openChosenDisplay(const char*) {
    std::lock_guard<std::mutex> guard(displayLock);
    if (displayToOpen.empty()) return nullptr;
    ::Display* d = XOpenDisplay(displayToOpen.c_str());
    if (d != nullptr) displayOpened = displayToOpen;
    return d;
}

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

bool openDisplayFor(unsigned long parent) {
    const std::string name = chooseDisplay(std::getenv("DISPLAY"), localDisplaysConnected(),
                                           [parent](const std::string& d) { return makeWindowManagerAtoms(d, parent); });
    if (name.empty()) return false;
    bool open = false;
    underMessageLock([&] {
        auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
        if (windows != nullptr && windows->getDisplay() != nullptr) {
            std::lock_guard<std::mutex> guard(displayLock);
            open = displayOpened == name;
            return;
        }
        // JUCE made its window system without a display when it started; it is made again, now
        // with one, and the desktop's list of screens read again from it.
        {
            std::lock_guard<std::mutex> guard(displayLock);
            displayToOpen = name;
        }
        if (windows != nullptr) juce::XWindowSystem::deleteInstance();
        windows = juce::XWindowSystem::getInstance();
        {
            std::lock_guard<std::mutex> guard(displayLock);
            displayToOpen.clear();
        }
        open = windows != nullptr && windows->getDisplay() != nullptr;
        // getDisplays() hands out the desktop's own list as const; refreshing it is what JUCE
        // does itself when the screens change.
        if (open) const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
    });
    return open;
}

}  // namespace parvane::juceruntime

extern "C" void* __real_dlsym(void* handle, const char* name);

extern "C" void* __wrap_dlsym(void* handle, const char* name) {
    if (name != nullptr && std::strcmp(name, "XOpenDisplay") == 0)
        return reinterpret_cast<void*>(&parvane::juceruntime::openChosenDisplay);
    return __real_dlsym(handle, name);
}

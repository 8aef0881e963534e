#pragma once
// What the harness asks of a module below JUCE's hosting layer: the class IDs from the
// factory, and the component's own answer to a state (JUCE does not pass that on).
#include <cstddef>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class IComponent;
}

namespace interop {

struct FactoryClass {
    std::string name, category, cid;  // cid: 32 upper-case hex digits, as the factory gives it
};

// The classes of a module that is already loaded (JUCE keeps the modules it scanned open);
// empty when it is not, or has no factory.
std::vector<FactoryClass> loadedFactoryClasses(const std::string& bundlePath);

// In sanitizer builds, keeps the module and the libraries it brings mapped once JUCE closes it:
// TSan stops the process when a library its suppressions name is unloaded, and LeakSanitizer
// can only match a leak to a system library that is still mapped at exit. Does nothing in
// other builds or when the file does not load.
void keepModuleMappedUnderSanitizers(const std::string& bundlePath);

// The component's IAudioProcessor::getLatencySamples as a function the audio thread may call
// (JUCE learns of a change only when the plug-in tells its host); null without a processor.
// The component must outlive the function.
void* audioProcessorOf(Steinberg::Vst::IComponent* component);
unsigned rawLatencySamples(void* processor);

// Hands the bytes to IComponent::setState and reports whether the plug-in took them.
bool componentTakesState(Steinberg::Vst::IComponent* component, const void* data, size_t size, std::string& error);

}  // namespace interop

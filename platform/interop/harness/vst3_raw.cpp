/*
 * Talks to a VST3 module directly through the dynamic loader and Steinberg's interfaces. The
 * module functions turn a bundle path into its binary with binaryOf and open that with dlopen,
 * while the component functions work on a live IComponent from the caller. For latency,
 * audioProcessorOf is called once to get a pointer that rawLatencySamples can then query
 * repeatedly.
 */
#include "vst3_raw.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Must come before the include below, which reads it to leave out the SDK's implementation
// sources.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <cstdio>

namespace interop {

namespace {

std::string hexOf(const Steinberg::TUID cid) {
    std::string s;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        // Without the unsigned char cast, a negative char would be sign-extended: byte AB would
        // print as FFFFFFAB, cut to FF by the buffer.
        std::snprintf(two, sizeof two, "%02X", unsigned(static_cast<unsigned char>(cid[i])));
        s += two;
    }
    return s;
}

// A bundle's binary, as JUCE and the VST3 layout put it; a plain file is taken as is.
std::string binaryOf(const std::string& bundlePath) {
    juce::File bundle(bundlePath);
    if (!bundle.isDirectory()) return bundlePath;
    // For example, Foo.vst3 gives Foo.vst3/Contents/x86_64-linux/Foo.so.
    return bundle.getChildFile("Contents/x86_64-linux").getChildFile(bundle.getFileNameWithoutExtension() + ".so")
        .getFullPathName()
        .toStdString();
}

}  // namespace

std::vector<FactoryClass> loadedFactoryClasses(const std::string& bundlePath) {
    std::vector<FactoryClass> classes;
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so asking never
    // loads it.
    void* handle = dlopen(binaryOf(bundlePath).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return classes;
    using GetFactory = Steinberg::IPluginFactory* (*)();
    if (auto get = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"))) {
        if (Steinberg::IPluginFactory* factory = get()) {
            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i) {
                Steinberg::PClassInfo info{};
                if (factory->getClassInfo(i, &info) != Steinberg::kResultOk) continue;
                classes.push_back({info.name, info.category, hexOf(info.cid)});
            }
            // Must precede dlclose, since the factory's code lives in the module.
            factory->release();
        }
    }
    dlclose(handle);  // drops only the reference taken above
    return classes;
}

void keepModuleMappedUnderSanitizers([[maybe_unused]] const std::string& bundlePath) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    dlopen(binaryOf(bundlePath).c_str(), RTLD_LAZY | RTLD_NODELETE);  // never closed: that is the point
#endif
}

// The result is the IAudioProcessor pointer, not the component's, because rawLatencySamples casts
// the void pointer straight back to that type.
void* audioProcessorOf(Steinberg::Vst::IComponent* component) {
    if (!component) return nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) !=
        Steinberg::kResultOk)
        return nullptr;
    processor->release();  // the component holds it
    return processor;
}

unsigned rawLatencySamples(void* processor) {
    return processor ? static_cast<Steinberg::Vst::IAudioProcessor*>(processor)->getLatencySamples() : 0;
}

bool componentTakesState(Steinberg::Vst::IComponent* component, const void* data, size_t size, std::string& error) {
    if (!component) {
        error = "the plug-in has no VST3 component to take a state";
        return false;
    }
    // MemoryStream takes a non-const pointer and does not own the memory, so it works on a copy
    // that is declared first and outlives it.
    juce::MemoryBlock copy(data, size);
    Steinberg::MemoryStream stream(copy.getData(), Steinberg::TSize(copy.getSize()));
    const auto result = component->setState(&stream);
    if (result != Steinberg::kResultOk) {
        error = "the plug-in refused the state (IComponent::setState returned " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

}  // namespace interop

// Linked into every module bundle: the Linux entry points of a VST3 module.
#include <dlfcn.h>

#include "kv/vst/module_entry.h"

namespace {
std::mutex factoryMutex;
Steinberg::IPluginFactory* factory = nullptr;  // the module's own reference

// System libraries that a module brings into a host and that cannot be unloaded cleanly stay
// loaded for the rest of the process once it has loaded them, as GLib (which marks itself so)
// does already. GTK registers its types and GDK's with GLib, which outlives them: a module
// loaded again after its editor was shown would register them anew and crash the host. pixman
// (under Cairo, so kept with GTK too) builds a table in a constructor that it never frees: 12 KB
// lost with each unload. Only libraries already loaded are touched (RTLD_NOLOAD).
void keepSystemLibrariesLoaded() {
    for (const char* name : {"libgtk-3.so.0", "libpixman-1.so.0"})
        if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}
}  // namespace

KV_VST_EXPORT bool ModuleEntry(void*) {
    keepSystemLibrariesLoaded();
    return true;
}

KV_VST_EXPORT bool ModuleExit() {
    kv::vst::runModuleExitFunctions();
    std::lock_guard lock(factoryMutex);
    if (factory) std::exchange(factory, nullptr)->release();
    return true;
}

KV_VST_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    std::lock_guard lock(factoryMutex);
    if (!factory) factory = kv::vst::CreatePluginFactory();
    if (factory) factory->addRef();
    return factory;
}

// Linked into every module bundle: the Linux entry points of a VST3 module.
#include <dlfcn.h>

#include "kv/vst/module_entry.h"

namespace {
std::mutex factoryMutex;
Steinberg::IPluginFactory* factory = nullptr;  // the module's own reference

// GTK, once a module has brought it into a host, stays loaded for the rest of the process, as
// GLib (which marks itself so) does already: GTK registers its types and GDK's with GLib, which
// outlives them, so a module loaded again after its editor was shown would register them anew and
// crash the host ("cannot register existing type"). What GTK links (Cairo, pixman) stays with it.
// Only a GTK already loaded is touched (RTLD_NOLOAD).
void keepGtkLoaded() {
    if (void* handle = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}
}  // namespace

KV_VST_EXPORT bool ModuleEntry(void*) {
    keepGtkLoaded();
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

// Linked into every module bundle: the Linux entry points of a VST3 module.
#include "kv/vst/module_entry.h"

namespace {
std::mutex factoryMutex;
Steinberg::IPluginFactory* factory = nullptr;  // the module's own reference
}  // namespace

KV_VST_EXPORT bool ModuleEntry(void*) { return true; }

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

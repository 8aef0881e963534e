// Linked into every module bundle: the ABI marker and the exported entry points.
#include "kv/vst/module_entry.h"

KV_VST_EXPORT const kv::vst::ModuleAbi KVModuleABI = {
    {'K', 'V', '-', 'M', 'O', 'D', 'U', 'L', 'E', '-', 'A', 'B', 'I', 0, 0, 0},
    kv::vst::kModuleAbiVersion,
    uint32_t(sizeof(void*)),
};

namespace {
std::mutex factoryMutex;
kv::vst::IPluginFactory* factory = nullptr;  // the module's own reference
}  // namespace

KV_VST_EXPORT bool ModuleEntry(void*) { return true; }

KV_VST_EXPORT bool ModuleExit() {
    std::lock_guard lock(factoryMutex);
    if (factory) std::exchange(factory, nullptr)->release();
    return true;
}

KV_VST_EXPORT kv::vst::IPluginFactory* GetPluginFactory() {
    std::lock_guard lock(factoryMutex);
    if (!factory) factory = kv::vst::CreatePluginFactory();
    if (factory) factory->addRef();
    return factory;
}

// Shaped like a module of another format: the factory entry point but no ABI marker.
extern "C" __attribute__((visibility("default"))) void* GetPluginFactory() { return nullptr; }

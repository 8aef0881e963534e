// KV Test Crash: dies with a segmentation fault while its classes are being listed.
#include "kit.h"

#include <csignal>

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    std::raise(SIGSEGV);
    return nullptr;
}

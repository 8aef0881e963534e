// The module's factory entry.
#include "KVEquinel.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return equinel::createFactory(); }

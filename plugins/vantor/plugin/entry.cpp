// The module's factory entry.
#include "KVVantor.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return vantor::createFactory(); }

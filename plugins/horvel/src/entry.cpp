// The module's factory entry.
#include "Horvel.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return horvel::createFactory(); }

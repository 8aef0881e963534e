// The module's factory entry.
#include "Levrin.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return levrin::createFactory(); }

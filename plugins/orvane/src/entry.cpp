// The module's factory entry.
#include "Orvane.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return orvane::createFactory(); }

// The module's factory entry.
#include "skarn/Skarn.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return skarn::createFactory(); }

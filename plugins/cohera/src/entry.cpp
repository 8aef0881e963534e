// The module's factory entry.
#include "Cohera.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return cohera::createFactory(); }

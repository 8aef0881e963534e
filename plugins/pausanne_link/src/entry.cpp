// The module's factory entry.
#include "PausanneLink.h"

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return pausanne_link::createFactory(); }

// The module's factory entry.
#include "Orvane.h"

kv::vst::IPluginFactory* kv::vst::CreatePluginFactory() { return orvane::createFactory(); }

// KV Test Hang: never returns from building its factory.
#include "kit.h"

#include <unistd.h>

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    for (;;) pause();
}

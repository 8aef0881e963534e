// KV Test Hang: never returns from building its factory.
#include "kit.h"

#include <unistd.h>

kv::vst::IPluginFactory* kv::vst::CreatePluginFactory() {
    for (;;) pause();
}

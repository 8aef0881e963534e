// KV Test Empty: a module whose factory offers a controller class and nothing to process.
#include "kit.h"

namespace {
using namespace kvtest;
EffectDef makeDef() {
    EffectDef def;
    def.name = "Lonely Controller";
    def.processorId = Uid(0x4B56A00A, 0, 0, 0xA1);
    def.controllerId = Uid(0x4B56A00A, 0, 0, 0xC1);
    // Only the controller class is registered, so no component ever calls this.
    def.dsp = [](const std::vector<double>&, const std::vector<double>&, int32) { return 0.0; };
    return def;
}
// Each controller keeps a reference to this definition, so it has static storage and outlives
// them.
const EffectDef controllerOnly = makeDef();
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    // Registers the controller class alone, so listClasses can load the module but finds no audio
    // processor class in it.
    auto* factory = new kv::vst::PluginFactory(makeFactoryInfo("Kelvane Tests", "", ""));
    factory->registerClass(makeClassInfo(controllerOnly.controllerId, kVstComponentControllerClass,
                                         controllerOnly.name, 0, "", "Kelvane Tests", "1.0.0"),
                           [](void*) -> FUnknown* { return static_cast<IEditController*>(new Controller(controllerOnly)); });
    return factory;
}

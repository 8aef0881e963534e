#pragma once
// An extra interface of the test modules' controllers: lets a test act as the user of the
// plug-in's own editor, and read what the controller was told.
#include "kv/vst/support.h"

namespace kvtest {

class ITestControl : public Steinberg::FUnknown {
public:
    // beginEdit, performEdit and endEdit on the host's component handler, as a knob does.
    virtual Steinberg::tresult edit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) = 0;
    // Asks the host to reload the plug-in (restartComponent with kIoChanged).
    virtual Steinberg::tresult requestReload() = 0;
    // How often the controller's setState and setComponentState were called.
    virtual Steinberg::int32 setStateCalls() = 0;
    virtual Steinberg::int32 setComponentStateCalls() = 0;
    static inline const Steinberg::FUID iid{0x4b565445, 0x53544354, 0x524c0001, 0x00000001};
};

}  // namespace kvtest

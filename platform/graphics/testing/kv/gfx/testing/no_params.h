#pragma once
// An editor delegate with no parameters, for tests that only need a graphics context.
#include "igraphics/IControl.h"

namespace kv::gfx::testing {

struct NoParams : iplug::IEditorDelegate {
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int) const override { return 0; }
    int NParams() const override { return 0; }
};

}  // namespace kv::gfx::testing

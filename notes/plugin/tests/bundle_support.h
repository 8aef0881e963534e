// The built bundle as the bundle tests load it: our test host, no JUCE in the test process.
#pragma once

#include "kv/testhost.h"

#include <memory>
#include <string>

namespace parvane::testing {

inline const std::string kBundle = std::string(KV_BINARY_DIR) + "/plugins/KV Parvane.vst3";

// The bundle loaded and one instance made; `error` says why not.
struct Loaded {
    kv::testhost::Host host;
    kv::testhost::Module::Ptr module;
    std::unique_ptr<kv::testhost::Instance> instance;
    std::string error;
    Loaded() {
        module = kv::testhost::Host::load(kBundle, error);
        if (module) instance = host.create(module, "", error);
    }
};

}  // namespace parvane::testing

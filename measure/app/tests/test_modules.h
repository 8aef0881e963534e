#pragma once
// Test plug-in modules the app tests load, built beside the host tests.

#include <string>

namespace sk_app_test {

// The gain test module; tests that need it skip when it was not built.
inline const std::string kGain = std::string(TEST_PLUGINS) + "/KV Test Gain.vst3";

}  // namespace sk_app_test

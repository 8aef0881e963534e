/*
 * Builds catalog entries for modules under TEST_PLUGINS, loads them through Vst3Plugin::load and
 * reaches the test interface of a loaded plug-in's controller.
 */
#pragma once
// Loading the test modules for the hosted-plug-in tests.
#include "kelvane/host/vst3_plugin.h"
#include "kv/vst/support.h"
#include "test_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kvtest {

// testModule("KV Test Gain") gives TEST_PLUGINS followed by "/KV Test Gain.vst3"; nothing here
// checks that the module exists.
inline std::string testModule(const std::string& name) { return std::string(TEST_PLUGINS) + "/" + name + ".vst3"; }

inline kelvane::host::PluginInfo entry(const std::string& module, const std::string& uid = {},
                                       const std::string& subCategories = "Fx") {
    kelvane::host::PluginInfo info;
    info.modulePath = testModule(module);
    info.uid = uid;
    info.name = "From an old catalog";
    info.subCategories = subCategories;
    return info;
}

// A failed load is reported with the loader's own text but does not end the test, so callers must
// check the returned pointer before using it.
inline std::unique_ptr<kelvane::host::Vst3Plugin> loadOrFail(const kelvane::host::PluginInfo& info,
                                                             kelvane::host::LoadOptions options = {}) {
    std::string error;
    auto plugin = kelvane::host::Vst3Plugin::load(info, error, std::move(options));
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// The test controller's own extra interface.
inline Steinberg::IPtr<ITestControl> testControl(const kelvane::host::Vst3Plugin& plugin) {
    return kv::vst::queryPtr<ITestControl>(static_cast<Steinberg::FUnknown*>(plugin.controller()));
}

}  // namespace kvtest

/*
 * Loads real test modules from disk and checks what listClasses reports about them. A module that
 * loads gives one PluginInfo for each audio processor class, in factory order, and leaves the
 * error text alone; one that fails, or has no such class, gives an empty list and a reason.
 * Expected names and ids come from the definitions the modules register through kit.h, so the two
 * have to change together.
 */
#include "kelvane/host/modules.h"
#include "plugin_util.h"

#include <gtest/gtest.h>

using kelvane::host::listClasses;
using kelvane::host::PluginInfo;
using kvtest::testModule;

// One subcategory string serves a whole case, as makeFactory gives the same one to each processor
// class it registers.
TEST(ListClasses, DescribesProcessorClassesInFactoryOrder) {
    struct Case {
        const char* module;
        std::vector<std::string> names;
        const char* subCategories;
    } cases[] = {
        {"KV Test Gain", {"Test Gain"}, "Fx"},  // its controller class is left out
        {"KV Test Pair", {"Pair Cut", "Pair Widen"}, "Fx|Spatial"},
        {"KV Test Synth", {"Test Synth"}, "Instrument|Synth"},  // listed; refused only when hosted
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        std::vector<PluginInfo> classes = listClasses(testModule(c.module), error);
        EXPECT_EQ(error, "untouched");
        // Ends the test on a wrong count, so the loop below cannot index past the expected names.
        ASSERT_EQ(classes.size(), c.names.size()) << c.module;
        for (std::size_t i = 0; i < classes.size(); ++i) {
            EXPECT_EQ(classes[i].modulePath, testModule(c.module));
            EXPECT_EQ(classes[i].name, c.names[i]);
            EXPECT_EQ(classes[i].vendor, "Kelvane Tests");
            EXPECT_EQ(classes[i].version, "1.0.0");
            EXPECT_EQ(classes[i].sdkVersion, "VST 3.8.1");
            EXPECT_EQ(classes[i].subCategories, c.subCategories);
        }
    }
    std::string error;
    auto gain = listClasses(testModule("KV Test Gain"), error);
    ASSERT_EQ(gain.size(), 1u);
    // The four 32-bit words of the processor id in gain.cpp, written in order as eight hex digits
    // each: 4B56A001, twice 00000000, then 000000A1.
    EXPECT_EQ(gain[0].uid, "4B56A0010000000000000000000000A1");
    // The path is kept as given, not resolved.
    auto again = listClasses(std::string(TEST_PLUGINS) + "/./KV Test Gain.vst3", error);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].modulePath, std::string(TEST_PLUGINS) + "/./KV Test Gain.vst3");
}

TEST(ListClasses, FailuresComeWithAReason) {
    std::string error;
    // This module loads and has a factory, but the factory offers only a controller class.
    EXPECT_TRUE(listClasses(testModule("KV Test Empty"), error).empty());
    EXPECT_EQ(error, "Module contains no VST3 audio processor class");

    // The loader's own description is passed on when it gives one.
    for (const char* name : {"KV Test Foreign", "No Such Module"}) {
        // Emptied before each call, so that a reason left by the call before cannot satisfy the
        // check.
        error.clear();
        EXPECT_TRUE(listClasses(testModule(name), error).empty()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    error.clear();
    listClasses(testModule("KV Test Foreign"), error);
    EXPECT_NE(error.find("does not export GetPluginFactory"), std::string::npos) << error;
}

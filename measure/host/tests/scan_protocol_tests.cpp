/*
 * Checks the text in which a scan helper reports the classes of one module, first the encoder,
 * then a round trip, then the decoder on irregular output. An answer is a header line,
 * tab-separated CLASS or ERROR lines and a closing END. The module path is not part of the text:
 * the decoder puts the path it is given into each class.
 */
#include "kelvane/host/scan.h"

#include <gtest/gtest.h>

using kelvane::host::decodeScanResult;
using kelvane::host::encodeScanResult;
using kelvane::host::PluginInfo;

namespace {
PluginInfo cls(std::string uid, std::string name) {
    return PluginInfo{"/ignored.vst3", std::move(uid), std::move(name), "Kelvane", "1.2.0", "VST 3.7.9", "Fx|EQ"};
}
}  // namespace

TEST(ScanProtocol, EncodesClassesAndError) {
    EXPECT_EQ(encodeScanResult({}, ""), "KVSK-SCAN 1\nEND\n");
    // Tab, carriage return and line feed each become one space, since a raw one would split a
    // field or a line; the final "\r\n" therefore leaves two spaces.
    EXPECT_EQ(encodeScanResult({}, "Module could not\tbe loaded\r\n"),
              "KVSK-SCAN 1\nERROR\tModule could not be loaded  \nEND\n");
    EXPECT_EQ(encodeScanResult({cls("AA", "Tab\tName"), cls("BB", "Two")}, ""),
              "KVSK-SCAN 1\n"
              "CLASS\tAA\tTab Name\tKelvane\t1.2.0\tVST 3.7.9\tFx|EQ\n"
              "CLASS\tBB\tTwo\tKelvane\t1.2.0\tVST 3.7.9\tFx|EQ\n"
              "END\n");
}

TEST(ScanProtocol, DecodesWhatItEncodes) {
    // The second class has only a uid, so its line ends in five empty fields, which must still be
    // counted for the class to be accepted.
    std::vector<PluginInfo> in = {cls("AA", "One"), PluginInfo{"", "BB", "", "", "", "", ""}};
    std::vector<PluginInfo> out;
    std::string error;
    ASSERT_TRUE(decodeScanResult("/m.vst3", encodeScanResult(in, ""), out, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].modulePath, "/m.vst3");
    EXPECT_EQ(out[0].uid, "AA");
    EXPECT_EQ(out[0].name, "One");
    EXPECT_EQ(out[0].subCategories, "Fx|EQ");
    EXPECT_EQ(out[1].uid, "BB");
    EXPECT_EQ(out[1].name, "");
}

TEST(ScanProtocol, DecoderTolerance) {
    // A class line has exactly seven fields: the three-field and eight-field ones below are
    // skipped without an error, as is a valid one after END.
    const std::string cl = "CLASS\tAA\tOne\tV\t1\t3\tFx";
    struct Case {
        std::string output;
        bool complete;
        size_t classes;
        const char* error;
    } cases[] = {
        {"loading...\nnoise KVSK-SCAN 1\nKVSK-SCAN 1\n" + cl + "\nEND\n", true, 1, ""},
        {"noise\r\nKVSK-SCAN 1\r\n" + cl + "\r\nEND\r\ntrailing\n", true, 1, ""},
        {"KVSK-SCAN 1\nWHAT\tx\n\nCLASS\tAA\tshort\n" + cl + "\tmore\nEND\n" + cl + "\n", true, 0, ""},
        {"KVSK-SCAN 1\nERROR\tfirst\nERROR\tsecond\textra\nEND\n", true, 0, "second"},
        {"x KVSK-SCAN 1\nEND\n", false, 0, "Scan helper produced no result"},
        {"text\nKVSK-SCAN 1", false, 0, "Scan helper produced no result"},
        {"KVSK-SCAN 1 \nEND\n", false, 0, "Scan helper produced no result"},
        {"KVSK-SCAN 1\rEND\n", false, 0, "Scan helper produced no result"},
        {"", false, 0, "Scan helper produced no result"},
        {"KVSK-SCAN 1\n" + cl + "\n" + cl + "\n", false, 2, "Scan result truncated"},
        {"KVSK-SCAN 1\nERROR\tboom\n", false, 0, "boom"},
        {"KVSK-SCAN 1\nEND", true, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<PluginInfo> out;
        std::string error;
        EXPECT_EQ(decodeScanResult("/m.vst3", c.output, out, error), c.complete) << c.output;
        EXPECT_EQ(out.size(), c.classes) << c.output;
        EXPECT_EQ(error, c.error) << c.output;
    }
}

// The bundle in JUCE's own host (the interop harness, a separate process per instance): a saved
// record comes back in a new instance, byte for byte, and the notes library still reads it.
#include "test_support.h"

#include "notes/DawNoteImport.h"
#include "kv/gfx/testing/xvfb.h"

namespace {

const juce::File kBundle = juce::File(KV_BINARY_DIR).getChildFile("plugins/KV Parvane.vst3");
const juce::File kHarness = juce::File(KV_BINARY_DIR).getChildFile("testplugins/bin/juce-vst3-harness");

using JuceHost = WithMessageLoop;

// Runs the harness; returns its exit code and keeps its output for the failure message.
int runHarness(const juce::StringArray& args, juce::String& output) {
    juce::ChildProcess child;
    juce::StringArray all{kHarness.getFullPathName()};
    all.addArray(args);
    if (!child.start(all)) return -1;
    output = child.readAllProcessOutput();
    child.waitForProcessToFinish(120000);
    return int(child.getExitCode());
}

TEST_F(JuceHost, SavesTheRecordAndRestoresItIntoANewInstance) {
    if (!kHarness.existsAsFile()) GTEST_SKIP() << "the JUCE-built harness was not built: " << kHarness.getFullPathName();
    if (!kBundle.isDirectory()) GTEST_SKIP() << "the bundle was not built: " << kBundle.getFullPathName();
    const auto dir = juce::File::createTempFile("parvane-harness");
    ASSERT_TRUE(dir.createDirectory());
    juce::ValueTree record("PARVANE");
    record.setProperty("version", 1, nullptr);
    record.setProperty("note", juce::String::fromUTF8("Strophe 2 doppeln \xe2\x80\x93 Gr\xc3\xbc\xc3\x9f" "e"), nullptr);
    record.setProperty("trackName", "Bass", nullptr);
    record.setProperty("projectId", "0123456789abcdef0123456789abcdef", nullptr);
    record.setProperty("projectNote", "Mix Freitag", nullptr);
    record.setProperty("projectNoteTime", "1700000000123", nullptr);
    juce::MemoryOutputStream bytes;
    record.writeToStream(bytes);
    const auto in = dir.getChildFile("record.bin"), first = dir.getChildFile("first.bin"),
               second = dir.getChildFile("second.bin");
    ASSERT_TRUE(in.replaceWithData(bytes.getData(), bytes.getDataSize()));

    juce::String output;
    ASSERT_EQ(runHarness({"state", kBundle.getFullPathName(), "--state-in", in.getFullPathName(), "--out",
                          first.getFullPathName()},
                         output),
              0)
        << output;
    ASSERT_EQ(runHarness({"state", kBundle.getFullPathName(), "--state-in", first.getFullPathName(), "--out",
                          second.getFullPathName()},
                         output),
              0)
        << output;
    juce::MemoryBlock a, b;
    ASSERT_TRUE(first.loadFileAsData(a));
    ASSERT_TRUE(second.loadFileAsData(b));
    EXPECT_EQ(a, b) << "the new instance saved something else than it was given";

    const auto found = dawnotes::findLegacyStates(b.getData(), b.getSize(), true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].note, record.getProperty("note").toString());
    EXPECT_EQ(found[0].trackName, "Bass");
    EXPECT_EQ(found[0].projectId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(found[0].projectNote, "Mix Freitag");
    EXPECT_EQ(found[0].projectNoteTime, 1700000000123);
    dir.deleteRecursively();
}

TEST_F(JuceHost, OpensTheWindowAt760By470AndUnloadsCleanly) {
    if (!kHarness.existsAsFile()) GTEST_SKIP() << "the JUCE-built harness was not built: " << kHarness.getFullPathName();
    if (!kBundle.isDirectory()) GTEST_SKIP() << "the bundle was not built: " << kBundle.getFullPathName();
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    juce::String output;
    // A click on the list; the window stays open for the settle time, then the host closes it and
    // unloads the module (the settings file and JUCE's message thread go in the right order).
    ASSERT_EQ(runHarness({"editor", kBundle.getFullPathName(), "--click", "600,150"}, output), 0) << output;
    EXPECT_TRUE(output.contains("\"width\": 760")) << output;
    EXPECT_TRUE(output.contains("\"height\": 470")) << output;
}

}  // namespace

// The check in front of JUCE's VST3 wrapper: a state the wrapper would read outside its bytes, or
// whose value trees JUCE's reader cannot take, is refused; the wrapper's own framing passes.
#include "WrapperState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string treeBytes(const juce::ValueTree& tree) {
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return {static_cast<const char*>(out.getData()), out.getDataSize()};
}

std::string record(const char* type = "PARVANE") {
    juce::ValueTree tree(type);
    tree.setProperty("version", 1, nullptr);
    tree.setProperty("note", "Strophe 2 doppeln", nullptr);
    tree.setProperty("trackName", "Bass", nullptr);
    tree.setProperty("projectId", "0123456789abcdef0123456789abcdef", nullptr);
    return treeBytes(tree);
}

std::string le64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// What JUCE's wrapper writes: the record, a zero word, its private tree, the tree's length, magic.
std::string framed(const std::string& rec, const std::string& privateTree, uint64_t statedLength) {
    return rec + le64(0) + privateTree + le64(statedLength) + "JUCEPrivateData";
}

std::string bypassTree() {
    juce::ValueTree tree("JUCEPrivateData");
    tree.setProperty("Bypass", false, nullptr);
    return treeBytes(tree);
}

// A value tree nested deeper than JUCE's reader can be trusted with.
std::string deepTree() {
    std::string s;
    for (int i = 0; i < 64; ++i) s += std::string("T\0\0\x01\x01", 5);
    return s;
}

}  // namespace

TEST(WrapperState, OnlyStatesWhoseFramingAndTreesAreSoundReachTheWrapper) {
    const auto rec = record();
    const auto priv = bypassTree();
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"the wrapper's own state", framed(rec, priv, priv.size()), true},
        {"the record alone, as older wrappers wrote it", rec, true},
        {"a legacy record", framed(record("DORODIR"), priv, priv.size()), true},
        {"an empty private tree", framed(rec, "", 0), true},
        {"length 0x7fffffff", framed(rec, priv, 0x7fffffff), false},
        {"length of the whole state", framed(rec, priv, rec.size() + priv.size() + 31), false},
        {"length one past the record's start", framed(rec, priv, rec.size() + priv.size() + 1), false},
        {"length 2^64 - 1", framed(rec, priv, ~uint64_t(0)), false},
        {"length that leaves no record", framed("", priv, priv.size()), false},
        {"magic with too few bytes for its framing", le64(0) + "JUCEPrivateData", false},
        {"a private tree nested too deep", framed(rec, deepTree(), deepTree().size()), false},
        {"a record nested too deep", framed(deepTree(), priv, priv.size()), false},
        {"a tree of another type", framed(record("PROCESSOR"), priv, priv.size()), false},
        {"bytes that are no tree", framed("garbage", priv, priv.size()), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parvane::componentStateAcceptable(c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
    EXPECT_FALSE(parvane::componentStateAcceptable(nullptr, 10)) << "no bytes";
}

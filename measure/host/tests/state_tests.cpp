/*
 * Checks how a plug-in's state is packed into one blob and restored, through saveState and
 * loadState on test modules and through the two blob functions alone. A blob is a 16-byte mark,
 * then the component state and the controller state, each preceded by its length in eight bytes. A
 * blob that does not parse leaves the plug-in running as it was. One that parses deactivates it
 * until the next reset, even when the component then refuses its part.
 */
#include "plugin_util.h"

#include <cmath>
#include <cstring>

using kvtest::entry;
using kvtest::loadOrFail;

namespace {

// Puts the lowest byte first on any machine: 24 becomes the byte 0x18 followed by seven zero
// bytes.
std::string le64(std::uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}

const std::string kMagic = "KVSK-VST3-STATE1";

// Copies the doubles as they lie in memory, eight bytes each, so three values make a 24-byte
// component state.
std::string doubles(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// Output of one block of 0.01 at the plug-in's current gain.
double level(kelvane::host::Vst3Plugin& p) {
    // process works in place, so the input buffer holds the output afterwards. The plug-in must
    // have been reset first, with room for 32 frames.
    std::vector<double> b(32, 0.01);
    p.process(b.data(), 32);
    return b[0];
}

}  // namespace

TEST(StateBlob, RoundTripsComponentAndControllerState) {
    auto a = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(a);
    a->reset(48000, 32);
    a->setParameter(1, 0.75);
    const double changed = level(*a);
    a->idle();
    const std::string blob = a->saveState();

    ASSERT_GE(blob.size(), 32u);
    EXPECT_EQ(blob.substr(0, 16), kMagic);
    std::uint64_t c = 0;
    // Reads bytes 23 down to 16, highest first, which undoes the low-byte-first order of the
    // length.
    for (int i = 7; i >= 0; --i) c = (c << 8) | std::uint8_t(blob[16 + std::size_t(i)]);
    EXPECT_EQ(c, 3 * sizeof(double));  // the three parameter values
    // The fixed part is 16 bytes of mark and two lengths of 8; with 24 and 8 bytes of state the
    // blob has 64.
    EXPECT_EQ(blob.size(), 32 + c + sizeof(double));  // and the controller's one value

    auto b = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(b);
    std::string error;
    ASSERT_TRUE(b->loadState(blob + "trailing10", error)) << error;  // bytes after the end are ignored
    b->reset(48000, 32);
    EXPECT_EQ(level(*b), changed);
    EXPECT_EQ(b->parameters()[0].normalized, 0.75);
    auto control = kvtest::testControl(*b);
    EXPECT_EQ(control->setStateCalls(), 1);
    // Saving again must give the same bytes, so the ignored tail has not found its way into the
    // state.
    EXPECT_EQ(b->saveState(), blob);
}

TEST(StateBlob, MalformedBlobsAreRefusedBeforeThePluginIsTouched) {
    const std::string component = doubles({1.0, 0.0, 0.25});
    // The cases below spoil this layout at one place each. A wrong or short mark is reported as a
    // foreign blob, and anything that ends early after it as truncated. The controller length is
    // required even when there is no controller state.
    const std::string good = kMagic + le64(component.size()) + component + le64(8) + doubles({2.0});
    struct Case {
        std::string blob;
        const char* error;
    } cases[] = {
        {"", "Not a KV Strakel state"},
        {kMagic.substr(0, 15), "Not a KV Strakel state"},
        {"kVSK-VST3-STATE1" + le64(0) + le64(0), "Not a KV Strakel state"},
        {kMagic, "Truncated state"},
        {kMagic + le64(0).substr(0, 7), "Truncated state"},
        {kMagic + le64(100) + std::string(99, 'x'), "Truncated state"},
        {kMagic + le64(component.size()) + component, "Truncated state"},
        {kMagic + le64(component.size()) + component + le64(9) + doubles({2.0}), "Truncated state"},
        {kMagic + le64(~0ull) + component, "Truncated state"},
        {good.substr(0, good.size() - 1), "Truncated state"},
    };
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    p->reset(48000, 32);
    const double before = level(*p);
    auto control = kvtest::testControl(*p);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(p->loadState(c.blob, error)) << c.blob.size();
        EXPECT_EQ(error, c.error) << c.blob.size();
    }
    // Still active (no reset needed), same gain, the controller never heard of it.
    EXPECT_EQ(level(*p), before);
    EXPECT_EQ(control->setStateCalls(), 0);
    EXPECT_EQ(control->setComponentStateCalls(), 1);  // the one at load
}

TEST(StateBlob, AcceptedStateDeactivatesUntilReset) {
    const std::string component = doubles({1.0, 0.0, 0.25});
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    p->reset(48000, 32);
    std::string error;
    ASSERT_TRUE(p->loadState(kMagic + le64(component.size()) + component + le64(0), error)) << error;
    auto control = kvtest::testControl(*p);
    EXPECT_EQ(control->setStateCalls(), 0);  // no controller state: no call
    // One call came with loading the plug-in and one with this state.
    EXPECT_EQ(control->setComponentStateCalls(), 2);
    std::vector<double> b(32, 0.01);
    EXPECT_THROW(p->process(b.data(), 32), std::logic_error);
    p->reset(48000, 32);
    // 24 dB is a factor of about 15.85, so the input of 0.01 comes out near 0.158.
    EXPECT_NEAR(level(*p), 0.01 * std::pow(10.0, 24.0 / 20.0), 1e-15);
}

TEST(StateBlob, EmptyInnerStatesAndRefusedComponentState) {
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    std::string error;
    // The test component takes an empty state as "keep the current values".
    EXPECT_TRUE(p->loadState(kMagic + le64(0) + le64(0), error)) << error;
    EXPECT_EQ(kvtest::testControl(*p)->setStateCalls(), 0);

    p->reset(48000, 32);
    // The blob itself is well formed, so the refusal comes from the component, after the plug-in
    // has already been deactivated.
    EXPECT_FALSE(p->loadState(kMagic + le64(3) + "abc" + le64(0), error));
    EXPECT_EQ(error, "Plugin rejected component state");
    std::vector<double> b(32, 0.01);
    EXPECT_THROW(p->process(b.data(), 32), std::logic_error);  // left inactive
}

TEST(StateBlob, FailedStateWritesAreStoredEmpty) {
    // Both getState calls write some bytes and then fail: neither inner state is kept.
    auto p = loadOrFail(entry("KV Test Latency"));
    ASSERT_TRUE(p);
    // The sixteen zero bytes are two lengths of zero.
    EXPECT_EQ(p->saveState(), kMagic + std::string(16, '\0'));
}

TEST(StateBlob, DecodesWhatItEncodesAndIgnoresTrailingBytes) {
    // The explicit length of 10 keeps the zero byte inside; built from the literal alone the
    // string would end after "comp".
    const std::string component("comp\0onent", 10), controller = "ctl";
    struct Case {
        std::string blob;
        std::string component, controller;
    } cases[] = {
        {kelvane::host::encodeStateBlob(component, controller), component, controller},
        {kelvane::host::encodeStateBlob(component, controller) + "tail", component, controller},
        {kelvane::host::encodeStateBlob("", ""), "", ""},
        {kMagic + le64(0) + le64(0), "", ""},
        {kMagic + le64(3) + "abc" + le64(2) + "dexyz", "abc", "de"},
    };
    for (const Case& c : cases) {
        // The results are views, not copies, so the blob has to outlive them.
        std::string_view a = "untouched", b = "untouched";
        std::string error = "untouched";
        ASSERT_TRUE(kelvane::host::decodeStateBlob(c.blob, a, b, error)) << c.blob.size();
        EXPECT_EQ(a, c.component) << c.blob.size();
        EXPECT_EQ(b, c.controller) << c.blob.size();
        EXPECT_EQ(error, "untouched");
    }
    EXPECT_EQ(kelvane::host::encodeStateBlob("abc", "de"), kMagic + le64(3) + "abc" + le64(2) + "de");
}

TEST(StateBlob, LengthsBeyondTheBlobAreRefusedWithoutReadingOrAllocating) {
    // Lengths near 2^64 would wrap a naive "position + length" check.
    const std::string cases[] = {
        kMagic + le64(~0ull),
        kMagic + le64(~0ull - 7) + le64(0),
        kMagic + le64(0) + le64(~0ull),
        kMagic + le64(0) + le64(1ull << 63) + "x",
        kMagic + le64(1) + "a" + le64(~0ull - 15),
    };
    // In the first case reading has reached byte 24, and 24 plus 2^64 - 1 wraps to 23, which would
    // seem to fit the 24-byte blob.
    for (const std::string& blob : cases) {
        std::string_view a = "untouched", b = "untouched";
        std::string error;
        EXPECT_FALSE(kelvane::host::decodeStateBlob(blob, a, b, error)) << blob.size();
        EXPECT_EQ(error, "Truncated state");
        // Neither view is set on failure, even in the last case, where the component part "a"
        // could be read.
        EXPECT_EQ(a, "untouched");
        EXPECT_EQ(b, "untouched");
    }
}

// The component state bytes a host hands the bundle, as the check in front of JUCE's VST3 wrapper
// sees them. Whatever it lets through is then split exactly as JUCE 7.0.5's wrapper splits it
// (trusting the trailer's length) and read as the wrapper would: its private tree by JUCE's
// value-tree reader, the rest by the processor. ASan watches every read.
#include "fuzz_support.h"

#include "ParvaneProcessor.h"
#include "WrapperState.h"

#include "fixtures.h"

#include <cstring>

namespace {

kv::fuzz::Seeds seeds() {
    notes_fixtures::Record r;
    r.note = "Strophe 2 doppeln";
    r.trackName = "Bass";
    const auto rec = notes_fixtures::record(r);
    juce::ValueTree priv("JUCEPrivateData");
    priv.setProperty("Bypass", false, nullptr);
    juce::MemoryOutputStream out;
    out.writeInt64(0);
    priv.writeToStream(out);
    const auto privateBytes = juce::int64(out.getDataSize() - 8);
    out.writeInt64(privateBytes);
    out << "JUCEPrivateData";
    return {{"framed.bin", rec + std::string(static_cast<const char*>(out.getData()), out.getDataSize())},
            {"record.bin", rec}};
}

struct Host {
    juce::ScopedJuceInitialiser_GUI juce;
    ParvaneProcessor instance;
    Host() { instance.getAlbumSync().clock = [] { return juce::int64(1); }; }
};

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host* host = new Host();
    const std::vector<uint8_t> bytes(data, data + size);  // exactly the input's size for ASan
    if (!parvane::componentStateAcceptable(bytes.data(), bytes.size())) return 0;
    // JUCE's setStateInformation, step by step.
    const auto* buffer = reinterpret_cast<const char*>(bytes.data());
    uint64_t rest = size;
    constexpr size_t kMagic = 15;
    if (rest >= kMagic + 8 && std::memcmp(buffer + rest - kMagic, "JUCEPrivateData", kMagic) == 0) {
        uint64_t privateBytes = 0;
        std::memcpy(&privateBytes, buffer + rest - kMagic - 8, 8);
        rest -= privateBytes + kMagic + 8;
        if (privateBytes > 0) juce::ValueTree::readFromData(buffer + rest, size_t(privateBytes));
        rest -= 8;
    }
    kv::fuzz::require(rest > 0 && rest <= size, "what passes leaves the wrapper a record inside the bytes");
    host->instance.setStateInformation(buffer, int(rest));
    for (int i = 0; i < 4; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    return 0;
}

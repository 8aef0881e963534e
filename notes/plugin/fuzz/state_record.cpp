// What a saved project hands setStateInformation: any bytes reach the restore of a live instance
// (record, project note, album link and album copy) without a crash, and the record the instance
// saves afterwards is whole.
#include "fuzz_support.h"

#include "ParvaneProcessor.h"

#include "fixtures.h"

namespace {

kv::fuzz::Seeds seeds() {
    using namespace notes_fixtures;
    Record full;
    full.note = "Strophe 2 doppeln";
    full.trackName = "Bass";
    full.hostTrackName = "Audio 1";
    full.trackColour = "FF0000";
    full.projectNote = "Mix";
    full.projectNoteTime = 1700000000000;
    full.albumPath = "/nonexistent/Album.xlsx";
    full.albumSong = "Lied";
    Record legacy;
    legacy.type = "DORODIR";
    legacy.note = "alt";
    juce::ValueTree copy("PARVANE");
    copy.setProperty("albumPath", "/nonexistent/Album.xlsx", nullptr);
    copy.setProperty("albumTime", "5", nullptr);
    copy.setProperty("albumCopy",
                     "{\"format\":\"kv-parvane-album\",\"version\":1,\"songs\":[{\"id\":\"a\",\"title\":\"T\",\"time\":\"3\","
                     "\"projectNote\":\"\",\"channels\":[{\"name\":\"B\",\"colour\":\"FF0000\",\"note\":\"n\"}]}]}",
                     nullptr);
    juce::MemoryOutputStream out;
    copy.writeToStream(out);
    return {{"record.bin", record(full)},
            {"legacy.bin", record(legacy)},
            {"dorodir.bin", dorodirByHand("Notiz", "Bass")},
            {"album-copy.bin", std::string(static_cast<const char*>(out.getData()), out.getDataSize())}};
}

struct Host {
    juce::ScopedJuceInitialiser_GUI juce;
    ParvaneProcessor instance;
    Host() {
        // Restored links ask for album writes; a clock that never moves keeps them from ever
        // coming due, so nothing is written to paths from the input.
        instance.getAlbumSync().clock = [] { return juce::int64(1); };
    }
};

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host* host = new Host();  // lives for the run, like the host's instance
    auto& p = host->instance;
    p.setStateInformation(data, int(std::min<size_t>(size, 1u << 30)));
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    kv::fuzz::require(tree.hasType("PARVANE") && tree.hasProperty("note"), "the saved record is whole");
    for (int i = 0; i < 4; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    return 0;
}

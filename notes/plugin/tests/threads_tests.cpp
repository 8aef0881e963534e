// Host threads save, restore and report tracks while the message thread edits notes, takes
// snapshots and runs the album synchroniser: the lock order holds (run under ThreadSanitizer in
// build-tsan/) and every saved record is whole.
#include "test_support.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

using Threads = WithMessageLoop;

TEST_F(Threads, HostThreadsAndTheWindowShareInstancesWithoutRaces) {
    std::vector<std::unique_ptr<ParvaneProcessor>> instances;
    for (int i = 0; i < 4; ++i) instances.push_back(std::make_unique<ParvaneProcessor>());
    auto& sync = instances[0]->getAlbumSync();
    const auto folder = juce::File::createTempFile("parvane-threads");
    ASSERT_TRUE(folder.createDirectory());
    const auto id = instances[0]->getProjectId();
    sync.setLink(id, folder.getChildFile("Album.xlsx").getFullPathName(), "Song");

    std::atomic<bool> stop{false};
    std::atomic<int> wholeRecords{0}, brokenRecords{0};
    std::vector<std::thread> host;
    for (int t = 0; t < 3; ++t)
        host.emplace_back([&, t] {
            int round = 0;
            while (!stop.load()) {
                auto& p = *instances[size_t((t + round) % 4)];
                juce::MemoryBlock block;
                p.getStateInformation(block);
                const auto tree = juce::ValueTree::readFromData(block.getData(), block.getSize());
                (tree.hasType("PARVANE") && tree.hasProperty("note") ? wholeRecords : brokenRecords)++;
                if (round % 3 == 0) p.setStateInformation(block.getData(), int(block.getSize()));
                juce::AudioProcessor::TrackProperties props;
                props.name = "Spur " + juce::String(round % 7);
                props.colour = juce::Colour(juce::uint32(0xff000000u | juce::uint32(round)));
                p.updateTrackProperties(props);
                ++round;
            }
        });
    auto& registry = NoteRegistry::get();
    for (int i = 0; i < 400; ++i) {
        for (const auto& e : registry.snapshot()) registry.setNoteFor(e.key, "Notiz " + juce::String(i));
        registry.setTrackNameFor(instances[size_t(i % 4)]->getInstanceKey(), "Kanal " + juce::String(i % 5));
        registry.setProjectNote(id, "Projekt " + juce::String(i));
        registry.changes.dispatchPendingMessages();  // the synchroniser builds songs
        if (i % 50 == 0) sync.writeNow(id);
    }
    stop = true;
    for (auto& t : host) t.join();
    EXPECT_TRUE(sync.waitForWorker(60000));
    EXPECT_GT(wholeRecords.load(), 0);
    EXPECT_EQ(brokenRecords.load(), 0);
    // A host restore may bring back an older note, never a torn one.
    for (const auto& e : registry.snapshot()) EXPECT_TRUE(e.note.startsWith("Notiz ")) << e.note;
    sync.setLink(id, "", "");
    instances.clear();
    folder.deleteRecursively();
}

}  // namespace

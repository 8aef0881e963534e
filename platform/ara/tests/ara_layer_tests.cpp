// The ARA layer as a plug-in sees it, driven by the scripted host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ara/ARAHost.h"
#include "ara/ARAPlug.h"

namespace {

using namespace ARA;
using namespace ARA::PlugIn;

// The factory entry creates the controller, so a test cannot pass it a log. This pointer bridges
// the gap, and while it is null, notes are dropped.
std::vector<std::string>* gLog = nullptr;
void note(const std::string& s) {
    if (gLog) gLog->push_back(s);
}

// Stands in for a real plug-in's controller. Each hook writes down what it can observe at that
// moment, so the tests can check the order of calls and the state around them.
class RecordingController : public DocumentController {
public:
    using DocumentController::DocumentController;
    // One-shot trigger: the next willNotifyModelUpdates reports a change for each modification of
    // this source and then clears the pointer.
    AudioSource* notifyNext = nullptr;
    // Both start as true, so a test that expects false also proves that the hook ran.
    bool editingSeenInWillBegin = true, editingSeenInDidEnd = true;
    std::vector<uint8_t> restored;
    std::vector<std::string> storedIDs;
    std::string restoredMatch;

protected:
    void willBeginEditing() override {
        editingSeenInWillBegin = isHostEditingDocument();
        note("willBeginEditing");
    }
    void didEndEditing() override {
        editingSeenInDidEnd = isHostEditingDocument();
        note("didEndEditing");
    }
    void willNotifyModelUpdates() override {
        note("willNotifyModelUpdates");
        if (notifyNext) {
            for (auto* m : notifyNext->getAudioModifications()) notifyAudioModificationContentChanged(m, 30);
            notifyNext = nullptr;
        }
    }
    void willEnableAudioSourceSamplesAccess(AudioSource* s, bool on) override {
        // Logs the requested state next to the current one, which shows that the flag has not
        // changed yet. The didEnable hook logs the same pair after the change.
        note(std::string("willEnable ") + (on ? "1 " : "0 ") + (s->isSampleAccessEnabled() ? "was on" : "was off"));
    }
    void didEnableAudioSourceSamplesAccess(AudioSource* s, bool on) override {
        note(std::string("didEnable ") + (on ? "1 " : "0 ") + (s->isSampleAccessEnabled() ? "now on" : "now off"));
    }
    void doUpdateAudioSourceContent(AudioSource* s, const ARAContentTimeRange*, ARAContentUpdateFlags f) override {
        note("content " + s->getName() + " " + std::to_string(f));
    }
    void willDestroyAudioSource(AudioSource* s) override {
        // The number of remaining modifications is logged to prove that children are gone before
        // their parent's hook runs.
        note("destroy source " + s->getName() + " mods " + std::to_string(s->getAudioModifications().size()));
    }
    void willDestroyAudioModification(AudioModification* m) override {
        note("destroy modification regions " + std::to_string(m->getPlaybackRegions().size()));
    }
    bool doStoreObjectsToArchive(HostArchiveWriter* w, const StoreObjectsFilter* f) override {
        // The IDs are appended and not reset, so a second store in the same test adds to the list.
        for (auto* s : f->getAudioSourcesToStore()) storedIDs.push_back(s->getPersistentID());
        const uint8_t bytes[4] = {1, 2, 3, 4};
        // Two writes at positions 0 and 4 show that the position is honoured. If the first fails,
        // the second is not tried.
        return w->writeBytesToArchive(0, 4, bytes) && w->writeBytesToArchive(4, 4, bytes);
    }
    bool doRestoreObjectsFromArchive(HostArchiveReader* r, const RestoreObjectsFilter* f) override {
        // The buffer is sized before reading because the host writes into raw memory.
        restored.assign(size_t(r->getArchiveSize()), 0);
        if (auto* s = f->getAudioSourceToRestoreStateWithID("kick")) restoredMatch = s->getName();
        // Restoring succeeds only if the full read works and a read past the end fails. With 8
        // bytes, the second read asks for 2 bytes at position 7, one more than there is.
        return r->readBytesFromArchive(0, r->getArchiveSize(), restored.data()) &&
               !r->readBytesFromArchive(r->getArchiveSize() - 1, 2, restored.data());
    }
};

// Overrides only the identifying strings. The remaining answers come from the base class, which
// lets the factory test check the defaults.
class TestConfig : public FactoryConfig {
public:
    const char* getFactoryID() const override { return "audio.kelvane.test.arafactory"; }
    const char* getPlugInName() const override { return "Test"; }
    const char* getManufacturerName() const override { return "Kelvane Audio"; }
    const char* getInformationURL() const override { return "https://kelvane.audio"; }
    const char* getVersion() const override { return "1.2.3"; }
    const char* getDocumentArchiveID() const override { return "audio.kelvane.test.aradocumentarchive.1"; }
};

using Entry = PlugInEntry::EntryWrapper<TestConfig, RecordingController>;

// Each test gets a fresh host with its own controller. The log is attached in the constructor
// body, after the host member is built, so hooks called while it is being built are not recorded.
struct AraLayer : ::testing::Test {
    std::vector<std::string> log;
    Host::TestHost host{Entry::getARAFactory()};
    // The cast holds because Entry names RecordingController as the controller class it creates.
    RecordingController& dc() { return *static_cast<RecordingController*>(host.controller()); }
    AraLayer() { gLog = &log; }
    // Detached before the members are destroyed, so notes from the host's teardown are dropped and
    // no pointer to a dead log remains.
    ~AraLayer() override { gLog = nullptr; }
    // Each sample's value tells its place: index plus 1000 times the channel. Sample 509 of
    // channel 1 is 1509, so a wrong offset or swapped channels show up at once.
    static std::vector<std::vector<float>> ramp(int n, int channels = 1) {
        std::vector<std::vector<float>> c(size_t(channels), std::vector<float>(size_t(n), 0.0f));
        for (int k = 0; k < channels; ++k)
            for (int i = 0; i < n; ++i) c[size_t(k)][size_t(i)] = float(i + 1000 * k);
        return c;
    }
};

TEST(AraFactory, CarriesTheConfigurationAndTheLibraryDefaults) {
    const ARAFactory* f = Entry::getARAFactory();
    // Asking twice must give the same factory object, not a second copy.
    EXPECT_EQ(f, Entry::getARAFactory());
    EXPECT_STREQ(f->plugInName, "Test");
    EXPECT_STREQ(f->version, "1.2.3");
    EXPECT_STREQ(f->documentArchiveID, "audio.kelvane.test.aradocumentarchive.1");
    // From here on the values are library defaults that TestConfig does not override.
    EXPECT_EQ(f->lowestSupportedApiGeneration, 3u);
    EXPECT_EQ(f->highestSupportedApiGeneration, 5u);
    EXPECT_EQ(f->compatibleDocumentArchiveIDsCount, 0);
    EXPECT_EQ(f->analyzeableContentTypesCount, 0);
    EXPECT_EQ(f->supportedPlaybackTransformationFlags, 0u);
    EXPECT_FALSE(f->supportsStoringAudioFileChunks);
}

TEST(AraTime, SamplePositionsRoundToTheNearestSample) {
    struct Case {
        // The cases sit on both sides of the rounding point: 0.5 samples go up to 1, 0.49 stay at
        // 0. The negative time checks that a whole value is not pulled towards zero.
        double t, rate;
        int64_t want;
    } cases[] = {{1.0, 48000, 48000}, {0.5 / 48000, 48000, 1}, {0.49 / 48000, 48000, 0}, {-1.0, 44100, -44100}};
    for (const auto& c : cases) EXPECT_EQ(samplePositionAtTime(c.t, c.rate), c.want) << c.t;
}

TEST_F(AraLayer, TheEditCycleIsSetAfterWillBeginAndClearedBeforeDidEnd) {
    EXPECT_FALSE(dc().isHostEditingDocument());
    host.beginEditing();
    EXPECT_TRUE(dc().isHostEditingDocument());
    host.endEditing();
    EXPECT_FALSE(dc().isHostEditingDocument());
    // The hooks run outside the cycle at both ends, although the flag was true in between.
    EXPECT_FALSE(dc().editingSeenInWillBegin);
    EXPECT_FALSE(dc().editingSeenInDidEnd);
    EXPECT_EQ(log, (std::vector<std::string>{"willBeginEditing", "didEndEditing"}));
}

TEST_F(AraLayer, TheDocumentGraphFollowsTheHost) {
    host.beginEditing();
    // One track yields a source, a modification, a region and a region sequence in the plug-in's
    // document.
    const int a = host.addTrack("Kick In", "kick", 48000, ramp(100, 2), 1.0);
    host.endEditing();
    auto* doc = dc().getDocument();
    ASSERT_EQ(doc->getAudioSources().size(), 1u);
    auto* s = doc->getAudioSources()[0];
    EXPECT_EQ(s->getName(), "Kick In");
    EXPECT_EQ(s->getPersistentID(), "kick");
    EXPECT_EQ(s->getSampleCount(), 100);
    EXPECT_EQ(s->getChannelCount(), 2);
    ASSERT_EQ(s->getAudioModifications().size(), 1u);
    auto* r = s->getAudioModifications()[0]->getPlaybackRegions().at(0);
    EXPECT_EQ(r->getStartInPlaybackSamples(48000), 48000);
    // 100 samples at 48000 starting at 1.0 s end at 48000 + 100 = 48100.
    EXPECT_EQ(r->getEndInPlaybackSamples(48000), 48100);
    EXPECT_EQ(r->getStartInAudioModificationSamples(), 0);
    EXPECT_EQ(r->getEndInAudioModificationSamples(), 100);
    EXPECT_EQ(r->getRegionSequence()->getName(), "Kick In");
    // Renaming the track changes the region sequence, while the source keeps its name, as the
    // destroy entry at the end of this test shows.
    host.renameTrack(a, "Bass Drum");
    EXPECT_EQ(r->getRegionSequence()->getName(), "Bass Drum");
    host.moveRegion(a, 2.0);
    EXPECT_EQ(r->getStartInPlaybackSamples(48000), 96000);
    host.removeTrack(a);
    EXPECT_TRUE(doc->getAudioSources().empty());
    // The source is the last to go and the modification comes right before it. Both counts are 0
    // because each parent's children were destroyed first.
    EXPECT_EQ(log.back(), "destroy source Kick In mods 0");
    EXPECT_EQ(log[log.size() - 2], "destroy modification regions 0");
}

TEST_F(AraLayer, SamplesAccessAndContentUpdatesReachTheDelegate) {
    const int a = host.addTrack("Snare", "snare", 48000, ramp(10));
    host.enableSamplesAccess(a, true);
    host.updateContent(a, kARAContentUpdateSignalScopeRemainsUnchanged);
    host.updateContent(a, 30);
    host.enableSamplesAccess(a, false);
    // The exact list proves that both hooks run once per switch, on either side of the flag
    // change, and that the content flags arrive unaltered.
    EXPECT_EQ(log, (std::vector<std::string>{"willEnable 1 was off", "didEnable 1 now on", "content Snare 1",
                                             "content Snare 30", "willEnable 0 was on", "didEnable 0 now off"}));
}

TEST_F(AraLayer, HostAudioReadsFillPlanarBuffersAndReportFailures) {
    const int a = host.addTrack("Tom", "tom", 44100, ramp(1000, 2));
    auto* s = dc().getDocument()->getAudioSources()[0];
    std::vector<float> left(10), right(10);
    void* buffers[2] = {left.data(), right.data()};
    {
        HostAudioReader reader(s);
        ASSERT_TRUE(reader.readAudioSamples(500, 10, buffers));
        EXPECT_EQ(left[0], 500.f);
        // The read starts at 500, so index 9 is sample 509, and channel 1 adds 1000.
        EXPECT_EQ(right[9], 1509.f);
        // 995 + 10 runs to 1005 in a source of 1000 samples. The whole read is refused, not
        // shortened.
        EXPECT_FALSE(reader.readAudioSamples(995, 10, buffers)) << "beyond the end";
    }
    host.failReadsFrom(a, 600);
    HostAudioReader reader(s);
    // 590 to 599 stops just short of the failing sample 600. Starting one later includes it, and
    // that read fails.
    EXPECT_TRUE(reader.readAudioSamples(590, 10, buffers));
    EXPECT_FALSE(reader.readAudioSamples(591, 10, buffers));
    std::vector<double> wide(4);
    // The source has two channels but only the first gets a buffer. The read still succeeds with a
    // null entry for the other.
    void* w[2] = {wide.data(), nullptr};
    HostAudioReader reader64(s, true);
    ASSERT_TRUE(reader64.readAudioSamples(7, 4, w));
    // Index 3 of a read that starts at 7 is sample 10, delivered as a double.
    EXPECT_EQ(wide[3], 10.0);
}

TEST_F(AraLayer, ContentNotificationsWaitForTheHostsModelUpdateCall) {
    const int a = host.addTrack("Kick", "kick", 48000, ramp(10));
    auto* s = dc().getDocument()->getAudioSources()[0];
    auto* m = s->getAudioModifications()[0];
    // Three reports for two objects: the two for the modification merge into one entry, and the
    // region keeps its own.
    dc().notifyAudioModificationContentChanged(m, 30);
    dc().notifyPlaybackRegionContentChanged(m->getPlaybackRegions()[0], 30);
    dc().notifyAudioModificationContentChanged(m, kARAContentUpdateEverythingChanged);
    // Reporting a change only queues it. Nothing reaches the host until it asks.
    EXPECT_TRUE(host.notifications().empty());
    dc().notifyNext = s;  // queued from inside willNotifyModelUpdates: still in this call
    host.notifyModelUpdates();
    ASSERT_EQ(host.notifications().size(), 2u);
    EXPECT_EQ(host.notifications()[0].kind, 1);
    EXPECT_EQ(host.notifications()[0].track, a);
    // 30 and 0 have no bits in common, so the merged scope is 0. The extra 30 from the hook cannot
    // narrow it again.
    EXPECT_EQ(host.notifications()[0].scope, 0u) << "the wider change of the same object wins";
    // The merged entry keeps the place of its first report, so the modification still comes before
    // the region.
    EXPECT_EQ(host.notifications()[1].kind, 2);
    EXPECT_EQ(host.notifications()[1].scope, 30u);
    EXPECT_EQ(log.back(), "willNotifyModelUpdates");
    host.clearNotifications();
    // The queue was handed over in the first call, so a second call has nothing left to send.
    host.notifyModelUpdates();
    EXPECT_TRUE(host.notifications().empty());
}

TEST(AraModelUpdates, AHostWithoutModelUpdateControlGetsNothing) {
    // With false as the second argument the host offers no model update interface, so the queued
    // change is thrown away.
    Host::TestHost host(Entry::getARAFactory(), false);
    host.addTrack("Kick", "kick", 48000, {{0.f}});
    auto* dc = static_cast<DocumentController*>(host.controller());
    dc->notifyAudioSourceContentChanged(dc->getDocument()->getAudioSources()[0], 30);
    host.notifyModelUpdates();
    EXPECT_TRUE(host.notifications().empty());
}

TEST_F(AraLayer, ArchivesAreWrittenAndReadByPositionThroughTheHost) {
    host.addTrack("Kick In", "kick", 48000, ramp(4));
    host.addTrack("Snare", "snare", 48000, ramp(4));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host.store(bytes));
    // Two blocks of four bytes side by side show that the second write went to position 4 and did
    // not overwrite the first.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(dc().storedIDs, (std::vector<std::string>{"kick", "snare"}));
    // A true result also covers the overrunning read in the controller, which has to fail for the
    // restore to succeed.
    EXPECT_TRUE(host.restore(bytes));
    EXPECT_EQ(dc().restored, bytes);
    EXPECT_EQ(dc().restoredMatch, "Kick In");
    // The first write covers bytes 0 to 3 and passes. The second covers 4 to 7, crosses byte 6 and
    // fails, and the failure must come back through store.
    host.failWritesFrom(6);
    EXPECT_FALSE(host.store(bytes));
}

TEST_F(AraLayer, FiltersNarrowTheStoreAndMapArchivedIDs) {
    host.addTrack("Kick In", "kick", 48000, ramp(4));
    host.addTrack("Snare", "snare", 48000, ramp(4));
    ARAStoreObjectsFilter sf;
    // Index 1 is the second track, so a filter that is ignored would show as two sources.
    ARAAudioSourceRef only[] = {host.sourceRef(1)};
    sf.audioSourceRefsCount = 1;
    sf.audioSourceRefs = only;
    StoreObjectsFilter store(&dc(), &sf);
    ASSERT_EQ(store.getAudioSourcesToStore().size(), 1u);
    EXPECT_EQ(store.getAudioSourcesToStore()[0]->getName(), "Snare");

    // The two arrays run in parallel: the ID at one index in the archive belongs to the current ID
    // at the same index.
    const char* archived[] = {"old-kick"};
    const char* current[] = {"kick"};
    ARARestoreObjectsFilter rf;
    rf.audioSourceIDsCount = 1;
    rf.audioSourceArchiveIDs = archived;
    rf.audioSourceCurrentIDs = current;
    RestoreObjectsFilter restore(&dc(), &rf);
    ASSERT_NE(restore.getAudioSourceToRestoreStateWithID("old-kick"), nullptr);
    EXPECT_EQ(restore.getAudioSourceToRestoreStateWithID("old-kick")->getName(), "Kick In");
    // A source with this ID is in the document, so null here comes from the filter and not from a
    // failed search.
    EXPECT_EQ(restore.getAudioSourceToRestoreStateWithID("snare"), nullptr) << "not listed by the filter";
    // Without a filter each ID stands for itself, and null then means that the document has no
    // such source.
    RestoreObjectsFilter plain(&dc(), nullptr);
    EXPECT_EQ(plain.getAudioSourceToRestoreStateWithID("snare")->getName(), "Snare");
    EXPECT_EQ(plain.getAudioSourceToRestoreStateWithID("nobody"), nullptr);
}

TEST_F(AraLayer, BindingCreatesTheAssignedRolesOnlyOnce) {
    // Each case pairs the roles the host knows and assigns with the objects that should exist
    // afterwards. A known value of 7 covers both roles tested here, so only the assigned ones
    // count.
    struct Case {
        ARAPlugInInstanceRoleFlags known, assigned;
        bool renderer, view;
    } cases[] = {
        {7, kARAPlaybackRendererRole | kARAEditorViewRole, true, true},
        {7, kARAEditorViewRole, false, true},
        {7, 0, false, false},
        {kARAEditorViewRole, 0, true, false},  // a role the host does not know counts as assigned
    };
    for (const auto& c : cases) {
        // The extension ends with each round and gives its roles back, so the renderer count below
        // starts from zero every time.
        PlugInExtension ext;
        const auto* inst = ext.bindToARA(&dc(), c.known, c.assigned);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->playbackRenderer != nullptr, c.renderer);
        EXPECT_EQ(inst->editorView != nullptr, c.view);
        EXPECT_EQ(dc().getPlaybackRenderers().size(), c.renderer ? 1u : 0u);
        // Refusal depends on the controller being bound, not on the roles, so it also holds in the
        // round that created neither object.
        EXPECT_EQ(ext.bindToARA(&dc(), 7, 7), nullptr) << "a second binding is refused";
    }
    EXPECT_TRUE(dc().getPlaybackRenderers().empty()) << "an extension's end takes its roles with it";
    EXPECT_TRUE(dc().getEditorViews().empty());
}

TEST_F(AraLayer, RenderersAndSelectionsLoseRegionsTheHostDestroys) {
    const int a = host.addTrack("Kick", "kick", 48000, ramp(4));
    const int b = host.addTrack("Snare", "snare", 48000, ramp(4));
    PlugInExtension ext;
    const auto* inst = ext.bindToARA(&dc(), 7, kARAPlaybackRendererRole | kARAEditorViewRole);
    inst->playbackRenderer->addPlaybackRegion(host.regionRef(a));
    inst->playbackRenderer->addPlaybackRegion(host.regionRef(b));
    // Added twice on purpose: the count has to stay at 2.
    inst->playbackRenderer->addPlaybackRegion(host.regionRef(b));
    EXPECT_EQ(ext.getPlaybackRenderer()->getPlaybackRegions().size(), 2u);

    // The order is reversed against the tracks, so finding Snare first shows that the selection
    // keeps the host's order.
    ARAPlaybackRegionRef sel[] = {host.regionRef(b), host.regionRef(a)};
    ARAViewSelection s;
    s.playbackRegionRefsCount = 2;
    s.playbackRegionRefs = sel;
    inst->editorView->notifySelection(s);
    EXPECT_EQ(ext.getEditorView()->getViewSelection().getEffectivePlaybackRegions().at(0)->getName(), "Snare");

    // Removing the track destroys its region, which must vanish from the renderer and from the
    // stored selection without any call on either.
    host.removeTrack(b);
    ASSERT_EQ(ext.getPlaybackRenderer()->getPlaybackRegions().size(), 1u);
    EXPECT_EQ(ext.getPlaybackRenderer()->getPlaybackRegions()[0]->getName(), "Kick");
    ASSERT_EQ(ext.getEditorView()->getViewSelection().getPlaybackRegions().size(), 1u);

    ARARegionSequenceRef seqs[] = {host.sequenceRef(a)};
    ARAViewSelection bySequence;
    bySequence.regionSequenceRefsCount = 1;
    bySequence.regionSequenceRefs = seqs;
    // This selection names no regions, so the new one replaces the old and the effective regions
    // come from the sequence.
    inst->editorView->notifySelection(bySequence);
    const auto effective = ext.getEditorView()->getViewSelection().getEffectivePlaybackRegions();
    ASSERT_EQ(effective.size(), 1u) << "a selected track stands for its regions";
    EXPECT_EQ(effective[0]->getName(), "Kick");
}

}  // namespace

TEST(AraPlaybackControl, AHostOffersItsTransportOrNothingAndRecordsEveryRequest) {
    // The host is made here without the fixture, with its default arguments, which include a
    // playback controller.
    Host::TestHost offering(Entry::getARAFactory());
    auto* pc = static_cast<DocumentController*>(offering.controller())->getHostInstance().playbackController;
    ASSERT_NE(pc, nullptr);
    pc->requestSetPlaybackPosition(2.5);
    pc->requestStartPlayback();
    pc->requestStopPlayback();
    ASSERT_EQ(offering.playbackRequests().size(), 3u);
    // The recorded kinds are 2 for setting the position, 0 for start and 1 for stop. Checking them
    // in order shows that requests are kept in the order they were made.
    EXPECT_EQ(offering.playbackRequests()[0].kind, 2);
    EXPECT_DOUBLE_EQ(offering.playbackRequests()[0].seconds, 2.5);
    EXPECT_EQ(offering.playbackRequests()[1].kind, 0);
    EXPECT_EQ(offering.playbackRequests()[2].kind, 1);
    offering.clearPlaybackRequests();
    EXPECT_TRUE(offering.playbackRequests().empty());

    // The third argument turns the playback controller off. The plug-in then finds null and has to
    // check for it before sending requests.
    Host::TestHost silent(Entry::getARAFactory(), true, false);
    EXPECT_EQ(static_cast<DocumentController*>(silent.controller())->getHostInstance().playbackController, nullptr);
}

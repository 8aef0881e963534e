/*
 * Checks how processors enter the shared note registry when built and leave it when destroyed, and
 * what the registry then does with names, projects and notes. The tests reach it through
 * NoteRegistry::get(), so what one test sets there is not confined to that test. Saved state is
 * fed in as a serialised PARVANE tree, the way a host restores it. Change messages are counted by
 * draining the pending ones after a step, because several sends would otherwise arrive as one.
 */
#include "test_support.h"

#include <memory>

namespace {

using Registry = WithMessageLoop;

TEST_F(Registry, SnapshotListsLiveInstancesInRegistrationOrderWithTheUserNameFirst) {
    EXPECT_TRUE(NoteRegistry::get().snapshot().empty());
    auto a = std::make_unique<ParvaneProcessor>();
    auto b = std::make_unique<ParvaneProcessor>();
    auto c = std::make_unique<ParvaneProcessor>();
    struct NameCase {
        const char* user;
        const char* host;
        const char* shown;
    };
    // A user name wins over the host's track name, an empty one falls back to it ("Audio 3"), and
    // with both empty the entry's name stays empty.
    const NameCase names[] = {{"Bass", "Audio 3", "Bass"}, {"", "Audio 3", "Audio 3"}, {"", "", ""}};
    ParvaneProcessor* order[] = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 3; ++i) {
        order[i]->setTrackName(names[i].user);
        juce::AudioProcessor::TrackProperties props;
        props.name = names[i].host;
        order[i]->updateTrackProperties(props);
    }
    auto entries = NoteRegistry::get().snapshot();
    // ASSERT rather than EXPECT, because the loop below indexes entries and must not run on a
    // shorter list.
    ASSERT_EQ(entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[size_t(i)].instance, order[i]);
        EXPECT_EQ(entries[size_t(i)].key, order[i]->getInstanceKey());
        EXPECT_EQ(entries[size_t(i)].name, juce::String(names[i].shown)) << i;
    }
    // Dropping the middle instance shows that the others keep their relative order: a, then c.
    b.reset();
    entries = NoteRegistry::get().snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].instance, a.get());
    EXPECT_EQ(entries[1].instance, c.get());
}

TEST_F(Registry, NewInstancesJoinTheCurrentProjectElseTheNewestLiveOneElseANewOne) {
    auto& registry = NoteRegistry::get();
    auto first = std::make_unique<ParvaneProcessor>();
    EXPECT_TRUE(isUuidText(first->getProjectId()));
    EXPECT_TRUE(isUuidText(first->getInstanceKey()));
    EXPECT_NE(first->getProjectId(), first->getInstanceKey());
    auto second = std::make_unique<ParvaneProcessor>();
    EXPECT_EQ(second->getProjectId(), first->getProjectId());

    // Move the second instance to project Q by its saved record.
    juce::ValueTree q("PARVANE");
    q.setProperty("projectId", "Q", nullptr);
    juce::MemoryOutputStream bytes;
    q.writeToStream(bytes);
    second->setStateInformation(bytes.getData(), int(bytes.getDataSize()));
    // A copy, since first is destroyed before p is compared with the fresh id at the end.
    const juce::String p = first->getProjectId();

    struct JoinCase {
        const char* name;
        juce::String current;
        juce::String joins;
    };
    const JoinCase cases[] = {
        {"current project has a live instance, though a later one is in Q", p, p},
        {"current project has no live instance: the newest live instance's", "R", "Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry.setCurrentProjectId(c.current);
        EXPECT_EQ(registry.projectIdForNewInstance(), c.joins);
        // joined lives for one pass only. If it outlasted the first case it would be the newest
        // live instance, and the second case would yield p instead of Q.
        ParvaneProcessor joined;
        EXPECT_EQ(joined.getProjectId(), c.joins);
    }
    first.reset();
    second.reset();
    // The current project is still "R" here, but with no live instance left neither it nor Q is
    // reused: a new UUID comes back.
    const auto fresh = registry.projectIdForNewInstance();
    EXPECT_TRUE(isUuidText(fresh));
    EXPECT_NE(fresh, p);
}

TEST_F(Registry, AProjectNoteLivesUntilTheLastInstanceOfItsProjectGoes) {
    auto& registry = NoteRegistry::get();
    auto p1 = std::make_unique<ParvaneProcessor>();
    auto p2 = std::make_unique<ParvaneProcessor>();
    // No instance belongs to "none", so q1 first joins p2's project as the newest live one, then
    // moves to Q when its state is restored.
    registry.setCurrentProjectId("none");
    juce::ValueTree q("PARVANE");
    q.setProperty("projectId", "Q", nullptr);
    juce::MemoryOutputStream bytes;
    q.writeToStream(bytes);
    auto q1 = std::make_unique<ParvaneProcessor>();
    q1->setStateInformation(bytes.getData(), int(bytes.getDataSize()));
    const auto p = p1->getProjectId();
    registry.setProjectNote(p, "P-Notiz");
    registry.setProjectNote("Q", "Q-Notiz");
    // p2 still holds the project, so the note stays. Once p2 goes as well, the text reads empty
    // and the time 0, while q1 keeps Q's note.
    p1.reset();
    EXPECT_EQ(registry.getProjectNote(p), "P-Notiz");
    p2.reset();
    EXPECT_EQ(registry.getProjectNote(p), "");
    EXPECT_EQ(registry.projectNoteTime(p), 0);
    EXPECT_EQ(registry.getProjectNote("Q"), "Q-Notiz");
}

TEST_F(Registry, ProjectNoteTimesStrictlyIncreaseAndOnlyChangesAreAnnounced) {
    auto& registry = NoteRegistry::get();
    ParvaneProcessor keepsProjectAlive;
    const auto id = keepsProjectAlive.getProjectId();
    int64_t now = 5000;
    // The lambda reads now by reference, so each step moves the clock by plain assignment.
    registry.clock = [&] { return now; };
    ChangeCounter changes;
    // Draining first keeps messages already pending from being counted against the first step.
    const int before = changes.delivered();
    struct Step {
        const char* name;
        int64_t clock;
        const char* text;
        int64_t time;
        bool announced;
    };
    // The expected time is the larger of the clock and the last time plus one: 5000, then 5001 on
    // the same clock, 5002 although the clock says 100. Unchanged text keeps 5002 even at 9000.
    const Step steps[] = {
        {"first text", 5000, "a", 5000, true},
        {"same millisecond", 5000, "b", 5001, true},
        {"clock went back", 100, "c", 5002, true},
        {"unchanged text", 9000, "c", 5002, false},
        {"clock ahead again", 9000, "d", 9000, true},
    };
    int expected = before;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        now = s.clock;
        registry.setProjectNote(id, s.text);
        EXPECT_EQ(registry.projectNoteTime(id), s.time);
        EXPECT_EQ(registry.getProjectNote(id), juce::String(s.text));
        expected += s.announced ? 1 : 0;
        EXPECT_EQ(changes.delivered(), expected);
    }
    // The registry would otherwise keep a clock that refers to the local now after this test has
    // returned.
    registry.clock = [] { return juce::Time::currentTimeMillis(); };
}

TEST_F(Registry, RestoringAProjectNoteTakesOnlyANewerTime) {
    auto& registry = NoteRegistry::get();
    ParvaneProcessor keepsProjectAlive;
    const auto id = keepsProjectAlive.getProjectId();
    ChangeCounter changes;
    int expected = changes.delivered();
    struct Step {
        int64_t time;
        const char* text;
        const char* kept;
        bool announced;
    };
    // A project without a note has time 0, so a restore at 0 is not newer and is dropped. After
    // 200 is taken, 200 and 100 both lose and 201 wins.
    const Step steps[] = {{0, "null", "", false}, {200, "neu", "neu", true}, {200, "gleich", "neu", false},
                          {100, "alt", "neu", false}, {201, "neuer", "neuer", true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        registry.restoreProjectNote(id, s.text, s.time);
        EXPECT_EQ(registry.getProjectNote(id), juce::String(s.kept));
        expected += s.announced ? 1 : 0;
        EXPECT_EQ(changes.delivered(), expected);
    }
}

TEST_F(Registry, SetNoteForFindsTheInstanceByKeyAndAnnouncesOnlyARealChange) {
    auto& registry = NoteRegistry::get();
    ParvaneProcessor a;
    ParvaneProcessor b;
    // Listens to b alone, and is declared after b so that it unregisters before b is destroyed.
    DisplayCounter display(b);
    ChangeCounter changes;
    int expected = changes.delivered();
    EXPECT_FALSE(registry.setNoteFor("kein-schluessel", "x"));
    EXPECT_EQ(changes.delivered(), expected);

    EXPECT_TRUE(registry.setNoteFor(b.getInstanceKey(), "Gitarre doppeln"));
    EXPECT_EQ(changes.delivered(), ++expected);
    EXPECT_EQ(display.stateChanges, 1);
    auto entries = registry.snapshot();
    EXPECT_EQ(entries[0].note, "");
    EXPECT_EQ(entries[1].note, "Gitarre doppeln");

    // True means the key was found, not that anything changed: the same text sends neither a
    // registry message nor a host update.
    EXPECT_TRUE(registry.setNoteFor(b.getInstanceKey(), "Gitarre doppeln"));
    EXPECT_EQ(changes.delivered(), expected);
    EXPECT_EQ(display.stateChanges, 1);
}

}  // namespace

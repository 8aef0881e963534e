// Phase groups of the session: mic pairs by role or name, the drum kit around its overheads,
// the reference first, and the roles that are never grouped.
#include <gtest/gtest.h>

#include <memory>

#include "phase_groups.h"
#include "registry.h"

using namespace levrin;

namespace {

// The role is given next to the name, so a case can test grouping by role with names that have
// nothing in common, such as "Low" and "Sub".
struct Track {
    const char* name;
    int role;
};

// Takes the slots from a fresh registry in list order, so the cases can use a track's place in the
// list as its slot number. The role is written after the name, so the value from the case is the
// one that stands.
std::unique_ptr<SessionRegistry> Session(const std::vector<Track>& tracks) {
    auto r = std::make_unique<SessionRegistry>();
    for (const Track& t : tracks) {
        const int i = r->acquireSlot();
        r->setName(i, t.name);
        r->slots[i].role = t.role;
    }
    return r;
}

}  // namespace

// Members are slot numbers with the reference first, whichever member is asked about: slot 1 of
// the kick pair still gives {0, 1}. In a kit the overheads lead and the other tracks follow, so
// OH, Kick, OH gives {0, 2, 1}. There the second overhead is marked optional, and outside a kit
// that list stays empty. A master of -1 means none, and an empty member list means no group.
TEST(PhaseGroups, GroupsLabelsAndReferences) {
    struct Case {
        const char* what;
        std::vector<Track> tracks;
        int master;
        int slot;
        std::vector<int32_t> members;
        const char* label;
        bool drums;
        std::vector<uint8_t> optional;
    } cases[] = {
        {"kick pair without overheads", {{"Kick In", 39}, {"Kick Out", 40}, {"Snare Top", 41}}, -1, 1, {0, 1}, "Kick", false, {}},
        {"kick pair, reference moved first", {{"Kick Out", 40}, {"Kick In", 39}}, -1, 0, {1, 0}, "Kick", false, {}},
        {"lone snare top", {{"Kick In", 39}, {"Kick Out", 40}, {"Snare Top", 41}}, -1, 2, {}, "", false, {}},
        {"overheads make a drum kit",
         {{"Kick In", 39}, {"Kick Out", 40}, {"Snare Top", 41}, {"OH", 6}, {"Gtr", 10}}, -1, 2, {3, 0, 1, 2}, "Drums", true, {0, 0, 0, 0}},
        {"two overheads and a kick", {{"OH L", 6}, {"Kick", 2}, {"OH R", 6}}, -1, 1, {0, 2, 1}, "Drums", true, {0, 1, 0}},
        {"a lone overhead", {{"OH", 6}}, -1, 0, {}, "", false, {}},
        {"guitar mics by name", {{"Gtr Amp", 10}, {"Gtr DI", 10}}, -1, 0, {1, 0}, "Gtr", false, {}},
        {"bass mics by role", {{"Low", 38}, {"Sub", 37}}, -1, 0, {1, 0}, "Bass", false, {}},
        {"bass sum never grouped", {{"Bass", 9}, {"Bass DI", 37}}, -1, 0, {}, "", false, {}},
        {"bass sum never a member", {{"Bass", 9}, {"Bass DI", 37}}, -1, 1, {}, "", false, {}},
        {"room mics never grouped by name", {{"Room Close", 7}, {"Room Far", 7}}, -1, 0, {}, "", false, {}},
        {"a bus never grouped", {{"Drum Bus", 21}, {"Drum Bus DI", 21}}, -1, 0, {}, "", false, {}},
        {"master has no group", {{"Kick In", 39}, {"Kick Out", 40}}, 0, 0, {}, "", false, {}},
        {"master is never a member", {{"Kick In", 39}, {"Kick Out", 40}, {"Kick Inner", 39}}, 0, 1, {2, 1}, "Kick", false, {}},
        {"out of range slot", {{"Kick In", 39}}, -1, 200, {}, "", false, {}},
        {"free slot", {{"Kick In", 39}}, -1, 5, {}, "", false, {}},
        {"no close word: first member leads", {{"Vox Amp", 17}, {"Vox Mic", 17}}, -1, 1, {0, 1}, "Vox", false, {}},
    };
    for (const Case& c : cases) {
        auto r = Session(c.tracks);
        // The master is recorded both as an index in the registry and as a flag on the slot, so
        // both are set to keep them in agreement.
        if (c.master >= 0) {
            r->masterIndex = c.master;
            r->slots[c.master].isMaster = true;
        }
        const PhaseGroup g = GroupOf(*r, c.slot);
        EXPECT_EQ(g.members, c.members) << c.what;
        EXPECT_EQ(g.label, c.label) << c.what;
        EXPECT_EQ(g.drums, c.drums) << c.what;
        EXPECT_EQ(g.optional, c.optional) << c.what;
    }
}

// The close word must stand alone after the name has been split: "KickIn" holds "in" and "Inside"
// is itself a close word, but "Insider" is neither.
TEST(PhaseGroups, CloseNamesHoldACloseWord) {
    struct Case {
        const char* name;
        bool close;
    } cases[] = {{"Gtr DI", true}, {"Snare Top", true}, {"KickIn", true}, {"Bass Amp", false}, {"Inside", true},
                 {"Insider", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsCloseName(c.name), c.close) << c.name;
}

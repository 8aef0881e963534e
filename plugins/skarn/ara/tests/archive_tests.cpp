// The document archive: byte layout, round trips, every older version as written by hand,
// and damaged input of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "old_archives.h"
#include "skarn/archive.h"

using namespace skarn;
using namespace skarn::archive;

using namespace skarn::archive::handwritten;

namespace {

// Two groups, three sources and one non-default phase record, so that a round trip passes through
// filled and default records alike. The tests index into it, so the order of groups and phases
// matters.
Model sampleModel() {
    Model m;
    m.sources = {{"kick-in", 1}, {"kick-out", 1}, {"tom", 0}};
    GroupRecord g1;
    g1.id = 1;
    g1.detection.focus = 1;
    g1.level.targetDb = -10;
    g1.level.measure = 1;
    g1.level.holdMs = 120;
    g1.analysed = true;
    for (int i = 0; i < 5; ++i) {
        Hit h;
        h.position = 1000 + i * 4800;
        h.peakDb = -6 - float(i);
        h.rmsDb = -9 - float(i);
        h.lowDb = -8;
        h.midDb = -20;
        h.highDb = -50;
        g1.hits.push_back(h);
    }
    // Edits are keyed by hit position: 5800 is the second hit (1000 + 4800) and 10600 the third
    // (1000 + 2 * 4800). The last value is the edit's levelling, where -2 stands for the group's
    // own.
    g1.edits[5800] = {2.5f, true, 0, 0.25f};
    g1.edits[10600] = {0, false, -1, -2};
    GroupRecord g0;
    g0.id = 0;
    g0.owner = "tom";
    g0.level.bypass = true;
    m.groups = {g1, g0};
    m.phaseOn = false;
    PhaseRecord p;
    p.persistentId = "kick-out";
    p.phase.status = 3;
    p.phase.group = 0;
    p.phase.advance = 10.25f;
    p.phase.invert = true;
    p.phase.light = 2;
    p.phase.sectionCount = 1;
    p.phase.sections[0] = {180, 0.9f};
    p.phase.allPassOn = true;
    // The filled record comes first because the round trip test reads phases[0].
    m.phases = {p, {"kick-in", {}}, {"tom", {}}};
    m.bypassAll = true;
    m.bypass = {{"kick-in", false}, {"kick-out", true}, {"tom", false}};
    return m;
}
}  // namespace

// The single checks show that the restored model carries real values. The byte comparison at the
// end then covers the fields not checked by name, provided the store writes them.
TEST(Archive, StoreRestoreStoreGivesTheSameBytes) {
    const Model m = sampleModel();
    Bytes first;
    ASSERT_TRUE(store(m, first));
    const Restored r = restore(first);
    ASSERT_TRUE(r.complete);
    ASSERT_EQ(r.version, 9);
    // Asserted rather than expected, since the lines below index both groups.
    ASSERT_EQ(r.model.groups.size(), 2u);
    EXPECT_EQ(r.model.groups[0].hits.size(), 5u);
    EXPECT_EQ(r.model.groups[0].hits[3].position, 1000 + 3 * 4800);
    EXPECT_EQ(r.model.groups[0].edits.at(5800).levelling, 0.25f);
    EXPECT_EQ(r.model.groups[1].owner, "tom");
    EXPECT_TRUE(r.model.groups[1].level.bypass);
    EXPECT_FALSE(r.model.phaseOn);
    EXPECT_EQ(r.model.phases[0].phase.advance, 10.25f);
    EXPECT_TRUE(r.model.bypassAll);
    Bytes second;
    ASSERT_TRUE(store(r.model, second));
    EXPECT_EQ(first.data, second.data);
}

TEST(Archive, SlotsAreLittleEndianWithFloatsPadded) {
    Model m;
    GroupRecord g;
    g.id = 1;
    g.level.targetDb = -12;
    m.groups = {g};
    Bytes a;
    ASSERT_TRUE(store(m, a));
    // The magic number fills a whole 8-byte slot: its four bytes come lowest first, followed by
    // four zero bytes.
    const std::vector<uint8_t> magic = {0x31, 0x48, 0x56, 0x45, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), a.data.begin()));
    // Header 16, no sources 8, group count 8, id 8, owner 8, focus 8, five detection floats.
    const size_t target = 16 + 8 + 8 + 8 + 8 + 8 + 5 * 8;
    // The float -12 is 0xC1400000, so its bytes are 00 00 40 C1, and four zero bytes fill the
    // slot. The target level starts at byte 96: 56 bytes of header, counts, id, owner and focus,
    // plus 40 for the detection floats.
    const std::vector<uint8_t> minus12 = {0x00, 0x00, 0x40, 0xC1, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(minus12.begin(), minus12.end(), a.data.begin() + long(target)));
}

// The same two groups are read from each format version, and the branches below state what a
// version changes. A new version needs the loop's upper bound raised and its own expectations.
TEST(Archive, EveryOlderVersionRestoresAsWritten) {
    for (int version = 3; version <= 9; ++version) {
        Bytes a = archiveOf(version).bytes();
        const Restored r = restore(a);
        SCOPED_TRACE("version " + std::to_string(version));
        ASSERT_FALSE(r.refused);
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.model.sources.size(), 2u);
        ASSERT_EQ(r.model.groups.size(), 2u);
        const GroupRecord& g = r.model.groups[0];
        EXPECT_EQ(g.detection.focus, 3);
        EXPECT_EQ(g.detection.retriggerMs, 40);
        EXPECT_EQ(g.level.measure, 1);
        EXPECT_EQ(g.level.outputDb, -1);
        EXPECT_EQ(g.hits.size(), 4u);
        EXPECT_EQ(r.model.groups[1].owner, "src-b");
        const HitEdit& e1 = g.edits.at(200);
        const HitEdit& e2 = g.edits.at(300);
        EXPECT_EQ(e1.bleedOverride, 1);
        EXPECT_EQ(e2.bleedOverride, -1) << "override clamped to -1..1";
        EXPECT_FALSE(e2.active);
        // Up to version 4 the group's levelling, hold and recovery come out as fixed values; from
        // version 5 on they are what the archive holds.
        if (version <= 4) {
            EXPECT_EQ(g.level.levelling, 0.0f) << "negative group levelling of old archives reads 0";
            EXPECT_EQ(g.level.holdMs, 500);
            EXPECT_EQ(g.level.recoveryMs, 100);
        } else {
            EXPECT_EQ(g.level.levelling, -0.3f);
            EXPECT_EQ(g.level.holdMs, 200);
            EXPECT_EQ(g.level.recoveryMs, 50);
        }
        // The group bypass exists from version 6 on; older archives must restore with it off.
        EXPECT_EQ(g.level.bypass, version >= 6);
        // The meaning of -1 depends on the version. In version 4 the first edit's negative
        // levelling becomes -2, the group's own, while from version 5 on -1 survives as a value.
        // Version 3 gives -2 for both edits.
        if (version == 3) {
            EXPECT_EQ(e1.levelling, -2);
            EXPECT_EQ(e2.levelling, -2);
        } else if (version == 4) {
            EXPECT_EQ(e1.levelling, -2) << "negative edit levelling is the group's";
            EXPECT_EQ(e2.levelling, 0.5f);
        } else {
            EXPECT_EQ(e1.levelling, -1) << "-1 is a real value from version 5 on";
            EXPECT_EQ(e2.levelling, 0.5f);
        }
        // These flags let a caller tell settings the archive really contained from defaults left
        // in the model, so they must switch on exactly at the version that introduced each
        // section.
        EXPECT_EQ(r.hasPhaseSwitch, version >= 8);
        EXPECT_EQ(r.hasPhases, version >= 8);
        EXPECT_EQ(r.hasBypass, version >= 9);
        if (version >= 8) {
            ASSERT_EQ(r.model.phases.size(), 1u);
            EXPECT_TRUE(r.model.phaseOn);
            const KitTrackPhase& p = r.model.phases[0].phase;
            EXPECT_EQ(p.status, 3);
            EXPECT_EQ(p.advance, 12.5f);
            EXPECT_TRUE(p.invert);
            EXPECT_EQ(p.sectionCount, 2);
            EXPECT_EQ(p.sections[1].frequency, 900);
        }
        if (version >= 9) {
            EXPECT_TRUE(r.model.bypassAll);
            ASSERT_EQ(r.model.bypass.size(), 1u);
            EXPECT_TRUE(r.model.bypass[0].bypass);
        }
    }
}

// A refused archive differs from an incomplete one: refusal means the header was not accepted, and
// the model must then stay completely empty.
TEST(Archive, WrongHeadersAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Two zero counts follow the header, so the wrong magic or version is the reason for the
    // refusal and not an archive that ends too early.
    auto head = [](int64_t magic, int64_t version) {
        Build b;
        b.i(magic).i(version).i(0).i(0);
        return b.b;
    };
    const Case cases[] = {
        {"empty", {}},
        {"seven bytes", {0x31, 0x48, 0x56, 0x45, 0, 0, 0}},
        {"magic only", {0x31, 0x48, 0x56, 0x45, 0, 0, 0, 0}},
        {"wrong magic", head(0x45564832, 9)},
        {"version 2", head(kMagic, 2)},
        {"version 10", head(kMagic, 10)},
        {"negative version", head(kMagic, -9)},
    };
    for (const Case& c : cases) {
        Bytes a;
        a.data = c.bytes;
        const Restored r = restore(a);
        EXPECT_TRUE(r.refused) << c.name;
        EXPECT_FALSE(r.complete) << c.name;
        EXPECT_TRUE(r.model.sources.empty() && r.model.groups.empty()) << c.name;
    }
}

// Damage behind a good header gives an incomplete restore, not a refused one. Groups read to their
// end stay in the model, and the record in which reading fails is dropped as a whole.
TEST(Archive, DamagedArchivesKeepWhatWasReadWhole) {
    // Three groups; cut inside the third.
    Build a;
    a.i(kMagic).i(9).i(0).i(3);
    group(a, 9, 1, 0.5f, 500, 100, false, {10, 20, 30, 40}, {});
    group(a, 9, 2, 0.5f, 500, 100, false, {50, 60, 70, 80}, {});
    const size_t twoGroups = a.b.size();
    group(a, 9, 3, 0.5f, 500, 100, false, {90, 100}, {});
    // The cuts fall after the third record's first slot, inside a later slot (100 is no multiple
    // of 8), and halfway through its last slot. Each must leave exactly the two earlier groups.
    for (size_t cut : {twoGroups + 8, twoGroups + 100, a.b.size() - 4}) {
        Bytes t;
        t.data.assign(a.b.begin(), a.b.begin() + long(cut));
        const Restored r = restore(t);
        EXPECT_FALSE(r.refused);
        EXPECT_FALSE(r.complete) << cut;
        ASSERT_EQ(r.model.groups.size(), 2u) << cut;
        EXPECT_EQ(r.model.groups[1].id, 2);
    }
    struct Case {
        const char* name;
        Build archive;
        size_t groups;
    };
    Build longString;
    // One source is announced, and its string claims 2000000 bytes with none behind it. Reading
    // stops before the groups, so none is expected.
    longString.i(kMagic).i(9).i(1).i(2000000);
    Build hugeHits;
    hugeHits.i(kMagic).i(9).i(0).i(2);
    group(hugeHits, 9, 1, 0.5f, 500, 100, false, {5, 6, 7, 8}, {});
    group(hugeHits, 9, 2, 0.5f, 500, 100, false, {}, {});
    // Second record: replace its hit count (after analysed) by a count above the limit.
    const size_t countAt = hugeHits.b.size() - 16;
    // Writes the count lowest byte first, as the archive stores it. For 1 << 60 the first seven
    // bytes are 0 and the last is 0x10.
    for (int k = 0; k < 8; ++k) hugeHits.b[countAt + size_t(k)] = uint8_t((uint64_t(1) << 60) >> (8 * k));
    Build manyHits;  // a count just at the limit with no hits behind it: the loop stops at once
    manyHits.i(kMagic).i(9).i(0).i(1);
    group(manyHits, 9, 1, 0.5f, 500, 100, false, {}, {});
    // This record is the only one, so dropping it leaves no group at all, whereas the case above
    // keeps its first.
    for (int k = 0; k < 8; ++k) manyHits.b[manyHits.b.size() - 16 + size_t(k)] = uint8_t(uint64_t(kMaxHits) >> (8 * k));
    Build manyEdits;
    manyEdits.i(kMagic).i(9).i(0).i(1);
    group(manyEdits, 9, 1, 0.5f, 500, 100, false, {}, {});
    // The edit count is the record's last slot. Eight bytes of 0xFF read as -1 when signed and as
    // the largest value when unsigned, and neither may be taken as a count.
    for (int k = 0; k < 8; ++k) manyEdits.b[manyEdits.b.size() - 8 + size_t(k)] = 0xFF;
    Build descending;
    descending.i(kMagic).i(9).i(0).i(2);
    group(descending, 9, 1, 0.5f, 500, 100, false, {5, 6, 7, 8}, {});
    // A record with hits out of order is dropped entirely, not cut back to its first hit; the
    // group before it remains.
    group(descending, 9, 2, 0.5f, 500, 100, false, {50, 40}, {});
    Build repeated;
    repeated.i(kMagic).i(9).i(0).i(1);
    // Positions must rise strictly, so two equal ones break the rule as well.
    group(repeated, 9, 1, 0.5f, 500, 100, false, {50, 50}, {});
    // Hit positions are onset samples of a source: none lies before its start or past the
    // longest source there can be, and the gain curve adds lengths to them.
    Build beforeStart;
    beforeStart.i(kMagic).i(9).i(0).i(2);
    group(beforeStart, 9, 1, 0.5f, 500, 100, false, {5, 6, 7, 8}, {});
    // The positions still ascend, so the order rule holds here and only the range rule can reject
    // the record.
    group(beforeStart, 9, 2, 0.5f, 500, 100, false, {INT64_MIN + 100, 40}, {});
    Build pastEnd;
    pastEnd.i(kMagic).i(9).i(0).i(2);
    // The limit itself is a valid position, which is why this group is kept and only the next one,
    // a single sample further, is dropped.
    group(pastEnd, 9, 1, 0.5f, 500, 100, false, {5, kMaxHitPosition}, {});
    group(pastEnd, 9, 2, 0.5f, 500, 100, false, {50, kMaxHitPosition + 1}, {});
    const Case cases[] = {
        {"string length above the limit", longString, 0},
        {"a hit before the source's start", beforeStart, 1},
        {"a hit past the longest source", pastEnd, 1},
        {"hit count above the limit", hugeHits, 1},
        {"hit count at the limit without hits", manyHits, 0},
        {"edit count without edits", manyEdits, 0},
        {"hits that descend", descending, 1},
        {"hits that repeat", repeated, 0},
    };
    for (const Case& c : cases) {
        Bytes t = c.archive.bytes();
        const Restored r = restore(t);
        EXPECT_FALSE(r.refused) << c.name;
        EXPECT_FALSE(r.complete) << c.name;
        EXPECT_EQ(r.model.groups.size(), c.groups) << c.name;
    }
}

// Unlike broken counts or hit orders, bad setting values do not end the restore: finite ones are
// moved to the nearest limit and the others replaced, and the archive still counts as complete.
TEST(Archive, ValuesAreLimitedAndNonFiniteFloatsTakeDefaults) {
    Build a;
    a.i(kMagic).i(9).i(0).i(1);
    a.i(12).s("").i(9);  // id and focus out of range
    const float nan = std::nanf("");
    a.f(nan).f(-45).f(INFINITY).f(12).f(10);
    a.f(-14).f(0.5f).f(5).f(11).f(20).f(4).f(nan).f(-1);
    a.i(0).f(nan).f(-INFINITY).i(0).i(0).i(0).i(0);
    a.i(1);  // phase switch
    a.i(4);
    // Writes one phase record with the given status, advance and first frequency. The group slot
    // has bit 33 set above the value 5, so only a reader that takes the low 32 bits gets 5. The
    // section count 9 is above the limit, while four frequency and q pairs follow.
    auto phase = [&](const char* id, int64_t status, float advance, float freq) {
        a.s(id).i(status).i(int64_t(1) << 33 | 5).f(advance).i(0).i(2).f(0.5f).i(1).i(1).f(1).i(9).f(freq).f(nan)
            .f(100).f(1).f(100).f(1).f(100).f(1);
    };
    phase("a", 7, 9000, 200);
    phase("b", -2, -3, nan);
    phase("c", 3, nan, 300);
    phase("d", 3, INFINITY, 300);
    // A switch that is off and an empty list close the archive with its bypass section.
    a.i(0).i(0);
    Bytes t = a.bytes();
    const Restored r = restore(t);
    ASSERT_TRUE(r.complete);
    const GroupRecord& g = r.model.groups.at(0);
    // The stored id 12 becomes 8 and the stored focus 9 becomes 4, the highest values allowed.
    EXPECT_EQ(g.id, 8);
    EXPECT_EQ(g.detection.focus, 4);
    // Comparing with default-constructed settings avoids repeating the default numbers here.
    EXPECT_EQ(g.detection.sensitivityDb, DetectionSettings{}.sensitivityDb);
    EXPECT_EQ(g.detection.retriggerMs, DetectionSettings{}.retriggerMs);
    EXPECT_EQ(g.level.fadeMs, LevelSettings{}.fadeMs);
    EXPECT_EQ(g.level.holdMs, LevelSettings{}.holdMs);
    EXPECT_EQ(g.level.recoveryMs, LevelSettings{}.recoveryMs);
    // Expected results in the order the records were written. Status 7 becomes 3 and -2 becomes 0;
    // advance 9000 becomes 8192 and -3 becomes 0. An infinite advance becomes 0 and not 8192,
    // because it is replaced rather than limited.
    struct Case {
        int32_t status;
        float advance;
        float freq;
    } want[] = {{3, 8192, 200}, {0, 0, 1000}, {3, 0, 300}, {3, 0, 300}};
    ASSERT_EQ(r.model.phases.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const KitTrackPhase& p = r.model.phases[i].phase;
        EXPECT_EQ(p.status, want[i].status) << i;
        EXPECT_EQ(p.advance, want[i].advance) << i;
        EXPECT_EQ(p.sections[0].frequency, want[i].freq) << i;
        // The q written for the first section is NaN, so 0.7 is the replacement value.
        EXPECT_EQ(p.sections[0].q, 0.7f) << i;
        EXPECT_EQ(p.sectionCount, 4) << i;
        EXPECT_EQ(p.group, 5) << "low 32 bits";
    }
}

// The limits hit the very first write, the third slot (bytes 16 to 23) and a place further into
// the body.
TEST(Archive, AFailedWriteStopsWritingAndReportsFalse) {
    for (int64_t at : {0, 20, 200}) {
        Bytes a;
        a.failWritesFrom = at;
        EXPECT_FALSE(store(sampleModel(), a)) << at;
        // An upper bound rather than equality, because a limit such as 20 can fall inside a slot.
        EXPECT_LE(int64_t(a.data.size()), at) << at;
    }
}

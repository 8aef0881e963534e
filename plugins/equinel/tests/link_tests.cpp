// The link block: mapping and removal with the last holder, ids, the channel search, claims
// and releases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <thread>

#include "test_block.h"

using namespace equinel;
using namespace equinel::testing;

namespace {

// Gives -1 when no object has the name, which differs from 0 for an empty one. Its own descriptor
// takes no lock, so looking at the size does not count as holding the object.
off_t ObjectSize(const char* name) {
    const int fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0) return -1;
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    return st.st_size;
}

void Precreate(const char* name, off_t size, mode_t mode) {
    const int fd = shm_open(name, O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // The mode given to shm_open is cut by the umask: with 022, 0606 would arrive as 0604. Setting
    // it afterwards gives exactly the bits the case asks for.
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

// OpenBlock adapts an object that is too small and leaves a larger one at its size. One whose mode
// lets group or others in is not used at all; the caller then gets the block of this process, so
// the pointer is valid either way.
TEST(LinkBlock, ObjectsAreMappedAtTheirSizeGrownWhenSmallAndRefusedWhenOthersCanOpenThem) {
    struct Case {
        const char* what;
        off_t existing;  // -1: no object yet
        mode_t mode;
        bool shared;
        // Checked after opening and, for a refused object, again after letting go: neither step
        // may resize or remove it.
        off_t sizeAfter;
    };
    const Case cases[] = {
        {"fresh", -1, 0600, true, off_t(kBlockBytes)},
        {"larger", off_t(kBlockBytes) + 65536, 0600, true, off_t(kBlockBytes) + 65536},
        {"smaller", 1000, 0600, true, off_t(kBlockBytes)},
        {"empty", 0, 0600, true, off_t(kBlockBytes)},
        {"group-readable", off_t(kBlockBytes), 0640, false, off_t(kBlockBytes)},
        {"world-writable", off_t(kBlockBytes), 0606, false, off_t(kBlockBytes)},
    };
    for (const Case& c : cases) {
        PrivateName name(c.what);
        if (c.existing >= 0) Precreate(name.c_str(), c.existing, c.mode);
        detail::OpenResult r = detail::OpenBlock(name.c_str());
        EXPECT_EQ(r.shared, c.shared) << c.what << ": " << r.reason;
        EXPECT_EQ(ObjectSize(name.c_str()), c.sizeAfter) << c.what;
        ASSERT_NE(r.block, nullptr) << c.what;
        if (!c.shared) {
            EXPECT_EQ(r.block, &detail::FallbackBlock()) << c.what;
            EXPECT_FALSE(r.reason.empty()) << c.what;
            // A refused object is not ours to remove.
            detail::LetGo(r);
            EXPECT_EQ(ObjectSize(name.c_str()), c.sizeAfter) << c.what;
            // Also skips the munmap below, which would take away the fallback block, memory that
            // later callers in this process still use.
            continue;
        }
        if (c.existing < 0) {
            for (int ch = 0; ch < kChannels; ++ch) EXPECT_EQ(Load(r.block->channels[ch].senderId), 0u) << ch;
            // On an empty block the lowest channel is free, so an unknown id is sent to channel 0.
            EXPECT_EQ(FindSenderChannel(*r.block, 42, LinkNowMs(), -1), 0) << c.what;
        }
        detail::LetGo(r);
        // LetGo gives up the hold but leaves the memory mapped, so unmapping is a separate step.
        // It uses the size of the block even when the object is larger.
        munmap(r.block, kBlockBytes);
    }
}

// Holders come and go; the object lasts exactly as long as one holds it, and a holder whose
// name was meanwhile given to a newer object leaves that one alone.
TEST(LinkBlock, TheObjectGoesWithItsLastHolderAndOnlyItself) {
    PrivateName name("holders");
    detail::OpenResult a = detail::OpenBlock(name.c_str());
    detail::OpenResult b = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(a.shared && b.shared) << a.reason << b.reason;
    // A mark to recognise this object by: whoever opens the name later and reads 77 has the same
    // object, and whoever reads 0 has a new one.
    Store(a.block->channels[3].senderId, uint64_t(77));
    detail::LetGo(a);
    ASSERT_EQ(ObjectSize(name.c_str()), off_t(kBlockBytes)) << "removed while another still holds it";
    detail::OpenResult c = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(c.shared) << c.reason;
    EXPECT_EQ(Load(c.block->channels[3].senderId), 77u) << "a newcomer meets another object";
    detail::LetGo(b);
    detail::LetGo(c);
    EXPECT_EQ(ObjectSize(name.c_str()), -1) << "the last holder left the object behind";

    detail::OpenResult fresh = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(fresh.shared) << fresh.reason;
    EXPECT_EQ(Load(fresh.block->channels[3].senderId), 0u) << "after the last holder, a new object starts empty";
    // Takes the name away while `fresh` still holds its object, which lives on without one. The
    // next open therefore creates a second object under the same name.
    shm_unlink(name.c_str());
    detail::OpenResult newer = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(newer.shared) << newer.reason;
    Store(newer.block->channels[3].senderId, uint64_t(78));
    // As far as its own object goes, `fresh` is the last holder. Before removing by name it must
    // find out that the name now leads to another object.
    detail::LetGo(fresh);
    ASSERT_EQ(ObjectSize(name.c_str()), off_t(kBlockBytes)) << "the holder of an unlinked object removed the newer one";
    // A forked child shares the parent's hold; its end is not the parent's.
    const pid_t child = fork();
    if (child == 0) {
        // The child inherited the descriptor, and with it the same open file and any flock on it,
        // so letting go here must not act for the parent.
        detail::LetGo(newer);
        // Ends the child without destructors or exit handlers, which would otherwise run a second
        // time for the objects and the test run copied from the parent.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waits until the child has finished, so that the size is read after its LetGo and not before.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(ObjectSize(name.c_str()), off_t(kBlockBytes)) << "a forked child removed its parent's object";
    detail::LetGo(newer);
    EXPECT_EQ(ObjectSize(name.c_str()), -1);
    // Every successful open made a mapping of its own, and those outlive LetGo, so all five are
    // removed here.
    for (LinkBlock* p : {a.block, b.block, c.block, fresh.block, newer.block}) munmap(p, kBlockBytes);
}

// Descriptors of this process open on the object `name`.
int OpenHere(const std::string& name) {
    int n = 0;
    // On Linux each open descriptor appears here as a link to its file, and shared memory objects
    // as files under /dev/shm.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code keeps a descriptor that closes during the walk from throwing; it just
        // gives an empty path. The link of an unlinked object ends in " (deleted)", so it no
        // longer counts.
        if (std::filesystem::read_symlink(e.path(), ec).string() == "/dev/shm" + name) ++n;
    }
    return n;
}

// An opener that meets the last holder in the middle of removing the object waits for it and
// then maps a new object under the name, never the removed one.
TEST(LinkBlock, AnOpenerMeetingTheRemovalOfTheObjectMapsTheNewOne) {
    PrivateName name("removal");
    const int last = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(last, 0);
    ASSERT_EQ(ftruncate(last, off_t(kBlockBytes)), 0);
    // The test plays the last holder by hand. A flock belongs to the open file, not to the
    // process, so the opener thread is kept out although it runs in this same process.
    ASSERT_EQ(flock(last, LOCK_EX), 0);
    detail::OpenResult opened;
    std::thread opener([&] { opened = detail::OpenBlock(name.c_str()); });
    // The opener has the old object open and waits for its lock.
    for (int i = 0; i < 1000 && OpenHere(name.name) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One descriptor is `last` and the other the opener's. The loop above gives up after 1000
    // waits of 10 ms. This is not an ASSERT, because leaving the test with the thread still
    // running would end the whole process.
    EXPECT_EQ(OpenHere(name.name), 2) << "the opener never opened the object";
    struct stat old {};
    fstat(last, &old);
    // The name goes first and the close then drops the lock. In the reverse order the opener could
    // get the lock while the name still led to the old object, and would rightly keep it.
    shm_unlink(name.c_str());
    close(last);
    // `opened` is written by the thread and may be read only after this.
    opener.join();
    ASSERT_TRUE(opened.shared) << opened.reason;
    struct stat mapped {}, named {};
    ASSERT_EQ(fstat(opened.fd, &mapped), 0);
    ASSERT_EQ(stat(("/dev/shm" + name.name).c_str(), &named), 0) << "no object under the name";
    EXPECT_NE(mapped.st_ino, old.st_ino) << "the opener kept the removed object";
    // Equal inode numbers mean that the mapped object is the one a later process will find under
    // the name.
    EXPECT_EQ(mapped.st_ino, named.st_ino);
    detail::LetGo(opened);
    munmap(opened.block, kBlockBytes);
}

TEST(LinkBlock, TwoMappingsOfOneObjectSeeTheSameBytes) {
    PrivateName name("twice");
    detail::OpenResult a = detail::OpenBlock(name.c_str());
    detail::OpenResult b = detail::OpenBlock(name.c_str());
    ASSERT_TRUE(a.shared && b.shared);
    // Different addresses make sure that the next checks compare two mappings and not one pointer
    // with itself.
    ASSERT_NE(a.block, b.block);
    EXPECT_TRUE(ClaimChannel(*a.block, 7, 1234, 5000));
    // The heartbeat is 10 ms older than the claim time of 5000, so the holder counts as live and
    // the claim through the other mapping must fail.
    Store(a.block->channels[7].senderBeatMs, int64_t(4990));
    EXPECT_EQ(Load(b.block->channels[7].senderId), 1234u);
    EXPECT_FALSE(ClaimChannel(*b.block, 7, 99, 5000));
    detail::LetGo(a);
    detail::LetGo(b);
    munmap(a.block, kBlockBytes);
    munmap(b.block, kBlockBytes);
}

// An id of 0 marks a free channel, so an instance with that id could not hold one, and two
// instances with equal ids would each take the other's claim for their own.
TEST(LinkBlock, InstanceIdsAreNeverZeroAndDoNotRepeat) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t id = NewInstanceId();
        EXPECT_NE(id, 0u);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

// The order of preference is the current channel if it still carries the own id, then the lowest
// other channel with that id, then the lowest one that is free or stale. The own id on 5 therefore
// wins although 0 to 4 are free.
TEST(LinkBlock, TheSenderSearchKeepsItsChannelThenTakesTheLowestFreeOrStaleOne) {
    const int64_t now = 1'000'000;
    struct Holder {
        int ch;
        uint64_t id;
        int64_t age;  // ms since its heartbeat
    };
    struct Case {
        const char* what;
        std::vector<Holder> holders;
        // The channel the sender believes it holds, or -1 for none. It counts only if the block
        // agrees: with current 2 and the own id on 5, the answer is 5.
        int current;
        int expected;
    };
    std::vector<Holder> all16;
    for (int i = 0; i < 16; ++i) all16.push_back({i, uint64_t(100 + i), 10});
    std::vector<Holder> all16ButOneStale = all16;
    // Channel 9 is the only way in, so the answer shows on which side of the limit its age falls:
    // 5000 ms gives 9 and 4999 ms gives -1.
    all16ButOneStale[9].age = 5000;
    std::vector<Holder> all16ButOneNearlyStale = all16;
    all16ButOneNearlyStale[9].age = 4999;
    const Case cases[] = {
        {"fresh block", {}, -1, 0},
        {"own current channel", {{0, 7, 10}, {3, 1, 10}}, 3, 3},
        {"own id elsewhere", {{5, 1, 10}}, 2, 5},
        {"lowest own id", {{5, 1, 10}, {8, 1, 10}}, -1, 5},
        {"first free", {{0, 7, 10}, {1, 8, 10}}, -1, 2},
        {"all taken", all16, -1, -1},
        {"stale after 5 s", all16ButOneStale, -1, 9},
        {"alive at 4999 ms", all16ButOneNearlyStale, -1, -1},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        for (const Holder& h : c.holders) {
            Store(block->channels[h.ch].senderId, h.id);
            Store(block->channels[h.ch].senderBeatMs, now - h.age);
        }
        // The searching instance has id 1; the other ids in the table belong to strangers.
        EXPECT_EQ(FindSenderChannel(*block, 1, now, c.current), c.expected) << c.what;
    }
}

TEST(LinkBlock, ClaimsSucceedOnFreeOwnOrStaleChannelsOnly) {
    const int64_t now = 1'000'000;
    struct Case {
        const char* what;
        uint64_t holder;
        int64_t age;
        bool claimed;
    };
    const Case cases[] = {
        {"free", 0, 0, true},
        {"own", 1, 10, true},
        {"live other", 2, 4999, false},
        {"stale other", 2, 5000, true},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        Store(block->channels[4].senderId, c.holder);
        Store(block->channels[4].senderBeatMs, now - c.age);
        // A count that no claim would set by itself, so it shows whether the history was kept or
        // restarted.
        Store(block->channels[4].historyCount, uint64_t(77));
        EXPECT_EQ(ClaimChannel(*block, 4, 1, now), c.claimed) << c.what;
        // A refused claim must leave the holder's id as it was.
        EXPECT_EQ(Load(block->channels[4].senderId), c.claimed ? 1u : c.holder) << c.what;
        // A take-over restarts the history; holding on keeps it.
        const uint64_t history = c.claimed && c.holder != 1 ? 0u : 77u;
        EXPECT_EQ(Load(block->channels[4].historyCount), history) << c.what;
    }
}

// Being alive and being stale are separate questions with a gap between them: below 750 ms a beat
// is alive, from 5000 ms on it is stale, and in between it is neither. A beat ahead of the clock
// also falls into neither group.
TEST(LinkBlock, AHeartbeatFromTheFarPastIsStaleAndOneFromTheFutureIsNeitherStaleNorAlive) {
    const int64_t now = 1'000'000;
    // The extremes test the arithmetic: `now` minus the smallest value does not fit into an
    // int64_t, so a plain subtraction would overflow, and the beat could pass for a future one.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        int64_t beat;
        bool alive, stale;
    };
    const Case cases[] = {
        {"just now", now, true, false},
        {"749 ms ago", now - 749, true, false},
        {"750 ms ago", now - 750, false, false},
        {"5 s ago", now - 5000, false, true},
        {"the earliest time there is", kMin, false, true},
        {"1 ms ahead", now + 1, false, false},
        {"the latest time there is", kMax, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BeatYoungerThan(c.beat, now, kAliveMs), c.alive) << c.what;
        EXPECT_EQ(BeatAtLeast(c.beat, now, kStaleSenderMs), c.stale) << c.what;
        auto block = FreshBlock();
        for (int i = 0; i < kChannels; ++i) {
            Store(block->channels[i].senderId, uint64_t(100 + i));
            // Every channel gets a live stranger first, so the search can succeed only through
            // channel 6, whose beat is replaced next.
            Store(block->channels[i].senderBeatMs, now - 10);
        }
        Store(block->channels[6].senderBeatMs, c.beat);
        // The search has to come before the claim: once the claim succeeds, channel 6 carries the
        // searching id and would be found for that reason.
        EXPECT_EQ(FindSenderChannel(*block, 1, now, -1), c.stale ? 6 : -1) << c.what;
        EXPECT_EQ(ClaimChannel(*block, 6, 1, now), c.stale) << c.what;
    }
}

// One channel has a sender half and a receiver half, each with its own id. A release compares each
// id separately and clears just the matching half, so an instance cannot throw out its partner.
TEST(LinkBlock, ReleasingFreesOnlyTheInstancesOwnIds) {
    struct Case {
        const char* what;
        uint64_t sender, receiver;
        bool senderFreed, receiverFreed;
    };
    const Case cases[] = {
        {"own sender", 1, 2, true, false},
        {"own receiver", 2, 1, false, true},
        {"both own", 1, 1, true, true},
        {"neither", 2, 3, false, false},
    };
    for (const Case& c : cases) {
        auto block = FreshBlock();
        LinkChannel& ch = block->channels[6];
        Store(ch.senderId, c.sender);
        Store(ch.senderBeatMs, int64_t(99));
        Store(ch.momentaryMeanSquare, 0.5);
        Store(ch.generation, int64_t(4));
        Store(ch.trackKey, uint64_t(8));
        Store(ch.historyCount, uint64_t(300));
        Store(ch.receiverId, c.receiver);
        Store(ch.receiverBeatMs, int64_t(98));
        Store(ch.receiverGainDb, 3.5);
        // Releases for id 1; the cases place that id in either half, in both or in neither.
        ReleaseChannel(*block, 6, 1);
        EXPECT_EQ(Load(ch.senderId), c.senderFreed ? 0u : c.sender) << c.what;
        EXPECT_EQ(Load(ch.senderBeatMs), c.senderFreed ? 0 : 99) << c.what;
        EXPECT_EQ(Load(ch.momentaryMeanSquare), c.senderFreed ? 0.0 : 0.5) << c.what;
        EXPECT_EQ(Load(ch.trackKey), c.senderFreed ? 0u : 8u) << c.what;
        EXPECT_EQ(Load(ch.historyCount), c.senderFreed ? 0u : 300u) << c.what;
        // The generation survives the release of the sender. Receivers compare it with the last
        // value they saw, so a return to 0 would look like a transport start.
        EXPECT_EQ(Load(ch.generation), 4) << c.what;
        EXPECT_EQ(Load(ch.receiverId), c.receiverFreed ? 0u : c.receiver) << c.what;
        EXPECT_EQ(Load(ch.receiverBeatMs), c.receiverFreed ? 0 : 98) << c.what;
        // The published gain stays even when the receiver is freed, so a reader has to go by
        // receiverId to know whether it still applies.
        EXPECT_EQ(Load(ch.receiverGainDb), 3.5) << c.what;
    }
}

}  // namespace

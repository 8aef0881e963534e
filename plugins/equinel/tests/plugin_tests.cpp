// The plug-in object in this process: parameters, linking two instances, readouts and the
// editor snapshot, claims freed on destruction, and a process whose shared memory is refused.
// The program carries the twin's block name with a tag of its own process (unlinked at exit);
// with EQUINEL_TEST_REFUSE=1 it first creates that object open to others, so it is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "KVEquinel.h"
#include "kv/testhost.h"

using kv::testhost::Host;
using kv::testhost::Instance;

namespace {

bool Refusing() {
    const char* v = std::getenv("EQUINEL_TEST_REFUSE");
    return v && *v == '1';
}

// Runs before any test maps the block.
struct PrivateTag {
    std::string object;
    PrivateTag() {
        const std::string tag = "plugin-tests-" + std::to_string(getpid());
        setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1);
        object = "/KVEquinel.twin." + tag;
        shm_unlink(object.c_str());
        if (Refusing()) {
            const int fd = shm_open(object.c_str(), O_CREAT | O_RDWR, 0600);
            if (fd >= 0) {
                fchmod(fd, 0644);
                close(fd);
            }
        }
    }
    ~PrivateTag() { shm_unlink(object.c_str()); }
} gTag;

double gSteady = 100;
double TestSteady() { return gSteady; }

struct Plug {
    std::unique_ptr<Instance> inst;
    KVEquinel* plug = nullptr;
};

class EquinelPlugin : public ::testing::Test {
protected:
    Host host;
    Plug Make(bool receive, int channel, const std::string& track, int block = 480) {
        std::string error;
        Plug p;
        p.inst = host.createInProcess(equinel::createFactory(), "", error);
        EXPECT_TRUE(p.inst) << error;
        if (!p.inst) return p;
        EXPECT_TRUE(p.inst->setup(48000, block, 2, 2, true, &error)) << error;
        p.plug = static_cast<KVEquinel*>(static_cast<iplug::IPlugVST3*>(p.inst->component()));
        p.plug->steadyClock = &TestSteady;
        p.inst->setChannelContext(track, 0xFF000000);
        p.inst->setParam(equinel::kParamMode, receive ? 1.0 : 0.0);
        p.inst->setParam(equinel::kParamChannel, channel / 16.0);
        return p;
    }
    // Runs every plug-in one block of `amplitude` x noise per turn (the receiver gets the
    // sender's signal scaled by `chain`), idling every 50 ms of audio.
    void Run(std::vector<Plug*> plugs, double seconds, double chain = 0.5) {
        const int block = 480;
        for (int b = 0; b < int(seconds * 100); ++b) {
            std::vector<double> x(block), y(block);
            for (int i = 0; i < block; ++i) {
                const double t = (pos + i) / 48000.0;
                const double level = 0.2 * (1.2 + std::sin(2 * M_PI * t / 1.3));
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                x[size_t(i)] = level * (double(seed >> 11) / double(1ull << 53) - 0.5);
                y[size_t(i)] = chain * x[size_t(i)];
            }
            for (Plug* p : plugs) {
                const bool rx = p->inst->paramPlain(equinel::kParamMode) > 0.5;
                const std::vector<double>& in = rx ? y : x;
                std::vector<double> o0(block), o1(block);
                p->inst->process({in.data(), in.data()}, {o0.data(), o1.data()}, block);
            }
            pos += block;
            if (b % 5 == 0) {
                gSteady += 0.26;
                host.idle();
            }
        }
    }
    int64_t pos = 0;
    uint64_t seed = 1;
};

TEST_F(EquinelPlugin, TheSevenParametersShowTheirTextsAndOnlyMatchAndChainAreAutomatable) {
    Plug p = Make(false, 0, "");
    const auto params = p.inst->params();
    ASSERT_EQ(params.size(), 8u);  // and the host's bypass
    const char* names[] = {"Mode", "Link channel", "Measure", "Response", "Range", "Match", "Chain"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(params[size_t(i)].title, names[i]);
        const bool automatable = params[size_t(i)].flags & Steinberg::Vst::ParameterInfo::kCanAutomate;
        EXPECT_EQ(automatable, i >= 5) << names[i];
    }
    EXPECT_EQ(p.inst->paramText(1, 0.0), "Auto");
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(p.inst->paramText(1, n / 16.0), std::to_string(n));
    EXPECT_EQ(p.inst->paramText(0, 1.0), "Receive");
    EXPECT_EQ(p.inst->paramText(2, 0.5), "Short-term 3 s");
    EXPECT_NEAR(p.inst->paramPlain(3), 0.05, 1e-12);
    EXPECT_EQ(p.inst->paramPlain(4), 24);
}

TEST_F(EquinelPlugin, TrackKeysAreEqualForEqualNamesAndZeroWithoutAName) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {{"Vocals", "Vocals", true}, {"Vocals", "vocals", false}, {"Bass", "Bass ", false}};
    for (const Case& c : cases) {
        EXPECT_NE(equinel::TrackKey(c.a), 0u);
        EXPECT_EQ(equinel::TrackKey(c.a) == equinel::TrackKey(c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_EQ(equinel::TrackKey(""), 0u);
    // FNV-1a from the project's start value, one byte.
    EXPECT_EQ(equinel::TrackKey("a"), (0x14650FB0739D0383ull ^ 0x61u) * 0x100000001B3ull);
}

TEST_F(EquinelPlugin, TwoInstancesOnOneTrackNameLinkAndMatchWithoutAllocatingOrLocking) {
    Plug tx = Make(false, 0, "Lead");
    Plug rx = Make(true, 0, "Lead");
    Run({&tx, &rx}, 1.5);
    EXPECT_EQ(rx.plug->Pairer().pairedBy, 1);
    EXPECT_EQ(rx.plug->Pairer().channel, tx.plug->GetEngine().channel);
    const equinel::ui::DisplayData d = rx.plug->Snapshot(equinel::LinkNowMs());
    EXPECT_EQ(d.linkState, 1);
    EXPECT_EQ(d.pairedBy, 1);
    EXPECT_NEAR(d.gainDb, 20 * std::log10(2.0), 0.1);
    EXPECT_NEAR(d.outputLufs, d.senderLufs, 0.15);
    const equinel::ui::DisplayData s = tx.plug->Snapshot(equinel::LinkNowMs());
    EXPECT_EQ(s.linkState, 1);
    EXPECT_NEAR(s.receiverGainDb, d.gainDb, 0.1);
    EXPECT_EQ(s.hostOnly, Refusing());
    if (kv::testhost::AllocationProbe::installed()) {
        EXPECT_EQ(tx.inst->processAllocations(), 0u);
        EXPECT_EQ(rx.inst->processAllocations(), 0u);
        EXPECT_EQ(tx.inst->processLocks(), 0u);
        EXPECT_EQ(rx.inst->processLocks(), 0u);
    }
}

TEST_F(EquinelPlugin, ASnapshotOfAnOldBlockShowsNoLoudnessButKeepsTheGain) {
    Plug tx = Make(false, 0, "Keys");
    Plug rx = Make(true, 0, "Keys");
    Run({&tx, &rx}, 1.5);
    const int64_t now = equinel::LinkNowMs();
    const equinel::ui::DisplayData fresh = rx.plug->Snapshot(now);
    const equinel::ui::DisplayData old = rx.plug->Snapshot(now + 800);
    EXPECT_TRUE(std::isfinite(fresh.inputLufs));
    EXPECT_FALSE(std::isfinite(old.inputLufs));
    EXPECT_FALSE(std::isfinite(old.outputLufs));
    EXPECT_FALSE(old.dryAvailable);
    EXPECT_EQ(old.gainDb, fresh.gainDb);
    EXPECT_EQ(old.linkState, 2);  // the sender is as old
    const equinel::ui::DisplayData sender = tx.plug->Snapshot(now + 800);
    EXPECT_FALSE(std::isfinite(sender.momentaryLufs));
    EXPECT_TRUE(std::isfinite(sender.integratedLufs));
}

TEST_F(EquinelPlugin, FixedChannelsAreShownCountedFromOneAndATakenOneIsReported) {
    Plug a = Make(false, 16, "");
    Plug b = Make(false, 16, "");
    Run({&a, &b}, 0.1);
    EXPECT_EQ(a.plug->GetEngine().channel, 15);
    const equinel::ui::DisplayData da = a.plug->Snapshot(equinel::LinkNowMs());
    const equinel::ui::DisplayData db = b.plug->Snapshot(equinel::LinkNowMs());
    EXPECT_EQ(da.shownChannel, 16);
    EXPECT_EQ(da.linkState, 0);
    EXPECT_EQ(db.shownChannel, 16);
    EXPECT_EQ(db.linkState, 3);
}

TEST_F(EquinelPlugin, DestroyingAnInstanceFreesItsClaimsAndNoOneElses) {
    Plug tx = Make(false, 3, "");
    Plug rx = Make(true, 3, "");
    Plug other = Make(false, 4, "");
    Run({&tx, &rx, &other}, 0.2);
    equinel::LinkBlock& block = equinel::GetLinkBlock();
    ASSERT_EQ(equinel::Load(block.channels[2].senderId), tx.plug->Id());
    ASSERT_EQ(equinel::Load(block.channels[2].receiverId), rx.plug->Id());
    const uint64_t otherId = other.plug->Id();
    rx.inst.reset();
    EXPECT_EQ(equinel::Load(block.channels[2].receiverId), 0u);
    EXPECT_EQ(equinel::Load(block.channels[2].senderId), tx.plug->Id());
    tx.inst.reset();
    EXPECT_EQ(equinel::Load(block.channels[2].senderId), 0u);
    EXPECT_EQ(equinel::Load(block.channels[3].senderId), otherId);
}

TEST_F(EquinelPlugin, WithSharedMemoryRefusedTheBlockIsHostOnlyAndStillLinks) {
    if (!Refusing()) GTEST_SKIP() << "runs as equinel.host_only_link (EQUINEL_TEST_REFUSE=1)";
    EXPECT_FALSE(equinel::LinkBlockIsShared());
    Plug tx = Make(false, 0, "Pad");
    Plug rx = Make(true, 0, "Pad");
    Run({&tx, &rx}, 1.0);
    const equinel::ui::DisplayData d = rx.plug->Snapshot(equinel::LinkNowMs());
    EXPECT_TRUE(d.hostOnly);
    EXPECT_EQ(d.linkState, 1);
    EXPECT_EQ(d.pairedBy, 1);
}

}  // namespace

// The plug-in object in this process: parameters, linking two instances, readouts and the
// editor snapshot, claims freed on destruction, and a process whose shared memory is refused.
// The program carries the twin's block name with a tag of its own process (unlinked at exit).
// For the refusal it runs its cases again in a private mount namespace whose /dev/shm is an
// empty read-only tmpfs, where no shared object can be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KVEquinel.h"
#include "kv/testhost.h"

using kv::testhost::Host;
using kv::testhost::Instance;

namespace {

// Set in the copy of this program that runs with shared memory refused.
constexpr const char* kRefusedMark = "EQUINEL_TEST_SHM_REFUSED";
bool Refusing() {
    const char* v = std::getenv(kRefusedMark);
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
    }
    ~PrivateTag() { shm_unlink(object.c_str()); }
} gTag;

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Output {
    int code = -1;
    std::string text;  // standard output and error
};
Output Shell(const std::string& command) {
    Output o;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return o;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.text.append(buf, n);
    const int status = pclose(p);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// The command prefix that runs a shell command in a private mount namespace whose /dev/shm
// is an empty read-only tmpfs: as a mapped root of a new user namespace, else (root without
// user namespaces) with the own privileges. Empty, with the reason, when neither can be made.
const std::string kReadOnlyShm = "mount -t tmpfs -o ro,mode=0555 kv-refused /dev/shm";
std::string RefusingNamespace(std::string& why) {
    for (const std::string unshare : {"unshare --map-root-user --mount", "unshare --mount"}) {
        const Output probe = Shell(unshare + " sh -c " + Quoted(kReadOnlyShm));
        if (probe.code == 0) return unshare;
        why += "`" + unshare + "`: " + probe.text;
    }
    why = "no private mount namespace with a read-only /dev/shm can be made here (" + why + ")";
    return {};
}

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

// A host that loaded the bundle (plugin-validate, run on the twin) and ended takes the object
// with it, unless another process still holds it.
TEST_F(EquinelPlugin, AnEndingHostLeavesTheObjectOnlyWhileAnotherHoldsIt) {
    if (Refusing()) GTEST_SKIP() << "needs shared memory";
    const std::string validate = std::string(KV_BINARY_DIR) + "/bin/plugin-validate";
    const std::string twin = std::string(KV_BINARY_DIR) + "/testplugins/KV Equinel.vst3";
    for (const bool held : {false, true}) {
        const std::string tag = "host-ends-" + std::to_string(getpid()) + (held ? "-held" : "");
        const std::string object = "/KVEquinel.twin." + tag;
        equinel::detail::OpenResult mine;
        if (held) mine = equinel::detail::OpenBlock(object.c_str());
        ASSERT_EQ(mine.shared, held) << mine.reason;
        const Output host = Shell("KV_EQUINEL_TWIN_TAG=" + tag + " " + Quoted(validate) + " " + Quoted(twin));
        EXPECT_EQ(host.code, 0) << host.text;
        struct stat st {};
        EXPECT_EQ(stat(("/dev/shm" + object).c_str(), &st) == 0, held) << (held ? "gone" : "left") << ": " << object;
        if (held) {
            equinel::detail::LetGo(mine);
            munmap(mine.block, equinel::kBlockBytes);
        }
        shm_unlink(object.c_str());
    }
}

TEST_F(EquinelPlugin, WithSharedMemoryRefusedTheBlockIsHostOnlyAndStillLinks) {
    if (!Refusing()) {
        // Every case of the plug-in object again, in a copy of this program that cannot
        // make the shared object.
        std::string why;
        const std::string unshare = RefusingNamespace(why);
        if (unshare.empty()) GTEST_SKIP() << why;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const Output copy = Shell(unshare + " sh -c " +
                                  Quoted(kReadOnlyShm + " && " + kRefusedMark + "=1 exec \"$0\" --gtest_filter=EquinelPlugin.*") +
                                  " " + Quoted(self));
        // The copy's own skip lines (cases that need shared memory) must not read as this
        // test's skip to CTest.
        std::string text = copy.text;
        for (size_t at; (at = text.find("[  SKIPPED ]")) != std::string::npos;) text.replace(at, 12, "[  skipped ]");
        EXPECT_EQ(copy.code, 0) << text;
        EXPECT_NE(text.find("[       OK ] EquinelPlugin.WithSharedMemoryRefusedTheBlockIsHostOnlyAndStillLinks"),
                  std::string::npos)
            << text;
        return;
    }
    struct statvfs shm {};
    ASSERT_EQ(statvfs("/dev/shm", &shm), 0);
    ASSERT_TRUE(shm.f_flag & ST_RDONLY) << "/dev/shm is writable in the refusing copy";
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

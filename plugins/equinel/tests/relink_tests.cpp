// The process link over a process's life: a process whose first open met the exclusive lock
// of a host that was just removing the object links once the object can be had, its audio
// thread moving over between two blocks with every claim; and a module that a host unloads
// and loads again leaves neither its link record nor its mapping behind. The program carries
// the twin's block name with a tag of its own process; nothing else in it opens the link.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KVEquinel.h"
#include "kv/testhost.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using kv::testhost::Host;
using kv::testhost::Instance;

namespace {

// Runs before anything maps the block.
struct PrivateTag {
    std::string object;
    PrivateTag() {
        const std::string tag = "relink-tests-" + std::to_string(getpid());
        setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1);
        object = "/KVEquinel.twin." + tag;
        shm_unlink(object.c_str());
    }
    ~PrivateTag() { shm_unlink(object.c_str()); }
} gTag;

double gSteady = 100;
double TestSteady() { return gSteady; }

struct Plug {
    std::unique_ptr<Instance> inst;
    KVEquinel* plug = nullptr;
    bool receive = false;
};

// How often this process maps the block object.
int Mappings() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/dev/shm" + gTag.object) != std::string::npos) ++n;
    return n;
}

TEST(Relink, AProcessThatStartedHostOnlyLinksOnceTheObjectCanBeHadAndMovesItsClaims) {
    // The last user of an object holds it exclusively while it removes it; an opener that
    // meets that lock for a second takes the process's own block.
    const int closing = shm_open(gTag.object.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(closing, 0);
    ASSERT_EQ(ftruncate(closing, off_t(equinel::kBlockBytes)), 0);
    ASSERT_EQ(flock(closing, LOCK_EX), 0);

    Host host;
    const auto make = [&](bool receive, int channel, const std::string& track) {
        std::string error;
        Plug p;
        p.receive = receive;
        p.inst = host.createInProcess(equinel::createFactory(), "", error);
        EXPECT_TRUE(p.inst) << error;
        if (!p.inst) return p;
        EXPECT_TRUE(p.inst->setup(48000, 480, 2, 2, true, &error)) << error;
        p.plug = static_cast<KVEquinel*>(static_cast<iplug::IPlugVST3*>(p.inst->component()));
        p.plug->steadyClock = &TestSteady;
        p.inst->setChannelContext(track, 0xFF000000);
        p.inst->setParam(equinel::kParamMode, receive ? 1.0 : 0.0);
        p.inst->setParam(equinel::kParamChannel, channel / 16.0);
        return p;
    };
    // One pair on a fixed channel, one paired by its track name.
    Plug fixedTx = make(false, 4, ""), fixedRx = make(true, 4, "");
    Plug autoTx = make(false, 0, "Lead"), autoRx = make(true, 0, "Lead");
    ASSERT_TRUE(fixedTx.plug && fixedRx.plug && autoTx.plug && autoRx.plug);
    ASSERT_FALSE(equinel::LinkBlockIsShared());
    std::vector<Plug*> plugs{&fixedTx, &fixedRx, &autoTx, &autoRx};

    // The host's audio thread runs blocks all along; the main thread idles every five of them.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        std::vector<double> x(480), y(480), o0(480), o1(480);
        uint64_t seed = 1;
        for (int64_t pos = 0; !stop.load(); pos += 480) {
            for (int i = 0; i < 480; ++i) {
                const double level = 0.2 * (1.2 + std::sin(2 * M_PI * double(pos + i) / 48000.0 / 1.3));
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                x[size_t(i)] = level * (double(seed >> 11) / double(1ull << 53) - 0.5);
                y[size_t(i)] = 0.5 * x[size_t(i)];
            }
            for (Plug* p : plugs) {
                const std::vector<double>& in = p->receive ? y : x;
                p->inst->process({in.data(), in.data()}, {o0.data(), o1.data()}, 480);
            }
            blocks.fetch_add(1);
        }
    });
    // Idles for `seconds` of audio.
    const auto run = [&](double seconds) {
        const int64_t end = blocks.load() + int64_t(seconds * 100);
        for (int64_t next = blocks.load() + 5; next <= end; next += 5) {
            while (blocks.load() < next) std::this_thread::yield();
            gSteady += 0.26;
            host.idle();
        }
    };
    run(1.5);
    const equinel::LinkBlock& local = equinel::detail::FallbackBlock();
    EXPECT_FALSE(equinel::LinkBlockIsShared()) << "the object was had while its last user removed it";
    EXPECT_EQ(equinel::Load(local.channels[3].senderId), fixedTx.plug->Id());
    EXPECT_EQ(equinel::Load(local.channels[3].receiverId), fixedRx.plug->Id());
    EXPECT_TRUE(fixedRx.plug->Snapshot(equinel::LinkNowMs()).hostOnly);

    // That host ends: the name goes, then its hold.
    ASSERT_EQ(shm_unlink(gTag.object.c_str()), 0);
    close(closing);
    run(2.0);
    stop.store(true);
    audio.join();

    EXPECT_TRUE(equinel::LinkBlockIsShared());
    for (int ch = 0; ch < equinel::kChannels; ++ch) {
        EXPECT_EQ(equinel::Load(local.channels[ch].senderId), 0u) << "local channel " << ch;
        EXPECT_EQ(equinel::Load(local.channels[ch].receiverId), 0u) << "local channel " << ch;
    }
    // What another process sees in the object.
    equinel::detail::OpenResult other = equinel::detail::OpenBlock(gTag.object.c_str());
    ASSERT_TRUE(other.shared) << other.reason;
    const equinel::LinkChannel& fixed = other.block->channels[3];
    EXPECT_EQ(equinel::Load(fixed.senderId), fixedTx.plug->Id());
    EXPECT_EQ(equinel::Load(fixed.receiverId), fixedRx.plug->Id());
    const int autoChannel = autoTx.plug->GetEngine().channel;
    ASSERT_GE(autoChannel, 0);
    EXPECT_EQ(equinel::Load(other.block->channels[autoChannel].senderId), autoTx.plug->Id());
    EXPECT_EQ(equinel::Load(other.block->channels[autoChannel].receiverId), autoRx.plug->Id());
    for (const Plug* rx : {&fixedRx, &autoRx}) {
        const equinel::ui::DisplayData d = rx->plug->Snapshot(equinel::LinkNowMs());
        EXPECT_FALSE(d.hostOnly);
        EXPECT_EQ(d.linkState, 1);
        EXPECT_NEAR(d.gainDb, 20 * std::log10(2.0), 0.3);
    }
    EXPECT_EQ(autoRx.plug->Pairer().pairedBy, 1);
    equinel::detail::LetGo(other);
    munmap(other.block, equinel::kBlockBytes);
}

// A host that unloads the module (ModuleExit, then dlclose) and loads it again: each time the
// module's link record is freed (LeakSanitizer sees it in the sanitizer build) and its mapping
// of the object goes.
TEST(Relink, AModuleUnloadedAndLoadedAgainLeavesNeitherItsLinkNorItsMappingBehind) {
    const std::string so = std::string(KV_BINARY_DIR) + "/testplugins/KV Equinel.vst3/Contents/x86_64-linux/KV Equinel.so";
    const auto loaded = [&] {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find("/KV Equinel.so") != std::string::npos) return true;
        return false;
    };
    const int before = Mappings();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Without RTLD_NODELETE, which the test host's sanitizer builds add: the module must
        // really go, as it does in a DAW.
        void* module = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module) << dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
        auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
        auto factory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
        ASSERT_TRUE(entry && exit && factory);
        ASSERT_TRUE(entry(module));
        Steinberg::IPluginFactory* f = factory();
        ASSERT_TRUE(f);
        void* made = nullptr;
        ASSERT_EQ(f->createInstance(equinel::classId().tuid(), Steinberg::Vst::IComponent::iid, &made),
                  Steinberg::kResultOk);
        ASSERT_TRUE(made);
        EXPECT_EQ(Mappings(), before + 1) << "the instance maps the object";
        static_cast<Steinberg::Vst::IComponent*>(made)->release();
        f->release();
        EXPECT_TRUE(exit());
        EXPECT_EQ(Mappings(), before) << "the mapping outlived the module's exit";
        dlclose(module);
        ASSERT_FALSE(loaded()) << "the module stayed loaded: the check would prove nothing";
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory the unloaded modules left behind";
#endif
}

}  // namespace

// The audio path under the project's allocation and lock probe: the engine's Process with all
// 32 slots holding outside peers (and, where the Audio Unit layer is built, its test delay)
// allocates nothing and takes no blocking lock.
#include <gtest/gtest.h>

#include "kv/testhost.h"
#include "pc/chain_engine.h"
#include "pc/scanner.h"
#include "peer_support.h"
#ifdef VANTOR_AUDIO_UNIT
#include "pc/au_inventory.h"
#endif

using namespace vantor_test;

TEST(Realtime, ProcessWith32LoadedPeersAllocatesNothingAndNeverWaitsForALock) {
    if (!kv::testhost::AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked";
    VANTOR_NEED(kDpfVst3);
    VANTOR_NEED(kDpfClap);
    pc::ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
#ifdef VANTOR_AUDIO_UNIT
    const int formats = 3;
    const std::string auDelay = pc::AuId(FourCharCode("aufx"), FourCharCode("dlay"), FourCharCode("KvTs"));
#else
    const int formats = 2;
#endif
    for (int c = 0; c < pc::kChains; ++c)
        for (int s = 0; s < pc::kSlots; ++s) {
            const int format = (c + s) % formats;
#ifdef VANTOR_AUDIO_UNIT
            if (format == pc::kAudioUnit) {
                ASSERT_EQ(e.Load(c, s, Ref(format, "", auDelay)), "");
                continue;
            }
#endif
            ASSERT_EQ(e.Load(c, s, Ref(format, format == pc::kVst3 ? kDpfVst3 : kDpfClap), PeerState(format, s, -1)), "");
        }
    pc::MixSettings settings;
    settings.mode = 1;
    settings.rack = {true, true, true, true};
    settings.match = {true, true, false, true};
    const auto in = Noise(48000, 0.3);
    std::vector<double> l = in, r = in;
    pc::Transport t;
    t.playing = true;
    // One warm-up block: plug-ins may set up on their first call.
    double* io[2] = {l.data(), r.data()};
    e.Process(io, io, 2, 512, settings, t);
    // The probe sees what this thread allocates while armed.
    kv::testhost::AllocationProbe::reset();
    kv::testhost::AllocationProbe::arm(true);
    auto* seen = new std::vector<int>(8);
    kv::testhost::AllocationProbe::arm(false);
    delete seen;
    ASSERT_GT(kv::testhost::AllocationProbe::allocations(), 0u);
    kv::testhost::AllocationProbe::reset();
    kv::testhost::AllocationProbe::arm(true);
    for (size_t off = 512; off + 1000 <= in.size(); off += 1000) {
        double* b[2] = {l.data() + off, r.data() + off};
        e.Process(b, b, 2, 1000, settings, t);
        t.samplePos += 1000;
    }
    kv::testhost::AllocationProbe::arm(false);
    EXPECT_EQ(kv::testhost::AllocationProbe::allocations(), 0u);
    EXPECT_EQ(kv::testhost::AllocationProbe::locks(), 0u);
    EXPECT_GT(std::fabs(l[40000]), 0.0);
}

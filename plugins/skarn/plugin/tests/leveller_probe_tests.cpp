// The leveller's audio path under the platform's allocation and lock probe: hits, ramps, a
// detection change and the history all run without touching the heap or a mutex.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/testhost.h"
#include "skarn/leveller.h"

using namespace skarn;

TEST(LevellerProbe, TheAudioPathNeitherAllocatesNorLocks) {
    if (!kv::testhost::AllocationProbe::installed()) GTEST_SKIP() << "allocation probe not linked";
    const double rate = 48000;
    RealtimeLeveller lev;
    lev.prepare(rate, 2);
    lev.level.holdMs = 50;
    std::vector<float> l(size_t(rate * 2)), r(l.size());
    for (size_t k = 0; k < 12; ++k)
        for (size_t i = 0; i < 3000; ++i) {
            const size_t at = 2000 + k * 7000 + i;
            l[at] = r[at] = float((0.1 + 0.07 * double(k)) * std::sin(double(i) * 0.05) * std::exp(-double(i) / 600));
        }
    kv::testhost::AllocationProbe::reset();
    kv::testhost::AllocationProbe::arm(true);
    for (size_t at = 0; at + 512 <= l.size(); at += 512) {
        if (at == 40960) {
            DetectionSettings d;
            d.focus = 0;
            d.bandWindowMs = 10;
            lev.setDetection(d);
        }
        float* ch[2] = {l.data() + at, r.data() + at};
        lev.process(ch, 2, 512);
    }
    kv::testhost::AllocationProbe::arm(false);
    EXPECT_GE(lev.logCount(), 10) << "the strokes were detected";
    EXPECT_EQ(kv::testhost::AllocationProbe::allocations(), 0u);
    EXPECT_EQ(kv::testhost::AllocationProbe::locks(), 0u);
}

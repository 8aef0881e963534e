// KV Horvel's album link block (the last string of its project state) read from arbitrary
// bytes. Whatever is read saves a block that reads back to itself, and the album views of
// the restored link can be made.
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "horvel/sync.h"

using kv::fuzz::require;

namespace {
kv::fuzz::Seeds seeds() {
    horvel::album::Sync s;
    std::string linked = "ALBUMLINK 1\n/music/Night\\tDrives.xlsx\n0123456789abcdef\nIntro\\\\1\nHORVEL-ALBUM 1\n"
                         "S\t0123456789abcdef\tIntro\t1700000000.500\t60.000\t3600.000\t"
                         "HORVEL-LOG\\t1\\nE\\ta\\tAnn\\t1.000\\t2.000\\t0\\t0.000\\t\\n\n";
    return {{"linked.txt", linked},
            {"unlinked.txt", "ALBUMLINK 1\n\nfedcba9876543210\n\nHORVEL-ALBUM 1\n"},
            {"bare.txt", "ALBUMLINK 1\n/music/A.xlsx\n"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1 << 20));
    horvel::album::Sync a;
    a.LoadState(block);
    const std::string first = a.SaveState();
    require(first.empty() == (block.rfind("ALBUMLINK 1\n", 0) != 0), "only a block with its marker links");
    (void)a.GetView("Project", "/music/Last.xlsx");
    (void)a.Csv(0, true);
    // Saving drops CRs (which can make two songs one); from the second save on the block is
    // a fixed point.
    horvel::album::Sync b;
    b.LoadState(first);
    const std::string second = b.SaveState();
    horvel::album::Sync c;
    c.LoadState(second);
    require(c.SaveState() == second, "a saved block reads back to itself");
    require(c.TablePath() == b.TablePath(), "the table path reads back");
    return 0;
}

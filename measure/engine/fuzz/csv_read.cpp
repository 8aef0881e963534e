// The report CSV reader on arbitrary bytes: it never crashes, hangs or leaks, and what it accepts
// holds only plots with points and no difference plot.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "csv_seeds.h"

using kv::fuzz::require;

namespace {

}  // namespace

KV_FUZZ_SEEDS(kv::fuzz::csvSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool withMeta : {true, false}) {
        std::istringstream in(text);
        kelvane::Report report;
        kelvane::Metadata meta;
        std::string error;
        if (!kelvane::readCsv(in, report, withMeta ? &meta : nullptr, error)) {
            require(!error.empty(), "refused without a reason");
            continue;
        }
        require(error.empty(), "error text set on success");
        require(withMeta || meta.empty(), "metadata appended without a vector");
        for (const kelvane::Plot& plot : report.plots) {
            require(!plot.difference, "a difference plot was kept");
            require(!plot.series.empty(), "a plot without curves was kept");
            for (const kelvane::Series& series : plot.series) require(!series.points.empty(), "a curve without points");
        }
    }
    return 0;
}

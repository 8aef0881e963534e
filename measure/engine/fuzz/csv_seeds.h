// Seeds of the report CSV targets: the files the engine writes for every page of a built-in
// fixture, a comparison, and the format's example report, each in the five languages. Curves are
// cut to a few points so that the fuzzer spends its time on the texts and the structure.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "kelvane/compare.h"
#include "kelvane/csv.h"
#include "kelvane/fixture.h"
#include "kelvane/measure.h"

namespace kv::fuzz {

inline kelvane::Report csvExampleReport() {
    kelvane::Report r;
    r.title = "Frequency response";
    r.notes.push_back(kelvane::Note("Impulse excitation at {0} dBFS peak; FFT {1} at {2} Hz. Reported latency {3} "
                                    "samples is removed from the phase.",
                                    {"-18", "32768", "48000", "0"}));
    kelvane::Plot p;
    p.title = "Magnitude";
    p.xLabel = "Frequency / Hz";
    p.yLabel = "Gain / dB";
    p.logX = p.levelMatch = true;
    kelvane::Series s;
    s.name = "Magnitude";
    s.points = {{20, -0.01}, {1000, 0}};
    p.series.push_back(s);
    r.plots.push_back(p);
    return r;
}

inline Seeds csvSeeds() {
    kelvane::Config c;
    c.sampleRate = 8000;
    c.fftSize = 256;
    c.seconds = 0.01;
    c.frequency = 500;
    c.blockSize = 64;
    c.reverbSeconds = 1;
    const char* fixtures[] = {"lowpass", "saturator", "unity", "compressor", "lowpass", "reverb", "saturator"};

    std::vector<std::pair<std::string, kelvane::Report>> reports;
    for (int page = 0; page <= 6; ++page) {
        auto fixture = kelvane::Fixture::create(fixtures[page]);
        try {
            reports.emplace_back(kelvane::pageName(kelvane::Page(page)), kelvane::measure(kelvane::Page(page), *fixture, c, {}));
        } catch (const std::exception&) {
            // A page this build cannot measure yet has no seed.
        }
    }
    if (!reports.empty()) {
        auto gain = kelvane::Fixture::create("saturator");
        kelvane::CompareOptions named;
        named.nameA = "Chain, A";
        named.nameB = "Ref: stored";
        reports.emplace_back("compare", kelvane::compare(reports.front().second,
                                                         kelvane::measure(reports.front().second.page, *gain, c, {}), named));
    }
    for (auto& [name, report] : reports)
        for (kelvane::Plot& plot : report.plots)
            for (kelvane::Series& series : plot.series)
                if (series.points.size() > 4) series.points.resize(4);
    reports.emplace_back("example", csvExampleReport());

    const kelvane::Metadata meta = {{"Tool", "strakel-cli 1.0"}, {"Sample rate", "8000 Hz"}, {"DUT", "lowpass: fixture"}};
    const char* languages[] = {"en", "de", "fr", "it", "es"};
    Seeds seeds;
    for (const auto& [name, report] : reports) {
        for (int lang = 0; lang < 5; ++lang) {
            std::ostringstream out;
            kelvane::writeCsv(out, report, meta, kelvane::Lang(lang));
            seeds.emplace_back(name + "-" + languages[lang] + ".csv", out.str());
        }
    }
    return seeds;
}

}  // namespace kv::fuzz

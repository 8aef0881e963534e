// ambrit_probe: reads files and analyses them as the Ambrit loader does, for tests, benchmarks
// and checks from the shell. Not a product. One key=value a line, numbers in the C locale
// ("%.17g", "-inf" for minus infinity).
//   ambrit_probe read FILE [--rate R]     the file, then its loudness profile at R (or its own rate)
//   ambrit_probe align A B [--rate R]     the onset alignment of B against A, and its refinement
// A reader failure prints error=<text> and exits 1; wrong usage exits 2.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ambrit/loudness.h"
#include "ambrit/onsets.h"
#include "ambrit/readers.h"
#include "ambrit/resampler.h"
#include "probe_print.h"

namespace {

using ambrit_probe::print;

int usage() {
    std::fprintf(stderr, "usage: ambrit_probe read FILE [--rate R]\n       ambrit_probe align A B [--rate R]\n");
    return 2;
}

// The file at the engine rate, resampled as the loader does when the rounded rates differ.
kelvane::WaveAudio atRate(kelvane::WaveAudio w, double rate) {
    const auto target = std::uint32_t(std::lround(rate));
    if (w.sampleRate == target) return w;
    const kelvane::Resampler r(w.sampleRate, target, 32);
    w.left = r.process(w.left);
    w.right = r.process(w.right);
    return w;
}

}  // namespace

// "preset" and "session", linked in from the engine's folder.
int ambritProbeEngineCommand(int argc, char** argv);

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc >= 2 && (std::string(argv[1]) == "preset" || std::string(argv[1]) == "session"))
        return ambritProbeEngineCommand(argc, argv);
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::vector<std::string> files;
    double rate = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rate" && i + 1 < argc) {
            char* end = nullptr;
            rate = std::strtod(argv[++i], &end);
            if (*end || !(rate > 0)) return usage();
        } else {
            files.push_back(a);
        }
    }
    if ((command == "read" && files.size() != 1) || (command == "align" && files.size() != 2) ||
        (command != "read" && command != "align"))
        return usage();

    std::vector<kelvane::WaveAudio> waves;
    for (const auto& f : files) {
        try {
            waves.push_back(kelvane::readAudio(f, 0));
        } catch (const std::exception& e) {
            std::printf("error=%s\n", e.what());
            return 1;
        }
    }
    if (rate == 0) rate = waves[0].sampleRate;

    try {
        if (command == "read") {
            const kelvane::WaveAudio& w = waves[0];
            print("sampleRate", w.sampleRate);
            print("channels", w.channels);
            print("frames", double(w.left.size()));
            const kelvane::WaveAudio r = atRate(w, rate);
            const kelvane::LoudnessProfile p = kelvane::analyzeLoudness(r.left, r.right, rate);
            print("rate", p.rate);
            print("integrated", p.integrated);
            print("maxShortTerm", p.maxShortTerm);
            print("maxMomentary", p.maxMomentary);
            print("loudnessRange", p.loudnessRange);
            print("truePeak", p.truePeak);
            print("samplePeak", p.samplePeak);
            print("truePeakTime", p.truePeakTime);
            return 0;
        }
        const kelvane::WaveAudio a = atRate(waves[0], rate), b = atRate(waves[1], rate);
        const auto ca = kelvane::onsetCurves(a.left, a.right, rate, 0.01);
        const auto cb = kelvane::onsetCurves(b.left, b.right, rate, 0.01);
        const kelvane::AlignResult r = kelvane::alignOnsets(ca, cb, 30);
        print("status", r.status);
        print("offset", r.offset);
        print("score", r.score);
        print("ratio", r.ratio);
        print("agree", r.agree);
        const double refined =
            r.status != 0 ? kelvane::refineOffsetOnWaveform(a.left, a.right, b.left, b.right, rate, r.offset, 0.012) : r.offset;
        print("refinedOffset", refined);
        print("refinedSamples", double(std::llround(refined * rate)));
        return 0;
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
}

// readProjectFile on large generated projects: a 100 MB Cubase-shaped file with 50 plug-in
// records, and a 20 MB Reaper project with 50 foreign plug-in states in base64. Prints the time
// of one read each (the goal is under a second on one core).
#include "fixtures.h"
#include "notes/DawNoteImport.h"

#include <benchmark/benchmark.h>

using namespace notes_fixtures;

namespace {
// Builds two large project files in a temporary folder and times how fast they are read. Each
// benchmark fetches its file before the timed loop, so generating it is not measured. The file
// functions return a non-empty file from an earlier run unchanged, so after changing what they
// generate, delete the old files first. Filler bytes come from a generator with a fixed start
// value, which makes each rebuild identical.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    // The state must never be zero, because shifts and XORs would keep it there and every byte
    // would be 0.
    uint8_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint8_t(s >> 24);
    }
};

juce::File folder() {
    static const auto dir = [] {
        auto d = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kv-notes-bench");
        d.createDirectory();
        return d;
    }();
    return dir;
}

juce::File cubaseFile() {
    const auto f = folder().getChildFile("big.cpr");
    if (f.getSize() > 0) return f;
    Rng rng;
    Bytes b = cubaseProject({});
    // 100 MiB in 50 steps is 2,097,152 bytes each; padding up to the next multiple spreads the
    // records evenly over the file.
    const size_t total = 100u << 20, step = total / 50;
    for (int i = 0; i < 50; ++i) {
        Record r;
        r.note = "Notiz " + juce::String(i);
        r.trackName = "Spur " + juce::String(i);
        // The first 32 bytes of each further project are cut off, so only the piece made before
        // the loop keeps them.
        b += cubaseProject({{"MAudioTrackEvent", "Spur " + std::to_string(i), "Cubase " + std::to_string(i), false}}).substr(32);
        b += record(r);
        while (b.size() < size_t(i + 1) * step) b.push_back(char(rng.next()));
    }
    writeFile(f, b);
    return f;
}

juce::File reaperFile() {
    const auto f = folder().getChildFile("big.rpp");
    if (f.getSize() > 0) return f;
    Rng rng;
    std::vector<ReaperTrack> tracks;
    for (int i = 0; i < 50; ++i) {
        Bytes state(300000, '\0');  // a foreign plug-in's state: 400 kB of base64
        for (auto& c : state) c = char(rng.next());
        // Filled with generated bytes, so the base64 text is varied rather than one repeated
        // character.
        tracks.push_back({"Spur " + std::to_string(i), "Notiz " + std::to_string(i), state});
    }
    writeFile(f, reaperProject("Projekt", tracks));
    return f;
}

void readCubase(benchmark::State& state) {
    const auto f = cubaseFile();
    for (auto _ : state) {
        const auto r = dawnotes::readProjectFile(f);
        if (r.rows.size() != 100) state.SkipWithError("expected 50 DAW and 50 plug-in rows");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.getSize());
}
void readReaper(benchmark::State& state) {
    const auto f = reaperFile();
    for (auto _ : state) {
        const auto r = dawnotes::readProjectFile(f);
        if (r.rows.size() != 50) state.SkipWithError("expected 50 DAW rows");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.getSize());
}
}  // namespace

// A fixed count of three replaces the library's own choice of iterations by running time.
BENCHMARK(readCubase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readReaper)->Unit(benchmark::kMillisecond)->Iterations(3);

// Cost of the matrix engine per block (every glide advances and the whole matrix runs
// on every sample, whatever the settings).
#include <benchmark/benchmark.h>

#include <vector>

#include "matrix_engine.h"

static void BM_MatrixProcess(benchmark::State& state) {
    const int frames = int(state.range(0));
    std::vector<double> l(size_t(frames), 0.25), r(size_t(frames), -0.125);
    brann::MatrixEngine engine;
    brann::ScopeBuffer scope;
    engine.scope = &scope;
    engine.reset(48000);
    brann::Settings s;
    s.routing = 1;
    s.mono_bass = 120;
    const double* in[2] = {l.data(), r.data()};
    double* out[2] = {l.data(), r.data()};
    bool flip = false;
    for (auto _ : state) {
        s.width = flip ? 150 : 80;  // keep the glides moving
        flip = !flip;
        engine.configure(s);
        engine.process(in, out, frames);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_MatrixProcess)->Arg(64)->Arg(512)->Arg(4096);

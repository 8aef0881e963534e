// What the analyzer costs: the worker's share of one core while it measures 48 kHz stereo
// (FFT 32768, true peak always on) and while no audio comes, one full snapshot of the meter
// core, and ProcessBlock's share for 512-frame blocks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/app.h"
#include "dorvish/worker.h"
#include "kv/scoped_env.h"

namespace {

constexpr double kRate = 48000;


double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The worker's processor time per second of audio: the process's time less this (pushing)
// thread's, so a loaded machine does not count its waiting as the worker's work.
void BM_WorkerAt48kStereoFft32768(benchmark::State& state) {
  auto worker = std::make_unique<spectrum::AnalysisWorker>();
  worker->fftSize = 32768;
  const int frames = int(kRate);
  std::vector<float> audio(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    audio[size_t(i) * 2] = float(0.5 * std::sin(2 * std::numbers::pi * 997 * i / kRate));
    audio[size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 1999 * i / kRate));
  }
  uint64_t pushed = 0;
  double busy = 0, audioSeconds = 0;
  for (auto _ : state) {
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < frames; ++i) {
      while (pushed - worker->framesMeasured.load(std::memory_order_acquire) > 60000) std::this_thread::yield();
      worker->Push(&audio[size_t(i) * 2], 2, float(kRate));
      ++pushed;
    }
    while (worker->framesMeasured.load(std::memory_order_acquire) < pushed) std::this_thread::yield();
    busy += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0);
    audioSeconds += 1.0;
  }
  const double fraction = busy / audioSeconds;
  state.counters["core_fraction"] = fraction;
  std::printf("worker at 48 kHz stereo, FFT 32768, true peak: %.2f %% of one core (goal under 5 %%)\n",
              100 * fraction);
}
BENCHMARK(BM_WorkerAt48kStereoFft32768)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One full snapshot of the meter core (the worker makes one every 1024 frames): two steady
// tones, the snapshot's storage reused as the worker reuses it. With range(1) the caches are
// flushed first (by writing 8 MB elsewhere, untimed), as after the worker's sleep between
// snapshots, when the other threads had the core.
void BM_MeterSnapshot(benchmark::State& state) {
  spectrum::MeterCore core(kRate);
  core.fftSize = uint64_t(state.range(0));
  core.prepareFft();
  std::vector<float> audio(size_t(kRate) * 2);
  for (size_t i = 0; i < audio.size() / 2; ++i) {
    audio[i * 2] = float(0.5 * std::sin(2 * std::numbers::pi * 997 * double(i) / kRate));
    audio[i * 2 + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 1999 * double(i) / kRate));
  }
  core.process(audio.data(), audio.size() / 2);
  spectrum::Snapshot s;
  std::vector<char> elsewhere(size_t(8) << 20);
  for (auto _ : state) {
    if (state.range(1)) {
      state.PauseTiming();
      for (size_t i = 0; i < elsewhere.size(); i += 64) elsewhere[i] = char(elsewhere[i] + 1);
      benchmark::ClobberMemory();
      state.ResumeTiming();
    }
    core.snapshot(s, false);
    benchmark::DoNotOptimize(s.spectra[0].data());
  }
}
BENCHMARK(BM_MeterSnapshot)->ArgsProduct({{4096, 16384, 32768}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The worker with an empty ring (no stream: the app at rest), over three seconds after its first.
void BM_WorkerWithNoInput(benchmark::State& state) {
  auto worker = std::make_unique<spectrum::AnalysisWorker>();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double busy = 0, wall = 0;
  for (auto _ : state) {
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    busy += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0);
  }
  const double fraction = busy / wall;
  state.counters["core_fraction"] = fraction;
  std::printf("worker with no input: %.3f %% of one core\n", 100 * fraction);
}
BENCHMARK(BM_WorkerWithNoInput)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Context switches of every thread of this process but the calling one (the worker's wake-ups).
uint64_t OtherThreadsSwitches() {
  uint64_t sum = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    FILE* f = std::fopen((task.path() / "status").c_str(), "r");
    if (!f) continue;
    char line[256];
    unsigned long long n = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1 || std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1)
        sum += n;
    std::fclose(f);
  }
  return sum;
}

// The worker fed as an audio callback feeds it: 1024-frame blocks at 48 kHz (JACK's period in
// cpu_share.sh), then 256 and 128, each block at its time. Prints its share of one core, its
// wake-ups per second and how long a block waits until it is measured.
void BM_WorkerWithBlocksInRealTime(benchmark::State& state) {
  auto worker = std::make_unique<spectrum::AnalysisWorker>();
  worker->fftSize = 16384;
  const int kBlock = int(state.range(0));
  std::vector<float> audio(size_t(kBlock) * 2);
  uint64_t pushed = 0;
  double busy = 0, wall = 0;
  uint64_t switches = 0;
  std::vector<double> waits;
  for (auto _ : state) {
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t switches0 = OtherThreadsSwitches();
    const auto start = std::chrono::steady_clock::now();
    const int blocks = int(4 * kRate / kBlock);
    for (int b = 0; b < blocks; ++b) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(b * kBlock / kRate)));
      for (int i = 0; i < kBlock; ++i, ++pushed) {
        audio[size_t(i) * 2] = float(0.2 * std::sin(2 * std::numbers::pi * 240 * double(pushed) / kRate));
        audio[size_t(i) * 2 + 1] = float(0.2 * std::sin(2 * std::numbers::pi * 720 * double(pushed) / kRate));
        worker->Push(&audio[size_t(i) * 2], 2, float(kRate));
      }
      const auto pushedAt = std::chrono::steady_clock::now();
      while (worker->framesMeasured.load(std::memory_order_acquire) < pushed) std::this_thread::yield();
      if (b >= blocks / 4) waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pushedAt).count());
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    busy += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0);
    switches += OtherThreadsSwitches() - switches0;
  }
  std::sort(waits.begin(), waits.end());
  state.counters["core_fraction"] = busy / wall;
  std::printf("worker fed %d-frame blocks in real time (48 kHz, FFT 16384): %.2f %% of one core, %.0f wake-ups a second, "
              "a block measured %.2f ms after its push (median), %.2f ms (90th percentile)\n",
              kBlock, 100 * busy / wall, double(switches) / wall, waits[waits.size() / 2], waits[waits.size() * 9 / 10]);
}
BENCHMARK(BM_WorkerWithBlocksInRealTime)->Arg(1024)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ProcessBlock512(benchmark::State& state) {
  // The app writes its session and health log under HOME: keep them out of the user's.
  const kv::test::TempHome home("dorvish-bench");
  auto app = std::make_unique<SpectrumAnalyzer>(iplug::InstanceInfo{});
  app->worker->StopThread();
  app->ResetStream(kRate, 512, 2, 2);
  std::vector<double> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].assign(512, 0.25 * (c + 1));
    out[c].assign(512, 0);
  }
  double* inPtrs[2] = {in[0].data(), in[1].data()};
  double* outPtrs[2] = {out[0].data(), out[1].data()};
  auto& ring = app->worker->input;
  uint64_t blocks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    app->ProcessBlock(inPtrs, outPtrs, 512);
    // Consumed at once, so every frame takes the writing path, never the dropping one.
    ring.readIndex.store(ring.writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    benchmark::DoNotOptimize(out[0].data());
    ++blocks;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fraction = seconds / (double(blocks) * 512 / kRate);
  state.counters["core_fraction"] = fraction;
  std::printf("ProcessBlock, 512-frame blocks at 48 kHz: %.4f %% of one core (goal under 0.1 %%)\n", 100 * fraction);
}
BENCHMARK(BM_ProcessBlock512)->Unit(benchmark::kMicrosecond)->Iterations(100000);

}  // namespace

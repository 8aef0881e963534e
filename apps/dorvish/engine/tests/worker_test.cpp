#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "dorvish/worker.h"

using spectrum::AnalysisWorker;

namespace {

// Waits for the worker to have measured `frames` frames. A guard against a hung worker, not
// a speed check: the limit is far above any real drain time.
bool Drained(AnalysisWorker& w, uint64_t frames) {
  for (int i = 0; i < 120000 && w.framesMeasured.load(std::memory_order_acquire) < frames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return w.framesMeasured.load() >= frames;
}

bool Invalid(AnalysisWorker& w) {
  for (int i = 0; i < 120000; ++i) {
    if (!w.CopySnapshot().valid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Pushes frames, never faster than the worker drains, so nothing is dropped.
void PushFrames(AnalysisWorker& w, uint64_t& pushed, uint64_t frames, int channels, float rate,
                float (*sample)(uint64_t frame, int channel)) {
  float x[12] = {};
  for (uint64_t i = 0; i < frames; ++i) {
    while (pushed - w.framesMeasured.load(std::memory_order_acquire) > 60000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int c = 0; c < channels; ++c) x[c] = sample(i, c);
    w.Push(x, channels, rate);
    ++pushed;
  }
}

float Sine1k44(uint64_t i, int) { return 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / 44100.0)); }
float ChannelIndex(uint64_t, int c) { return 0.01f * static_cast<float>(c + 1); }

}  // namespace

TEST(AnalysisWorker, MeasuresAtTheRateOfTheFrames) {
  auto w = std::make_unique<AnalysisWorker>();
  uint64_t pushed = 0;
  PushFrames(*w, pushed, 44100 * 2, 2, 44100, Sine1k44);
  ASSERT_TRUE(Drained(*w, pushed));
  auto s = w->CopySnapshot();
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_TRUE(s.valid);
  EXPECT_NEAR(s.samplePeak[0], 20 * std::log10(0.5), 0.01);
  EXPECT_NEAR(s.seconds, 2.0, 1024 / 44100.0 + 1e-9);
  float maxM = 0;
  auto trace = w->HistoryWindow(0, 1000, &maxM, nullptr);
  EXPECT_EQ(trace.momentary.size(), 20u);  // 10 entries per second of input
  EXPECT_GT(maxM, -200);
}

TEST(AnalysisWorker, GapsAndRateChangesRestartMetersAndHistory) {
  struct Case {
    const char* what;
    bool restart;
    float secondRate;
  };
  const Case cases[] = {{"restart request", true, 44100}, {"rate change", false, 48000}, {"nothing", false, 44100}};
  for (const auto& c : cases) {
    auto w = std::make_unique<AnalysisWorker>();
    uint64_t pushed = 0;
    PushFrames(*w, pushed, 44100, 2, 44100, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed)) << c.what;
    if (c.restart) w->RequestRestart();
    PushFrames(*w, pushed, 24000, 2, c.secondRate, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed)) << c.what;
    auto s = w->CopySnapshot();
    const bool restarted = c.restart || c.secondRate != 44100;
    const double expected = restarted ? 24000 / c.secondRate : (44100 + 24000) / 44100.0;
    EXPECT_NEAR(s.seconds, expected, 1024 / 44100.0 + 1e-9) << c.what;
    EXPECT_EQ(s.sampleRate, c.secondRate) << c.what;
    auto trace = w->HistoryWindow(0, 100000, nullptr, nullptr);
    EXPECT_NEAR(static_cast<double>(trace.momentary.size()), expected * 10, 1.01) << c.what;
  }
}

TEST(AnalysisWorker, StereoSourceChoosesThePairOfSurroundInput) {
  struct Case {
    int channels;
    int source;
    float left, right;  // expected newest trace samples; channel c carries 0.01 x (c + 1)
  };
  const float k = 0.70710677f, g = 0.41421354f;
  const Case cases[] = {
      {6, 0, 0.01f, 0.02f},
      {6, 2, 0.05f, 0.06f},
      {8, 2, 0.07f, 0.08f},
      {12, 2, 0.07f, 0.08f},
      {6, 1, (0.01f + k * 0.03f + k * 0.05f) * g, (0.02f + k * 0.03f + k * 0.06f) * g},
      {12, 1, (0.01f + k * 0.03f + k * ((0.05f + 0.07f) * k)) * g, (0.02f + k * 0.03f + k * ((0.06f + 0.08f) * k)) * g},
      {2, 2, 0.01f, 0.02f},
  };
  for (const auto& c : cases) {
    auto w = std::make_unique<AnalysisWorker>();
    w->stereoSource = c.source;
    uint64_t pushed = 0;
    PushFrames(*w, pushed, 4096, c.channels, 48000, ChannelIndex);
    ASSERT_TRUE(Drained(*w, pushed));
    auto s = w->CopySnapshot();
    EXPECT_NEAR(s.traceL.back(), c.left, 1e-6) << c.channels << " channels, source " << c.source;
    EXPECT_NEAR(s.traceR.back(), c.right, 1e-6) << c.channels << " channels, source " << c.source;
    EXPECT_EQ(s.surround.channels, c.channels == 2 ? 0u : static_cast<uint64_t>(c.channels));
  }
}

TEST(AnalysisWorker, ANewFftSizeShowsInTheNextSnapshot) {
  auto w = std::make_unique<AnalysisWorker>();
  w->fftSize = 8192;
  uint64_t pushed = 0;
  PushFrames(*w, pushed, 8192, 2, 48000, Sine1k44);
  ASSERT_TRUE(Drained(*w, pushed));
  auto s = w->CopySnapshot();
  EXPECT_EQ(s.fftSize, 8192u);
  EXPECT_EQ(s.spectra[0].size(), 4097u);
}

TEST(AnalysisWorker, NonFiniteSamplesAreMeasuredAsSilence) {
  auto w = std::make_unique<AnalysisWorker>();
  uint64_t pushed = 0;
  PushFrames(*w, pushed, 4096, 2, 48000, [](uint64_t, int) { return NAN; });
  ASSERT_TRUE(Drained(*w, pushed));
  auto s = w->CopySnapshot();
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.samplePeak[0], -240);
  EXPECT_EQ(s.traceL.back(), 0.0f);
}

TEST(AnalysisWorker, AnUnsupportedRateStopsTheWorker) {
  auto w = std::make_unique<AnalysisWorker>();
  const float x[2] = {0.1f, 0.1f};
  w->Push(x, 2, 7000.0f);
  EXPECT_TRUE(Invalid(*w));
}

TEST(AnalysisWorker, AnFftSizeOutsideTheTableIsHeldOffAndMeasuringGoesOn) {
  struct Case {
    uint64_t size;
  };
  for (const Case c : {Case{5000}, Case{0}, Case{2048}, Case{65536}, Case{16385}}) {
    auto w = std::make_unique<AnalysisWorker>();
    w->fftSize = 8192;
    uint64_t pushed = 0;
    PushFrames(*w, pushed, 8192, 2, 48000, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed)) << c.size;
    w->fftSize = c.size;
    PushFrames(*w, pushed, 8192, 2, 48000, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed)) << c.size;
    auto s = w->CopySnapshot();
    EXPECT_TRUE(s.valid) << c.size;
    EXPECT_EQ(s.fftSize, 8192u) << c.size;
    // A valid size afterwards is taken as usual.
    w->fftSize = 16384;
    PushFrames(*w, pushed, 16384, 2, 48000, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed)) << c.size;
    s = w->CopySnapshot();
    EXPECT_TRUE(s.valid) << c.size;
    EXPECT_EQ(s.fftSize, 16384u) << c.size;
    EXPECT_EQ(s.spectra[0].size(), 8193u) << c.size;
  }
}

TEST(AnalysisWorker, AStoppedWorkerLeavesTheRingToFillAndCountDrops) {
  auto w = std::make_unique<AnalysisWorker>();
  w->StopThread();
  const float x[2] = {0.25f, -0.25f};
  for (int i = 0; i < 70000; ++i) w->Push(x, 2, 48000);
  EXPECT_EQ(w->input.dropped.load(), 70000u - 65535u);
  EXPECT_EQ(w->input.gapCount.load(), 1u + 70000u - 65535u);
}

// Whether two snapshots hold the same measurements, spectra and traces.
bool SameSnapshot(const spectrum::Snapshot& a, const spectrum::Snapshot& b) {
  bool same = a.sequence == b.sequence && a.seconds == b.seconds && a.traceL == b.traceL && a.traceR == b.traceR;
  for (int k = 0; k < 4; ++k) same = same && a.spectra[k] == b.spectra[k];
  for (int c = 0; c < 2; ++c)
    same = same && a.samplePeak[c] == b.samplePeak[c] && a.truePeak[c] == b.truePeak[c] && a.rms[c] == b.rms[c];
  for (int k = 0; k < 4; ++k) same = same && a.vu[k] == b.vu[k] && a.peak[k] == b.peak[k];
  return same;
}

// Brings `kept` up to date and takes a whole copy beside it, again until no publication fell
// between the two reads; then both hold the one publication.
spectrum::Snapshot RefreshBesideACopy(AnalysisWorker& w, spectrum::Snapshot& kept, uint64_t& seen) {
  for (;;) {
    const uint64_t before = w.published.load();
    w.RefreshSnapshot(kept, seen);
    spectrum::Snapshot whole = w.CopySnapshot();
    if (w.published.load() == before && seen == before) return whole;
  }
}

// Before any audio the worker's snapshot is numbered too, the same at every refresh, so a
// display left without input keeps its targets from frame to frame; each worker's is its own.
TEST(AnalysisWorker, TheSnapshotBeforeAnyAudioIsNumberedAndStaysTheSame) {
  AnalysisWorker a, b;
  spectrum::Snapshot kept, other;
  uint64_t seen = 0, otherSeen = 0;  // as a view starts: no publication seen, none made
  a.RefreshSnapshot(kept, seen);
  b.RefreshSnapshot(other, otherSeen);
  ASSERT_NE(kept.sequence, 0u);
  EXPECT_NE(other.sequence, 0u);
  EXPECT_NE(kept.sequence, other.sequence);
  const uint64_t first = kept.sequence;
  for (int i = 0; i < 3; ++i) {
    a.RefreshSnapshot(kept, seen);
    EXPECT_EQ(kept.sequence, first);
  }
}

// Levels are published between full snapshots, and a view refreshes its kept snapshot at each;
// whichever it was, the kept one is the worker's own. A view kept across workers takes the new
// worker's first snapshot whole, though both workers made one.
TEST(AnalysisWorker, AKeptSnapshotIsTheWorkersOwnAfterEveryPublication) {
  spectrum::Snapshot kept;
  uint64_t seen = ~uint64_t{0};
  {
    auto w = std::make_unique<AnalysisWorker>();
    uint64_t pushed = 0;
    for (uint64_t chunk : {1500, 100, 300, 256, 700, 90, 1024, 333, 2048, 60, 450}) {
      PushFrames(*w, pushed, chunk, 2, 44100, Sine1k44);
      ASSERT_TRUE(Drained(*w, pushed));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let it publish, or not
      const spectrum::Snapshot whole = RefreshBesideACopy(*w, kept, seen);
      EXPECT_TRUE(SameSnapshot(kept, whole)) << "after " << pushed << " frames";
    }
  }
  // One full snapshot from each worker.
  spectrum::Snapshot first;
  uint64_t firstSeen = ~uint64_t{0};
  {
    auto a = std::make_unique<AnalysisWorker>();
    uint64_t pushed = 0;
    PushFrames(*a, pushed, 1500, 2, 44100, Sine1k44);
    ASSERT_TRUE(Drained(*a, pushed));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RefreshBesideACopy(*a, first, firstSeen);
  }
  auto b = std::make_unique<AnalysisWorker>();
  uint64_t pushed = 0;
  PushFrames(*b, pushed, 1500, 2, 44100, ChannelIndex);
  ASSERT_TRUE(Drained(*b, pushed));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  firstSeen = ~uint64_t{0};  // a new worker counts its publications anew
  const spectrum::Snapshot whole = RefreshBesideACopy(*b, first, firstSeen);
  EXPECT_TRUE(SameSnapshot(first, whole));
}

// The window keeps one snapshot and refreshes it on every frame: each publication reaches it,
// and the drop count is the live one even while nothing new is published.
TEST(AnalysisWorker, AKeptSnapshotFollowsEachPublicationAndTheLiveDropCount) {
  auto w = std::make_unique<AnalysisWorker>();
  spectrum::Snapshot kept;
  uint64_t seen = ~uint64_t{0};
  uint64_t pushed = 0;
  for (double seconds : {1.0, 2.0}) {
    PushFrames(*w, pushed, 44100, 2, 44100, Sine1k44);
    ASSERT_TRUE(Drained(*w, pushed));
    w->RefreshSnapshot(kept, seen);
    EXPECT_TRUE(kept.valid);
    EXPECT_NEAR(kept.seconds, seconds, 1024 / 44100.0 + 1e-9);
  }
  w->StopThread();
  const float x[2] = {0.25f, -0.25f};
  for (int i = 0; i < 70000; ++i) w->Push(x, 2, 44100);
  w->RefreshSnapshot(kept, seen);
  EXPECT_EQ(kept.dropped, w->input.dropped.load());
  EXPECT_GT(kept.dropped, 0u);
  EXPECT_NEAR(kept.seconds, 2.0, 1024 / 44100.0 + 1e-9);
}

// The share benchmark and top find the analysis among the process's threads by its name.
TEST(AnalysisWorker, ItsThreadIsNamedForTheShareBenchmark) {
  AnalysisWorker w;
  auto named = [] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == AnalysisWorker::kThreadName) return true;
    }
    return false;
  };
  // The thread names itself as it starts; the bound only guards against a hang.
  bool found = named();
  for (int i = 0; i < 10000 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    found = named();
  }
  EXPECT_TRUE(found) << "no thread of this process is named " << AnalysisWorker::kThreadName;
}

namespace {
std::atomic<int> gSounds{0};
void CountSound() { gSounds.fetch_add(1); }
float Zero(uint64_t, int) { return 0; }
float OneSample(uint64_t i, int c) { return i == 300 && c == 1 ? 1e-9f : 0; }
}  // namespace

// The worker tells of a publication whose frames held a sample other than zero, and of none
// from a silence: a window resting through a silence wakes for sound alone.
TEST(AnalysisWorker, TellsOfSoundAndNotOfSilence) {
  auto w = std::make_unique<AnalysisWorker>();
  gSounds = 0;
  w->onSound.store(&CountSound);
  uint64_t pushed = 0;
  PushFrames(*w, pushed, 48000, 2, 48000, Zero);
  ASSERT_TRUE(Drained(*w, pushed));
  EXPECT_EQ(gSounds.load(), 0) << "a second of silence";
  PushFrames(*w, pushed, 1024, 2, 48000, OneSample);  // one sample of 1e-9 in the right channel
  PushFrames(*w, pushed, 1024, 2, 48000, Zero);
  ASSERT_TRUE(Drained(*w, pushed));
  EXPECT_EQ(gSounds.load(), 1) << "one block with a sample above zero, then silence";
}

// The analysis worker: drains the input ring on its own thread, runs the meters and publishes
// a Snapshot (under snapshotMutex) and the loudness history (under historyMutex). The audio
// thread only calls Push; settings are single-writer atomics read for every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "dorvish/history.h"
#include "dorvish/meter.h"
#include "dorvish/ring.h"

namespace spectrum {

class alignas(64) AnalysisWorker {
 public:
  // The thread's name, as /proc/PID/task/TID/comm and top show it.
  static constexpr const char* kThreadName = "dorvish-worker";

  AnalysisWorker();   // starts the thread
  ~AnalysisWorker();  // stops and joins it
  AnalysisWorker(const AnalysisWorker&) = delete;
  AnalysisWorker& operator=(const AnalysisWorker&) = delete;

  // Audio thread: one frame of `channels` samples (2, 6, 8 or 12). Never waits or locks.
  void Push(const float* samples, int channels, float sampleRate) { input.Push(samples, channels, sampleRate); }
  // Any thread: the meters and the history restart with the next frame.
  void RequestRestart() { input.RequestRestart(); }
  // Stops and joins the thread; the ring then only fills (a stalled worker). UI thread.
  void StopThread();

  // Copies taken under the matching mutex; `dropped` is the live count.
  Snapshot CopySnapshot();
  // Brings `into` up to the snapshot on show when one was published since `seen` (the count of
  // publications `into` holds, updated), reusing its storage; `dropped` is always the live count.
  void RefreshSnapshot(Snapshot& into, uint64_t& seen);
  LoudnessHistory::Trace HistoryWindow(double seconds, uint64_t points, float* maxMomentary, float* maxShortTerm);

  InputRing input;
  std::atomic<bool> stop{false};
  // 4096, 8192, 16384 or 32768; any other value is held off: the spectra keep the last valid size.
  std::atomic<uint64_t> fftSize{4096};
  std::atomic<int32_t> stereoSource{0};    // 0 front L/R, 1 stereo downmix, 2 surround pair
  // Whether anything shows the momentary and short-term loudness (the LOUDNESS module, the remote
  // display). While nothing does, snapshots carry the history's last points of them, read ten
  // times a second.
  std::atomic<bool> loudnessShown{true};
  std::mutex snapshotMutex;
  Snapshot snapshot;
  std::mutex historyMutex;
  LoudnessHistory history;
  std::atomic<uint64_t> published{0};      // raised once per publication
  // Called on the worker's thread after a publication whose frames held a sample other than
  // zero: a window that rests through a silence looks again at once.
  std::atomic<void (*)()> onSound{nullptr};
  std::atomic<uint64_t> framesMeasured{0}; // frames fed to the meters; lets callers wait for a drain

 private:
  void run();
  std::thread thread;
};

}  // namespace spectrum

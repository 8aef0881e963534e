#include "dorvish/worker.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace spectrum {

namespace {

// A snapshot's spectra and traces, moved out and back without copying.
struct Bulk {
  std::vector<float> spectra[4], traceL, traceR;
  void take(Snapshot& s) {
    for (int k = 0; k < 4; ++k) spectra[k].swap(s.spectra[k]);
    traceL.swap(s.traceL);
    traceR.swap(s.traceR);
  }
  void give(Snapshot& s) { take(s); }  // swapping back
};

// Full snapshots are told apart across workers too: a view may outlive the worker it read.
std::atomic<uint64_t> snapshotsMade{0};

}  // namespace

AnalysisWorker::AnalysisWorker() : thread([this] { run(); }) {
  // The empty snapshot before any audio is numbered as every full one is, so a display that
  // holds it knows it unchanged from frame to frame (with no input, no other ever comes).
  std::lock_guard lock(snapshotMutex);
  if (snapshot.sequence == 0) snapshot.sequence = snapshotsMade.fetch_add(1, std::memory_order_relaxed) + 1;
}

AnalysisWorker::~AnalysisWorker() { StopThread(); }

void AnalysisWorker::StopThread() {
  stop.store(true);
  if (thread.joinable()) thread.join();
}

Snapshot AnalysisWorker::CopySnapshot() {
  Snapshot copy;
  {
    std::lock_guard lock(snapshotMutex);
    copy = snapshot;
  }
  copy.dropped = input.dropped.load(std::memory_order_relaxed);
  return copy;
}

void AnalysisWorker::RefreshSnapshot(Snapshot& into, uint64_t& seen) {
  // Read before the copy: a publication in between is copied now and again next time, never lost.
  const uint64_t count = published.load(std::memory_order_acquire);
  if (count != seen || into.sequence == 0) {  // a snapshot of no worker's is replaced at once
    std::lock_guard lock(snapshotMutex);
    if (into.sequence != 0 && into.sequence == snapshot.sequence) {
      // Only the levels moved since the full snapshot held (they are published four times as
      // often): its spectra and traces stay where they are, the rest is copied.
      Bulk held, theirs;
      held.take(into);
      theirs.take(snapshot);
      into = snapshot;
      theirs.give(snapshot);
      held.give(into);
    } else {
      into = snapshot;
    }
    seen = count;
  }
  into.dropped = input.dropped.load(std::memory_order_relaxed);
}

LoudnessHistory::Trace AnalysisWorker::HistoryWindow(double seconds, uint64_t points, float* maxMomentary,
                                                     float* maxShortTerm) {
  std::lock_guard lock(historyMutex);
  if (maxMomentary) *maxMomentary = history.maxMomentary;
  if (maxShortTerm) *maxShortTerm = history.maxShortTerm;
  return history.window(seconds, points);
}

void AnalysisWorker::run() {
  // Named so that top and the share benchmark tell the analysis apart from the window's thread.
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    MeterCore core(48000);
    std::unique_ptr<SurroundMeter> surround;
    std::vector<float> stereoBlock(256 * 2), surroundBlock(256 * 12);
    Snapshot fresh;  // the next full Snapshot is built here, then swapped in
    uint64_t pending = 0, sinceFull = 0, sinceLevels = 0;
    double rate = 48000;
    uint64_t nextHistory = static_cast<uint64_t>(std::floor(rate / 10));
    uint32_t lastGap = 0;
    float lastRate = 48000;
    uint8_t lastChannels = 2;
    {
      std::lock_guard lock(historyMutex);
      history.clear();
    }

    bool heard = false;  // a sample other than zero since the last publication
    auto announce = [&] {
      published.fetch_add(1, std::memory_order_release);
      if (!std::exchange(heard, false)) return;
      if (auto* sound = onSound.load(std::memory_order_acquire)) sound();
    };
    auto flush = [&] {
      if (pending == 0) return;
      core.process(stereoBlock.data(), pending);
      if (surround) surround->process(surroundBlock.data(), pending);
      sinceFull += pending;
      sinceLevels += pending;
      const uint64_t measured = pending;
      pending = 0;
      if (core.total >= nextHistory) {
        const double m = surround ? surround->momentaryNow() : core.momentaryNow();
        const double s = surround ? surround->shortTermNow() : core.shortTermNow();
        std::lock_guard lock(historyMutex);
        while (core.total >= nextHistory) {
          history.add(m, s);
          nextHistory += static_cast<uint64_t>(std::floor(rate / 10));
        }
      }
      if (sinceFull >= 1024) {
        sinceFull = 0;
        const bool loudness = loudnessShown.load(std::memory_order_relaxed);
        core.snapshot(fresh, loudness && !surround);  // a surround meter's own replaces it
        fresh.sequence = snapshotsMade.fetch_add(1, std::memory_order_relaxed) + 1;
        fresh.dropped = input.dropped.load(std::memory_order_relaxed);
        if (surround) {
          fresh.surround = surround->snapshot(loudness);
          fresh.momentary = fresh.surround.momentary;
          fresh.shortTerm = fresh.surround.shortTerm;
          fresh.integrated = fresh.surround.integrated;
          fresh.loudnessRange = fresh.surround.loudnessRange;
        }
        {
          std::lock_guard lock(snapshotMutex);
          // The old one goes back as the next one's storage.
          std::swap(snapshot, fresh);
        }
        sinceLevels = 0;
        announce();
      } else if (sinceLevels >= 256) {
        sinceLevels = 0;
        {
          std::lock_guard lock(snapshotMutex);
          core.levels(snapshot);
          if (surround) surround->levels(snapshot.surround);
        }
        announce();
      }
      // Told last: one who waits for these frames finds their history and snapshot made too.
      framesMeasured.fetch_add(measured, std::memory_order_release);
    };

    // The audio thread may make no system call, so it cannot wake the worker: the worker
    // sleeps. Audio comes a block at a time, and the next block is due one block's time after
    // the last was first seen, so the worker sleeps once until 2 ms before then (the last was
    // seen up to one look late) and then looks every 2 ms: about two wake-ups a block, and a
    // block waits no longer than with a look every 2 ms throughout (what short blocks get).
    // A block is what came until the ring was found empty, or, while that is less than the
    // last block, until it stayed empty for a look (the worker may have drained a block while
    // it was being written); its size is the smaller of the last two (a late look sees two
    // blocks as one). A long sleep that ends with the block already there (smaller blocks, or
    // an early one) halves the next, so a wrong guess holds for a block or two; no sleep is
    // longer than 20 ms. A ring empty for a tenth of a second (no stream, or a stopped one) is
    // looked at every 50 ms: the ring holds over a second of audio for a stream that starts
    // meanwhile.
    using Clock = std::chrono::steady_clock;
    InputFrame f;
    Clock::time_point lastFrame = Clock::now(), arrival = lastFrame, wake = lastFrame;
    uint64_t frames = 0, lastBlock = 0;  // frames of the block coming in, and of the last one
    bool receiving = false, sleptLong = false, shorten = false;
    while (!stop.load(std::memory_order_relaxed)) {
      if (!input.Pop(f)) {
        if (sleptLong) shorten = false;  // woke before the block: the guess holds
        sleptLong = false;
        flush();
        const Clock::time_point now = Clock::now();
        if (receiving) {
          receiving = false;
          lastFrame = now;
          if (frames < lastBlock) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
          }
        }
        if (frames > 0) {
          const uint64_t block = lastBlock > 0 ? std::min(frames, lastBlock) : frames;
          lastBlock = frames;
          frames = 0;
          const double seconds = static_cast<double>(block) / rate * (shorten ? 0.5 : 1.0);
          wake = arrival + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) -
                 std::chrono::milliseconds(2);
        }
        if (now - lastFrame > std::chrono::milliseconds(100)) {
          lastBlock = 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (wake > now + std::chrono::milliseconds(1)) {
          sleptLong = true;
          std::this_thread::sleep_until(std::min(wake, now + std::chrono::milliseconds(20)));
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        continue;
      }
      if (sleptLong) shorten = true;  // the block was there before the worker looked
      sleptLong = false;
      receiving = true;
      if (frames++ == 0) arrival = Clock::now();
      // A size outside the table is not taken: the worker keeps measuring at the last valid
      // one instead of stopping for good.
      const uint64_t wanted = fftSize.load(std::memory_order_relaxed);
      if (wanted != core.fftSize && wanted >= 4096 && wanted <= 32768 && (wanted & (wanted - 1)) == 0) {
        flush();
        core.fftSize = wanted;
        core.prepareFft();
      }
      if (f.gapCount != lastGap || f.sampleRate != lastRate || f.channels != lastChannels) {
        flush();
        core.reset(f.sampleRate);
        rate = f.sampleRate;
        lastGap = f.gapCount;
        lastRate = f.sampleRate;
        lastChannels = f.channels;
        sinceFull = 0;
        const ChannelFormat format = f.channels > 11 ? 3 : f.channels > 7 ? 2 : f.channels > 5 ? 1 : 0;
        if (format == 0) {
          surround.reset();
        } else {
          if (!surround) surround = std::make_unique<SurroundMeter>();
          surround->reset(format, rate);
        }
        nextHistory = static_cast<uint64_t>(std::floor(rate / 10));
        std::lock_guard lock(historyMutex);
        history.clear();
      }
      for (float& s : f.samples) {
        if (!std::isfinite(s)) s = 0;
        heard = heard || s != 0;
      }
      float l = f.samples[0], r = f.samples[1];
      if (surround) {
        const uint64_t n = surround->channels;
        for (uint64_t c = 0; c < n; ++c) surroundBlock[pending * n + c] = f.samples[c];
        const int source = stereoSource.load(std::memory_order_relaxed);
        const float* x = f.samples;
        if (source == 2) {
          l = surround->format == 1 ? x[4] : x[6];
          r = surround->format == 1 ? x[5] : x[7];
        } else if (source != 0) {
          float sl, sr;
          if (surround->format == 1) {
            sl = x[4];
            sr = x[5];
          } else {
            sl = (x[4] + x[6]) * 0.70710677f;
            sr = (x[5] + x[7]) * 0.70710677f;
          }
          l = (x[0] + 0.70710677f * x[2] + 0.70710677f * sl) * 0.41421354f;
          r = (x[1] + 0.70710677f * x[2] + 0.70710677f * sr) * 0.41421354f;
        }
      }
      stereoBlock[pending * 2] = l;
      stereoBlock[pending * 2 + 1] = r;
      if (++pending == 256) flush();
    }
  } catch (const std::exception&) {
    std::lock_guard lock(snapshotMutex);
    snapshot.valid = false;
  }
}

}  // namespace spectrum

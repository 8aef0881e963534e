/*
 * Delays the audio by a fixed look-ahead and multiplies it by gain ramps timed to reach their
 * target just before a detected hit leaves the delay. prepare must run first; process then runs
 * the detector over the whole block, lets onHit turn hits into queued ramps, and steps through the
 * samples applying the ramps. Positions are counted in samples since prepare, with counter_ as the
 * shared clock. The hit log and the peak history are rings of atomics, so another thread can poll
 * them without a lock.
 */
#include "skarn/leveller.h"

#include <algorithm>
#include <cmath>

namespace skarn {

RealtimeLeveller::RealtimeLeveller() : log_(new LogEntry[kLog]) {}

void RealtimeLeveller::prepare(double rate, int32_t channels) {
    rate_ = rate;
    channels_ = std::max(1, channels);
    lookAhead_ = std::max<int64_t>(1, int64_t(0.026 * rate));
    delay_.assign(size_t(channels_), std::vector<float>(size_t(lookAhead_ + 1), 0.0f));
    writeIndex_ = 0;
    inHistory_.reset(new std::atomic<float>[kHistory]);
    outHistory_.reset(new std::atomic<float>[kHistory]);
    for (int i = 0; i < kHistory; ++i) {
        inHistory_[i].store(0, std::memory_order_relaxed);
        outHistory_[i].store(0, std::memory_order_relaxed);
    }
    historyCounter_.store(0);
    logCounter_.store(0);
    runIn_ = runOut_ = 0;
    sinceEntry_ = 0;
    memoryCount_ = 0;
    replacements_ = 0;
    counter_ = 0;
    gain_ = 1;
    ramping_ = false;
    queueCount_ = 0;
    detectorOffset_ = 0;
    // The detector's storage is made here, for this rate and channel count; later rebuilds
    // only reconfigure it.
    detector_ = std::make_unique<HitDetector>(channels_, rate_, detection_);
    detector_->hits().reserve(64);
    prepared_ = true;
    rebuildDetector();
}

// Takes effect in two steps: isBleed uses the new threshold at once, while the detector is
// reconfigured at the start of the next processed block.
void RealtimeLeveller::setDetection(const DetectionSettings& d) {
    detection_ = d;
    rebuild_ = true;
}

void RealtimeLeveller::rebuildDetector() {
    detector_->configure(channels_, rate_, detection_);
    // Hit positions restart at zero after a configure, so this offset puts them back on the
    // counter_ timeline.
    detectorOffset_ = counter_;
    rebuild_ = false;
}

float RealtimeLeveller::inputHistory(int64_t entry) const {
    return inHistory_ ? inHistory_[size_t(entry % kHistory)].load(std::memory_order_relaxed) : 0.0f;
}

float RealtimeLeveller::outputHistory(int64_t entry) const {
    return outHistory_ ? outHistory_[size_t(entry % kHistory)].load(std::memory_order_relaxed) : 0.0f;
}

// Returns false if the entry was being written or changed during the read, and out must then be
// ignored. An odd sequence means a write is in progress. The caller must ask for an entry among
// the latest kLog, because older ones share their slot with newer ones.
bool RealtimeLeveller::readLog(int64_t entry, LogValue& out) const {
    const LogEntry& e = log_[size_t(entry % kLog)];
    const uint32_t before = e.sequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    out.position = e.position.load(std::memory_order_relaxed);
    out.levelDb = e.levelDb.load(std::memory_order_relaxed);
    out.gainDb = e.gainDb.load(std::memory_order_relaxed);
    out.bleed = e.bleed.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return e.sequence.load(std::memory_order_relaxed) == before;
}

// Compares the hit's band levels relative to its own peak, so loudness alone does not count as a
// different shape. The first four hits are stored without a test. Bleed is not stored, so it
// cannot shift the reference.
std::pair<bool, float> RealtimeLeveller::isBleed(const Hit& h) {
    const Memory m{h.lowDb - h.peakDb, h.midDb - h.peakDb, h.highDb - h.peakDb, h.peakDb};
    if (memoryCount_ < 4) {
        memory_[size_t(memoryCount_++)] = m;
        return {false, 0.0f};
    }
    std::array<Memory, kMemory> sorted;
    std::copy(memory_.begin(), memory_.begin() + memoryCount_, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + memoryCount_,
              [](const Memory& a, const Memory& b) { return a.peak > b.peak; });
    // The reference is the loudest half, but at least three: 4 stored hits give 3, and 10 give 5.
    const int ref = std::max(3, memoryCount_ / 2);
    std::array<float, kMemory> l, md, hi;
    for (int i = 0; i < ref; ++i) {
        l[size_t(i)] = sorted[size_t(i)].dl;
        md[size_t(i)] = sorted[size_t(i)].dm;
        hi[size_t(i)] = sorted[size_t(i)].dh;
    }
    auto median = [ref](std::array<float, kMemory>& v) {
        std::nth_element(v.begin(), v.begin() + ref / 2, v.begin() + ref);
        return v[size_t(ref / 2)];
    };
    const float ml = median(l), mm = median(md), mh = median(hi);
    const float dh = m.dh - mh, dl = m.dl - ml, dm = m.dm - mm;
    const float score = std::sqrt(dh * dh + (dl * dl + dm * dm));
    if (score > detection_.bleedDb) return {true, score};
    if (memoryCount_ < kMemory) {
        memory_[size_t(memoryCount_++)] = m;
    } else {
        // The ring was filled from index 0, so this overwrites the oldest entry first.
        memory_[size_t(replacements_ % kMemory)] = m;
        ++replacements_;
    }
    return {false, score};
}

// Does no bounds check; the caller must make sure that queueCount_ is below kQueue.
void RealtimeLeveller::queue(const Ramp& r) { queue_[size_t(queueCount_++)] = r; }

void RealtimeLeveller::onHit(const Hit& hit) {
    const int64_t P = hit.position + detectorOffset_;
    const int64_t out = P + lookAhead_;
    const bool bleed = isBleed(hit).first;
    const float hitLevel = level.measure != 0 ? hit.rmsDb : hit.peakDb;
    // A hit that is neither bleed nor active keeps 0 dB and so ramps back to unity.
    float db = 0;
    if (bleed) db = gain_ > 1e-9f ? 20.0f * std::log10(gain_) : -180.0f;
    else if (hit.active) db = keyGainDb(hit, level);

    LogEntry& e = log_[size_t(logCounter_.load(std::memory_order_relaxed) % kLog)];
    e.sequence.fetch_add(1, std::memory_order_acq_rel);
    e.position.store(out, std::memory_order_relaxed);
    e.levelDb.store(hitLevel, std::memory_order_relaxed);
    e.gainDb.store(db, std::memory_order_relaxed);
    e.bleed.store(bleed, std::memory_order_relaxed);
    e.sequence.fetch_add(1, std::memory_order_release);
    logCounter_.fetch_add(1, std::memory_order_release);
    if (bleed) return;

    const double fadeSamples = std::max(0.0, double(level.fadeMs)) / 1000.0 * rate_;
    const int64_t f = std::max<int64_t>(1, fadeSamples < 1e12 ? int64_t(fadeSamples) : int64_t(1e12));
    // A fade cannot begin in samples already played, so a late hit gets a shorter one. With out at
    // 11248 and a 480-sample fade the start is 10768, but if counter_ is already 11000 the fade
    // takes 248 samples. Queued ramps that start at or after this point are then dropped in favour
    // of the new one.
    const int64_t start = std::max(counter_, out - f);
    while (queueCount_ > 0 && queue_[size_t(queueCount_ - 1)].start >= start) --queueCount_;
    if (queueCount_ >= kQueue) return;
    queue({start, std::max<int64_t>(1, out - start), float(std::pow(10.0, double(db) * 0.05))});
    // A hold of 500 ms or more means no recovery: the gain stays until another hit changes it.
    if (level.holdMs < 500 && queueCount_ < kQueue) {
        const double hold = std::max(0.0, double(level.holdMs)) / 1000.0 * rate_;
        const double rec = std::max(1.0, double(level.recoveryMs)) / 1000.0 * rate_;
        queue({out + int64_t(hold), std::max<int64_t>(1, int64_t(std::min(rec, 1e12))), 1.0f});
    }
}

void RealtimeLeveller::process(float* const* ch, int32_t channelCount, int32_t frames) {
    if (frames < 1 || !prepared_) return;
    if (rebuild_) rebuildDetector();
    // The detector must read the block before the loop below, which overwrites the same buffers
    // with output.
    detector_->process(ch, frames);
    auto& found = detector_->hits();
    for (const Hit& h : found) onHit(h);
    found.clear();

    const float outGain = float(std::pow(10.0, double(level.outputDb) * 0.05));
    const bool bypass = level.bypass;
    const int32_t used = std::min(channels_, channelCount);
    const int64_t ring = lookAhead_ + 1;
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t n = counter_;
        if (queueCount_ > 0 && queue_[0].start <= n) {
            active_ = queue_[0];
            // Starting from the gain in force avoids a jump when this ramp interrupts another.
            activeStartGain_ = gain_;
            ramping_ = true;
            std::move(queue_.begin() + 1, queue_.begin() + queueCount_, queue_.begin());
            --queueCount_;
        }
        if (ramping_) {
            const int64_t k = n - active_.start;
            if (k < active_.length - 1) {
                // Raised-cosine weight. A length of 4 gives about 0.15, 0.5 and 0.85, and the
                // fourth sample takes the target exactly, so no rounding error remains.
                const float w = 0.5f - 0.5f * std::cos(3.14159265358979f * float(k + 1) / float(active_.length));
                gain_ = activeStartGain_ + (active_.target - activeStartGain_) * w;
            } else {
                gain_ = active_.target;
                ramping_ = false;
            }
        }
        // The ring has one slot more than the look-ahead, so the slot after the write position
        // holds the sample from lookAhead_ samples ago.
        const size_t readIndex = size_t((writeIndex_ + 1) % ring);
        for (int32_t c = 0; c < used; ++c) {
            std::vector<float>& d = delay_[size_t(c)];
            d[size_t(writeIndex_)] = ch[c][i];
            const float delayed = d[readIndex];
            // Ramps keep advancing during bypass, so gain_ is up to date when bypass ends.
            const float y = bypass ? delayed : delayed * gain_ * outGain;
            ch[c][i] = y;
            // The input peak is taken after the delay, which lines it up with the output peak in
            // the same history entry.
            runIn_ = std::max(runIn_, std::fabs(delayed));
            runOut_ = std::max(runOut_, std::fabs(y));
        }
        writeIndex_ = (writeIndex_ + 1) % ring;
        if (++sinceEntry_ >= kFramesPerEntry) {
            const int64_t at = historyCounter_.load(std::memory_order_relaxed);
            inHistory_[size_t(at % kHistory)].store(runIn_, std::memory_order_relaxed);
            outHistory_[size_t(at % kHistory)].store(runOut_, std::memory_order_relaxed);
            historyCounter_.store(at + 1, std::memory_order_release);
            runIn_ = runOut_ = 0;
            sinceEntry_ = 0;
        }
        ++counter_;
    }
}

}  // namespace skarn

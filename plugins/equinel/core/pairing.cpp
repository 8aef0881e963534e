/*
 * Scores similarity with Pearson at two scales: 10 ms loudness values to pick a channel, and
 * 32-frame envelopes to find a delay. Both classes keep their last answer between calls, and input
 * that is too short, too quiet or unreadable leaves the detector's latency as it was. The detector
 * copies its two windows first, checks that the tunnel copy held, and only then runs Measure and
 * Accept. Nothing in it remembers the channel, so its caller must reset it when the channel
 * changes, whereas the pairer notices a changed sender id itself.
 */
#include "pairing.h"

#include <algorithm>
#include <cmath>

namespace equinel {

double Pearson(const double* a, const double* b, int n, double flat) {
    if (n <= 0) return 0;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    // Constant series stop here instead of dividing zero by zero. The sums need no division by n
    // because it cancels in the ratio.
    if (saa <= flat || sbb <= flat) return 0;
    return sab / std::sqrt(saa * sbb);
}

AutoPairer& AutoPairer::Update(const LinkBlock& block, uint64_t ownId, uint64_t ownTrackKey, const float* history,
                               int count, int64_t nowMs) {
    // A pairing belongs to a sender id, not to a channel number: a freed or reclaimed channel
    // drops it, while a sender that only stops beating keeps it.
    if (channel >= 0 && Load(block.channels[channel].senderId) != pairedSenderId) Reset();

    int candidates[kChannels];
    int nCand = 0, sameKey = 0, sameKeyChannel = -1;
    uint64_t ids[kChannels]{};
    for (int j = 0; j < kChannels; ++j) {
        const LinkChannel& c = block.channels[j];
        const uint64_t sid = Load(c.senderId);
        if (sid == 0 || sid == ownId || !BeatYoungerThan(Load(c.senderBeatMs), nowMs, kAliveMs)) continue;
        ids[j] = sid;
        candidates[nCand++] = j;
        if (ownTrackKey != 0 && Load(c.trackKey) == ownTrackKey) {
            ++sameKey;
            sameKeyChannel = j;
        }
    }
    // Only a unique name match decides at once. With two live senders under the same key, the
    // histories below have to choose.
    if (sameKey == 1) {
        channel = sameKeyChannel;
        pairedBy = 1;
        pairedSenderId = ids[sameKeyChannel];
        candidate = -1;
        wins = 0;
        return *this;
    }
    if (count < 200 || nCand == 0) return *this;

    double own[200];
    // Starts at the newest 200 values, which cover 2 s: a count of 256 gives indexes 56 to 255.
    const int first = std::min(count, 256) - 200;
    int loud = 0;
    double mean = 0;
    for (int i = 0; i < 200; ++i) {
        own[i] = std::clamp(double(history[first + i]), -70.0, 10.0);
        if (!(own[i] == own[i])) own[i] = -70;
        if (own[i] > -60) ++loud;
        mean += own[i];
    }
    mean /= 200;
    double var = 0;
    for (double v : own) var += (v - mean) * (v - mean);
    // More than 100 of the 200 values must lie above -60 and their standard deviation must exceed
    // 1 dB, since a steady or mostly silent level has no shape to compare. The present pairing
    // stays.
    if (loud <= 100 || !(std::sqrt(var / 200) > 1.0)) return *this;

    double u = -1, h2 = -1, t = -1;
    int w = -1;
    double theirs[230];
    for (int ci = 0; ci < nCand; ++ci) {
        const int j = candidates[ci];
        const LinkChannel& c = block.channels[j];
        const uint64_t h = Load(c.historyCount);
        if (h < 200) continue;
        const int m = int(std::min<uint64_t>(h, 230));
        for (int k = 0; k < m; ++k) {
            const uint64_t index = h - uint64_t(m) + uint64_t(k);
            double v = Load(c.history[index % kHistory]);
            if (!(v == v)) v = -70;
            theirs[k] = std::clamp(v, -70.0, 10.0);
        }
        double score = -1;
        // L moves the sender's window back by up to 30 blocks, 300 ms, to allow for a receiver
        // that gets the sound later. With m at 230 the window starts at 30 - L; with m at 210, L
        // ends at 10.
        for (int L = 0; L <= 30 && m - L - 200 >= 0; ++L) score = std::max(score, Pearson(own, theirs + (m - L - 200), 200, 1e-9));
        if (score > u) {
            h2 = u;
            u = score;
            w = j;
        } else if (score > h2) {
            h2 = score;
        }
        if (j == channel) t = score;
    }
    auto pairWith = [&](int ch) {
        channel = ch;
        pairedBy = 2;
        pairedSenderId = ids[ch];
        candidate = -1;
        wins = 0;
    };
    // An unpaired receiver takes a clear winner at once; a lone candidate passes the 0.1 margin
    // because h2 is still -1. With a pairing in place, the winner must also beat the current
    // channel's score by 0.15 in three counted passes: wins goes to 1, then 2, and the third
    // pairs.
    if (w >= 0 && u >= 0.8 && w != channel && u - h2 >= 0.1) {
        if (channel < 0) {
            pairWith(w);
        } else if (u >= t + 0.15) {
            if (w == candidate) {
                const int before = wins++;
                if (before >= 2) pairWith(w);
            } else {
                candidate = w;
                wins = 1;
            }
        }
    } else {
        candidate = -1;
        wins = 0;
    }
    return *this;
}

// x must hold 32 samples. The small floor makes silence -7 instead of minus infinity, which no
// correlation could use.
double LatencyDetector::Env(const float* x) {
    double s = 0;
    for (int i = 0; i < 32; ++i) s += std::fabs(double(x[i]));
    return std::log10(s / 32 + 1e-7);
}

int LatencyDetector::Update(const LinkBlock& block, int ch, const Engine& engine) {
    if (ch < 0 || ch >= kChannels) return latency;
    ownWindow.resize(kOwn);
    const int64_t pos = engine.ownRingPos.load(std::memory_order_acquire);
    if (!engine.offsetValid.load(std::memory_order_acquire) || pos < kOwn) return latency;
    const int64_t offset = engine.publishedOffset.load(std::memory_order_relaxed);
    for (int i = 0; i < kOwn; ++i) ownWindow[size_t(i)] = Load(engine.ownRing[RingIndex(pos - kOwn + i)]);
    // Offsets come from positions another process wrote; keep the sum in range.
    if (offset > kMaxWritePos || offset < -kMaxWritePos) return latency;
    const int64_t s = pos + offset;
    if (s < kTunnel) return latency;
    tunnelWindow[0].resize(kTunnel);
    tunnelWindow[1].resize(kTunnel);
    const TunnelRing& ring = block.rings[ch];
    const uint64_t owner = Load(ring.ownerId);
    const int64_t w = Load(ring.writePos, std::memory_order_acquire);
    // The span starts 49152 frames before s and may be 61440 frames old, so the sender may be at
    // most 12288 frames past s.
    if (!TunnelSpanReadable(w, s - kTunnel, kTunnel)) return latency;
    for (int i = 0; i < kTunnel; ++i) {
        const size_t k = RingIndex(s - kTunnel + i);
        const float a = Load(ring.samples[0][k]), b = Load(ring.samples[1][k]);
        tunnelWindow[1][size_t(i)] = b;
        tunnelWindow[0][size_t(i)] = 0.5f * (a + b);
    }
    // A window the sender wrote over while it was copied is not measured.
    if (!TunnelCopyIntact(ring, owner, w, s - kTunnel)) return latency;
    double energy = 0;
    for (float v : ownWindow) energy += double(v) * v;
    if (energy / kOwn < 1e-8) return latency;
    const int r = Measure();
    if (r < 0) return latency;
    return Accept(r);
}

// Locking, and any later jump of more than 8 frames, needs two successive measurements at most 1
// apart. Locked at 1000, a single 1500 changes nothing and a following 1501 moves latency to 1501,
// but a following 1003 clears lastMeasure, so the stray must be confirmed afresh.
int LatencyDetector::Accept(int r) {
    if (!locked || std::abs(r - latency) > 8) {
        if (lastMeasure >= 0 && std::abs(lastMeasure - r) <= 1) {
            latency = r;
            locked = true;
        }
        lastMeasure = r;
    } else {
        lastMeasure = -1;
    }
    return latency;
}

int LatencyDetector::Measure() const {
    if (int(ownWindow.size()) < kOwn || int(tunnelWindow[0].size()) < kTunnel) return -1;
    std::vector<double> envOwn(512), envTun(1536);
    for (int i = 0; i < 512; ++i) envOwn[size_t(i)] = Env(ownWindow.data() + 32 * i);
    for (int i = 0; i < 1536; ++i) envTun[size_t(i)] = Env(tunnelWindow[0].data() + 32 * i);
    double b = -1;
    int best = -1;
    for (int i = 0; i <= 1024; ++i) {
        // i is the lag in steps of 32 frames: 0 compares the ends of both windows, 1024 reaches
        // 32768 frames back.
        double c = Pearson(envOwn.data(), envTun.data() + (1024 - i), 512, 0.0);
        if (c > b) {
            b = c;
            best = i;
        }
    }
    if (best < 0 || b < 0.5) return -1;
    const int A = 32 * best;
    const float* own = ownWindow.data() + 12288;
    double ownSq = 0;
    for (int k = 0; k < 4096; ++k) ownSq += double(own[k]) * own[k];
    double f = 0;
    int fineLag = -1;
    if (ownSq > 0) {
        // Refines within 48 frames of the coarse lag on the newest 4096 own frames: best 10 gives
        // A 320 and lags 272 to 368. The limits keep L in 0 to 32768, so tun never leaves its
        // window.
        for (int L = std::max(A, 48) - 48; L <= std::min(A, 32720) + 48; ++L) {
            const float* tun = tunnelWindow[0].data() + (45056 - L);
            double cross = 0, tunSq = 0;
            for (int k = 0; k < 4096; ++k) {
                cross += double(own[k]) * tun[k];
                tunSq += double(tun[k]) * tun[k];
            }
            if (tunSq <= 0) continue;
            // The absolute value lets a signal of inverted polarity match too.
            const double score = std::fabs(cross) / std::sqrt(ownSq * tunSq);
            if (score > f) {
                f = score;
                fineLag = L;
            }
        }
    }
    if (f >= 0.3 && fineLag >= 0) return fineLag;
    // A strong envelope match is enough when the samples themselves do not agree, but only to 32
    // frames.
    if (b >= 0.8) return A;
    return -1;
}

}  // namespace equinel

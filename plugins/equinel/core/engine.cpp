/*
 * Runs one audio call through either a pass-through sender or a gain-matching receiver. Process
 * cuts the call at the input meter's block boundaries, moves the audio segment by segment, and at
 * a completed block hands over to OnSenderBlock or OnReceiverBlock, which exchange loudness
 * through the shared channel. A receiver block sets the gain ramp for the audio that follows it,
 * not for the audio just measured. Raw input takes a second path: WriteTunnel puts it into a ring,
 * from which PrepareTunnel, ReadDry and MixTunnel align, copy and crossfade it. framesProcessed
 * ties the receiver's own ring and the tunnel offset to one frame count, so it advances after the
 * whole call is handled.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace equinel {

namespace {

// Clears what a meter has measured; the coefficients and block length stay.
void ClearRunning(gravenor::LoudnessMeter& m) {
    for (int c = 0; c < 2; ++c) {
        m.shelf[c].z1 = m.shelf[c].z2 = 0;
        m.highPass[c].z1 = m.highPass[c].z2 = 0;
    }
    std::fill(std::begin(m.blocks), std::end(m.blocks), 0.0);
    m.writeIndex = 0;
    m.filled = 0;
    m.blockEnergy = 0;
    m.blockFill = 0;
    m.momentarySum = 0;
    m.shortTermSum = 0;
    m.lastBlockMeanSquare = 0;
    gravenor::clearIntegrated(m);
}

// Feeds a segment to a meter that may sit at another block position than the input meter.
void FeedAligned(gravenor::LoudnessMeter& m, const double* const* ch, int nch, int g, int f) {
    while (f > 0) {
        // At least one frame is taken per round, so the loop ends even if a block has no room
        // left. With 100 frames of room and f = 480 the pieces are 100 and 380.
        const int room = std::max(1, int(m.blockLength - m.blockFill));
        const int n = std::min(room, f);
        m.ProcessSegment(ch, nch, g, n);
        g += n;
        f -= n;
    }
}

}  // namespace

double MomentaryMeanSquare(const gravenor::LoudnessMeter& m) {
    if (m.filled < 1) return 0;
    // The sum is divided by the blocks measured so far until the window is full, so a meter that
    // has just started does not read too low. One filled block of 480 frames divides by 480.
    return m.momentarySum / (double(std::min(m.filled, gravenor::kMomentaryBlocks)) * m.blockLength);
}

double ShortTermMeanSquare(const gravenor::LoudnessMeter& m) {
    if (m.filled < 1) return 0;
    return m.shortTermSum / (double(std::min(m.filled, gravenor::kShortTermBlocks)) * m.blockLength);
}

float BlockLoudness(double meanSquare) {
    // The negated test also sends NaN to the floor, which a plain "meanSquare <= 0" would let
    // through to the logarithm. Above it, a mean square of 0.01 gives -20 - 0.691 = -20.691.
    if (!(meanSquare > 0)) return -200.0f;
    return float(std::max(10.0 * std::log10(meanSquare) - 0.691, -200.0));
}

Engine::Engine() {
    gravenor::prepare(inputMeter, 48000);
    gravenor::prepare(outputMeter, 48000);
    // The history starts at the same floor that BlockLoudness returns for silence.
    std::fill(std::begin(ownHistory), std::end(ownHistory), -200.0f);
    std::memset(ownRing, 0, sizeof ownRing);
    std::memset(dryBuffer, 0, sizeof dryBuffer);
}

void Engine::Reset(double rate) {
    sampleRate = rate;
    gravenor::prepare(inputMeter, rate);
    gravenor::prepare(outputMeter, rate);
    // Stops a ramp in progress: linearGain holds its value until the next completed block computes
    // a step for the new block length.
    gainStep = 0;
    hasOffset = false;
}

void Engine::ChangeChannel(LinkBlock& block, int wanted) {
    if (wanted == channel) return;
    // Lets go of the old channel before the index is lost. The new one is not claimed here; the
    // sender does that through ClaimChannel and the receiver by storing its id.
    if (channel >= 0) ReleaseChannel(block, channel, id);
    channel = wanted;
}

EngineReport Engine::Process(const double* const* in, int nIn, double* const* out, int nOut, int nFrames,
                             LinkBlock& block, const EngineSettings& s, Clock clock) {
    EngineReport r;
    if (nFrames < 0) nFrames = 0;
    if (lastBlock != &block) {
        if (lastBlock && channel >= 0) ReleaseChannel(*lastBlock, channel, id);
        lastBlock = &block;
        channel = -1;
        // Keeps WriteTunnel out of the new block until OnSenderBlock has claimed a channel there.
        senderClaimed = false;
        hasOffset = false;
    }
    const Mode want = s.receive ? Mode::Receive : Mode::Send;
    if (want != mode) {
        if (channel >= 0) ReleaseChannel(block, channel, id);
        channel = -1;
        ClearRunning(inputMeter);
        ClearRunning(outputMeter);
        targetDb = gainDb = 0;
        targetValid = false;
        linearGain = 1;
        gainStep = 0;
        mode = want;
        // Makes the next sender found count as new, so OnReceiverBlock restarts the integrated
        // measurement.
        seenSenderId = 0;
        // A dry mix left from an earlier time as receiver must not fade out a stale sample.
        dryMix = 0;
        dryReady = false;
    }
    // Acts on the start of playback, not while it runs. Receivers compare the raised generation
    // with the one they last saw and clear their integrated values too, so both sides measure the
    // same pass.
    if (mode == Mode::Send && s.playing && !wasPlaying) {
        gravenor::clearIntegrated(inputMeter);
        ++generation;
    }
    wasPlaying = s.playing;
    // Without input the outputs are silenced and neither the meters nor framesProcessed move.
    if (nIn <= 0) {
        for (int c = 0; c < nOut; ++c) std::fill(out[c], out[c] + nFrames, 0.0);
        return r;
    }
    const int a = std::min(nIn, 2);
    const bool receive = mode == Mode::Receive;
    // Must come before the loop: it records the untouched input, which the loop may overwrite when
    // input and output share buffers.
    TunnelRing* ring = receive ? PrepareTunnel(block, in, nIn, nFrames, r) : nullptr;

    for (int g = 0; g < nFrames;) {
        // A segment never crosses a block boundary, so a block can complete only at its end. With
        // 480-frame blocks, 400 already filled and 512 frames to do, the segments are 80 and 432
        // frames.
        const int f = std::min(int(inputMeter.blockLength - inputMeter.blockFill), nFrames - g);
        const bool done = inputMeter.ProcessSegment(in, a, g, f);
        if (receive && ring) ReadDry(*ring, g, f, std::min(nOut, 2));
        else dryReady = false;
        // Runs from the last output down. With mono input processed in place, output 1 still has
        // to read input 0 before output 0 applies the gain to that same buffer.
        for (int i = nOut - 1; i >= 0; --i) {
            const double* src = in[std::min(i, a - 1)] + g;
            double* dst = out[i] + g;
            if (receive) {
                // Using k + 1 makes the last frame land on the value that linearGain is advanced
                // to below, so the next segment continues without a repeated or skipped step.
                for (int k = 0; k < f; ++k) dst[k] = src[k] * (linearGain + (k + 1) * gainStep);
            } else if (dst != src) {
                std::memmove(dst, src, sizeof(double) * size_t(f));
            }
        }
        if (receive) {
            linearGain += f * gainStep;
            MixTunnel(out, nOut, g, f, ring && s.chainOff);
            // Fed after the tunnel mix, so the output meter measures what really leaves, including
            // any dry signal.
            FeedAligned(outputMeter, out, std::min(a, nOut), g, f);
        }
        if (done) {
            const int64_t now = clock.Now();
            r.nowMs = now;
            if (receive) OnReceiverBlock(block, s, now, r);
            else OnSenderBlock(block, s, now, r);
        }
        g += f;
    }
    // Waits until the loop is done, so a channel claimed by a block completed in this call already
    // gets this call's audio.
    if (!receive && channel >= 0 && !r.noChannel && senderClaimed) WriteTunnel(block, in, a, nFrames);
    // ReadDry adds the segment start to this count, so it has to stay at the call's first frame
    // until the loop has ended.
    if (receive) framesProcessed += nFrames;
    return r;
}

void Engine::OnSenderBlock(LinkBlock& block, const EngineSettings& s, int64_t now, EngineReport& r) {
    r.blockDone = true;
    r.inputMomentary = MomentaryMeanSquare(inputMeter);
    r.inputShortTerm = ShortTermMeanSquare(inputMeter);
    r.inputIntegrated = inputMeter.gatedMeanSquare;
    linearGain = 1;
    gainStep = 0;
    targetDb = gainDb = 0;
    targetValid = false;
    // The setting counts from 1 and the index from 0, so 3 selects index 2. At 0 a channel is
    // searched for, and the one already held is preferred.
    const int wanted = s.linkChannel != 0 ? std::clamp(s.linkChannel, 1, kChannels) - 1
                                          : FindSenderChannel(block, id, now, channel);
    ChangeChannel(block, wanted);
    r.channel = channel;
    if (channel < 0) {
        r.noChannel = true;
        senderClaimed = false;
        return;
    }
    const float v = BlockLoudness(inputMeter.lastBlockMeanSquare);
    // Repeated at each block: it succeeds at once for the current owner and fails while another
    // sender with a fresh beat holds the channel. Failure also stops the tunnel through
    // senderClaimed.
    if (!ClaimChannel(block, channel, id, now)) {
        r.noChannel = true;
        senderClaimed = false;
        return;
    }
    LinkChannel& c = block.channels[channel];
    Store(c.momentaryMeanSquare, r.inputMomentary);
    Store(c.shortTermMeanSquare, r.inputShortTerm);
    Store(c.integratedMeanSquare, r.inputIntegrated);
    Store(c.generation, generation);
    Store(c.trackKey, s.trackKey);
    Store(c.senderAuto, uint64_t(s.linkChannel == 0 ? 1 : 0));
    const uint64_t n = Load(c.historyCount);
    // The entry is written before the count that covers it, and the count runs on while the index
    // wraps at kHistory.
    Store(c.history[n % kHistory], v);
    Store(c.historyCount, n + 1);
    // This beat keeps the claim from going stale for other senders and tells the receiver that the
    // values above are current.
    Store(c.senderBeatMs, now);
    r.noChannel = false;
    senderClaimed = true;
}

void Engine::OnReceiverBlock(LinkBlock& block, const EngineSettings& s, int64_t now, EngineReport& r) {
    r.blockDone = true;
    r.inputMomentary = MomentaryMeanSquare(inputMeter);
    r.inputShortTerm = ShortTermMeanSquare(inputMeter);
    const uint64_t hn = ownHistoryCount.load(std::memory_order_relaxed);
    Store(ownHistory[hn % kHistory], BlockLoudness(inputMeter.lastBlockMeanSquare));
    // Release order lets a reader that acquires the new count also see the entry stored before it.
    ownHistoryCount.store(hn + 1, std::memory_order_release);

    int wanted = s.linkChannel != 0 ? std::clamp(s.linkChannel, 1, kChannels) - 1
                                    : autoChannel.load(std::memory_order_relaxed);
    if (wanted < -1 || wanted >= kChannels) wanted = -1;
    ChangeChannel(block, wanted);
    r.channel = channel;

    bool present = false, alive = false;
    double sm = 0, ss = 0, si = 0;
    if (channel >= 0) {
        const LinkChannel& c = block.channels[channel];
        const uint64_t sid = Load(c.senderId);
        if (sid != 0) {
            present = true;
            const int64_t beat = Load(c.senderBeatMs);
            sm = Load(c.momentaryMeanSquare);
            ss = Load(c.shortTermMeanSquare);
            si = Load(c.integratedMeanSquare);
            const int64_t gen = Load(c.generation);
            // A different sender or a new generation starts both integrated measurements afresh;
            // otherwise the receiver would compare its older material with the sender's new pass.
            if (sid != seenSenderId || gen != seenGeneration) {
                gravenor::clearIntegrated(inputMeter);
                gravenor::clearIntegrated(outputMeter);
                seenSenderId = sid;
                seenGeneration = gen;
            }
            alive = BeatYoungerThan(beat, now, kAliveMs);
        }
    }
    // Read only now because the clearing above may have changed it.
    r.inputIntegrated = inputMeter.gatedMeanSquare;
    switch (s.measure) {
        case 0:
            r.senderValue = sm;
            r.ownValue = r.inputMomentary;
            r.outputValue = MomentaryMeanSquare(outputMeter);
            break;
        case 1:
            r.senderValue = ss;
            r.ownValue = r.inputShortTerm;
            r.outputValue = ShortTermMeanSquare(outputMeter);
            break;
        default:
            r.senderValue = si;
            r.ownValue = inputMeter.gatedMeanSquare;
            r.outputValue = outputMeter.gatedMeanSquare;
            break;
    }
    // Values from another process may be anything: only finite positive ones count.
    const double range = std::isfinite(s.rangeDb) ? std::max(s.rangeDb, 0.0) : 24.0;
    // Three outcomes: with no sender or matching off, the target returns to 0 dB; with both levels
    // usable, a new target is set; otherwise, as in a pause or after a lost beat, the previous
    // target is held.
    if (!present || !s.match) {
        targetDb = 0;
        targetValid = false;
    } else if (r.ownValue > kMatchThreshold && alive && r.senderValue > kMatchThreshold &&
               std::isfinite(r.senderValue) && std::isfinite(r.ownValue)) {
        // The ratio is of mean squares, hence the factor 10: a sender at 0.04 against an own value
        // of 0.01 gives about +6.02 dB.
        targetDb = std::clamp(10.0 * std::log10(r.senderValue / r.ownValue), -range, range);
        targetValid = true;
    }
    // Needed for a held target, which may lie outside a range that has been narrowed since.
    targetDb = std::clamp(targetDb, -range, range);
    const double response = std::isfinite(s.responseS) ? std::max(s.responseS, 0.001) : 0.05;
    // One smoothing step per 10 ms block. At a response of 0.05 s, c = exp(-0.2), about 0.819, so
    // the gain covers some 18 % of the remaining distance each block.
    const double c = std::exp(-0.01 / response);
    gainDb = gainDb + (targetDb - gainDb) * (1 - c);
    if (std::fabs(targetDb - gainDb) < 1e-6) gainDb = targetDb;
    r.gainDb = gainDb;
    r.atLimit = s.match && targetValid && std::fabs(targetDb) >= range - 1e-9;
    // Spreads the change over the next block, starting from the gain actually reached, so rounding
    // in the ramp does not build up from block to block.
    gainStep = (std::pow(10.0, gainDb / 20) - linearGain) / inputMeter.blockLength;
    if (channel >= 0) {
        LinkChannel& ch = block.channels[channel];
        Store(ch.receiverId, id);
        Store(ch.receiverGainDb, gainDb);
        Store(ch.receiverBeatMs, now);
    }
}

TunnelRing* Engine::PrepareTunnel(LinkBlock& block, const double* const* in, int nIn, int nFrames, EngineReport& r) {
    const int a = std::min(nIn, 2);
    // Filled before any of the early returns, so the receiver's mono input stays continuous for
    // the main thread even when no tunnel can be used.
    for (int i = 0; i < nFrames; ++i) {
        double sum = 0;
        for (int c = 0; c < a; ++c) sum += in[c][i];
        Store(ownRing[RingIndex(framesProcessed + i)], float(sum / a));
    }
    ownRingPos.store(framesProcessed + nFrames, std::memory_order_release);

    // Forgetting the offset makes the next usable call align afresh instead of trusting a position
    // from before the break.
    auto none = [&]() -> TunnelRing* {
        hasOffset = false;
        offsetValid.store(false, std::memory_order_relaxed);
        return nullptr;
    };
    if (channel < 0 || channel >= kChannels || nFrames > kMaxTunnelBlock) return none();
    const uint64_t sid = Load(block.channels[channel].senderId);
    TunnelRing& ring = block.rings[channel];
    // The ring has to belong to the sender now on the channel, or its samples could be those of an
    // earlier owner.
    if (sid == 0 || Load(ring.ownerId) != sid) return none();
    if (Load(ring.sampleRate) != int32_t(std::trunc(sampleRate + 0.5))) return none();
    const int64_t w = Load(ring.writePos, std::memory_order_acquire);
    if (w < 0 || w > kMaxWritePos) return none();
    const int64_t here = framesProcessed + nFrames;
    // The offset is held while sender and receiver drift by less than 8193 frames, so uneven call
    // timing does not shift the audio. With here = 1024 and w = 5120 it is 4096; if the next call
    // has here = 1536 and w unchanged, the difference is -512 and 4096 stays.
    if (!(hasOffset && offsetSender == sid && std::llabs(w - tunnelOffset - here) < 8193)) {
        tunnelOffset = w - here;
        offsetSender = sid;
        hasOffset = true;
    }
    publishedOffset.store(tunnelOffset, std::memory_order_relaxed);
    offsetValid.store(true, std::memory_order_release);
    r.tunnelReady = true;
    return &ring;
}

void Engine::ReadDry(const TunnelRing& ring, int g, int f, int outs) {
    const int64_t delay = std::clamp(dryDelay.load(std::memory_order_relaxed), 0, kMaxDryDelay);
    // Maps the segment to a ring position. With a freshly taken offset and no delay, a 512-frame
    // call reads the last 512 frames published.
    const int64_t p = framesProcessed + g + tunnelOffset - delay;
    dryReady = f <= kDryFrames && p >= 0;
    if (!dryReady || outs <= 0) return;
    const int64_t w = Load(ring.writePos, std::memory_order_acquire);
    dryReady = TunnelSpanReadable(w, p, f);
    if (!dryReady) return;
    for (int c = 0; c < outs; ++c) {
        for (int k = 0; k < f; ++k) {
            // Samples come from outside: what is not a finite number plays as silence.
            const float v = Load(ring.samples[c][RingIndex(p + k)]);
            dryBuffer[c][k] = std::isfinite(v) ? v : 0.0f;
        }
    }
    // The sender may have written on during the copy: the copy stands only when the span was
    // still inside the readable age afterwards, for the same owner (a seqlock's second look).
    dryReady = TunnelCopyIntact(ring, offsetSender, w, p);
    // MixTunnel reads both planes and keeps a last sample of each, so a single output fills the
    // second plane too.
    if (dryReady && outs == 1) std::memcpy(dryBuffer[1], dryBuffer[0], sizeof(float) * size_t(f));
}

void Engine::MixTunnel(double* const* out, int nOut, int g, int f, bool wantDry) {
    const double t = wantDry && dryReady ? 1.0 : 0.0;
    if (t == 0 && dryMix == 0) return;
    // Without sender audio the dry signal fades out from its last sample over the same ramp
    // instead of stopping in a step.
    const double step = 1.0 / std::max(0.02 * sampleRate, 1.0);
    for (int k = 0; k < f; ++k) {
        dryMix = dryMix < t ? std::min(dryMix + step, t) : std::max(dryMix - step, t);
        // The mix position keeps moving even when there is no output to write.
        if (nOut <= 0) continue;
        const double d0 = dryReady ? double(dryBuffer[0][k]) : double(dryHold[0]);
        const double d1 = dryReady ? double(dryBuffer[1][k]) : double(dryHold[1]);
        out[0][g + k] = out[0][g + k] * (1 - dryMix) + d0 * dryMix;
        if (nOut != 1) out[1][g + k] = out[1][g + k] * (1 - dryMix) + d1 * dryMix;
    }
    if (dryReady && f > 0) {
        dryHold[0] = dryBuffer[0][f - 1];
        dryHold[1] = dryBuffer[1][f - 1];
    }
}

void Engine::WriteTunnel(LinkBlock& block, const double* const* in, int a, int nFrames) {
    TunnelRing& ring = block.rings[channel];
    int64_t w = Load(ring.writePos, std::memory_order_relaxed);
    // Taking over a ring, or finding its position out of range, restarts it at 0. A receiver
    // notices the changed owner and takes a new offset.
    if (Load(ring.ownerId) != id || w < 0 || w > kMaxWritePos) {
        Store(ring.ownerId, id);
        w = 0;
        Store(ring.writePos, w, std::memory_order_release);
    }
    Store(ring.channels, int32_t(a));
    // Rounded exactly as in PrepareTunnel, which compares the two integers for equality.
    Store(ring.sampleRate, int32_t(std::trunc(sampleRate + 0.5)));
    const double* p0 = in[0];
    // For mono input this is the same plane as p0, so both ring planes are filled.
    const double* p1 = in[a - 1];
    // Published piece by piece: a receiver copying an old span checks the position again
    // afterwards, which only catches writes at most one piece ahead of what is published.
    for (int done = 0; done < nFrames;) {
        const int n = int(std::min<int64_t>(nFrames - done, kTunnelPiece));
        // Orders the position published before against the samples written after it.
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = done; i < done + n; ++i) {
            const size_t k = RingIndex(w + i);
            Store(ring.samples[0][k], float(p0[i]));
            Store(ring.samples[1][k], float(p1[i]));
        }
        done += n;
        // Release order publishes the position after the piece's samples. w stays at the call's
        // start, so w + done is the total written.
        Store(ring.writePos, w + done, std::memory_order_release);
    }
}

}  // namespace equinel

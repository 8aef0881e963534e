// The audio path of the engine, its publication into the slot and the total gain.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "float_consts.h"
#include "pink.h"
#include "presets.h"

namespace levrin {

namespace {
// Roles that solo never silences: returns and buses.
bool SoloSafe(int role) {
    return role == 20 || (role >= 21 && role <= 24) || (role >= 31 && role <= 34) || role == 36;
}

// Highest sample magnitude over the channels, in dB, with -120 as the floor, so silence does not
// reach log10(0); a peak of 0.5 gives about -6.0.
float BlockPeakDb(float* const* ch, int n, int frames) {
    float peak = 0;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(ch[c][i]));
    return peak > 0 ? std::max(-120.0f, 20.0f * std::log10(peak)) : -120.0f;
}
}  // namespace

const std::array<ParamRow, kNumParams> Info = {{
    {"Source", 2, 0, 42, 1, 0, "", false},
    {"Target LUFS", 0, -50, -10, 0.5f, -30, "LUFS", true},
    {"Level Plane", 0, -15, 15, 0.1f, 0, "dB", true},
    {"Peak Ceiling", 0, -24, 0, 0.5f, -1, "dB", true},
    {"Lock Applied Gain", 1, 0, 1, 1, 0, "", true},
    {"Mute Group", 2, 0, 16, 1, 0, "", false},
    {"Mute", 1, 0, 1, 1, 0, "", true},
    {"Master Mode", 1, 0, 1, 1, 0, "", false},
    {"Pink Trim On", 1, 0, 1, 1, 0, "", true},
    {"Pink Trim Amount", 0, 0, 100, 1, 25, "%", true},
    {"Listen to Pink Noise", 1, 0, 1, 1, 0, "", false},
    {"DCA (all tracks)", 0, -20, 20, 0.1f, 0, "dB", true},
    {"Pink Mix", 0, 0, 100, 1, 100, "%", true},
    {"Peak Mode", 1, 0, 1, 1, 0, "", false},
    {"Target Peak", 0, -40, 0, 0.5f, -20, "dB", true},
    {"Bypass Gain Staging", 1, 0, 1, 1, 0, "", true},
    {"LUFS Match", 1, 0, 1, 1, 1, "", true},
    {"Track Colour Tint", 0, 0, 100, 1, 50, "%", false},
    {"Solo", 1, 0, 1, 1, 0, "", true},
    {"LUFS Match Original", 1, 0, 1, 1, 1, "", true},
}};

// Replace, round, clamp, in this order: for Mute Group 3.6 becomes 4 and 17 becomes 16. Infinity
// and NaN both become the default rather than a limit. Rows of kind 0 skip the rounding, so a
// Target LUFS of -23.3 stays as it is.
double Conform(int index, double value) {
    const ParamRow& r = Info[size_t(index)];
    if (!std::isfinite(value)) value = r.defaultValue;
    if (r.kind != 0 && r.step > 0) value = std::round(value / r.step) * r.step;
    return std::clamp(value, double(r.minimum), double(r.maximum));
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The parameters get their defaults first because Publish reads them, and the slot is acquired
// before Prepare so that its learn meters and sample rate are set up. A negative slot_ means there
// is no slot; Process and Publish then return at once.
Engine::Engine(SessionRegistry& registry, Clock clock)
    : registry_(registry), clock_(std::move(clock)), followPeak_(kNaNF), followLufs_(kNaNF), mixLufs_(kNegInfF) {
    for (int i = 0; i < kNumParams; ++i) params_[size_t(i)].store(Info[size_t(i)].defaultValue, kRelaxed);
    for (auto& k : keySlots_) k.store(-1, kRelaxed);
    keyAge_.fill(std::numeric_limits<int>::max());
    (void)Pink::calibration();
    eq_.Prepare(48000);
    corrector_.Reset(48000);
    slot_ = registry_.acquireSlot();
    seenRedetectEpoch_ = registry_.redetectEpoch.load();
    seenLearnAllEpoch_ = registry_.learnAllEpoch.load();
    Prepare(48000, 2);
    Publish();
}

void Engine::Prepare(double sampleRate, int channels) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 48000;
    channelCount_ = std::max(1, channels);
    if (slot_ >= 0) {
        SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
        s.learnMeter.prepare(sampleRate_, channelCount_);
        s.learnBands.prepare(sampleRate_, channelCount_);
    }
    rampLength_ = std::max(1, int(std::lround(0.05 * sampleRate_)));
    gain_ = gainTarget_ = 1;
    gainStep_ = 0;
    rampLeft_ = 0;
    eq_.Prepare(sampleRate_);
    for (int k = 0; k < kBands; ++k) {
        // Keeps the centre below half the sample rate: at 44100 Hz the limit is 19845 Hz. The
        // coefficients give a band-pass with unit gain at that centre.
        const double fk = std::min(0.45 * sampleRate_, BandCentreHz(k));
        const double w = 2 * M_PI * fk / sampleRate_;
        const double alpha = std::sin(w) / 8.636;
        live_.b0[size_t(k)] = alpha / (1 + alpha);
        live_.a1[size_t(k)] = -2 * std::cos(w) / (1 + alpha);
        live_.a2[size_t(k)] = (1 - alpha) / (1 + alpha);
        live_.z[size_t(k)] = {0, 0};
        live_.sum[size_t(k)] = 0;
        live_.power[size_t(k)] = 0;
        live_.levelsDb[size_t(k)] = -120;
    }
    live_.counter = 0;
    // AnalyseLive steps once per 128 samples, so this is a one-pole factor with a 10 ms time
    // constant: at 48000 Hz, 1 - exp(-0.267) is about 0.234.
    live_.smoothing = 1 - std::exp(-128 / (0.01 * sampleRate_));
    corrector_.Reset(sampleRate_);
    if (slot_ >= 0) registry_.slots[size_t(slot_)].sampleRate.store(sampleRate_, kRelaxed);
    keyAge_.fill(std::numeric_limits<int>::max());
}

// Works in place and in a fixed order: phase capture of the raw input, phase correction, LEARN
// measurement, gain, live band analysis, EQ, output peak. LEARN therefore hears the corrected
// signal before gain, and the live analysis sees the signal after gain but before EQ. Channels
// beyond the second are left untouched, and a changed channel count runs Prepare, which resets the
// filters and the gain.
void Engine::Process(float* const* ch, int n, int frames, bool playing, int64_t position) {
    if (frames <= 0 || slot_ < 0) return;
    n = std::clamp(n, 1, 2);
    if (n != channelCount_) Prepare(sampleRate_, n);
    Publish();
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];

    // Capture for a running phase learn.
    if (registry_.phaseCaptureCount.load(kRelaxed) > 0 && position >= 0 && playing && s.captureRing) {
        // A jump in position starts a new valid range. The end is set to -1 first, so a reader
        // does not combine the old end with the new start.
        if (position != s.captureEnd.load(kRelaxed)) {
            s.captureEnd.store(-1);
            s.captureStart.store(position);
            s.captureEnd.store(position);
        }
        float* ring = s.captureRing.get();
        for (int i = 0; i < frames; ++i) {
            float m = 0;
            for (int c = 0; c < n; ++c) m += ch[c][i];
            // The song position picks the ring index, so the same moment sits at the same index
            // for every track. This needs position >= 0, checked above; the end moves on only
            // after the samples are written.
            ring[(position + i) % SessionRegistry::kCaptureLength] = m / float(n);
        }
        s.captureEnd.store(position + frames);
    }

    // Hand-over of a new correction: a busy mutex only delays it to a later block.
    if (phaseMutex_.try_lock()) {
        if (phasePendingFlag_) {
            phaseActive_ = phasePending_;
            phasePendingFlag_ = false;
        }
        phaseMutex_.unlock();
    }

    const bool isMaster = s.isMaster.load(kRelaxed);
    const bool neutral = s.inactive.load(kRelaxed) || (s.bypassed.load(kRelaxed) && !isMaster);
    if (neutral) {
        // Only a copy is switched off. phaseActive_ keeps the real setting, so the correction
        // returns when bypass ends, and the corrector runs on while it is fading.
        PhaseSettings off = phaseActive_;
        off.enabled = false;
        corrector_.Set(off);
    } else {
        corrector_.Set(phaseActive_);
    }
    if (corrector_.ActiveVoice().enabled || corrector_.Fading()) corrector_.Process(ch, n, frames);

    if (s.learnReset.exchange(false)) {
        s.learnMeter.clear();
        s.learnBands.clear();
        s.learnPeakDb.store(kNegInfF, kRelaxed);
        s.learnPpmDb.store(kNegInfF, kRelaxed);
        learningNow_.store(false, kRelaxed);
        s.peakHoldDb.store(-120, kRelaxed);
    }

    playing_.store(playing, kRelaxed);
    if (playing && s.learning.load(kRelaxed)) {
        learningNow_.store(true, kRelaxed);
        s.learnMeter.process(ch, n, frames);
        s.learnBands.process(ch, n, frames);
        const float peak = BlockPeakDb(ch, n, frames);
        if (!(s.learnPeakDb.load(kRelaxed) >= peak)) s.learnPeakDb.store(peak, kRelaxed);
        if (!(s.learnPpmDb.load(kRelaxed) >= peak)) s.learnPpmDb.store(peak, kRelaxed);
    }

    // Gain with the correction's level compensation, or silence.
    const float g = TotalGainDb();
    // TotalGainDb is 0 for a neutral slot, so with this at 0 too the gain factor is exactly 1.
    // Mute and foreign solo still apply below, bypassed or not.
    const float w = neutral ? 0.0f : PhaseTrimGainDb(phaseActive_);
    bool silenced = Param(kMute) > 0.5f;
    const int group = int(Param(kMuteGroup));
    if (group >= 1 && group <= 16 && registry_.muteGroupMuted[size_t(group)].load(kRelaxed)) silenced = true;
    if (!silenced && !isMaster && !s.solo.load(kRelaxed) && !SoloSafe(s.role.load(kRelaxed))) {
        for (const SessionRegistry::Slot& o : registry_.slots)
            if (o.inUse.load(kRelaxed) && o.solo.load(kRelaxed) && !o.isMaster.load(kRelaxed)) {
                silenced = true;
                break;
            }
    }
    const float db = silenced ? -100.0f : g + w;
    // A true zero rather than the 0.00001 that -100 dB would give; -100 is just the number stored
    // in gainDb_.
    const float linear = silenced ? 0.0f : std::pow(10.0f, db / 20.0f);
    if (linear != gainTarget_) {
        gainTarget_ = linear;
        // Each new target starts a full ramp from the gain reached so far. At 48000 Hz it lasts
        // 2400 samples, so going from 1 to 0 in blocks of 512 the first block ends at about 0.787.
        gainStep_ = (gainTarget_ - gain_) / float(rampLength_);
        rampLeft_ = rampLength_;
    }
    gainDb_.store(db, kRelaxed);
    float end;
    if (rampLeft_ > frames) {
        end = gain_ + gainStep_ * float(frames);
        rampLeft_ -= frames;
    } else {
        // The last block lands on the target itself, so rounding in the steps does not add up.
        // With 352 samples left and a block of 512, the remainder is spread over the whole block.
        end = gainTarget_;
        rampLeft_ = 0;
    }
    if (end == gain_) {
        if (gain_ != 1.0f)
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < frames; ++i) ch[c][i] *= gain_;
    } else {
        const float d = (end - gain_) / float(frames);
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < frames; ++i) ch[c][i] *= gain_ + float(i) * d;
    }
    gain_ = end;

    const bool liveOn = liveOn_.load(kRelaxed);
    if (liveOn) AnalyseLive(ch, n, frames);

    // Keys: other tracks' live band levels, usable while they keep moving.
    const float* keys[8] = {};
    for (int b = 0; b < 8; ++b) {
        const int k = keySlots_[size_t(b)].load(kRelaxed);
        if (k < 0 || k >= SessionRegistry::kSlots || k == slot_) continue;
        const SessionRegistry::Slot& ks = registry_.slots[size_t(k)];
        // An unchanged counter lets the cached levels age by the block length; at 48000 Hz they
        // are withdrawn after 2400 samples, so a stopped track does not keep acting as a key.
        const uint32_t seq = ks.liveBandsSeq.load();
        if (seq == keySeq_[size_t(b)]) {
            if (keyAge_[size_t(b)] < std::numeric_limits<int>::max() - frames) keyAge_[size_t(b)] += frames;
            if (keyAge_[size_t(b)] >= 0.05 * sampleRate_) continue;
        } else {
            keySeq_[size_t(b)] = seq;
            keyAge_[size_t(b)] = 0;
            for (int j = 0; j < kBands; ++j) keyBands_[size_t(b)][size_t(j)] = ks.liveBandsDb[size_t(j)].load(kRelaxed);
        }
        keys[b] = keyBands_[size_t(b)].data();
    }
    eq_.neutral = neutral;
    eq_.Process(ch, n, frames, liveOn ? live_.levelsDb.data() : nullptr, keys);
    const auto& rows = eq_.Live();
    for (size_t r = 0; r < s.eqLive.size(); ++r)
        for (size_t b = 0; b < 8; ++b) s.eqLive[r][b].store(rows[r][b], kRelaxed);

    const float out = BlockPeakDb(ch, n, frames);
    s.livePeakDb.store(out, kRelaxed);
    if (s.peakHoldDb.load(kRelaxed) < out) s.peakHoldDb.store(out, kRelaxed);
}

void Engine::AnalyseLive(float* const* ch, int n, int frames) {
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    bool stepped = false;
    for (int i = 0; i < frames; ++i) {
        // Scaling by 0.7071 keeps the power of two unrelated channels; identical ones come out 3
        // dB higher than one alone.
        const double x = n == 1 ? ch[0][i] : (double(ch[0][i]) + ch[1][i]) * 0.70710678;
        for (size_t k = 0; k < size_t(kBands); ++k) {
            auto& z = live_.z[k];
            const double y = live_.b0[k] * x + z[0];
            z[0] = z[1] - live_.a1[k] * y;
            z[1] = -live_.b0[k] * x - live_.a2[k] * y;
            live_.sum[k] += y * y;
        }
        if (++live_.counter == 128) {
            live_.counter = 0;
            stepped = true;
            for (size_t k = 0; k < size_t(kBands); ++k) {
                live_.power[k] += (live_.sum[k] / 128 - live_.power[k]) * live_.smoothing;
                live_.sum[k] = 0;
                live_.levelsDb[k] = live_.power[k] > 1e-12 ? float(10 * std::log10(live_.power[k])) : -120.0f;
            }
        }
    }
    if (stepped) {
        for (size_t k = 0; k < size_t(kBands); ++k) s.liveBandsDb[k].store(live_.levelsDb[k], kRelaxed);
        // Raised after the levels are stored, so a key reader that sees the new count also finds
        // levels at least that new.
        s.liveBandsSeq.fetch_add(1);
    }
}

void Engine::Publish() {
    if (slot_ < 0) return;
    SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    s.role.store(int(Param(kSource)), kRelaxed);
    s.targetLufs.store(Param(kTargetLufs), kRelaxed);
    s.targetPeakDb.store(Param(kTargetPeak), kRelaxed);
    s.levelPlaneDb.store(Param(kLevelPlane), kRelaxed);
    s.peakCeilingDb.store(Param(kPeakCeiling), kRelaxed);
    s.peakMode.store(Param(kPeakMode) > 0.5f, kRelaxed);
    s.lockAppliedGain.store(Param(kLockAppliedGain) > 0.5f, kRelaxed);
    s.bypassed.store(Param(kBypassGainStaging) > 0.5f, kRelaxed);
    s.solo.store(Param(kSolo) > 0.5f, kRelaxed);
    s.muteGroup.store(int(Param(kMuteGroup)), kRelaxed);
    s.pinkMix.store(Param(kPinkMix) / 100.0f, kRelaxed);
    s.inactive.store(inactive_.load(kRelaxed), kRelaxed);
    for (int i = 0; i < kNumParams; ++i) s.params[size_t(i)].store(Param(i), kRelaxed);
    s.roleAuto.store(autoRoleSet_.load(kRelaxed) && int(Param(kSource)) == autoRole_.load(kRelaxed), kRelaxed);
    if (Param(kMasterMode) > 0.5f) {
        int32_t expected = -1;
        // Takes the role if it is free. If the exchange fails, expected holds the present owner,
        // so the second test recognises a slot that is already master. A slot that loses to
        // another one falls through and clears its flag; it must not write the shared settings.
        if (registry_.masterIndex.compare_exchange_strong(expected, slot_) || expected == slot_) {
            s.isMaster.store(true, kRelaxed);
            registry_.pinkTrimOn.store(Param(kPinkTrimOn) > 0.5f, kRelaxed);
            registry_.lufsMatch.store(Param(kLufsMatch) > 0.5f, kRelaxed);
            registry_.lufsMatchOriginal.store(Param(kLufsMatchOriginal) > 0.5f, kRelaxed);
            registry_.dcaDb.store(Param(kDca), kRelaxed);
            return;
        }
    }
    const int32_t m = registry_.masterIndex.load();
    if (m < 0 || m == slot_) {
        // Gives the role up only if this slot holds it; when nobody does, the exchange fails and
        // the change counter stays put.
        int32_t expected = slot_;
        if (registry_.masterIndex.compare_exchange_strong(expected, -1)) registry_.changeCounter.fetch_add(1);
    }
    s.isMaster.store(false, kRelaxed);
}

// The terms are added in dB: applied -6, level plane +2, pink trim -1.5 and DCA +1 give -4.5. A
// master ignores its bypass switch, but an inactive slot returns 0 whatever its role.
float Engine::TotalGainDb() const {
    if (slot_ < 0) return 0;
    const SessionRegistry::Slot& s = registry_.slots[size_t(slot_)];
    const bool isMaster = s.isMaster.load(kRelaxed);
    if (s.inactive.load(kRelaxed) || (s.bypassed.load(kRelaxed) && !isMaster)) return 0;
    const int32_t master = registry_.masterIndex.load(kRelaxed);
    const bool hasMaster = master >= 0;
    const bool pinkOn = registry_.pinkTrimOn.load(kRelaxed);
    // One read decides between the pink match and the original match below, so the master can get
    // one of them but not both.
    const bool matchOriginal = registry_.lufsMatchOriginal.load(kRelaxed);
    float g = s.hasAppliedGain.load(kRelaxed) ? s.appliedGainDb.load(kRelaxed) : 0.0f;
    g += Param(kLevelPlane);
    if (pinkOn && hasMaster) g += s.pinkTrimDb.load(kRelaxed);
    if (hasMaster && !isMaster && !Presets::isBusRole(s.role.load(kRelaxed))) g += registry_.dcaDb.load(kRelaxed);
    if (isMaster && pinkOn && registry_.lufsMatch.load(kRelaxed) && hasMaster && !matchOriginal)
        g += registry_.pinkMatchDbValue.load(kRelaxed);
    if (isMaster && matchOriginal && hasMaster) g += registry_.originalMatchDb.load(kRelaxed);
    return g;
}

std::string ui::FormatDb(float db) {
    // Rounds before the sign is chosen, so -0.04 becomes zero and prints "+0.0 dB", while -6.26
    // prints "-6.3 dB".
    double r = std::round(double(db) * 10) / 10;
    if (r == 0) r = 0;  // no "-0.0"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.1f dB", r >= 0 ? "+" : "", r);
    for (char* c = buf; *c; ++c)
        if (*c == ',') *c = '.';
    return buf;
}

}  // namespace levrin

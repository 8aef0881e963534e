/*
 * Saves the document model as one flat stream of 8-byte slots and reads it back from versions 3 to
 * 9. The stream has no field tags or record lengths, so store and restore must visit the same
 * fields in the same order, with version checks for those added later. Writer and Reader each
 * track a position and a failure flag that stays set, which lets long runs of calls go unchecked
 * until a record ends. When reading breaks off, restore still hands back the records completed
 * before that point. Bytes provides the write and read calls on a memory buffer.
 */
#include "skarn/archive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skarn::archive {

namespace {

class Writer {
public:
    explicit Writer(Sink& s) : sink_(s) {}
    // The shifts fix the byte order as little-endian on any host: 0x0102 is stored as 02 01 and
    // six zero bytes.
    void slot(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        if (ok_) ok_ = sink_.write(pos_, b, 8);
        pos_ += 8;
    }
    void integer(int64_t v) { slot(uint64_t(v)); }
    void count(uint64_t v) { slot(v); }
    void boolean(bool v) { slot(v ? 1 : 0); }
    // The bit pattern goes into the low four bytes, so a float survives unrounded; 1.0 is stored
    // as 0x3F800000.
    void real(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        slot(bits);
    }
    // The bytes follow the length without padding: a four-letter string takes 12 bytes, and later
    // slots need not be aligned to 8.
    void str(const std::string& s) {
        count(s.size());
        if (ok_ && !s.empty()) ok_ = sink_.write(pos_, s.data(), s.size());
        pos_ += s.size();
    }
    bool ok() const { return ok_; }

private:
    Sink& sink_;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

class Reader {
public:
    explicit Reader(Source& s) : src_(s), size_(s.size()) {}
    // Yields 0 once any read has failed, so callers must check ok() before they trust a value.
    uint64_t slot() {
        uint8_t b[8] = {};
        uint64_t v = 0;
        // Testing pos_ first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow that pos_ + 8 could have.
        if (ok_ && pos_ <= size_ && size_ - pos_ >= 8) {
            ok_ = src_.read(pos_, b, 8);
            if (ok_)
                for (int i = 0; i < 8; ++i) v |= uint64_t(b[i]) << (8 * i);
        } else {
            ok_ = false;
        }
        pos_ += 8;
        return v;
    }
    int64_t integer() { return int64_t(slot()); }
    uint64_t count() { return slot(); }
    bool boolean() { return slot() != 0; }
    float real() {
        const uint32_t bits = uint32_t(slot());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A non-finite value takes the field's default.
    float real(float fallback) {
        const float f = real();
        return std::isfinite(f) ? f : fallback;
    }
    std::string str() {
        const uint64_t n = count();
        // A longer length is treated as damage before any memory is reserved for it.
        if (n > kMaxString) {
            ok_ = false;
            return {};
        }
        // Only bytes that are really there size the string; a failed read yields nothing,
        // and its record is dropped anyway.
        std::string s;
        if (ok_ && pos_ <= size_ && size_ - pos_ >= n) {
            s.resize(size_t(n));
            if (n) ok_ = src_.read(pos_, s.data(), n);
        } else {
            ok_ = false;
        }
        if (!ok_) s.clear();
        pos_ += n;
        return s;
    }
    bool ok() const { return ok_; }
    // Tells whether one more slot remains without setting the failure flag, unlike an actual read
    // past the end.
    bool fits() const { return pos_ <= size_ && size_ - pos_ >= 8; }
    uint64_t size() const { return size_; }

private:
    Source& src_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool ok_ = true;
};

// Clamps in 64 bits before narrowing: 4294967297 with limits 0 and 8 gives 8, where an early cast
// would have given 1.
int32_t clampInt(int64_t v, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(v, lo, hi)); }

}  // namespace

// Each list is preceded by its count. On a failed write the result is false, but bytes already
// accepted stay in the sink.
bool store(const Model& m, Sink& sink) {
    Writer w(sink);
    w.integer(kMagic);
    w.integer(kVersion);
    w.count(m.sources.size());
    for (const SourceRecord& s : m.sources) {
        w.str(s.persistentId);
        w.integer(s.group);
    }
    w.count(m.groups.size());
    for (const GroupRecord& g : m.groups) {
        w.integer(g.id);
        // Only group 0 names an owner; the others write an empty string so that the record keeps
        // its layout.
        w.str(g.id == 0 ? g.owner : std::string());
        const DetectionSettings& d = g.detection;
        w.integer(d.focus);
        w.real(d.sensitivityDb);
        w.real(d.floorDb);
        w.real(d.retriggerMs);
        w.real(d.peakWindowMs);
        w.real(d.bleedDb);
        const LevelSettings& l = g.level;
        for (float v : {l.targetDb, l.levelling, l.maxBoostDb, l.maxCutDb, l.thresholdRangeDb, l.ceilingRangeDb,
                        l.fadeMs, l.outputDb})
            w.real(v);
        // Stored as yes or no, so any non-zero measure comes back as 1.
        w.boolean(l.measure != 0);
        w.real(l.holdMs);
        w.real(l.recoveryMs);
        w.boolean(l.bypass);
        w.boolean(g.analysed);
        // Without a finished analysis the count is 0, and hits still held by the record are left
        // out.
        const size_t hits = g.analysed ? g.hits.size() : 0;
        w.count(hits);
        for (size_t i = 0; i < hits; ++i) {
            // Only the position and the levels are saved; the bleed flag is not, so a restored hit
            // has it at its default.
            const Hit& h = g.hits[i];
            w.integer(h.position);
            for (float v : {h.peakDb, h.rmsDb, h.lowDb, h.midDb, h.highDb}) w.real(v);
        }
        w.count(g.edits.size());
        for (const auto& [pos, e] : g.edits) {
            w.integer(pos);
            w.real(e.gainDb);
            w.boolean(e.active);
            w.integer(e.bleedOverride);
            w.real(e.levelling);
        }
    }
    w.boolean(m.phaseOn);
    w.count(m.phases.size());
    for (const PhaseRecord& p : m.phases) {
        const KitTrackPhase& r = p.phase;
        w.str(p.persistentId);
        w.integer(r.status);
        w.integer(r.group);
        w.real(r.advance);
        w.boolean(r.invert);
        w.integer(r.light);
        w.real(r.coherence);
        w.boolean(r.allPassOn);
        w.boolean(r.phaseOn);
        w.real(r.fitGainDb);
        // Limits the loop to the four sections and keeps the written count equal to the number of
        // pairs that follow.
        const int32_t n = std::clamp(r.sectionCount, 0, 4);
        w.integer(n);
        for (int32_t i = 0; i < n; ++i) {
            w.real(r.sections[i].frequency);
            w.real(r.sections[i].q);
        }
    }
    w.boolean(m.bypassAll);
    w.count(m.bypass.size());
    for (const BypassRecord& b : m.bypass) {
        w.str(b.persistentId);
        w.boolean(b.bypass);
    }
    return w.ok();
}

// A bad header sets refused and returns an empty model. Damage further on keeps the finished
// records and leaves before complete is set, or sets it to false.
Restored restore(Source& source) {
    Restored out;
    Reader r(source);
    if (r.size() < 8) {
        out.refused = true;
        return out;
    }
    if (r.integer() != kMagic || !r.ok()) {
        out.refused = true;
        return out;
    }
    if (r.size() < 16) {
        out.refused = true;
        return out;
    }
    const int64_t version = r.integer();
    if (!r.ok() || version < 3 || version > 9) {
        out.refused = true;
        return out;
    }
    out.version = version;

    const uint64_t sources = r.count();
    // The count is not used to reserve memory, so an absurd value simply ends at the first failed
    // read. A record is added only if all its fields were read.
    for (uint64_t i = 0; i < sources && r.ok(); ++i) {
        SourceRecord s;
        s.persistentId = r.str();
        s.group = clampInt(r.integer(), 0, 8);
        if (r.ok()) out.model.sources.push_back(std::move(s));
    }

    const uint64_t groups = r.count();
    for (uint64_t gi = 0; gi < groups && r.ok(); ++gi) {
        GroupRecord g;
        // Default-built settings supply the fallback for each non-finite number.
        const DetectionSettings dd;
        const LevelSettings ld;
        g.id = clampInt(r.integer(), 0, 8);
        g.owner = r.str();
        DetectionSettings& d = g.detection;
        d.focus = clampInt(r.integer(), 0, 4);
        d.sensitivityDb = r.real(dd.sensitivityDb);
        d.floorDb = r.real(dd.floorDb);
        d.retriggerMs = r.real(dd.retriggerMs);
        d.peakWindowMs = r.real(dd.peakWindowMs);
        d.bleedDb = r.real(dd.bleedDb);
        LevelSettings& l = g.level;
        l.targetDb = r.real(ld.targetDb);
        l.levelling = r.real(ld.levelling);
        l.maxBoostDb = r.real(ld.maxBoostDb);
        l.maxCutDb = r.real(ld.maxCutDb);
        l.thresholdRangeDb = r.real(ld.thresholdRangeDb);
        l.ceilingRangeDb = r.real(ld.ceilingRangeDb);
        l.fadeMs = r.real(ld.fadeMs);
        l.outputDb = r.real(ld.outputDb);
        const bool rms = r.boolean();
        l.measure = (r.ok() && rms) ? 1 : 0;
        // Versions 3 and 4 have no slots for hold, recovery or bypass, so reading them would shift
        // everything after. Version 5 has the first two, and bypass exists from version 6.
        if (version <= 4) {
            l.levelling = std::max(l.levelling, 0.0f);
            l.holdMs = 500;
            l.recoveryMs = 100;
            l.bypass = false;
        } else {
            l.holdMs = r.real(ld.holdMs);
            l.recoveryMs = r.real(ld.recoveryMs);
            l.bypass = version >= 6 ? r.boolean() : false;
        }
        g.analysed = r.boolean();
        const uint64_t hits = r.count();
        if (r.ok() && hits > kMaxHits) {
            // Damage: stop here; the caller still runs its closing step.
            return out;
        }
        bool hitsInOrder = true;  // ascending, each within a source
        for (uint64_t i = 0; i < hits && r.ok(); ++i) {
            Hit h;
            h.position = r.integer();
            h.peakDb = r.real(-180);
            h.rmsDb = r.real(-180);
            h.lowDb = r.real(-180);
            h.midDb = r.real(-180);
            h.highDb = r.real(-180);
            if (!r.ok()) break;
            // Only noted here, so the rest of the record is still read before it is dropped. Equal
            // positions count as damage too: 100, 250, 250 rejects the group.
            if (h.position < 0 || h.position > kMaxHitPosition) hitsInOrder = false;
            if (!g.hits.empty() && h.position <= g.hits.back().position) hitsInOrder = false;
            g.hits.push_back(h);
        }
        const uint64_t edits = r.count();
        for (uint64_t i = 0; i < edits && r.ok(); ++i) {
            const int64_t pos = r.integer();
            HitEdit e;
            e.gainDb = r.real(0.0f);
            e.active = r.boolean();
            e.bleedOverride = clampInt(r.integer(), -1, 1);
            // From version 5 values down to -1 are valid: -0.5 stays, -1.5 becomes -2 and 1.7
            // becomes 1. In version 4 anything negative becomes -2, and version 3 has no slot to
            // read.
            if (version >= 5) {
                const float v = r.real(-2.0f);
                e.levelling = v < -1 ? -2.0f : std::min(v, 1.0f);
            } else if (version == 4) {
                const float v = r.real(-2.0f);
                e.levelling = v < 0 ? -2.0f : std::min(v, 1.0f);
            } else {
                e.levelling = -2;
            }
            // If a position occurs twice, the later edit replaces the earlier one.
            if (r.ok()) g.edits[pos] = e;
        }
        if (!r.ok()) break;
        if (!hitsInOrder) {
            // A damaged record is dropped like a failed read, and nothing after it is trusted.
            return out;
        }
        out.model.groups.push_back(std::move(g));
    }

    if (version >= 8) {
        out.hasPhaseSwitch = r.ok();
        // A stream ending exactly here turns the switch off without failing yet. The count below
        // then fails, which leaves both phase flags set, no phase records and complete false.
        if (r.ok()) out.model.phaseOn = r.fits() ? r.boolean() : false;
        out.hasPhases = r.ok();
        const uint64_t phases = r.count();
        for (uint64_t i = 0; i < phases && r.ok(); ++i) {
            PhaseRecord p;
            const KitTrackPhase fresh;
            KitTrackPhase& k = p.phase;
            p.persistentId = r.str();
            k.status = clampInt(r.integer(), 0, 3);
            // Keeps the low 32 bits instead of clamping, so negative values survive: -1 is stored
            // as all ones and comes back as -1.
            k.group = int32_t(uint32_t(uint64_t(r.integer())));
            // The fallback has to act before the clamp, because std::clamp would let NaN through.
            k.advance = std::clamp(r.real(fresh.advance), 0.0f, 8192.0f);
            k.invert = r.boolean();
            k.light = int32_t(uint32_t(uint64_t(r.integer())));
            k.coherence = r.real(fresh.coherence);
            k.allPassOn = r.boolean();
            k.phaseOn = r.boolean();
            k.fitGainDb = r.real(fresh.fitGainDb);
            // The limit keeps the index below within the four sections.
            k.sectionCount = clampInt(r.integer(), 0, 4);
            for (int32_t s = 0; s < k.sectionCount; ++s) {
                k.sections[s].frequency = r.real(fresh.sections[s].frequency);
                k.sections[s].q = r.real(fresh.sections[s].q);
            }
            if (r.ok()) out.model.phases.push_back(p);
        }
    }
    if (version >= 9) {
        out.hasBypass = r.ok();
        if (r.ok()) out.model.bypassAll = r.fits() ? r.boolean() : false;
        const uint64_t n = r.count();
        for (uint64_t i = 0; i < n && r.ok(); ++i) {
            BypassRecord b;
            b.persistentId = r.str();
            b.bypass = r.boolean();
            if (r.ok()) out.model.bypass.push_back(std::move(b));
        }
    }
    // Bytes left over after the last record are not looked at and do not make the result
    // incomplete.
    out.complete = r.ok();
    return out;
}

// A failWritesFrom of 0 or more makes writes that end beyond that byte fail: with 16, the slot at
// 8 succeeds and the one at 16 fails. A write past the current end grows the buffer and fills any
// gap with zeros.
bool Bytes::write(uint64_t position, const void* bytes, uint64_t length) {
    if (failWritesFrom >= 0 && position + length > uint64_t(failWritesFrom)) return false;
    if (data.size() < position + length) data.resize(size_t(position + length));
    std::memcpy(data.data() + position, bytes, size_t(length));
    return true;
}

// Copies everything or nothing; a range that runs past the end leaves the target untouched.
bool Bytes::read(uint64_t position, void* bytes, uint64_t length) {
    if (position > data.size() || data.size() - position < length) return false;
    std::memcpy(bytes, data.data() + position, size_t(length));
    return true;
}

}  // namespace skarn::archive

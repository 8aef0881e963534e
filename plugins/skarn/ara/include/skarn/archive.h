#pragma once
// The drum model's document archive: 8-byte little-endian slots and string bodies at
// consecutive byte positions. store writes version 9; restore reads versions 3 to 9 into a
// plain record that the document controller then applies. Main thread only; nothing is shared.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "skarn/kitphase.h"
#include "skarn/records.h"

namespace skarn::archive {

inline constexpr int64_t kMagic = 0x45564831;
inline constexpr int64_t kVersion = 9;
inline constexpr uint64_t kMaxString = 1048576;
inline constexpr uint64_t kMaxHits = 10000000;
// Past any source's length; keeps the gain curve's sums of positions and lengths in range.
inline constexpr int64_t kMaxHitPosition = int64_t(1) << 53;

// The host's archive, addressed by byte position.
struct Sink {
    virtual ~Sink() = default;
    virtual bool write(uint64_t position, const void* bytes, uint64_t length) = 0;
};
struct Source {
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    virtual bool read(uint64_t position, void* bytes, uint64_t length) = 0;
};

struct SourceRecord {
    std::string persistentId;
    int32_t group = 0;  // 0: none or its private group
};

struct GroupRecord {
    int32_t id = 0;
    std::string owner;  // persistent ID of a private group's owner
    DetectionSettings detection;
    LevelSettings level;
    bool analysed = false;
    std::vector<Hit> hits;                 // stored only when analysed
    std::map<int64_t, HitEdit> edits;
};

struct PhaseRecord {
    std::string persistentId;
    KitTrackPhase phase;
};

struct BypassRecord {
    std::string persistentId;
    bool bypass = false;
};

struct Model {
    std::vector<SourceRecord> sources;
    std::vector<GroupRecord> groups;
    bool phaseOn = true;
    std::vector<PhaseRecord> phases;
    bool bypassAll = false;
    std::vector<BypassRecord> bypass;
};

// Writes version 9; false after the first failed write (nothing more is written).
bool store(const Model& model, Sink& sink);

struct Restored {
    bool refused = false;   // wrong magic or version: nothing may be changed
    bool complete = false;  // every read succeeded
    int64_t version = 0;
    // What was read before the first failure: whole source and group records only.
    Model model;
    bool hasPhaseSwitch = false;  // version 8 on (a switch that did not fit reads off)
    bool hasPhases = false;
    bool hasBypass = false;       // version 9
};

// Reads any bytes. Counts never size an allocation; non-finite floats take the field's default;
// hits that do not strictly ascend make their group record damaged.
Restored restore(Source& source);

// An archive in memory, for tests and the command-line host.
struct Bytes : Sink, Source {
    std::vector<uint8_t> data;
    int64_t failWritesFrom = -1;  // a write at or after this position fails (-1: never)
    bool write(uint64_t position, const void* bytes, uint64_t length) override;
    uint64_t size() const override { return data.size(); }
    bool read(uint64_t position, void* bytes, uint64_t length) override;
};

}  // namespace skarn::archive

// KV Levrin's saved state: the "gsm 1" text (measurement, gain, trim, bands, name, window,
// phase correction and result, EQ) and the chunk that carries it after the parameter values.
// Numbers are written and read in the C locale whatever the process locale says.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eq.h"
#include "meters.h"
#include "phase_records.h"

namespace levrin {

struct SavedState {
    // Written only when the instance holds a slot.
    float measuredLufs = -1.0f / 0.0f;
    float appliedGainDb = 0;
    bool hasAppliedGain = false;
    float pinkTrimDb = 0;
    float measuredPeakDb = -1.0f / 0.0f;
    float measuredPpmDb = -1.0f / 0.0f;
    std::array<float, kBands> bandsDb;
    std::string instanceName;
    // Always or conditionally written.
    int masterW = 760;
    int masterH = 740;
    float uiScale = 1;
    bool scopeAll = true;
    int autoRole = -1;  // -1: the role was not chosen by the detection
    bool followLead = true;
    int trackTab = 0;
    PhaseSettings phase;
    PhaseInfo info;
    eq::State eq;
    std::array<std::string, 8> keyNames;

    SavedState();
};

// Which keys a text held, for the rules that depend on their presence.
struct ParsedState {
    SavedState values;
    bool hasPhaseTrim = false;
    bool hasPhaseInfo = false;
    bool hasScopeAll = false;
};

inline constexpr int kMasterMinW = 760, kMasterMaxW = 2400, kMasterMinH = 740, kMasterMaxH = 1600;

std::string WriteStateText(const SavedState& s, bool withSlot);
// Reads a text over `current`: window size, UI scale, applied gain, pink trim and the scope
// flag keep their current values unless the text sets them; everything else starts from its
// default. A non-finite number counts as absent.
ParsedState ParseStateText(std::string_view text, const SavedState& current);

// The chunk: N parameter doubles, an int32 text length and the text (little-endian).
inline constexpr int kParamCounts[4] = {20, 18, 15, 13};
struct ChunkContents {
    int count = 0;  // parameter doubles read: 20, 18, 15 or 13
    std::array<double, 20> values{};
    std::string text;
    int64_t end = -1;  // position after the consumed data
};
std::vector<uint8_t> WriteChunk(const std::array<double, 20>& params, const std::string& text);
// False when no count fits (no "gsm " text after any of them); the caller then reads plain values.
bool ReadChunk(const uint8_t* data, size_t size, int64_t start, ChunkContents& out);

// Locale-independent number text: %.9g of the value widened to double.
std::string FormatNumber(double v);

}  // namespace levrin

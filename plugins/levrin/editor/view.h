// KV Levrin's view model: every text, number and colour the editor window shows, rebuilt
// from the own engine and the session registry on each editor tick. Plain values only, so a
// control can read it without reaching into the engine or another instance's slot.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine.h"
#include "kv/canvas.h"

namespace levrin {

namespace ui {

struct Meter {
    float level = -120;
    float peak = -120;
    int hold = 0;
    bool live = false;
};
// One update of a meter with the level x: falls 1.5 dB, holds a peak for 15 updates, then
// lets it fall 3 dB per update, never below the level.
void FeedMeter(Meter& m, float x);

struct TrackData {
    std::string name = "Instance 1";
    int trackColour = 0;
    bool remote = false;
    std::string measured = "--";
    std::string appliedGain = "--";
    std::string totalGain = "+0.0 dB";
    std::string status;
    float levelPlaneDb = 0;
    std::string pinkTrim = "--";
    bool learning = false;
    float tint = 0.5f;
    int browsePos = 0;
    int browseCount = 0;
    std::string masterName;
};

struct PhaseViewData {
    int state = 0;  // 0 no group, 1 not learned, 2 learning, 3 learned
    std::string source;
    int memberCount = 0;
    bool isReference = false;
    std::string reference;
    float learnSeconds = 0;
    float learnTargetSeconds = 60;
    float delayMs = 0;
    float delaySamples = 0;
    bool polarityInverted = false;
    int confidence = 0;
    std::string why;
    bool phaseOn = false;
    bool spectralOn = false;
    float trimDb = 0;
    float trimExtraDb = 0;
};

struct SessionRow {
    std::string name;
    std::string role;
    std::string gain;
    std::string badge;
    bool self = false;
    bool learning = false;
    bool shown = false;
    int trackColour = 0;
};

struct MasterData {
    std::string mixLoudness = "--";
    std::string maxPinkTrim = "--";
    std::string measuredCount = "0 / 0";
    std::string overlapAverage = "--";
    std::string name = "Master";
    int trackColour = 0;
    float tint = 0.5f;
    bool remote = false;
    float levelPlaneDb = 0;
    float dcaDb = 0;
    std::string pinkMatch = "--";
    bool pinkMatchActive = false;
    std::string originalMatch = "--";
};

struct StripData {
    int slot = -1;
    std::string name;
    std::string role;
    float levelPlaneDb = 0;
    float totalGainDb = 0;
    float pinkTrimDb = 0;
    float pinkMix = 100;
    bool pinkApplies = false;
    bool mute = false;
    bool bypassed = false;
    bool hostBypass = false;
    bool solo = false;
    bool soloMuted = false;
    float tint = 0;
    int trackColour = 0;
    std::string badge;
    int badgeKind = 0;  // 0 neutral, 1 learning, 2 locked, 3 warning, 4 dimmed
    Meter meter;
};

struct PinkRow {
    int slot = -1;
    std::string name;
    std::vector<float> bands;
    std::vector<bool> overlap;
};

struct OverlapPopup {
    struct Line {
        std::string partner;
        std::string bandCountText;
        std::string rangeText;
    };
    std::string name;
    std::string badge;
    std::vector<Line> lines;
    std::string message;
};

struct EqKeyCurve {
    int slot = -1;
    NVGcolor colour{};
    std::array<float, kBands> bands{};
    bool live = false;
};

struct ForeignBand {
    int slot = -1;
    int band = 0;
    eq::State state;
    std::string name;
    NVGcolor colour{};
    float reductionDb = 0, autoThresholdDb = 0, autoReleaseMs = 0;
    std::array<float, 8> reductionsDb{};
};

struct UnmaskItem {
    int slot = -1;
    std::string name;
    int trackColour = 0;
    bool isSelf = false;
    int number = 0;
    float lowHz = 0, highHz = 0;
    int bandCount = 0;
    bool active = false;
};

struct EqViewData {
    eq::State state;
    std::array<float, 8> reductionDb{};
    std::array<float, 8> autoThresholdDb{};
    std::array<float, 8> autoReleaseMs{};
    std::array<std::string, 8> keyName{};
    std::array<NVGcolor, 8> keyColour{};
    float tint = 0.5f;
    std::array<float, kBands> liveSpectrum{};
    bool liveSpectrumActive = false;
    std::vector<EqKeyCurve> keyCurves;
    std::vector<UnmaskItem> unmaskItems;
    std::vector<ForeignBand> foreignBands;
    int slot = -1;
    NVGcolor colour = nvgRGBA(150, 160, 170, 255);
    int unmaskActiveCount = 0;
    std::string unmaskMessage;
    std::string name;
    std::string roleName;
    int trackColour = 0;
    bool remote = false;
};

struct BandInfo {
    eq::Band band;
    int index = -1;
    bool foreign = false;
    int ownerSlot = -1;
    std::string ownerName;
    std::string keyName;
    NVGcolor colour{};
    NVGcolor keyColour{};
    NVGcolor ownerColour{};
    float autoThresholdDb = 0, autoReleaseMs = 0, reductionDb = 0;
    bool selected = false;
};

// A track's drawing colour: its host colour, else one of six by slot.
NVGcolor KeyColour(unsigned trackColour, int slot);

// Band 0..7: the EQ slot's own band; 8 + i: foreign band i; anything else: an empty record.
BandInfo BandInfoOf(const EqViewData& eq, int band);

}  // namespace ui

struct View {
    struct LiveState {
        int seq = 0;
        int staleTicks = 1000;
        std::array<float, kBands> bands{};
    };

    ui::TrackData track;
    ui::PhaseViewData phase;
    int shownSlot = -1;
    bool remoteTrack = false;
    std::vector<ui::SessionRow> sessionRows;
    std::vector<int> sessionSlots;
    int role = 0;
    std::string roleName;
    float targetDb = -30;
    float peakCeilingDb = -1;
    float livePeakDb = -120;
    bool peakMode = true;
    int sessionMode = 1;
    std::string groupText;
    bool overCeiling = false;
    bool learning = false;
    bool scopeAll = true;
    bool mute = false;
    bool solo = false;
    bool lockGain = false;
    bool bypassed = false;
    float pinkMix = 100;
    bool pinkTrimActive = false;
    int muteGroup = 0;
    bool muteGroupActive = false;
    ui::Meter trackMeter;
    bool masterModeOn = false;
    bool otherMaster = false;
    bool isMaster = false;
    bool remoteMaster = false;
    std::string ownName;
    std::string masterHint;
    ui::MasterData master;
    std::vector<ui::StripData> strips;
    std::vector<ui::PinkRow> pinkRows;
    bool anyLearning = false;
    bool pinkTrimOn = false;
    bool listenPink = false;
    bool allBypassed = false;
    bool lufsMatch = true;
    bool lufsMatchOriginal = true;
    float pinkTrimAmount = 50;
    float tint = 0;
    std::vector<int> sameSourceIds;
    ui::Meter masterMeter;
    std::map<int, ui::Meter> meters;
    std::map<int, ui::OverlapPopup> overlapPopups;
    ui::EqViewData eq;
    std::map<int, LiveState> liveSpectra;
};

// The key names and colours of the view's EQ bands.
void FillEqKeys(View& view, SessionRegistry& registry);

// "Master ist schon aktiv auf Kanal "<name>". Es kann nur einen Master geben: ..."
std::string MasterHint(SessionRegistry& registry);

// Rebuilds the view from the engine and the registry; tick advances the meters. trackSlot
// and masterSlot are the other instances the window wants to show, -1 for the own.
void UpdateView(View& view, Engine& engine, bool tick, int trackSlot, int masterSlot);

// The pink-noise data one update hands to the EQ and overlap parts.
struct PinkInputs {
    std::vector<int> members;            // pink members
    std::vector<int> measured;           // measured members, member order
    std::vector<Pink::Bands> bands;      // per measured member, dB over the noise reference
    std::vector<float> overlaps;         // per measured member
};
void UpdateOverlaps(View& view, SessionRegistry& registry, const PinkInputs& pink);
void UpdateEqView(View& view, SessionRegistry& registry, int eqSlot, const PinkInputs& pink);
// The slot's live spectrum, rising at once and falling 1.2 dB per update; true when any band
// lies above -100 dB.
bool LiveSpectrum(View& view, SessionRegistry& registry, int slot, std::array<float, kBands>& out);

// The slot's current EQ and phase settings: the requested one while its flag is set.
eq::State CurrentEq(SessionRegistry& registry, int slot);
// Recomputes the active flags and numbers of the UNMASK list against the registry.
void NumberUnmaskItems(View& view, SessionRegistry& registry, bool refresh);

}  // namespace levrin

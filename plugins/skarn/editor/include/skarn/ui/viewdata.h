/*
 * Carries what one frame shows as plain values, so that drawing and hit testing work from the same
 * numbers without asking the model. ViewData gathers the hit, knob and track records with the
 * state of the tools and panels. The control also writes a few fields in place, such as the panel
 * flags and the playhead, so that a change shows before the next rebuild.
 */
#pragma once
// The snapshot the editor draws and hit-tests: built whole by ViewModel::refresh, never read
// back into the model.
#include <cstdint>
#include <string>
#include <vector>

#include "skarn/ui/layout.h"

namespace skarn::ui {

struct HitView {
    float x = 0;        // pixel x of the onset
    float levelDb = 0;  // by the group's measure
    float outDb = 0;    // level after the envelope, output gain left out
    bool bleed = false;
    bool bypassed = false;
    bool edited = false;
    bool selected = false;
    bool ownLevelling = false;
};

struct KnobView {
    const char* label = "";
    std::string text;
    float norm = 0, normDefault = 0;
    bool bipolar = false, detection = false;
    std::string sub;
};

struct ChipLink {
    Rect rect;
    int32_t index = 0;  // the chip after the mark
};

struct MeterView {
    float inDb = -120, outDb = -120;
    bool inClip = false, outClip = false;
};

struct ViewData {
    struct TrackChip {
        std::string name;
        int32_t groupId = 0;
        bool shown = false;
        bool mutedBySolo = false;
        int32_t phaseStatus = 0;
        bool invert = false;
        float advance = 0, advanceMs = 0;
        int32_t phaseLight = 0;
        bool phaseOn = false, allPassOn = false, hasAllPass = false;
        bool bypassed = false;
    };

    std::string status;
    std::string drumName = "SNARE", micName = "TOP", trackName = "Snare Top";
    int32_t groupId = 2, groupSize = 2;
    bool analysing = false;
    float analysisProgress = 0;
    int32_t hitCount = 0, bleedCount = 0;
    int32_t focus = 2, measureRms = 0;
    bool groupBypass = false, trackBypass = false, allBypass = false;
    int32_t bypassScope = 1;
    bool bypassPanelOpen = false;
    bool soloTrack = false, soloGroup = false;
    int32_t soloScope = 1;
    bool soloPanelOpen = false;
    int32_t trackCount = 1;
    bool soloHere = false, soloElsewhere = false;
    // The control reads it this way: at 0 a press on the phase button starts the kit measurement,
    // at 1 the measure button is ignored, at 2 the correction can be switched on and off.
    int32_t phaseState = 0;
    float phaseProgress = 0;
    bool phaseOn = true;
    int32_t phaseStatus = 0;
    float advanceMs = 0;
    bool invert = false;
    int32_t phaseLight = 0;
    bool phasePanelOpen = false;
    bool insertMode = false;
    std::vector<float> colTop, colOut, colBottom;
    // Runs parallel to ViewModel::hitPositions: the control finds a hit here by index and looks up
    // its position there with the same index.
    std::vector<HitView> hits;
    // -1 means that no hit is selected; the control then takes the edit gain as 0.
    int32_t selectedIndex = -1, selectedCount = 0;
    float amount = 1;
    bool amountFromGroup = true, allSelectedBleed = false;
    float selX0 = 0, selX1 = 0;
    float floorDb = -48, targetDb = -12, thresholdDb = -30, ceilingDb = -6;
    // A negative playhead means there is none to show or animate.
    double viewStart = 0, secondsPerPixel = 0.003, playhead = -1;
    bool playing = false;
    int32_t selectedNumber = 0;
    double selectedTime = 0;
    float selectedGainDb = 0, selectedEditDb = 0;
    std::vector<float> overview, overviewHits, overviewBleed;
    float viewFrom = 0, viewTo = 1;
    std::vector<TrackChip> tracks;
    KnobView knobs[12];
    std::string hintTitle, hintText;
    const char* version = "V1.0.2";
};

// Stored by the last frame's drawing, read by the hit tests.
extern std::vector<Rect> gTrackChipRects;
extern std::vector<ChipLink> gTrackLinkRects;
extern Rect gPlayheadGrab[2];

}  // namespace skarn::ui

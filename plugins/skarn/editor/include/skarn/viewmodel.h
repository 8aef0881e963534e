#pragma once
// The model behind KV Skarn's editor, held by the plug-in object for the life of the
// instance: the shown source, the visible range, the hit selection, the scopes and open
// panels, the playhead it extrapolates, and one ViewData snapshot that refresh rebuilds from
// the ARA model (or, as an insert, from the live leveller). Every user change goes through an
// operation here, which calls a document-controller setter or writes the insert parameters.
// Main thread only.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "skarn/records.h"
#include "skarn/ui/viewdata.h"

namespace skarn {

class RealtimeLeveller;
class SkarnDocumentController;
class SkarnAudioSource;
struct Group;

struct KnobSpec {
    const char* label;
    float a, b;  // values at the knob's start and end
    float def;
    uint8_t flag1, flag2;  // detection setting, bipolar
};
// One row per parameter 0 to 11; the index is clamped to 0..11.
const KnobSpec& knobSpec(int index);
// The value text of a knob ("60 %", "−12.0", "OFF", "100 ms").
std::string formatKnob(int knob, float value);

class RealtimeLink {
public:
    virtual ~RealtimeLink() = default;
    virtual LevelSettings level() const = 0;
    virtual DetectionSettings detection() const = 0;
    virtual void setLevel(const LevelSettings& level) = 0;
    virtual void setDetection(const DetectionSettings& detection) = 0;
    virtual const RealtimeLeveller* leveller() const = 0;
};

// Steady-clock nanoseconds.
int64_t steadyNanos();

class ViewModel {
public:
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    struct NudgeBase {
        int64_t position;
        float gainDb;
    };

    SkarnDocumentController* controller = nullptr;
    SkarnAudioSource* source = nullptr;
    ui::ViewData data;
    std::vector<int64_t> hitPositions;
    int64_t inspected = kNone;
    std::vector<NudgeBase> nudgeBase;
    std::vector<int64_t> selection;
    double viewStartSource = 0;
    double viewLength = 0;
    double songOffset = 0;
    bool scrubbing = false;
    double hostPlayhead = -1;
    bool hostPlaying = false;
    int64_t hostPlayheadTime = 0;
    int64_t lastTick = 0;
    bool phasePanelOpen = false, bypassPanelOpen = false, soloPanelOpen = false;
    int32_t soloScope = -1;
    int32_t bypassScope = -1;
    double lastLocatorRequest = -1;
    uint64_t seenModelVersion = ~uint64_t(0);
    bool dirty = true;
    float shownWidth = 0;
    RealtimeLink* realtime = nullptr;
    int64_t seenHistory = 0;
    double insertSeconds = 4;
    SkarnAudioSource* suggestedSource = nullptr;
    SkarnAudioSource* pickedSource = nullptr;
    std::vector<SkarnAudioSource*> trackSources;
    // Steady-clock nanoseconds for the playhead (tests put their own in).
    std::function<int64_t()> clock = steadyNanos;

    // ---- view data and knobs
    bool outOfDate() const;
    void refresh();
    void refreshRealtime(ui::ViewData& out);
    void fillKnobs(ui::ViewData& out, const Group* group) const;
    void buildColumns(ui::ViewData& out, const GainEnvelope& env, double rate, int64_t groupOffset) const;
    void clampView(double sourceLength);
    float getKnob(int knob) const;
    void setKnob(int knob, float value);
    void setKnobNorm(int knob, float position);
    void resetKnob(int knob);
    float selectionAmount(bool* usesGroup = nullptr) const;

    // ---- selection
    void selectBox(float x0, float x1, float y0, float y1);
    void selectSpan(float x0, float x1);
    void selectRangeTo(int32_t index);
    void selectNeighbour(int32_t direction);
    int32_t hitAt(float x) const;

    // ---- hit edits
    void nudgeSelected(float stepDb);
    void beginSelectionNudge();
    void setSelectionNudge(float offsetDb);
    void setSelectionAmount(float levelling);
    void setSelectionBleed(bool bleed);
    void toggleSelectedBleed();
    void toggleSelectedBypass();
    void resetSelection();
    void resetSelected();

    // ---- lines, locator, playhead
    void setLineDb(int32_t line, float db);
    bool setLocatorAt(float x);
    void tickPlayhead();

    // ---- tracks, groups, scopes
    void pickTrack(int32_t chip);
    bool linkTracks(int32_t a, int32_t b);
    void unlinkTracks(int32_t chip);
    void setGroup(int32_t id);
    void setFocus(int32_t focus);
    void setMeasure(int32_t measure);
    void toggleSolo();
    void toggleSoloScope(int32_t scope);
    void toggleBypass();
    void toggleBypassScope(int32_t scope);
    void toggleTrackPhase(int32_t chip, bool spectral);

    // The shown source's group, or null.
    Group* shownGroup() const;
    bool insertMode() const { return realtime && !controller; }
    int32_t effectiveSoloScope() const;
    int32_t effectiveBypassScope() const;

private:
    bool inDocument(const SkarnAudioSource* s) const;
    HitEdit currentEdit(const Group& g, int64_t position) const;
    std::vector<int64_t> workingSet() const;
    void finishSelection();
    double sourceLength() const;

    // The overview's columns, made from the whole track's block peaks: kept while the track,
    // its peaks, the overview's width and the model stay the same (a zoom or scroll keeps them).
    struct OverviewColumns {
        const void* source = nullptr;
        const float* peaks = nullptr;
        size_t count = 0;
        int width = 0;
        uint64_t modelVersion = 0;
        std::vector<float> columns;
    } overviewColumns;
};

}  // namespace skarn

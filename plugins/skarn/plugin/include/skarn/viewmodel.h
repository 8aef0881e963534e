#pragma once
// What the plug-in object keeps for its editor: the knob table, the realtime link through
// which the editor reads and writes the insert settings, the meters and the view model's
// fields that the idle cycle keeps up to date. Drawing and the model's own refresh of its
// view data belong to the editor.
#include <cstdint>
#include <string>
#include <vector>

#include "skarn/records.h"

namespace ARA::PlugIn {
class AudioSource;
}

namespace skarn {

class RealtimeLeveller;
class SkarnDocumentController;

struct KnobSpec {
    const char* label;
    float a, b;  // values at the knob's start and end
    float def;
    uint8_t flag1, flag2;
};
// One row per parameter 0 to 11; the index is clamped to 0..11.
const KnobSpec& knobSpec(int index);

class RealtimeLink {
public:
    virtual ~RealtimeLink() = default;
    virtual LevelSettings level() const = 0;
    virtual DetectionSettings detection() const = 0;
    virtual void setLevel(const LevelSettings& level) = 0;
    virtual void setDetection(const DetectionSettings& detection) = 0;
    virtual const RealtimeLeveller* leveller() const = 0;
};

namespace ui {
struct MeterView {
    float inDb = -120, outDb = -120;
    bool inClip = false, outClip = false;
};
}  // namespace ui

struct ViewModel {
    RealtimeLink* link = nullptr;
    SkarnDocumentController* controller = nullptr;
    const ARA::PlugIn::AudioSource* shownSource = nullptr;
    const ARA::PlugIn::AudioSource* suggestedSource = nullptr;
    const ARA::PlugIn::AudioSource* pickedSource = nullptr;  // a track the user picked in the editor
    std::vector<const ARA::PlugIn::AudioSource*> tracks;
    bool dirty = true;
    int64_t selectedHit = -1;
    std::vector<int64_t> selection;
    double viewStart = 0, viewLength = 0;  // seconds; 0 length: set up anew at the next refresh
    double secondsPerPixel = 0;
    std::string statusText;
    // Playhead: the last published position and when it changed, the displayed one.
    double publishedPlayhead = -1, publishedAt = 0;
    double displayedPlayhead = -1, displayedAt = 0;
    bool playing = false;
    bool draggingPlayhead = false;
    bool analysisRunning = false;  // the shown group's analysis or a kit phase run
    // What the last refresh saw.
    int waveformWidth = 0, refreshedWidth = -1;
    uint64_t refreshedModelVersion = UINT64_MAX;
    int64_t refreshedHistoryCount = -1;
    int refreshes = 0;

    // Takes the current model versions as seen (the editor adds its view data to this).
    void refresh(uint64_t modelVersion, int64_t historyCount);
};

}  // namespace skarn

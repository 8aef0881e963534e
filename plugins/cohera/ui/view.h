#pragma once
// The KV Cohera panel as data: what lies under a point, the hit records the track list
// leaves behind, the per-frame snapshot of the instance, and the drawing of one frame.
// Panel units: 720 x 580, y downwards. UI thread only.
#include <string>
#include <vector>

#include "brand/cohera_ui.h"
#include "phase/instance.h"

namespace cohera::ui {

// Item kinds shared by hit testing and drawing.
enum Kind {
    kNothing = 0, kAlignButton = 1, kAlignSwitch = 2, kSpectralSwitch = 3, kFlip = 4, kKnob = 5, kGroupHeader = 6,
    kList = 7, kRoleCell = 8, kSpectralColumn = 9, kUnits = 10, kAlignColumn = 11,
};

struct Hover {
    int kind = kNothing;
    std::string name;  // group key of a header, or the name a switch carries
    int index = -3;    // bus slot of a row item, -1 group switch, -2 list-header switch
    bool operator==(const Hover& o) const { return kind == o.kind && name == o.name && index == o.index; }
};

namespace layout {
inline constexpr Rect kAlign{24, 74, 208, 70};
inline constexpr Rect kABRect{24, 322, 100, 30};
inline constexpr Rect kSpectralRect{136, 322, 96, 30};
inline constexpr Rect kCard{24, 184, 208, 100};
inline constexpr Rect kList{248, 74, 448, 458};
}  // namespace layout

struct GroupHit {
    Rect rect;
    std::string key;
    bool selectable = true;
};
struct RoleHit {
    Rect rect;
    int slot = -1;
};
struct SwitchHit {
    Rect rect;
    std::vector<int> slots;
    bool on = false;
    std::string name;
    bool column = false;  // true ALIGN, false SPECTRAL
    int index = -3;
};

// What the last drawing of one editor's track list recorded. Kept per editor, so that a
// hit test always reads the panel drawn in the same window.
struct Hits {
    std::vector<GroupHit> groups;
    std::vector<RoleHit> roles;
    std::vector<SwitchHit> switches;
    Rect units;
    float contentH = 2;
};

struct ViewData {
    bool running = false;
    float heardSeconds = 0;
    float minSeconds = 10;
    int jobTracks = 0;
    std::string selectedLabel;
    std::string ownName;
    int ownOrder = 0;
    int hostColour = 0;  // 0x01RRGGBB, 0 none
    phase::TrackInfo own;
    double sampleRate = 48000;
    bool unitsSamples = false;
    bool alignOn = true, spectralOn = true, flipOn = false;
    float trim = 0, trimMax = 5;
    std::vector<phase::Instance::GroupView> groups;
    std::string version = "V1.0.3";
};

bool Inside(const Rect& r, float x, float y);
Hover ItemAt(float x, float y, const Hits& hits);
void FillFromCore(ViewData& v, const phase::Instance& instance);

NVGcolor GroupColor(int order, int alpha);
NVGcolor GradeColor(int grade);
std::string Time(float samples, double rate, bool inSamples, bool isSigned);

void DrawAll(NVGcontext* vg, const ViewData& v, const Hover& h, float scroll, Hits& hits);
void DrawPanel(NVGcontext* vg, const ViewData& v);
void DrawAlignButton(NVGcontext* vg, const Rect& r, const ViewData& v, bool hovered);
void DrawTrackCard(NVGcontext* vg, const ViewData& v);
float DrawOutlineToggle(NVGcontext* vg, const Rect& r, const char* text, bool on, bool hovered);
float DrawPillToggle(NVGcontext* vg, const Rect& r, const char* text, bool on, bool hovered);
float DrawArcKnob(NVGcontext* vg, float cx, float cy, float r, float f, const char* value, const char* unit,
                  const char* caption, bool hovered);
float DrawFlip(NVGcontext* vg, float cx, float cy, float r, bool on, bool hovered);
void DrawTrafficLight(NVGcontext* vg, float cx, float cy, float r, int grade, bool vertical);
void DrawTrackList(NVGcontext* vg, const ViewData& v, float scroll, const Hover& h, Hits& hits);
void DrawMiniSwitch(NVGcontext* vg, float cx, float cy, bool on, bool hovered, bool mixed);
void ListSwitch(NVGcontext* vg, float cx, float cy, const std::vector<int>& slots, bool on, bool mixed, bool column,
                int index, const std::string& name, const Hover& h, Hits& hits);
void DrawUnits(NVGcontext* vg, float y, bool inSamples, bool hovered, Hits& hits);

}  // namespace cohera::ui

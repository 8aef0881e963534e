#pragma once
// KV Vantor's editor view values: the rectangle, the hit target with its areas and buttons,
// the browser's view state and the display snapshot every frame is drawn from. Plain values:
// copies are deep; the C strings they hold point to static texts and are never owned.
#include <string>
#include <vector>

namespace pc::ui {

// Editor units: left edge, top edge, width, height.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

enum class Area : int {
    None = 0,
    ChainHeader = 1,
    Slot = 2,
    Match = 3,
    Trim = 4,
    DryWet = 5,
    ChainBypass = 6,
    BlindColumn = 7,
    BrowserRow = 8,
    BrowserGroup = 9,
};

enum class Button : int {
    None = 0,
    Rescan = 1,
    Settings = 2,
    ModeCompare = 3,
    ModeRack = 4,
    Blind = 5,
    WindowMomentary = 6,
    WindowShortTerm = 7,
    WindowIntegrated = 8,
    ResponseDown = 9,
    ResponseUp = 10,
    RangeDown = 11,
    RangeUp = 12,
    ResetIntegrated = 13,
    BrowserClose = 14,
    BrowserSearch = 15,
    FormatAll = 16,
    FormatVst3 = 17,
    FormatAu = 18,
    FormatClap = 19,
    GroupByType = 20,
    GroupByVendor = 21,
    About = 35,
    AboutLink = 36,
};

// What lies under a point: an area with its chain or index, or a button, never both.
struct HitTarget {
    int chain = -1;  // 0-3, or -1
    int index = -1;  // slot 0-7, browser row or group, or -1
    Area area = Area::None;
    Button button = Button::None;
    bool onBypass = false;  // on the bypass switch of a loaded slot
};

struct BrowserGroup {
    std::string label;
    int count = 0;  // plug-ins passing the format filter and the search that fall in this group
};

struct BrowserRow {
    std::string name;
    std::string vendor;    // as installed, possibly empty
    std::string category;  // "Other" when none
    const char* format = "?";  // "VST3", "CLAP", "AU" or "?"; static
    int index = 0;             // position in the installed list
};

inline constexpr int kVisibleRows = 10;

struct BrowserView {
    bool open = false;
    int chain = 0, slot = 0;  // where a chosen plug-in goes
    std::string query;        // UTF-8 as typed
    bool caret = true;
    int groupBy = 0;  // 0 type, 1 vendor
    int format = 0;   // 0 all, 1 VST3, 2 AU, 3 CLAP; other values filter nothing
    std::vector<BrowserGroup> groups;  // "All" first
    int group = 0;
    int groupScroll = 0;
    std::vector<BrowserRow> rows;
    int rowScroll = 0;
    int selected = 0;  // -1 when rows is empty
    int total = 0;     // installed plug-ins passing the format filter
    int hoverRow = -1;
    int hoverGroup = -1;
};

enum class SlotState : int { Empty = 0, Loaded = 1, Bypassed = 2, Missing = 3 };

struct SlotView {
    std::string name;  // empty for an empty slot
    SlotState state = SlotState::Empty;
};

// The snapshot one frame is drawn from. Fields marked "control" belong to the editor; the
// others mirror the plug-in and are overwritten by every fill.
struct DisplayData {
    int mode = 0;   // 0 Chain Compare, 1 Rack
    int chain = 0;  // chain heard in Chain Compare
    bool rack[4] = {true, false, false, false};
    bool bypass[4] = {};
    bool blind = false;
    bool revealed = false;
    int blindOrder[4] = {0, 1, 2, 3};  // chain behind each blind column
    SlotView slots[4][8];
    float chainLufs[4] = {-100, -100, -100, -100};  // -100 when there is none
    float inputLufs = -100;
    float trimDb[4] = {};
    bool match[4] = {true, true, true, true};
    float matchDb[4] = {};
    float mix[4] = {1, 1, 1, 1};  // 0-1
    int measure = 0;              // 0 momentary, 1 short-term, 2 integrated
    float response = 0.05f;       // seconds
    float range = 24;             // dB
    int pluginCount = 0;          // 0 until the installed list has been filled
    const char* message = nullptr;
    const char* version = "v1.2.1";
    bool settingsOpen = false;  // control
    BrowserView browser;        // control
    int scanState = 0;          // control: 0 idle, 1 scanning, 2 finished
    bool aboutOpen = false;     // control
    const char* formatName = "VST3";
    const char* buildDate = "";  // control: "Dec 7 2026"
    HitTarget hover;             // control; onBypass is not read by the drawing
    int dragSource[2] = {-1, -1};  // control: chain, slot
    int dragTarget[2] = {-1, -1};  // control: chain, slot
};

// Fixed rectangles shared by the drawing and the hit test.
namespace layout {
inline constexpr Rect kModeSwitch{414, 38, 270, 40};
inline constexpr Rect kBlindButton{694, 38, 98, 40};
inline constexpr Rect kScanButton{802, 38, 102, 40};
inline constexpr Rect kSettingsButton{914, 38, 40, 40};
inline constexpr Rect kSettings{44, 96, 912, 578};
inline constexpr Rect kFormatSwitch{620, 158, 316, 52};
inline constexpr Rect kGroupSwitch{64, 224, 236, 42};
inline constexpr Rect kWindowSwitch{80, 202, 504, 48};
inline constexpr Rect kResponse{80, 374, 232, 52};
inline constexpr Rect kRange{352, 374, 232, 52};
inline constexpr Rect kResetIntegrated{80, 480, 250, 44};
inline constexpr Rect kAboutCard{190, 157, 620, 470};
// Chain column or blind column i (0-3).
inline constexpr Rect Column(int i) { return {44.0f + 231.0f * float(i), 96, 219, 578}; }
}  // namespace layout

}  // namespace pc::ui

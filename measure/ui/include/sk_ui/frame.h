#pragma once
// The model of one frame of KV Strakel's screen and the action codes of its clickable areas.
// The app object fills a freshly reset UiState every frame, the screen drawer draws from it
// alone and records one Hit per clickable area; a click on a hit of the last drawn frame
// becomes an Act with an index for the app object. Plain values throughout.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelvane/report.h"
#include "sk_ui/plugin_types.h"  // BrowserEntry, BrowserRow, BrowserGroup

namespace sk_ui {

// Control coordinates: pixels from the full-window control's top-left corner.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;

    // Left and top edges are inside, right and bottom edges outside.
    bool Contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};

// What a click on a hit does. The numbers are stable: they travel to the app object unchanged.
enum class Act : std::int32_t {
    Backdrop = 1,
    Panel = Backdrop,  // the name the plug-in side uses for the same catch-all area
    AudioPanel = 2,
    Scan = 3,
    ShowPlugin = 4,
    PreTest = 5,
    LanguageMenu = 6,
    SettingsMenu = 7,
    Live = 8,
    ChainAPanel = 9,
    ChainBPanel = 10,
    PageTab = 11,
    CompareMode = 12,
    Difference = 13,
    MatchLevel = 14,
    Phase = 15,
    DecayView = 16,
    ZoomReset = 17,
    StaticCurve = 18,
    CurveLegend = 19,
    LevelSlider = 20,
    ToneSlider = 21,
    Measure = 22,
    Stop = 23,
    ExportCsv = 24,
    StoreReference = 25,
    LoadReference = 26,
    Close = 27,
    SlotHandle = 28,
    MuteSlot = 29,
    EditSlot = 30,
    RemoveSlot = 31,
    ReplaceSlot = 32,
    AddPlugin = 33,
    AddHardware = 34,
    RenameHardware = 35,
    SendMenu = 36,
    ReturnMenu = 37,
    DetectLatency = 38,
    SelectReference = 39,
    RenameReference = 40,
    ExportReference = 41,
    DeleteReference = 42,
    ReferenceName = 43,
    StoreNamedReference = 44,
    LoadCsv = 45,
    DriverMenu = 46,
    OutputMenu = 47,
    InputMenu = 48,
    RateMenu = 49,
    BufferMenu = 50,
    BrowserSearch = 51,
    BrowserGroupBy = 52,
    BrowserGroup = 53,
    BrowserRow = 54,
    BrowserLoad = 55,
    BrowserOpenFile = 56,
    BrowserScanFolder = 57,
    BrowserRowScroll = 58,
    BrowserGroupScroll = 59,
    PlotArea = 60,
    About = 63,
    AboutCard = 64,
};

// One clickable area of the last drawn frame. A disabled hit still catches the pointer, so
// nothing below it fires.
struct Hit {
    Rect rect;
    Act act = Act::Backdrop;
    int index = 0;
    bool enabled = true;
};

// Page tab order on screen, index 0..5.
inline constexpr kelvane::Page kTabPages[6] = {kelvane::Page::Frequency, kelvane::Page::Harmonics,
                                               kelvane::Page::Aliasing,  kelvane::Page::Impulse,
                                               kelvane::Page::Dynamics,  kelvane::Page::Reverb};

struct ChainRow {
    std::string name;
    bool hardware = false;
    bool muted = false;
    std::string sendLabel;    // hardware inserts only
    std::string returnLabel;  // hardware inserts only
    std::string latencyText;  // hardware inserts only
    bool latencyValid = false;
    std::string channels;  // "MONO", "M→S", "STEREO" or empty; loaded plug-ins only
};

struct ChainView {
    std::vector<ChainRow> rows;  // chain order, at most 8
    std::string latencyText;     // "<n> samples", translated
    std::string bitsText;        // "64-bit", "32-bit" or empty
    std::string channelText;     // "MONO PLUGIN", "STEREO PLUGIN", "MONO → STEREO", "MIXED MONO/STEREO" or empty
};

struct RefRow {
    std::string name;
    std::string when;   // as the reference record holds it
    std::string pages;  // translated page names joined by ", "; empty above four pages
    bool selected = false;
};

struct AudioView {
    std::string driver;  // or the translation of "(not chosen)"
    std::string output;  // or the translation of "(none)"
    std::string input;   // or the translation of "(none)"
    std::string hint;
    std::string inUse;
    int rate = 48000;
    int buffer = 256;
    bool resolved = false;
    bool rateFromDevice = true;
};

struct BrowserView {
    bool open = false;
    int chain = 0;          // 0 A, 1 B
    int replaceSlot = -1;   // -1 adds a new slot
    std::string replaceName;
    std::string search;
    int groupBy = 0;  // 0 type, 1 vendor
    std::vector<BrowserGroup> groups;  // "All" first
    int group = 0;
    int groupScroll = 0;
    std::vector<BrowserRow> rows;
    int rowScroll = 0;
    int chosen = 0;  // -1 none
    int total = 0;   // catalog entries before filtering
};

// One frame. Built with no arguments it holds the reset values.
struct UiState {
    kelvane::Lang lang = kelvane::Lang::English;
    std::string versionText = "V1.0.2";
    int page = 0;  // a kelvane::Page
    int compareMode = 1;  // 0 A only, 1 A + B, 2 A + Reference
    bool showDifference = true;
    bool matchLevel = true;
    bool showPhase = false;
    int decayView = 0;  // 0 off, 1 waterfall, 2 spectrogram
    double zoomLo = 0.0, zoomHi = 1.0;
    bool showStatic = false;
    bool showTips = true;
    std::set<std::string> hiddenCurves;
    std::string aboutVersion;
    std::string aboutBuild;
    std::string aboutPlatform = "Linux";
    bool aboutOpen = false;
    double levelDb = -18;
    double toneHz = 1000;
    ChainView chainA, chainB;
    std::vector<RefRow> references;
    std::string referenceName;
    AudioView audio;
    int openPanel = 0;  // 0 none, 1 chain A, 2 chain B, 3 references, 4 Audio I/O
    int expandedSlot = -1;
    int dragSlot = -1;
    float dragY = 0;
    const kelvane::Report* report = nullptr;  // owned by the app object, valid for this frame
    std::string emptyText;
    std::string jobText;
    std::string statusText;
    bool busy = false;
    bool canExport = false;
    bool idle = false;
    bool anyPlugin = false;
    bool preTest = false;
    bool latencyJob = false;
    float pointerX = -1, pointerY = -1;
    float notesScroll = 0;
    bool liveOn = false;
    float scanProgress = -1;  // -1 when no scan runs
    BrowserView browser;
};

}  // namespace sk_ui

#pragma once
// KV Ambrit's whole window: one control that paints everything from the app's state on
// every frame it draws and registers the clickable areas of that frame while painting. A frame
// is drawn only when its picture can differ from the one on screen. UI thread.
#include "igraphics/IControl.h"
#include "igraphics/IGraphics.h"
#include "ambrit/engine.h"
#include "ambrit/mix_analyzer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVAmbrit;
struct NVGcontext;

namespace ambrit_ui {

using iplug::IKeyPress;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

namespace col {
struct Theme {
    const char* name;
    unsigned a, b;  // 0xRRGGBB of the A and the B colour
};
extern const Theme kThemes[6];
// The process-wide theme; every read clamps it to 0-5.
int& ThemeIndex();
int CurrentTheme();
}  // namespace col

// Text that fits a width, and the two number formats the window shows everywhere.
std::string LoudnessText(double lufs);  // "%.1f", or "--" at -70 and below and for NaN/inf
// "mm:ss.mmm" of the time rounded to the millisecond first, so 59.9996 s reads 01:00.000;
// negative and NaN read as 0.
std::string Clock(double seconds);
// "m:ss.s", rounded to the tenth first in the same way.
std::string Short(double seconds);
// "50", "2.5k", "10k".
std::string Hz(double hz);
// The trim value typed into the entry, C locale, "," taken as "."; false for text that is
// not a number and for NaN and infinities. Rounded to 0.1 dB, held to +-12 dB.
bool ParseTrimEntry(const char* text, double& db);
// The Loudness tab's 90 s window start for the longer file's length and the play position.
double LoudnessWindowStart(double longest, double position);
// Left/right correlation of power sums, clamped to -1..1; NaN when their mean is -80 dB or less.
float Correlation(double left, double right, double cross);
// The band view's level range (top, bottom) in LUFS for the statistics that widen it: at least
// -12 to -42, widened to 2 dB past every valid p90 and p10, on 6 dB steps, at most 48 dB tall
// for the curves and 72 dB for the bars.
std::pair<double, double> BandLevelRange(const std::vector<kelvane::BandStats>& stats, bool curves);
// A dialog's folder without its trailing separators (a lone "/" stays).
std::string DialogDir(const std::string& text);
// The listening filter row's status: "Solo Bass 60–200 Hz", "Spot 500–2.0k Hz", "ganzes Spektrum".
std::string FilterStatus(const kelvane::ListenFilter& f, double rate);
// One display bin's stereo width (mode 0, 0 mono .. 1 out of phase) or balance (mode 1, -1 left
// .. +1 right) from the left, right and cross power; NaN below -80 dB.
float StereoValue(int mode, double el, double er, double elr);
// The level meters' y for a level in dB: 0 dB at 264, -60 dB and below at 520.
float MeterY(double db);
// Shortens s by whole UTF-8 characters, adding "…", until measure(s) fits width.
std::string Fit(const std::function<float(const std::string&)>& measure, std::string s, float width);

// A time line drawn on screen: its rectangle and the seconds it shows.
struct TimeArea {
    IRECT rect;
    double start = 0, span = 1;
};

class MainView : public iplug::igraphics::IControl {
public:
    struct HitArea {
        IRECT area;
        std::function<void(float x, float y, const IMouseMod& mod)> onDown;
    };
    struct TextStyle {
        const char* font = "Label";
        float size = 24;
        unsigned rgb = 0xE8EEF3;
        int align = 0;  // 0 left, 1 centre, 2 right
    };

    MainView(const IRECT& bounds, KVAmbrit& app);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void OpenPresetMenu(const IRECT& anchor);
    void OpenBankMenu(int bank, const IRECT& anchor);
    void OpenFilterMenu(const IRECT& anchor);
    void PresetAction(int code);
    void StartRename(int bank);
    // A new size of the graphics (the window's client area at its draw scale): the view takes
    // all of it, and the next frame's scale follows its width.
    void OnResize() override;
    void Draw(IGraphics& g) override;
    // Brings the engine up to date, then: true when the model differs from the one the frame
    // on screen was drawn from, or something on screen moves by itself (a loading spinner).
    bool IsDirty() override;
    // Everything the picture is drawn from, folded into one value: the view's own state and
    // size, the theme, the engine, the renderer's published position, the loader's progress,
    // the presets and banks, the analysis settings and both analyzers' results. Two equal
    // values draw the same picture.
    std::uint64_t PictureKey();

    void Hit(const IRECT& area, std::function<void(float, float, const IMouseMod&)> onDown);
    void Click(const IRECT& area, std::function<void()> onClick);
    bool HandleKey(const IKeyPress& key);
    void StepB(int direction);
    void AddBFiles(const std::vector<std::string>& paths);
    void PickA();
    void PickBFile();
    void PickFolder();
    // A command into the renderer's ring; dropped when the ring is full.
    void Command(std::uint8_t code, kelvane::Role role, double value = 0, std::int64_t position = 0,
                 std::int64_t extra = 0);
    void Seek(double seconds);
    void ToggleLoop();

    KVAmbrit& app;
    float scale = 1;
    std::vector<HitArea> hits;
    int drag = 0;
    TimeArea dragArea;
    float dragFrom = 0, dragAt = 0;
    int dragIndex = -1;
    double dragStart = 0;
    int tab = 5;
    int viewMode[6] = {1, 2, 2, 2, 2, 2};
    bool gearOpen = false;
    IRECT gearRect;
    bool aboutOpen = false;
    int sourceScroll = 0;
    IRECT trimRect[2], trimValueRect[2];
    int trimEntry = -1;
    int fileFader = -1;
    IRECT fileFaderRect;
    IRECT sourcesRect;
    std::string saveDialogName, saveDialogDir, folderDialogDir;
    std::unique_ptr<iplug::igraphics::IPopupMenu> popupMenu;
    std::vector<std::string> menuPaths;
    int bankMenuBank = -1, renameBank = -1;
    bool filterNameEntry = false;
    IRECT renameRect;
    float spinAngle = 0;
    bool loudnessMatched = false, loudnessBands = false;
    int spectrumChannel = 0;
    double psrLine = 0;
    int stereoMode = 0;
    bool stereoHold = false, stereoDiff = false;
    std::vector<float> holdWidth[2];  // held width per display bin of A and B; NaN for none
    int bandStyle = 2;
    int corrMode = 0;   // 0 per frequency, 1 per band, 2 over time
    int corrBand = -1;  // the band the time view follows, -1 the whole signal
    IRECT fileFaderAnchor;
    float card[4] = {0, 0, 0, 0};
    // Multi-selection open dialog for B files; by default the app's own. Tests answer it.
    std::function<void(const std::string& filter, std::function<void(const std::vector<std::string>&)>)> pickFiles;

private:
    void ResetDrag();
    bool HitSearch(float x, float y, const IMouseMod& mod);
    // Layout units to view pixels.
    IRECT R(float l, float t, float r, float b) const;
    float X(float x) const { return mRECT.L + x * scale; }
    float Y(float y) const { return mRECT.T + y * scale; }
    void FillRect(float l, float t, float r, float b, unsigned rgb, float radius = 0);
    void BoxRect(float l, float t, float r, float b, unsigned face, unsigned border, float radius);
    float Measure(const TextStyle& st, const std::string& s);
    void Text(const TextStyle& st, const std::string& s, const IRECT& layoutRect);
    // Text turned a quarter to the left, centred on (x, y) in layout units.
    void VerticalText(float x, float y, const TextStyle& st, const char* text);
    // The time axis under a history graph g of `length` seconds: "-L s", its quarters and "jetzt".
    void TimeAxis(const IRECT& g, double length);
    void Segments(float x, float y, float h, const std::vector<std::pair<std::string, float>>& cells, int selected,
                  std::function<void(int)> choose, bool enabled);
    void Button(const IRECT& r, const std::string& label, std::function<void()> onClick, bool enabled);
    void Switch(float x, float y, const std::string& label, bool value, std::function<void(bool)> onChange);
    void Line(float x0, float y0, float x1, float y1, unsigned rgb, float width, float alpha = 1, bool scaled = true);
    void Disc(float x, float y, float r, unsigned rgb, float alpha = 1);
    void FillRectA(float l, float t, float r, float b, unsigned rgb, float alpha, float radius = 0);
    void FileIcon(const IRECT& r, bool plus);
    void FolderIcon(const IRECT& r);
    void DrawHeader();
    void DrawTabs();
    void DrawMain();
    void DrawBottom();
    void DrawSources();
    void DrawFooter();
    void DrawMiniFader(int k, const IRECT& fader, const IRECT& row);
    void DrawThumb(const kelvane::Thumbnail& th, double d, double o, double t0, double t1, const IRECT& rect,
                   unsigned rgb, float alpha, bool exact);
    void DrawSync();
    void DrawMeters();
    void MeterPair(float x, int side, const char* title, unsigned colour, double pL, double pR, double lufs);
    void DrawTrim(float x, int side, unsigned colour);
    void DrawFileFader();
    void DrawAbout();
    void DrawGearMenu();
    void ShowMenu(const IRECT& layoutAnchor);
    void TextEntry(const IRECT& layoutRect, const std::string& initial);
    void DrawLoudness();
    void DrawLoudnessHistory(const kelvane::PreparedFile* a, const kelvane::PreparedFile* b, double gainA,
                             double gainB, double offsetB, double position);
    void DrawLoudnessTable(const kelvane::PreparedFile* a, const kelvane::PreparedFile* b, double gainA,
                           double gainB, double offsetB, double position, bool shownMatched);
    // The press handling of a time area, the drag selection and the cue flags (marker top in pixels).
    void TimeAxis(const TimeArea& area, float markerTop);
    void LaneLabel(unsigned rgb, const std::string& text, const IRECT& layoutRect);
    void DrawPlayback();
    void DrawSpectrum();
    void DrawDynamics();
    void DrawStereo();
    void DrawFilterRow();
    void DrawCorrelation();
    void DrawCorrHistory();
    void CorrPanel(const IRECT& layoutRect);
    void DrawBandLoudness(const kelvane::PreparedFile* a, const kelvane::PreparedFile* b, double gainA, double gainB,
                          bool shownMatched);
    void BandOverlay(const IRECT& layoutPlot);
    void ApplyFilter(const kelvane::ListenFilter& f);
    void Cycle(const IRECT& r, const std::string& text, std::function<void()> onClick, bool active);
    void FreqGrid(const IRECT& r, bool labels);
    void ValueGrid(const IRECT& r, double top, double bottom, double step, const char* format, bool zero);
    void BinCurve(const IRECT& r, const kelvane::MixAnalyzer& an, const std::function<float(int)>& value, double top,
                  double bottom, unsigned rgb, float alpha, float width, bool fill);
    void DrawLoopBand(const TimeArea& area);

    NVGcontext* vg = nullptr;
    std::vector<float> tops, bottoms;  // DrawThumb's columns, kept between frames
    // The key of the model the frame on screen was drawn from (taken before drawing, so a
    // change made while the frame is drawn shows in the next one), whether a frame was drawn,
    // and how many spinners the last frame drew (each turns a step per frame).
    std::uint64_t drawnKey = 0;
    bool framed = false;
    int spinnersDrawn = 0;
};

// The layout function: corner resizer, the four faces, the view and the key handler.
void BuildMainView(KVAmbrit& app, IGraphics* g);

}  // namespace ambrit_ui

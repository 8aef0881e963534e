#pragma once
// The screen drawer of KV Strakel: draws the whole window from one frame model and records a
// hit for every clickable area while drawing. Fixed pixel layout on the window's width and
// height; nothing of a frame survives into the next but the remembered plot ranges.
#include <string>
#include <utility>
#include <vector>

#include "kv/canvas.h"
#include "sk_ui/frame.h"
#include "sk_ui/plot_axes.h"
#include "sk_ui/plot_draw.h"
#include "sk_ui/theme.h"

namespace sk_ui {

namespace col {
// Neutrals of the window frame and the small controls.
inline constexpr Neutral kFrameTop{{45, 47, 51}, {215, 214, 211}};
inline constexpr Neutral kFrameBottom{{35, 37, 40}, {222, 221, 218}};
inline constexpr Neutral kFrameEdge{{62, 65, 70}, {203, 201, 197}};
inline constexpr Neutral kSwitchOffFace{{36, 38, 42}, {221, 220, 217}};
inline constexpr Neutral kSwitchOffKnob{{130, 133, 138}, {155, 153, 150}};
inline constexpr Neutral kTagInk{{16, 20, 23}, {235, 232, 230}};
inline constexpr Neutral kGridLine{{42, 44, 49}, {217, 216, 212}};
inline constexpr Neutral kLegendBox{{16, 18, 21}, {235, 234, 232}};
inline constexpr Neutral kTrackFill{{92, 96, 102}, {182, 179, 175}};
inline constexpr Neutral kTrackEdge{{120, 124, 130}, {162, 160, 155}};
inline constexpr Neutral kTrackFillIdle{{56, 58, 62}, {207, 206, 203}};
inline constexpr Neutral kTrackEdgeIdle{{70, 72, 76}, {197, 196, 193}};
}  // namespace col

class StrakelUI {
public:
    // One frame of w x h into vg (already translated to the view's corner), from s alone.
    // The controls go on reading s after the frame (state), so it must outlive the next Draw:
    // a temporary would leave state dangling.
    void Draw(NVGcontext* vg, float w, float h, const UiState& s);
    void Draw(NVGcontext* vg, float w, float h, const UiState&& s) = delete;

    // ---- controls; only during Draw (they read state and vg and record hits)
    std::string T(const char* key) const;
    float Button(float x, float y, float w, float h, const std::string& label, Act act, bool on, bool enabled,
                 Accent accent = Accent::None, int index = 0);
    float GearRight(float right, float y, float size);
    float Segment(float x, float y, float h, const std::vector<std::string>& labels, int selected, Act act,
                  bool enabled);
    float SegmentWidth(const std::vector<std::string>& labels, float h);
    float Toggle(float x, float y, float h, const std::string& label, bool on, Act act, bool enabled);
    float ToggleWidth(const std::string& label, float h);
    void DrawSlot(const Rect& r, const char* tag, NVGcolor colour, const std::string& summary,
                  const std::string& count, bool open, bool active, Act act);
    void DrawProgressButton(const Rect& r, float progress);
    std::string ChainSummary(const ChainView& view) const;
    std::string CountText(const ChainView& view) const;
    std::string SubLine(const char* prefix, const ChainView& view) const;

    // ---- notes and zoom strip, sliders
    void NotesStrip(const Rect& r);
    void LevelSlider(const Rect& r);
    void ToneSlider(const Rect& r, bool active);

    // ---- panels drawn over the screen
    void ChainPanel(float x, bool rightAligned, const char* tag, const ChainView& view);
    void RefPanel();
    void AudioPanel();
    void BrowserPanel(float w, float h);
    void Tooltip(float w, float h);
    void AboutCard(float w, float h);

    std::vector<Hit> hits;
    Rect plotRect;
    Rect notesRect;
    std::vector<std::pair<Rect, std::string>> legendHits;
    float notesMaxScroll = 0;
    int visibleRows = 14;
    int visibleGroups = 14;
    const UiState* state = nullptr;
    NVGcontext* vg = nullptr;
    Rect slotRectA;
    Rect slotRectB;
    Rect audioButtonRect;

    // ---- panel widgets, the overlay panels' parts, cards (panels, browser, tooltip, About)
    // The panel's frame with a shadow; x is the right edge when fromRight. Records a Backdrop hit.
    Rect PanelFrame(float x, bool fromRight, float w, float h, float y);
    // Upper-cased title, the close button at the right, the hint fitted between them.
    void PanelHead(const Rect& panel, const std::string& title, const std::string& hint);
    // "Done" at the right of the line at y and the text wrapped to its left.
    void PanelFoot(const Rect& panel, float y, const std::string& text);
    // A small button vertically centred on y; returns its right edge.
    float Small(float x, float y, const std::string& text, Act act, int index, bool selected, bool enabled);
    // The same with its right edge at right; returns its left edge minus 6, the next right edge.
    float SmallRight(float right, float y, const std::string& text, Act act, int index, bool selected,
                     bool enabled);
    float SmallWidth(const std::string& text);
    void Field(const Rect& r, const std::string& text, Act act, int index, bool enabled, bool dim);
    void ComboField(const Rect& r, const std::string& text, Act act, int index, bool enabled);
    void Handle(float x, float y, NVGcolor colour);
    void Tag(const Rect& r, const char* text, NVGcolor colour);
    // The setup box of an expanded hardware insert; every hit carries index.
    void HardwareBox(const Rect& r, const ChainRow& row, int index);
    // Draws nothing when everything is visible; records no hit.
    void ScrollBar(const Rect& track, int first, int visible, int total);

    // Report plots: the shown report's panels in the plot area (inner is the well's inside),
    // the Frequency page's remembered value ranges, kept as long as the window.
    void DrawPlots(const Rect& inner);
    AxisMemory axisMemory;
    // The spectrogram images cached for this window's context go with the window.
    GridImageOwner gridImages;

private:
    bool PointerIn(const Rect& r) const;
    void Record(const Rect& r, Act act, int index, bool enabled) { hits.push_back({r, act, index, enabled}); }
};

// The zoom factor as the strip shows it: "1.0×", "4.0×", "20×", with the language's decimal mark.
std::string ZoomFactorText(double zoomLo, double zoomHi, kelvane::Lang lang);
// The slider read-outs: "-18.0 dBFS", "1.00 kHz", "997 Hz", with the language's decimal mark.
std::string LevelText(double levelDb, kelvane::Lang lang);
std::string ToneText(double toneHz, kelvane::Lang lang);
// The running scan's button text: the share held to 0..1 in whole percent, "42 %".
std::string ProgressText(float progress);

}  // namespace sk_ui

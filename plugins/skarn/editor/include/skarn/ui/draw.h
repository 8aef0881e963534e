#pragma once
// The drawing of every editor area, from a ViewData and the layout globals only. The brand
// helpers are the suite's own, named here under Skarn's namespace.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brand/brand_mark.h"
#include "brand/tracked.h"
#include "kv/canvas.h"
#include "skarn/ui/viewdata.h"

namespace skarn::ui {

using sk_ui::DrawTracked;
using sk_ui::TrackedWidth;
using cohera::ui::DrawBrandMark;
// The sunken panel over rect with the given corner radius: KV Cohera's panel, so that the hover
// outlines drawn at the same radius lie on its corners.
void InsetPanel(NVGcontext* vg, const Rect& rect, float radius);

// Palette.
namespace col {
NVGcolor rgba(int r, int g, int b, int a = 255);
extern const NVGcolor background, panelTop, panelBottom, panelEdge, control, controlEdge, controlHot, card, chipEdge,
    labelBox, track, trackEdge, ink, text, softLabel, label, dim, thumb, accent, cyan, coral, bleedGrey, selection, solo;
}  // namespace col
NVGcolor GroupColor(int group);
NVGcolor WithAlpha(NVGcolor c, float alpha01);
void Font(NVGcontext* vg, const char* face, float px);
void Glow(NVGcontext* vg, float x, float y, NVGcolor c, float inner, float outer);
// Fills `area` with the box gradient of `box` (radius, feather, inner to outer colour), as one
// nvgBoxGradient fill would; with a transparent outer colour only the band where the gradient
// changes is computed per pixel, the inside is a plain fill and the outside is left alone.
void BoxShadow(NVGcontext* vg, const Rect& area, const Rect& box, float radius, float feather, NVGcolor inner,
               NVGcolor outer);

extern const char* const FocusItems[5];
extern const char* const GroupItems[9];

void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* items, int count, int selected, int hot, float size,
                   NVGcolor colour);
void DrawGroupSelector(NVGcontext* vg, const Rect& r, int group, int hot, float size);
void DrawButton(NVGcontext* vg, const Rect& r, const char* text, bool hot, NVGcolor colour);
void DrawChip(NVGcontext* vg, const Rect& r, const char* text, bool on, NVGcolor colour);
void DrawSmallButton(NVGcontext* vg, const Rect& r, const char* text, bool hot, NVGcolor colour, bool on);
void DrawMiniStepper(NVGcontext* vg, const Rect& r, const char* text, NVGcolor colour);

// Still parts of the frame are kept by the canvas as pictures from frame to frame
// (kv::canvas::beginLayer): the drawing functions that keep one fold everything its pixels
// depend on into its key, and draw it only when that key changes. These are their ids.
namespace kept {
enum : uint64_t { kBackground = 0x534b524e0001, kWave, kRuler, kOverview, kCells, kPhasePanel, kMarker };
// kHitBatches + n: the n-th batch of the main display's hits.
inline constexpr uint64_t kHitBatches = 0x534b524f0000;
// Folds a column or list of values, with its length, into a key.
void AddValues(kv::canvas::LayerKey& key, const std::vector<float>& values);
}  // namespace kept
// The main display keeps its hits in batches, one after another from hit 0: this is the end
// (one past the last index into `hits`) of the batch that starts at `from`.
size_t HitBatchEnd(const ViewData& d, size_t from);

// The window's panel and every sunken area (main display, overview, amount slider, knob
// cells, meters), kept; the areas' contents are drawn over it by their own functions.
void DrawBackground(NVGcontext* vg, const ViewData& d);
void DrawInfoLine(NVGcontext* vg, const ViewData& d);
// Batches of hits that lie closer together than the canvas can draw one by one at frame rate
// (a whole song zoomed out) are painted in software, each over the last as the canvas would,
// and kept as pictures while their batch's key holds. The editor control owns them: their
// images belong to its graphics context.
class HitPictures {
public:
    HitPictures();
    ~HitPictures();
    HitPictures(const HitPictures&) = delete;
    HitPictures& operator=(const HitPictures&) = delete;
    // For tests: the next frame paints every picture afresh, or, switched off, draws every hit
    // with the canvas.
    void forget();
    bool on = true;

    struct State;
    std::unique_ptr<State> state;
};
// Without pictures every hit is drawn with the canvas.
void DrawMainDisplay(NVGcontext* vg, const ViewData& d, int activeLine, int activeHit, bool rulerActive,
                     HitPictures* pictures = nullptr);
void WaveShape(NVGcontext* vg, const ViewData& d, const std::vector<float>& top, const std::vector<float>& bottom);
void WaveEdge(NVGcontext* vg, const ViewData& d, const std::vector<float>& column, bool upper);
void DrawInspector(NVGcontext* vg, const ViewData& d);
Rect AmountScopeRect(NVGcontext* vg, const char* text);
void DrawAmountSlider(NVGcontext* vg, const ViewData& d, bool sliderActive, bool valueActive);
void DrawOverview(NVGcontext* vg, const ViewData& d);
void DrawMeters(NVGcontext* vg, const MeterView& m);
void DrawCells(NVGcontext* vg, const ViewData& d, int activeKnob);
void DrawKnobs(NVGcontext* vg, const ViewData& d, int hotCell);

void DrawSoloButton(NVGcontext* vg, const Rect& r, const ViewData& d, bool hover, bool scopeHover);
void DrawBypassButton(NVGcontext* vg, const Rect& r, const ViewData& d, bool hover, bool scopeHover);
void DrawSoloPanel(NVGcontext* vg, const ViewData& d, int hoverRow);
void DrawBypassPanel(NVGcontext* vg, const ViewData& d, int hoverRow);
void DrawPhaseButton(NVGcontext* vg, const Rect& r, int state, float progress, bool on, bool hot, bool arrowHot,
                     bool panelOpen);
void DrawPhasePanel(NVGcontext* vg, const ViewData& d, int hotRow);

void DrawSettingsButton(NVGcontext* vg, bool open, bool hot);
void DrawSettingsPanel(NVGcontext* vg, bool open, int hotRow, const std::string& status);
void DrawTooltip(NVGcontext* vg, const std::string& text, float x, float y);
void DrawCard(NVGcontext* vg, const Rect& r);
void DrawCardHead(NVGcontext* vg, const Rect& r, float yOffset);
void DrawAbout(NVGcontext* vg, int hot);

}  // namespace skarn::ui

// KV Levrin's drawing kit: the rectangle, the three faces and their size factors, the house
// drawings shared by frames and controls, the page frames, the About card and the controls'
// own pictures. Every function draws at once into the context it is given and keeps nothing.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "brand/brand_mark.h"
#include "brand/cohera_ui.h"
#include "brand/fit_label.h"
#include "brand/tracked.h"
#include "kv/canvas.h"

namespace levrin {
struct View;
}

namespace levrin::ui {

struct TrackData;
struct MasterData;
struct EqViewData;
struct PhaseViewData;
struct OverlapPopup;
struct MasterLayout;

using Rect = cohera::ui::Rect;

enum class Accent { None = 0, Orange = 1, Red = 2, Yellow = 3 };
enum class StatusDot { None = 0, Grey = 1, Red = 2 };

// The brand helpers under the editor's own names.
using sk_ui::DrawTracked;
using sk_ui::FitLabel;
using cohera::ui::DrawBrandMark;
using cohera::ui::DrawCard;

// The pending track-view zoom while the corner is dragged, 0 when none.
extern std::atomic<float> TrackZoomPreview;

// 1.422 "Michroma", 1.276 "Rajdhani", 1.59 any other face.
float FaceFactor(const char* face);
// Face, nominal size x factor, blur 0, fill colour.
void SetText(NVGcontext* vg, const char* face, float size, NVGcolor colour);
// A tracked text in a face at a nominal size and tracking; returns the width drawn.
float Text(NVGcontext* vg, float x, float y, const std::string& text, const char* face, float size, float tracking,
           NVGcolor colour, int align = 0);
// The tracked width of a text in a face at a nominal size and tracking.
float TextWidth(NVGcontext* vg, const std::string& text, const char* face, float size, float tracking);
void FillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor colour);
NVGcolor WithAlpha(NVGcolor c, float factor);

// Runs fill only inside strips margin wide along r's edges (and a little beyond): for paints
// that leave the inside untouched or are covered there.
void FillEdgeBand(NVGcontext* vg, const Rect& r, float margin, const std::function<void()>& fill);
void InsetPanel(NVGcontext* vg, const Rect& r);
void DrawCornerGrip(NVGcontext* vg, float x, float y);
NVGcolor DrawTrackBand(NVGcontext* vg, float width, float bottom, unsigned trackColour, float tint);
void DrawZoomPreview(NVGcontext* vg, float zoom);
void DrawWell(NVGcontext* vg, const Rect& r, const std::string& text, NVGcolor colour, StatusDot dot);
void DrawChannelTint(NVGcontext* vg, const Rect& r, unsigned trackColour, float tint);
// The rows a paragraph is drawn in and the nominal size it shrank to.
struct Paragraph {
    float size = 0;
    std::vector<std::string> rows;
};
Paragraph ParagraphLayout(NVGcontext* vg, const Rect& r, const std::string& text, float size, int maxLines);
void ParagraphLines(NVGcontext* vg, const Rect& r, const std::string& text, float size, NVGcolor colour, int maxLines,
                    float lineHeight);

// ---- page frames
struct MasterHead {
    std::string name;
    unsigned trackColour = 0;
    float tint = 0.5f;
    float width = 260;
};
void DrawPanel(NVGcontext* vg, float width, float height, const std::string& version, bool trackStyle, bool wide,
               const MasterHead* head);
void DrawMasterView(NVGcontext* vg, const MasterLayout& layout, const MasterData& data, const std::string& version);
void DrawTrackView(NVGcontext* vg, const TrackData& track, const std::string& version);
void DrawEqView(NVGcontext* vg, const EqViewData& eq, const std::string& version);

// ---- About card
struct AboutInfo {
    std::string version;
    std::string build;
    std::string format = "VST3";
    std::string platform = "Linux";
};
inline constexpr const char* kMakerUrl = "kelvane.audio";
// The web link's area on a card at (x, y).
Rect AboutLinkArea(float windowWidth, float windowHeight);
void DrawAbout(NVGcontext* vg, float width, float height, const AboutInfo& info, int hover);
void DrawCardHead(NVGcontext* vg, const Rect& card);

// ---- controls
void DrawButton(NVGcontext* vg, const Rect& r, const std::string& label, bool on, bool hover, bool pressed, Accent accent,
                bool enabled, StatusDot dot);
void DrawChip(NVGcontext* vg, const Rect& r, const std::string& label, bool hover, bool pressed, Accent accent, bool on,
              bool enabled, const std::string& detail);
void DrawPillToggle(NVGcontext* vg, const Rect& r, const std::string& label, bool lit, bool hover, bool enabled);
void DrawPillOpen(NVGcontext* vg, const Rect& r, const std::string& label);
void DrawCombo(NVGcontext* vg, const Rect& r, const std::string& text, bool hover, bool enabled);
void DrawHint(NVGcontext* vg, const Rect& r, const std::string& text);
void DrawOverlapPopup(NVGcontext* vg, const Rect& r, const OverlapPopup& popup);

}  // namespace levrin::ui

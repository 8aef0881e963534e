#pragma once
// How curves, grid cells and marks of a plot look: curve colours by theme and channel, the
// colour ramp of grid values and the cached grid image, solid and dashed polylines, the
// reduction of a curve to a few vertices per pixel column, boxed mark labels and the test
// whether the user has hidden a curve.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/report.h"
#include "kv/canvas.h"
#include "sk_ui/frame.h"

namespace sk_ui {

// The drawing options of one plot panel, built by the report drawer.
struct PanelView {
    const kelvane::Plot* phasePlot = nullptr;  // drawn over the panel on a right-hand axis
    int decayView = 0;                          // 0 off, 1 waterfall, 2 spectrogram
    bool stickyY = false;
    double yLo = 0, yHi = 1;
    bool stickyPhase = false;
    double phaseLo = 0, phaseHi = 1;
    double zoomLo = 0, zoomHi = 1;  // the page's zoom window, fractions of the x range
    const std::set<std::string>* hiddenCurves = nullptr;
    std::vector<std::pair<Rect, std::string>>* legendHits = nullptr;
};

// A series' curve colour: its colour number (or its position) modulo 6 in the palette,
// shaded by channel.
NVGcolor SeriesColor(const kelvane::Series& series, int index);
// Left (1) 28 % towards the background, right (2) 38 % towards the bright colour.
NVGcolor ChannelShade(NVGcolor colour, int channel);
// The colour of one grid cell: -100 dB and below is the background, 0 dB and above the top.
NVGcolor GridColor(float valueDb, bool mirror);
// The grid as an image, cached per context, grid identity and theme in four round-robin
// slots. 0 when the grid is empty or no image could be made.
int GridImage(NVGcontext* vg, const kelvane::Grid& grid);
// Deletes the cached images of a context and empties their slots; called while the context is
// still alive, before it goes away, so no slot is ever taken for a later context at its address.
void ReleaseGridImages(NVGcontext* vg);
// Releases the images of the context it was last given when it is destroyed. Copies start empty.
struct GridImageOwner {
    NVGcontext* vg = nullptr;
    GridImageOwner() = default;
    GridImageOwner(const GridImageOwner&) {}
    GridImageOwner& operator=(const GridImageOwner&) { return *this; }
    ~GridImageOwner() {
        if (vg) ReleaseGridImages(vg);
    }
};

// One recorded path step: a line to (x, y) or a move there.
struct PathStep {
    bool line = false;
    float x = 0, y = 0;
    bool operator==(const PathStep&) const = default;
};
// The steps of a polyline given as x0, y0, x1, y1, ...: the first is a move; dashed lines run
// 6 drawn, 4 left out, the pattern carried across vertices. Empty below two vertices.
std::vector<PathStep> PolylineSteps(const std::vector<float>& xy, bool dashed);
// Strokes those steps with butt caps and round joins.
void StrokePolyline(NVGcontext* vg, const std::vector<float>& xy, NVGcolor colour, float width, bool dashed);

// The column reduction of a curve given in pixels: points closer than 0.75 px in x share a
// column, which becomes its first, its two extremes (the one farther from the last first)
// and its last value; repeated vertices collapse. At most four vertices per column.
class ColumnReducer {
public:
    explicit ColumnReducer(std::vector<float>& out) : out_(out) {}
    void Add(float px, float py);
    void Finish();

private:
    void Close();
    void Append(float x, float y);
    std::vector<float>& out_;
    bool open_ = false;
    float x_ = 0, first_ = 0, min_ = 0, max_ = 0, last_ = 0;
};

// A text on a small box in the background colour; align 0 left, 1 centre, 2 right of x.
void MarkLabel(NVGcontext* vg, float x, float y, const std::string& text, NVGcolor colour, int align);

// Whether the user hid this curve: its display name, its translated name, its prefix or its
// channel tag is in the panel's set of hidden curve names.
bool CurveHidden(const PanelView& view, const kelvane::Series& series, kelvane::Lang lang);

}  // namespace sk_ui

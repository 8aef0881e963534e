/*
 * Draws a table of tracks against 28 frequency bands and opens a track's EQ from it. Drawing,
 * clicking and scrolling each rebuild PinkMapGeometry from the same rectangle and row count, so a
 * click lands on the cell that was drawn. The control itself keeps only the first visible row and
 * reports clicks on outlined cells through its callback. On the editor's side, MapClick lets
 * MapPair confirm a conflict with another track before OpenEqFromMaster switches the view.
 */
#include "pink_map.h"

#include <algorithm>
#include <cmath>

#include "levrin_editor.h"
#include "session.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
constexpr float kLabelW = 104;
}  // namespace

namespace ui {

// Keeps 16 px at the bottom for the frequency labels. With a height of 316, 10 rows get the full
// 20 px; 30 rows would get 10 px, are raised to 15, and only 20 fit, so 12 px go to the scrollbar.
// An n below 1 skips the division.
PinkMapGeometry::PinkMapGeometry(const Rect& r, int n) {
    const float A = r.h - 16;
    rowH = n < 1 ? 20.0f : std::clamp(A / float(n), 15.0f, 20.0f);
    visible = std::max(1, int(A / rowH));
    sb = visible < n ? 12.0f : 0.0f;
    colW = (r.w - kLabelW - sb) / 28;
}

void DrawPinkMap(NVGcontext* vg, const Rect& r, const std::vector<PinkRow>& rows, int first, int columns) {
    const int n = int(rows.size());
    if (n == 0) {
        Text(vg, r.x + r.w / 2, r.y + r.h / 2, "Noch keine Spuren gemessen: Song abspielen, LEARN ALL drücken.", "Saira",
             12.5f, 0, nvgRGBA(140, 143, 149, 255), 1);
        return;
    }
    const PinkMapGeometry G(r, n);
    for (int i = first; i < n && i < first + G.visible; ++i) {
        const PinkRow& row = rows[size_t(i)];
        const float rowY = r.y + float(i - first) * G.rowH;
        FitLabel(vg, r.x + 4, rowY + G.rowH / 2 + 0.5f, row.name, std::min(G.rowH - 2, 12.0f), 96,
                 nvgRGBA(176, 179, 185, 255), 0, 0, "Saira");
        for (int j = 0; j < columns && j < int(row.bands.size()); ++j) {
            const float cellX = r.x + kLabelW + float(j) * G.colW;
            const float v = row.bands[size_t(j)];
            if (std::isfinite(v)) {
                // Maps -18..12 to 0..1. The opacity jumps at zero so that positive values stand
                // out: 0 gives about 0.16, just above 0 about 0.64, and 12 gives 0.9.
                const float t = std::clamp((v + 18) / 30, 0.0f, 1.0f);
                const float a = v > 0 ? 0.25f + 0.65f * t : 0.03f + 0.22f * t;
                nvgBeginPath(vg);
                nvgRoundedRect(vg, cellX + 1, rowY + 1, G.colW - 2, G.rowH - 2, 2);
                nvgFillColor(vg, nvgRGBA(62, 232, 242, static_cast<unsigned char>(std::lround(255 * a))));
                nvgFill(vg);
            }
            if (j < int(row.overlap.size()) && row.overlap[size_t(j)]) {
                nvgBeginPath(vg);
                nvgRoundedRect(vg, cellX + 1.5f, rowY + 1.5f, G.colW - 3, G.rowH - 3, 2);
                nvgStrokeColor(vg, nvgRGBA(255, 183, 74, 255));
                nvgStrokeWidth(vg, 1.3f);
                nvgStroke(vg);
            }
        }
    }
    static const char* labels[9] = {"63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    // Every third column is labelled: 63 at column 3, up to 16k at column 27, the last of 28.
    for (int k = 3, l = 0; k < columns && l < 9; k += 3, ++l)
        Text(vg, r.x + kLabelW + (float(k) + 0.5f) * G.colW, r.y + r.h - 8, labels[l], "Rajdhani", 12, 0,
             nvgRGBA(140, 143, 149, 255), 1);
    if (G.visible < n) DrawScrollbarV(vg, {r.x + r.w - 7, r.y, 6, r.h - 16}, first, G.visible, n);
}

}  // namespace ui

// True if another row is above 0 in this band and less than 6 away from this row's value. With 3
// here, a 7 there counts, but a 9 does not. Rows sharing a source id of 1 or more are skipped; a
// missing id reads as 0 and matches nothing. NaN fails the comparisons.
bool MapPair(const View& view, int row, int band) {
    const int n = int(view.pinkRows.size());
    if (row < 0 || row >= n) return false;
    const ui::PinkRow& R = view.pinkRows[size_t(row)];
    if (band < 0 || band >= int(R.overlap.size()) || !R.overlap[size_t(band)] || band >= int(R.bands.size())) return false;
    const float b = R.bands[size_t(band)];
    const auto id = [&view](int i) { return i < int(view.sameSourceIds.size()) ? view.sameSourceIds[size_t(i)] : 0; };
    float best = 6;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        if (i == row) continue;
        if (row < int(view.sameSourceIds.size()) && i < int(view.sameSourceIds.size()) && id(row) >= 1 && id(row) == id(i))
            continue;
        const ui::PinkRow& O = view.pinkRows[size_t(i)];
        if (band >= int(O.bands.size())) continue;
        const float v = O.bands[size_t(band)];
        if (v > 0 && std::fabs(v - b) < best) {
            best = std::fabs(v - b);
            found = true;
        }
    }
    return found;
}

PinkMapControl::PinkMapControl(const ui::Rect& r, const View& v, std::function<void(int, int, const ui::Rect&)> cell)
    : GsControl(r), view(v), onCell(std::move(cell)) {}

void PinkMapControl::OnMouseDown(float px, float py, const IMouseMod& mod) {
    const int n = int(view.pinkRows.size());
    if (mod.R || !onCell || n == 0) return;
    const ui::PinkMapGeometry G(rect, n);
    // Checked before the casts, which round toward zero: a point just left of the cells would
    // otherwise count as column 0.
    if (px < rect.x + kLabelW || py < rect.y) return;
    const int col = int((px - rect.x - kLabelW) / G.colW), row = int((py - rect.y) / G.rowH);
    if (col < 0 || col > 27 || row >= G.visible || firstRow + row >= n) return;
    const ui::Rect cell{rect.x + kLabelW + float(col) * G.colW + 1, rect.y + float(row) * G.rowH + 1, G.colW - 2, G.rowH - 2};
    const ui::PinkRow& R = view.pinkRows[size_t(firstRow + row)];
    if (col < int(R.overlap.size()) && R.overlap[size_t(col)]) onCell(firstRow + row, col, cell);
}

void PinkMapControl::OnMouseWheel(float, float, const IMouseMod&, float d) {
    const int n = int(view.pinkRows.size());
    const ui::PinkMapGeometry G(rect, n);
    // Only the sign of d counts, so each event moves one row.
    firstRow += d > 0 ? -1 : 1;
    firstRow = firstRow < 0 ? 0 : std::min(firstRow, std::max(n - G.visible, 0));
    SetDirty(false);
}

void PinkMapControl::Draw(IGraphics& g) {
    const int n = int(view.pinkRows.size());
    const ui::PinkMapGeometry G(rect, n);
    // Clamped again here because the row count may have shrunk since the last scroll.
    firstRow = firstRow < 0 ? 0 : std::min(firstRow, std::max(n - G.visible, 0));
    Paint(g, [&](NVGcontext* vg) { ui::DrawPinkMap(vg, rect, view.pinkRows, firstRow, 28); });
}

void Editor::OpenEqFromMaster(int slot) {
    SessionRegistry& r = engine.Registry();
    // Mend: a slot outside the registry, negative ones included, opens nothing.
    if (!ValidSlot(slot) || r.slots[size_t(slot)].isMaster.load()) return;
    // The selection is an index into the previous track's points, so it is cleared before the view
    // switches.
    eqSlot = slot;
    edit.selected = -1;
    heldUntil = 0;
    SetEqView(true);
    unmaskMenuOpen = true;
    Refresh();
    UpdateGroups();
    if (graphics) graphics->SetAllControlsDirty();
}

void Editor::MapClick(int row, int band) {
    // The row is a position in the table, not a slot, and has to be translated.
    if (MapPair(view, row, band) && row >= 0 && row < int(view.pinkRows.size()))
        OpenEqFromMaster(view.pinkRows[size_t(row)].slot);
}

}  // namespace levrin

/*
 * Draws the scrolling session list, its scroll bar and the arrow buttons, turns mouse input on
 * them into callbacks, and switches the editor to another instance's page. The list hit-tests a
 * point to a row index and reports the slot stored at that index in view.sessionSlots, so
 * sessionSlots and sessionRows must run in the same order. The scroll offset first is shared by
 * hit testing, wheel and drawing. Browse only picks a neighbour; ShowSlot then decides between a
 * track page and the master page and resets what belonged to the previous track.
 */
#include "session.h"

#include <algorithm>
#include <cmath>

#include "levrin_editor.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
// Row height in design units. Drawing, hit testing and the hover rectangle all use it, so a click
// lands on the row that is seen.
constexpr float kRow = 20;
}  // namespace

namespace ui {

void DrawScrollbarV(NVGcontext* vg, const Rect& R, int first, int visible, int total) {
    if (visible >= total) return;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, R.x, R.y, R.w, R.h, R.w / 2);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 10));
    nvgFill(vg);
    // The thumb covers the visible share of the bar but at least 14 units. On a 400-unit bar with
    // 20 of 40 rows visible it is 200 long, and first = 10 puts it 100 below the top.
    const float t = std::max(float(visible) * R.h / float(total), 14.0f);
    const float top = R.y + float(first) * (R.h - t) / float(std::max(total - visible, 1));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, R.x, top, R.w, t, R.w / 2);
    nvgFillColor(vg, nvgRGBA(64, 67, 72, 255));
    nvgFill(vg);
}

void DrawSessionList(NVGcontext* vg, const Rect& R, const std::vector<SessionRow>& rows, int first) {
    const int V = std::max(1, int(R.h / kRow));
    const int n = int(rows.size());
    // Eight units are kept free for the scroll bar, but only when the rows overflow; the text
    // columns narrow with them.
    const float s = n > V ? 8 : 0;
    const float W = R.w - 18 - s;
    for (int r = std::max(first, 0); r < n && r < first + V; ++r) {
        const SessionRow& row = rows[size_t(r)];
        const float ty = R.y + kRow * float(r - first);
        if (row.self || row.shown) {
            // A row that is both self and shown gets the amber of the shown one.
            const NVGcolor A = row.shown ? nvgRGBA(255, 183, 74, 255) : nvgRGBA(62, 232, 242, 255);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, R.x + 2, ty + 1, R.w - 4 - s, 18, 4);
            nvgFillColor(vg, nvgRGBA(uint8_t(A.r * 255), uint8_t(A.g * 255), uint8_t(A.b * 255), row.shown ? 24 : 20));
            nvgFill(vg);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, R.x + 2, ty + 4, 2, 12, 1);
            nvgFillColor(vg, A);
            nvgFill(vg);
        }
        const float tx = R.x + 10, cy = ty + 10.5f;
        float nameX = tx;
        // Colour 0 means none: no swatch is drawn and the name starts at the left edge. Other
        // values are packed as 0xRRGGBB.
        if (row.trackColour != 0) {
            const unsigned c = unsigned(row.trackColour);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, tx, cy - 4, 7, 7, 1.5f);
            nvgFillColor(vg, nvgRGBA(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255));
            nvgFill(vg);
            nameX = tx + 11;
        }
        // The swatch's offset is taken off the name's width, so the column ends at the same place
        // with or without one.
        FitLabel(vg, nameX, cy, row.name, 12.5f, W * 0.34f - 4 - (nameX - tx), nvgRGBA(214, 216, 220, 255), 0, 0,
                 "Saira");
        FitLabel(vg, tx + W * 0.34f, cy, row.role, 12.5f, W * 0.36f - 4, nvgRGBA(140, 143, 149, 255), 0, 0, "Saira");
        Text(vg, tx + W * 0.87f, cy, row.gain, "Rajdhani", 14.5f, 0.5f, nvgRGBA(255, 183, 74, 255), 2);
        Text(vg, tx + W, cy, row.badge, "Saira", 10.5f, 1.5f,
             row.learning ? nvgRGBA(255, 110, 90, 255) : nvgRGBA(62, 232, 242, 255), 2);
    }
    if (n > V) DrawScrollbarV(vg, {R.x + R.w - 6, R.y + 2, 5, R.h - 4}, first, V, n);
}

void DrawArrowButton(NVGcontext* vg, const Rect& R, int d, bool hovered, bool enabled) {
    const Rect B{R.x + 0.75f, R.y + 0.75f, R.w - 1.5f, R.h - 1.5f};
    const bool lit = hovered && enabled;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, B.x, B.y, B.w, B.h, 5);
    nvgFillColor(vg, lit ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeWidth(vg, 1.2f);
    nvgStrokeColor(vg, lit ? nvgRGBA(62, 232, 242, 219) : nvgRGBA(64, 67, 72, enabled ? 255 : uint8_t(255 * 0.45f)));
    nvgStroke(vg);
    const float cx = B.x + B.w / 2, cy = B.y + B.h / 2, fd = float(d);
    nvgBeginPath(vg);
    // The sign of d mirrors the chevron: 1 points it right, -1 left.
    nvgMoveTo(vg, cx - 1.75f * fd, cy - 4.9f);
    nvgLineTo(vg, cx + 3.5f * fd, cy);
    nvgLineTo(vg, cx - 1.75f * fd, cy + 4.9f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 1.8f);
    nvgStrokeColor(vg, !enabled ? nvgRGBA(88, 91, 97, 255) : hovered ? nvgRGBA(62, 232, 242, 255) : nvgRGBA(176, 179, 185, 255));
    nvgStroke(vg);
}

}  // namespace ui

SessionListControl::SessionListControl(const ui::Rect& r, const View& v, std::function<void(int, const ui::Rect&)> hover,
                                       std::function<void(int)> click)
    : GsControl(r), view(v), onHover(std::move(hover)), onClick(std::move(click)) {}

int SessionListControl::Visible() const { return std::max(1, int(rect.h / kRow)); }

int SessionListControl::RowAt(float, float y, int* line) const {
    const int c = int((y - rect.y) / kRow);
    const int r = c + first;
    if (line) *line = c;
    if (r < 0 || r >= int(view.sessionSlots.size()) || c >= Visible()) return -1;
    return r;
}

void SessionListControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (mod.R || !onClick) return;
    const int r = RowAt(x, y, nullptr);
    if (r >= 0) onClick(view.sessionSlots[size_t(r)]);
}

void SessionListControl::OnMouseWheel(float, float, const IMouseMod&, float d) {
    const int n = int(view.sessionRows.size());
    first = d > 0 ? first - 1 : first + 1;
    first = first < 0 ? 0 : std::min(first, std::max(0, n - Visible()));
    SetDirty(false);
}

void SessionListControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    GsControl::OnMouseOver(x, y, mod);
    if (!onHover) return;
    int line = 0;
    const int r = RowAt(x, y, &line);
    if (r >= 0)
        onHover(view.sessionSlots[size_t(r)], {rect.x, rect.y + float(line) * kRow, rect.w, kRow});
    else
        onHover(-1, rect);
}

void SessionListControl::OnMouseOut() {
    GsControl::OnMouseOut();
    if (onHover) onHover(-1, rect);
}

void SessionListControl::Draw(IGraphics& g) {
    // Rows may have gone since the last scroll, so the offset is limited again before it is used.
    first = std::clamp(first, 0, std::max(0, int(view.sessionRows.size()) - Visible()));
    Paint(g, [&](NVGcontext* vg) { ui::DrawSessionList(vg, rect, view.sessionRows, first); });
}

ArrowControl::ArrowControl(const ui::Rect& r, int d, std::function<void()> click, std::function<bool()> enabled)
    : GsControl(r), direction(d), onClick(std::move(click)), isEnabled(std::move(enabled)) {}

void ArrowControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R || (isEnabled && !isEnabled())) return;
    if (onClick) onClick();
    SetDirty(false);
}

void ArrowControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

void ArrowControl::Draw(IGraphics& g) {
    const bool enabled = !isEnabled || isEnabled();
    Paint(g, [&](NVGcontext* vg) { ui::DrawArrowButton(vg, rect, direction, GetMouseIsOver(), enabled); });
}

// ---- showing another instance's track page

void Editor::ShowSlot(int slot) {
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    const bool holdsMaster = ValidSlot(slot) && r.slots[size_t(slot)].isMaster.load();
    // This test comes first: with trackInMaster set, a master's slot returns here and never
    // reaches the remote opening below.
    if (trackInMaster && (slot == own || holdsMaster)) {
        trackInMaster = false;
        OpenMaster(false);
        return;
    }
    if (holdsMaster && slot != own) {
        OpenMaster(true);
        return;
    }
    // The own track is stored as -1, not as its slot number. The hold, overrides, selection and
    // menu below belonged to the previous track.
    trackSlot = slot == own ? -1 : slot;
    heldUntil = 0;
    overrideUntil.fill(0);
    edit.selected = -1;
    unmaskMenuOpen = false;
    Refresh();
    CloseOverlapPopup();
    if (graphics) graphics->SetAllControlsDirty();
}

void Editor::Browse(int step) {
    const std::vector<int> L = BrowseOrder(engine.Registry(), OwnSlot());
    if (L.size() < 2) return;
    const int current = EditedSlot();
    const auto it = std::find(L.begin(), L.end(), current);
    const int p = it == L.end() ? 0 : int(it - L.begin());
    const int n = int(L.size());
    // The second modulo keeps negative steps in range: with three entries, step -5 from position 0
    // gives -2, then 1.
    ShowSlot(L[size_t(((step + n + p) % n + n) % n)]);
}

bool Editor::BrowseEnabled() const { return BrowseOrder(engine.Registry(), OwnSlot()).size() >= 2; }

}  // namespace levrin

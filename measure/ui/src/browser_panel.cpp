// The plug-in browser over the whole window: search field and file buttons, the group list by
// type or vendor, the sorted rows, and the load button. It records how many group lines and
// rows fit, which the app passes back to the model for its scroll limits.
#include <algorithm>

#include "draw_helpers.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {
// Draws the plug-in browser from the state's browser view and records the hits in drawing order,
// from the dimmed backdrop up to the single lines. The layout runs from the outside in: the panel
// hangs below the slot row, the file buttons are placed from the right and leave the rest to the
// search field, and the group box has a fixed width while the rows box takes what remains. The
// view is only read here; what flows back is the number of lines that fit.
constexpr col::Neutral kBoxFill{{16, 18, 21}, {235, 234, 232}};
constexpr col::Neutral kBoxEdge{{42, 44, 49}, {217, 216, 212}};
constexpr col::Neutral kFieldFill{{26, 28, 31}, {228, 227, 225}};
constexpr col::Neutral kPlaceholder{{88, 91, 97}, {185, 183, 179}};
constexpr col::Neutral kHover{{40, 42, 46}, {218, 217, 214}};

// The outline is inset by half a pixel, so its 1 px stroke stays inside the filled area and on
// whole pixels.
void Box(NVGcontext* vg, const Rect& r) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 5);
    nvgFillColor(vg, col::Themed(kBoxFill));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 5);
    nvgStrokeColor(vg, col::Themed(kBoxEdge));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

void Fill(NVGcontext* vg, float x, float y, float w, float h, float radius, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, radius);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// The stroke is centred on the path, so callers pass a rectangle inset by half a pixel and one
// pixel smaller each way.
void Edge(NVGcontext* vg, float x, float y, float w, float h, float radius, NVGcolor c, float width) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, radius);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}
}  // namespace

// Needs state, vg and slotRectA from the current frame, so the slots must be laid out before this
// runs.
void StrakelUI::BrowserPanel(float W, float H) {
    const UiState& s = *state;
    const BrowserView& b = s.browser;
    const int rowCount = int(b.rows.size()), groupCount = int(b.groups.size());

    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, W, H);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 120));
    nvgFill(vg);
    // Covers the whole window and comes before the other hits, so the panel's controls lie on top
    // of it.
    Record({0, 0, W, H}, Act::Backdrop, 0, true);

    // Leaves 24 px at each side until the panel reaches its full width: a 1000 px window gives
    // 952, and from 1148 px on it stays at 1100.
    const float pw = std::min(W - 48, 1100.0f);
    const float top = slotRectA.y + slotRectA.h + 6;
    const Rect p = PanelFrame((W - pw) / 2, false, pw, H - top - 60, top);
    const char* letter = b.chain != 0 ? "B" : "A";
    // A negative replaceSlot means loading into the chain. Otherwise the zero-based slot is shown
    // counted from one, so 2 reads as 3.
    std::string title;
    if (b.replaceSlot < 0)
        title = T("Load into chain") + " " + letter;
    else
        title = T("Replace plugin") + " \xc2\xb7 " + T("Chain") + " " + letter + " \xc2\xb7 " + T("Slot") + " " +
                std::to_string(b.replaceSlot + 1) + ": " + b.replaceName;
    PanelHead(p, title, std::to_string(rowCount) + " " + T("of") + " " + std::to_string(b.total) + " " + T("plugins"));

    // Top row: search field, then the two file buttons from the right.
    const float y = p.y + 40;
    // The font is set first because the measured width depends on the font current in the context.
    auto buttonWidth = [&](const std::string& label) {
        SetFont(vg, "Saira", 9);
        return TrackedWidth(vg, label.c_str(), 0.2f * kSaira) * 1.45f + 40;
    };
    const std::string scan = T("Scan a folder\xe2\x80\xa6"), open = T("Open .vst3 file\xe2\x80\xa6");
    const float scanW = buttonWidth(scan), openW = buttonWidth(open);
    const float scanX = p.x + p.w - 12 - scanW, openX = scanX - 8 - openW;
    Button(scanX, y, scanW, 30, scan, Act::BrowserScanFolder, false, true);
    Button(openX, y, openW, 30, open, Act::BrowserOpenFile, false, true);
    // Starts 12 px inside the panel and ends 16 px before the left file button.
    const Rect field{p.x + 12, y, openX - p.x - 28, 30};
    Fill(vg, field.x, field.y, field.w, field.h, 5, col::Themed(kFieldFill));
    Edge(vg, field.x + 0.5f, field.y + 0.5f, field.w - 1, field.h - 1, 5, col::Pal(col::kCyan, 200), 1.2f);
    // Lens and handle share one path and one stroke; the move starts a new sub-path, so no line
    // joins them.
    nvgBeginPath(vg);
    nvgCircle(vg, field.x + 16, y + 13.5f, 5.5f);
    nvgMoveTo(vg, field.x + 20, y + 17.5f);
    nvgLineTo(vg, field.x + 24.5f, y + 22);
    nvgStrokeColor(vg, col::Pal(col::kDim));
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
    if (!b.search.empty()) {
        SetFont(vg, "Saira", 10.5f);
        nvgFillColor(vg, col::Pal(col::kBright));
        // The returned text width places the caret 2 px behind the last letter.
        const float tw = DrawTracked(vg, field.x + 34, y + 15.5f, b.search.c_str(), 0.1f * kSaira, 0);
        Fill(vg, field.x + 34 + tw + 2, y + 8, 1.2f, 14, 0, col::Pal(col::kCyan));
    } else {
        FitLabel(vg, field.x + 34, y + 15.5f, T("Search name, vendor or type"), 10, field.w - 50,
                 col::Themed(kPlaceholder), 0.1f, 0, "Saira");
    }
    Record(field, Act::BrowserSearch, 0, true);

    // Group box.
    const float t = p.y + 84, bottom = p.y + p.h - 46;
    const Rect groupBox{p.x + 12, t, 230, bottom - t};
    Box(vg, groupBox);
    Segment(groupBox.x + 8, t + 8, 26, {T("Type"), T("Vendor")}, b.groupBy, Act::BrowserGroupBy, true);
    const float lt = t + 44;
    // Counts whole 26 px lines down to 6 px above the box's bottom: 364 px give 14. At least one
    // is kept, however low the window.
    const int n = std::max(1, int((bottom - 6 - lt) / 26));
    visibleGroups = n;
    // Recorded before the lines, so their hits lie above it and the space below the last line
    // still belongs to the scroll area.
    Record({groupBox.x, lt, 230, bottom - lt}, Act::BrowserGroupScroll, 0, true);
    for (int k = 0; k < n; ++k) {
        const int g = b.groupScroll + k;
        // The scroll position is used as the view holds it, so both ends are checked before the
        // group is read.
        if (g < 0) continue;
        if (g >= groupCount) break;
        const Rect line{groupBox.x + 6, lt + 26 * float(k), 218, 24};
        const bool selected = g == b.group;
        if (selected) {
            Fill(vg, line.x, line.y, line.w, line.h, 4, col::Pal(col::kDeepTeal));
            Edge(vg, line.x + 0.5f, line.y + 0.5f, 217, 23, 4, col::Pal(col::kTeal), 1);
        } else if (PointerIn(line)) {
            Fill(vg, line.x, line.y, line.w, line.h, 4, col::Themed(kHover));
        }
        const BrowserGroup& group = b.groups[size_t(g)];
        // Group 0 is "All" in both groupings. Vendor names are shown as they are, type names go
        // through the translation.
        const std::string label = g == 0 ? T("All") : b.groupBy == 1 ? group.label : T(group.label.c_str());
        const float cy = lt + 26 * float(k) + 12.5f;
        SetFont(vg, "Rajdhani", 10);
        nvgFillColor(vg, selected ? col::Pal(col::kCyan) : col::Pal(col::kDim));
        const std::string count = std::to_string(group.count);
        // The count is drawn first, right-aligned, because its width decides the label's room: a
        // 20 px count leaves 168 px and a 10 px gap.
        const float cw = DrawTracked(vg, line.x + 208, cy, count.c_str(), 0, 2);
        FitLabel(vg, line.x + 10, cy, label, 10, 188 - cw, selected ? col::Pal(col::kBright) : col::Label(), 0.1f, 0,
                 "Saira");
        Record(line, Act::BrowserGroup, g, true);
    }
    ScrollBar({groupBox.x + 225, lt, 3, bottom - lt - 6}, b.groupScroll, n, groupCount);

    // Rows box.
    const float rx = groupBox.x + 240, rw = p.x + p.w - 12 - rx;
    const Rect rowBox{rx, t, rw, bottom - t};
    Box(vg, rowBox);
    // The captions start at the same fractions of the box width as the cells below; change both
    // together. At 800 px wide, vendor starts at 400 and type at 624.
    auto caption = [&](const char* key, float x) {
        SetFont(vg, "Michroma", 7);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, x, t + 16, UpperLabel(T(key)).c_str(), 1.2f * kMichroma, 0);
    };
    caption("Name", rx + 14);
    caption("Vendor", rx + 0.5f * rw);
    caption("Type", rx + 0.78f * rw);
    Fill(vg, rx + 8, t + 30, rw - 16, 1, 0, col::Themed(kBoxEdge));
    const float rt = t + 34;
    // As for the groups, with 28 px lines: 400 px give 14 rows.
    const int m = std::max(1, int((bottom - 4 - rt) / 28));
    visibleRows = m;
    Record({rx, rt, rw, bottom - rt}, Act::BrowserRowScroll, 0, true);
    if (rowCount == 0) {
        SetFont(vg, "Saira", 10);
        nvgFillColor(vg, col::Pal(col::kDim));
        // The total counts the entries before the search, so it tells a search without matches
        // from an empty plug-in list.
        const std::string empty =
            T(b.total > 0 ? "No plugin matches the search." : "No plugins found yet: scan a folder or open a .vst3 file.");
        DrawTracked(vg, rx + 0.5f * rw, t + 0.45f * rowBox.h, empty.c_str(), 0.2f * kSaira, 1);
    }
    for (int j = 0; j < m; ++j) {
        const int r = b.rowScroll + j;
        if (r < 0) continue;
        if (r >= rowCount) break;
        const Rect line{rx + 6, rt + 28 * float(j), rw - 14, 26};
        const bool chosen = r == b.chosen;
        if (chosen) {
            Fill(vg, line.x, line.y, line.w, line.h, 4, col::Pal(col::kDeepTeal));
            Edge(vg, line.x + 0.5f, line.y + 0.5f, rw - 15, 25, 4, col::Pal(col::kCyan, 150), 1);
        } else if (PointerIn(line)) {
            Fill(vg, line.x, line.y, line.w, line.h, 4, col::Themed(kHover));
        } else if (j % 2 == 1) {
            // Stripes follow the line on screen, not the row index, so they stand still while the
            // list scrolls.
            Fill(vg, line.x, line.y, line.w, line.h, 4, nvgRGBA(255, 255, 255, 6));
        }
        const BrowserRow& row = b.rows[size_t(r)];
        const float cy = rt + 28 * float(j) + 13.5f;
        // The name ends 12 px before the vendor column: at 800 px it gets 374 px, from 14 to 388.
        FitLabel(vg, rx + 14, cy, row.name, 10.5f, (rx + 0.5f * rw) - (rx + 14) - 12, col::Pal(col::kBright), 0.1f, 0,
                 "Saira");
        FitLabel(vg, rx + 0.5f * rw, cy, row.vendor.empty() ? std::string("Unknown") : row.vendor, 9.5f,
                 0.28f * rw - 12, chosen ? col::Pal(col::kCyan) : col::Label(), 0.1f, 0, "Saira");
        FitLabel(vg, rx + 0.78f * rw, cy, T(row.type.c_str()), 9.5f, (rx + rw - 8) - (rx + 0.78f * rw) - 8,
                 col::Pal(col::kDim), 0.1f, 0, "Saira");
        // The hit carries the index into the sorted rows, not the line on screen; the row itself
        // holds the entry's index.
        Record(line, Act::BrowserRow, r, true);
    }
    ScrollBar({rx + rw - 6, rt, 3, bottom - rt - 6}, b.rowScroll, m, rowCount);

    // Bottom line: load button and the key hint.
    const float yl = bottom + 9;
    const std::string load = T(b.replaceSlot < 0 ? "Load" : "Replace plugin");
    SetFont(vg, "Saira", 9);
    const float lw = TrackedWidth(vg, load.c_str(), 0.2f * kSaira) + 60;
    const Rect button{p.x + p.w - 12 - lw, yl, lw, 28};
    // An empty list has chosen at -1, so the button is drawn disabled and its hit is recorded as
    // disabled too.
    const bool enabled = b.chosen >= 0 && b.chosen < rowCount;
    DrawButton(vg, button, load.c_str(), enabled, enabled && PointerIn(button), false, Accent::None, enabled,
               StatusDot::None);
    Record(button, Act::BrowserLoad, b.chosen, enabled);
    // Fitted into what the load button leaves, ending 16 px before it, as that button's width
    // changes with its label.
    FitLabel(vg, p.x + 14, yl + 14,
             T("Type to search. Double-click or Enter loads the plugin and opens its window, arrow keys move, Esc "
               "closes."),
             8.5f, button.x - p.x - 30, col::Pal(col::kDim), 0.2f, 0, "Saira");
}

}  // namespace sk_ui

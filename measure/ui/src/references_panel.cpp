// The references panel under the chain B box: one row per stored reference with select,
// Rename, Export and Delete, the name field with Store A, and Load CSV….
#include <algorithm>

#include "draw_helpers.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {
// A pair of shades for col::Themed, which picks the colour to draw with. It is used only for the
// body of a reference row.
constexpr col::Neutral kRowFill{{17, 19, 23}, {235, 233, 230}};
}  // namespace

// Must stay in step with the y steps in RefPanel. The fixed 162 is 40 for the head, 4 + 38 for the
// name field, 40 for Load CSV and 40 left for the foot. Three references give 114 + 162 = 276, and
// the foot then starts at 236. An empty list takes 34 for its one line of text.
float RefPanelHeight(size_t references) { return (references == 0 ? 34.0f : 38.0f * float(references)) + 162; }

void StrakelUI::RefPanel() {
    const UiState& s = *state;
    // Hangs from the right edge of the chain B box, 6 below it, so Draw has to set slotRectB
    // before it opens this panel.
    const Rect p = PanelFrame(slotRectB.x + slotRectB.w, true, 560, RefPanelHeight(s.references.size()),
                              slotRectB.y + slotRectB.h + 6);
    PanelHead(p, T("References"), T("saved on this computer \xc2\xb7 shown against chain A"));
    float y = p.y + 40;

    if (s.references.empty()) {
        SetFont(vg, "Saira", 9);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, p.x + 14, y + 17, T("No references yet. Measure chain A, then store it below.").c_str(),
                    0.2f * kSaira, 0);
        y += 34;
    }
    const NVGcolor series2 = col::Pal(col::kSeries0 + 2);
    for (int i = 0; i < int(s.references.size()); ++i) {
        const RefRow& row = s.references[size_t(i)];
        const float x0 = p.x + 10, w = p.w - 20;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x0, y, w, 34, 5);
        nvgFillColor(vg, col::Themed(kRowFill));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x0 + 0.5f, y + 0.5f, w - 1, 33, 5);
        nvgStrokeColor(vg, row.selected ? series2 : col::Themed(kRowEdge));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, x0 + 14, y + 17, 6);
        nvgStrokeColor(vg, row.selected ? series2 : col::Pal(col::kDim));
        nvgStrokeWidth(vg, 1.4f);
        nvgStroke(vg);
        if (row.selected) {
            nvgBeginPath(vg);
            nvgCircle(vg, x0 + 14, y + 17, 3);
            nvgFillColor(vg, series2);
            nvgFill(vg);
        }

        // Remembers where this row's hits begin. It is an index because the buttons below may grow
        // the vector, which could invalidate an iterator.
        const size_t firstButton = hits.size();
        // Buttons are placed right to left, each call returning the right edge for the next one.
        // Delete and Rename are held back while a job runs; Export stays available.
        float xr = SmallRight(x0 + w - 8, y + 17, T("Delete"), Act::DeleteReference, i, false, !s.busy);
        xr = SmallRight(xr, y + 17, T("Export"), Act::ExportReference, i, false, true);
        xr = SmallRight(xr, y + 17, T("Rename"), Act::RenameReference, i, false, !s.busy);

        SetFont(vg, "Saira", 8.5f);
        const float whenW = TrackedWidth(vg, row.when.c_str(), 0.1f * kSaira);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, xr - 4 - whenW, y + 17, row.when.c_str(), 0.1f * kSaira, 0);

        std::string label = row.name;
        if (!row.pages.empty()) label += "  \xc2\xb7 " + row.pages;
        // The label gets what the date and buttons leave: it starts 30 into the row and ends 8
        // before the date, which begins at xr - 4 - whenW.
        FitLabel(vg, x0 + 30, y + 17.5f, label, 10, (xr - whenW - 12) - (x0 + 30), col::Pal(col::kBright), 0.1f, 0,
                 "Saira");
        // The select area ends 4 short of the date, so its width is known only after the buttons
        // are laid out. It is still inserted ahead of them, which keeps the order of hits as row
        // first, then its buttons. A row too narrow for its date gets width 0, not a negative one.
        hits.insert(hits.begin() + std::ptrdiff_t(firstButton),
                    Hit{{x0, y, std::max(0.0f, (xr - whenW - 8) - x0), 34}, Act::SelectReference, i, true});
        y += 38;
    }

    SetFont(vg, "Saira", 9);
    const float bw = TrackedWidth(vg, T("Store A").c_str(), 1.2f * kSaira) + 40;
    y += 4;
    const bool placeholder = s.referenceName.empty();
    // An empty name shows the hint text in its place, and the flag passed last tells the field
    // that this is not typed text.
    Field({p.x + 10, y, p.w - 20 - bw - 8, 30}, placeholder ? T("Name for the current A curve") : s.referenceName,
          Act::ReferenceName, 0, true, placeholder);
    Button(p.x + p.w - 10 - bw, y, bw, 30, T("Store A"), Act::StoreNamedReference, false, s.idle);
    y += 38;
    Button(p.x + 10, y, 150, 30, T("Load CSV\xe2\x80\xa6"), Act::LoadCsv, false, !s.busy);
    y += 40;
    PanelFoot(p, y, T("References keep name, date and all pages. Rename with the button or a double-click."));
}

}  // namespace sk_ui

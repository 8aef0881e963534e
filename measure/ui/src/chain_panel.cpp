// The floating editor of one chain: a row per slot with its handle, badges, name and small
// buttons, the setup box of an expanded hardware insert, drag feedback and the add buttons.
#include <algorithm>
#include <cmath>

#include "draw_helpers.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {
constexpr int kMostSlots = 8;

// Both conditions count: a plugin in the expanded slot stays a plain row, and an expandedSlot that
// matches no index expands nothing. i must be a valid row index.
bool Expanded(const ChainView& view, int i, int expandedSlot) {
    return i == expandedSlot && view.rows[size_t(i)].hardware;
}
}  // namespace

// Has to add up to the same steps ChainPanel takes, or the frame ends too early or too late. A row
// takes 38, or 38 + 122 = 160 with its box; the fixed 124 is 40 for the head, 4 of gap, 40 for the
// add buttons and 40 for the foot. Three rows with one expanded give 38 + 38 + 160 + 124 = 360.
// Without rows, the 34 of the empty line makes 158.
float ChainPanelHeight(const ChainView& view, int expandedSlot) {
    if (view.rows.empty()) return 158;
    float rows = 0;
    for (int i = 0; i < int(view.rows.size()); ++i) rows += Expanded(view, i, expandedSlot) ? 160 : 38;
    return rows + 124;
}

void StrakelUI::ChainPanel(float x, bool rightAligned, const char* title, const ChainView& view) {
    const UiState& s = *state;
    // The frame comes first because its rect places everything below and its backdrop hit has to
    // precede the hits of the widgets.
    const Rect p = PanelFrame(x, rightAligned, 560, ChainPanelHeight(view, s.expandedSlot),
                              slotRectA.y + slotRectA.h + 6);
    PanelHead(p, T("Chain") + " " + title,
              std::to_string(view.rows.size()) + " / 8 \xc2\xb7 " + T("latency") + " " + view.latencyText +
                  " \xc2\xb7 " + T("processed top to bottom"));
    float y = p.y + 40;

    if (view.rows.empty()) {
        SetFont(vg, "Saira", 9);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, p.x + 14, y + 17, T("Empty: add a plugin or hardware insert.").c_str(), 0.2f * kSaira, 0);
        y += 34;
    }
    for (int i = 0; i < int(view.rows.size()); ++i) {
        const ChainRow& row = view.rows[size_t(i)];
        const float cy = y + 17;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, p.x + 10, y, p.w - 20, 34, 5);
        nvgFillColor(vg, col::Themed(col::kPlotBackground));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, p.x + 10.5f, y + 0.5f, p.w - 21, 33, 5);
        nvgStrokeColor(vg, col::Themed(kRowEdge));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);

        const NVGcolor handle = i == s.dragSlot ? col::Themed(col::kMutedText) : col::Pal(col::kDim);
        Handle(p.x + 20, cy, handle);
        SetFont(vg, "Rajdhani", 10);
        nvgFillColor(vg, handle);
        DrawTracked(vg, p.x + 38, cy, std::to_string(i + 1).c_str(), 0, 0);

        // cx moves right past whichever badges are drawn, while r below moves left past the
        // buttons; the name gets what remains between the two.
        float cx = p.x + 54;
        if (row.hardware) {
            Tag({cx, cy - 8, 26, 16}, "HW", col::Pal(col::kCyan));
            cx += 32;
        }
        if (!row.channels.empty()) {
            SetFont(vg, "Michroma", 7);
            const float t = 0.8f * kMichroma;
            // Measured with the font set just above, so SetFont has to stay in front. The 10
            // leaves 5 on both sides of the text.
            const float bw = TrackedWidth(vg, row.channels.c_str(), t) + 10;
            const bool mono = row.channels == "MONO";
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cx + 0.5f, cy - 7.5f, bw - 1, 15, 3);
            nvgStrokeColor(vg, mono ? col::Themed(col::kGreyDot) : col::Pal(col::kCyan, 180));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            nvgFillColor(vg, mono ? col::Pal(col::kDim) : col::Pal(col::kCyan));
            DrawTracked(vg, cx + bw / 2, cy + 0.5f, row.channels.c_str(), t, 1);
            cx += bw + 6;
        }

        // Buttons right to left; the row's drag hit goes in front of them afterwards.
        const size_t firstButton = hits.size();
        float r = p.x + p.w - 18;
        // SmallRight returns the right edge for the next button, so the calls run from the
        // outermost button inwards. While busy, Edit on a plugin row is the one button that stays
        // enabled; Setup sends the same act but is blocked.
        r = SmallRight(r, cy, T("Remove"), Act::RemoveSlot, i, false, !s.busy);
        if (row.hardware)
            r = SmallRight(r, cy, T("Setup"), Act::EditSlot, i, i == s.expandedSlot, !s.busy);
        else
            r = SmallRight(r, cy, T("Edit"), Act::EditSlot, i, false, true);
        if (!row.hardware) r = SmallRight(r, cy, T("Replace"), Act::ReplaceSlot, i, false, !s.busy);
        r = SmallRight(r, cy, T(row.muted ? "Muted" : "Mute"), Act::MuteSlot, i, row.muted, !s.busy);

        std::string name = row.name;
        if (row.hardware) {
            name += " \xc2\xb7 " + row.sendLabel + " \xe2\x86\x92 " + row.returnLabel;
            if (!row.latencyValid) name += " \xc2\xb7 " + T("latency not measured");
        }
        const NVGcolor ink = row.muted ? col::Themed(col::kMutedText) : col::Pal(col::kBright);
        FitLabel(vg, cx, cy + 0.5f, name, 10, r - cx - 8, ink, 0.1f, 0, "Saira");
        if (row.muted) {
            SetFont(vg, "Saira", 10);
            // The strike line must match the label, so the name is measured at the same size and
            // tracking. It is cut to the label's space, and the max keeps the width from going
            // negative when the badges and buttons leave no room.
            const float full = TrackedWidth(vg, name.c_str(), 0.1f * kSaira);
            nvgBeginPath(vg);
            nvgRect(vg, cx, cy, std::max(0.0f, std::min(full, r - cx - 8)), 1);
            nvgFillColor(vg, col::Themed(col::kMutedText));
            nvgFill(vg);
        }
        // firstButton is an index because an iterator would not survive the list growing while the
        // buttons were recorded. Inserting here shifts those button hits up by one.
        hits.insert(hits.begin() + std::ptrdiff_t(firstButton), Hit{{p.x + 10, y, p.w - 20, 34}, Act::SlotHandle, i, !s.busy});
        y += 38;
        if (Expanded(view, i, s.expandedSlot)) {
            HardwareBox({p.x + 30, y, p.w - 40, 118}, row, i);
            y += 122;
        }
    }

    // While a row is dragged: the bar where it would land and the row under the pointer.
    if (s.dragSlot >= 0 && s.dragSlot < int(view.rows.size()) && p.w - 20 > 0) {
        const Hit* target = nullptr;
        float best = 0;
        for (const Hit& h : hits) {
            // The rows just recorded serve as the drop targets, so the search uses the positions
            // of this very draw. The row whose middle is nearest to dragY wins, and on a tie the
            // earlier one stays. The pointer into hits must not be used after the add buttons
            // below, since recording them can move the list.
            if (h.act != Act::SlotHandle) continue;
            const float d = std::fabs(h.rect.y + h.rect.h / 2 - s.dragY);
            if (!target || d < best) {
                target = &h;
                best = d;
            }
        }
        if (target) {
            // Moving up lands above the target, moving down lands below it. Rows are 34 high and
            // 38 apart, so both cases use the same gap: for rows at 100 and 138, below the first
            // and above the second are both 135.
            const float yb = target->index <= s.dragSlot ? target->rect.y - 3 : target->rect.y + target->rect.h + 1;
            nvgBeginPath(vg);
            nvgRect(vg, target->rect.x, yb, target->rect.w, 2);
            nvgFillColor(vg, col::Pal(col::kCyan));
            nvgFill(vg);
        }
        NVGcolor deep = col::Pal(col::kDeepTeal);
        deep.a *= 0.8f;
        nvgBeginPath(vg);
        // The lifted row is centred on dragY and painted after the list, so it lies over the rows
        // it passes.
        nvgRoundedRect(vg, p.x + 10, s.dragY - 17, p.w - 20, 34, 5);
        nvgFillColor(vg, deep);
        nvgFill(vg);
        nvgStrokeColor(vg, col::Pal(col::kCyan));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        FitLabel(vg, p.x + 54, s.dragY, view.rows[size_t(s.dragSlot)].name, 10, p.w - 80, col::Pal(col::kBright), 0.1f,
                 0, "Saira");
    }

    y += 4;
    // Adding stops at eight rows and while busy; the buttons are still drawn and recorded, but as
    // disabled.
    const bool canAdd = int(view.rows.size()) < kMostSlots && !s.busy;
    const float right = Button(p.x + 10, y, 170, 30, "+ " + T("Add plugin"), Act::AddPlugin, false, canAdd);
    Button(right + 8, y, 190, 30, "+ " + T("Hardware insert"), Act::AddHardware, false, canAdd);
    y += 40;
    PanelFoot(p, y, T("Stays open while you drag, mute or edit. Up to 8 plugins or hardware inserts per chain."));
}

}  // namespace sk_ui

// The tooltip: the explanation of the topmost control under the pointer, below the control or
// above it near the bottom edge, drawn on every redraw without delay.
#include <algorithm>

#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {
// The first colour is for dark themes, where Themed() adds the tint, the second for light ones.
constexpr col::Neutral kTipFill{{22, 24, 28}, {231, 230, 227}};
}

// Returns the English sentence for a control, or null when it has no tooltip. Tooltip() uses this
// sentence as the key of its text lookup, so rewording it here changes the key too.
const char* TipKey(Act act, int index) {
    // Ordered by the index of the page tab. The bound 6 in the PageTab case is written out by hand
    // and must follow the number of entries.
    static const char* const pages[] = {
        "Frequency: magnitude (and phase) over frequency, measured with an impulse.",
        "Harmonics: spectrum of a sine at the test frequency; THD, harmonics, aliasing in red.",
        "Aliasing: sweep spectrogram; red lines are mirror frequencies above Nyquist.",
        "Impulse: a single click, one sample long (about 0.02 ms at 48 kHz). It covers the whole spectrum from 20 Hz "
        "to half the sample rate at once, so the test frequency does not apply here. Shows pre- and post-ringing, "
        "envelope and waterfall.",
        "Dynamics: gain change after a level step up (attack) and back down (release).",
        "Reverb: energy decay and reverb time per octave.",
    };
    // Ordered by the index of the compare mode; the bound 3 in the CompareMode case belongs to
    // this table.
    static const char* const modes[] = {
        "Show only chain A.",
        "Measure A and B with the same signal and draw both.",
        "Compare A with a stored reference curve.",
    };
    switch (act) {
    case Act::AudioPanel: return "Choose the audio interface and its inputs and outputs for hardware inserts.";
    case Act::Scan: return "Search the plugin folders for VST3 plugins.";
    case Act::ShowPlugin: return "Open the window of the plugin in the chain.";
    case Act::SettingsMenu: return "Settings: language, tooltips, colours, curve width.";
    case Act::ChainAPanel: return "Chain A: up to 8 plugins or hardware inserts in series. Click to edit.";
    case Act::ChainBPanel: return "Chain B or the reference curve to compare with A.";
    case Act::PageTab: return index >= 0 && index < 6 ? pages[index] : nullptr;
    case Act::CompareMode: return index >= 0 && index < 3 ? modes[index] : nullptr;
    // The escaped bytes are the UTF-8 form of the minus sign U+2212.
    case Act::Difference: return "Show the difference A \xe2\x88\x92 B in its own panel below.";
    case Act::MatchLevel: return "Shift B so its level matches A (200 Hz \xe2\x80\x93 5 kHz), to compare the shape only.";
    case Act::Phase: return "Draw the phase behind the magnitude, with its own degree scale on the right.";
    case Act::DecayView: return "Third view of the impulse: off, waterfall (decay per frequency) or spectrogram.";
    case Act::ZoomReset:
        return "Back to the whole range. Zoom: mouse wheel over the plot, drag to move, double-click to reset.";
    case Act::StaticCurve: return "Show the static curve: output level over input level.";
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the 18 would become part of \x92. The value is the one StrakelView sets on a reset click.
    case Act::LevelSlider: return "Level of the test signal in dBFS. Ctrl-click: \xe2\x88\x92" "18 dBFS.";
    case Act::ToneSlider: return "Frequency of the sine for Harmonics and Aliasing. Ctrl-click: 1 kHz.";
    case Act::ExportCsv: return "Save the curves and notes of this page as a CSV file.";
    case Act::StoreReference: return "Keep the current curves of A as a named reference.";
    case Act::LoadReference: return "Load a CSV file as a reference curve.";
    default: return nullptr;
    }
}

// Places the box 14 to the right of the pointer and keeps 12 free at the window's sides. With W =
// 800, bw = 340 and the pointer at 500, x is 448 instead of 514. Tooltip() keeps bw at W - 32 or
// less, so the right-hand limit does not fall below 20.
TipPlace PlaceTip(float W, float H, float pointerX, const Rect& hit, float bw, float bh) {
    const float x = pointerX + 14 < 12 ? 12 : std::min(W - bw - 12, pointerX + 14);
    float y = hit.y + hit.h + 8;
    // Flips above the control when the lower margin would be cut. With H = 600, a control at y =
    // 560 of height 24 and bh = 40, the box would end at 632, so y becomes 512.
    if (H - 12 < y + bh) y = hit.y - 8 - bh;
    return {x, y};
}

void StrakelUI::Tooltip(float W, float H) {
    const UiState& s = *state;
    const Hit* top = nullptr;
    // Later hits lie on top, so the search runs backwards, as in StrakelView::HitAt. Unlike there,
    // enabled is not looked at: a disabled control still explains itself.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->rect.Contains(s.pointerX, s.pointerY)) {
            top = &*it;
            break;
        }
    if (!top) return;
    const char* key = TipKey(top->act, top->index);
    // The search stopped at the topmost control, so one without a text hides the tooltip of
    // whatever lies beneath it.
    if (!key) return;
    const std::string text = T(key);

    // Font, line height and alignment must be set before measuring, since both nvgTextBoxBounds
    // and the later nvgTextBox work from the current state.
    SetFont(vg, "Saira", 13);
    nvgTextLineHeight(vg, 1.3f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    const float bw = std::min(W - 32, 340.0f);
    float bounds[4] = {0, 0, 0, 0};
    // Wraps at bw - 20, which leaves 10 free on either side. The drawing call below must use the
    // same width, or the lines would break differently from the measured height.
    nvgTextBoxBounds(vg, 0, 0, bw - 20, text.c_str(), nullptr, bounds);
    // The 16 are the 8 above and the 8 below the text.
    const float bh = (bounds[3] - bounds[1]) + 16;
    const TipPlace at = PlaceTip(W, H, s.pointerX, top->rect, bw, bh);

    nvgBeginPath(vg);
    // The shadow's gradient sits 4 lower than the box, so its path reaches 16 below the box but
    // only 8 above; a smaller path would cut the soft edge.
    nvgRect(vg, at.x - 12, at.y - 8, bw + 24, bh + 24);
    nvgFillPaint(vg, nvgBoxGradient(vg, at.x, at.y + 4, bw, bh, 6, 14, nvgRGBA(0, 0, 0, 120), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, at.x, at.y, bw, bh, 6);
    nvgFillColor(vg, col::Themed(kTipFill));
    nvgFill(vg);
    nvgBeginPath(vg);
    // Half a unit of inset keeps the one unit wide outline inside the filled box.
    nvgRoundedRect(vg, at.x + 0.5f, at.y + 0.5f, bw - 1, bh - 1, 6);
    nvgStrokeColor(vg, col::Pal(col::kTeal));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgFillColor(vg, col::Pal(col::kText));
    nvgTextBox(vg, at.x + 10, at.y + 8, bw - 20, text.c_str(), nullptr);
    // Puts the line height back to NanoVG's default, so that multi-line text drawn later is not
    // spread out.
    nvgTextLineHeight(vg, 1);
}

}  // namespace sk_ui

// The Audio I/O panel under the header's button: driver, devices, rate and buffer as combo
// fields that open their popups, the interface hint and which hardware inserts use it.
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

void StrakelUI::AudioPanel() {
    const UiState& s = *state;
    const AudioView& a = s.audio;
    const Rect& b = audioButtonRect;
    const Rect p = PanelFrame(b.x + b.w, true, 480, 278, b.y + b.h + 6);
    PanelHead(p, "Audio I/O", T("interface for hardware inserts"));

    std::string rate = std::to_string(a.rate) + " Hz";
    if (a.rateFromDevice) rate += " \xc2\xb7 " + T("interface rate");
    const struct {
        const char* caption;
        std::string value;
        Act act;
    } rows[] = {
        {"Driver", a.driver, Act::DriverMenu},
        {"Output", a.output, Act::OutputMenu},
        {"Input", a.input, Act::InputMenu},
        {"Sample rate", rate, Act::RateMenu},
        {"Buffer", std::to_string(a.buffer) + " " + T("samples"), Act::BufferMenu},
    };
    float y = p.y + 40;
    for (const auto& row : rows) {
        SetFont(vg, "Michroma", 7);
        nvgFillColor(vg, col::Pal(col::kDim));
        DrawTracked(vg, p.x + 14, y + 13, UpperLabel(T(row.caption)).c_str(), 1.2f * 1.422f, 0);
        ComboField({p.x + 130, y, p.w - 140, 26}, row.value, row.act, 0, !s.busy);
        y += 32;
    }
    SetFont(vg, "Saira", 7.6f);
    nvgFillColor(vg, col::Pal(col::kDim));
    nvgTextLineHeight(vg, 1.2f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgTextBox(vg, p.x + 14, y + 2, p.w - 28, a.hint.c_str(), nullptr);
    nvgTextLineHeight(vg, 1);
    PanelFoot(p, y + 42, a.inUse);
}

}  // namespace sk_ui

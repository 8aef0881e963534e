// The EQ page's band panel: the floating editor of the selected band beside its node.
#pragma once

#include <functional>
#include <vector>

#include "controls.h"
#include "view.h"

namespace levrin {

struct EqEdit;

namespace eq {
// "Bell", "Low Cut", "High Cut", "Low Shelf" or "High Shelf"; other values are clamped.
const char* TypeName(int type);
}  // namespace eq

namespace ui {

enum class BandField {
    None = 0, Owner, On, Type, Freq, Gain, Q, Range, Threshold, Attack, Release,
    ThresholdAuto, AttackAuto, ReleaseAuto, Dynamic, Key, Remove, Listen
};

struct BandPanelLayout {
    explicit BandPanelLayout(const Rect& r);
    Rect panel, head, onLamp, owner, listen, remove, type, freq, gain, q, dynamic, key, range, threshold, attack, release,
        thresholdAuto, attackAuto, releaseAuto;
};

BandField BandFieldAt(const Rect& panel, float x, float y, Rect* hit);
void DrawBandPanel(NVGcontext* vg, const Rect& r, const BandInfo& info, BandField hovered, float nodeX, float nodeY);
// A typed value: "," reads as ".", a "k" right after the number multiplies it by 1000; the
// same under every numeric locale.
bool ParseBandValue(const char* text, double& out);

}  // namespace ui

class EqBandPanelControl : public GsControl {
public:
    EqBandPanelControl(const ui::Rect& r, const View& view, EqEdit& edit, SessionRegistry& registry,
                       std::function<int()> targetSlot);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    void Nudge(ui::BandField field, float units);
    float Release(int code) const;
    // Where the panel sits for the selected band: beside its node, inside the graph.
    void Place();

    const View& view;
    EqEdit& edit;
    SessionRegistry& registry;
    std::function<int()> targetSlot;
    ui::BandField hovered = ui::BandField::None;
    ui::BandField dragged = ui::BandField::None;
    ui::BandField entryField = ui::BandField::None;
    float accumulator = 0;
    iplug::igraphics::IPopupMenu menu{""};
    int menuKind = 0;
    std::vector<int> keyIds, ownerIds;

private:
    // The state copy holding the selected band and that band; false when the selection is gone.
    bool Selected(eq::State& state, eq::Band*& band, int& index) const;
    void Commit(const eq::State& state);
};

}  // namespace levrin

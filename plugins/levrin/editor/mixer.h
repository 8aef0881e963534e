// The MASTER page's mixer: one strip per instance, each gesture turned into a request the
// owning instance applies on its own idle tick.
#pragma once

#include <functional>
#include <vector>

#include "controls.h"
#include "ui/layout.h"
#include "view.h"

namespace levrin {

namespace ui {
void DrawStrips(NVGcontext* vg, const MasterLayout& layout, const std::vector<StripData>& strips, float scrollX,
                int hoverFader, int hoverName);
void DrawStrip(NVGcontext* vg, const Rect& r, const StripData& strip, bool faderHot, bool nameHot);
void DrawScrollbarH(NVGcontext* vg, const Rect& track, float offset, float visible, float content);
// Spacing is a compile-time float shared by everything that includes this header, so drawing and
// hit testing can use one value.
inline constexpr float kStripPitch = 76;
}  // namespace ui

class MixerControl : public GsControl {
public:
    // A plain enum, so its names belong to the class: inside MixerControl a bare kMute or kSolo
    // means the zone and hides the parameter of that name, which must be written levrin::kMute or
    // levrin::kSolo.
    enum Zone { kNone, kName, kMute, kSolo, kBypass, kFader, kPink, kBadge };

    MixerControl(const ui::Rect& r, const View& view, SessionRegistry& registry, std::function<ui::MasterLayout()> layout,
                 std::function<void(int, const ui::Rect&)> showOverlap);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // The first strip whose zone holds the point, -1 none.
    int StripAt(const ui::Rect& S, float x, float y, Zone zone) const;

    // View and registry are held by reference, so both must outlive this control.
    const View& view;
    SessionRegistry& registry;
    // A callable instead of a stored layout: the geometry can be asked for again at any time and
    // does not go stale here.
    std::function<ui::MasterLayout()> layout;
    std::function<void(int, const ui::Rect&)> showOverlap;
    float scrollX = 0;
    float dragLevelDb = 0;
    float dragPinkPct = 100;
    int hoverFader = -1;
    // Both drag slots start at -1, which is no slot because slots count from 0.
    int dragLevelSlot = -1;
    int dragPinkSlot = -1;
    bool scrollDrag = false;
    int hoverName = -1;
    // Not a constructor argument, so it is empty until assigned from outside. Calling an empty
    // std::function throws, so test it before use.
    std::function<void(int)> openTrack;

private:
    void RequestLevel(int slot, float db);
    void RequestPink(int slot, float value);
    void RequestParam(int slot, int param, float value);
    float MaxScroll(const ui::Rect& S) const;
};

}  // namespace levrin

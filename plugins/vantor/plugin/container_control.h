#pragma once
// KV Vantor's editor: one control over the whole window that draws the display snapshot and
// turns every pointer, wheel, key, menu and text-entry event into operations of the plug-in
// object or changes of the snapshot's view state. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "igraphics/IControl.h"
#include "igraphics/IGraphics.h"
#include "pc/hosted_plugin.h"
#include "pc/ui/view.h"

class KVVantor;

namespace pc {

class ContainerControl : public iplug::igraphics::IControl {
public:
    enum class MenuKind { None = 0, Class = 1, Slot = 2, Chain = 3 };
    using IMouseMod = iplug::igraphics::IMouseMod;

    ContainerControl(const iplug::igraphics::IRECT& bounds, KVVantor& plug);
    ~ContainerControl() override;

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // What lies under a point in editor units.
    ui::HitTarget Hit(float x, float y) const;
    void ShowSlotMenu(int chain, int slot);
    void ShowChainMenu(int chain);
    // True when handled; the Command key is Ctrl.
    bool HandleKey(const iplug::IKeyPress& key);
    // The plug-in's idle tick: the rescan's steps.
    void Tick();

    // The browser.
    void OpenBrowser(int chain, int slot);
    void RebuildBrowser();
    void LoadBrowserRow(int row);
    void ShowClassMenu(int chain, int slot);
    void StartScan();

    ui::DisplayData& Display() { return display_; }
    MenuKind OpenMenuKind() const { return menuKind_; }

    // "Replace …" asks the plug-in's next idle tick to open the browser for this slot.
    bool pendingBrowser = false;
    int pendingChain = 0, pendingSlot = 0;

private:
    void ShowMenu(MenuKind kind, int chain, int slot);
    void Redraw() { SetDirty(false); }
    void Click(const ui::HitTarget& t, const IMouseMod& mod);
    void UpdateHover(float x, float y);

    KVVantor& plug_;
    std::string buildDate_;  // what display_.buildDate points into
    ui::DisplayData display_;
    double scanRequested_ = 0, scanFinished_ = 0;
    bool scanRan_ = false;
    std::unique_ptr<iplug::igraphics::IPopupMenu> menu_;
    MenuKind menuKind_ = MenuKind::None;
    int menuChain_ = 0, menuSlot_ = 0;
    std::vector<PluginRef> classes_;
    float pressX_ = 0, pressY_ = 0, dragX_ = 0, dragY_ = 0;
    ui::HitTarget pressed_;
    bool slotDragging_ = false;
    ui::Area valueDrag_ = ui::Area::None;
    int valueChain_ = -1;
    double valueStart_ = 0;
};

// Installs the editor on the plug-in: 1000 x 760 at 30 frames a second, scale 0.75 - 2.0.
void InstallEditor(KVVantor& plug);

}  // namespace pc

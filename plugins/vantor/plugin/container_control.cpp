// KV Vantor's editor control.
#include "container_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KVVantor.h"
#include "brand/resize_grip_control.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/apphost/build_date.h"
#include "pc/ui/browser.h"
#include "pc/ui/draw.h"
#include "pc/ui/helpers.h"

namespace pc {

using iplug::IKeyPress;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using ui::Area;
using ui::Button;
using ui::HitTarget;

namespace {

// The upper bound is excluded, so regions that share an edge do not overlap: with 106 and 158, a y
// of 106 is inside and 158 already belongs to whatever starts there.
bool In(float v, float a, float b) { return v >= a && v < b; }

// onBypass is part of the comparison, so a press on a slot's name released on the same slot's
// bypass strip does not count as a click.
bool Same(const HitTarget& a, const HitTarget& b) {
    return a.chain == b.chain && a.index == b.index && a.area == b.area && a.button == b.button &&
           a.onBypass == b.onBypass;
}

HitTarget ButtonAt(Button b) {
    HitTarget t;
    t.button = b;
    return t;
}

HitTarget AreaAt(Area a, int chain, int index = -1) {
    HitTarget t;
    t.area = a;
    t.chain = chain;
    t.index = index;
    return t;
}

// Rounds to the nearest multiple of step: 3.14 with step 0.1 gives 31.4 steps, then 31, then 3.1.
double RoundTo(double v, double step) { return std::round(v / step) * step; }
// Clamping comes first; both limits lie on the 0.1 grid, so rounding cannot push the result past
// them.
double TrimValue(double v) { return RoundTo(std::clamp(v, -24.0, 24.0), 0.1); }
double MixValue(double v) { return RoundTo(std::clamp(v, 0.0, 1.0), 0.01); }

// Rectangle a popup menu is attached to; a negative slot stands for the chain header. The numbers
// repeat the geometry in Hit and must change together with it. Chain 2, slot 3 gives x = 54 + 462
// = 516 and y = 168 + 120 = 288.
IRECT Anchor(int chain, int slot) {
    const float x = 54 + 231.f * float(chain);
    if (slot < 0) return IRECT::MakeXYWH(x, 106, 199, 52);
    return IRECT::MakeXYWH(x, 168 + 40.f * float(slot), 199, 35);
}

}  // namespace

ContainerControl::ContainerControl(const IRECT& bounds, KVVantor& plug)
    : IControl(bounds), plug_(plug), buildDate_(kv::apphost::BuildDate(kv::apphost::CompilerDate(__DATE__))) {
    // The display holds a bare pointer into buildDate_, so that string must not be reassigned or
    // modified while display_ is in use.
    display_.buildDate = buildDate_.c_str();
}

ContainerControl::~ContainerControl() = default;

// ---- hit map ------------------------------------------------------------------------------------------------

HitTarget ContainerControl::Hit(float x, float y) const {
    // Tests the layers from front to back: about box, top bar, browser, settings, blind columns,
    // then the chain columns. An open layer returns an empty target for points it does not use, so
    // clicks cannot fall through to what it covers. The top bar comes before the browser and the
    // settings and stays usable while they are open.
    const ui::DisplayData& d = display_;
    if (d.aboutOpen) return In(x, 226, 476) && In(y, 303, 331) ? ButtonAt(Button::AboutLink) : HitTarget{};
    if (In(x, 40, 400) && In(y, 32, 86)) return ButtonAt(Button::About);
    if (In(y, 38, 78)) {
        if (In(x, 802, 904)) return ButtonAt(Button::Rescan);
        if (In(x, 694, 792)) return ButtonAt(Button::Blind);
        if (In(x, 914, 954)) return ButtonAt(Button::Settings);
        if (In(x, 414, 684)) {
            // The mode switch is dead during a blind test, and Click checks the same condition
            // again.
            if (d.blind) return {};
            return ButtonAt(x < 549 ? Button::ModeCompare : Button::ModeRack);
        }
    }
    const ui::BrowserView& b = d.browser;
    if (b.open) {
        if (In(x, 898, 942) && In(y, 106, 148)) return ButtonAt(Button::BrowserClose);
        if (In(x, 64, 604) && In(y, 158, 210)) return ButtonAt(Button::BrowserSearch);
        // Four format buttons of 79 units fill the 316 units from 620 to 936. At x = 780 the
        // result is 160 / 79, cut to 2, the third button. This needs the format enumerators to be
        // consecutive, and the cap keeps a rounded quotient from going past the last one.
        if (In(x, 620, 936) && In(y, 158, 210))
            return ButtonAt(Button(int(Button::FormatAll) + std::min(3, int((x - 620) / 79))));
        if (In(x, 64, 300) && In(y, 224, 266)) return ButtonAt(x < 182 ? Button::GroupByType : Button::GroupByVendor);
        if (In(x, 64, 300) && In(y, 276, 660)) {
            // Scroll offsets count rows, not pixels. With groupScroll at 2, y = 360 gives 84 / 38,
            // cut to 2, and so group 4. A position below the last entry is a miss.
            const int n = int((y - 276) / 38) + b.groupScroll;
            return n < int(b.groups.size()) ? AreaAt(Area::BrowserGroup, -1, n) : HitTarget{};
        }
        if (In(x, 316, 936) && In(y, 260, 660)) {
            const int n = int((y - 260) / 40) + b.rowScroll;
            return n < int(b.rows.size()) ? AreaAt(Area::BrowserRow, -1, n) : HitTarget{};
        }
        return {};
    }
    if (d.settingsOpen) {
        // Three buttons of 168 units each; x = 300 gives 220 / 168, cut to 1, the middle one. The
        // window enumerators must stay consecutive.
        if (In(x, 80, 584) && In(y, 202, 250))
            return ButtonAt(Button(int(Button::WindowMomentary) + std::min(2, int((x - 80) / 168))));
        if (In(y, 374, 426)) {
            if (In(x, 80, 132)) return ButtonAt(Button::ResponseDown);
            if (In(x, 260, 312)) return ButtonAt(Button::ResponseUp);
            if (In(x, 352, 404)) return ButtonAt(Button::RangeDown);
            if (In(x, 532, 584)) return ButtonAt(Button::RangeUp);
        }
        if (In(x, 80, 330) && In(y, 480, 524)) return ButtonAt(Button::ResetIntegrated);
        return {};
    }
    // In a blind test a whole column is one target, so slots, trim and the other chain controls
    // cannot be reached. Columns are 219 wide with a gap of 12: chain 1 spans 275 to 494.
    if (d.blind) {
        if (In(y, 96, 674))
            for (int c = 0; c < 4; ++c)
                if (In(x, 44 + 231.f * float(c), 263 + 231.f * float(c))) return AreaAt(Area::BlindColumn, c);
        return {};
    }
    for (int c = 0; c < 4; ++c) {
        const float X = 54 + 231.f * float(c);
        // The controls are 199 wide at a pitch of 231, so a point in the 32 units between two
        // columns matches no chain.
        if (!In(x, X, X + 199)) continue;
        if (In(y, 106, 158)) return AreaAt(x >= X + 155 ? Area::ChainBypass : Area::ChainHeader, c);
        for (int s = 0; s < 8; ++s)
            if (In(y, 168 + 40.f * float(s), 203 + 40.f * float(s))) {
                HitTarget t = AreaAt(Area::Slot, c, s);
                const ui::SlotState st = d.slots[c][s].state;
                // The rightmost 30 units of a slot switch its bypass, but only when a plugin is
                // there to bypass; in other states the whole slot acts as one target.
                t.onBypass = (st == ui::SlotState::Loaded || st == ui::SlotState::Bypassed) && x >= X + 169;
                return t;
            }
        if (In(y, 550, 584)) return AreaAt(Area::Match, c);
        if (In(y, 590, 624)) return AreaAt(Area::Trim, c);
        // The dry/wet bar answers only in mode 1, the value Click passes to SetMode for ModeRack.
        if (In(y, 630, 664)) return d.mode == 1 ? AreaAt(Area::DryWet, c) : HitTarget{};
        return {};
    }
    return {};
}

// ---- pointer ---------------------------------------------------------------------------------------------------

void ContainerControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    // A press mostly just records where it happened; OnMouseUp decides whether it was a click.
    // Trim and dry/wet are the exception and start their value drag at once. The press position is
    // the origin for both the drag distance and the slot drag threshold.
    pressX_ = x;
    pressY_ = y;
    slotDragging_ = false;
    valueDrag_ = Area::None;
    pressed_ = Hit(x, y);
    if (mod.R) {
        if (!display_.browser.open && !display_.blind) {
            if (pressed_.area == Area::ChainHeader) ShowChainMenu(pressed_.chain);
            else if (pressed_.area == Area::Slot) ShowSlotMenu(pressed_.chain, pressed_.index);
        }
        // Forgetting the target keeps the release of the right button over the same slot or header
        // from running Click as well.
        pressed_ = HitTarget{};
        return;
    }
    if (pressed_.area == Area::Trim || pressed_.area == Area::DryWet) {
        const int c = pressed_.chain;
        valueDrag_ = pressed_.area;
        valueChain_ = c;
        if (valueDrag_ == Area::Trim) {
            valueStart_ = display_.trimDb[c];
            // The last argument of SetTrim and SetMix marks the phase of the gesture: 0 on press,
            // 1 for each drag step, 2 on release, 3 for the double-click reset. A value drag
            // therefore sends 0 first and 2 at the end.
            plug_.SetTrim(c, valueStart_, 0);
            display_.trimDb[c] = float(TrimValue(valueStart_));
        } else {
            valueStart_ = display_.mix[c];
            plug_.SetMix(c, valueStart_, 0);
            display_.mix[c] = float(MixValue(valueStart_));
        }
        Redraw();
    }
}

void ContainerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
    dragX_ = x;
    dragY_ = y;
    if (valueDrag_ != Area::None) {
        const int c = valueChain_;
        // Shift makes the drag ten times finer. The factor applies to the whole distance since the
        // press, so pressing or releasing Shift midway rescales the value from its starting point.
        const double f = mod.S ? 0.1 : 1.0;
        if (valueDrag_ == Area::Trim) {
            // The full width of 199 units covers the 48 dB range. Moving 50 units from 0 gives
            // 12.06, rounded to 12.1, or 1.2 with Shift. Working from the start value and not from
            // the previous step keeps rounding errors from adding up.
            const double v = TrimValue(valueStart_ + double(x - pressX_) * 48.0 / 199.0 * f);
            plug_.SetTrim(c, v, 1);
            display_.trimDb[c] = float(v);
        } else {
            // Same scheme over a range of 1: moving 50 units from 0.5 gives 0.751, rounded to
            // 0.75.
            const double v = MixValue(valueStart_ + double(x - pressX_) * 1.0 / 199.0 * f);
            plug_.SetMix(c, v, 1);
            display_.mix[c] = float(v);
        }
        Redraw();
        return;
    }
    if (!slotDragging_) {
        if (pressed_.area != Area::Slot) return;
        const float dx = x - pressX_, dy = y - pressY_;
        // Small movements still count as a click: 3 by 4 units is a distance of 5 and starts
        // nothing, while 5 by 4 is about 6.4 and starts the drag. An empty slot has nothing to
        // move.
        if (std::sqrt(dx * dx + dy * dy) <= 6 ||
            display_.slots[pressed_.chain][pressed_.index].state == ui::SlotState::Empty)
            return;
        slotDragging_ = true;
        display_.dragSource[0] = pressed_.chain;
        display_.dragSource[1] = pressed_.index;
    }
    const HitTarget t = Hit(x, y);
    // -1 marks a pointer that is not over a slot, which makes a drop there do nothing in
    // OnMouseUp.
    display_.dragTarget[0] = t.area == Area::Slot ? t.chain : -1;
    display_.dragTarget[1] = t.area == Area::Slot ? t.index : -1;
    Redraw();
}

void ContainerControl::OnMouseUp(float x, float y, const IMouseMod& mod) {
    if (valueDrag_ != Area::None) {
        const int c = valueChain_;
        if (valueDrag_ == Area::Trim) {
            // The final value is the last one displayed, not one recomputed from the release
            // position.
            const double v = TrimValue(display_.trimDb[c]);
            plug_.SetTrim(c, v, 2);
            display_.trimDb[c] = float(v);
        } else {
            const double v = MixValue(display_.mix[c]);
            plug_.SetMix(c, v, 2);
            display_.mix[c] = float(v);
        }
        valueDrag_ = Area::None;
        Redraw();
        return;
    }
    if (slotDragging_) {
        const int* s = display_.dragSource;
        const int* t = display_.dragTarget;
        // Dropping a slot on itself or outside the slots cancels the move.
        if (t[0] >= 0 && (t[0] != s[0] || t[1] != s[1])) plug_.MoveSlot(s[0], s[1], t[0], t[1]);
        slotDragging_ = false;
        display_.dragSource[0] = display_.dragSource[1] = -1;
        display_.dragTarget[0] = display_.dragTarget[1] = -1;
        Redraw();
        return;
    }
    const HitTarget t = Hit(x, y);
    // A click needs press and release on the same target, so sliding off before letting go cancels
    // it.
    if (!Same(t, pressed_)) return;
    Click(t, mod);
}

void ContainerControl::Click(const HitTarget& t, const IMouseMod& mod) {
    // Carries out a completed click. Hit builds a target from either an area or a button, so at
    // most one of the two switches below has something to do.
    ui::DisplayData& d = display_;
    if (d.aboutOpen) {
        // While the about box is open, a click closes it and does nothing else; the link is the
        // exception and puts the flag back so the box stays.
        d.aboutOpen = false;
        if (t.button == Button::AboutLink) {
            d.aboutOpen = true;
            if (GetUI()) GetUI()->OpenURL((std::string("https://") + ui::kMakerUrl).c_str());
        }
        Redraw();
        return;
    }
    const int c = t.chain;
    switch (t.area) {
        case Area::ChainHeader: plug_.ChainButton(c); break;
        case Area::Slot: {
            // Four cases: a loaded slot toggles bypass on its strip and opens the plugin window
            // elsewhere; a slot that names a plugin but has none loaded gets the menu, where
            // loading can be retried; a slot with neither path nor id opens the browser.
            const SlotInfo info = plug_.Engine().Info(c, t.index);
            if (info.loaded && t.onBypass) plug_.ToggleBypass(c, t.index);
            else if (info.loaded) plug_.OpenPluginWindow(c, t.index);
            else if (!info.path.empty() || !info.id.empty()) ShowSlotMenu(c, t.index);
            else OpenBrowser(c, t.index);
            break;
        }
        case Area::Match: plug_.ToggleMatch(c); break;
        case Area::ChainBypass: plug_.ToggleChainBypass(c); break;
        case Area::BlindColumn: plug_.BlindListen(c); break;
        case Area::BrowserRow: LoadBrowserRow(t.index); break;
        case Area::BrowserGroup:
            d.browser.group = t.index;
            // A different group yields a different row list, so the old scroll position and
            // selection would point at unrelated rows.
            d.browser.rowScroll = d.browser.selected = 0;
            RebuildBrowser();
            break;
        default: break;
    }
    const int b = int(t.button);
    switch (t.button) {
        case Button::Rescan: StartScan(); break;
        case Button::Settings:
            d.settingsOpen = !d.settingsOpen;
            // Hit looks at the browser before the settings, so a browser left open would take the
            // clicks meant for the settings panel.
            d.browser.open = false;
            break;
        case Button::ModeCompare:
        case Button::ModeRack:
            if (!d.blind) plug_.SetMode(t.button == Button::ModeRack ? 1 : 0);
            break;
        case Button::Blind:
            d.settingsOpen = false;
            d.browser.open = false;
            plug_.ToggleBlind();
            break;
        case Button::WindowMomentary:
        case Button::WindowShortTerm:
        case Button::WindowIntegrated: plug_.SetWindow(b - int(Button::WindowMomentary)); break;
        case Button::ResponseDown: plug_.StepResponse(-1); break;
        case Button::ResponseUp: plug_.StepResponse(1); break;
        case Button::RangeDown: plug_.StepRange(mod.S ? -5 : -1); break;
        case Button::RangeUp: plug_.StepRange(mod.S ? 5 : 1); break;
        case Button::ResetIntegrated: plug_.ResetIntegrated(); break;
        case Button::BrowserClose: d.browser.open = false; break;
        case Button::FormatAll:
        case Button::FormatVst3:
        case Button::FormatAu:
        case Button::FormatClap:
            d.browser.format = b - int(Button::FormatAll);
            d.browser.rowScroll = 0;
            RebuildBrowser();
            break;
        case Button::GroupByType:
        case Button::GroupByVendor:
            d.browser.groupBy = t.button == Button::GroupByVendor ? 1 : 0;
            // Group numbers refer to the current grouping and lose their meaning when it switches
            // between type and vendor.
            d.browser.group = d.browser.groupScroll = d.browser.rowScroll = 0;
            RebuildBrowser();
            break;
        case Button::About:
            d.aboutOpen = true;
            d.browser.open = false;
            break;
        default: break;
    }
    Redraw();
}

void ContainerControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    // The search field opens a text entry whose result arrives in OnTextEntryCompletion. Trim
    // resets to 0 and dry/wet to 1. Elsewhere the event is treated as a plain press, so pressed_
    // is set and the following release can still count as a click.
    const HitTarget t = Hit(x, y);
    if (t.button == Button::BrowserSearch) {
        if (GetUI())
            GetUI()->CreateTextEntry(*this, iplug::igraphics::IText(16, iplug::igraphics::DEFAULT_TEXT_FGCOLOR,
                                                                    "Roboto-Regular"),
                                     IRECT(100, 162, 598, 206), display_.browser.query.c_str());
        return;
    }
    if (t.area == Area::Trim) {
        plug_.SetTrim(t.chain, 0, 3);
        return;
    }
    if (t.area == Area::DryWet) {
        plug_.SetMix(t.chain, 1, 3);
        return;
    }
    OnMouseDown(x, y, mod);
}

void ContainerControl::OnTextEntryCompletion(const char* str, int) {
    display_.browser.query = str ? str : "";
    display_.browser.rowScroll = display_.browser.selected = 0;
    RebuildBrowser();
    Redraw();
}

void ContainerControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    ui::BrowserView& b = display_.browser;
    if (!b.open) return;
    // A positive wheel delta moves three rows towards the top. Over the group list the groups
    // scroll; at other positions the plugin rows do.
    const int step = d > 0 ? -3 : 3;
    if (In(x, 64, 300) && In(y, 276, 660)) b.groupScroll = ui::ClampScroll(b.groupScroll + step, int(b.groups.size()));
    else b.rowScroll = ui::ClampScroll(b.rowScroll + step, int(b.rows.size()));
    // The rows have moved under a resting pointer, so the hovered entry has to be looked up again.
    UpdateHover(x, y);
    (void)mod;
    Redraw();
}

void ContainerControl::UpdateHover(float x, float y) {
    const HitTarget t = Hit(x, y);
    HitTarget& h = display_.hover;
    // Returning early avoids a redraw for every pointer movement. onBypass is left out here and
    // stored as false, so moving onto the bypass strip of the same slot changes nothing.
    if (t.chain == h.chain && t.index == h.index && t.area == h.area && t.button == h.button) return;
    h = t;
    h.onBypass = false;
    display_.browser.hoverRow = t.area == Area::BrowserRow ? t.index : -1;
    display_.browser.hoverGroup = t.area == Area::BrowserGroup ? t.index : -1;
    Redraw();
}

void ContainerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    UpdateHover(x, y);
    IControl::OnMouseOver(x, y, mod);
}

void ContainerControl::OnMouseOut() {
    display_.hover = HitTarget{};
    IControl::OnMouseOut();
    Redraw();
}

// ---- menus ---------------------------------------------------------------------------------------------------------

void ContainerControl::ShowMenu(MenuKind kind, int chain, int slot) {
    // OnPopupMenuSelection receives only the chosen item, so the kind of menu and its chain and
    // slot are kept here for it. The caller must have filled menu_ first; chain menus pass -1 as
    // the slot.
    menuKind_ = kind;
    menuChain_ = chain;
    menuSlot_ = slot;
    if (GetUI()) GetUI()->CreatePopupMenu(*this, *menu_, Anchor(chain, slot));
}

void ContainerControl::ShowSlotMenu(int chain, int slot) {
    const SlotInfo info = plug_.Engine().Info(chain, slot);
    // A slot with neither path nor id has nothing to act on, so the browser opens in place of the
    // menu.
    if (info.path.empty() && info.id.empty()) {
        OpenBrowser(chain, slot);
        return;
    }
    menu_ = std::make_unique<IPopupMenu>();
    using Item = IPopupMenu::Item;
    // The item tags 1 to 5 are decoded in the Slot case of OnPopupMenuSelection. A slot can name a
    // plugin that did not load; then the error is the title, a retry is offered, and opening and
    // bypass are greyed out.
    if (!info.error.empty()) {
        menu_->AddItem(info.error.c_str(), -1, Item::kTitle);
        menu_->AddItem("Try loading again", 5);
    }
    menu_->AddItem("Open plugin", 1, info.loaded ? Item::kNoFlags : Item::kDisabled);
    menu_->AddItem("Replace \xE2\x80\xA6", 2);
    menu_->AddItem("Bypass", 3, (info.loaded ? 0 : Item::kDisabled) | (info.bypass ? Item::kChecked : 0));
    menu_->AddSeparator();
    menu_->AddItem("Remove", 4);
    ShowMenu(MenuKind::Slot, chain, slot);
}

void ContainerControl::ShowChainMenu(int chain) {
    using Item = IPopupMenu::Item;
    menu_ = std::make_unique<IPopupMenu>();
    menu_->AddItem((std::string("Chain ") + ui::ChainLetter(chain)).c_str(), -1, Item::kTitle);
    // The first entry has tag 1 under each of its names and ends in ChainButton, the same call as
    // a click on the header.
    const char* first = display_.mode == 1 ? (display_.rack[chain] ? "Switch off" : "Switch on") : "Listen";
    menu_->AddItem(first, 1);
    menu_->AddItem("Bypass chain", 2, display_.bypass[chain] ? Item::kChecked : Item::kNoFlags);
    // The copy targets leave out the chain itself and use tags 10 to 13: chain 3 gets 13, and the
    // selection handler subtracts 10 again.
    auto* copy = new IPopupMenu();
    for (int c = 0; c < 4; ++c)
        if (c != chain) copy->AddItem((std::string("to chain ") + ui::ChainLetter(c)).c_str(), 10 + c);
    menu_->AddItem("Copy (with settings)", copy);
    menu_->AddSeparator();
    menu_->AddItem("Clear chain", 20);
    ShowMenu(MenuKind::Chain, chain, -1);
}

void ContainerControl::ShowClassMenu(int chain, int slot) {
    menu_ = std::make_unique<IPopupMenu>();
    // Tags are 1000 plus the position in classes_, so item 2 has tag 1002. classes_ must stay
    // unchanged until the selection arrives, because the handler uses the tag to index it.
    for (size_t i = 0; i < classes_.size(); ++i) menu_->AddItem(classes_[i].name.c_str(), 1000 + int(i));
    ShowMenu(MenuKind::Class, chain, slot);
}

void ContainerControl::OnPopupMenuSelection(IPopupMenu* selected, int) {
    // A null menu or no chosen item means there is nothing to carry out.
    if (!selected) return;
    const IPopupMenu::Item* item = selected->GetChosenItem();
    if (!item) return;
    const int tag = item->GetTag(), c = menuChain_, s = menuSlot_;
    switch (menuKind_) {
        case MenuKind::Class:
            if (tag - 1000 >= 0 && tag - 1000 < int(classes_.size())) plug_.LoadIntoSlot(c, s, classes_[size_t(tag - 1000)]);
            break;
        case MenuKind::Slot:
            if (tag == 5) plug_.ReloadSlot(c, s);
            else if (tag == 1) plug_.OpenPluginWindow(c, s);
            else if (tag == 2) {
                // The browser is not opened from inside the menu callback; the request is stored
                // in these public fields for the plug-in to pick up.
                pendingBrowser = true;
                pendingChain = c;
                pendingSlot = s;
            } else if (tag == 3) plug_.ToggleBypass(c, s);
            else if (tag == 4) plug_.RemoveSlot(c, s);
            break;
        case MenuKind::Chain:
            if (tag == 1) plug_.ChainButton(c);
            else if (tag == 2) plug_.ToggleChainBypass(c);
            else if (tag >= 10 && tag <= 13) plug_.CopyChain(c, tag - 10);
            else if (tag == 20) plug_.ClearChain(c);
            break;
        default: break;
    }
    Redraw();
}

// ---- keys ------------------------------------------------------------------------------------------------------------

bool ContainerControl::HandleKey(const IKeyPress& key) {
    using namespace iplug;
    ui::BrowserView& b = display_.browser;
    // With the about box open, Escape closes it and other keys are reported as unhandled.
    if (display_.aboutOpen) {
        if (key.VK != kVK_ESCAPE) return false;
        display_.aboutOpen = false;
        Redraw();
        return true;
    }
    // Without an open browser the keys are not for this control, and Ctrl combinations are passed
    // over even while it is open.
    if (!b.open || key.C) return false;
    const int rows = int(b.rows.size());
    // A changed query gives a new result list, so scrolling and selection go back to the top
    // before it is rebuilt.
    auto edited = [&] {
        b.rowScroll = b.selected = 0;
        RebuildBrowser();
    };
    switch (key.VK) {
        case kVK_BACK:
        case kVK_DELETE:
            if (!b.query.empty()) {
                // Removes one whole UTF-8 character by stepping back over continuation bytes,
                // those of the form 10xxxxxx. For an "a" followed by the two bytes C3 A9, cut goes
                // from 2 to 1, and the resize leaves "a". Cutting a single byte would leave
                // invalid text in the query.
                size_t cut = b.query.size() - 1;
                while (cut > 0 && (static_cast<unsigned char>(b.query[cut]) & 0xC0) == 0x80) --cut;
                b.query.resize(cut);
            }
            edited();
            break;
        case kVK_RETURN:
            if (b.selected >= 0 && b.selected < rows) LoadBrowserRow(b.selected);
            break;
        case kVK_ESCAPE:
            // The first Escape clears the query, and the next one closes the browser.
            if (!b.query.empty()) {
                b.query.clear();
                edited();
            } else {
                b.open = false;
            }
            break;
        case kVK_UP:
        case kVK_DOWN:
            // The check also protects std::clamp, whose upper limit would be -1 for an empty list.
            if (rows > 0) {
                b.selected = std::clamp(b.selected + (key.VK == kVK_UP ? -1 : 1), 0, rows - 1);
                // Scrolls just far enough to keep the selection in view: it becomes the top row
                // when it leaves upwards and the bottom row when it leaves downwards.
                if (b.selected < b.rowScroll) b.rowScroll = b.selected;
                else if (b.selected >= b.rowScroll + ui::kVisibleRows) b.rowScroll = b.selected - (ui::kVisibleRows - 1);
            }
            break;
        default: {
            // Control characters, delete and an empty string, whose first byte is 0, are not text.
            // The unsigned cast matters because lead bytes of multi-byte characters are above 127
            // and would be negative as a signed char, failing the test against 32.
            const auto first = static_cast<unsigned char>(key.utf8[0]);
            if (first < 32 || first == 127) return false;
            b.query += key.utf8;
            edited();
            break;
        }
    }
    Redraw();
    return true;
}

// ---- browser -----------------------------------------------------------------------------------------------------------

void ContainerControl::OpenBrowser(int chain, int slot) {
    ui::BrowserView& b = display_.browser;
    // The flag must be set before RebuildBrowser, which does nothing while the browser is closed.
    // The chain and slot stored here are where LoadBrowserRow will load the choice.
    b.open = true;
    b.chain = chain;
    b.slot = slot;
    b.query.clear();
    b.rowScroll = b.selected = 0;
    display_.settingsOpen = false;
    RebuildBrowser();
    Redraw();
}

void ContainerControl::RebuildBrowser() {
    // This lets Tick call the function after a rescan without knowing whether the browser is open.
    if (!display_.browser.open) return;
    ui::BuildBrowser(display_.browser, plug_.InstalledPlugins());
}

void ContainerControl::LoadBrowserRow(int row) {
    ui::BrowserView& b = display_.browser;
    if (row < 0 || row >= int(b.rows.size())) return;
    const std::vector<PluginRef>& installed = plug_.InstalledPlugins();
    // A row is a position in the filtered list; its index field leads to the entry in the
    // installed list. Both are range-checked before use.
    const int index = b.rows[size_t(row)].index;
    if (index < 0 || index >= int(installed.size())) return;
    // Taken as a copy, so it does not depend on the installed list staying as it is during the
    // calls below.
    const PluginRef ref = installed[size_t(index)];
    const int chain = b.chain, slot = b.slot;
    b.open = false;
    // An Audio Unit is loaded directly. For other formats the file is first asked for its classes:
    // none gives a message, one is loaded at once, and several lead to a menu.
    if (ref.format == kAudioUnit) {
        plug_.LoadIntoSlot(chain, slot, ref);
        return;
    }
    std::string error;
    // Kept in the member and not in a local, because the class menu is answered later, in
    // OnPopupMenuSelection.
    classes_ = plug_.ClassesIn(ref, error);
    if (classes_.empty()) plug_.ShowMessage("NO EFFECT IN THIS FILE");
    else if (classes_.size() == 1) plug_.LoadIntoSlot(chain, slot, classes_[0]);
    else {
        menuChain_ = chain;
        menuSlot_ = slot;
        ShowClassMenu(chain, slot);
    }
}

void ContainerControl::StartScan() {
    // A scan in progress ignores further requests. Otherwise only the state and the time are
    // recorded, and Tick does the work, so the scanning state can be drawn before the synchronous
    // Rescan holds up the main thread.
    if (display_.scanState == 1) return;
    display_.scanState = 1;
    scanRequested_ = plug_.Now();
    scanRan_ = false;
    Redraw();
}

void ContainerControl::Tick() {
    // scanState is 0 when idle, 1 while scanning and 2 when finished. With a request at 10.0, the
    // rescan runs on the first tick after 10.1, and state 2 follows on the first tick from 10.5
    // on. It goes back to 0 more than 2 seconds after that.
    if (display_.scanState == 0) return;
    const double t = plug_.Now();
    if (display_.scanState == 1) {
        if (!scanRan_) {
            if (t - scanRequested_ <= 0.1) return;
            plug_.Rescan();
            RebuildBrowser();
            scanRan_ = true;
        }
        // The time is read again because t was taken before the rescan. A scan that took longer
        // than half a second is reported as finished in the same tick.
        if (plug_.Now() - scanRequested_ >= 0.5) {
            display_.scanState = 2;
            scanFinished_ = plug_.Now();
            Redraw();
        }
        return;
    }
    if (t - scanFinished_ > 2) {
        display_.scanState = 0;
        Redraw();
    }
}

// ---- drawing ----------------------------------------------------------------------------------------------------------------

void ContainerControl::Draw(IGraphics& g) {
    NVGcontext* vg = g.GetNVGContext();
    nvgSave(vg);
    ui::DrawAll(vg, display_);
    // The dragged slot is drawn last, over the rest, as a box of 180 by 32 centred on the pointer.
    // Its text starts 10 units in and is limited to 160, leaving the same margin on the right.
    if (slotDragging_ && display_.dragSource[0] >= 0) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, dragX_ - 90, dragY_ - 16, 180, 32, 6);
        nvgFillColor(vg, nvgRGBA(30, 32, 36, 230));
        nvgFill(vg);
        nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 255));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        ui::FittedText(vg, dragX_ - 80, dragY_, 160, display_.slots[display_.dragSource[0]][display_.dragSource[1]].name,
                       13.5f, nvgRGBA(214, 216, 220, 255));
    }
    // Pairs with nvgSave above, so the fill, stroke and other state set here do not leak into
    // later drawing.
    nvgRestore(vg);
}

// ---- construction -----------------------------------------------------------------------------------------------------------

void InstallEditor(KVVantor& plug) {
    using namespace iplug::igraphics;
    GraphicsEditorConfig config;
    config.width = kEditorWidth;
    config.height = kEditorHeight;
    config.fps = 30;
    config.scale = 1;
    // The layout callback holds this pointer, so the plug-in object has to outlive the installed
    // configuration.
    KVVantor* p = &plug;
    config.layout = [p](IGraphics* g) {
        // The layout function may run again on graphics that already have their controls; without
        // this check a second editor control would be stacked on the first.
        if (!g || g->NControls() > 0) return;
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        // OnMouseDblClick names this font for the search entry, so the two names must match.
        g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
        g->EnableMouseOver(true);
        auto* control = new ContainerControl(IRECT(0, 0, float(g->Width()), float(g->Height())), *p);
        g->AttachControl(control, 0, "");
        g->SetScaleConstraints(kMinScale, kMaxScale);
        g->AttachCornerResizer(new horvel::ResizeGripControl(g->GetBounds(), 22), EUIResizerMode::Scale, false);
        // The handler keeps a raw pointer to the control, which must stay attached as long as keys
        // can arrive. Key releases are reported as unhandled.
        g->SetKeyHandlerFunc([control](const iplug::IKeyPress& key, bool isUp) {
            return isUp ? false : control->HandleKey(key);
        });
        // Fills the display data right away, so the new control has the plug-in's state before its
        // first drawing.
        p->FillDisplay(control->Display());
    };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace pc

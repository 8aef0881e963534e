/*
 * Draws the mixer's channel strips and turns mouse input on them into requests for the other
 * instances. Strips come from the view model; StripAt maps a point to a strip, and the handlers
 * write a value and then a flag into that strip's registry slot. The mixer never changes the view
 * itself, so during a drag Draw lays the dragged value over a copy until the view catches up.
 * Drawing and hit testing use separate but matching offsets, so a part moved in DrawStrip has to
 * be moved in StripAt as well. Opening a track from its strip is handled by the editor method at
 * the end.
 */
#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "levrin_editor.h"
#include "track_controls.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
// Half-open range: lo belongs to it and hi does not, so two zones that touch never both match.
bool In(float v, float lo, float hi) { return v >= lo && v < hi; }

std::string SignedDb(float v) {
    double r = std::round(double(v) * 10) / 10;
    if (r == 0) r = 0;  // no "-0.0"
    char t[32];
    std::snprintf(t, sizeof t, "%s%.1f dB", r >= 0 ? "+" : "", r);
    return t;
}
}  // namespace

namespace ui {

void DrawScrollbarH(NVGcontext* vg, const Rect& T, float offset, float visible, float content) {
    // Nothing is drawn when everything fits, which also covers an empty mixer and keeps the
    // division below away from a zero content width.
    if (visible >= content) return;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, T.x, T.y, T.w, T.h, T.h / 2);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 10));
    nvgFill(vg);
    // The thumb takes the visible share of the track, but at least 20 units. With track and view
    // 600 wide and 1200 of content it is 300 wide, and an offset of 600 puts it at the right end.
    const float w = std::max(T.w * visible / content, 20.0f);
    const float x = T.x + (T.w - w) * offset / std::max(content - visible, 1.0f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, T.y, w, T.h, T.h / 2);
    nvgFillColor(vg, nvgRGBA(64, 67, 72, 255));
    nvgFill(vg);
}

// Parts are centred on the strip's width, while StripAt uses fixed offsets. For a width of 76, M
// starts at 76 / 2 - 27 = 11 and BYPASS at (76 - 60) / 2 = 8, exactly where StripAt looks for
// them.
void DrawStrip(NVGcontext* vg, const Rect& R, const StripData& s, bool faderHot, bool nameHot) {
    const float x = R.x, y = R.y, w = R.w, h = R.h;
    FillRect(vg, x + w - 1, y + 6, 1, h - 12, nvgRGBA(52, 54, 58, 120));
    // 0 means the track has no colour, and tint and lines are left out. Otherwise the bytes are
    // red, green and blue from the top: 0xFF8000 gives 255, 128, 0.
    if (s.trackColour != 0) {
        const unsigned c = unsigned(s.trackColour);
        const NVGcolor col = nvgRGBA(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255);
        // Even a full tint stays at 0.42 alpha to keep the strip readable; the lines above and
        // below are drawn at full strength regardless of the tint.
        if (s.tint > 0.005f) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x + 3, y - 3, w - 7, h + 2, 5);
            nvgFillColor(vg, WithAlpha(col, 0.42f * s.tint));
            nvgFill(vg);
        }
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 8, y - 3, w - 17, 5, 2);
        nvgFillColor(vg, col);
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 8, y + h - 3, w - 17, 4, 2);
        nvgFillColor(vg, col);
        nvgFill(vg);
    }
    if (nameHot) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 2, y + 2, w - 5, 32, 4);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, 20));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 2.5f, y + 2.5f, w - 6, 31, 4);
        nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 150));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    FitLabel(vg, x + w / 2, y + 13.5f, s.name, 12.5f, w - 6, nameHot ? nvgRGBA(62, 232, 242, 255) : nvgRGBA(214, 216, 220, 255),
             0, 1, "Saira");
    FitLabel(vg, x + w / 2, y + 27.5f, s.role, 10.5f, w - 6, nvgRGBA(140, 143, 149, 255), 0, 1, "Saira");
    DrawButton(vg, {x + w / 2 - 27, y + 39, 24, 18}, "M", false, false, false, s.mute ? Accent::Red : Accent::None, true,
               StatusDot::None);
    DrawButton(vg, {x + w / 2 + 3, y + 39, 24, 18}, "S", false, false, false, s.solo ? Accent::Yellow : Accent::None, true,
               StatusDot::None);
    DrawButton(vg, {x + (w - 60) / 2, y + 62, 60, 20}, "BYPASS", false, false, false,
               s.bypassed ? Accent::Orange : Accent::None, true, StatusDot::None);
    DrawMixerFader(vg, {x + (w - 56) / 2, y + 86, 56, h - 164}, s.levelPlaneDb, -15, 15, faderHot, s.meter);
    Text(vg, x + w / 2, y + h - 62, SignedDb(s.totalGainDb), "Rajdhani", 16, 0.5f, nvgRGBA(255, 183, 74, 255), 1);
    static const NVGcolor kBadge[5] = {nvgRGBA(140, 143, 149, 255), nvgRGBA(255, 110, 90, 255), nvgRGBA(62, 232, 242, 255),
                                       nvgRGBA(255, 183, 74, 255), nvgRGBA(88, 91, 97, 255)};
    // Kinds 1 to 4 have a colour of their own; any other number falls back to the grey at index 0
    // instead of reading past the table.
    Text(vg, x + w / 2, y + h - 45, s.badge, "Saira", 10, 1.0f, kBadge[s.badgeKind >= 1 && s.badgeKind <= 4 ? s.badgeKind : 0], 1);
    // 0.05 is the smallest amount that rounds to 0.1, so a trim that would read as zero is shown
    // as "--" instead.
    if (std::fabs(s.pinkTrimDb) >= 0.05f)
        Text(vg, x + w / 2, y + h - 31, "PINK " + SignedDb(s.pinkTrimDb), "Saira", 10, 0.5f, nvgRGBA(62, 232, 242, 255), 1);
    else
        Text(vg, x + w / 2, y + h - 31, "PINK --", "Saira", 10, 0.5f, nvgRGBA(88, 91, 97, 255), 1);
    char t[16];
    std::snprintf(t, sizeof t, "%.0f %%", double(s.pinkMix));
    // pinkMix is in percent here, while the slider takes a fraction, so 80 is passed as 0.8.
    DrawLineSlider(vg, {x + 8, y + h - 24, w - 16, 18}, s.pinkMix / 100, t, false, s.pinkApplies, true);
}

void DrawStrips(NVGcontext* vg, const MasterLayout& L, const std::vector<StripData>& strips, float scrollX, int hoverFader,
                int hoverName) {
    const Rect& S = L.mixer;
    nvgSave(vg);
    // Strips that are partly scrolled out are cut at the mixer's edge, which is why the culling
    // below only has to drop those entirely outside.
    nvgIntersectScissor(vg, S.x, S.y, S.w, S.h);
    for (size_t i = 0; i < strips.size(); ++i) {
        const float cx = S.x + kStripPitch * float(i) - scrollX;
        if (S.x > cx + kStripPitch || cx > S.x + S.w) continue;
        // Each strip starts from the same state: a dimmed slider must not dim the next strip.
        nvgSave(vg);
        // The strip is 10 units shorter than the mixer, leaving a row for the scrollbar. StripAt
        // takes these 10 units into account in its offsets from the bottom.
        DrawStrip(vg, {cx, S.y, kStripPitch, S.h - 10}, strips[i], int(i) == hoverFader, int(i) == hoverName);
        nvgRestore(vg);
    }
    // A second pass puts the host bypass plates over the finished strips, so that no strip drawn
    // later can cover one.
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!strips[i].hostBypass) continue;
        const float bx = S.x + kStripPitch * float(i) - scrollX + 8, by = S.y + 85;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, bx - 1.5f, by - 1.5f, 63, 33, 4.5f);
        nvgFillColor(vg, nvgRGBA(20, 21, 24, 255));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, bx, by, 60, 30, 3.5f);
        nvgFillColor(vg, nvgRGBA(255, 183, 74, 255));
        nvgFill(vg);
        Text(vg, bx + 30, by + 8.5f, "DAW", "Saira", 11, 1.0f, nvgRGBA(20, 21, 24, 255), 1);
        Text(vg, bx + 30, by + 21.5f, "BYPASS", "Saira", 11, 1.0f, nvgRGBA(20, 21, 24, 255), 1);
    }
    nvgRestore(vg);
    // Drawn after the restore, outside the strips' clipping and in the row kept free below them.
    DrawScrollbarH(vg, {S.x, S.y + S.h - 8, S.w, 6}, scrollX, S.w, kStripPitch * float(strips.size()));
}

}  // namespace ui

// The layout is passed as a function because the window can change size; each handler asks for it
// anew.
MixerControl::MixerControl(const ui::Rect& r, const View& v, SessionRegistry& reg, std::function<ui::MasterLayout()> l,
                           std::function<void(int, const ui::Rect&)> overlap)
    : GsControl(r), view(v), registry(reg), layout(std::move(l)), showOverlap(std::move(overlap)) {}

// Returns an index into view.strips, not a registry slot, or -1 for no hit. The y offsets count
// from the mixer's top for the upper parts and from its bottom for the lower ones. With a pitch of
// 76, S.x 0 and scrollX 100, strip 2 starts at 52 and its fader spans 62 to 118, so x = 70 returns
// 2.
int MixerControl::StripAt(const ui::Rect& S, float x, float y, Zone zone) const {
    const int n = int(view.strips.size());
    if (n == 0 || !In(x, S.x, S.x + S.w) || !In(y, S.y, S.y + S.h)) return -1;
    for (int j = 0; j < n; ++j) {
        const float c = S.x + ui::kStripPitch * float(j) - scrollX;
        bool hit = false;
        switch (zone) {
            case kName: hit = In(y, S.y + 2, S.y + 34) && In(x, c + 2, c + 73); break;
            case kMute: hit = In(y, S.y + 39, S.y + 57) && In(x, c + 11, c + 35); break;
            case kSolo: hit = In(y, S.y + 39, S.y + 57) && In(x, c + 41, c + 65); break;
            case kBypass: hit = In(y, S.y + 62, S.y + 82) && In(x, c + 8, c + 68); break;
            case kFader: hit = In(y, S.y + 86, S.y + 86 + (S.h - 174)) && In(x, c + 10, c + 66); break;
            case kPink: hit = In(y, S.y + S.h - 34, S.y + S.h - 16) && In(x, c + 8, c + 68); break;
            case kBadge: hit = In(y, S.y + S.h - 65, S.y + S.h - 45) && In(x, c, c + ui::kStripPitch); break;
            case kNone: break;
        }
        if (hit) return j;
    }
    return -1;
}

// Mend: only a slot inside the registry receives a request; anything else, negative ones
// included, is ignored.
void MixerControl::RequestLevel(int slot, float db) {
    if (!ValidSlot(slot)) return;
    SessionRegistry::Slot& s = registry.slots[size_t(slot)];
    // The value goes in before the flag, so a reader that sees the flag finds the matching value.
    s.levelPlaneRequestDb.exchange(db);
    s.levelPlaneRequest.exchange(true);
}

// Expects a fraction from 0 to 1, not the percentage the view holds; callers divide by 100.
void MixerControl::RequestPink(int slot, float value) {
    if (!ValidSlot(slot)) return;
    SessionRegistry::Slot& s = registry.slots[size_t(slot)];
    s.pinkMixRequestValue.exchange(value);
    s.pinkMixRequest.exchange(true);
}

// param serves as both array index and bit number, so one mask can carry requests for several
// parameters at once.
void MixerControl::RequestParam(int slot, int param, float value) {
    if (!ValidSlot(slot)) return;
    SessionRegistry::Slot& s = registry.slots[size_t(slot)];
    s.requestValues[size_t(param)].exchange(value);
    s.requestMask.fetch_or(1u << unsigned(param));
}

// The furthest scroll that still fills the mixer: 10 strips of 76 in a width of 600 give 160. It
// is 0 when all strips fit.
float MixerControl::MaxScroll(const ui::Rect& S) const {
    return std::max(ui::kStripPitch * float(view.strips.size()) - S.w, 0.0f);
}

// Tests zones in a fixed order: name, command click, scrollbar, the three buttons, then fader and
// pink slider. The first match ends the handling, and only the last two and the scrollbar start a
// drag.
void MixerControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    const ui::Rect S = layout().mixer;
    dragLevelSlot = dragPinkSlot = -1;
    const bool command = IsCommandClick(mod);
    const int name = StripAt(S, x, y, kName);
    if (name >= 0 && openTrack && !command) {
        // The hover mark is cleared before the call because openTrack switches the page; nothing
        // of the mixer is touched afterwards.
        hoverName = -1;
        openTrack(view.strips[size_t(name)].slot);
        return;
    }
    // A command click resets: a fader to 0 dB, a pink slider to 1.0, which is 100 %. It starts no
    // drag, so moving the mouse afterwards changes nothing.
    if (command) {
        if (const int f = StripAt(S, x, y, kFader); f >= 0)
            RequestLevel(view.strips[size_t(f)].slot, 0.0f);
        else if (const int p = StripAt(S, x, y, kPink); p >= 0)
            RequestPink(view.strips[size_t(p)].slot, 1.0f);
        scrollDrag = false;
        SetDirty(false);
        return;
    }
    scrollDrag = In(x, S.x, S.x + S.w) && y > S.y + S.h - 10 && y < S.y + S.h;
    if (scrollDrag) return;
    if (const int j = StripAt(S, x, y, kMute); j >= 0) {
        const ui::StripData& st = view.strips[size_t(j)];
        // Sends the opposite of what the strip shows. The levrin:: prefix is needed because kMute
        // alone names the hit zone of this class, not the parameter; the same goes for kSolo.
        RequestParam(st.slot, levrin::kMute, st.mute ? 0.0f : 1.0f);
        SetDirty(false);
        return;
    }
    if (const int j = StripAt(S, x, y, kSolo); j >= 0) {
        const ui::StripData& st = view.strips[size_t(j)];
        RequestParam(st.slot, levrin::kSolo, st.solo ? 0.0f : 1.0f);
        SetDirty(false);
        return;
    }
    if (const int j = StripAt(S, x, y, kBypass); j >= 0) {
        const ui::StripData& st = view.strips[size_t(j)];
        RequestParam(st.slot, kBypassGainStaging, st.bypassed ? 0.0f : 1.0f);
        SetDirty(false);
        return;
    }
    if (const int j = StripAt(S, x, y, kFader); j >= 0) {
        // The drag remembers the slot and not the strip's index, so it stays with its track even
        // if the strips are reordered meanwhile.
        dragLevelSlot = view.strips[size_t(j)].slot;
        dragLevelDb = view.strips[size_t(j)].levelPlaneDb;
    } else if (const int p = StripAt(S, x, y, kPink); p >= 0) {
        dragPinkSlot = view.strips[size_t(p)].slot;
        dragPinkPct = view.strips[size_t(p)].pinkMix;
    }
}

void MixerControl::OnMouseUp(float, float, const IMouseMod&) {
    dragLevelSlot = dragPinkSlot = -1;
    scrollDrag = false;
    SetDirty(false);
}

void MixerControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
    const ui::Rect S = layout().mixer;
    // Shift slows level and pink drags to 12 %; scrolling ignores it.
    const float f = mod.S ? 0.12f : 1.0f;
    if (scrollDrag) {
        // Thumb movement is scaled up to content movement: with 1200 of content in a width of 600,
        // 10 units of mouse travel scroll by 20.
        scrollX += dX * ui::kStripPitch * float(view.strips.size()) / std::max(S.w, 1.0f);
        scrollX = scrollX < 0 ? 0 : std::min(scrollX, MaxScroll(S));
    } else if (dragLevelSlot >= 0) {
        const float travel = std::max(S.h - 198, 1.0f);
        // The travel covers the full 30 dB, and dY is negative upwards, hence the minus. With a
        // travel of 300, 10 units up add 1 dB, or 0.12 dB with Shift.
        dragLevelDb = std::clamp(dragLevelDb - 30 * dY / travel * f, -15.0f, 15.0f);
        // Only the request is rounded to a tenth. The exact value stays in dragLevelDb, otherwise
        // slow moves would be rounded away and the fader would stick.
        RequestLevel(dragLevelSlot, std::round(dragLevelDb * 10) / 10);
    } else if (dragPinkSlot >= 0) {
        // Right and up both raise the value, and 60 units cover 0 to 100 %, so 6 units change it
        // by 10.
        dragPinkPct = std::clamp(dragPinkPct + (dX - dY) * 100 / 60 * f, 0.0f, 100.0f);
        RequestPink(dragPinkSlot, std::round(dragPinkPct) / 100);
    }
    SetDirty(false);
}

void MixerControl::OnMouseDblClick(float x, float y, const IMouseMod&) {
    const ui::Rect S = layout().mixer;
    if (const int f = StripAt(S, x, y, kFader); f >= 0)
        RequestLevel(view.strips[size_t(f)].slot, 0.0f);
    else if (const int p = StripAt(S, x, y, kPink); p >= 0)
        RequestPink(view.strips[size_t(p)].slot, 1.0f);
}

void MixerControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    const ui::Rect S = layout().mixer;
    // For values only the wheel's direction counts, giving fixed steps: 0.5 dB or 5 %, and 0.1 dB
    // or 1 % with Shift. Scrolling below does use the amount, one strip per unit.
    const float dir = d > 0 ? 1.0f : -1.0f;
    if (const int f = StripAt(S, x, y, kFader); f >= 0) {
        const ui::StripData& st = view.strips[size_t(f)];
        RequestLevel(st.slot, std::clamp(st.levelPlaneDb + dir * (mod.S ? 0.1f : 0.5f), -15.0f, 15.0f));
    } else if (const int p = StripAt(S, x, y, kPink); p >= 0) {
        const ui::StripData& st = view.strips[size_t(p)];
        RequestPink(st.slot, std::clamp(st.pinkMix + dir * (mod.S ? 1.0f : 5.0f), 0.0f, 100.0f) / 100);
    } else {
        scrollX -= ui::kStripPitch * d;
        scrollX = scrollX < 0 ? 0 : std::min(scrollX, MaxScroll(S));
    }
    SetDirty(false);
}

void MixerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    const ui::Rect S = layout().mixer;
    hoverFader = StripAt(S, x, y, kFader);
    // Names light up only when a click on them would do something.
    hoverName = openTrack ? StripAt(S, x, y, kName) : -1;
    GsControl::OnMouseOver(x, y, mod);
    if (showOverlap) {
        // Reports the badge under the pointer together with its scrolled position, which matches
        // the kBadge zone of StripAt. Slot -1 tells the receiver that no badge is under the
        // pointer.
        const int b = StripAt(S, x, y, kBadge);
        if (b >= 0)
            showOverlap(view.strips[size_t(b)].slot,
                        {S.x + ui::kStripPitch * float(b) - scrollX, S.y + S.h - 65, ui::kStripPitch, 20});
        else
            showOverlap(-1, rect);
    }
    SetDirty(false);
}

// hoverFader may keep its old index here, since Draw ignores both hover values while the pointer
// is outside.
void MixerControl::OnMouseOut() {
    GsControl::OnMouseOut();
    hoverName = -1;
    if (showOverlap) showOverlap(-1, rect);
}

void MixerControl::Draw(IGraphics& g) {
    const ui::MasterLayout L = layout();
    // Limited again on each draw, because strips may have disappeared or the window may have grown
    // since the last scroll.
    scrollX = scrollX < 0 ? 0 : std::min(scrollX, MaxScroll(L.mixer));
    // Works on a copy so that the dragged values can replace the view's older ones. Without this
    // the handle would lag behind the mouse until the other instance had taken the request.
    std::vector<ui::StripData> strips = view.strips;
    for (ui::StripData& s : strips) {
        if (s.slot == dragLevelSlot) s.levelPlaneDb = dragLevelDb;
        if (s.slot == dragPinkSlot) s.pinkMix = dragPinkPct;
    }
    const bool over = GetMouseIsOver();
    Paint(g, [&](NVGcontext* vg) {
        ui::DrawStrips(vg, L, strips, scrollX, over ? hoverFader : -1, over ? hoverName : -1);
    });
}

// ---- opening a strip's track in the MASTER window

void Editor::OpenTrack(int slot) {
    SessionRegistry& r = engine.Registry();
    // Mend: a slot outside the registry, negative ones included, opens nothing.
    if (!ValidSlot(slot) || r.slots[size_t(slot)].isMaster.load()) return;
    // Remembers whether the track was opened from the MASTER window, before the state of the
    // previous page is cleared.
    trackInMaster = masterMode;
    remoteMasterOpen = eqView = false;
    foldOpen = settingsOpen = false;
    // Both slots are reset before ShowSlot, so that it starts from no browsed track and no EQ
    // track.
    eqSlot = trackSlot = -1;
    ShowSlot(slot);
    // Without a window the state change is all there is to do. Otherwise the window is resized
    // before the controls are placed, so that Layout works with the new page's size.
    if (!graphics) return;
    ResizeForPage();
    Layout(graphics);
    if (graphics) graphics->SetAllControlsDirty();
}

}  // namespace levrin

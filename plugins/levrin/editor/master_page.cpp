/*
 * Paints the switch, gear and settings panel as plain NanoVG functions, wraps each in a control,
 * and builds the whole MASTER page from them and the shared controls. Controls hold no session
 * state: they ask the editor through callbacks on drawing and call an editor method on a click.
 * Edits to tracks leave as requests in the session registry, and the view model shows the result
 * once it is rebuilt. CreateMasterControls also sorts the controls into the groups "master",
 * "masterBack" and "settings", by which they can be shown and hidden together.
 */
#include "master_page.h"

#include <cmath>
#include <cstdio>

#include "levrin_editor.h"
#include "palette.h"
#include "mixer.h"
#include "pink_map.h"
#include "track_controls.h"
#include "ui/layout.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
}  // namespace

namespace ui {

// Paints back to front: frame, switch, two caption lines, then the value. All positions derive
// from the frame, which is inset by 0.75 so that its stroke stays inside r. The value is
// right-aligned 9 units before the frame's right edge and appears only while the switch is on.
void DrawOriginalMatch(NVGcontext* vg, const Rect& r, bool on, const std::string& valueText, bool hover) {
    const float bx = r.x + 0.75f, by = r.y + 0.75f, bw = r.w - 1.5f, bh = r.h - 1.5f, cy = by + bh / 2;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, bx, by, bw, bh, 6);
    nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    // Two states share this outline: on is cyan and hover raises its alpha from 150 to 255; off is
    // grey and turns cyan on hover.
    nvgStrokeWidth(vg, 1);
    nvgStrokeColor(vg, on ? nvgRGBA(62, 232, 242, hover ? 255 : 150)
                          : hover ? nvgRGBA(62, 232, 242, 219) : nvgRGBA(64, 67, 72, 255));
    nvgStroke(vg);
    const float tx = bx + 12, ty = cy - 8;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, tx, ty, 28, 16, 8);
    nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? nvgRGBA(62, 232, 242, 209) : nvgRGBA(70, 73, 78, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    if (on) {
        // The glow goes down first so that the solid knob covers its centre. The knob sits 8 units
        // from either end of the 28 wide track: 28 - 8 = 20 when on, and 8 when off, which equals
        // the track's corner radius.
        nvgBeginPath(vg);
        nvgCircle(vg, tx + 20, cy, 12);
        nvgFillPaint(vg, nvgRadialGradient(vg, tx + 20, cy, 2, 12, WithAlpha(kCyan, 0.45f), WithAlpha(kCyan, 0)));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, tx + 20, cy, 4);
        nvgFillColor(vg, kCyan);
        nvgFill(vg);
    } else {
        nvgBeginPath(vg);
        nvgCircle(vg, tx + 8, cy, 4);
        nvgFillColor(vg, nvgRGBA(130, 133, 138, 255));
        nvgFill(vg);
    }
    const NVGcolor L = on ? kCyan : nvgRGBA(176, 179, 185, 255);
    Text(vg, tx + 38, cy - 6, "LUFS MATCH", "Saira", 11.5f, 1.4f, L, 0);
    Text(vg, tx + 38, cy + 7.5f, "ORIGINAL", "Saira", 10, 1.0f, WithAlpha(L, 0.75f), 0);
    if (on) Text(vg, bx + bw - 9, cy + 7.5f, valueText, "Rajdhani", 11, 0.2f, kCyan, 2);
}

// Builds the gear as one path of 16 arc steps of 22.5 degrees, alternating between radius 9 and
// 6.5, which makes eight teeth. Being lit takes precedence over hover for the colour.
void DrawGear(NVGcontext* vg, const Rect& r, bool lit, bool hover) {
    const NVGcolor c = lit ? kCyan : hover ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(176, 179, 185, 255);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, a = float(M_PI) / 8;
    auto at = [&](float radius, float angle) { return std::pair<float, float>{cx + radius * std::cos(angle), cy + radius * std::sin(angle)}; };
    nvgBeginPath(vg);
    // The first tooth, from 0 to 22.5 degrees, is laid down here, so the loop starts at 1.
    nvgMoveTo(vg, cx + 9, cy);
    auto p = at(9, a);
    nvgLineTo(vg, p.first, p.second);
    for (int i = 1; i <= 15; ++i) {
        // Odd steps are gaps and even steps are teeth. Both ends of a step use the same radius, so
        // the jump to the next radius forms a tooth's flank. Step 1 runs at 6.5 from 22.5 to 45
        // degrees, step 2 at 9 from 45 to 67.5; step 15 ends at 360 degrees, where closing the
        // path leads back to the start.
        const float rho = i % 2 ? 6.5f : 9.0f;
        p = at(rho, float(i) * a);
        nvgLineTo(vg, p.first, p.second);
        p = at(rho, float(i + 1) * a);
        nvgLineTo(vg, p.first, p.second);
    }
    nvgClosePath(vg);
    // The winding applies to the subpath added last, so it has to follow the circle directly.
    // Without it the centre would be filled too.
    nvgCircle(vg, cx, cy, 3);
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// Paints only the panel's body and heading; the slider on it is a control of its own and has to be
// attached after the panel to be visible.
void DrawSettingsPanel(NVGcontext* vg, const Rect& r) {
    const Rect p{r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1};
    nvgBeginPath(vg);
    // The shadow is the same shape moved 3 units down. It must come before the body, which then
    // leaves only the lower edge of it showing.
    nvgRoundedRect(vg, p.x, p.y + 3, p.w, p.h, 9);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 120));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, p.x, p.y, p.w, p.h, 8);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, p.y, 0, p.y + p.h, nvgRGBA(40, 42, 46, 255), nvgRGBA(31, 33, 36, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 140));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text(vg, r.x + 14, r.y + 19, "SPURFARBE IM MIXER", "Saira", 11, 2.0f, nvgRGBA(140, 143, 149, 255), 0);
}

}  // namespace ui

OriginalMatchControl::OriginalMatchControl(const ui::Rect& r, int param, std::function<std::string()> text)
    : GsControl(r, param), valueText(std::move(text)) {}

// Any click but a right one flips the parameter. The value is normalised, so 0.5 parts off from on
// here and in Draw, and only the two end values are ever committed.
void OriginalMatchControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    Commit(Norm() > 0.5 ? 0.0 : 1.0);
}

void OriginalMatchControl::Draw(IGraphics& g) {
    const bool on = Norm() > 0.5;
    // The callback is optional; without one the switch is drawn with an empty value.
    const std::string text = valueText ? valueText() : std::string();
    Paint(g, [&](NVGcontext* vg) { ui::DrawOriginalMatch(vg, rect, on, text, GetMouseIsOver()); });
}

GearControl::GearControl(const ui::Rect& r, std::function<bool()> lit, std::function<void()> click)
    : GsControl(r), isLit(std::move(lit)), onClick(std::move(click)) {}

// The gear keeps no state of its own: the click handler changes the editor, and the redraw
// requested afterwards asks isLit again. Passing false redraws without triggering the control's
// action.
void GearControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    if (onClick) onClick();
    SetDirty(false);
}

void GearControl::Draw(IGraphics& g) {
    const bool lit = isLit && isLit();
    Paint(g, [&](NVGcontext* vg) { ui::DrawGear(vg, rect, lit, GetMouseIsOver()); });
}

SettingsPanelControl::SettingsPanelControl(const ui::Rect& r) : GsControl(r) {}

void SettingsPanelControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) { ui::DrawSettingsPanel(vg, rect); });
}

// ---- the editor's side

void Editor::BypassAllToggle() {
    // Works in two passes over the registry: the first finds out whether every track is bypassed
    // already, the second sends one common value to all of them. With three tracks of which two
    // are bypassed, all three get 1; once all are bypassed, the next click sends 0 to all.
    SessionRegistry& r = engine.Registry();
    const int m = r.masterIndex.load();
    bool any = false, allBypassed = true;
    for (int i = 0; i < SessionRegistry::kSlots; ++i) {
        const SessionRegistry::Slot& s = r.slots[size_t(i)];
        // Free slots and the master are left out. The master is recognised by the session's index
        // or by the slot's own flag, and the second pass has to use the same test so that both
        // passes cover the same tracks.
        if (!s.inUse.load() || i == m || s.isMaster.load()) continue;
        any = true;
        // Either the parameter or the bypassed flag is enough for a track to count as bypassed; a
        // single track with neither makes the click switch everything on.
        if (!s.params[kBypassGainStaging].load() && !s.bypassed.load()) allBypassed = false;
    }
    // With no track found allBypassed would still be true, so the empty session is handled here.
    if (!any) return;
    const float v = allBypassed ? 0.0f : 1.0f;
    for (int i = 0; i < SessionRegistry::kSlots; ++i) {
        SessionRegistry::Slot& s = r.slots[size_t(i)];
        if (!s.inUse.load() || i == m || s.isMaster.load()) continue;
        // The value is stored before its bit is set in the mask. In the reverse order a reader
        // could see the bit and still pick up the previous value.
        s.requestValues[kBypassGainStaging].exchange(v);
        s.requestMask.fetch_or(1u << kBypassGainStaging);
    }
}

// The callbacks capture e by reference. Since e refers to the editor itself and not to a local
// object, they stay valid after this function returns, as long as the editor outlives the
// controls.
void Editor::CreateMasterControls(IGraphics& g) {
    Editor& e = *this;
    // Only the starting size. Callbacks that need a position later work out a new layout from the
    // window's current size instead of using L.
    const ui::MasterLayout L(760, 740);
    // Hands the control to the graphics context, which owns it from then on; -1 means no control
    // tag. Attach order is also drawing order, so later controls lie on top of earlier ones.
    auto attach = [&g](GsControl* c, const char* group, const char* hover) {
        g.AttachControl(c, -1, group);
        if (hover) c->SetTooltip(hover);
        return c;
    };
    // Gives the control the address of the editor's remote parameters, so that it can work with a
    // master in another instance. The address is shared by all linked controls.
    auto linked = [this](GsControl* c) {
        c->remoteParams = &remote;
        return c;
    };
    masterPill = attach(new PillControl(L.masterPill, "MASTER", iplug::kNoParameter, [&e] { return e.MasterPillLit(); },
                                        [&e] { e.MasterPillClick(); }, nullptr),
                        "master",
                        "Macht diese Instanz zum Master auf dem Summenbus: alle Fader nebeneinander und rosa Rauschen als "
                        "Referenz.");
    // Shows the own track's name as the way back. The name is read on request, and an instance
    // without a valid slot gets an empty one.
    backButton = attach(new BackControl(
                            L.backButton,
                            [&e]() -> std::string {
                                const int own = e.OwnSlot();
                                return ValidSlot(own) ? e.engine.Registry().getName(own) : std::string();
                            },
                            [&e] { e.OpenMaster(false); }),
                        "masterBack", "Zurück zu dieser Spur.");
    hereButton = attach(new ButtonControl(
                            L.makeMaster,
                            [] {
                                ButtonControl::Look l;
                                l.label = "HIERHER";
                                l.chip = false;
                                return l;
                            },
                            [&e] { e.HandOverHere(); }),
                        "masterBack",
                        "Macht die Spur, aus der du den Master geöffnet hast, zum Master. Der bisherige Master wird wieder "
                        "eine normale Spur.");
    // Reads the session's mode from the view model but writes through the editor, which passes the
    // choice on to the tracks.
    modeAll = attach(new ModeSwitchControl(L.modeSwitch, [&e] { return e.view.sessionMode; }, [&e](bool peak) { e.PickSessionMode(peak); }),
                     "master",
                     "Stellt alle Spuren auf PEAK oder LUFS. Sind die Spuren gemischt (Standard: Drums PEAK, der Rest "
                     "LUFS), ist keine Seite markiert. Danach erneut GAIN STAGE ALL.");
    // Caption and dot depend on the same view flag, so the button becomes STOP LEARN as soon as
    // any track is learning, whichever instance started it.
    learnAll = attach(new ButtonControl(
                          L.learnAll,
                          [&e] {
                              ButtonControl::Look l;
                              l.chip = false;
                              l.label = e.view.anyLearning ? "STOP LEARN" : "LEARN ALL";
                              l.dot = e.view.anyLearning ? ui::StatusDot::Red : ui::StatusDot::Grey;
                              return l;
                          },
                          [&e] { e.LearnAllClick(ui::MasterLayout(float(e.graphics ? e.graphics->Width() : 760),
                                                                  float(e.graphics ? e.graphics->Height() : 740))
                                                     .learnAll,
                                                 true); }),
                      "master", "Misst alle Spuren und den Master. Song von vorne abspielen, am Ende nochmal klicken.");
    stageAll = attach(new ButtonControl(
                          L.stageAll,
                          [] {
                              ButtonControl::Look l;
                              l.label = "GAIN STAGE ALL";
                              l.accent = ui::Accent::Orange;
                              l.chip = false;
                              return l;
                          },
                          [&e] { e.GainStageAllClick(); }),
                      "master",
                      "Setzt alle Spuren auf das Ziel ihres Presets (PEAK oder LUFS). Gesperrte Spuren (Lock) bleiben "
                      "unverändert.");
    resetAll = attach(new ButtonControl(
                          L.resetAll,
                          [] {
                              ButtonControl::Look l;
                              l.label = "RESET ALL";
                              l.chip = false;
                              return l;
                          },
                          [&e] { e.ResetAllClick(); }),
                      "master",
                      "Nimmt GAIN STAGE für alle Spuren zurück (Applied Gain 0 dB). Gesperrte Spuren (Lock) bleiben, "
                      "Fader, Quellen und Ziele auch.");
    // The click goes through the editor and not straight to the parameter, because switching the
    // trim on also has to switch LUFS MATCH on. The lit state comes from MasterValue, so it
    // follows a remote master too.
    trimOn = attach(new PillControl(L.trimOn, "TRIM ON", kPinkTrimOn, [&e] { return e.MasterValue(kPinkTrimOn) > 0.5; },
                                    [&e] { e.TrimOnToggle(); }, nullptr),
                    "master",
                    "Schaltet die Korrektur gegen rosa Rauschen ein: Jede Spur soll gleich weit aus dem Rauschen ragen, das "
                    "so laut ist wie der Mix. Die LUFS-Werte bleiben, die Korrektur kommt obendrauf. Aus = reine "
                    "LUFS-Balance (A/B).");
    // The formatter gets the value in percent, so 50 reads "50 %  AMOUNT". The last callback
    // reports whether the trim is on, the same condition LUFS MATCH gets.
    trimAmount = linked(attach(new BarSliderControl(
                                   L.trimAmount, kPinkTrimAmount,
                                   [](double v) {
                                       char t[32];
                                       std::snprintf(t, sizeof t, "%.0f %%  AMOUNT", v);
                                       return std::string(t);
                                   },
                                   [&e] { return e.MasterValue(kPinkTrimOn) > 0.5; }),
                               "master",
                               "Wie stark der Pink-Noise-Abgleich die LUFS-Balance korrigiert: 0 % = gar nicht, 100 % = voll."));
    lufsMatch = linked(attach(new PillControl(L.lufsMatch, "LUFS MATCH", kLufsMatch, nullptr, nullptr,
                                              [&e] { return e.MasterValue(kPinkTrimOn) > 0.5; }),
                              "master",
                              "Hält den Mix gleich laut, während der Pink-Noise-Trim die Balance ändert: Der Master nimmt "
                              "zurück, was der Trim lauter macht (Wert rechts). Schaltet sich mit TRIM ON ein. Erst "
                              "ausschalten, wenn die Balance passt."));
    pinkMap = attach(new PinkMapControl(L.pinkMap, view, [&e](int row, int band, const ui::Rect&) { e.MapClick(row, band); }),
                     "master",
                     "Orange umrandet: Hier verdecken sich zwei Spuren. Klick darauf öffnet den EQ dieser Spur mit UNMASK.");
    // Kept under its own type because attach returns a plain GsControl, through which openTrack
    // could not be set.
    auto* mix = new MixerControl(
        L.mixer, view, engine.Registry(),
        [&e] {
            return ui::MasterLayout(float(e.graphics ? e.graphics->Width() : 760), float(e.graphics ? e.graphics->Height() : 740));
        },
        [&e](int slot, const ui::Rect& anchor) {
            // The popup is looked up on each call, so it may be created after the mixer.
            if (e.overlapPopup) e.overlapPopup->ShowFor(slot, anchor);
        });
    mix->openTrack = [&e](int slot) { e.OpenTrack(slot); };
    mixer = attach(mix, "master",
                   "Klick auf den Spurnamen öffnet die Spur hier im Fenster, MASTER führt zurück. Fader ziehen (mit Shift "
                   "fein), Mausrad, Doppelklick = 0 dB. Bewegt die Level Plane der Spur. Darunter Pink Mix: wie viel "
                   "Pink-Noise-Trim die Spur übernimmt (ziehen, Mausrad, Doppelklick = 100 %).");
    dcaFader = linked(attach(new FaderControl(L.dcaFader, kDca, true, nullptr), "master",
                             "DCA: hebt oder senkt alle Spuren gleichmäßig, z. B. um einen Limiter mehr oder weniger "
                             "anzufahren. Die Balance bleibt. Doppelklick = 0 dB."));
    // The callback returns the address of the view's meter data, so the fader reads current levels
    // without a copy being passed around.
    masterFader = linked(attach(new FaderControl(L.planeFader, kLevelPlane, true, [&e] { return &e.view.masterMeter; }),
                                "master", "Level Plane des Masters. Doppelklick = 0 dB."));
    // The orange accent follows the view model, not the click, so it changes only when the view
    // reports all tracks as bypassed.
    bypassAll = attach(new ButtonControl(
                           L.bypassAll,
                           [&e] {
                               ButtonControl::Look l;
                               l.label = "BYPASS ALL";
                               l.chip = false;
                               if (e.view.allBypassed) l.accent = ui::Accent::Orange;
                               return l;
                           },
                           [&e] { e.BypassAllToggle(); }),
                       "master",
                       "Alle Spuren ohne Gain Staging anhören (A/B). Nochmal klicken schaltet alle zurück. BYPASS über "
                       "jedem Fader gilt für eine Spur.");
    const char* originalText =
        "LUFS MATCH ORIGINAL: Der Master hält den Mix so laut wie die Originalaufnahmen (Wert rechts). So gibt es beim "
        "Umschalten von BYPASS (eine Spur oder alle) keinen Lautstärkesprung, und lauter klingt nicht fälschlich "
        "besser. Wenn du überzeugt bist, ausschalten: Dann spielt der Mix mit seinem eigenen Pegel weiter. Enthält "
        "LUFS MATCH des Pink-Noise-Trims.";
    // Bound to the same parameter as the MATCH pill that follows. Both show one state and share
    // one tooltip; only this one also displays the resulting value.
    originalMatch = linked(attach(new OriginalMatchControl(L.originalMatch, kLufsMatchOriginal,
                                                           [&e] { return e.view.master.originalMatch; }),
                                  "master", originalText));
    matchPill = linked(attach(new PillControl(L.matchPill, "MATCH", kLufsMatchOriginal, nullptr, nullptr, nullptr), "master",
                              originalText));
    gear = attach(new GearControl(
                      L.gear, [&e] { return e.settingsOpen; },
                      [&e] {
                          // The flag flips first so that UpdateGroups already sees the new state.
                          // The gear's lit callback reads the same flag.
                          e.settingsOpen = !e.settingsOpen;
                          e.UpdateGroups();
                      }),
                  "master", "Einstellungen");
    // Attached after the page's other controls so that it covers them, and before its slider so
    // that the slider stays on top.
    settingsPanel = attach(new SettingsPanelControl(L.settingsPanel), "settings", nullptr);
    tintSlider = linked(attach(new BarSliderControl(
                                   L.tintSlider, kTrackColourTint,
                                   [](double v) {
                                       // Rounded to a tenth first. A tiny negative such as -0.04
                                       // becomes minus zero, which the next line turns into a
                                       // plain 0, so the text reads "0 %" and not "-0 %".
                                       double shown = std::round(v * 10) / 10;
                                       if (shown == 0) shown = 0;
                                       char t[48];
                                       std::snprintf(t, sizeof t, "%.0f %%  EINFÄRBEN", shown);
                                       return std::string(t);
                                   },
                                   nullptr),
                               "settings",
                               "Wie stark jeder Kanal im Mixer in seiner Spurfarbe eingefärbt wird. 0 % = nur die Linien oben "
                               "und unten."));
}

}  // namespace levrin

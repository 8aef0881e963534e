// The controls of KV Levrin's pages, made once per window between the title and the hint:
// the track page in drawing order, then the EQ page. Each gets its place, group, parameter,
// remote link, callbacks and hover text here.
#include <cstdio>

#include "eq_graph.h"
#include "eq_page.h"
#include "band_panel.h"
#include "levrin_editor.h"
#include "presets.h"
#include "session.h"
#include "unmask.h"
#include "track_controls.h"
#include "ui/layout.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {

// Hands the control to IGraphics, which owns and deletes it from then on; the returned pointer is
// only borrowed. Returning C* instead of the base type lets the caller set fields of the concrete
// class afterwards. Controls are drawn in the order of these calls, so moving a call changes what
// covers what. A null hover leaves the control without a tooltip.
template <typename C>
C* Attach(IGraphics& g, C* c, const char* group, const char* hover) {
    g.AttachControl(c, -1, group);
    if (hover) c->SetTooltip(hover);
    return c;
}

// Makes a number formatter for a slider. Only the pointer to the pattern is captured, so pass a
// string literal or other text that outlives the control. The pattern must hold exactly one
// conversion for a double; a literal percent sign is written twice, so "%.0f %%" turns 62.4 into
// "62 %".
std::function<std::string(double)> Format(const char* pattern) {
    return [pattern](double v) {
        // Room for 47 characters and the terminator; snprintf cuts longer text off instead of
        // writing past the end.
        char t[48];
        std::snprintf(t, sizeof t, pattern, v);
        return std::string(t);
    };
}

}  // namespace

// Builds the track page in attach order, which is also its drawing order. Nearly all state is
// reached through callbacks that ask the editor when they run, so a control needs no rebuilding
// when the window shows another track.
void Editor::CreateTrackControls(IGraphics& g) {
    namespace T = ui::track;
    // The callbacks capture e, which names the editor itself and not a local copy. They therefore
    // still work after this function returns, but the editor must outlive the controls.
    Editor& e = *this;
    // 1-4: the head.
    auto* master = Attach(g, new PillControl(T::kMasterBtn, "MASTER", iplug::kNoParameter, [&e] { return e.MasterPillLit(); },
                                             [&e] { e.MasterPillClick(); }, [&e] { return e.MasterPillEnabled(); }),
                          "track",
                          "Macht diese Instanz zum Master auf dem Summenbus. Ist schon ein anderer Kanal der Master "
                          "(grau), öffnet ein Klick ihn hier im Fenster.");
    // The greyed pill still has a use, as its hover text promises: a click then opens the track
    // that is already the master.
    master->openWhenDisabled = true;
    std::vector<std::string> roleNames;
    // The names follow the order of Presets::roles. The menu order is not worked into this vector
    // but passed beside it as menuOrder, so sorting the names here would break the match between
    // the two.
    for (const Presets::Role& r : Presets::roles) roleNames.emplace_back(r.name);
    Attach(g,
           new ComboControl(T::kRole, roleNames, [&e] { return e.view.role; }, [&e](int i) { e.ChooseSource(i); },
                            std::vector<int>(Presets::menuOrder.begin(), Presets::menuOrder.end())),
           "track",
           "Quelle der Spur. Wird beim Einfügen automatisch aus dem Kanalnamen erkannt, sonst hier auswählen.");
    // The flag sets the scope, false for the shown track and true for all tracks. Look and click
    // of one button must carry the same value, or the button would show the state of one action
    // and run the other. The stage and reset buttons below use their flag in StageLook and
    // ResetLook the same way.
    Attach(g, new ButtonControl(T::kDetect, [&e] { return e.DetectLook(false); }, [&e] { e.Detect(false); }), "track",
           "Erkennt die Quelle dieser Spur (die das Fenster gerade zeigt) noch einmal aus dem Kanalnamen, auch wenn "
           "dort schon eine Quelle steht. Verrät der Name nichts, bleibt die Quelle.");
    Attach(g, new ButtonControl(T::kDetectAll, [&e] { return e.DetectLook(true); }, [&e] { e.Detect(true); }), "track",
           "Erkennt bei allen Spuren mit Levrin die Quelle noch einmal aus dem Kanalnamen, auch wenn dort schon eine "
           "Quelle steht (z. B. nachdem alle Instanzen auf einmal eingefügt wurden und überall Kick steht). Der "
           "Master und Spuren mit LOCK bleiben, ebenso Spuren, deren Name nichts verrät. Danach zeigt der Knopf "
           "kurz, wie viele Spuren sich geändert haben.");
    // 5-12: tabs and what they show.
    Attach(g,
           new EqTabsControl(ui::eqv::kTabs, [&e] { return e.CurrentTab(); }, [&e](int id) { e.SelectTab(id); },
                             [&e] { return e.TabCaption(e.CurrentTab()); }),
           "track",
           "EQ: der UNMASK-EQ dieser Spur, klein. PHASE: Mikros derselben Quelle zeitlich ausrichten. SESSION: alle "
           "Spuren mit Levrin.");
    // This control takes no rectangle in its constructor, so its place is set by hand before it is
    // attached. IRECT takes left, top, right, bottom: 20, 260, 360, 364 is an area 340 wide and
    // 104 high.
    auto* phaseMini = new PhaseMiniControl(&view);
    phaseMini->SetTargetAndDrawRECTs(IRECT(20, 260, 360, 364));
    Attach(g, phaseMini, "trackPhase", nullptr);
    // The keys have a group of their own, apart from the picture's trackPhase, so the two can be
    // shown and hidden separately.
    Attach(g, new PhaseLearnControl(ui::phv::kLearn, &view, [&e] { e.PhaseLearnClick(); }), "trackPhaseKeys",
           "Song abspielen und LEARN drücken: Es wird gemessen, wie weit die Mikros dieser Quelle zeitlich "
           "auseinander liegen (z. B. Bass DI und Bass Amp). Der Button zeigt in Rot, Orange und Grün, wie sicher "
           "das Ergebnis ist; sobald er grün bleibt, endet LEARN von selbst (sonst nach einer Minute). Klick während "
           "der Messung beendet sie: ab Orange bleibt das bisherige Ergebnis, bei Rot wird abgebrochen.");
    Attach(g, new ButtonControl(ui::phv::kInvert, [&e] { return e.PhaseInvertLook(); }, [&e] { e.PhaseInvertClick(); }),
           "trackPhaseKeys",
           "Polarität dieser Spur umdrehen (orange = gedreht). LEARN setzt sie selbst, z. B. bei Snare Bottom.");
    // No parameter is bound, so the lit state comes from the view and the change is made by
    // PhaseOnClick alone.
    Attach(g,
           new PillControl(ui::phv::kOn, "PHASE", iplug::kNoParameter, [&e] { return e.view.phase.phaseOn; },
                           [&e] { e.PhaseOnClick(); }, [&e] { return e.PhaseOnEnabled(); }),
           "trackPhaseKeys",
           "Ausrichtung ein / aus (A/B), für alle Spuren dieser Quelle. Ist LEARN schon grün, beendet ein Klick die "
           "Messung und schaltet ein. Die Summe wird dabei nicht lauter: alle Spuren der Quelle werden um den Gewinn "
           "leiser gemacht (PEGEL).");
    // Enabled only while phase.state is exactly 3; every other value, higher ones too, disables
    // the pill.
    Attach(g,
           new PillControl(ui::phv::kSpectral, "SPECTRAL", iplug::kNoParameter, [&e] { return e.view.phase.spectralOn; },
                           [&e] { e.SpectralClick(); }, [&e] { return e.view.phase.state == 3; }),
           "trackPhaseKeys",
           "Frequenzabhängige Phase dazu: All-Pass-Filter gleichen aus, was nach der Verzögerung noch verschoben "
           "ist (z. B. DI gegen Amp). Für alle Spuren dieser Quelle.");
    // The way into the large EQ view. The shrink control in CreateEqControls is its counterpart
    // and calls SetEqView(false).
    Attach(g, new EqMiniControl(ui::eqv::kMini, view, [&e] { e.SetEqView(true); }), "trackEq",
           "Der EQ dieser Spur. Klick öffnet ihn groß: Punkte setzen, UNMASK, Dynamik.");
    Attach(g,
           new SessionListControl(
               T::kList, view,
               [&e](int slot, const ui::Rect& r) {
                   // The popup pointer is read at the moment of the click and not captured,
                   // because this function does not create it. While it is null, the click does
                   // nothing.
                   if (e.overlapPopup) e.overlapPopup->ShowFor(slot, r);
               },
               [&e](int slot) {
                   // Switches to the picked track first and then returns to tab 0, the track's own
                   // view. UpdateGroups comes last, when both values are already new; called
                   // earlier it would work with the old tab.
                   e.ShowSlot(slot);
                   e.engine.trackTab = 0;
                   e.UpdateGroups();
               }),
           "trackSession", nullptr);
    // 13-14: browsing.
    const char* browseText =
        "Zur vorherigen / nächsten Spur mit Levrin, ohne das Fenster zu wechseln. Quelle, Ziel, Fader, Mute und "
        "Lock gelten dann für diese Spur (Name in Orange). Klick auf die eigene Zeile in der Liste führt zurück.";
    // The direction appears twice, once for the arrow and once for Browse, and the two must agree:
    // -1 is the previous track, 1 the next.
    Attach(g, new ArrowControl(T::kPrev, -1, [&e] { e.Browse(-1); }, [&e] { return e.BrowseEnabled(); }), "track",
           browseText);
    Attach(g, new ArrowControl(T::kNext, 1, [&e] { e.Browse(1); }, [&e] { return e.BrowseEnabled(); }), "track",
           browseText);
    // 15-20: LEARN, GAIN STAGE and the target bar.
    Attach(g, new ButtonControl(T::kLearn, [&e] { return e.LearnLook(); }, [&e] { e.LearnClick(); }), "track",
           "Misst nur diese Spur (die das Fenster gerade zeigt), solange der Song läuft. Am Ende nochmal klicken. "
           "5 s nach dem Stoppen des Songs endet LEARN von selbst und bleibt aus.");
    // The click also passes the button's own rectangle to LearnAllClick, so both uses of
    // T::kLearnAll must change together if the button is moved.
    Attach(g,
           new ButtonControl(T::kLearnAll, [&e] { return e.LearnAllLook(); },
                             [&e] { e.LearnAllClick(T::kLearnAll, false); }),
           "track",
           "Misst alle Spuren mit Levrin, solange der Song läuft. Song von vorne abspielen, am Ende nochmal klicken. "
           "STOP ALL beendet jedes laufende LEARN, auch eins auf einer anderen Spur. Misst auch die PHASE-Gruppen "
           "(z. B. Drums) eine Minute lang; PHASE bleibt dabei aus, bis du es im Reiter PHASE einschaltest.");
    Attach(g, new ButtonControl(T::kStage, [&e] { return e.StageLook(false); }, [&e] { e.GainStageClick(); }), "track",
           "Setzt den Gain nur dieser Spur auf ihr Ziel (LUFS oder PEAK). Beendet jedes laufende LEARN.");
    Attach(g, new ButtonControl(T::kStageAll, [&e] { return e.StageLook(true); }, [&e] { e.GainStageAllClick(); }),
           "track",
           "Setzt den Gain aller Spuren auf ihr Ziel (LUFS oder PEAK). Gesperrte Spuren (Lock) bleiben unverändert. "
           "Beendet jedes laufende LEARN.");
    // The getter speaks in numbers, 1 for PEAK and 0 for LUFS, while the setter receives a bool
    // that is true for PEAK.
    Attach(g,
           new ModeSwitchControl(T::kModeBar, [&e] { return e.view.peakMode ? 1 : 0; }, [&e](bool peak) { e.PickTrackMode(peak); }),
           "track",
           "Woran GAIN STAGE diese Spur ausrichtet: PEAK = Spitzenpegel-Tabelle (Sample-Peak in dBFS, wie das "
           "Master-Meter ihn zeigt, Spur solo), LUFS = Lautheit. Die Quelle wählt den Standard: PEAK für Drums und "
           "Percussion, LUFS für alles andere. LEARN misst immer beides, nach dem Umschalten reicht GAIN STAGE.");
    // The target is read and written through callbacks and not through one bound parameter,
    // because there are two of them: kTargetLufs and kTargetPeak each have a slider of their own
    // in the fold panel.
    Attach(g,
           new FoldBarControl(T::kFoldBar, view, [&e] { return e.foldOpen; }, [&e] { e.FoldToggle(); },
                              [&e] { return e.TargetGet(); }, [&e](float v) { e.TargetSet(v); }, [&e] { e.TargetReset(); }),
           "track",
           "TARGET: nach oben oder unten ziehen (mit Shift fein), Mausrad oder Doppelklick zum Eintippen. PEAK: "
           "höchster Sample-Peak am Ausgang. Klick auf den Rest klappt Ziel, Peak-Grenze und Mute-Gruppe auf.");
    // 21-26: fader, its buttons, lock and pink mix.
    auto remoteLinked = [this](GsControl* c) {
        // Gives a control the editor's remote link, which is how a parameter-bound control can act
        // on the browsed track and not just on the instance that owns the window. On this page
        // each control with a parameter goes through here, and a new one should too. The result is
        // a plain GsControl*, so fields of the concrete class have to be set before or outside
        // this call.
        c->remoteParams = &remote;
        return c;
    };
    // The meter is handed over as a callback returning an address inside the view, so the fader
    // reads the current values and keeps no copy.
    remoteLinked(Attach(g, new FaderControl(T::kFader, kLevelPlane, false, [&e] { return &e.view.trackMeter; }), "track",
                        "Level Plane: Feinjustage über ±15 dB. Ziehen (mit Shift fein), Mausrad oder Doppelklick für "
                        "0 dB. Automatisierbar. Die dünne Linie links daneben zeigt den Ausgangspegel."));
    // The click callback is null because the bound parameter carries the change. The number given
    // to ToggleLook picks the look, 0 for mute, 1 for solo and 2 for bypass, and must match the
    // parameter at the end of the same call.
    remoteLinked(Attach(g, new ButtonControl(T::kMute, [&e] { return e.ToggleLook(0); }, nullptr, levrin::kMute), "track",
                        "Mute: schaltet diese Spur stumm."));
    remoteLinked(Attach(g, new ButtonControl(T::kSolo, [&e] { return e.ToggleLook(1); }, nullptr, levrin::kSolo), "track",
                        "Solo: Die anderen Spuren werden leise, Busse und Effekt-Returns bleiben. Gilt in allen "
                        "Fenstern und im Master gleich."));
    remoteLinked(Attach(g, new ButtonControl(T::kBypass, [&e] { return e.ToggleLook(2); }, nullptr, kBypassGainStaging),
                        "track",
                        "Bypass: Die Spur spielt ohne Gain Staging, so wie sie ursprünglich gepegelt war (ohne Applied "
                        "Gain, Fader, Pink-Trim, DCA, EQ und PHASE; die Latenz bleibt). Gilt auch im Master-Mixer."));
    // All three callbacks are null: unlike the MASTER and PHASE pills, this one has a parameter to
    // take its state from.
    remoteLinked(Attach(g, new PillControl(T::kLock, "LOCK", kLockAppliedGain, nullptr, nullptr, nullptr), "track",
                        "Sperrt den Applied Gain: LEARN und GAIN STAGE lassen diese Spur dann unverändert."));
    auto* pink = new BarSliderControl(T::kPinkMix, levrin::kPinkMix, Format("%.0f %%"), nullptr);
    // Set through the concrete pointer first, since remoteLinked returns only the base type.
    pink->look = 1;
    remoteLinked(Attach(g, pink, "track",
                        "Pink Mix: wie viel vom Pink-Noise-Trim des Masters diese Spur übernimmt. 100 % = voller Trim, "
                        "0 % = nur LUFS-Preset. Rechts steht der Trim in dB. Wirkt, sobald am Master TRIM ON an ist."));
    // 27-33: the fold panel.
    auto* panel = new FoldPanelControl(T::kFoldPanel, &view);
    // 340 wide and 206 high, ending at the same bottom edge, 364, as the phase picture, whose area
    // it covers completely. It is attached before the sliders and buttons of the fold so that they
    // are drawn on top of it.
    panel->SetTargetAndDrawRECTs(IRECT(20, 158, 360, 364));
    Attach(g, panel, "fold", nullptr);
    // This slider and the next one share the rectangle T::kTargetS. Their groups, foldLufs and
    // foldPpm, are what keeps them apart: only one may be visible at a time, or they would be
    // drawn over each other and compete for the mouse.
    remoteLinked(Attach(g, new BarSliderControl(T::kTargetS, kTargetLufs, Format("%.1f LUFS"), nullptr), "foldLufs",
                        "Ziel-Lautheit dieser Spur. Kommt aus dem Preset der Quelle und lässt sich hier anpassen. "
                        "Ziehen, Mausrad, Doppelklick zum Eintippen."));
    remoteLinked(Attach(g, new BarSliderControl(T::kTargetS, kTargetPeak, Format("%.1f dBFS"), nullptr), "foldPpm",
                        "Ziel-Spitzenpegel (Sample-Peak) am Master-Meter, wenn die Spur solo läuft. Kommt aus dem "
                        "Preset und lässt sich hier anpassen. Bei Gruppen (z. B. alle Gitarren zusammen) teilen sich "
                        "die Spuren den Wert."));
    remoteLinked(Attach(g, new BarSliderControl(T::kCeiling, kPeakCeiling, Format("%.1f dB"), nullptr), "fold",
                        "Peak-Grenze: GAIN STAGE hebt eine Spur höchstens so weit an, dass ihr gemessener Peak "
                        "darunter bleibt."));
    // Shows a measured value, so it has no parameter and no remote link; the editor supplies the
    // look and handles the click.
    Attach(g, new ButtonControl(T::kPeakBtn, [&e] { return e.PeakLook(); }, [&e] { e.PeakReset(); }), "fold",
           "Höchster Sample-Peak am Ausgang seit dem letzten Learn oder Gain Stage. Klick setzt ihn zurück. Rot = über "
           "der Peak-Grenze.");
    // "Off" takes place 0 so that the index in the list is the group number itself: entry 3 reads
    // "3" and matches view.muteGroup 3. With 16 groups the list has 17 entries. Putting anything
    // before "Off" would shift every group by one.
    std::vector<std::string> groups{"Off"};
    for (int i = 1; i <= 16; ++i) groups.push_back(std::to_string(i));
    Attach(g, new ComboControl(T::kGroupBox, groups, [&e] { return e.view.muteGroup; }, [&e](int i) { e.ChooseMuteGroup(i); }),
           "fold", "Mute-Gruppe dieser Spur. Alle Spuren einer Gruppe lassen sich gemeinsam stummschalten.");
    Attach(g, new ButtonControl(T::kGroupMute, [&e] { return e.MuteGroupLook(); }, [&e] { e.MuteGroupToggle(); }), "fold",
           "Schaltet alle Spuren dieser Mute-Gruppe stumm.");
    // 34-35: RESET.
    Attach(g, new ButtonControl(T::kReset, [&e] { return e.ResetLook(false); }, [&e] { e.ResetClick(); }), "track",
           "Nimmt GAIN STAGE für diese Spur zurück: Applied Gain 0 dB, kein Pink Trim. Fader, Quelle und Ziel bleiben.");
    Attach(g, new ButtonControl(T::kResetAll, [&e] { return e.ResetLook(true); }, [&e] { e.ResetAllClick(); }), "track",
           "Nimmt GAIN STAGE für alle Spuren zurück (Applied Gain 0 dB). Gesperrte Spuren (Lock) bleiben, Fader, "
           "Quellen und Ziele auch.");
}

// Builds the EQ page and also the undo and redo buttons of the track page. The graph is attached
// before the band panel and the UNMASK menu, so both are drawn above it.
void Editor::CreateEqControls(IGraphics& g) {
    namespace E = ui::eqv;
    Editor& e = *this;
    Attach(g, new UnmaskButtonControl(E::kUnmask, view, [&e] { return e.unmaskMenuOpen; }, [&e] { e.ToggleUnmaskMenu(); }),
           "eq",
           "UNMASK: stellt diese Spur oder eine Spur in ihrem Weg frei. Die andere wird per Sidechain im gemeinsamen "
           "Bereich leicht abgesenkt, nur solange die freigestellte Spur dort spielt. Die Punkte lassen sich danach "
           "verschieben.");
    Attach(g, new ShrinkControl(E::kShrink, [&e] { e.SetEqView(false); }), "eq", "Zurück zur Spur");
    const char* undoText =
        "UNDO: nimmt die letzte Änderung dieser Spur zurück (Fader, Ziel, GAIN STAGE, RESET, LEARN, EQ).";
    const char* redoText = "REDO: stellt die zurückgenommene Änderung wieder her.";
    // Each button exists twice, once per page, with the same callbacks and text and only the place
    // and group differing. The rectangle and its group stay in one pair so that they cannot drift
    // apart.
    const std::pair<ui::Rect, const char*> undoPlaces[2] = {{E::kUndo, "eq"}, {ui::track::kUndo, "track"}};
    const std::pair<ui::Rect, const char*> redoPlaces[2] = {{E::kRedo, "eq"}, {ui::track::kRedo, "track"}};
    for (int i = 0; i < 2; ++i) {
        // The flag is false for undo and true for redo in all three places. The callbacks capture
        // only the editor; the arrays and i are gone by the time a click arrives and must not be
        // captured by reference.
        Attach(g, new UndoControl(undoPlaces[i].first, false, [&e] { return e.CanStep(false); }, [&e] { e.UndoStep(false); }),
               undoPlaces[i].second, undoText);
        Attach(g, new UndoControl(redoPlaces[i].first, true, [&e] { return e.CanStep(true); }, [&e] { e.UndoStep(true); }),
               redoPlaces[i].second, redoText);
    }
    Attach(g,
           new FuncLineSliderControl(E::kAmount, [&e] { return e.view.eq.state.amount; }, [&e](float v) { e.SetEqAmount(v); },
                                     1.0f),
           "eq",
           "AMOUNT: wie stark der ganze EQ wirkt, feste Werte und Dynamik zusammen. 100 % = wie eingestellt, 50 % = "
           "halb so viel, 0 % = aus.");
    // The look is fixed and captures nothing, so the label stays the same whether or not there are
    // dynamic bands to freeze.
    Attach(g,
           new ButtonControl(
               E::kFreeze,
               [] {
                   ButtonControl::Look l;
                   l.label = "FREEZE";
                   return l;
               },
               [&e] { e.FreezeClick(); }),
           "eq",
           "FREEZE: macht aus jedem dynamischen Band ein festes mit seiner typischen Absenkung. Kein Sidechain mehr "
           "nötig.");
    Attach(g, new PhaseControl(E::kPhase, &view, [&e](int mode) { e.SetEqMode(mode); }), "eq",
           "Phase: Zero Latency (Standard), Minimum Phase (genauer in den Höhen, 31 Samples) oder Linear Phase (ohne "
           "Phasendrehung, 3072 Samples). Die DAW gleicht die Latenz aus.");
    // The pointer is kept for later use by the editor, but IGraphics owns the graph; eqGraph
    // dangles once the controls are removed. Graph and band panel are both built with the editor's
    // edit state, which holds the selected point.
    eqGraph = Attach(g, new EqGraphControl(ui::eqv::kGraph, view, edit), "eq",
                     "Doppelklick: Punkt setzen/löschen. Rechtsklick: dynamisch. Am Ring ziehen: dynamische Absenkung.");
    // The slot comes from a callback because the edited track can change while the panel exists,
    // for instance through OpenEqFromMaster.
    Attach(g, new EqBandPanelControl(E::kPanel, view, edit, engine.Registry(), [&e] { return e.EditedSlot(); }), "eqPanel",
           nullptr);
    Attach(g,
           new UnmaskMenuControl(
               view,
               [&e] {
                   // Clears the flag before the groups are updated. In the other order the update
                   // would still find the menu marked as open.
                   e.unmaskMenuOpen = false;
                   e.UpdateGroups();
               },
               [&e](const ui::UnmaskItem& item) { e.EqUnmask(item); }),
           "eqMenu", nullptr);
}

// Meant to run once per window, since a second call would attach a second set of controls. The
// order matters: later controls are drawn above earlier ones and are found first by the mouse, so
// the EQ page lies over the track and master pages wherever both are visible.
void Editor::CreatePageControls(IGraphics& g) {
    CreateTrackControls(g);
    CreateMasterControls(g);
    CreateEqControls(g);
}

}  // namespace levrin

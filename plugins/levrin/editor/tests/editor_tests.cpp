// KV Levrin's editor inside the plug-in: several instances in one test-host process, their
// windows opened headless, input through the headless driver, time from an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Levrin.h"
#include "bands.h"
#include "editor_host.h"
#include "eq_graph.h"
#include "mixer.h"
#include "ui/layout.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/apphost/build_date.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using levrin_test::Band;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

using levrin_test::Plugin;
using LevrinEditor = levrin_test::EditorHost;

// A control on a parameter of whatever instance the window shows.
class ProbeControl : public levrin::GsControl {
public:
    using GsControl::GsControl;
    // Draws nothing: the tests use a probe for the parameter value it reads and for whether its
    // group hides it.
    void Draw(IGraphics&) override {}
};

}  // namespace

// The mode changes while the window is open, so the new size shows up as a resize request to the
// host. The test therefore reads the latest request in the instance's report instead of the view's
// own size, which it checks just once, after opening.
TEST_F(LevrinEditor, MasterModeGrowsTheWindowToTheStoredMasterSizeAndBack) {
    Plugin& p = make("Mix");
    ASSERT_TRUE(p.open());
    tick(2);
    EXPECT_EQ(p.width(), 380);
    EXPECT_EQ(p.height(), 724);
    setMaster(p, true);
    tick(3);
    // Fatal, because back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(p.inst->report().resizeRequests.empty());
    EXPECT_EQ(p.inst->report().resizeRequests.back().width, 760);
    EXPECT_EQ(p.inst->report().resizeRequests.back().height, 844);
    EXPECT_TRUE(p.editor().masterMode);
    EXPECT_EQ(p.editor().FrameKind(), 1);
    setMaster(p, false);
    tick(3);
    EXPECT_EQ(p.inst->report().resizeRequests.back().width, 380);
    EXPECT_EQ(p.inst->report().resizeRequests.back().height, 724);
    EXPECT_EQ(p.editor().FrameKind(), 0);
}

// The instance lives on while its view is closed and opened again, so the size has to come from
// state kept outside the view. Each side has its own lower limit: 700 x 700 comes back as 760 x
// 740.
TEST_F(LevrinEditor, AMasterWindowReopensAtTheSizeItWasLeftAtButNeverBelowTheMinimum) {
    Plugin& p = make("Mix");
    setMaster(p, true);
    tick(2);
    struct Case {
        int w, h;          // what the window is resized to while open
        int openW, openH;  // what the next window opens at
    } cases[] = {{1200, 900, 1200, 900}, {700, 700, 760, 740}};
    for (const Case& c : cases) {
        ASSERT_TRUE(p.open());
        tick();
        IGraphics* g = p.graphics();
        ASSERT_TRUE(g);
        // 1200 x 900 meets both limits and goes through the real resize path. 700 x 700 is written
        // straight into the engine. That second round begins with the window at the 1200 x 900
        // left by the first, so getting 760 x 740 afterwards also shows that closing does not
        // write the live size over the stored one.
        if (c.w >= 760 && c.h >= 740) {
            g->Resize(c.w, c.h, 1);
        } else {
            // A stored size below the limits, as an older session may hold.
            p.engine().masterW = c.w;
            p.engine().masterH = c.h;
        }
        p.view.reset();
        tick();
        ASSERT_TRUE(p.open());
        EXPECT_EQ(p.width(), c.openW) << c.w;
        EXPECT_EQ(p.height(), c.openH) << c.w;
        p.view.reset();
    }
}

// Browsing means that the window of one instance shows another's track: trackSlot holds the other
// slot, and -1 stands for the own one. Both rounds start from a fresh pair, one losing the other
// instance and one turning it into the master.
TEST_F(LevrinEditor, ABrowsedTrackThatVanishesOrBecomesTheMasterDropsBackOnTheNextTick) {
    for (const bool vanish : {true, false}) {
        Plugin& own = make("Keys");
        Plugin& other = make("Pad");
        ASSERT_TRUE(own.open());
        tick();
        own.editor().trackSlot = other.engine().Slot();
        tick();
        EXPECT_EQ(own.plug->GetView().shownSlot, other.engine().Slot());
        EXPECT_TRUE(own.plug->GetView().track.remote);
        if (vanish) {
            // The view goes before its instance. pop_back() then removes the right entry because
            // `other` was made last; after it the reference dangles, so the rest of the round
            // touches `own` alone.
            other.view.reset();
            other.inst.reset();
            plugins.pop_back();
        } else {
            setMaster(other, true);
        }
        tick();
        EXPECT_EQ(own.editor().trackSlot, -1) << vanish;
        EXPECT_EQ(own.plug->GetView().shownSlot, own.engine().Slot()) << vanish;
        // Empties the host for the next round, again with the views closed before the instances
        // are destroyed.
        for (auto& p : plugins) p->view.reset();
        plugins.clear();
    }
}

// Follows one value through three places: the override that the browsing window shows at once, the
// request waiting in the shared registry, and the parameter of the instance that owns the track.
// The browsing instance's own parameter must stay at 0 throughout, which the last line checks.
TEST_F(LevrinEditor, AFaderMovedForAnotherInstanceShowsAtOnceAndFollowsItsOwnerHalfASecondLater) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    ASSERT_TRUE(own.open());
    tick();
    own.editor().trackSlot = other.engine().Slot();
    tick();
    auto* fader = new ProbeControl({24, 416, 88, 206}, levrin::kLevelPlane);
    // Binds the probe to the browsed track: what it reads and commits now goes through the
    // editor's remote parameters and not through the parameters of `own`.
    fader->remoteParams = &own.editor().remote;
    own.graphics()->AttachControl(fader);
    ASSERT_TRUE(own.editor().remote.active());
    const int slot = other.engine().Slot();
    auto& reg = other.engine().Registry();
    fader->Commit(levrin::ParamToNorm(levrin::kLevelPlane, 5));
    EXPECT_NEAR(fader->Plain(), 5.0, 1e-5);
    // Before any tick the 5 dB exist just as a request in the owner's slot, while the owner's
    // parameter still reads 0.
    EXPECT_NEAR(reg.slots[size_t(slot)].requestValues[levrin::kLevelPlane].load(), 5.0, 1e-5);
    EXPECT_DOUBLE_EQ(other.plug->ParamValue(levrin::kLevelPlane), 0.0);
    tick();  // the owner's engine tick applies the request
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 5.0, 1e-5);
    // Beyond the owner's range: shown at once as asked, applied as +15 dB.
    own.editor().remote.request(levrin::kLevelPlane, 16.0);
    EXPECT_DOUBLE_EQ(fader->Plain(), 16.0);
    tick();
    other.process();
    tick();
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 15.0, 1e-5);
    EXPECT_DOUBLE_EQ(fader->Plain(), 16.0);  // still the override
    // The two ticks since the request add up to 0.22 s, so the override still holds. This step and
    // the next tick add 0.51 s, 0.73 s in total, which is past the half second, and the fader
    // falls back to the owner's 15.
    now += 0.4;
    tick();
    EXPECT_NEAR(fader->Plain(), 15.0, 1e-5);
    EXPECT_DOUBLE_EQ(own.plug->ParamValue(levrin::kLevelPlane), 0.0);
}

// Parameters 0 to 19 get both a local override and a registry request, 20 to 31 get the request
// alone, and 32 and -1 get neither. The cases sit on both sides of these borders. No tick runs
// between a request and its check, so the mask is read just as the request left it.
TEST_F(LevrinEditor, RemoteRequestsReachTheRegistryOnlyForParametersItCarries) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    own.editor().trackSlot = other.engine().Slot();
    levrin::SessionRegistry::Slot& s = other.engine().Registry().slots[size_t(other.engine().Slot())];
    s.requestMask = 0;
    struct Case {
        int param;
        bool override;
        bool registry;
    } cases[] = {{0, true, true}, {19, true, true}, {20, false, true}, {31, false, true}, {32, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        // Both traces are cleared per case, otherwise a mark left by the previous parameter would
        // pass for one made by this request.
        own.editor().overrideUntil.fill(0);
        s.requestMask = 0;
        own.editor().remote.request(c.param, 1.0);
        // The range check has to come first in the chain: it keeps -1 and values from 20 up from
        // being used as an index into overrideUntil.
        const bool overridden = c.param >= 0 && c.param < 20 && own.editor().overrideUntil[size_t(c.param)] > now;
        EXPECT_EQ(overridden, c.override) << c.param;
        EXPECT_EQ(s.requestMask.load() != 0, c.registry) << c.param;
    }
}

// A probe is attached to each named group, and its hidden flag then tells whether the editor shows
// that group in a given state.
TEST_F(LevrinEditor, GroupsFollowThePageTheTabAndPeakMode) {
    Plugin& p = make("Keys");
    // The order matters: a position here is the same position in a case's `shown` string.
    // "110010100", for example, reads as track, trackEq, fold and foldPpm shown and the other five
    // hidden.
    const char* groups[] = {"track", "trackEq", "trackSession", "trackPhase", "fold", "foldLufs", "foldPpm", "master", "eq"};
    std::vector<ProbeControl*> probes;
    // Has to be set before open(), as the probes are attached to the graphics of the window being
    // built. It captures `groups` and `probes` by reference, so both must outlive its calls.
    p.editor().createPageControls = [&](levrin::Editor&, IGraphics& g) {
        for (const char* group : groups) {
            auto* c = new ProbeControl({0, 0, 10, 10});
            g.AttachControl(c, -1, group);
            probes.push_back(c);
        }
    };
    ASSERT_TRUE(p.open());
    tick();
    struct Case {
        const char* what;
        int tab;
        bool fold, peak, eqPage, master;
        const char* shown;  // one letter per group above: 1 shown, 0 hidden
    } cases[] = {
        {"EQ tab", 0, false, false, false, false, "110000000"},
        {"SESSION tab", 1, false, false, false, false, "101000000"},
        {"PHASE tab", 2, false, false, false, false, "100100000"},
        {"fold open in LUFS mode", 0, true, false, false, false, "110011000"},
        {"fold open in peak mode", 0, true, true, false, false, "110010100"},
        {"EQ page", 0, false, false, true, false, "000000001"},
        {"MASTER page", 0, false, false, false, true, "000000010"},
    };
    for (const Case& c : cases) {
        p.engine().trackTab = c.tab;
        p.editor().foldOpen = c.fold;
        p.editor().eqView = c.eqPage;
        // setMaster() renders a block right after this, so the peak mode and the master mode go
        // through together.
        p.inst->setParam(levrin::kPeakMode, c.peak ? 1.0 : 0.0);
        setMaster(p, c.master);
        tick(2);
        // Applies the visibility for the state set above, so that the probes can be read straight
        // away.
        p.editor().UpdateGroups();
        for (size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(!probes[i]->IsHidden(), c.shown[i] == '1') << c.what << ": " << groups[i];
        // Returns to the plain track page, so the next case does not inherit the EQ or MASTER page
        // from this one.
        p.editor().eqView = false;
        setMaster(p, false);
        tick(2);
    }
}

// The overlay state and the card's hidden flag are checked as a pair at each step, since the click
// has to change both. The closing click lands far from the word mark, at (40, 40), to show that
// the place does not matter.
TEST_F(LevrinEditor, TheWordMarkOpensTheAboutCardAndAnyClickClosesIt) {
    // Built on the 3rd: the compiler writes two blanks before a day below the 10th.
    const kv::apphost::CompilerDateOverride built("Feb  3 2031");
    Plugin& p = make("Keys");
    ASSERT_TRUE(p.open());
    tick();
    kv::gfx::HeadlessWindow* win = p.window();
    ASSERT_TRUE(win);
    ASSERT_TRUE(p.editor().aboutCard);
    EXPECT_TRUE(p.editor().aboutCard->IsHidden());
    win->click(190, 700);  // the footer's word mark on the track page
    EXPECT_EQ(p.editor().overlay, levrin::Editor::Overlay::About);
    EXPECT_FALSE(p.editor().aboutCard->IsHidden());
    // One blank between month and day, as every About card of the suite shows the date.
    EXPECT_EQ(p.editor().about.build, "Feb 3 2031");
    win->click(40, 40);
    EXPECT_EQ(p.editor().overlay, levrin::Editor::Overlay::None);
    EXPECT_TRUE(p.editor().aboutCard->IsHidden());
}

namespace {

// One row of the hover table: a point in the window, the page state to set before the mouse moves
// there, and the whole text expected. The same point can appear in several rows, because the state
// decides which control lies under it.
struct HoverCase {
    const char* what;
    float x, y;
    int tab;
    bool fold, peak;
    const char* text;  // "" for a control without one
};

}  // namespace

// Walks the mouse over the track page and compares whole strings, so a changed wording in the
// editor needs the same change here. Rows that expect "" prove that a control stays silent and
// does not let the text of a hidden neighbour through.
TEST_F(LevrinEditor, EachTrackPageControlShowsExactlyItsHoverText) {
    Plugin& p = make("Keys");
    ASSERT_TRUE(p.open());
    tick();
    IGraphics* g = p.graphics();
    kv::gfx::HeadlessWindow* win = p.window();
    ASSERT_TRUE(g && win);
    // The tooltip delay is measured on the graphics' own clock, which is separate from the one
    // make() gave the plug-in. Tying it to `now` and setting the delay to 0 lets a tiny step of
    // time bring up the text.
    g->SetClock([this] { return now; });
    g->SetTooltipDelay(0);
    // State picks the control: (190, 312) is the EQ picture, the SESSION list or the phase summary
    // depending on the tab, and (190, 197) with the fold open is the LUFS or the peak target
    // depending on the mode.
    const HoverCase cases[] = {
        {"MASTER pill", 314, 64, 0, false, false,
         "Macht diese Instanz zum Master auf dem Summenbus. Ist schon ein anderer Kanal der Master (grau), öffnet ein "
         "Klick ihn hier im Fenster."},
        {"Source", 87, 103, 0, false, false,
         "Quelle der Spur. Wird beim Einfügen automatisch aus dem Kanalnamen erkannt, sonst hier auswählen."},
        {"DETECT TRACK", 209, 103, 0, false, false,
         "Erkennt die Quelle dieser Spur (die das Fenster gerade zeigt) noch einmal aus dem Kanalnamen, auch wenn dort "
         "schon eine Quelle steht. Verrät der Name nichts, bleibt die Quelle."},
        {"DETECT ALL", 311, 103, 0, false, false,
         "Erkennt bei allen Spuren mit Levrin die Quelle noch einmal aus dem Kanalnamen, auch wenn dort schon eine "
         "Quelle steht (z. B. nachdem alle Instanzen auf einmal eingefügt wurden und überall Kick steht). Der Master "
         "und Spuren mit LOCK bleiben, ebenso Spuren, deren Name nichts verrät. Danach zeigt der Knopf kurz, wie viele "
         "Spuren sich geändert haben."},
        {"tabs", 190, 249, 0, false, false,
         "EQ: der UNMASK-EQ dieser Spur, klein. PHASE: Mikros derselben Quelle zeitlich ausrichten. SESSION: alle "
         "Spuren mit Levrin."},
        {"EQ picture", 190, 312, 0, false, false,
         "Der EQ dieser Spur. Klick öffnet ihn groß: Punkte setzen, UNMASK, Dynamik."},
        {"SESSION list", 190, 312, 1, false, false, ""},
        {"phase summary", 190, 312, 2, false, false, ""},
        {"previous", 31, 64, 0, false, false,
         "Zur vorherigen / nächsten Spur mit Levrin, ohne das Fenster zu wechseln. Quelle, Ziel, Fader, Mute und Lock "
         "gelten dann für diese Spur (Name in Orange). Klick auf die eigene Zeile in der Liste führt zurück."},
        {"next", 57, 64, 0, false, false,
         "Zur vorherigen / nächsten Spur mit Levrin, ohne das Fenster zu wechseln. Quelle, Ziel, Fader, Mute und Lock "
         "gelten dann für diese Spur (Name in Orange). Klick auf die eigene Zeile in der Liste führt zurück."},
        {"LEARN", 60, 202, 0, false, false,
         "Misst nur diese Spur (die das Fenster gerade zeigt), solange der Song läuft. Am Ende nochmal klicken. 5 s "
         "nach dem Stoppen des Songs endet LEARN von selbst und bleibt aus."},
        {"LEARN ALL", 144, 202, 0, false, false,
         "Misst alle Spuren mit Levrin, solange der Song läuft. Song von vorne abspielen, am Ende nochmal klicken. STOP "
         "ALL beendet jedes laufende LEARN, auch eins auf einer anderen Spur. Misst auch die PHASE-Gruppen (z. B. "
         "Drums) eine Minute lang; PHASE bleibt dabei aus, bis du es im Reiter PHASE einschaltest."},
        {"GAIN STAGE", 236, 202, 0, false, false,
         "Setzt den Gain nur dieser Spur auf ihr Ziel (LUFS oder PEAK). Beendet jedes laufende LEARN."},
        {"GAIN STAGE ALL", 320, 202, 0, false, false,
         "Setzt den Gain aller Spuren auf ihr Ziel (LUFS oder PEAK). Gesperrte Spuren (Lock) bleiben unverändert. "
         "Beendet jedes laufende LEARN."},
        {"PEAK / LUFS", 66, 139, 0, false, false,
         "Woran GAIN STAGE diese Spur ausrichtet: PEAK = Spitzenpegel-Tabelle (Sample-Peak in dBFS, wie das "
         "Master-Meter ihn zeigt, Spur solo), LUFS = Lautheit. Die Quelle wählt den Standard: PEAK für Drums und "
         "Percussion, LUFS für alles andere. LEARN misst immer beides, nach dem Umschalten reicht GAIN STAGE."},
        {"fold bar", 239, 139, 0, false, false,
         "TARGET: nach oben oder unten ziehen (mit Shift fein), Mausrad oder Doppelklick zum Eintippen. PEAK: höchster "
         "Sample-Peak am Ausgang. Klick auf den Rest klappt Ziel, Peak-Grenze und Mute-Gruppe auf."},
        {"Level Plane", 68, 519, 0, false, false,
         "Level Plane: Feinjustage über ±15 dB. Ziehen (mit Shift fein), Mausrad oder Doppelklick für 0 dB. "
         "Automatisierbar. Die dünne Linie links daneben zeigt den Ausgangspegel."},
        {"M", 45, 643, 0, false, false, "Mute: schaltet diese Spur stumm."},
        {"S", 73, 643, 0, false, false,
         "Solo: Die anderen Spuren werden leise, Busse und Effekt-Returns bleiben. Gilt in allen Fenstern und im Master "
         "gleich."},
        {"BYPASS", 117, 643, 0, false, false,
         "Bypass: Die Spur spielt ohne Gain Staging, so wie sie ursprünglich gepegelt war (ohne Applied Gain, Fader, "
         "Pink-Trim, DCA, EQ und PHASE; die Latenz bleibt). Gilt auch im Master-Mixer."},
        {"LOCK", 320, 643, 0, false, false,
         "Sperrt den Applied Gain: LEARN und GAIN STAGE lassen diese Spur dann unverändert."},
        {"Pink Mix", 266, 568, 0, false, false,
         "Pink Mix: wie viel vom Pink-Noise-Trim des Masters diese Spur übernimmt. 100 % = voller Trim, 0 % = nur "
         "LUFS-Preset. Rechts steht der Trim in dB. Wirkt, sobald am Master TRIM ON an ist."},
        {"fold panel", 300, 345, 0, true, false, ""},
        {"LUFS target", 190, 197, 0, true, false,
         "Ziel-Lautheit dieser Spur. Kommt aus dem Preset der Quelle und lässt sich hier anpassen. Ziehen, Mausrad, "
         "Doppelklick zum Eintippen."},
        {"peak target", 190, 197, 0, true, true,
         "Ziel-Spitzenpegel (Sample-Peak) am Master-Meter, wenn die Spur solo läuft. Kommt aus dem Preset und lässt "
         "sich hier anpassen. Bei Gruppen (z. B. alle Gitarren zusammen) teilen sich die Spuren den Wert."},
        {"peak ceiling", 130, 249, 0, true, false,
         "Peak-Grenze: GAIN STAGE hebt eine Spur höchstens so weit an, dass ihr gemessener Peak darunter bleibt."},
        {"PEAK", 292, 249, 0, true, false,
         "Höchster Sample-Peak am Ausgang seit dem letzten Learn oder Gain Stage. Klick setzt ihn zurück. Rot = über "
         "der Peak-Grenze."},
        {"mute group", 64, 302, 0, true, false,
         "Mute-Gruppe dieser Spur. Alle Spuren einer Gruppe lassen sich gemeinsam stummschalten."},
        {"MUTE GRP", 150, 302, 0, true, false, "Schaltet alle Spuren dieser Mute-Gruppe stumm."},
        {"RESET", 270, 609, 0, false, false,
         "Nimmt GAIN STAGE für diese Spur zurück: Applied Gain 0 dB, kein Pink Trim. Fader, Quelle und Ziel bleiben."},
        {"RESET ALL", 330, 609, 0, false, false,
         "Nimmt GAIN STAGE für alle Spuren zurück (Applied Gain 0 dB). Gesperrte Spuren (Lock) bleiben, Fader, Quellen "
         "und Ziele auch."},
    };
    for (const HoverCase& c : cases) {
        p.engine().trackTab = c.tab;
        p.editor().foldOpen = c.fold;
        p.inst->setParam(levrin::kPeakMode, c.peak ? 1.0 : 0.0);
        tick(2);
        p.editor().UpdateGroups();
        // Parks the mouse in the corner first, so that the next move enters the control anew.
        // Neighbouring rows can share a point, such as the two targets at (190, 197), and without
        // leaving it the mouse would not have moved at all.
        win->mouseMove(5, 5);
        win->mouseMove(c.x, c.y);
        now += 0.01;
        win->tick();
        EXPECT_EQ(win->tooltip(), std::string(c.text)) << c.what;
    }
}

// The second instance is needed although its reference is dropped: a phase group takes more than
// one track, and without the group the tab has no buttons to hover over.
TEST_F(LevrinEditor, ThePhaseTabsButtonsShowTheirHoverTextsOnceASourceHasAGroup) {
    Plugin& p = make("Kick In");
    make("Kick Out");
    ASSERT_TRUE(p.open());
    tick(3);
    IGraphics* g = p.graphics();
    kv::gfx::HeadlessWindow* win = p.window();
    g->SetClock([this] { return now; });
    g->SetTooltipDelay(0);
    p.engine().trackTab = 2;
    tick(2);
    p.editor().UpdateGroups();
    // Stops the test here if the group did not form, so that a failure names the cause and not
    // four missing tooltips.
    ASSERT_NE(p.plug->GetView().phase.state, 0) << "Kick In and Kick Out form a phase group";
    struct Case {
        float x, y;
        const char* start;
    } cases[] = {{87, 303, "Song abspielen und LEARN drücken"},
                 {334, 303, "Polarität dieser Spur umdrehen (orange = gedreht)."},
                 {74, 343, "Ausrichtung ein / aus (A/B)"},
                 {182, 343, "Frequenzabhängige Phase dazu"}};
    for (const Case& c : cases) {
        win->mouseMove(5, 5);
        win->mouseMove(c.x, c.y);
        now += 0.01;
        win->tick();
        // rfind with position 0 can match at the very start alone, so this is a prefix test:
        // anything may follow the expected words. On a mismatch it returns npos, and the message
        // prints the tooltip that was found.
        EXPECT_EQ(win->tooltip().rfind(c.start, 0), 0u) << c.start << " / " << win->tooltip();
    }
}

// Clicks the places where controls of a hidden group would be, using the same points as the hover
// table, and checks that none of their effects happen. There are two stages: the closed fold panel
// on the track page, then the whole track page behind the EQ page.
TEST_F(LevrinEditor, ControlsOfAHiddenPageTakeNoClick) {
    Plugin& p = make("Keys");
    make("Pad");
    ASSERT_TRUE(p.open());
    tick();
    kv::gfx::HeadlessWindow* win = p.window();
    auto& reg = p.engine().Registry();
    const int slot = p.engine().Slot();
    // The SESSION tab's rows under the EQ picture, and the fold panel's buttons while it is closed.
    p.engine().trackTab = 0;
    // Makes the hidden flags match the tab before the first click, without waiting for a tick.
    p.editor().UpdateGroups();
    win->click(292, 249);  // PEAK (fold closed): lands on the tab row
    win->click(150, 302);  // MUTE GRP: lands on the EQ picture, which opens the EQ page
    EXPECT_EQ(p.editor().trackSlot, -1);
    EXPECT_FALSE(reg.muteGroupMuted[0].load());
    // Fatal, because the second half means nothing unless the EQ page really covers the track
    // page.
    ASSERT_TRUE(p.editor().eqView);
    tick();
    // On the EQ page every track page control is hidden: LEARN, M and RESET ALL do nothing.
    reg.slots[size_t(slot)].appliedGainDb = 4;
    win->click(60, 202);
    win->click(45, 643);
    win->click(330, 609);
    EXPECT_FALSE(reg.slots[size_t(slot)].learning.load());
    EXPECT_EQ(p.plug->ParamValue(levrin::kMute), 0.0);
    EXPECT_EQ(reg.slots[size_t(slot)].appliedGainDb.load(), 4.0f);
}

// Up to the first four silent tracks are named and the rest are counted: two tracks give two
// names, six give four names and "2 weitere". The hint must also go away by itself, which the
// injected clock checks without waiting.
TEST_F(LevrinEditor, StopAllNamesTheTracksThatHeardNothingForEightSeconds) {
    struct Case {
        int silent;
        const char* text;
    } cases[] = {
        {2, "Bei 2 Spuren wurde nichts gemessen: \"Track 1\", \"Track 2\". GAIN STAGE lässt ihren Gain unverändert."},
        {6, "Bei 6 Spuren wurde nichts gemessen: \"Track 1\", \"Track 2\", \"Track 3\", \"Track 4\" und 2 weitere. GAIN "
            "STAGE lässt ihren Gain unverändert."},
    };
    for (const Case& c : cases) {
        // Pointers into the fixture's list. They stay good while more instances are made, and end
        // with plugins.clear() at the bottom of the round.
        std::vector<Plugin*> ps;
        for (int i = 0; i < c.silent; ++i) ps.push_back(&make("Track " + std::to_string(i + 1)));
        // A locked track is never named, though it heard nothing either.
        Plugin& locked = make("Locked");
        locked.inst->setParam(levrin::kLockAppliedGain, 1.0);
        locked.process();
        Plugin& p = *ps[0];
        ASSERT_TRUE(p.open());
        tick(2);
        kv::gfx::HeadlessWindow* win = p.window();
        win->click(144, 202);  // LEARN ALL
        EXPECT_TRUE(p.engine().Registry().learnAll.load());
        // process() renders a block of zeros, so the tracks do run during LEARN ALL but hear
        // nothing that could be measured.
        for (Plugin* q : ps) q->process();
        tick();
        EXPECT_EQ(p.editor().LearnAllLook().label, "STOP ALL");
        win->click(144, 202);  // STOP ALL
        ASSERT_TRUE(p.editor().hint);
        EXPECT_FALSE(p.editor().hint->IsHidden()) << c.silent;
        EXPECT_EQ(p.editor().hint->text, c.text);
        // 7.8 s plus the tick's 0.11 s make 7.91 s, just short of the limit. The following 0.3 s
        // and another tick bring it to 8.32 s, just past it.
        now += 7.8;
        tick();
        EXPECT_FALSE(p.editor().hint->IsHidden()) << "still shown before 8 s";
        now += 0.3;
        tick();
        EXPECT_TRUE(p.editor().hint->IsHidden()) << "gone after 8 s";
        // LEARN ALL reaches the other instances in the host, so leftovers from this round would be
        // counted among the silent tracks of the next.
        for (auto& q : plugins) q->view.reset();
        plugins.clear();
    }
}

// One button starts and stops LEARN, and its label is read right after the click, before any tick.
// The hint's anchor is checked as well as its text, since this message belongs to the single-track
// button.
TEST_F(LevrinEditor, ASingleTrackLearnThatHeardNothingSaysSoAtItsChip) {
    Plugin& p = make("Bass DI");
    ASSERT_TRUE(p.open());
    tick();
    kv::gfx::HeadlessWindow* win = p.window();
    EXPECT_EQ(p.editor().LearnLook().label, "TRACK");
    win->click(60, 202);
    EXPECT_EQ(p.editor().LearnLook().label, "STOP");
    tick();
    EXPECT_FALSE(p.engine().Registry().learnAll.load()) << "a single-track LEARN leaves the learn flag";
    // The one block rendered while LEARN runs is silent, which is what leads to the message after
    // the second click.
    p.process();
    win->click(60, 202);
    EXPECT_EQ(p.editor().hint->text,
              "Nichts gemessen: Die Spur hat beim LEARN kein Signal bekommen. GAIN STAGE lässt ihren Gain unverändert.");
    EXPECT_EQ(p.editor().hint->anchor.x, 20);
}

// Five tracks get measurements and a single click on GAIN STAGE ALL; what differs between them is
// why a gain is or is not applied. Locked, master and roleless tracks must stay at 0 dB, the plain
// one must reach its target, and the loud one must stop at its peak ceiling.
TEST_F(LevrinEditor, GainStageAllSkipsLockedMasterAndRolelessTracksAndHoldsBackAtTheCeiling) {
    Plugin& plain = make("Bass DI");
    Plugin& locked = make("Bass Amp");
    Plugin& master = make("Mix Bus");
    Plugin& roleless = make("zzqx");
    Plugin& loud = make("Lead Vocal");
    // The roles are set explicitly, so the result does not hang on what the track names would be
    // recognised as.
    for (Plugin* q : {&plain, &locked, &master, &loud}) q->engine().ApplyRoleDefaults(12);
    roleless.engine().ApplyRoleDefaults(0);
    locked.inst->setParam(levrin::kLockAppliedGain, 1.0);
    setMaster(master, true);
    tick(3);
    auto& reg = plain.engine().Registry();
    // The skipped tracks get valid measurements too. Their gain of 0 can then come only from being
    // skipped, not from having nothing to work with.
    for (Plugin* q : {&plain, &locked, &master, &roleless, &loud}) {
        q->inst->setParam(levrin::kPeakMode, 0.0);
        q->process();
        auto& s = reg.slots[size_t(q->engine().Slot())];
        s.measuredLufs = -35;
        s.measuredPeakDb = -20;
        s.appliedGainDb = 0;
    }
    // With a measured peak of -3 dB, the gain that brings the peak up to the ceiling is the
    // ceiling plus 3. The loudness of -45 asks for more than that, so the ceiling decides and the
    // track is marked as held back.
    reg.slots[size_t(loud.engine().Slot())].measuredPeakDb = -3;
    reg.slots[size_t(loud.engine().Slot())].measuredLufs = -45;  // wants far more than the ceiling allows
    ASSERT_TRUE(plain.open());
    tick();
    plain.window()->click(320, 202);
    auto gain = [&](Plugin& q) { return reg.slots[size_t(q.engine().Slot())].appliedGainDb.load(); };
    const auto& plainSlot = reg.slots[size_t(plain.engine().Slot())];
    // The gain is the target less the group's split, minus the measured -35, hence the + 35. A
    // target of -20 with a split of 0, for instance, would need 15 dB.
    EXPECT_NEAR(gain(plain), plainSlot.targetLufs.load() - reg.groupSplitDb(plainSlot.role.load(), false) + 35, 1e-4);
    EXPECT_EQ(gain(locked), 0.0f);
    EXPECT_EQ(gain(master), 0.0f);
    EXPECT_EQ(gain(roleless), 0.0f);
    const auto& loudSlot = reg.slots[size_t(loud.engine().Slot())];
    EXPECT_NEAR(gain(loud), loudSlot.peakCeilingDb.load() + 3, 1e-4);
    EXPECT_TRUE(loudSlot.heldBack.load());
    EXPECT_FALSE(plainSlot.heldBack.load());
}

// The reset covers the applied gain, the pink trim, their flags and the held peak, while the fader
// is the user's and must survive. The lock protects a track against RESET ALL but not against the
// RESET of the track being shown.
TEST_F(LevrinEditor, ResetTakesBackOnlyTheGainStageAndResetAllSparesLockedTracks) {
    Plugin& own = make("Keys");
    Plugin& locked = make("Pad");
    locked.inst->setParam(levrin::kLockAppliedGain, 1.0);
    locked.process();
    // A fader position away from 0, so that a reset which wrongly included it would be noticed.
    own.inst->setParam(levrin::kLevelPlane, levrin::ParamToNorm(levrin::kLevelPlane, 3.0));
    own.process();
    tick();
    auto& reg = own.engine().Registry();
    // Both slots get identical values, which leaves the lock as the one difference that can
    // explain different results.
    for (Plugin* q : {&own, &locked}) {
        auto& s = reg.slots[size_t(q->engine().Slot())];
        s.appliedGainDb = 6;
        s.pinkTrimDb = 1.5f;
        s.hasAppliedGain = true;
        s.heldBack = true;
        s.peakHoldDb = -4;
    }
    ASSERT_TRUE(own.open());
    tick();
    own.window()->click(330, 609);  // RESET ALL
    // References to the live slots, not copies: the checks after the second click see the new
    // values through the same names.
    const auto& a = reg.slots[size_t(own.engine().Slot())];
    const auto& b = reg.slots[size_t(locked.engine().Slot())];
    EXPECT_EQ(a.appliedGainDb.load(), 0.0f);
    EXPECT_EQ(a.pinkTrimDb.load(), 0.0f);
    EXPECT_FALSE(a.hasAppliedGain.load());
    EXPECT_FALSE(a.heldBack.load());
    EXPECT_EQ(a.peakHoldDb.load(), -120.0f);
    EXPECT_EQ(b.appliedGainDb.load(), 6.0f) << "RESET ALL spares the locked track";
    EXPECT_NEAR(own.plug->ParamValue(levrin::kLevelPlane), 3.0, 1e-6) << "the fader stays";
    // RESET of the shown locked track still resets it.
    own.editor().ShowSlot(locked.engine().Slot());
    own.window()->click(270, 609);
    EXPECT_EQ(b.appliedGainDb.load(), 0.0f);
}

// Covers the label, which is built from the view's live peak, and the click, which clears the held
// peak in the registry slot. These are two separate values, so they are set separately here.
TEST_F(LevrinEditor, ThePeakButtonReadsTheLivePeakAndAClickResetsIt) {
    Plugin& p = make("Keys");
    ASSERT_TRUE(p.open());
    tick();
    // -119 still counts as no reading and shows "--", just like -120. -0.04 rounds to zero and
    // must appear without a minus sign, and -6.25 rounds away from zero to -6.3.
    struct Case {
        float peak;
        const char* label;
    } cases[] = {{-119, "PEAK  --"}, {-120, "PEAK  --"}, {-0.04f, "PEAK  0.0 dB"}, {-6.25f, "PEAK  -6.3 dB"}};
    for (const Case& c : cases) {
        // Written straight into the view and read back with no tick in between, so the label is
        // built from exactly this number.
        p.plug->GetView().livePeakDb = c.peak;
        EXPECT_EQ(p.editor().PeakLook().label, c.label) << c.peak;
    }
    auto& s = p.engine().Registry().slots[size_t(p.engine().Slot())];
    s.peakHoldDb = -3;
    // The PEAK button belongs to the fold panel: with the fold closed, the same point would hit
    // the tab row.
    p.editor().foldOpen = true;
    p.editor().UpdateGroups();
    p.window()->click(292, 249);
    EXPECT_EQ(s.peakHoldDb.load(), -120.0f);
}

// The button is clicked first with no group chosen, when it must do nothing, and then with group 3
// picked from the menu, when two clicks switch the mute on and off again.
TEST_F(LevrinEditor, TheMuteGroupButtonTogglesItsGroupOnlyWhenThereIsOne) {
    Plugin& p = make("Keys");
    ASSERT_TRUE(p.open());
    tick();
    auto& reg = p.engine().Registry();
    p.editor().foldOpen = true;
    p.editor().UpdateGroups();
    p.window()->click(150, 302);
    // Runs from 0 to 16 inclusive: entry 0, which stands for no group, must not be muted by the
    // click either.
    for (int gi = 0; gi <= 16; ++gi) EXPECT_FALSE(reg.muteGroupMuted[size_t(gi)].load()) << gi;
    EXPECT_FALSE(p.editor().MuteGroupLook().enabled);
    // Opens the group menu, which the headless window then answers by the entry's text. The
    // parameter is checked after a tick, and from there on the same MUTE GRP button acts on group
    // 3.
    p.window()->click(64, 302);
    ASSERT_TRUE(p.window()->answerMenuByText("3"));
    tick();
    EXPECT_EQ(p.plug->ParamValue(levrin::kMuteGroup), 3.0);
    p.window()->click(150, 302);
    EXPECT_TRUE(reg.muteGroupMuted[3].load());
    p.window()->click(150, 302);
    EXPECT_FALSE(reg.muteGroupMuted[3].load());
}

// Steps through the tracks in both directions, then returns by way of the SESSION list. The edited
// slot is read right after each click, so browsing must not wait for a tick.
TEST_F(LevrinEditor, BrowsingWrapsAndTheOwnRowLeadsHome) {
    Plugin& a = make("Keys");
    Plugin& b = make("Pad");
    Plugin& c = make("Organ");
    ASSERT_TRUE(a.open());
    tick();
    kv::gfx::HeadlessWindow* win = a.window();
    const int sa = a.engine().Slot(), sb = b.engine().Slot(), sc = c.engine().Slot();
    const std::vector<int> order = levrin::BrowseOrder(a.engine().Registry(), sa);
    ASSERT_EQ(order.size(), 3u);
    // The own slot leads the order, so "next" from home goes to the second track and "previous"
    // goes round to the last.
    EXPECT_EQ(order, (std::vector<int>{sa, sb, sc}));
    win->click(57, 64);  // next
    EXPECT_EQ(a.editor().EditedSlot(), sb);
    win->doubleClick(57, 64);  // two more: c, then around to a
    EXPECT_EQ(a.editor().EditedSlot(), sa);
    // Leaves the window on the third track, which gives the click on the own row below something
    // to undo.
    win->click(31, 64);  // previous from the first: the last
    EXPECT_EQ(a.editor().EditedSlot(), sc);
    tick();
    // The SESSION list: the own row (first) leads home and switches to the EQ tab.
    a.engine().trackTab = 1;
    a.editor().UpdateGroups();
    tick();
    // The list is filled by now; without its rows the click below would land on nothing.
    ASSERT_EQ(a.plug->GetView().sessionSlots.size(), 3u);
    // The first row starts at y = 264, and 10 further down is inside it. The click has two
    // effects, going home and leaving the SESSION tab, and both are checked.
    win->click(100, 264 + 10);
    EXPECT_EQ(a.editor().trackSlot, -1);
    EXPECT_EQ(a.engine().trackTab, 0);
}

// The same pattern as the remote fader, but for a switch: the browsing window shows the choice
// through its override, and the owner's parameter changes on the next tick.
TEST_F(LevrinEditor, ThePeakLufsSwitchOfAnotherTrackShowsAtOnceAndItsOwnerFollowsOnItsTick) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    // Forces LUFS mode first. A track that already stood in peak mode would pass the checks
    // without the click doing anything.
    other.inst->setParam(levrin::kPeakMode, 0.0);
    other.process();
    ASSERT_TRUE(own.open());
    tick();
    own.editor().ShowSlot(other.engine().Slot());
    tick();
    EXPECT_FALSE(own.plug->GetView().peakMode);
    own.window()->click(86, 139);  // the PEAK half
    EXPECT_TRUE(own.plug->GetView().peakMode) << "the override shows at once";
    tick();
    EXPECT_EQ(other.plug->ParamValue(levrin::kPeakMode), 1.0);
}

// The role moves between two running instances, so the test gives both of them ticks and audio
// blocks until the registry names the new master. It also checks that asking from the current
// master starts no hand-over.
TEST_F(LevrinEditor, HierherTakesTheMasterRoleWithinThirtyEngineTicks) {
    Plugin& old = make("Mix Bus");
    Plugin& here = make("Mix Bus 2");
    setMaster(old, true);
    tick(2);
    auto& reg = old.engine().Registry();
    ASSERT_EQ(reg.masterIndex.load(), old.engine().Slot());
    old.editor().HandOverHere();  // already the master: nothing
    EXPECT_EQ(old.engine().MasterHandOver(), 0);
    here.editor().HandOverHere();
    int ticks = 0;
    // Stops as soon as the role has moved, and after 30 rounds, 3.3 s of injected time, at the
    // latest, so a hand-over that hangs fails the test instead of blocking it.
    while (reg.masterIndex.load() != here.engine().Slot() && ticks < 30) {
        tick();
        old.process();
        here.process();
        ++ticks;
    }
    EXPECT_EQ(reg.masterIndex.load(), here.engine().Slot()) << "after " << ticks << " ticks";
    // The old master must also give up its own mode parameter, or two instances would claim the
    // role.
    EXPECT_EQ(old.plug->ParamValue(levrin::kMasterMode), 0.0);
}

// The coupling runs one way: switching the trim on brings LUFS match with it, switching it off
// leaves the match as it is. Both parameters are read straight after the toggle.
TEST_F(LevrinEditor, TrimOnSwitchesLufsMatchOnAndOffLeavesIt) {
    Plugin& m = make("Mix Bus");
    setMaster(m, true);
    // Starts with the match off, so that the 1 found later has to come from the toggle.
    m.inst->setParam(levrin::kLufsMatch, 0.0);
    m.process();
    tick();
    m.editor().TrimOnToggle();
    EXPECT_EQ(m.plug->ParamValue(levrin::kPinkTrimOn), 1.0);
    EXPECT_EQ(m.plug->ParamValue(levrin::kLufsMatch), 1.0);
    m.editor().TrimOnToggle();
    EXPECT_EQ(m.plug->ParamValue(levrin::kPinkTrimOn), 0.0);
    EXPECT_EQ(m.plug->ParamValue(levrin::kLufsMatch), 1.0);
}

// Undo on a browsed track is a request that its owner carries out. Clicks add up in a signed
// counter in the owner's slot, UNDO counting up and REDO down, and the owner takes all pending
// steps on one tick.
TEST_F(LevrinEditor, ThreeQuickUndoClicksOnAnotherTrackStepItBackThreeTimes) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    tick(3);
    for (double db : {2.0, 4.0, 6.0}) {
        other.inst->setParam(levrin::kLevelPlane, levrin::ParamToNorm(levrin::kLevelPlane, db));
        other.process();
        // Eight ticks are 0.88 s, longer than the 0.6 s of rest, so 2, 4 and 6 dB each become a
        // step of their own. With fewer ticks they could merge, and three undos would go back too
        // far.
        tick(8);  // a change is kept once it has stood still for 0.6 s
    }
    ASSERT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 6.0, 1e-5);
    ASSERT_TRUE(own.open());
    tick();
    own.editor().ShowSlot(other.engine().Slot());
    tick();
    ASSERT_TRUE(own.editor().CanStep(false));
    EXPECT_FALSE(own.editor().CanStep(true));
    auto& slot = own.engine().Registry().slots[size_t(other.engine().Slot())];
    for (int i = 0; i < 3; ++i) own.window()->click(317, 31);  // the track page's UNDO
    // No tick has run between the clicks, so all three are still waiting. Taking them in one go
    // leads from 6 over 4 and 2 back to 0.
    EXPECT_EQ(slot.undoRequest.load(), 3);
    tick();
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 0.0, 1e-5);
    // One REDO, then UNDO and REDO within one tick cancel out.
    ASSERT_TRUE(own.editor().CanStep(true));
    // The first redo step leads from 0 to 2 dB, the first value that was kept.
    own.window()->click(347, 31);
    tick();
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 2.0, 1e-5);
    ASSERT_TRUE(own.editor().CanStep(false));
    own.window()->click(317, 31);
    own.window()->click(347, 31);
    EXPECT_EQ(slot.undoRequest.load(), 0);
    // Without a slot to read the depths from, both are disabled.
    own.editor().trackSlot = -1;
    EXPECT_EQ(own.editor().UndoTarget(), own.engine().Slot());
}

namespace {

// A smooth spectrum around a peak, in dB per third-octave band.
void FeedSpectrum(levrin::SessionRegistry::Slot& s, int peakBand, float peakDb) {
    // Falls away on both sides of the peak, by 2.2 dB per band plus a term that grows with the
    // square of the distance. With the peak at band 16 and -30 dB, band 18 gets -30 - 4.4 - 0.32 =
    // -34.72 dB.
    for (int k = 0; k < levrin::kBands; ++k)
        s.liveBandsDb[size_t(k)] = peakDb - 2.2f * float(std::abs(k - peakBand)) - 0.08f * float((k - peakBand) * (k - peakBand));
    // Raised after the bands are written, so a reader that watches the counter finds the new
    // spectrum already in place.
    s.liveBandsSeq.fetch_add(1);
}

}  // namespace

// Sets up three instances that refer to each other: the vocal has a dynamic band keyed by the
// guitar, and Keys has an unmask band keyed by the vocal. The checks run from the view's data to
// single pixels of the rendered page, so changes to colours or layout show up here.
TEST_F(LevrinEditor, TheEqPageDrawsBandsADynamicRingKeyCurvesAndTheUnmaskMenu) {
    Plugin& own = make("Lead Vocal");
    Plugin& guitar = make("Rhythm Guitar");
    Plugin& keys = make("Keys");
    tick(2);
    auto& reg = own.engine().Registry();
    const int so = own.engine().Slot(), sg = guitar.engine().Slot(), sk = keys.engine().Slot();
    levrin::eq::State st;
    st.bands[0] = Band(1, 70, 0, 0.71f);
    st.bands[1] = Band(0, 250, -3, 1.2f);
    st.bands[2] = Band(0, 2500, 2, 1.4f);
    st.bands[2].dynamic = true;
    st.bands[2].keySlot = sg;
    st.bands[2].rangeDb = -6;
    st.bands[3] = Band(4, 9000, 3, 0.7f);
    own.engine().SetEq(st);
    levrin::eq::State theirs;
    theirs.bands[0] = Band(0, 1200, 0, 2);
    // Keyed by the vocal's slot and marked as unmask. This is the band expected below as the one
    // foreign band on the vocal's page.
    theirs.bands[0].dynamic = true;
    theirs.bands[0].keySlot = so;
    theirs.bands[0].rangeDb = -4;
    theirs.bands[0].unmask = true;
    keys.engine().SetEq(theirs);
    for (Plugin* q : {&own, &guitar, &keys}) q->process();
    ASSERT_TRUE(own.open());
    tick();
    own.editor().SetEqView(true);
    EXPECT_EQ(own.inst->report().resizeRequests.back().width, 1040);
    EXPECT_EQ(own.inst->report().resizeRequests.back().height, 760);
    // The spectra are fed anew before each tick, with their peaks at different bands, so that the
    // three curves do not coincide.
    for (int i = 0; i < 3; ++i) {
        FeedSpectrum(reg.slots[size_t(so)], 16, -30);
        FeedSpectrum(reg.slots[size_t(sg)], 19, -34);
        FeedSpectrum(reg.slots[size_t(sk)], 13, -40);
        reg.slots[size_t(so)].eqLive[1][2] = -3.5f;
        tick();
    }
    const levrin::View& view = own.plug->GetView();
    ASSERT_EQ(view.eq.foreignBands.size(), 1u) << "Keys lowers itself for the vocal";
    ASSERT_GE(view.eq.keyCurves.size(), 2u);
    kv::gfx::HeadlessWindow* win = own.window();
    // 6.9077554 is the natural logarithm of 1000, so 20 Hz to 20 kHz cover 1000 points from x =
    // 20. 250 Hz lands near x = 385.6, and -3 dB lies 3 * 20.4 = 61.2 points below y = 396.
    win->mouseMove(20 + 1000 * std::log(250.0f / 20) / 6.9077554f, 396 + 3 * 20.4f);  // the 250 Hz bell's readout
    // Selects the 2500 Hz band. The node's fill, its ring and the position of the band panel
    // checked below all depend on this selection.
    own.editor().edit.selected = 2;
    own.editor().ToggleUnmaskMenu();
    EXPECT_TRUE(own.editor().unmaskMenuOpen);
    // Pixels can be read only from a finished frame, so this comes after the last change of state
    // and before the PNG and the samples.
    win->render();
    const std::string dir = KV_BINARY_DIR "/test-artifacts/kv-levrin";
    std::filesystem::create_directories(dir);
    std::string error;
    EXPECT_TRUE(win->writePng(dir + "/eq-page.png", error)) << error;
    EXPECT_EQ(win->pixelWidth(), 1040);
    EXPECT_EQ(win->pixelHeight(), 760);
    const levrin::ui::EqGraph g{levrin::ui::eqv::kGraph, 15};
    // Compares red, green and blue separately and ignores alpha. NVGcolor holds its channels as
    // floats from 0 to 1, hence the scaling by 255.
    auto near = [](kv::canvas::Rgba p, NVGcolor c, int tol) {
        return std::abs(int(p.r) - int(c.r * 255)) <= tol && std::abs(int(p.g) - int(c.g * 255)) <= tol &&
               std::abs(int(p.b) - int(c.b * 255)) <= tol;
    };
    // The dynamic node: its selected fill is the track colour; the ring's range arc starts at the top.
    const float nx = g.XOf(2500), ny = g.YOf(2);
    EXPECT_TRUE(near(win->pixel(int(nx - 4), int(ny + 4)), view.eq.colour, 40));
    // The range arc (-6 of -30 dB) runs clockwise from the top; the upper left of the ring shows the bare track.
    const kv::canvas::Rgba arc = win->pixel(int(nx + 9.2f), int(ny - 9.2f));
    const kv::canvas::Rgba track = win->pixel(int(nx - 9.2f), int(ny - 9.2f));
    EXPECT_GT(int(arc.r) + int(arc.g) + int(arc.b), int(track.r) + int(track.g) + int(track.b) + 100)
        << int(arc.r) << "," << int(arc.g) << "," << int(arc.b) << " / " << int(track.r) << "," << int(track.g) << ","
        << int(track.b);
    // The menu's body and a static node's dark fill.
    EXPECT_TRUE(near(win->pixel(650, 64), nvgRGBA(34, 36, 40, 255), 6));
    EXPECT_TRUE(near(win->pixel(int(g.XOf(9000)) - 4, int(g.YOf(3)) + 4), nvgRGBA(24, 26, 30, 255), 12));
    // The band panel beside the selected node, below it: its body colour on its first frame.
    const float panelX = std::clamp(nx - 176, 28.0f, 660.0f);
    EXPECT_TRUE(near(win->pixel(int(panelX + 250), 540 + 80), nvgRGBA(30, 32, 36, 255), 8));
    // A click outside the menu closes it.
    win->click(300, 600);
    EXPECT_FALSE(own.editor().unmaskMenuOpen);
}

// The button sets one common state and does not flip each track. With a single track already
// bypassed, the first click brings the others to the same state, and the next releases them all.
TEST_F(LevrinEditor, BypassAllBypassesEveryTrackButTheMasterThenNone) {
    Plugin& master = make("Mix Bus");
    std::vector<Plugin*> tracks;
    for (const char* n : {"Kick", "Bass", "Vocal"}) tracks.push_back(&make(n));
    setMaster(master, true);
    // Starts from a mixed state: flipping each track by itself would release this one on the first
    // click.
    tracks[1]->inst->setParam(levrin::kBypassGainStaging, 1.0);
    for (Plugin* t : tracks) t->process();
    ASSERT_TRUE(master.open());
    tick(3);
    ASSERT_TRUE(master.editor().MasterPageShown());
    // Works out the button's place from the actual window size, with the same layout type the page
    // uses.
    const levrin::ui::MasterLayout L(float(master.width()), float(master.height()));
    // A click leaves requests for the track owners. The first tick and the blocks let them act,
    // and the last tick brings the master's view up to date, so that the next click decides on the
    // new state.
    auto click = [&] {
        master.window()->click(L.bypassAll.x + L.bypassAll.w / 2, L.bypassAll.y + L.bypassAll.h / 2);
        tick();
        for (Plugin* t : tracks) t->process();
        master.process();
        tick();
    };
    click();
    for (Plugin* t : tracks) EXPECT_EQ(t->plug->ParamValue(levrin::kBypassGainStaging), 1.0);
    EXPECT_EQ(master.plug->ParamValue(levrin::kBypassGainStaging), 0.0) << "the master is never bypassed";
    click();
    for (Plugin* t : tracks) EXPECT_EQ(t->plug->ParamValue(levrin::kBypassGainStaging), 0.0);
}

// Renders the MASTER page with six measured tracks and samples the picture: the settings panel,
// the lit gear and the strips. The exact window size is asserted first, because the layout is
// computed for 760 x 844.
TEST_F(LevrinEditor, TheMasterPageDrawsItsButtonsFadersAndSettingsPanel) {
    Plugin& master = make("Mix Bus");
    std::vector<Plugin*> tracks;
    for (int i = 0; i < 6; ++i) tracks.push_back(&make("Track " + std::to_string(i + 1)));
    setMaster(master, true);
    // LEARN results for the pink map: each track loudest around a band of its own, two of them close.
    for (size_t i = 0; i < tracks.size(); ++i) {
        tracks[i]->engine().ApplyRoleDefaults(int(5 + i));
        auto& s = master.engine().Registry().slots[size_t(tracks[i]->engine().Slot())];
        std::array<float, levrin::kBands> bands{};
        // Gives peaks at bands 6, 9, 12, 15 and 18 for the first five tracks. The sixth peaks at
        // 10, right next to the second, which makes those the two close ones.
        const int peak = i == 5 ? 10 : 6 + 3 * int(i);
        for (int k = 0; k < levrin::kBands; ++k) bands[size_t(k)] = -30.0f - 2.5f * float(std::abs(k - peak));
        s.setBands(bands.data());
        s.measuredLufs = -24;
        s.measuredPeakDb = -8;
        s.measuredPpmDb = -8;
        tracks[i]->process();
    }
    tick(3);
    ASSERT_TRUE(master.open());
    tick(2);
    ASSERT_EQ(master.width(), 760);
    ASSERT_EQ(master.height(), 844);
    const levrin::ui::MasterLayout L(760, 844);
    kv::gfx::HeadlessWindow* win = master.window();
    win->click(L.gear.x + L.gear.w / 2, L.gear.y + L.gear.h / 2);
    EXPECT_TRUE(master.editor().settingsOpen);
    win->render();
    const std::string dir = KV_BINARY_DIR "/test-artifacts/kv-levrin";
    std::filesystem::create_directories(dir);
    std::string error;
    EXPECT_TRUE(win->writePng(dir + "/master-page.png", error)) << error;
    // The settings panel's body and the gear lit in cyan.
    const kv::canvas::Rgba body = win->pixel(int(L.settingsPanel.x + 200), int(L.settingsPanel.y + 100));
    EXPECT_NEAR(body.r, 34, 8);
    EXPECT_NEAR(body.b, 40, 8);
    bool cyan = false;
    // Scans 19 pixels along the gear's middle row and stops at the first cyan one, so the check
    // does not depend on a single pixel being covered by the drawing.
    for (int dx = -9; dx <= 9 && !cyan; ++dx) {
        const kv::canvas::Rgba p = win->pixel(int(L.gear.x + L.gear.w / 2) + dx, int(L.gear.y + L.gear.h / 2));
        cyan = p.g > 180 && p.b > 180 && p.r < 120;
    }
    EXPECT_TRUE(cyan);
    // Six strips, the last one as bright as the first (a dimmed slider dims only its own strip).
    ASSERT_EQ(master.plug->GetView().strips.size(), 6u);
    // Returns the largest sum of red, green and blue in the top part of a strip, where its name
    // is; pure white would give 765. Strips are 76 apart, so strip 5 starts 380 points to the
    // right of strip 0.
    auto brightest = [&](int strip) {
        int best = 0;
        for (int x = 0; x < 70; ++x)
            for (int y = 6; y < 22; ++y) {
                const kv::canvas::Rgba p = win->pixel(int(L.mixer.x) + 76 * strip + 3 + x, int(L.mixer.y) + y);
                best = std::max(best, int(p.r) + int(p.g) + int(p.b));
            }
        return best;
    };
    EXPECT_GT(brightest(0), 500);
    EXPECT_NEAR(brightest(5), brightest(0), 30);
    win->click(L.gear.x + L.gear.w / 2, L.gear.y + L.gear.h / 2);
    EXPECT_FALSE(master.editor().settingsOpen);
}

// Drives the mixer with the mouse alone and reads the results from the tracks' own parameters.
// Each group of gestures is followed by settle(), as the values change in the owning instances and
// not in the mixer.
TEST_F(LevrinEditor, MixerGesturesBecomeRequestsEachOwnerAppliesOnItsNextTick) {
    Plugin& master = make("Mix Bus");
    std::vector<Plugin*> tracks;
    for (int i = 0; i < 8; ++i) tracks.push_back(&make("Track " + std::to_string(i + 1)));
    setMaster(master, true);
    // The parameter is normalised, so 0.0 is the bottom of the range. From there a drag over the
    // whole travel has 30 dB of room to cover.
    tracks[0]->inst->setParam(levrin::kLevelPlane, 0.0);  // -15 dB
    for (Plugin* t : tracks) t->process();
    ASSERT_TRUE(master.open());
    tick(3);
    kv::gfx::HeadlessWindow* win = master.window();
    const levrin::View& view = master.plug->GetView();
    ASSERT_EQ(view.strips.size(), 8u);
    ASSERT_EQ(view.strips[0].slot, tracks[0]->engine().Slot());
    const levrin::ui::Rect S = levrin::ui::MasterLayout(760, 844).mixer;
    const float travel = S.h - 198;
    auto settle = [&] {
        for (int k = 0; k < 2; ++k) {  // the owners apply, then the MASTER view catches up
            for (Plugin* t : tracks) t->process();
            tick();
        }
    };
    auto level = [&](int i) { return tracks[size_t(i)]->plug->ParamValue(levrin::kLevelPlane); };
    auto pink = [&](int i) { return tracks[size_t(i)]->plug->ParamValue(levrin::kPinkMix); };
    // c0 and c1 are the centres of the first two strips, which are 76 wide. fy lies on the fader
    // and py on the Pink Mix slider at the foot of the strip.
    const float c0 = S.x + 38, c1 = S.x + 76 + 38, fy = S.y + 150, py = S.y + S.h - 25;
    // The fader's inner travel spans 30 dB; with Shift 3.6 dB.
    win->mouseDown(c0, fy);
    // The drag arrives in two steps but counts from where the button went down: the full travel
    // gives 30 dB in all, from -15 to +15.
    win->mouseDrag(c0, fy - travel / 2);
    win->mouseDrag(c0, fy - travel);
    win->mouseUp(c0, fy - travel);
    settle();
    EXPECT_NEAR(level(0), 15.0, 1e-5);
    win->mouseDown(c1, fy);
    // The same distance as above with Shift held. The track starts at 0 dB, so the result is the
    // fine range itself, 3.6 dB.
    win->mouseDrag(c1, fy - travel, IMouseMod(true, false, true));
    win->mouseUp(c1, fy - travel);
    settle();
    EXPECT_NEAR(level(1), 3.6, 1e-5);
    // Pink Mix: 60 points to the left take the whole 100 %.
    win->mouseDown(c1, py);
    win->mouseDrag(c1 - 60, py);
    win->mouseUp(c1 - 60, py);
    settle();
    EXPECT_NEAR(pink(1), 0.0, 1e-5);
    // Command-click: 0 dB and 100 %.
    win->click(c0, fy, IMouseMod(true, true));
    win->click(c1, py, IMouseMod(true, true));
    settle();
    EXPECT_NEAR(level(0), 0.0, 1e-5);
    EXPECT_NEAR(pink(1), 100.0, 1e-5);
    // Wheel steps over the fader and the slider.
    win->wheel(c0, fy, 1);
    win->wheel(c1, py, -1, IMouseMod(false, false, true));
    settle();
    EXPECT_NEAR(level(0), 0.5, 1e-5);
    EXPECT_NEAR(pink(1), 99.0, 1e-5);
    // M, S and BYPASS.
    win->click(S.x + 76 * 2 + 20, S.y + 48);
    win->click(S.x + 76 * 3 + 50, S.y + 48);
    win->click(S.x + 76 * 4 + 38, S.y + 70);
    settle();
    EXPECT_EQ(tracks[2]->plug->ParamValue(levrin::kMute), 1.0);
    EXPECT_EQ(tracks[3]->plug->ParamValue(levrin::kSolo), 1.0);
    EXPECT_EQ(tracks[4]->plug->ParamValue(levrin::kBypassGainStaging), 1.0);
    // Eight strips are wider than the mixer: the wheel elsewhere scrolls, never past either end.
    auto* mixer = dynamic_cast<levrin::MixerControl*>(master.editor().mixer);
    ASSERT_TRUE(mixer);
    // What eight strips of 76 need beyond the visible width. One notch scrolls by a strip, and the
    // second is cut off at this limit.
    const float maxScroll = 76 * 8 - S.w;
    win->wheel(S.x + 100, S.y + S.h - 55 - 20, -1);
    EXPECT_FLOAT_EQ(mixer->scrollX, std::min(76.0f, maxScroll));
    win->wheel(S.x + 100, S.y + S.h - 75, -1);
    EXPECT_FLOAT_EQ(mixer->scrollX, maxScroll);
    // Two notches back reach exactly 0. The click on a name below relies on this, because c1 is
    // the centre of the second strip only while nothing is scrolled.
    win->wheel(S.x + 100, S.y + S.h - 75, 1);
    win->wheel(S.x + 100, S.y + S.h - 75, 1);
    EXPECT_FLOAT_EQ(mixer->scrollX, 0);
    // A name opens its track inside the MASTER window.
    win->click(c1, S.y + 15);
    EXPECT_TRUE(master.editor().trackInMaster);
    EXPECT_EQ(master.editor().EditedSlot(), tracks[1]->engine().Slot());
    // The window shrinks to the width of the track page, although the instance itself is still the
    // master.
    EXPECT_EQ(master.inst->report().resizeRequests.back().width, 380);
}

// Opening a track's EQ from the master does several things in one call: it selects the track,
// shows the EQ page, opens the unmask menu and asks for the larger window. All of them are checked
// for the valid slot.
TEST_F(LevrinEditor, AMapCellOpensThatTracksEqWithUnmaskOpenButNeverTheMastersOrAForeignSlot) {
    Plugin& master = make("Mix Bus");
    Plugin& track = make("Vocal");
    setMaster(master, true);
    ASSERT_TRUE(master.open());
    tick(2);
    // The refused slots come first, while the EQ page is still closed, so a wrongly accepted one
    // shows at once and the page seen afterwards is due to the valid call.
    for (int slot : {-1, 128, master.engine().Slot()}) {
        master.editor().OpenEqFromMaster(slot);
        EXPECT_FALSE(master.editor().eqView) << slot;
    }
    master.editor().OpenEqFromMaster(track.engine().Slot());
    EXPECT_TRUE(master.editor().eqView);
    EXPECT_TRUE(master.editor().unmaskMenuOpen);
    EXPECT_EQ(master.editor().EditedSlot(), track.engine().Slot());
    EXPECT_EQ(master.inst->report().resizeRequests.back().width, 1040);
    EXPECT_EQ(master.inst->report().resizeRequests.back().height, 760);
}

// KV Levrin's editor driven the way a user drives it: several instances in one test-host
// process, one editor open headless, pointer input through the headless driver, time from an
// injected clock, and the frame's pixels or the editor's answers as the evidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Levrin.h"
#include "band_panel.h"
#include "editor_host.h"
#include "eq_graph.h"
#include "mixer.h"
#include "presets.h"
#include "ui/layout.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

using levrin_test::Plugin;

struct LevrinFlow : levrin_test::EditorHost {
    // An instance named like its channel, with the source that name gives.
    Plugin& make(const std::string& name) {
        Plugin& p = EditorHost::make(name);
        p.engine().ApplyRoleDefaults(levrin::SourceMatcher::match(name));
        return p;
    }
    // The owners run a block and apply their requests, then the editors catch up.
    void settle(int rounds = 2) {
        for (int k = 0; k < rounds; ++k) {
            for (auto& p : plugins)
                if (p->inst) p->process();
            tick();
        }
    }
    static std::string artifact(const std::string& name) {
        const std::string dir = KV_BINARY_DIR "/test-artifacts/kv-levrin";
        std::filesystem::create_directories(dir);
        return dir + "/" + name;
    }
};

bool Near(kv::canvas::Rgba p, int r, int g, int b, int tol) {
    return std::abs(int(p.r) - r) <= tol && std::abs(int(p.g) - g) <= tol && std::abs(int(p.b) - b) <= tol;
}

}  // namespace

// ---------------------------------------------------------------- track page

TEST_F(LevrinFlow, TheTrackPagesLevelPlaneLightsOneSegmentForEachDecibelAboveItsFloor) {
    struct Case {
        float db;
        int lit;
    } cases[] = {{0, 15}, {-15, 0}, {15, 30}, {5.2f, 20}, {-4.6f, 10}, {0.5f, 16}, {-0.6f, 14}};
    Plugin& p = make("Lead Vocal");
    Plugin& other = make("Keys");
    ASSERT_TRUE(p.open());
    tick(2);
    kv::gfx::HeadlessWindow* win = p.window();
    ASSERT_TRUE(win);
    win->mouseMove(5, 5);  // away from the fader: not hot
    const levrin::ui::Rect r = levrin::ui::track::kFader;
    const float xr = r.x + r.w - 18, bottom = r.y + r.h - 12, pitch = (r.h - 24) / 30;
    auto litSegments = [&] {
        win->render();
        int lit = 0;
        for (int i = 0; i < 30; ++i) {
            // Lit segments are grey from (109, 113, 119) up, unlit ones (28, 30, 34); the amber
            // value mark and its glow (blue 74 at most) may lie over any one of them.
            const int y = int(bottom - (float(i) + 0.5f) * pitch);
            int blue = 0;
            for (int dy = -2; dy <= 2; ++dy) blue = std::max(blue, int(win->pixel(int(xr + 9), y + dy).b));
            if (blue > 80) ++lit;
        }
        return lit;
    };
    for (const Case& c : cases) {
        p.inst->setParam(levrin::kLevelPlane, levrin::ParamToNorm(levrin::kLevelPlane, c.db));
        p.process();
        tick();
        ASSERT_NEAR(p.plug->ParamValue(levrin::kLevelPlane), c.db, 1e-4);
        EXPECT_EQ(litSegments(), c.lit) << c.db << " dB";
        if (c.db == 0) {
            std::string error;
            EXPECT_TRUE(win->writePng(artifact("flow-track-page.png"), error)) << error;
        }
    }
    // Browsed to another track, the ladder shows that track's Level Plane, and a drag on it
    // moves that track: a sixth of the travel up adds 5 dB.
    other.inst->setParam(levrin::kLevelPlane, levrin::ParamToNorm(levrin::kLevelPlane, 5));
    other.process();
    tick();
    win->click(57, 64);  // next track
    tick();
    ASSERT_EQ(p.editor().EditedSlot(), other.slot());
    EXPECT_EQ(litSegments(), 20) << "Keys at +5 dB";
    const float x = xr + 9, travel = r.h - 24;
    win->mouseDown(x, bottom - 2);
    win->mouseDrag(x, bottom - 2 - travel / 6);
    win->mouseUp(x, bottom - 2 - travel / 6);
    settle();
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 10, 1e-3) << "a sixth of the travel is 5 dB";
    EXPECT_EQ(litSegments(), 25);
    EXPECT_NEAR(p.plug->ParamValue(levrin::kLevelPlane), -0.6, 1e-4) << "the own fader stays";
}

// ---------------------------------------------------------------- MASTER page

struct MasterSession : LevrinFlow {
    Plugin* master = nullptr;
    std::vector<Plugin*> tracks;
    void build(int n) {
        master = &make("Mix Bus");
        const char* names[] = {"Lead Vocal", "Rhythm Guitar", "Keys", "Bass DI", "Snare Top", "Organ", "Pad", "Strings"};
        for (int i = 0; i < n; ++i) tracks.push_back(&make(names[i % 8]));
        setMaster(*master, true);
        settle();
        ASSERT_TRUE(master->open());
        tick(2);
        ASSERT_TRUE(master->editor().MasterPageShown());
    }
    levrin::ui::Rect mixerRect() const { return levrin::ui::MasterLayout(float(master->width()), float(master->height())).mixer; }
    levrin::MixerControl* mixer() { return dynamic_cast<levrin::MixerControl*>(master->editor().mixer); }
};

TEST_F(MasterSession, DraggingTheMixersScrollBarScrollsTheStripsByTheContentPerVisibleWidth) {
    build(16);
    kv::gfx::HeadlessWindow* win = master->window();
    ASSERT_TRUE(mixer());
    const float content = 76.0f * 16;
    struct Size {
        int w, h;
    } sizes[] = {{760, 844}, {1200, 900}};
    for (const Size& size : sizes) {
        if (master->width() != size.w || master->height() != size.h) {
            master->graphics()->Resize(size.w, size.h, 1);
            tick();
        }
        ASSERT_EQ(master->width(), size.w);
        const levrin::ui::Rect S = mixerRect();
        const float maxScroll = content - S.w;
        ASSERT_GT(maxScroll, 76) << size.w << ": sixteen strips must not fit the mixer";
        const float barY = S.y + S.h - 5;
        struct Case {
            const char* what;
            float dx;       // pointer travel along the bar
            float scrollX;  // where the strips stand afterwards
        } cases[] = {
            {"one strip's worth of bar", 76 * S.w / content, 76},
            {"past the end", S.w, maxScroll},
            {"back past the start", -S.w, 0},
            {"half a strip", 38 * S.w / content, 38},
        };
        // Each drag starts where the last one left the strips.
        mixer()->scrollX = 0;
        for (const Case& c : cases) {
            const float x0 = S.x + S.w / 2;
            win->mouseDown(x0, barY);
            win->mouseDrag(x0 + c.dx / 2, barY);
            win->mouseDrag(x0 + c.dx, barY);
            win->mouseUp(x0 + c.dx, barY);
            EXPECT_NEAR(mixer()->scrollX, c.scrollX, 1e-3) << size.w << ": " << c.what;
        }
        // A drag on the bar moved no fader of any strip.
        settle();
        for (Plugin* t : tracks) EXPECT_EQ(t->plug->ParamValue(levrin::kLevelPlane), 0.0) << size.w;
        // One strip scrolled: the thumb left its start, and the name at the mixer's left edge
        // is the second track's.
        mixer()->scrollX = 0;
        win->mouseDown(S.x + 20, barY);
        win->mouseDrag(S.x + 20 + 76 * S.w / content, barY);
        win->mouseUp(S.x + 20 + 76 * S.w / content, barY);
        ASSERT_NEAR(mixer()->scrollX, 76, 1e-3) << size.w;
        win->mouseMove(S.x + S.w / 2, S.y + S.h / 2);
        win->render();
        std::string error;
        EXPECT_TRUE(win->writePng(artifact("flow-mixer-scrolled-" + std::to_string(size.w) + ".png"), error)) << error;
        const float thumbW = std::max(S.w * S.w / content, 20.0f);
        const float thumbX = S.x + (S.w - thumbW) * 76 / maxScroll;
        const int ty = int(S.y + S.h - 5);
        EXPECT_TRUE(Near(win->pixel(int(thumbX + 4), ty), 64, 67, 72, 10)) << size.w << ": the thumb starts further right";
        EXPECT_FALSE(Near(win->pixel(int(S.x + 4), ty), 64, 67, 72, 10)) << size.w << ": the track's start is bare";
        win->click(S.x + 38, S.y + 15);
        EXPECT_TRUE(master->editor().trackInMaster) << size.w;
        EXPECT_EQ(master->editor().EditedSlot(), master->plug->GetView().strips[1].slot) << size.w;
        // The MASTER pill leads back to the mixer, at the size it was left at.
        win->click(314, 64);
        tick();
        ASSERT_TRUE(master->editor().MasterPageShown()) << size.w;
        EXPECT_EQ(master->width(), size.w);
    }
}

TEST_F(MasterSession, HoveringAStripsStatusBadgeShowsThatTracksOverlapPopupUntilThePointerLeavesIt) {
    build(3);
    kv::gfx::HeadlessWindow* win = master->window();
    const levrin::ui::Rect S = mixerRect();
    levrin::OverlapPopupControl* popup = master->editor().overlapPopup;
    ASSERT_TRUE(popup);
    const std::vector<levrin::ui::StripData>& strips = master->plug->GetView().strips;
    ASSERT_EQ(strips.size(), 3u);
    const float badgeY = S.y + S.h - 55;
    struct Case {
        const char* what;
        float x, y;
        int strip;  // whose popup shows, -1 none
    } cases[] = {
        {"badge of the first strip", S.x + 38, badgeY, 0},
        {"badge of the third strip, at its right edge", S.x + 76 * 2 + 74, badgeY, 2},
        {"fader of the third strip", S.x + 76 * 2 + 38, S.y + 150, -1},
        {"badge of the second strip", S.x + 76 + 5, badgeY, 1},
        {"right of the last strip's badge", S.x + 76 * 3 + 10, badgeY, -1},
        {"total gain above the badge", S.x + 76 + 38, S.y + S.h - 67, -1},
    };
    for (const Case& c : cases) {
        win->mouseMove(c.x, c.y);
        if (c.strip < 0) {
            EXPECT_TRUE(popup->IsHidden()) << c.what;
            continue;
        }
        ASSERT_FALSE(popup->IsHidden()) << c.what;
        EXPECT_EQ(popup->shownSlot, strips[size_t(c.strip)].slot) << c.what;
        // The popup's body below the badge, centred on its strip.
        win->render();
        const float colX = S.x + 76 * float(c.strip);
        const float px = std::clamp(colX + 38 - 150, 8.0f, float(master->width()) - 308);
        const float py = S.y + S.h - 65 + 20 + 6;
        EXPECT_TRUE(Near(win->pixel(int(px + 280), int(py + 56)), 43, 46, 52, 6)) << c.what;
        const kv::canvas::Rgba frame = win->pixel(int(px + 150), int(py));
        EXPECT_TRUE(frame.g > 120 && frame.b > 120 && frame.r < 110) << c.what << ": its cyan frame";
        if (c.strip == 0) {
            std::string error;
            EXPECT_TRUE(win->writePng(artifact("flow-overlap-popup.png"), error)) << error;
        }
    }
    win->mouseMove(S.x + 38, badgeY);
    ASSERT_FALSE(popup->IsHidden());
    win->leave();
    EXPECT_TRUE(popup->IsHidden()) << "leaving the window hides it";
}

TEST_F(MasterSession, HierherInAMasterWindowOpenedFromATrackHandsTheMasterRoleToThatTrack) {
    build(2);
    Plugin& here = *tracks[0];
    auto& reg = here.engine().Registry();
    ASSERT_EQ(reg.masterIndex.load(), master->slot());
    ASSERT_TRUE(here.open());  // the master's own window stays open too
    tick();
    kv::gfx::HeadlessWindow* win = here.window();
    win->click(314, 64);  // the track page's MASTER pill: the master's page in this window
    tick();
    ASSERT_TRUE(here.editor().remoteMasterOpen);
    ASSERT_TRUE(here.editor().MasterPageShown());
    ASSERT_TRUE(here.editor().hereButton);
    ASSERT_FALSE(here.editor().hereButton->IsHidden());
    const levrin::ui::MasterLayout L(float(here.width()), float(here.height()));
    const size_t resizesBefore = here.inst->report().resizeRequests.size();
    win->click(L.makeMaster.x + L.makeMaster.w / 2, L.makeMaster.y + L.makeMaster.h / 2);
    int ticks = 0;
    while (!(reg.masterIndex.load() == here.slot() && here.editor().masterMode) && ticks < 30) {
        settle(1);
        ++ticks;
    }
    EXPECT_EQ(reg.masterIndex.load(), here.slot()) << "after " << ticks << " ticks";
    EXPECT_LT(ticks, 30);
    // The window never drops to the track page on the way.
    const auto& resizes = here.inst->report().resizeRequests;
    for (size_t i = resizesBefore; i < resizes.size(); ++i) EXPECT_GE(resizes[i].width, 760) << "resize " << i;
    EXPECT_EQ(here.plug->ParamValue(levrin::kMasterMode), 1.0);
    EXPECT_EQ(master->plug->ParamValue(levrin::kMasterMode), 0.0) << "the old master is a track again";
    // The old master's window falls back to its track page.
    EXPECT_FALSE(master->editor().masterMode);
    EXPECT_EQ(master->editor().FrameKind(), 0);
    EXPECT_EQ(master->inst->report().resizeRequests.back().width, 380);
    EXPECT_EQ(master->inst->report().resizeRequests.back().height, 724);
    // The window stays on the MASTER page, now its own: no HIERHER, no way back, and the old
    // master is one of its strips.
    settle();
    EXPECT_TRUE(here.editor().masterMode);
    EXPECT_FALSE(here.editor().remoteMasterOpen);
    EXPECT_TRUE(here.editor().MasterPageShown());
    EXPECT_TRUE(here.editor().hereButton->IsHidden());
    EXPECT_TRUE(here.editor().backButton->IsHidden());
    EXPECT_GE(here.width(), 760);
    const std::vector<levrin::ui::StripData>& strips = here.plug->GetView().strips;
    EXPECT_TRUE(std::any_of(strips.begin(), strips.end(), [&](const auto& s) { return s.slot == master->slot(); }));
    EXPECT_FALSE(std::any_of(strips.begin(), strips.end(), [&](const auto& s) { return s.slot == here.slot(); }));
    // Where HIERHER was, a click now does nothing to the role.
    win->click(L.makeMaster.x + L.makeMaster.w / 2, L.makeMaster.y + L.makeMaster.h / 2);
    settle(3);
    EXPECT_EQ(reg.masterIndex.load(), here.slot());
    win->render();
    std::string error;
    EXPECT_TRUE(win->writePng(artifact("flow-hierher.png"), error)) << error;
}

// ---------------------------------------------------------------- EQ page

namespace {

levrin::eq::Band DynamicBell(float hz, float gain) {
    levrin::eq::Band b;
    b.used = true;
    b.type = 0;
    b.freqHz = hz;
    b.gainDb = gain;
    b.q = 1;
    b.dynamic = true;
    b.keySlot = -1;
    b.rangeDb = -3;
    return b;
}

levrin::EqBandPanelControl* BandPanel(IGraphics& g) {
    levrin::EqBandPanelControl* found = nullptr;
    g.ForControlInGroup("eqPanel", [&](iplug::igraphics::IControl* c) {
        if (auto* p = dynamic_cast<levrin::EqBandPanelControl*>(c)) found = p;
    });
    return found;
}

// The index of the first item whose text starts with `start`, -1 when there is none.
int ItemStarting(const iplug::igraphics::IPopupMenu& menu, const std::string& start) {
    for (int i = 0; i < menu.NItems(); ++i)
        if (std::string(menu.GetItem(i)->GetText()).rfind(start, 0) == 0) return i;
    return -1;
}

bool Checked(const iplug::igraphics::IPopupMenu& menu, int i) { return i >= 0 && menu.GetItem(i)->GetChecked(); }

}  // namespace

struct EqSession : LevrinFlow {
    Plugin *vocal = nullptr, *guitar = nullptr, *keys = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    levrin::EqBandPanelControl* panel = nullptr;

    // The vocal's EQ page open with its one dynamic 1 kHz bell selected by a click on its node,
    // in a session with a master.
    void build() {
        Plugin& master = make("Mix Bus");
        vocal = &make("Lead Vocal");
        guitar = &make("Rhythm Guitar");
        keys = &make("Keys");
        setMaster(master, true);
        levrin::eq::State st;
        st.bands[0] = DynamicBell(1000, 3);
        vocal->engine().SetEq(st);
        settle();
        ASSERT_TRUE(vocal->open());
        tick();
        win = vocal->window();
        win->click(190, 312);  // the small EQ picture opens the EQ page
        tick();
        ASSERT_TRUE(vocal->editor().eqView);
        ASSERT_EQ(vocal->width(), 1040);
        const levrin::ui::EqGraph g{levrin::ui::eqv::kGraph, levrin::ui::EqSpan(vocal->plug->GetView().eq)};
        win->click(g.XOf(1000), g.YOf(3));
        ASSERT_EQ(vocal->editor().edit.selected, 0);
        win->render();  // the panel moves beside its node as it draws
        panel = BandPanel(*vocal->graphics());
        ASSERT_TRUE(panel);
        ASSERT_FALSE(panel->IsHidden());
    }
    static float cx(const levrin::ui::Rect& r) { return r.x + r.w / 2; }
    static float cy(const levrin::ui::Rect& r) { return r.y + r.h / 2; }
    const levrin::eq::Band& own(Plugin& p, int band) { return p.engine().EqState().bands[size_t(band)]; }
};

TEST_F(EqSession, TheKeyMenuOffersEveryOtherTrackAndAChoiceKeysTheBandToIt) {
    build();
    const levrin::ui::BandPanelLayout L(panel->rect);
    win->click(cx(L.key), cy(L.key));
    const iplug::igraphics::IPopupMenu* menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(Checked(*menu, ItemStarting(*menu, "Selbst (eigenes Signal dieser Spur)")));
    EXPECT_GE(ItemStarting(*menu, "Rhythm Guitar"), 0);
    EXPECT_GE(ItemStarting(*menu, "Keys"), 0);
    EXPECT_LT(ItemStarting(*menu, "Lead Vocal"), 0) << "never the band's own track";
    EXPECT_LT(ItemStarting(*menu, "Mix Bus"), 0) << "never the master";
    EXPECT_EQ(menu->NItems(), 3);
    ASSERT_TRUE(win->answerMenuByText("Rhythm Guitar"));
    settle();
    EXPECT_EQ(own(*vocal, 0).keySlot, guitar->slot());
    EXPECT_TRUE(own(*vocal, 0).dynamic);
    EXPECT_FALSE(own(*vocal, 0).unmask);
    // Opened again, the menu checks the new key; "Selbst" takes the band back to its own signal.
    win->render();
    win->click(cx(L.key), cy(L.key));
    menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(Checked(*menu, ItemStarting(*menu, "Rhythm Guitar")));
    ASSERT_TRUE(win->answerMenuByText("Selbst (eigenes Signal dieser Spur)"));
    settle();
    EXPECT_EQ(own(*vocal, 0).keySlot, -1);
}

TEST_F(EqSession, TheOwnerMenuMovesTheBandIntoTheChosenTrackKeyedToTheShownOne) {
    build();
    const levrin::ui::BandPanelLayout L(panel->rect);
    win->click(cx(L.owner), cy(L.owner));
    const iplug::igraphics::IPopupMenu* menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    const int self = ItemStarting(*menu, "Lead Vocal  (diese Spur)");
    EXPECT_EQ(self, 0);
    EXPECT_TRUE(Checked(*menu, self));
    EXPECT_LT(ItemStarting(*menu, "Mix Bus"), 0) << "never the master";
    EXPECT_EQ(menu->NItems(), 3);
    const int target = ItemStarting(*menu, "Keys");
    ASSERT_GE(target, 0);
    EXPECT_FALSE(Checked(*menu, target));
    ASSERT_TRUE(win->answerMenu({target}));
    settle(3);
    EXPECT_FALSE(own(*vocal, 0).used) << "the band left the vocal";
    const levrin::eq::State& theirs = keys->engine().EqState();
    const auto moved = std::find_if(theirs.bands.begin(), theirs.bands.end(), [](const levrin::eq::Band& b) { return b.used; });
    ASSERT_NE(moved, theirs.bands.end());
    EXPECT_FLOAT_EQ(moved->freqHz, 1000);
    EXPECT_FLOAT_EQ(moved->gainDb, 3);
    EXPECT_TRUE(moved->dynamic);
    EXPECT_EQ(moved->keySlot, vocal->slot()) << "keyed to the track the page shows";
    EXPECT_TRUE(moved->unmask);
    // The panel stays on the band, now a foreign one of the vocal's page.
    const levrin::View& view = vocal->plug->GetView();
    const int sel = vocal->editor().edit.selected;
    ASSERT_GE(sel, 8);
    ASSERT_LT(size_t(sel - 8), view.eq.foreignBands.size());
    EXPECT_EQ(view.eq.foreignBands[size_t(sel - 8)].slot, keys->slot());
    win->render();
    std::string error;
    EXPECT_TRUE(win->writePng(artifact("flow-band-moved.png"), error)) << error;
    // Its owner menu now checks Keys, and choosing the vocal brings it home under its old key.
    const levrin::ui::BandPanelLayout M(panel->rect);
    win->click(cx(M.owner), cy(M.owner));
    menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(Checked(*menu, ItemStarting(*menu, "Keys")));
    ASSERT_TRUE(win->answerMenu({ItemStarting(*menu, "Lead Vocal  (diese Spur)")}));
    settle(3);
    EXPECT_TRUE(std::none_of(keys->engine().EqState().bands.begin(), keys->engine().EqState().bands.end(),
                             [](const levrin::eq::Band& b) { return b.used; }));
    const levrin::eq::State& home = vocal->engine().EqState();
    const auto back = std::find_if(home.bands.begin(), home.bands.end(), [](const levrin::eq::Band& b) { return b.used; });
    ASSERT_NE(back, home.bands.end());
    EXPECT_FLOAT_EQ(back->freqHz, 1000);
    EXPECT_EQ(back->keySlot, keys->slot()) << "a band coming home is keyed to the track it came from";
}

// ---------------------------------------------------------------- pink map

namespace {

std::vector<double> Tone(double hz, double amplitude, size_t frames, size_t& phase) {
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i, ++phase) out[i] = amplitude * std::sin(2 * M_PI * hz * double(phase) / 48000.0);
    return out;
}

}  // namespace

TEST_F(LevrinFlow, APinkMapCellFramedByALearnedSessionOpensThatTracksEqWithUnmaskOpen) {
    // Two tracks meet at 1 kHz; a kick's two mics share 63 Hz but are one source; a bass sits alone.
    struct Track {
        const char* name;
        double hz, amplitude;
        Plugin* p = nullptr;
        size_t phase = 0;
    } tracks[] = {{"Lead Vocal", 1000, 0.25}, {"Keys", 1000, 0.2}, {"Kick In", 63, 0.5}, {"Kick Out", 63, 0.45}, {"Bass DI", 250, 0.3}};
    Plugin& master = make("Mix Bus");
    for (Track& t : tracks) t.p = &make(t.name);
    setMaster(master, true);
    settle();
    ASSERT_TRUE(master.open());
    tick(2);
    ASSERT_TRUE(master.editor().MasterPageShown());
    kv::gfx::HeadlessWindow* win = master.window();
    const levrin::ui::MasterLayout L(float(master.width()), float(master.height()));
    const levrin::View& view = master.plug->GetView();
    ASSERT_TRUE(view.pinkRows.empty()) << "nothing measured yet";

    // LEARN ALL, two seconds of song, STOP LEARN: the engines measure what they heard.
    win->click(L.learnAll.x + L.learnAll.w / 2, L.learnAll.y + L.learnAll.h / 2);
    for (auto& p : plugins) p->inst->transport().playing = true;
    for (int block = 0; block < 2 * 48000 / 256; ++block) {
        for (Track& t : tracks) t.p->play(Tone(t.hz, t.amplitude, 256, t.phase));
        master.play(std::vector<double>(256));
        if (block % 40 == 0) tick();
    }
    tick();
    ASSERT_TRUE(view.anyLearning) << "the button reads STOP LEARN";
    win->click(L.learnAll.x + L.learnAll.w / 2, L.learnAll.y + L.learnAll.h / 2);
    for (auto& p : plugins) p->inst->transport().playing = false;
    settle();
    ASSERT_EQ(view.pinkRows.size(), std::size(tracks));
    win->render();
    std::string error;
    EXPECT_TRUE(win->writePng(artifact("flow-pink-map-learned.png"), error)) << error;

    const int n = int(view.pinkRows.size());
    auto rowOf = [&](const char* name) {
        for (int i = 0; i < n; ++i)
            if (view.pinkRows[size_t(i)].name == name) return i;
        return -1;
    };
    struct Case {
        const char* row;
        int band;
        bool opens;
        const char* partner;  // the row whose track the UNMASK menu offers
    } cases[] = {{"Lead Vocal", 15, true, "Keys"}, {"Keys", 15, true, "Lead Vocal"}, {"Kick In", 3, false, ""},
                 {"Kick Out", 3, false, ""},       {"Bass DI", 8, false, ""},          {"Lead Vocal", 8, false, ""}};
    for (const Case& c : cases) {
        const int row = rowOf(c.row);
        ASSERT_GE(row, 0) << c.row;
        ASSERT_TRUE(master.editor().MasterPageShown()) << c.row;
        const int slot = view.pinkRows[size_t(row)].slot;
        // The map's geometry for five rows at the window's size.
        const levrin::ui::Rect R = levrin::ui::MasterLayout(float(master.width()), float(master.height())).pinkMap;
        const float rowH = std::clamp((R.h - 16) / float(n), 15.0f, 20.0f);
        const float colW = (R.w - 104) / 28;
        win->render();
        const float x = R.x + 104 + float(c.band) * colW, y = R.y + float(row) * rowH;
        // An orange frame runs down the cell's left edge when, and only when, it has a partner.
        bool framed = false;
        for (int dx = 0; dx <= 3; ++dx) {
            const kv::canvas::Rgba p = win->pixel(int(x + float(dx)), int(y + rowH / 2));
            framed = framed || (p.r > 180 && p.g > 110 && p.g < 210 && p.b < 130);
        }
        EXPECT_EQ(framed, c.opens) << c.row << " band " << c.band;
        win->click(x + colW / 2, y + rowH / 2);
        EXPECT_EQ(master.editor().eqView, c.opens) << c.row << " band " << c.band;
        if (!c.opens) continue;
        EXPECT_EQ(master.editor().EditedSlot(), slot) << c.row;
        EXPECT_TRUE(master.editor().unmaskMenuOpen) << c.row;
        EXPECT_EQ(master.width(), 1040);
        EXPECT_EQ(master.height(), 760);
        tick();
        EXPECT_EQ(view.eq.slot, slot) << c.row << ": the page shows that track's EQ";
        const int partner = view.pinkRows[size_t(rowOf(c.partner))].slot;
        EXPECT_TRUE(std::any_of(view.eq.unmaskItems.begin(), view.eq.unmaskItems.end(),
                                [&](const levrin::ui::UnmaskItem& it) { return it.slot == partner && !it.isSelf; }))
            << c.row << ": the menu offers " << c.partner;
        win->render();
        EXPECT_TRUE(Near(win->pixel(650, 64), 34, 36, 40, 6)) << c.row << ": the menu's body shows";
        // The first click outside the menu closes it; shrink then leads back to the MASTER page.
        const levrin::ui::Rect& s = levrin::ui::eqv::kShrink;
        win->click(s.x + s.w / 2, s.y + s.h / 2);
        EXPECT_FALSE(master.editor().unmaskMenuOpen) << c.row;
        win->click(s.x + s.w / 2, s.y + s.h / 2);
        tick();
        EXPECT_FALSE(master.editor().eqView) << c.row;
    }
    // From the vocal's framed 1 kHz cell, a tick for Keys in the UNMASK menu gives Keys a dynamic
    // bell keyed to the vocal, centred on the range the two share.
    {
        const int row = rowOf("Lead Vocal");
        const int vocal = view.pinkRows[size_t(row)].slot, keys = view.pinkRows[size_t(rowOf("Keys"))].slot;
        const levrin::ui::Rect R = levrin::ui::MasterLayout(float(master.width()), float(master.height())).pinkMap;
        const float rowH = std::clamp((R.h - 16) / float(n), 15.0f, 20.0f), colW = (R.w - 104) / 28;
        win->click(R.x + 104 + 15.5f * colW, R.y + (float(row) + 0.5f) * rowH);
        ASSERT_TRUE(master.editor().unmaskMenuOpen);
        tick();
        const auto& items = view.eq.unmaskItems;
        const auto it = std::find_if(items.begin(), items.end(), [&](const levrin::ui::UnmaskItem& i) { return i.slot == keys; });
        ASSERT_NE(it, items.end());
        EXPECT_FALSE(it->active);
        EXPECT_LE(it->lowHz, 1000);
        EXPECT_GE(it->highHz, 1000);
        win->click(700, 54 + 34 + 30 * float(it - items.begin()) + 15);
        settle(3);
        Plugin& keysPlugin = *std::find_if(plugins.begin(), plugins.end(), [&](auto& p) { return p->slot() == keys; })->get();
        const levrin::eq::State& theirs = keysPlugin.engine().EqState();
        const auto band = std::find_if(theirs.bands.begin(), theirs.bands.end(), [](const levrin::eq::Band& b) { return b.used; });
        ASSERT_NE(band, theirs.bands.end()) << "Keys got a band";
        EXPECT_TRUE(band->dynamic);
        EXPECT_TRUE(band->unmask);
        EXPECT_EQ(band->keySlot, vocal);
        EXPECT_GT(band->freqHz, 700);
        EXPECT_LT(band->freqHz, 1400);
        EXPECT_LT(band->rangeDb, 0);
        const auto ticked = std::find_if(items.begin(), items.end(), [&](const levrin::ui::UnmaskItem& i) { return i.slot == keys; });
        ASSERT_NE(ticked, items.end());
        EXPECT_TRUE(ticked->active);
        win->render();
        EXPECT_TRUE(win->writePng(artifact("flow-unmask-picked.png"), error)) << error;
        const levrin::ui::Rect& s = levrin::ui::eqv::kShrink;
        win->click(s.x + s.w / 2, s.y + s.h / 2);
        win->click(s.x + s.w / 2, s.y + s.h / 2);
        tick();
        ASSERT_TRUE(master.editor().MasterPageShown());
    }
    // The vocal's status badge names the track it overlaps.
    const levrin::ui::Rect S = levrin::ui::MasterLayout(float(master.width()), float(master.height())).mixer;
    ASSERT_EQ(view.strips[0].name, "Lead Vocal");
    win->mouseMove(S.x + 38, S.y + S.h - 55);
    ASSERT_FALSE(master.editor().overlapPopup->IsHidden());
    const levrin::ui::OverlapPopup& popup = view.overlapPopups.at(view.strips[0].slot);
    ASSERT_EQ(popup.lines.size(), 1u);
    EXPECT_EQ(popup.lines[0].partner, "Keys");
    win->render();
    EXPECT_TRUE(win->writePng(artifact("flow-overlap-popup-learned.png"), error)) << error;
}

TEST_F(EqSession, AForeignBandKeyedAwayFromTheShownTrackLeavesItsPageAndItsPanel) {
    build();
    // The bell moves to Keys, keyed to the vocal: a foreign band of the vocal's page.
    levrin::ui::BandPanelLayout L(panel->rect);
    win->click(cx(L.owner), cy(L.owner));
    ASSERT_TRUE(win->pendingMenu());
    ASSERT_TRUE(win->answerMenu({ItemStarting(*win->pendingMenu(), "Keys")}));
    settle(3);
    ASSERT_GE(vocal->editor().edit.selected, 8);
    win->render();
    L = levrin::ui::BandPanelLayout(panel->rect);
    // Its key menu leaves out Keys, the band's owner now, and offers the vocal.
    win->click(cx(L.key), cy(L.key));
    const iplug::igraphics::IPopupMenu* menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    EXPECT_LT(ItemStarting(*menu, "Keys"), 0);
    EXPECT_TRUE(Checked(*menu, ItemStarting(*menu, "Lead Vocal")));
    ASSERT_TRUE(win->answerMenuByText("Rhythm Guitar"));
    settle(3);
    const levrin::eq::State& theirs = keys->engine().EqState();
    const auto band = std::find_if(theirs.bands.begin(), theirs.bands.end(), [](const levrin::eq::Band& b) { return b.used; });
    ASSERT_NE(band, theirs.bands.end());
    EXPECT_EQ(band->keySlot, guitar->slot()) << "the choice reached the band's owner";
    EXPECT_FALSE(band->unmask);
    EXPECT_TRUE(vocal->plug->GetView().eq.foreignBands.empty());
    EXPECT_EQ(vocal->editor().edit.selected, -1);
    EXPECT_TRUE(panel->IsHidden());
}

// The view model over a registry of several instances: what the track header, the session
// list, the mixer strips, the EQ tab and the overlap popups show for the edge cases of a
// session, and how meters and live spectra move from update to update.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view.h"

using namespace levrin;

namespace {

// A registry with several engines and a clock that the test owns. The engines are declared last
// and so destroyed first, while the registry and the clock they refer to still exist. Their clock
// callback captures this, so a Session must not be moved.
struct Session {
    SessionRegistry reg;
    double now = 100;
    // Held by pointer so that the references add returns stay valid when the vector grows.
    std::vector<std::unique_ptr<Engine>> engines;

    // Creates an instance with a role and a loudness mode, publishes it, and then names its slot.
    // The role is passed as the plain value of the kSource parameter.
    Engine& add(const std::string& name, int role, bool peak = false) {
        engines.push_back(std::make_unique<Engine>(reg, [this] { return now; }));
        Engine& e = *engines.back();
        e.SetParam(kSource, float(role));
        e.SetParam(kPeakMode, peak ? 1.0f : 0.0f);
        e.Publish();
        reg.setName(e.Slot(), name);
        return e;
    }
    // A master is an ordinary instance with role 24 and master mode on. It is published a second
    // time because add published it before the mode was set.
    Engine& master(const std::string& name = "Mix") {
        Engine& e = add(name, 24);
        e.SetParam(kMasterMode, 1);
        e.Publish();
        return e;
    }
    // Direct access to an engine's registry entry. Tests write measurements there instead of
    // running audio through the engine.
    SessionRegistry::Slot& slot(Engine& e) { return reg.slots[size_t(e.Slot())]; }
    // Every band of a measured track far above the noise reference, so all of them overlap.
    void measure(Engine& e, float lufs = -20, float bandsDb = 60) {
        slot(e).measuredLufs = lufs;
        for (auto& b : slot(e).bandsDb) b = bandsDb;
    }
    // For cases that change solo or mute after add has already published the engines. They are
    // published in the order they were created.
    void publishAll() {
        for (auto& e : engines) e->Publish();
    }
};

// Returns null when the slot has no strip, which is why callers assert the pointer first. It
// points into the view's strips and is good only until the view is updated again.
const ui::StripData* StripOf(const View& v, int slot) {
    for (const auto& s : v.strips)
        if (s.slot == slot) return &s;
    return nullptr;
}

}  // namespace

TEST(LevrinView, AFreshViewShowsDefaultsWithoutAnyUpdate) {
    const View v;
    EXPECT_EQ(v.track.name, "Instance 1");
    EXPECT_EQ(v.track.measured, "--");
    EXPECT_EQ(v.track.appliedGain, "--");
    EXPECT_EQ(v.track.totalGain, "+0.0 dB");
    EXPECT_EQ(v.track.status, "");
    EXPECT_EQ(v.master.name, "Master");
    EXPECT_EQ(v.master.measuredCount, "0 / 0");
    EXPECT_EQ(v.master.mixLoudness, "--");
    EXPECT_EQ(v.eq.slot, -1);
    EXPECT_EQ(v.eq.colour.r, 150 / 255.0f);
    EXPECT_TRUE(v.eq.keyCurves.empty() && v.eq.foreignBands.empty() && v.eq.unmaskItems.empty());
    const View::LiveState fresh;
    // The start value lies far beyond the nine updates for which a spectrum counts as live after
    // its last change, so a slot that has not been seen to change does not pass for live.
    EXPECT_EQ(fresh.staleTicks, 1000);
}

// One row per situation: build a session, update the view of one instance, check the texts.
TEST(LevrinView, TheHeaderStripsAndNotesFollowTheSession) {
    struct Case {
        const char* what;
        // Builds the session and returns the engine whose view is checked.
        std::function<Engine&(Session&)> build;
        std::function<void(Session&, Engine&, const View&)> check;
    };
    const std::vector<Case> cases = {
        {"a lone Bass DI in LUFS mode gets the single-bass note",
         [](Session& s) -> Engine& { return s.add("Bass DI", 37); },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.groupText, "  \xC2\xB7  EINZIGER BASS +5.0 dB");
             // The note and the target go together: the bass target of -30 is raised by the noted
             // 5 dB to -25.
             EXPECT_FLOAT_EQ(v.targetDb, -30 + 5);
         }},
        {"a Bass Amp beside the Bass DI removes the note",
         [](Session& s) -> Engine& {
             // The second bass is added first, so the shown instance is not the first slot in the
             // registry.
             s.add("Bass Amp", 38);
             return s.add("Bass DI", 37);
         },
         [](Session&, Engine&, const View& v) { EXPECT_EQ(v.groupText, ""); }},
        {"a lone Kick In gets the single-kick note",
         [](Session& s) -> Engine& { return s.add("Kick In", 39); },
         [](Session&, Engine&, const View& v) { EXPECT_EQ(v.groupText, "  \xC2\xB7  EINZIGE KICK +5.0 dB"); }},
        {"three guitars in peak mode share their target",
         [](Session& s) -> Engine& {
             // Roles 10 and 11 count as one group here. The expected -4.8 dB agrees with three
             // equal sources sharing one level: 10 * log10(1 / 3) = -4.77.
             s.add("Gtr L", 10, true);
             s.add("Gtr R", 10, true);
             return s.add("Acoustic", 11, true);
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.groupText, "  \xC2\xB7  3\xC3\x97 GUITARS -4.8 dB");
             // 1 stands for a session whose instances all use peak mode. The next two cases give
             // -1, for mixed modes and for no instance with a role.
             EXPECT_EQ(v.sessionMode, 1);
         }},
        {"two guitars in LUFS mode and one in peak mode make a mixed session without a note",
         [](Session& s) -> Engine& {
             s.add("Gtr L", 10, false);
             s.add("Gtr R", 10, true);
             // The shown instance is in LUFS mode like one of its two partners. The single peak
             // instance is enough to drop the group note.
             return s.add("Acoustic", 11, false);
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.groupText, "");
             EXPECT_EQ(v.sessionMode, -1);
         }},
        {"a single instance without a role counts for no mode",
         [](Session& s) -> Engine& { return s.add("Audio 1", 0); },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.sessionMode, -1);
             EXPECT_EQ(v.track.status, "Track name not recognised: choose a source");
             EXPECT_EQ(v.track.name, "Audio 1");
         }},
        {"a track muted by itself while another is soloed shows MUTE, and its strip keeps its badge",
         [](Session& s) -> Engine& {
             // The master is added first so that the check can reach it as engines[0].
             s.master();
             Engine& soloed = s.add("Lead", 17);
             soloed.SetParam(kSolo, 1);
             Engine& muted = s.add("Keys", 12);
             muted.SetParam(kMute, 1);
             s.publishAll();
             return muted;
         },
         [](Session& s, Engine& muted, const View& v) {
             EXPECT_EQ(v.track.totalGain, "MUTE");
             // The master's view of the same strip.
             View mv;
             // A second view, updated for the master, is needed because the mixer strips are
             // filled for a master instance; the view of a plain track leaves them empty.
             UpdateView(mv, *s.engines[0], false, -1, -1);
             const ui::StripData* st = StripOf(mv, muted.Slot());
             ASSERT_TRUE(st);
             // Solo muting is still recorded on the strip, but a track's own mute keeps the MUTED
             // badge away. That badge is for tracks silenced by someone else's solo.
             EXPECT_TRUE(st->soloMuted);
             EXPECT_NE(st->badge, "MUTED");
         }},
        {"a track silenced only by another's solo shows MUTED in the mixer",
         [](Session& s) -> Engine& {
             Engine& m = s.master();
             s.add("Lead", 17).SetParam(kSolo, 1);
             s.add("Keys", 12);
             s.publishAll();
             return m;
         },
         [](Session& s, Engine&, const View& v) {
             // Index 2 is Keys: the master is 0 and the soloed Lead is 1.
             const ui::StripData* st = StripOf(v, s.engines[2]->Slot());
             ASSERT_TRUE(st);
             EXPECT_EQ(st->badge, "MUTED");
             EXPECT_EQ(st->badgeKind, 4);
         }},
        {"a bypassed track says so in the header, the status and its strip",
         [](Session& s) -> Engine& {
             s.master();
             Engine& e = s.add("Keys", 12);
             e.SetParam(kBypassGainStaging, 1);
             e.Publish();
             // Written to the slot after publishing, so there is a real gain of 4 dB that bypass
             // has to hide.
             s.slot(e).appliedGainDb = 4;
             s.slot(e).hasAppliedGain = true;
             return e;
         },
         [](Session& s, Engine& e, const View& v) {
             EXPECT_EQ(v.track.totalGain, "BYPASS");
             EXPECT_EQ(v.track.status, "Bypass: plays without gain staging");
             View mv;
             UpdateView(mv, *s.engines[0], false, -1, -1);
             const ui::StripData* st = StripOf(mv, e.Slot());
             ASSERT_TRUE(st);
             EXPECT_EQ(st->badge, "BYPASSED");
             // The applied 4 dB must not count while the track is bypassed, so the total is 0.
             EXPECT_EQ(st->totalGainDb, 0.0f);
             // Keys is the one track beside the master. The master itself was not bypassed, so it
             // does not count towards this flag.
             EXPECT_TRUE(mv.allBypassed);
         }},
        {"a pink trim of -0.04 dB gives no pink status line",
         [](Session& s) -> Engine& {
             Engine& m = s.master();
             m.SetParam(kPinkTrimOn, 1);
             m.Publish();
             Engine& e = s.add("Keys", 12);
             // -0.04 rounds to zero at one decimal. A status line reading 0.0 dB would say
             // nothing, so the next hint in line is shown instead.
             s.slot(e).pinkTrimDb = -0.04f;
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.track.status, "Play the song, then Learn and Gain Stage");
             // The flag follows the master's switch, not the size of this track's trim.
             EXPECT_TRUE(v.pinkTrimActive);
         }},
        {"a pink trim of -0.06 dB shows the line with the rounded value",
         [](Session& s) -> Engine& {
             Engine& m = s.master();
             m.SetParam(kPinkTrimOn, 1);
             m.Publish();
             Engine& e = s.add("Keys", 12);
             // Just past the rounding limit: -0.06 prints as -0.1, so the line appears.
             s.slot(e).pinkTrimDb = -0.06f;
             s.slot(e).hasAppliedGain = true;
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.track.status, "Pink trim from master: -0.1 dB");
             EXPECT_EQ(v.track.pinkTrim, "-0.1 dB");
         }},
        {"a LEARN pass that counted nothing yet shows -- after 0 s",
         [](Session& s) -> Engine& {
             Engine& e = s.add("Keys", 12);
             s.slot(e).learning = true;
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.track.status, "Learning: -- after 0 s");
             EXPECT_TRUE(v.track.learning);
         }},
        {"a measured track shows its loudness and gains",
         [](Session& s) -> Engine& {
             Engine& e = s.add("Keys", 12);
             // Both values test the rounding to one decimal: -23.44 becomes -23.4 and -6.96
             // becomes -7.0.
             s.slot(e).measuredLufs = -23.44f;
             s.slot(e).appliedGainDb = -6.96f;
             s.slot(e).hasAppliedGain = true;
             s.slot(e).roleAuto = true;
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_EQ(v.track.measured, "-23.4 LUFS");
             EXPECT_EQ(v.track.appliedGain, "-7.0 dB");
             // With a role, a measurement and an applied gain there is nothing left to ask of the
             // user, so the status is empty.
             EXPECT_EQ(v.track.status, "");
             ASSERT_EQ(v.sessionRows.size(), 1u);
             EXPECT_EQ(v.sessionRows[0].gain, "-7.0 dB");
         }},
        {"a non-master view keeps its master block as it was",
         [](Session& s) -> Engine& {
             Engine& e = s.add("Keys", 12);
             s.add("Pad", 13);
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_TRUE(v.strips.empty());
             // Two instances exist, yet the count keeps its default, because a plain track's
             // update does not touch the master block.
             EXPECT_EQ(v.master.measuredCount, "0 / 0");
         }},
        {"another instance's master gives the German hint and the master's name",
         [](Session& s) -> Engine& {
             s.master("Mix Bus");
             Engine& e = s.add("Keys", 12);
             // The parameter is switched on, but the check expects masterModeOn to stay false: the
             // first master keeps the job and the second gets the hint.
             e.SetParam(kMasterMode, 1);
             return e;
         },
         [](Session&, Engine&, const View& v) {
             EXPECT_TRUE(v.otherMaster);
             EXPECT_FALSE(v.masterModeOn);
             EXPECT_EQ(v.masterHint,
                       "Master ist schon aktiv auf Kanal \"Mix Bus\". Es kann nur einen Master geben: dort zuerst "
                       "ausschalten.");
             EXPECT_EQ(v.track.masterName, "Mix Bus");
         }},
    };
    // Each case gets its own session and a new view, so nothing carries over from the row before.
    for (const Case& c : cases) {
        Session s;
        Engine& e = c.build(s);
        View v;
        UpdateView(v, e, false, -1, -1);
        SCOPED_TRACE(c.what);
        c.check(s, e, v);
    }
}

TEST(LevrinView, ForeignBandsStopAtSixteenInSlotAndBandOrder) {
    Session s;
    Engine& shown = s.add("Vox", 17);
    std::vector<Engine*> others;
    // 8 + 8 + 4 = 20 bands keyed to the shown track.
    for (int n : {8, 8, 4}) {
        // Named by the number of engines already collected: Gtr 0, Gtr 1 and Gtr 2.
        Engine& o = s.add("Gtr " + std::to_string(others.size()), 10);
        eq::State st;
        for (int b = 0; b < n; ++b) {
            st.bands[size_t(b)].used = true;
            // The key slot is what makes a band count as foreign to the shown track.
            st.bands[size_t(b)].keySlot = shown.Slot();
            st.bands[size_t(b)].freqHz = 200.0f + 100.0f * float(b);
        }
        o.SetEq(st);
        others.push_back(&o);
    }
    View v;
    UpdateView(v, shown, false, -1, -1);
    ASSERT_EQ(v.eq.foreignBands.size(), 16u);
    // The first two engines fill the sixteen places with eight bands each, so i / 8 names the
    // engine and i % 8 its band. The four bands of the third engine are cut off.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(v.eq.foreignBands[i].slot, others[i / 8]->Slot()) << i;
        EXPECT_EQ(v.eq.foreignBands[i].band, int(i % 8)) << i;
    }
    // The first eight indices are the track's own bands and the foreign ones follow. Index 8 + 9
    // is therefore foreign entry 9, which is band 1 of the second engine.
    const ui::BandInfo info = ui::BandInfoOf(v.eq, 8 + 9);
    EXPECT_TRUE(info.foreign);
    EXPECT_EQ(info.ownerSlot, others[1]->Slot());
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(info.keyName, "Vox");
    // One past the last foreign entry answers with index -1 instead of reading beyond the list.
    EXPECT_EQ(ui::BandInfoOf(v.eq, 8 + 16).index, -1);
}

TEST(LevrinView, NinePartnersFillTheUnmaskListAndThePopupWithTheFirstSix) {
    Session s;
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet"};
    std::vector<Engine*> e;
    for (const char* n : names) {
        e.push_back(&s.add(n, 1));
        // Everyone gets the same loud spectrum, so each partner overlaps in all bands and the
        // order comes down to the order of the slots.
        s.measure(*e.back());
    }
    View v;
    UpdateView(v, *e[0], false, -1, -1);
    // The track itself comes first, followed by six of its nine partners. Hotel, India and Juliet
    // are left out.
    ASSERT_EQ(v.eq.unmaskItems.size(), 7u);
    EXPECT_TRUE(v.eq.unmaskItems[0].isSelf);
    EXPECT_EQ(v.eq.unmaskItems[1].name, "Bravo");
    EXPECT_EQ(v.eq.unmaskItems[6].name, "Golf");
    EXPECT_EQ(v.eq.unmaskItems[1].bandCount, 28);
    EXPECT_EQ(v.eq.unmaskActiveCount, 0);
    // The list gives the lower edge of the lowest band: 1000 / 32 = 31.25 Hz, divided by a sixth
    // of an octave (1.1225), is about 27.84 Hz. The popup below prints band centres instead, hence
    // its 31 Hz.
    EXPECT_NEAR(v.eq.unmaskItems[1].lowHz, 1000 * std::pow(2.0, -5.0) / 1.1225, 0.01);
    const ui::OverlapPopup& p = v.overlapPopups.at(e[0]->Slot());
    EXPECT_EQ(p.badge, "100 % OVL");
    // The popup holds the same six partners but has no line for the track itself.
    ASSERT_EQ(p.lines.size(), 6u);
    EXPECT_EQ(p.lines[0].partner, "Bravo");
    EXPECT_EQ(p.lines[0].bandCountText, "28 B\xC3\xA4nder");
    EXPECT_EQ(p.lines[0].rangeText, "31 Hz - 16 kHz");

    // A partner that already carries an unmask band keyed here is numbered.
    eq::State st;
    st.bands[0].used = true;
    st.bands[0].unmask = true;
    st.bands[0].keySlot = e[0]->Slot();
    e[3]->SetEq(st);
    UpdateView(v, *e[0], false, -1, -1);
    EXPECT_EQ(v.eq.unmaskActiveCount, 1);
    // Entry 3 is Delta, the engine that was just given the band, because the track itself takes
    // entry 0. Charlie before it has no unmask band and keeps the number 0.
    EXPECT_EQ(v.eq.unmaskItems[3].number, 1);
    EXPECT_EQ(v.eq.unmaskItems[2].number, 0);
}

TEST(LevrinView, UnmeasuredBusAndMasterTracksExplainWhyTheyHaveNoOverlap) {
    Session s;
    Engine& m = s.master();
    Engine& bus = s.add("Drums", 21);
    Engine& fresh = s.add("Keys", 12);
    Engine& alone = s.add("Pad", 13);
    // Only this track is measured, so it has nobody to overlap with although three other instances
    // exist.
    s.measure(alone);
    View v;
    UpdateView(v, alone, false, -1, -1);
    EXPECT_EQ(v.overlapPopups.at(m.Slot()).badge, "MASTER");
    EXPECT_EQ(v.overlapPopups.at(bus.Slot()).message, "Busse sind nicht im Pink-Abgleich.");
    EXPECT_EQ(v.overlapPopups.at(fresh.Slot()).badge, "--");
    // The literal is split after \x9C because a hex escape takes in as many hex digits as follow,
    // and the b of the next word would be one of them.
    EXPECT_EQ(v.eq.unmaskMessage, "Keine \xC3\x9C" "berlappung mit anderen Spuren.");
    EXPECT_TRUE(v.eq.unmaskItems.empty());
    UpdateView(v, fresh, false, -1, -1);
    EXPECT_EQ(v.eq.unmaskMessage, "Noch nicht gemessen: erst LEARN.");
}

TEST(LevrinView, MetersFallAndHoldTheirPeaks) {
    ui::Meter m;
    ui::FeedMeter(m, -10);
    EXPECT_TRUE(m.live);
    // A meter jumps up at once but falls by at most 1.5 dB per feed, here from -10 towards a
    // silent input.
    const float expected[] = {-11.5f, -13.0f, -14.5f};
    for (float x : expected) {
        ui::FeedMeter(m, -120);
        EXPECT_FLOAT_EQ(m.level, x);
    }
    ui::Meter p;
    ui::FeedMeter(p, -3);
    // The peak holds at -3 for fourteen quieter feeds and starts to fall on the fifteenth, by 3 dB
    // per feed.
    for (int i = 0; i < 15; ++i) {
        ui::FeedMeter(p, -10);
        EXPECT_FLOAT_EQ(p.peak, i < 14 ? -3.0f : -6.0f) << i;
    }
    ui::FeedMeter(p, -10);
    EXPECT_FLOAT_EQ(p.peak, -9.0f);
    // Another 3 dB would take the peak to -12, so it stops at the level of -10.
    ui::FeedMeter(p, -10);
    EXPECT_FLOAT_EQ(p.peak, -10.0f);  // never below the level
}

TEST(LevrinView, TheTrackMeterMovesOnlyOnTicks) {
    Session s;
    Engine& e = s.add("Keys", 12);
    s.slot(e).livePeakDb = -10;
    View v;
    // The third argument says whether this update is a meter tick. Without one the meter keeps its
    // start level of -120 although the slot already reports -10.
    UpdateView(v, e, false, -1, -1);
    EXPECT_FLOAT_EQ(v.trackMeter.level, -120);
    UpdateView(v, e, true, -1, -1);
    EXPECT_FLOAT_EQ(v.trackMeter.level, -10);
    s.slot(e).livePeakDb = -120;
    UpdateView(v, e, true, -1, -1);
    // The slot has gone silent, but one tick lowers the meter by just 1.5 dB.
    EXPECT_FLOAT_EQ(v.trackMeter.level, -11.5f);
}

TEST(LevrinView, ALiveSpectrumFollowsNineUpdatesAfterItsLastChangeThenDecays) {
    Session s;
    Engine& e = s.add("Keys", 12);
    auto& slot = s.slot(e);
    for (auto& b : slot.liveBandsDb) b = -40;
    // A changed sequence number is what marks new spectrum data. It stays at 5 for the rest of the
    // test, so each later call finds no news.
    slot.liveBandsSeq = 5;
    View v;
    std::array<float, kBands> out{};
    EXPECT_TRUE(LiveSpectrum(v, s.reg, e.Slot(), out));
    EXPECT_FLOAT_EQ(out[3], -40);
    // The owner stops publishing; its last values keep counting for nine updates.
    for (int i = 0; i < 9; ++i) {
        LiveSpectrum(v, s.reg, e.Slot(), out);
        EXPECT_FLOAT_EQ(out[3], -40) << i;
    }
    float level = -40;
    int updates = 0;
    // From the tenth call after the change the held values fall by 1.2 dB per call, and the
    // function returns true until they have run out.
    while (LiveSpectrum(v, s.reg, e.Slot(), out)) {
        level -= 1.2f;
        EXPECT_NEAR(out[3], level, 1e-3);
        ++updates;
    }
    // -40 - 50 x 1.2 = -100, reached in float steps after 49 or 50 updates.
    EXPECT_GE(updates, 49);
    EXPECT_LE(updates, 50);
    EXPECT_LE(out[3], -100.0f);
    // The decay goes on after the function has returned false. Another 30 x 1.2 = 36 dB would pass
    // -120, so the values must stop at that floor.
    for (int i = 0; i < 30; ++i) LiveSpectrum(v, s.reg, e.Slot(), out);
    EXPECT_FLOAT_EQ(out[3], -120);
}

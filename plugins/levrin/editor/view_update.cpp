// Builds the view model from the own engine and the session registry: the track header and
// its status line, the session list, the MASTER head, the mixer strips and the pink map.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "phase_groups.h"
#include "presets.h"
#include "view.h"

namespace levrin {

namespace {
using Slot = SessionRegistry::Slot;


std::string RoleName(int role) {
    if (role > 42) return "?";
    return Presets::roleOrNone(role).name;
}

// Must agree with SoloSafe in the engine: the header and the strips use this test to predict
// whether another track's solo silences a slot, while the audio path decides with its own role
// list.
bool SoloExempt(int role) { return role == 20 || Presets::isBusRole(role); }

// Numbers read the same under every numeric locale of the host process.
std::string PrintfWithPoint(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    std::string out(buffer);
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

// What the update needs of one slot, read once.
struct Derived {
    SessionRegistry& r;
    int master;
    // A master keeps playing through its bypass switch, just as in Engine::TotalGainDb, but an
    // inactive slot counts as bypassed whatever its role.
    bool Bypassed(const Slot& s) const { return s.inactive.load(kRelaxed) || (s.bypassed.load(kRelaxed) && !s.isMaster.load(kRelaxed)); }
    float PinkInEffect(const Slot& s) const {
        return r.pinkTrimOn.load(kRelaxed) && master >= 0 && !Bypassed(s) ? s.pinkTrimDb.load(kRelaxed) : 0.0f;
    }
    // Repeats the DCA rule of Engine::TotalGainDb for a slot whose engine is not at hand: a master
    // must exist, and the master itself, bypassed slots and bus roles take 0 dB.
    float DcaInEffect(const Slot& s, int index) const {
        return master >= 0 && index != master && !Bypassed(s) && !Presets::isBusRole(s.role.load(kRelaxed))
                   ? r.dcaDb.load(kRelaxed)
                   : 0.0f;
    }
    float Applied(const Slot& s) const { return s.hasAppliedGain.load(kRelaxed) ? s.appliedGainDb.load(kRelaxed) : 0.0f; }
    bool AnySolo() const {
        for (const Slot& o : r.slots)
            if (o.inUse.load(kRelaxed) && o.solo.load(kRelaxed) && !o.isMaster.load(kRelaxed)) return true;
        return false;
    }
};

// The loudness of a running LEARN from its histogram. The gate bin is found in floating
// point and clamped before it becomes an index, so silent blocks (U = -inf) give "--".
float LiveLearnLufs(const Slot& s, double& heardSeconds) {
    const auto& energy = s.learnMeter.energies();
    const auto& count = s.learnMeter.counts();
    double e = 0, n = 0;
    for (int i = 0; i < LoudnessMeter::kBins; ++i) {
        e += energy[size_t(i)];
        n += count[size_t(i)];
    }
    // Each count stands for 0.1 s, so 35 counts read as 3.5 s. This is set before the first
    // return, which lets the status line show the time heard even while the loudness is still
    // "--".
    heardSeconds = 0.1 * n;
    const float nan = std::nanf("");
    if (n <= 0) return nan;
    const double u = 10.0 * std::log10(e / n) - 0.691;
    // Relative gate 10 dB below the ungated loudness, as a bin number with bins of 0.05 starting
    // at -70. For u = -22.98 this is 37.02 / 0.05 = 740.4, so bin 740 is the first one kept in the
    // second sum.
    const double gate = std::floor((u - 10.0 + 70.0) / 0.05);
    // The negated comparison also catches NaN, because converting NaN or an out-of-range value to
    // int is undefined. Minus infinity passes this test and becomes bin 0 on the next line.
    if (!(gate <= 1599.0)) return nan;
    const int k = gate < 1 ? 0 : int(gate);
    double e2 = 0, n2 = 0;
    for (int i = k; i < LoudnessMeter::kBins; ++i) {
        e2 += energy[size_t(i)];
        n2 += count[size_t(i)];
    }
    if (n2 <= 0 || e2 / n2 <= 0) return nan;
    return float(10.0 * std::log10(e2 / n2) - 0.691);
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Fall and hold are counted in calls, not in time. The level jumps up at once and falls by at most
// 1.5 per call. A new peak is held for the next fourteen lower readings; from the fifteenth on it
// drops by 3 per call, so a peak of -6 becomes -9, then -12, but not below the level.
void ui::FeedMeter(Meter& m, float x) {
    m.live = true;
    m.level = std::max(x, m.level - 1.5f);
    if (x >= m.peak) {
        m.peak = x;
        m.hold = 15;
    } else {
        const int before = m.hold;
        m.hold -= 1;
        if (before <= 1) m.peak = std::max(m.peak - 3.0f, m.level);
    }
}

std::string MasterHint(SessionRegistry& registry) {
    const int m = registry.masterIndex.load();
    return "Master ist schon aktiv auf Kanal \"" + (ValidSlot(m) ? registry.getName(m) : std::string()) +
           "\". Es kann nur einen Master geben: dort zuerst ausschalten.";
}

// Later steps use fields set by earlier ones, so the order matters: the shown slot decides where
// parameters come from, role and mode decide target and notes, and the pink data of step 15 feeds
// the overlaps, rows and strips. trackSlot and masterSlot are wishes; each is checked and replaced
// by the own slot if it does not qualify. tick says whether the meters advance.
void UpdateView(View& v, Engine& engine, bool tick, int trackSlot, int masterSlot) {
    const int own = engine.Slot();
    if (!ValidSlot(own)) return;
    SessionRegistry& r = engine.Registry();
    const int masterIndex = r.masterIndex.load();
    const Derived d{r, masterIndex};

    // 1. Master role.
    const bool ownMasterMode = engine.Param(kMasterMode) > 0.5f;
    // The parameter alone is not enough: another instance may hold the role, so the registry must
    // name this slot too. masterModeOn below needs only the parameter and no other holder, so it
    // is already true before Publish has claimed the role.
    v.isMaster = ownMasterMode && masterIndex == own;
    v.otherMaster = masterIndex >= 0 && masterIndex != own;
    v.masterModeOn = ownMasterMode && !v.otherMaster;
    v.masterHint = v.otherMaster ? MasterHint(r) : std::string();

    // 2. Shown track.
    if (ValidSlot(trackSlot) && trackSlot != own && r.slots[size_t(trackSlot)].inUse.load() &&
        !r.slots[size_t(trackSlot)].isMaster.load()) {
        v.shownSlot = trackSlot;
        v.remoteTrack = true;
    } else {
        v.shownSlot = own;
        v.remoteTrack = false;
    }
    const int shown = v.shownSlot;
    const Slot& s = r.slots[size_t(shown)];
    auto param = [&](int i) -> float {
        // The own track is read straight from the engine, so an edit shows at once; a remote track
        // is seen through the copies its engine stores in Publish.
        return v.remoteTrack ? s.params[size_t(i)].load(kRelaxed) : engine.Param(i);
    };

    // 3. Role and mode.
    v.role = int(param(kSource));
    v.roleName = RoleName(v.role);
    v.peakMode = param(kPeakMode) > 0.5f;
    {
        int p = 0, l = 0;
        for (const Slot& o : r.slots) {
            if (!o.inUse.load(kRelaxed) || o.isMaster.load(kRelaxed) || o.role.load(kRelaxed) == 0) continue;
            (o.peakMode.load(kRelaxed) ? p : l) += 1;
        }
        // 1 when every counted track is in peak mode, 0 when every one is in LUFS mode, -1 when
        // they are mixed or none counts. Role 0 and masters were skipped above, so two peak tracks
        // plus an unassigned one still give 1.
        v.sessionMode = p >= 1 && l == 0 ? 1 : l >= 1 && p == 0 ? 0 : -1;
    }

    // 4. Target.
    const float split = r.groupSplitDb(v.role, v.peakMode);
    // The group split lowers the target: -20 with a split of 3 gives -23, and the group note below
    // prints the same split as "-3.0 dB".
    v.targetDb = (v.peakMode ? param(kTargetPeak) : param(kTargetLufs)) - split;

    // 5. Group and lone-microphone note.
    v.groupText.clear();
    {
        const int g = v.role >= 0 && v.role <= 42 ? Presets::roles[size_t(v.role)].groupClass : 0;
        int n = 0;
        if (g != 0)
            for (const Slot& o : r.slots) {
                if (!o.inUse.load(kRelaxed) || o.isMaster.load(kRelaxed) || !o.peakMode.load(kRelaxed)) continue;
                const int ro = o.role.load(kRelaxed);
                if (ro >= 0 && ro <= 42 && Presets::roles[size_t(ro)].groupClass == g) ++n;
            }
        if (v.peakMode && n >= 2) {
            v.groupText = "  \xC2\xB7  " + std::to_string(n) + "\xC3\x97 " + Upper(Presets::groupNames[size_t(g)]) + " " +
                          ui::FormatDb(-split);
        } else if (v.role >= 37 && v.role <= 42) {
            const Presets::Pair& pair = Presets::pairs[size_t(Presets::pairOfMic[size_t(v.role - 37)])];
            int count = 0;
            for (const Slot& o : r.slots) {
                if (!o.inUse.load(kRelaxed) || o.isMaster.load(kRelaxed)) continue;
                const int ro = o.role.load(kRelaxed);
                if (ro == pair.a || ro == pair.b) ++count;
            }
            if (count <= 1) {
                const Presets::Role& parent = Presets::roles[size_t(pair.parent)];
                const Presets::Role& self = Presets::roles[size_t(v.role)];
                // How far the parent's target lies above this microphone's own, in the mode in
                // use: a parent at -20 and a microphone at -23 give "+3.0 dB". No note appears
                // when the partner microphone is present as well or the difference is not
                // positive.
                const float diff = v.peakMode ? parent.targetPeakDb - self.targetPeakDb : parent.targetLufs - self.targetLufs;
                if (diff > 0) {
                    const char* word = pair.parent == 2 ? "EINZIGE KICK " : pair.parent == 3 ? "EINZIGE SNARE " : "EINZIGER BASS ";
                    v.groupText = std::string("  \xC2\xB7  ") + word + ui::FormatDb(diff);
                }
            }
        }
    }

    // 6. Ceiling, flags and meters of the shown track.
    v.peakCeilingDb = param(kPeakCeiling);
    v.livePeakDb = s.peakHoldDb.load(kRelaxed);
    v.overCeiling = v.peakCeilingDb < v.livePeakDb && v.livePeakDb > -119;
    v.scopeAll = r.scopeAll.load();
    v.learning = s.learning.load(kRelaxed);
    v.anyLearning = false;
    if (r.learnAll.load())
        for (const Slot& o : r.slots)
            if (o.inUse.load(kRelaxed) && o.learning.load(kRelaxed)) v.anyLearning = true;
    v.mute = param(kMute) > 0.5f;
    v.solo = param(kSolo) > 0.5f;
    v.lockGain = param(kLockAppliedGain) > 0.5f;
    v.bypassed = d.Bypassed(s);
    v.pinkMix = param(kPinkMix);
    v.muteGroup = int(param(kMuteGroup));
    v.muteGroupActive = v.muteGroup >= 1 && v.muteGroup <= 16 && r.muteGroupMuted[size_t(v.muteGroup)].load();

    // 7. Track header.
    ui::TrackData& t = v.track;
    t.name = r.getName(shown);
    t.masterName = ValidSlot(masterIndex) && masterIndex != own ? r.getName(masterIndex) : std::string();
    t.trackColour = int(s.trackColour.load(kRelaxed));
    t.remote = v.remoteTrack;
    t.levelPlaneDb = param(kLevelPlane);
    t.learning = v.learning || v.anyLearning;
    {
        const float m = v.peakMode ? s.measuredPpmDb.load(kRelaxed) : s.measuredLufs.load(kRelaxed);
        t.measured = std::isfinite(m) ? PrintfWithPoint(v.peakMode ? "%.1f dBFS" : "%.1f LUFS", m) : "--";
    }
    const bool hasApplied = s.hasAppliedGain.load(kRelaxed);
    t.appliedGain = hasApplied ? ui::FormatDb(s.appliedGainDb.load(kRelaxed)) : "--";
    const float p = d.PinkInEffect(s);
    const bool shownIsMaster = s.isMaster.load(kRelaxed);
    // Same decision as in Engine::Process: the own mute and the mute group apply to everyone,
    // while a foreign solo spares the master, soloed tracks and exempt roles. AnySolo comes last
    // because it walks the slots.
    const bool silenced = v.mute || v.muteGroupActive || (!shownIsMaster && !v.solo && !SoloExempt(v.role) && d.AnySolo());
    if (silenced) {
        t.totalGain = "MUTE";
    } else if (v.bypassed) {
        t.totalGain = "BYPASS";
    } else {
        // The own engine can be asked directly. For a remote track the sum is rebuilt from the
        // slot; the loudness match terms of TotalGainDb are left out because they apply to a
        // master, and a slot flagged as master is not accepted as a remote track.
        const float total = v.remoteTrack ? d.Applied(s) + t.levelPlaneDb + p + d.DcaInEffect(s, shown) : engine.TotalGainDb();
        t.totalGain = ui::FormatDb(total);
    }
    if (!r.pinkTrimOn.load() || masterIndex < 0 || shownIsMaster) {
        v.pinkTrimActive = false;
        t.pinkTrim = "--";
    } else {
        v.pinkTrimActive = !v.lockGain;
        t.pinkTrim = !v.lockGain && hasApplied ? ui::FormatDb(p) : "--";
    }

    // 8. Status line.
    if (v.learning) {
        double heard = 0;
        const float lufs = LiveLearnLufs(s, heard);
        const std::string loud = std::isfinite(lufs) ? PrintfWithPoint("%.1f LUFS", lufs) : "--";
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "Learning: %s after %.0f s", loud.c_str(), heard);
        t.status = buffer;
    } else if (v.bypassed) {
        t.status = "Bypass: plays without gain staging";
    } else if (v.role == 0) {
        t.status = "Track name not recognised: choose a source";
    } else if (std::fabs(p) >= 0.05f) {
        t.status = "Pink trim from master: " + ui::FormatDb(p);
    } else if (v.lockGain) {
        t.status = "Applied gain locked";
    } else if (s.lowSignal.load(kRelaxed)) {
        t.status = "Nothing measured in LEARN: gain unchanged";
    } else if (s.heldBack.load(kRelaxed)) {
        t.status = "Gain held back by the peak ceiling";
    } else if (s.roleAuto.load(kRelaxed)) {
        t.status.clear();
    } else {
        t.status = "Play the song, then Learn and Gain Stage";
    }

    // 9. Session list.
    const std::vector<int> active = r.activeSlots();
    v.sessionRows.clear();
    v.sessionSlots.clear();
    for (int i : active) {
        const Slot& o = r.slots[size_t(i)];
        ui::SessionRow row;
        row.name = r.getName(i);
        row.role = i == masterIndex ? "MASTER" : RoleName(o.role.load(kRelaxed));
        // Applied gain plus level plane only; pink trim and DCA are not part of this column, so it
        // can differ from the total in the header.
        row.gain = o.hasAppliedGain.load(kRelaxed) ? ui::FormatDb(o.appliedGainDb.load(kRelaxed) + o.levelPlaneDb.load(kRelaxed)) : "--";
        row.learning = o.learning.load(kRelaxed);
        row.badge = row.learning ? "LEARN" : o.lockAppliedGain.load(kRelaxed) ? "LOCK" : "";
        row.self = i == own;
        row.shown = i == shown && v.remoteTrack;
        row.trackColour = int(o.trackColour.load(kRelaxed));
        v.sessionRows.push_back(std::move(row));
        v.sessionSlots.push_back(i);
    }

    // 10. Master instance.
    const int m = ValidSlot(masterSlot) && masterSlot != own && r.slots[size_t(masterSlot)].isMaster.load() ? masterSlot : own;
    v.remoteMaster = m != own;
    const bool wanted = v.remoteMaster || v.isMaster;
    v.ownName = r.getName(own);
    const Slot& ms = r.slots[size_t(m)];
    auto mparam = [&](int i) -> float { return v.remoteMaster ? ms.params[size_t(i)].load(kRelaxed) : engine.Param(i); };
    v.pinkTrimOn = mparam(kPinkTrimOn) > 0.5f;
    v.pinkTrimAmount = mparam(kPinkTrimAmount);
    v.listenPink = mparam(kListenPink) > 0.5f;
    v.lufsMatch = mparam(kLufsMatch) > 0.5f;
    v.tint = mparam(kTrackColourTint) / 100.0f;
    t.tint = v.tint;

    // 11. Phase data.
    v.phase = ui::PhaseViewData{};
    {
        const PhaseGroup group = GroupOf(r, shown);
        PhaseInfo info;
        PhaseSettings settings;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            info = r.phaseInfo[size_t(shown)];
        }
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            settings = r.phasePendingFlag[size_t(shown)] ? r.phasePending[size_t(shown)] : r.phasePublished[size_t(shown)];
        }
        const bool grouped = group.members.size() >= 2;
        if (grouped || info.state == 2) {
            ui::PhaseViewData& ph = v.phase;
            // States 2 and 3 pass through and any other value becomes 1. A track without a group
            // gets here only with state 2, and its labels then come from the stored info instead
            // of the group.
            ph.state = info.state == 2 ? 2 : info.state == 3 ? 3 : 1;
            ph.source = grouped ? group.label : info.source;
            if (grouped) {
                ph.memberCount = int(group.members.size());
                ph.isReference = group.members.front() == shown;
                ph.reference = r.getName(group.members.front());
            } else {
                ph.memberCount = info.members;
                ph.isReference = info.isReference;
                ph.reference = info.reference;
            }
            ph.learnSeconds = info.elapsed;
            ph.learnTargetSeconds = info.limit;
            ph.confidence = info.grade;
            ph.why = info.why;
            ph.trimDb = info.trim[0];
            ph.trimExtraDb = info.trim[1];
            ph.delaySamples = settings.delay;
            ph.polarityInverted = settings.flip;
            ph.phaseOn = settings.enabled;
            ph.spectralOn = settings.spectral;
            ph.delayMs = float(settings.delay * 1000.0 / std::max(s.sampleRate.load(kRelaxed), 1.0));
        }
    }

    // 12. Browse position.
    {
        const std::vector<int> order = BrowseOrder(r, own);
        t.browseCount = int(order.size());
        const auto it = std::find(order.begin(), order.end(), shown);
        t.browsePos = it == order.end() ? 0 : int(it - order.begin()) + 1;
    }

    // 13. Master head and bypass summary.
    {
        bool any = false, all = true;
        for (int i : active) {
            const Slot& o = r.slots[size_t(i)];
            if (o.isMaster.load(kRelaxed)) continue;
            any = true;
            if (!(o.bypassed.load(kRelaxed) || o.inactive.load(kRelaxed))) all = false;
        }
        v.allBypassed = any && all;
    }
    ui::MasterData& md = v.master;
    if (v.lufsMatch && v.pinkTrimOn && wanted) {
        if (r.lufsMatchOriginal.load() && masterIndex >= 0) {
            md.pinkMatchActive = false;
            md.pinkMatch = "--";
        } else {
            // The match counts only under the conditions by which TotalGainDb adds it. The
            // parameters can already be on while the registry flags are not, for example before
            // the next Publish; then the head shows "+0.0 dB".
            const bool counts = ms.isMaster.load() && r.pinkTrimOn.load() && r.lufsMatch.load() && masterIndex >= 0 &&
                                !r.lufsMatchOriginal.load();
            md.pinkMatchActive = true;
            md.pinkMatch = ui::FormatDb(counts ? r.pinkMatchDbValue.load() : 0.0f);
        }
    } else {
        md.pinkMatchActive = false;
        md.pinkMatch = "--";
    }
    v.lufsMatchOriginal = mparam(kLufsMatchOriginal) > 0.5f;
    md.originalMatch = ui::FormatDb(r.originalMatchDb.load());
    md.name = r.getName(m);
    md.trackColour = int(ms.trackColour.load(kRelaxed));
    md.tint = v.tint;
    md.remote = v.remoteMaster;
    md.levelPlaneDb = mparam(kLevelPlane);
    md.dcaDb = mparam(kDca);

    // 14. Meters.
    if (tick) {
        ui::FeedMeter(v.trackMeter, s.livePeakDb.load(kRelaxed));
        ui::FeedMeter(v.masterMeter, ms.livePeakDb.load(kRelaxed));
    }

    // 15. Pink solution.
    PinkInputs pink;
    const Pink::Solution solution = r.solvePink(&pink.members, true);
    std::vector<std::string> measuredNames;
    std::vector<int> measuredRoles;
    for (int i : pink.members) {
        const Slot& o = r.slots[size_t(i)];
        // Leaving before the first push keeps bands, measured, measuredNames and measuredRoles
        // parallel: index i means the same track in all of them, and the code below relies on that
        // for sameSourceIds and overlaps too.
        if (!std::isfinite(o.measuredLufs.load(kRelaxed))) continue;
        const float gain = d.Applied(o) + o.levelPlaneDb.load(kRelaxed) + d.PinkInEffect(o);
        Pink::Bands b{};
        // Level of the band after gain, relative to the noise curve: gain -3, band -40 and noise
        // -45 give +2. The rows below consider only values above 0 for an overlap mark.
        for (int k = 0; k < kBands; ++k) b[size_t(k)] = gain + o.bandsDb[size_t(k)].load(kRelaxed) - solution.noiseDb[size_t(k)];
        pink.bands.push_back(b);
        pink.measured.push_back(i);
        measuredNames.push_back(r.getName(i));
        measuredRoles.push_back(o.role.load(kRelaxed));
    }
    v.sameSourceIds = SameSource::ids(measuredNames, measuredRoles);
    pink.overlaps = Pink::overlaps(pink.bands, &v.sameSourceIds);

    // 16. Overlaps and EQ data.
    UpdateOverlaps(v, r, pink);
    UpdateEqView(v, r, shown, pink);

    // 17. The master block, only when wanted.
    if (!wanted) return;
    v.pinkRows.clear();
    for (size_t i = 0; i < pink.measured.size(); ++i) {
        ui::PinkRow row;
        row.slot = pink.measured[i];
        row.name = measuredNames[i];
        row.bands.assign(pink.bands[i].begin(), pink.bands[i].end());
        row.overlap.assign(kBands, false);
        for (int k = 0; k < kBands; ++k) {
            const float x = pink.bands[i][size_t(k)];
            if (!(x > 0)) continue;
            for (size_t j = 0; j < pink.measured.size(); ++j) {
                if (j == i) continue;
                const int a = v.sameSourceIds[i], b = v.sameSourceIds[j];
                // Id 0 stands for no known relation, so two zeros are compared like any other
                // pair; an equal non-zero id marks the same source, which is not reported as an
                // overlap.
                if (a != 0 && a == b) continue;
                const float y = pink.bands[j][size_t(k)];
                // Both bands must lie above the noise and less than 6 dB apart: 4 and 9 collide, 4
                // and 10 do not. One partner is enough, so the search stops there.
                if (y > 0 && std::fabs(x - y) < 6) {
                    row.overlap[size_t(k)] = true;
                    break;
                }
            }
        }
        v.pinkRows.push_back(std::move(row));
    }
    const bool anySolo = d.AnySolo();
    std::vector<ui::StripData> strips;
    for (int i : active) {
        if (i == m) continue;
        const Slot& o = r.slots[size_t(i)];
        ui::StripData st;
        st.slot = i;
        st.name = r.getName(i);
        const int role = o.role.load(kRelaxed);
        st.role = role == 0 || role > 42 ? "-" : RoleName(role);
        st.levelPlaneDb = o.levelPlaneDb.load(kRelaxed);
        st.pinkTrimDb = d.PinkInEffect(o);
        // Read from params this is the percent value from 0 to 100; the slot's separate pinkMix
        // field holds the fraction that Publish computes from it.
        st.pinkMix = o.params[kPinkMix].load(kRelaxed);
        st.mute = o.params[kMute].load(kRelaxed) > 0.5f;
        st.bypassed = d.Bypassed(o);
        st.hostBypass = o.inactive.load(kRelaxed);
        st.solo = o.solo.load(kRelaxed);
        st.soloMuted = !o.isMaster.load(kRelaxed) && !st.solo && !SoloExempt(role) && anySolo;
        st.tint = v.tint;
        st.trackColour = int(o.trackColour.load(kRelaxed));
        st.totalGainDb = st.bypassed ? 0.0f : d.Applied(o) + st.levelPlaneDb + st.pinkTrimDb + d.DcaInEffect(o, i);
        const bool member = std::find(pink.members.begin(), pink.members.end(), i) != pink.members.end();
        const bool locked = o.lockAppliedGain.load(kRelaxed);
        if (o.learning.load(kRelaxed)) {
            st.badge = "LEARN", st.badgeKind = 1;
        } else if (st.soloMuted && !st.mute) {
            st.badge = "MUTED", st.badgeKind = 4;
        } else if (st.bypassed) {
            st.badge = "BYPASSED", st.badgeKind = 3;
        } else if (locked) {
            st.badge = "LOCK", st.badgeKind = 2;
        } else if (!member) {
            st.badge = "BUS", st.badgeKind = 0;
        } else if (std::isfinite(o.measuredLufs.load(kRelaxed))) {
            const auto it = std::find(pink.measured.begin(), pink.measured.end(), i);
            // The loudness may have become finite after the list was built, so a slot missing from
            // it counts as 0. A share of 0.37 reads "37% OVL"; the badge kind changes above one
            // half, so exactly 0.5 keeps kind 0.
            const float f = it == pink.measured.end() ? 0.0f : pink.overlaps[size_t(it - pink.measured.begin())];
            st.badge = std::to_string(int(std::lround(100.0f * f))) + "% OVL";
            st.badgeKind = f > 0.5f ? 3 : 0;
        } else {
            st.badge = "--", st.badgeKind = 4;
        }
        st.pinkApplies = r.pinkTrimOn.load() && member && !locked;
        ui::Meter& meter = v.meters[i];
        if (tick) ui::FeedMeter(meter, o.livePeakDb.load(kRelaxed));
        st.meter = meter;
        strips.push_back(std::move(st));
    }
    for (auto it = v.meters.begin(); it != v.meters.end();) {
        const bool kept = std::any_of(strips.begin(), strips.end(), [&](const ui::StripData& x) { return x.slot == it->first; });
        // erase returns the next iterator, so the loop goes on without touching the removed entry.
        // Dropping meters that have no strip means a slot taken again later starts with a fresh
        // one.
        it = kept ? std::next(it) : v.meters.erase(it);
    }
    v.strips = std::move(strips);
    md.mixLoudness = std::isfinite(solution.mixLufs) ? PrintfWithPoint("%.1f LUFS", solution.mixLufs) : "--";
    {
        float best = 0;
        bool found = false;
        for (int i : pink.members) {
            const float x = d.PinkInEffect(r.slots[size_t(i)]);
            // Compares magnitudes but keeps the sign: of +2 and -5 the result is -5. found lets
            // the first member count even when its trim is 0.
            if (!found || std::fabs(x) > std::fabs(best)) best = x, found = true;
        }
        md.maxPinkTrim = !found || std::fabs(best) < 0.05f ? "--" : ui::FormatDb(best);
    }
    md.measuredCount = std::to_string(pink.measured.size()) + " / " + std::to_string(pink.members.size());
    if (pink.overlaps.empty()) {
        md.overlapAverage = "--";
    } else {
        double sum = 0;
        for (float f : pink.overlaps) sum += f;
        md.overlapAverage = std::to_string(int(std::lround(100.0 * sum / double(pink.overlaps.size())))) + " %";
    }
}

}  // namespace levrin

// The EQ tab's data and the overlap popups of the view model: key curves, other tracks'
// bands keyed to the shown track, the UNMASK list and the smoothed live spectra.
#include <algorithm>
#include <cmath>

#include "presets.h"
#include "view.h"

namespace levrin {

namespace {
// Red, green and blue for tracks without a colour of their own. KeyColour picks by slot modulo 6,
// so slots 1 and 7 look alike.
constexpr unsigned char kPalette[6][3] = {{70, 160, 230}, {230, 160, 40}, {90, 190, 90},
                                          {150, 100, 210}, {214, 96, 80}, {64, 200, 180}};

// Indexed by band, lowest first, so the order must match the spectrum arrays. There are 28 names;
// a larger kBands would leave null pointers at the end, from which Label cannot build a string.
const char* const kBandLabels[kBands] = {"31 Hz",    "40 Hz",    "50 Hz",   "63 Hz",    "80 Hz",   "100 Hz", "125 Hz",
                                         "160 Hz",   "200 Hz",   "250 Hz",  "315 Hz",   "400 Hz",  "500 Hz", "630 Hz",
                                         "800 Hz",   "1 kHz",    "1.25 kHz", "1.6 kHz", "2 kHz",   "2.5 kHz", "3.15 kHz",
                                         "4 kHz",    "5 kHz",    "6.3 kHz", "8 kHz",    "10 kHz",  "12.5 kHz", "16 kHz"};
std::string Label(int band) { return kBandLabels[std::clamp(band, 0, kBands - 1)]; }

// The result indexes pink.overlaps and is also the track index handed to Pink::pairOverlaps. -1
// means the slot has not been measured.
int MeasuredIndex(const PinkInputs& pink, int slot) {
    const auto it = std::find(pink.measured.begin(), pink.measured.end(), slot);
    return it == pink.measured.end() ? -1 : int(it - pink.measured.begin());
}
bool IsMember(const PinkInputs& pink, int slot) {
    return std::find(pink.members.begin(), pink.members.end(), slot) != pink.members.end();
}
// A band that is merely keyed to the slot does not count; it must carry the unmask flag too.
bool HasUnmaskBandFor(const eq::State& s, int key) {
    for (const eq::Band& b : s.bands)
        if (b.used && b.unmask && b.keySlot == key) return true;
    return false;
}
}  // namespace

// trackColour is packed as 0xRRGGBB: 0x46A0E6 gives 70, 160, 230. Zero counts as no colour set, so
// pure black falls back to the palette. A negative slot takes the first palette entry.
NVGcolor ui::KeyColour(unsigned trackColour, int slot) {
    if (trackColour != 0) return nvgRGBA((trackColour >> 16) & 255, (trackColour >> 8) & 255, trackColour & 255, 255);
    const auto& p = kPalette[std::max(slot, 0) % 6];
    return nvgRGBA(p[0], p[1], p[2], 255);
}

// A pending edit wins over the published state, so it shows before the slot's owner has published
// it. The registry mutex is taken here and is not recursive, so the caller must not hold it.
eq::State CurrentEq(SessionRegistry& r, int slot) {
    if (!ValidSlot(slot)) return {};
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.eqPendingFlag[size_t(slot)] ? r.eqPending[size_t(slot)] : r.eqPublished[size_t(slot)];
}

// Derives from view.eq.state, so it has to run again whenever that state is replaced. A key slot
// that is invalid or no longer in use gets an empty name and a palette colour.
void FillEqKeys(View& view, SessionRegistry& registry) {
    for (size_t i = 0; i < 8; ++i) {
        const eq::Band& b = view.eq.state.bands[i];
        const int k = b.keySlot;
        if (b.used && ValidSlot(k) && registry.slots[size_t(k)].inUse.load()) {
            view.eq.keyName[i] = registry.getName(k);
            view.eq.keyColour[i] = ui::KeyColour(registry.slots[size_t(k)].trackColour.load(), k);
        } else {
            view.eq.keyName[i].clear();
            view.eq.keyColour[i] = ui::KeyColour(0, k);
        }
    }
}

// One smoothing step per call: a band jumps to a higher live value at once and otherwise falls by
// 1.2 dB, so from -20 with live data at -30 it goes to -21.2, then -22.4. The fall is counted in
// calls, not in time, so an extra call for the same slot speeds it up. The result is true if at
// least one band lies above -100 dB.
bool LiveSpectrum(View& view, SessionRegistry& registry, int slot, std::array<float, kBands>& out) {
    View::LiveState& st = view.liveSpectra[slot];
    const SessionRegistry::Slot* s = ValidSlot(slot) ? &registry.slots[size_t(slot)] : nullptr;
    const int q = s ? int(s->liveBandsSeq.load()) : 0;
    bool fresh = false;
    if (q == st.seq) {
        // An unchanged sequence number still counts as fresh for nine more calls, staleTicks 0 to
        // 8. After that the live values are ignored and the bands sink towards -120. The counter
        // stops at 1000, so it cannot overflow.
        if (st.staleTicks <= 999) {
            fresh = st.staleTicks < 9;
            st.staleTicks += 1;
        }
    } else {
        st.seq = q;
        st.staleTicks = 0;
        fresh = true;
    }
    bool any = false;
    for (int k = 0; k < kBands; ++k) {
        float b = st.bands[size_t(k)];
        // Zero is taken as a band not filled yet, which then starts from the floor.
        if (b == 0) b = -120;
        float x;
        // q is 0 when the slot is invalid and s is null, so this test also guards the pointer
        // below.
        if (fresh && q != 0)
            x = std::max(s->liveBandsDb[size_t(k)].load(kRelaxed), b - 1.2f);
        else
            x = std::max(b - 1.2f, -120.0f);
        st.bands[size_t(k)] = x;
        out[size_t(k)] = x;
        if (x > -100) any = true;
    }
    return any;
}

// The order of the tests decides the badge: master first, then tracks outside the pink match, then
// members without a measurement. Past these, mi is a valid index. Clearing first drops the popups
// of slots that are no longer active.
void UpdateOverlaps(View& view, SessionRegistry& r, const PinkInputs& pink) {
    view.overlapPopups.clear();
    const int master = r.masterIndex.load();
    for (int slot : r.activeSlots()) {
        ui::OverlapPopup& p = view.overlapPopups[slot];
        p.name = r.getName(slot);
        const int mi = MeasuredIndex(pink, slot);
        if (slot == master) {
            p.badge = "MASTER";
            p.message = "Der Master z\xC3\xA4hlt nicht mit.";
        } else if (!IsMember(pink, slot)) {
            p.badge = "BUS";
            p.message = "Busse sind nicht im Pink-Abgleich.";
        } else if (mi < 0) {
            p.badge = "--";
            p.message = "Noch nicht gemessen: erst LEARN.";
        } else {
            p.badge = std::to_string(int(std::lround(pink.overlaps[size_t(mi)] * 100.0f))) + " % OVL";
            // Stays set even when lines follow, so it holds true only while lines is empty. The
            // literal is split because the b would otherwise be read as part of the hex escape.
            p.message = "Keine \xC3\x9C" "berlappung mit anderen Spuren.";
            for (const Pink::PairOverlap& o : Pink::pairOverlaps(pink.bands, size_t(mi), &view.sameSourceIds)) {
                if (p.lines.size() >= 6) break;
                ui::OverlapPopup::Line line;
                line.partner = r.getName(pink.measured[size_t(o.track)]);
                line.bandCountText = std::to_string(o.bands) + (o.bands == 1 ? " Band" : " B\xC3\xA4nder");
                line.rangeText = o.firstBand == o.lastBand ? Label(o.firstBand) : Label(o.firstBand) + " - " + Label(o.lastBand);
                p.lines.push_back(std::move(line));
            }
        }
    }
}

// Counts the active partners in list order; the shown track's own entry and inactive partners keep
// 0. With partners on, off, on the numbers are 1, 0, 2 and the count is 2. With refresh set, the
// active flags are first read again from the registry, which is needed after a band has moved
// between tracks.
void NumberUnmaskItems(View& view, SessionRegistry& r, bool refresh) {
    ui::EqViewData& e = view.eq;
    int count = 0;
    for (ui::UnmaskItem& it : e.unmaskItems) {
        it.number = 0;
        if (it.isSelf) continue;
        if (refresh) it.active = HasUnmaskBandFor(CurrentEq(r, it.slot), e.slot);
        if (it.active) it.number = ++count;
    }
    e.unmaskActiveCount = count;
}

// eqSlot must be valid, as it indexes the slots unchecked. The steps build on each other: the
// state feeds the key names and curves, the foreign bands and the UNMASK list add further curves,
// and numbering needs the finished list.
void UpdateEqView(View& view, SessionRegistry& r, int eqSlot, const PinkInputs& pink) {
    ui::EqViewData& e = view.eq;
    const SessionRegistry::Slot& s = r.slots[size_t(eqSlot)];
    // 1-3. Own settings, live values and names.
    e.state = CurrentEq(r, eqSlot);
    for (size_t b = 0; b < 8; ++b) {
        e.reductionDb[b] = s.eqLive[1][b].load(kRelaxed);
        e.autoThresholdDb[b] = s.eqLive[3][b].load(kRelaxed);
        e.autoReleaseMs[b] = 0;  // the slot publishes no live release time
    }
    e.name = r.getName(eqSlot);
    e.slot = eqSlot;
    const int role = s.role.load(kRelaxed);
    e.roleName = role > 42 ? "?" : Presets::roleOrNone(role).name;
    e.trackColour = int(s.trackColour.load(kRelaxed));
    e.colour = ui::KeyColour(unsigned(e.trackColour), eqSlot);
    e.remote = view.remoteTrack;
    e.tint = view.tint;
    e.liveSpectrumActive = LiveSpectrum(view, r, eqSlot, e.liveSpectrum);

    // 4. Key curves of the own dynamic bands.
    e.keyCurves.clear();
    // Keeps one curve per slot in the list. A second addCurve for a slot would also run
    // LiveSpectrum again and make its bands fall faster.
    auto hasCurve = [&](int slot) {
        return std::any_of(e.keyCurves.begin(), e.keyCurves.end(), [&](const ui::EqKeyCurve& c) { return c.slot == slot; });
    };
    auto addCurve = [&](int slot, NVGcolor colour) {
        ui::EqKeyCurve c;
        c.slot = slot;
        c.colour = colour;
        c.live = LiveSpectrum(view, r, slot, c.bands);
        e.keyCurves.push_back(c);
    };
    for (const eq::Band& b : e.state.bands)
        if (b.used && b.dynamic && ValidSlot(b.keySlot) && !hasCurve(b.keySlot))
            addCurve(b.keySlot, ui::KeyColour(r.slots[size_t(b.keySlot)].trackColour.load(), b.keySlot));

    // 5. Key names.
    FillEqKeys(view, r);

    // 6-7. Other tracks' bands keyed here.
    e.foreignBands.clear();
    const std::vector<int> active = r.activeSlots();
    for (int a : active) {
        // At most 16 foreign bands are collected over all tracks; the inner loop tests the limit
        // too, since one track can add up to eight.
        if (a == eqSlot || e.foreignBands.size() >= 16) continue;
        const SessionRegistry::Slot& o = r.slots[size_t(a)];
        if (!o.inUse.load()) continue;
        const eq::State st = CurrentEq(r, a);
        for (int b = 0; b < 8 && e.foreignBands.size() < 16; ++b) {
            if (!st.bands[size_t(b)].used || st.bands[size_t(b)].keySlot != eqSlot) continue;
            ui::ForeignBand f;
            f.slot = a;
            f.band = b;
            // The owner's whole state is kept, not just this band, because an edit is written back
            // as a complete eq::State.
            f.state = st;
            f.name = r.getName(a);
            f.colour = ui::KeyColour(o.trackColour.load(), a);
            f.reductionDb = o.eqLive[1][size_t(b)].load(kRelaxed);
            f.autoThresholdDb = o.eqLive[3][size_t(b)].load(kRelaxed);
            f.autoReleaseMs = 0;
            for (size_t k = 0; k < 8; ++k) f.reductionsDb[k] = o.eqLive[1][k].load(kRelaxed);
            e.foreignBands.push_back(std::move(f));
        }
    }
    for (const ui::ForeignBand& f : e.foreignBands)
        if (!hasCurve(f.slot)) addCurve(f.slot, f.colour);

    // 8. UNMASK list.
    e.unmaskItems.clear();
    e.unmaskMessage.clear();
    const int mi = MeasuredIndex(pink, eqSlot);
    if (eqSlot == r.masterIndex.load()) {
        e.unmaskMessage = "Der Master hat kein UNMASK.";
    } else if (!IsMember(pink, eqSlot)) {
        e.unmaskMessage = "Busse sind nicht im Pink-Abgleich.";
    } else if (mi < 0) {
        e.unmaskMessage = "Noch nicht gemessen: erst LEARN.";
    } else {
        const auto partners = Pink::pairOverlaps(pink.bands, size_t(mi), &view.sameSourceIds);
        if (partners.empty()) {
            e.unmaskMessage = "Keine \xC3\x9C" "berlappung mit anderen Spuren.";
        } else {
            // The list opens with the shown track itself, and it does so only when there is at
            // least one partner.
            ui::UnmaskItem head;
            head.slot = eqSlot;
            head.name = e.name;
            head.trackColour = e.trackColour;
            head.isSelf = true;
            head.active = true;
            e.unmaskItems.push_back(head);
            for (const Pink::PairOverlap& o : partners) {
                // Seven entries are the shown track plus six partners.
                if (e.unmaskItems.size() >= 7) break;
                const int slot = pink.measured[size_t(o.track)];
                ui::UnmaskItem it;
                it.slot = slot;
                it.name = r.getName(slot);
                it.trackColour = int(r.slots[size_t(slot)].trackColour.load(kRelaxed));
                // 1.1225 is about the sixth root of two, half a third-octave step, so the range
                // reaches from the lower edge of the first band to the upper edge of the last. A
                // single band centred on 1000 Hz gives about 891 to 1122 Hz.
                it.lowHz = float(BandCentreHz(std::clamp(o.firstBand, 0, kBands - 1)) / 1.1225);
                it.highHz = float(BandCentreHz(std::clamp(o.lastBand, 0, kBands - 1)) * 1.1225);
                it.bandCount = o.bands;
                it.active = HasUnmaskBandFor(CurrentEq(r, slot), eqSlot);
                e.unmaskItems.push_back(std::move(it));
            }
        }
    }
    // 9. Numbering.
    NumberUnmaskItems(view, r, false);
    // 10. Curves of the partners.
    for (const ui::UnmaskItem& it : e.unmaskItems)
        if (!it.isSelf && !hasCurve(it.slot)) addCurve(it.slot, ui::KeyColour(unsigned(it.trackColour), it.slot));
}

// One index covers both kinds of band: 0 to 7 are the shown track's own, 8 and up count through
// foreignBands, so 10 is foreignBands[2]. An index outside both gives a default BandInfo.
ui::BandInfo ui::BandInfoOf(const EqViewData& e, int i) {
    BandInfo info;
    if (i >= 0 && i < 8) {
        info.band = e.state.bands[size_t(i)];
        info.index = i;
        info.ownerSlot = e.slot;
        info.ownerName = e.name;
        info.colour = info.ownerColour = e.colour;
        info.keyName = e.keyName[size_t(i)];
        info.keyColour = e.keyColour[size_t(i)];
        info.autoThresholdDb = e.autoThresholdDb[size_t(i)];
        info.autoReleaseMs = e.autoReleaseMs[size_t(i)];
        info.reductionDb = e.reductionDb[size_t(i)];
        // Follows the state's listenBand, which is separate from the editor's edit.selected.
        info.selected = e.state.listenBand == i;
    } else if (i >= 8 && size_t(i - 8) < e.foreignBands.size()) {
        const ForeignBand& f = e.foreignBands[size_t(i - 8)];
        info.band = f.state.bands[size_t(f.band)];
        info.index = f.band;
        info.foreign = true;
        info.ownerSlot = f.slot;
        info.ownerName = f.name;
        info.colour = info.ownerColour = f.colour;
        // Foreign bands were collected because they are keyed to the shown track, so the key is
        // that track itself.
        info.keyName = e.name;
        info.keyColour = e.colour;
        info.autoThresholdDb = f.autoThresholdDb;
        info.autoReleaseMs = f.autoReleaseMs;
        info.reductionDb = f.reductionDb;
        info.selected = f.state.listenBand == f.band;
    }
    return info;
}

}  // namespace levrin

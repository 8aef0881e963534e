/*
 * Holds the editor's state, builds what it shows and turns user actions into model changes.
 * refresh fills a fresh ViewData from the shown source and its group, or from the real-time
 * leveller in insert mode, and moves it into data at the end; outOfDate tells when that is due.
 * Actions find their hit or track through hitPositions and trackSources, which match the last
 * refresh, and act on selection or inspected. Settings and hit edits are copied, changed in one
 * field and sent back through the document controller or the real-time processor.
 */
#include "skarn/viewmodel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "skarn/document.h"
#include "skarn/leveller.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn {

using ui::ViewData;
namespace L = ui::layout;

// Monotonic time with an arbitrary zero, so only differences between two readings mean anything.
int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Kinds count from 1, hence the k - 1; 0 or a number past the table gives an empty string.
const char* kindName(int k) {
    static const char* const names[] = {"KICK", "SNARE", "TOM", "HI-HAT", "OVERHEADS", "ROOM"};
    return k >= 1 && k <= 6 ? names[k - 1] : "";
}
const char* micName(int k) {
    static const char* const names[] = {"TOP", "BOTTOM", "SIDE", "IN", "OUT", "SUB"};
    return k >= 1 && k <= 6 ? names[k - 1] : "";
}

// The envelope's gain at p without its bypass step: the editor shows the levelling even while
// the envelope is bypassed. Positions asked in ascending order walk the points once.
class GainCursor {
public:
    // Keeps a reference, so the envelope must outlive the cursor. Points must be sorted by start
    // for the walk in at() to work.
    explicit GainCursor(const GainEnvelope& env) : env_(env) {}
    float at(int64_t p) {
        const auto& pts = env_.points;
        // Ahead of the first point only the output gain applies. Past this check p is at least
        // pts[0].start, so restarting at index 0 finds a point that has begun.
        if (pts.empty() || p < pts.front().start) return env_.outputGain;
        if (p < pts[i_].start) i_ = 0;  // asked backwards: start over
        while (i_ + 1 < pts.size() && pts[i_ + 1].start <= p) ++i_;
        const GainEnvelope::Point& q = pts[i_];
        float g = q.endGain;
        if (p < q.end) {
            // Raised cosine from startGain to endGain; after q.end the end gain holds until the
            // next point starts. For a ramp from 1 to 0.5 over samples 100 to 200, p = 150 gives f
            // = 0.5 and a gain of 0.75. The division cannot be by zero, because p lies between
            // start and end.
            const float f = 0.5f - 0.5f * std::cos(3.14159265f * float(p - q.start) / float(q.end - q.start));
            g = q.startGain + (q.endGain - q.startGain) * f;
        }
        return g * env_.outputGain;
    }

private:
    const GainEnvelope& env_;
    size_t i_ = 0;
};

// An override of 1 or 0 beats the detector; a negative one leaves the decision to h.bleed.
bool countsAsBleed(const Hit& h) { return h.bleedOverride == 1 || (h.bleedOverride < 0 && h.bleed); }

// Returns a reference into l, so the same lookup serves reading and writing. Numbers without a
// case fall through to recoveryMs, so callers must first filter out the detection knobs 0, 1 and
// 11 and anything out of range.
float& levelField(LevelSettings& l, int knob) {
    switch (knob) {
    case 2: return l.targetDb;
    case 3: return l.levelling;
    case 4: return l.maxBoostDb;
    case 5: return l.maxCutDb;
    case 6: return l.thresholdRangeDb;
    case 7: return l.fadeMs;
    case 8: return l.outputDb;
    case 9: return l.holdMs;
    default: return l.recoveryMs;
    }
}
// Expects knob 0, 1 or 11; whatever is not 0 or 1 lands on retriggerMs.
float& detectionField(DetectionSettings& d, int knob) {
    return knob == 0 ? d.sensitivityDb : knob == 1 ? d.bleedDb : d.retriggerMs;
}
// steps is the number of steps per unit: 10 rounds to tenths, 2 to halves, so roundTo(3.14, 10)
// gives 3.1.
float roundTo(float v, float steps) { return float(ui::RoundHalfAway(double(v) * steps) / steps); }

}  // namespace

// ---- helpers

Group* ViewModel::shownGroup() const { return source ? source->group : nullptr; }

// Asks the controller whether the pointer still belongs to the document. Chip actions call this
// before they dereference an entry of trackSources.
bool ViewModel::inDocument(const SkarnAudioSource* s) const {
    return controller && s && controller->isValidAudioSource(s);
}

double ViewModel::sourceLength() const {
    if (!source || source->getSampleRate() <= 0) return 0;
    return double(source->getSampleCount()) / source->getSampleRate();
}

// Group scope needs a kit, that is a group with an id above 0; without one, -1 and 1 both fall
// back to the track. The stored soloScope stays as it was, so group scope returns once a kit track
// is shown.
int32_t ViewModel::effectiveSoloScope() const {
    const bool kit = source && source->group && source->group->id > 0;
    if (soloScope == -1 || soloScope == 1) return kit ? 1 : 0;
    return soloScope;
}

int32_t ViewModel::effectiveBypassScope() const {
    const bool kit = source && source->group && source->group->id > 0;
    if (bypassScope == -1 || bypassScope == 1) return kit ? 1 : 0;
    return bypassScope;
}

// A hit without an entry yields a default edit. Callers change one field of this copy and send it
// back, which preserves the hit's other edits.
HitEdit ViewModel::currentEdit(const Group& g, int64_t position) const {
    auto it = g.edits.find(position);
    return it != g.edits.end() ? it->second : HitEdit{};
}

// Hits that a batch edit applies to: a selection of two or more wins, otherwise the inspected hit
// alone, otherwise nothing.
std::vector<int64_t> ViewModel::workingSet() const {
    if (selection.size() >= 2) return selection;
    if (inspected != kNone) return {inspected};
    return {};
}

bool ViewModel::outOfDate() const {
    // Column arrays and hit x positions are computed for one wave width, so a resize makes them
    // stale even when the model has not changed.
    if (dirty || shownWidth != L::kWave.w) return true;
    if (controller) return controller->modelVersion.load() != seenModelVersion;
    if (realtime && realtime->leveller()) return realtime->leveller()->historyCount() != seenHistory;
    return false;
}

// ---- refresh

void ViewModel::clampView(double length) {
    // Zoom stops at 0.05 s and at the full clip. For a 3 s clip the range is 0.05 to 3; for a clip
    // of 0.02 s the limits swap roles and it becomes 0.02 to 0.05, which keeps lo <= hi as
    // std::clamp requires.
    const double lo = std::min(length, 0.05), hi = std::max(length, 0.05);
    viewLength = std::clamp(viewLength, lo, hi);
    if (viewStartSource < 0) viewStartSource = 0;
    else viewStartSource = std::min(std::max(length - viewLength, 0.0), viewStartSource);
}

void ViewModel::buildColumns(ViewData& out, const GainEnvelope& env, double rate, int64_t groupOffset) const {
    // One entry per whole pixel of the wave. The arrays are zeroed first, so each early return
    // below leaves a flat, correctly sized waveform.
    const int cols = int(L::kWave.w);
    out.colTop.assign(size_t(std::max(cols, 0)), 0.0f);
    out.colOut.assign(out.colTop.size(), 0.0f);
    out.colBottom.assign(out.colTop.size(), 0.0f);
    if (!source || !source->loaded) return;
    const bool phase = source->phaseCacheInUse;
    const std::vector<float>& samples = phase ? source->phaseCache : source->samples;
    const std::vector<float>& overview = phase ? source->phaseOverview : source->overview;
    const int64_t n = source->sampleCount;
    const int32_t channels = std::max(source->channelCount, 1);
    // Samples are stored channel after channel, n values each, so a shorter buffer would be read
    // past its end below.
    if (int64_t(samples.size()) < n * channels) return;
    const double spp = out.secondsPerPixel;
    GainCursor gain(env);
    for (int k = 0; k < cols; ++k) {
        // Column k covers samples i up to but not including e, and its end is computed like the
        // next column's start, so neighbours meet without a gap. Clamping e to at least i makes
        // columns beyond the clip empty.
        int64_t i = int64_t((k * spp + viewStartSource) * rate);
        int64_t e = int64_t(((k + 1) * spp + viewStartSource) * rate);
        i = std::clamp<int64_t>(i, 0, n);
        e = std::clamp<int64_t>(e, i, n);
        float top = 0, bottom = 0, outv = 0;
        // Up to 256 samples per pixel are scanned one by one; wider columns use the overview, one
        // peak per 64 samples. At 48 kHz and 1174 px, a 6 s view has about 245 samples per pixel
        // and is scanned, while 7 s has about 286 and uses the overview.
        if (e - i < 257 || overview.empty()) {
            for (int64_t j = i; j < e; ++j) {
                float mx = 0;
                for (int32_t c = 0; c < channels; ++c) {
                    const float v = samples[size_t(c * n + j)];
                    top = std::max(top, v);
                    bottom = std::max(bottom, -v);
                    mx = std::max(mx, std::fabs(v));
                }
                // The envelope counts positions in the group's time line, so the source's offset
                // is added before the lookup. Positions rise from column to column, which lets the
                // cursor walk on without restarting.
                outv = std::max(outv, mx * gain.at(groupOffset + j));
            }
        } else {
            // Blocks that the column only partly covers count too: samples 1000 to 1299 read
            // blocks 15 to 20.
            const int64_t b0 = i / 64, b1 = (e - 1) / 64;
            for (int64_t b = b0; b <= b1 && b < int64_t(overview.size()); ++b) {
                const float v = overview[size_t(b)];
                top = std::max(top, v);
                // One gain stands for the whole block, taken at its middle sample.
                outv = std::max(outv, v * gain.at(groupOffset + 64 * b + 32));
            }
            // The overview holds a single value per block, so the lower half mirrors the upper.
            bottom = top;
        }
        out.colTop[size_t(k)] = top;
        out.colBottom[size_t(k)] = bottom;
        out.colOut[size_t(k)] = outv;
    }
}

void ViewModel::fillKnobs(ViewData& out, const Group* group) const {
    // With neither a group nor insert mode there are no settings to read, so the knobs show their
    // defaults.
    const bool live = group || insertMode();
    for (int i = 0; i < 12; ++i) {
        const KnobSpec& k = knobSpec(i);
        const float v = live ? getKnob(i) : k.def;
        ui::KnobView& kv = out.knobs[i];
        kv.label = k.label;
        kv.text = formatKnob(i, v);
        // Also holds for a knob whose range runs downwards, since numerator and denominator then
        // change sign together.
        kv.norm = (v - k.a) / (k.b - k.a);
        kv.normDefault = (k.def - k.a) / (k.b - k.a);
        kv.bipolar = k.flag2 != 0;
        kv.detection = k.flag1 != 0;
        kv.sub.clear();
    }
    if (!live) return;
    // getKnob(3) gives the inspected hit's own amount when it has one, so the label follows the
    // selection as well as the group.
    if (getKnob(3) < 0) out.knobs[3].label = "EXPANSION";
    if (inspected != kNone) {
        if (selection.size() < 2) {
            out.knobs[3].sub = "SELECTION  \xC2\xB7  1 HIT";
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "SELECTION  \xC2\xB7  %d HITS", int(selection.size()));
            out.knobs[3].sub = buf;
        }
    }
}

void ViewModel::refreshRealtime(ViewData& out) {
    const LevelSettings level = realtime->level();
    const DetectionSettings det = realtime->detection();
    out.drumName.clear();
    out.micName.clear();
    out.trackName = "INSERT";
    out.insertMode = true;
    out.groupId = 0;
    out.groupSize = 1;
    ViewData::TrackChip chip;
    chip.name = "REAL-TIME  \xC2\xB7  INSERT";
    chip.shown = true;
    chip.phaseOn = true;
    out.tracks = {chip};
    out.focus = det.focus;
    out.measureRms = level.measure == 1 ? 1 : 0;
    out.groupBypass = level.bypass;
    out.targetDb = level.targetDb;
    out.thresholdDb = level.targetDb - level.thresholdRangeDb;
    out.ceilingDb = level.targetDb + level.ceilingRangeDb;

    const RealtimeLeveller* lv = realtime->leveller();
    // The floor of 1 keeps the divisions by r defined when there is no leveller or it reports no
    // rate yet.
    const double r = std::max(lv ? lv->rate() : 1.0, 1.0);
    const int64_t N = lv ? lv->historyCount() : 0;
    seenHistory = N;
    const int C = std::max(1, int(L::kWave.w));
    // History blocks per column, a block being 128 samples. At 48 kHz, 10 s over 1200 columns
    // gives 3.125.
    const double w = r * insertSeconds / 128.0 / C;
    // The right edge of the view is the newest block, so the picture scrolls as N grows; this is
    // negative until a full view has been recorded.
    out.viewStart = 128.0 * double(N) / r - insertSeconds;
    out.secondsPerPixel = insertSeconds / C;
    out.colTop.assign(size_t(C), 0.0f);
    out.colOut.assign(size_t(C), 0.0f);
    out.colBottom.clear();
    if (lv) {
        for (int k = 0; k < C; ++k) {
            // Counts back from the newest block, so the last column ends exactly at N. Rounding
            // outwards below lets neighbouring columns share a block instead of missing one: with
            // w = 3.125 the last column reads blocks N - 4 to N - 1.
            const double B = double(N) - double(C - k) * w;
            float top = 0, o = 0;
            for (int64_t j = int64_t(std::floor(B)); j < int64_t(std::ceil(B + w)); ++j) {
                // Skips blocks from before the start, not yet counted in N, or older than the
                // newest kHistory - 1.
                if (j < 0 || j >= N || N - j > RealtimeLeveller::kHistory - 1) continue;
                top = std::max(top, lv->inputHistory(j));
                o = std::max(o, lv->outputHistory(j));
            }
            out.colTop[size_t(k)] = top;
            out.colOut[size_t(k)] = o;
        }
        const int64_t logs = lv->logCount();
        const double now = 128.0 * double(N) / r;
        // Walks from the newest entry back over at most kLog entries and stops at the first one
        // left of the view, which relies on log positions rising with e.
        for (int64_t e = logs - 1; e >= 0 && e >= logs - RealtimeLeveller::kLog; --e) {
            RealtimeLeveller::LogValue v;
            if (!lv->readLog(e, v)) continue;
            const double s = double(v.position) / r;
            if (s < out.viewStart) break;
            // Entries later than the N read above would fall right of the last column.
            if (s > now) continue;
            ui::HitView h;
            h.x = float((s - out.viewStart) / out.secondsPerPixel) + L::kWave.x;
            h.levelDb = v.levelDb;
            h.outDb = v.levelDb + v.gainDb;
            h.bleed = v.bleed;
            // Inserting at the front turns the backward walk into ascending time. No hitPositions
            // are added here, so box and span selection find nothing in insert mode.
            out.hits.insert(out.hits.begin(), h);
            ++out.hitCount;
            if (v.bleed) ++out.bleedCount;
        }
    }
    fillKnobs(out, nullptr);
}

void ViewModel::refresh() {
    dirty = false;
    shownWidth = L::kWave.w;
    // Read before the model itself: if something changes during the build, this number is already
    // behind and outOfDate asks for another refresh.
    seenModelVersion = controller ? controller->modelVersion.load() : 0;
    ViewData out;
    out.status = data.status;
    out.phasePanelOpen = phasePanelOpen;
    out.bypassPanelOpen = bypassPanelOpen;
    // hitPositions must stay parallel to out.hits, and trackSources to out.tracks, because actions
    // pass an index from one to the other. Cleared here, they reject every index when no clip is
    // shown.
    hitPositions.clear();
    trackSources.clear();

    Group* g = shownGroup();
    if (insertMode()) {
        refreshRealtime(out);
    } else if (!source || !g) {
        out.drumName.clear();
        out.micName.clear();
        out.trackName = "-";
        out.groupId = out.groupSize = 0;
        if (controller) {
            out.hintTitle = "SELECT A CLIP";
            out.hintText = "CLICK AN AUDIO CLIP THAT HAS SKARN AS ARA EXTENSION";
        } else {
            out.hintTitle = "OPEN SKARN AS ARA EXTENSION";
            out.hintText = "CUBASE / NUENDO: EXTENSIONS  \xC2\xB7  STUDIO ONE: EDIT WITH SKARN  \xC2\xB7  REAPER: TAKE FX";
        }
        fillKnobs(out, nullptr);
        out.tracks.clear();
    } else {
        SkarnDocumentController& dc = *controller;
        const double rate = std::max(source->getSampleRate(), 1.0);
        const double len = double(source->getSampleCount()) / rate;
        const double lenSafe = std::max(len, 1e-9);
        // View range.
        if (viewLength <= 0) {
            // A length of 0 means not chosen yet, which is how pickTrack leaves it. The view then
            // opens on the first 6 s, or on the whole clip if that is shorter.
            viewLength = std::min(6.0, len);
            viewStartSource = 0;
        }
        clampView(len);
        // Seconds to add to source time to get song time, from the first region found. A region
        // that starts at 12 s in the song and at 2 s in the clip gives 10, so source time 3 is
        // song time 13. Without a region it stays 0.
        songOffset = 0;
        for (auto* mod : source->getAudioModifications()) {
            if (mod->getPlaybackRegions().empty()) continue;
            auto* pr = mod->getPlaybackRegions().front();
            songOffset = pr->getStartInPlaybackTime() - pr->getStartInAudioModificationTime();
            break;
        }
        out.viewStart = songOffset + viewStartSource;
        out.secondsPerPixel = viewLength / double(std::max(1, int(L::kWave.w)));

        // The local shared_ptr keeps this envelope alive until the build ends, even if the group
        // is given a new one meanwhile; both cursors refer to it.
        const std::shared_ptr<const GainEnvelope> env = g->envelope.load();
        const GainEnvelope empty;
        const GainEnvelope& envelope = env ? *env : empty;
        buildColumns(out, envelope, rate, source->groupOffset);

        // Tracks: kit groups first in id order, then the rest, each in document order.
        const void* solo = dc.soloTarget.load();
        const bool all = dc.bypassAll.load();
        const int32_t phaseState = dc.phaseState.load();
        std::vector<SkarnAudioSource*> list;
        for (auto* s : dc.getDocument()->getAudioSources()) list.push_back(static_cast<SkarnAudioSource*>(s));
        // 99 sorts behind the group ids, which setGroup limits to 8. Members of a kit end up side
        // by side, and unlinkTracks depends on that when it compares a chip with the one before
        // it.
        auto key = [](const SkarnAudioSource* s) { return s->group && s->group->id > 0 ? s->group->id : 99; };
        std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
        trackSources = list;
        for (auto* s : list) {
            ViewData::TrackChip c;
            c.name = s->getName().empty() ? "UNNAMED" : s->getName();
            c.groupId = s->group ? s->group->id : 0;
            c.shown = s == source;
            // The solo target is a bare address of either a source or a group, so a track is heard
            // if it matches one of the two.
            c.mutedBySolo = solo && solo != s && solo != s->group;
            c.phaseStatus = phaseState == 2 ? s->phase.status : 0;
            c.invert = s->phase.invert;
            c.advance = s->phase.advance;
            // The advance is in samples: 48 at 48 kHz is 1 ms.
            c.advanceMs = float(s->phase.advance / std::max(s->getSampleRate(), 1.0) * 1000.0);
            c.phaseLight = s->phase.light;
            c.phaseOn = s->phase.phaseOn;
            c.allPassOn = s->phase.allPassOn;
            c.hasAllPass = s->phase.sectionCount > 0;
            // Any one of the three bypass levels is enough: whole document, track or group.
            c.bypassed = all || s->bypass.load() || (s->group && s->group->level.bypass);
            out.tracks.push_back(std::move(c));
        }
        out.trackCount = int32_t(out.tracks.size());

        // Shown source and group.
        out.drumName = kindName(source->guess.kind);
        out.micName = micName(source->guess.mic);
        out.trackName = source->getName().empty() ? "UNNAMED" : source->getName();
        out.groupId = g->id;
        out.groupSize = int32_t(g->sources.size());
        out.analysing = g->analysisState.load() == 1;
        out.analysisProgress = g->analysisProgress.load();
        out.focus = g->detection.focus;
        out.measureRms = g->level.measure == 1 ? 1 : 0;
        out.groupBypass = g->level.bypass;
        out.trackBypass = source->bypass.load();
        out.allBypass = all;
        out.bypassScope = effectiveBypassScope();
        out.soloScope = effectiveSoloScope();
        out.soloTrack = solo == source && g->id > 0;
        out.soloGroup = solo == g && g->id > 0;
        out.soloHere = solo && (solo == source || solo == g);
        out.soloElsewhere = solo && !out.soloHere;
        out.soloPanelOpen = soloPanelOpen;
        out.phaseState = phaseState;
        out.phaseProgress = dc.phaseProgress.load();
        out.phaseOn = dc.phaseOn;
        out.phaseStatus = phaseState == 2 ? source->phase.status : 0;
        out.advanceMs = float(source->phase.advance / rate * 1000.0);
        out.invert = source->phase.invert;
        out.phaseLight = source->phase.light;
        out.targetDb = g->level.targetDb;
        out.thresholdDb = g->level.targetDb - g->level.thresholdRangeDb;
        out.ceilingDb = g->level.targetDb + g->level.ceilingRangeDb;

        // Hits.
        const std::vector<Hit> hits = g->getEditedHits();
        const bool multi = selection.size() >= 2;
        int32_t q = 0;
        GainCursor hitGain(envelope);
        for (const Hit& h : hits) {
            const bool b = countsAsBleed(h);
            const double t = double(h.position - source->groupOffset) / rate;
            // The overview strip marks hits across the whole source, while the check two lines on
            // drops those outside the current view from out.hits.
            if (t >= 0 && t <= len) (b ? out.overviewBleed : out.overviewHits).push_back(float(t / lenSafe));
            if (b) ++out.bleedCount;
            else ++q;
            if (t < viewStartSource || t > viewStartSource + viewLength) continue;
            ui::HitView v;
            v.x = float((t - viewStartSource) / out.secondsPerPixel) + L::kWave.x;
            v.levelDb = g->level.measure != 0 ? h.rmsDb : h.peakDb;
            const float G = hitGain.at(h.position + 1);
            // Silence would give log10(0), so tiny gains are pinned to -180 dB. A gain of 0.5
            // gives about -6 dB.
            const float gainDb = G > 1e-9f ? 20.0f * std::log10(G) : -180.0f;
            // The cursor's gain includes the output gain, which is subtracted again so the handle
            // shows levelling alone. A hit at -12 dB with a total gain of 7 dB and 3 dB of output
            // is drawn at -8 dB.
            v.outDb = v.levelDb + gainDb - g->level.outputDb;
            v.bleed = b;
            v.bypassed = !h.active;
            v.edited = h.gainDb != 0;
            // binary_search needs selection in ascending order, so whatever fills it must leave it
            // sorted.
            v.selected = multi && std::binary_search(selection.begin(), selection.end(), h.position);
            // Amounts from -1 upwards are the hit's own; setSelectionAmount stores -2 for a hit
            // that follows the group.
            v.ownLevelling = h.levelling >= -1;
            if (h.position == inspected) {
                out.selectedIndex = int32_t(out.hits.size());
                out.selectedNumber = q;
                out.selectedTime = t + songOffset;
                out.selectedGainDb = gainDb - g->level.outputDb;
                out.selectedEditDb = h.gainDb;
            }
            out.hits.push_back(v);
            hitPositions.push_back(h.position);
        }
        out.hitCount = int32_t(hits.size());
        if (multi) {
            out.selectedCount = int32_t(selection.size());
            auto xOf = [&](int64_t p) {
                const double t = double(p - source->groupOffset) / rate;
                const float x = float((t - viewStartSource) / out.secondsPerPixel) + L::kWave.x;
                // Ends that lie outside the view are pinned to the wave's edges, so the selection
                // band never runs out of the picture.
                return std::max(L::kWave.x, std::min(x, L::kWave.r()));
            };
            out.selX0 = xOf(selection.front());
            out.selX1 = xOf(selection.back());
            // Starts from the group's amount; the inspected hit replaces it if it carries its own.
            out.amount = g->level.levelling;
            out.amountFromGroup = true;
            for (const Hit& h : hits)
                if (h.position == inspected && h.levelling >= -1) {
                    out.amount = h.levelling;
                    out.amountFromGroup = false;
                }
            int n = 0;
            for (const auto& v : out.hits) n += v.selected && v.bleed;
            out.allSelectedBleed = size_t(n) == selection.size();
        }
        out.viewFrom = float(viewStartSource / lenSafe);
        out.viewTo = float((viewStartSource + viewLength) / lenSafe);
        const int n = std::max(1, int(L::kOverview.w - 8));
        const std::vector<float>& ov = source->phaseCacheInUse ? source->phaseOverview : source->overview;
        const size_t m = ov.size();
        OverviewColumns& kept = overviewColumns;
        // Binning the whole source is costly and independent of the view, so the columns are kept
        // while source, peak data, width and model version stay the same. Scrolling and zooming
        // then reuse them.
        if (kept.source != source || kept.peaks != ov.data() || kept.count != m || kept.width != n ||
            kept.modelVersion != seenModelVersion) {
            kept = {source, ov.data(), m, n, seenModelVersion, std::vector<float>(size_t(n), 0.0f)};
            for (size_t i = 0; i < m; ++i) {
                // Spreads m blocks over n columns and keeps the highest peak: with 4500 blocks and
                // 1240 columns, block 2250 goes to column 620. The min guards against rounding up
                // to n.
                const size_t c = std::min(size_t(double(i) * n / double(m)), size_t(n - 1));
                kept.columns[c] = std::max(kept.columns[c], ov[i]);
            }
        }
        out.overview = kept.columns;
        fillKnobs(out, g);
    }
    // Playhead and transport state do not come from the model, so they are carried over from the
    // old data before it is replaced.
    out.playhead = data.playhead;
    out.playing = data.playing;
    data = std::move(out);
}

// ---- knobs

float ViewModel::getKnob(int i) const {
    const Group* g = shownGroup();
    const bool ins = insertMode();
    if (!g && !ins) return knobSpec(i).def;
    if (i < 0 || i > 11) return 0;
    // Knob 3 changes meaning while a hit is inspected: it reads that hit's amount here, and
    // setKnob writes to the working set.
    if (i == 3 && inspected != kNone) return selectionAmount();
    if (i == 0 || i == 1 || i == 11) {
        DetectionSettings d = g ? g->detection : realtime->detection();
        return detectionField(d, i);
    }
    LevelSettings l = g ? g->level : realtime->level();
    return levelField(l, i);
}

// Gives the inspected hit's own amount or else the group's, and reports through the optional
// usesGroup which one it was. Without a group the result is 1.
float ViewModel::selectionAmount(bool* usesGroup) const {
    const Group* g = shownGroup();
    const float a = g ? g->level.levelling : 1.0f;
    if (usesGroup) *usesGroup = true;
    if (g && inspected != kNone) {
        auto it = g->edits.find(inspected);
        if (it != g->edits.end() && it->second.levelling >= -1) {
            if (usesGroup) *usesGroup = false;
            return it->second.levelling;
        }
    }
    return a;
}

void ViewModel::setKnob(int i, float v) {
    Group* g = shownGroup();
    const bool ins = insertMode();
    if (!g && !ins) return;
    const KnobSpec& k = knobSpec(i);
    // min and max put the limits in order for std::clamp, which needs low before high even if the
    // knob's range runs downwards.
    v = std::clamp(v, std::min(k.a, k.b), std::max(k.a, k.b));
    if (i == 3 && inspected != kNone) {
        setSelectionAmount(v);
        return;
    }
    if (i < 0 || i > 11) return;
    if (i == 0 || i == 1 || i == 11) {
        DetectionSettings d = g ? g->detection : realtime->detection();
        detectionField(d, i) = v;
        if (g) controller->setDetection(g, d);
        else {
            realtime->setDetection(d);
            // With no controller there is no model version for outOfDate to compare, so the change
            // has to mark the view stale itself.
            dirty = true;
        }
        return;
    }
    LevelSettings l = g ? g->level : realtime->level();
    levelField(l, i) = v;
    if (g) controller->setLevelSettings(g, l);
    else {
        realtime->setLevel(l);
        dirty = true;
    }
}

void ViewModel::setKnobNorm(int i, float p) {
    const KnobSpec& k = knobSpec(i);
    // Linear from a to b: with a = 10 and b = 50, a position of 0.25 sets 20.
    setKnob(i, k.a + std::clamp(p, 0.0f, 1.0f) * (k.b - k.a));
}

void ViewModel::resetKnob(int i) {
    // Knob 3 is the exception: the group's amount goes to 0.5 instead of the knob's default, and
    // inspected or selected hits get -2, which makes them follow the group again.
    if (i != 3) setKnob(i, knobSpec(i).def);
    else if (inspected == kNone) setKnob(3, 0.5f);
    else setSelectionAmount(-2);
}

// ---- selection

void ViewModel::finishSelection() {
    // Sorting serves the binary search in refresh and puts the earliest hit under inspection. A
    // single hit is kept in inspected alone, so a selection from here is either empty or has at
    // least two entries.
    std::sort(selection.begin(), selection.end());
    inspected = selection.empty() ? kNone : selection.front();
    if (selection.size() < 2) selection.clear();
}

void ViewModel::selectBox(float x0, float x1, float y0, float y1) {
    selection.clear();
    inspected = kNone;
    const float xa = std::min(x0, x1), xb = std::max(x0, x1), ya = std::min(y0, y1), yb = std::max(y0, y1);
    // Only hits on screen at the last refresh can be caught. In insert mode hitPositions is empty,
    // so n is 0.
    const size_t n = std::min(data.hits.size(), hitPositions.size());
    for (size_t i = 0; i < n; ++i) {
        const ui::HitHandle h = ui::HitHandleOf(data, unsigned(i), false);
        // Tests the height of the output handle, not of the input level, and takes bleed too,
        // unlike selectSpan.
        if (h.x >= xa && h.x <= xb && h.yOut >= ya && h.yOut <= yb) selection.push_back(hitPositions[i]);
    }
    finishSelection();
    dirty = true;
}

void ViewModel::selectSpan(float x0, float x1) {
    selection.clear();
    inspected = kNone;
    const float xa = std::min(x0, x1), xb = std::max(x0, x1);
    const size_t n = std::min(data.hits.size(), hitPositions.size());
    for (size_t i = 0; i < n; ++i) {
        const ui::HitView& h = data.hits[i];
        // Height plays no part here, and bleed is left out so that later edits touch real hits
        // only.
        if (!h.bleed && h.x >= xa && h.x <= xb) selection.push_back(hitPositions[i]);
    }
    finishSelection();
    dirty = true;
}

void ViewModel::selectRangeTo(int32_t index) {
    Group* g = shownGroup();
    if (!g || index < 0 || size_t(index) >= hitPositions.size()) return;
    const int64_t to = hitPositions[size_t(index)];
    // The inspected hit is the anchor and stays put, so further calls span from the same hit
    // again. The first call only sets the anchor.
    if (inspected == kNone) {
        inspected = to;
        selection.clear();
    } else {
        const int64_t a = std::min(inspected, to), b = std::max(inspected, to);
        selection.clear();
        // Goes through the group's hits instead of hitPositions, so the range also covers hits
        // outside the view.
        for (const Hit& h : g->getEditedHits())
            if (h.position >= a && h.position <= b && !countsAsBleed(h)) selection.push_back(h.position);
    }
    dirty = true;
}

void ViewModel::selectNeighbour(int32_t direction) {
    Group* g = shownGroup();
    if (!g) return;
    const std::vector<Hit> hits = g->getEditedHits();
    if (hits.empty()) return;
    int64_t idx = 0;
    if (inspected != kNone) {
        // Finds the inspected hit, or the next later one if it no longer exists. With hits at 100,
        // 200 and 300 and 200 inspected, direction 1 gives index 2 and -1 gives index 0; the clamp
        // stops at either end. With nothing inspected the first hit is taken.
        const auto it = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.position >= inspected; });
        idx = int64_t(it - hits.begin()) + direction;
    }
    idx = std::clamp<int64_t>(idx, 0, int64_t(hits.size()) - 1);
    inspected = hits[size_t(idx)].position;
    const double t = double(inspected - source->groupOffset) / std::max(source->getSampleRate(), 1.0);
    // Scrolls an off-screen hit to 30 % of the view width; the next refresh clamps the view to the
    // clip.
    if (t < viewStartSource || t > viewStartSource + viewLength) viewStartSource = t - 0.3 * viewLength;
    dirty = true;
}

int32_t ViewModel::hitAt(float x) const {
    int32_t best = -1;
    // A hit must be closer than 10 px; of two equally near ones the earlier wins.
    float bestD = 10;
    for (size_t i = 0; i < data.hits.size(); ++i) {
        const float d = std::fabs(data.hits[i].x - x);
        if (d < bestD) {
            bestD = d;
            best = int32_t(i);
        }
    }
    return best;
}

// ---- hit edits

void ViewModel::nudgeSelected(float step) {
    Group* g = shownGroup();
    if (!g || inspected == kNone) return;
    HitEdit e = currentEdit(*g, inspected);
    // Rounded to 0.1 dB and held within 24 dB either way: 23.8 plus 0.5 ends at 24.
    e.gainDb = std::clamp(roundTo(e.gainDb + step, 10), -24.0f, 24.0f);
    controller->setHitEdit(g, inspected, e);
}

void ViewModel::beginSelectionNudge() {
    // Records the starting gains for a drag. It must run before setSelectionNudge, which does
    // nothing while this list is empty.
    nudgeBase.clear();
    Group* g = shownGroup();
    if (!g) return;
    for (int64_t p : workingSet()) nudgeBase.push_back({p, currentEdit(*g, p).gainDb});
}

void ViewModel::setSelectionNudge(float offset) {
    Group* g = shownGroup();
    if (!g || nudgeBase.empty()) return;
    std::vector<std::pair<int64_t, HitEdit>> edits;
    for (const NudgeBase& b : nudgeBase) {
        HitEdit e = currentEdit(*g, b.position);
        // offset counts from the recorded gain, not from the last call, so limits and rounding do
        // not pile up. From 23 dB, an offset of 3 stops at 24, and dragging back to 0 returns to
        // 23.
        e.gainDb = std::clamp(roundTo(b.gainDb + offset, 10), -24.0f, 24.0f);
        edits.emplace_back(b.position, e);
    }
    controller->setHitEdits(g, edits);
}

void ViewModel::setSelectionAmount(float v) {
    Group* g = shownGroup();
    const std::vector<int64_t> set = workingSet();
    if (!g || set.empty()) return;
    // Anything below -1 is stored as -2, meaning follow the group; other values are rounded to
    // hundredths and kept within -1 to 1.
    const float lev = v < -1 ? -2.0f : std::clamp(roundTo(v, 100), -1.0f, 1.0f);
    std::vector<std::pair<int64_t, HitEdit>> edits;
    for (int64_t p : set) {
        HitEdit e = currentEdit(*g, p);
        e.levelling = lev;
        edits.emplace_back(p, e);
    }
    controller->setHitEdits(g, edits);
}

void ViewModel::setSelectionBleed(bool bleed) {
    Group* g = shownGroup();
    const std::vector<int64_t> set = workingSet();
    if (!g || set.empty()) return;
    std::vector<std::pair<int64_t, HitEdit>> edits;
    for (int64_t p : set) {
        HitEdit e = currentEdit(*g, p);
        e.bleedOverride = bleed ? 1 : 0;
        edits.emplace_back(p, e);
    }
    controller->setHitEdits(g, edits);
}

void ViewModel::toggleSelectedBleed() {
    Group* g = shownGroup();
    if (!g || inspected == kNone) return;
    HitEdit e = currentEdit(*g, inspected);
    const int32_t i = data.selectedIndex;
    // Flips what the user sees, which includes the detector's verdict: a hit detected as bleed
    // without an override is shown as bleed and gets 0. With index -1 there is no shown state to
    // flip, so the hit becomes bleed.
    const bool shownBleed = i >= 0 && size_t(i) < data.hits.size() && data.hits[size_t(i)].bleed;
    e.bleedOverride = i == -1 ? 1 : (shownBleed ? 0 : 1);
    controller->setHitEdit(g, inspected, e);
}

void ViewModel::toggleSelectedBypass() {
    Group* g = shownGroup();
    if (!g || inspected == kNone) return;
    auto it = g->edits.find(inspected);
    HitEdit e = it != g->edits.end() ? it->second : HitEdit{};
    // A hit without an edit counts as active, so the first toggle turns it off.
    e.active = it != g->edits.end() ? !it->second.active : false;
    controller->setHitEdit(g, inspected, e);
}

void ViewModel::resetSelection() {
    Group* g = shownGroup();
    const std::vector<int64_t> set = workingSet();
    if (!g || set.empty()) return;
    std::vector<std::pair<int64_t, HitEdit>> edits;
    // Writes default edits for the whole working set in one batch, whereas resetSelected removes
    // the entry of the inspected hit alone.
    for (int64_t p : set) edits.emplace_back(p, HitEdit{});
    controller->setHitEdits(g, edits);
}

void ViewModel::resetSelected() {
    Group* g = shownGroup();
    if (!g || inspected == kNone) return;
    controller->clearHitEdit(g, inspected);
}

// ---- lines, locator, playhead

void ViewModel::setLineDb(int32_t line, float v) {
    Group* g = shownGroup();
    const bool ins = insertMode();
    if (!g && !ins) return;
    LevelSettings l = g ? g->level : realtime->level();
    v = roundTo(v, 2);
    const float T = l.targetDb, R = l.thresholdRangeDb, C = l.ceilingRangeDb;
    if (line == 3) {
        l.ceilingRangeDb = v - T < 0.5f ? 0.5f : std::min(30.0f, v - T);
    } else if (line == 2) {
        l.thresholdRangeDb = T - v < 1 ? 1.0f : std::min(36.0f, T - v);
    } else if (line == 1) {
        // Moving the target keeps the other two lines where they are, so both ranges are
        // recomputed. With T = -12, R = 12 and C = 6 the lines sit at -24 and -6; dragging to -10
        // gives R = 14 and C = 4, and dragging to -3 stops at -6.5, half a dB below the ceiling.
        const float H = T - R, K = T + C;
        const float lo = std::max(H + 1, -30.0f);
        const float t = v < lo ? lo : std::min({v, K - 0.5f, 0.0f});
        l.targetDb = t;
        l.thresholdRangeDb = t - H;
        l.ceilingRangeDb = K - t;
    }
    if (g) controller->setLevelSettings(g, l);
    else {
        realtime->setLevel(l);
        dirty = true;
    }
}

bool ViewModel::setLocatorAt(float x) {
    if (!controller || !source || viewLength <= 0) return false;
    auto* pc = controller->getHostInstance().playbackController;
    if (!pc) return false;
    // Pixel to source seconds, limited to the clip, then shifted into song time and kept from
    // going below 0.
    double t = (x - L::kWave.x) / std::max(L::kWave.w, 1.0f) * viewLength + viewStartSource;
    t = t < 0 ? 0 : std::min(t, sourceLength());
    const double p = std::max(t + songOffset, 0.0);
    // A drag within one spot would send the same request again and again; an unchanged position
    // counts as done.
    if (std::fabs(p - lastLocatorRequest) < 1e-6) return true;
    lastLocatorRequest = p;
    pc->requestSetPlaybackPosition(p);
    // Shows the new position at once, without waiting for the host to report it.
    data.playhead = p;
    return true;
}

void ViewModel::tickPlayhead() {
    if (scrubbing || !data.playing || !hostPlaying || data.playhead < 0 || hostPlayhead < 0) return;
    const int64_t now = clock();
    // Time since the host's last report and since the last tick, capped so that a stalled host or
    // a long pause between ticks cannot throw the playhead far ahead.
    const double d1 = std::clamp(double(now - hostPlayheadTime) * 1e-9, 0.0, 0.5);
    const double d2 = std::clamp(double(now - lastTick) * 1e-9, 0.0, 0.25);
    lastTick = now;
    const double predicted = hostPlayhead + d1;
    const double shown = data.playhead;
    const double stepped = shown + d2;
    double next;
    // More than half a second apart means a jump, which is followed at once. Smaller errors are
    // eased out: shown 10.00, d2 0.02 and predicted 10.12 give 10.02 + 0.10 * 0.04 = 10.024. The
    // max keeps the playhead from moving backwards while easing.
    if (std::fabs(predicted - stepped) > 0.5) next = predicted;
    else next = std::max(shown, stepped + (predicted - stepped) * std::min(2 * d2, 1.0));
    data.playhead = next;
    const double s = next - songOffset;
    const double len = source ? sourceLength() : 1.0;
    // Turns the page when playback leaves the view but is still inside the clip, placing the
    // playhead a tenth of the way in.
    if (viewLength > 0 && (s < viewStartSource || s > viewStartSource + viewLength) && s >= 0 && s <= len) {
        viewStartSource = s - 0.1 * viewLength;
        clampView(len);
        dirty = true;
    }
}

// ---- tracks, groups, scopes

void ViewModel::pickTrack(int32_t chip) {
    if (!controller || chip < 0 || size_t(chip) >= trackSources.size()) return;
    SkarnAudioSource* s = trackSources[size_t(chip)];
    if (!inDocument(s)) return;
    pickedSource = s;
    if (s != source) {
        source = s;
        inspected = kNone;
        selection.clear();
        // Length 0 makes refresh choose the opening view for the new clip. Inspected and selected
        // positions belonged to the old one, so they are dropped as well.
        viewStartSource = viewLength = 0;
        dirty = true;
    }
}

bool ViewModel::linkTracks(int32_t a, int32_t b) {
    const int32_t n = int32_t(trackSources.size());
    if (!controller || a == b || a < 0 || b < 0 || a >= n || b >= n) return false;
    SkarnAudioSource* sa = trackSources[size_t(a)];
    SkarnAudioSource* sb = trackSources[size_t(b)];
    if (!sa || !sb || !inDocument(sa) || !inDocument(sb)) return false;
    auto idOf = [](const SkarnAudioSource* s) { return s->group ? s->group->id : 0; };
    // The group of b wins, then the group of a, so a may move out of a group it already has.
    int32_t g = idOf(sb) > 0 ? idOf(sb) : idOf(sa);
    if (g <= 0) {
        // Neither track has a group, so the lowest free id from 1 to 8 is taken: with 1 and 3 in
        // use the new group is 2. If all eight are taken the link is refused.
        bool used[9] = {};
        for (auto* s : trackSources)
            if (s && idOf(s) > 0 && idOf(s) <= 8) used[idOf(s)] = true;
        for (int id = 1; id <= 8 && g <= 0; ++id)
            if (!used[id]) g = id;
        if (g <= 0) return false;
    }
    if (idOf(sb) != g) controller->setSourceGroup(sb, g);
    if (idOf(sa) != g) controller->setSourceGroup(sa, g);
    dirty = true;
    return true;
}

void ViewModel::unlinkTracks(int32_t i) {
    const int32_t n = int32_t(trackSources.size());
    if (!controller || i < 1 || i >= n) return;
    SkarnAudioSource* s = trackSources[size_t(i)];
    SkarnAudioSource* prev = trackSources[size_t(i - 1)];
    // Between the end of a host edit cycle and the next refresh a chip can name a source that
    // is gone.
    if (!inDocument(s) || !inDocument(prev)) return;
    const int32_t id = s->group ? s->group->id : 0;
    // Chip i can be unlinked only from a left neighbour in the same group, which works because
    // refresh places group members next to each other.
    if (id <= 0 || !prev->group || prev->group->id != id) return;
    int count = 0;
    for (auto* t : trackSources)
        if (inDocument(t) && t->group && t->group->id == id) ++count;
    controller->setSourceGroup(s, 0);
    // count was taken before the split, so 2 means that prev would be left in a group of its own;
    // it is released too.
    if (count == 2) controller->setSourceGroup(prev, 0);
    dirty = true;
}

void ViewModel::setGroup(int32_t id) {
    if (!controller || !source) return;
    // 0 takes the track out of its kit; 1 to 8 are the kit ids.
    controller->setSourceGroup(source, std::clamp(id, 0, 8));
}

void ViewModel::setFocus(int32_t focus) {
    focus = std::clamp(focus, 0, 4);
    if (Group* g = shownGroup(); g && controller) {
        DetectionSettings d = g->detection;
        d.focus = focus;
        controller->setDetection(g, d);
    } else if (insertMode()) {
        DetectionSettings d = realtime->detection();
        d.focus = focus;
        realtime->setDetection(d);
        dirty = true;
    }
}

void ViewModel::setMeasure(int32_t measure) {
    // Any value other than 1 becomes 0, so the stored setting is one of these two.
    const int32_t m = measure == 1 ? 1 : 0;
    if (Group* g = shownGroup(); g && controller) {
        LevelSettings l = g->level;
        l.measure = m;
        controller->setLevelSettings(g, l);
    } else if (insertMode()) {
        LevelSettings l = realtime->level();
        l.measure = m;
        realtime->setLevel(l);
        dirty = true;
    }
}

void ViewModel::toggleSolo() {
    if (!source || !controller) return;
    const void* target = effectiveSoloScope() == 1 ? static_cast<const void*>(source->group)
                                                   : static_cast<const void*>(source);
    const void* cur = controller->soloTarget.load();
    // If the target changed in between, cur is reloaded and the toggle is decided again against
    // the new value. Soloing something else replaces the current solo instead of clearing it.
    while (!controller->soloTarget.compare_exchange_weak(cur, cur == target ? nullptr : target)) {
    }
    // outOfDate compares this counter, so a view that watches the same controller refreshes as
    // well.
    controller->modelVersion.fetch_add(1);
    dirty = true;
}

void ViewModel::toggleSoloScope(int32_t scope) {
    const bool kit = source && source->group && source->group->id > 0;
    // Group scope is refused without a kit. Otherwise the scope is stored first, because
    // toggleSolo reads it to choose its target.
    if (scope == 1 && !kit) return;
    soloScope = scope;
    toggleSolo();
}

void ViewModel::toggleBypass() {
    if (controller && source) {
        // 0 is the track and 2 the whole document; the default case is the group, which
        // effectiveBypassScope returns for kits only.
        switch (effectiveBypassScope()) {
        case 0: controller->setTrackBypass(source, !source->bypass.load()); break;
        case 2: controller->setBypassAll(!controller->bypassAll.load()); break;
        default:
            if (Group* g = shownGroup()) {
                LevelSettings l = g->level;
                l.bypass = !l.bypass;
                controller->setLevelSettings(g, l);
            }
        }
        dirty = true;
    } else if (insertMode()) {
        LevelSettings l = realtime->level();
        l.bypass = !l.bypass;
        realtime->setLevel(l);
        dirty = true;
    }
}

void ViewModel::toggleBypassScope(int32_t scope) {
    const bool kit = source && source->group && source->group->id > 0;
    if (scope == 1 && !kit) return;
    bypassScope = scope;
    toggleBypass();
}

void ViewModel::toggleTrackPhase(int32_t chip, bool spectral) {
    if (!controller || chip < 0 || size_t(chip) >= trackSources.size()) return;
    SkarnAudioSource* s = trackSources[size_t(chip)];
    // The chip list can outlive a source until the next refresh.
    if (!inDocument(s)) return;
    // The controller takes both switches together, so the one that is not toggled is passed on
    // unchanged.
    bool on = s->phase.phaseOn, ap = s->phase.allPassOn;
    if (spectral) ap = !ap;
    else on = !on;
    controller->setTrackPhase(s, on, ap);
    dirty = true;
}

}  // namespace skarn

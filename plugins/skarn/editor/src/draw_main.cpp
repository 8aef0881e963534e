// The main display (scale, waveform, level lines, hits, ruler, playhead) and its info line.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw_helpers.h"
#include "draw_hits.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn::ui {

namespace L = layout;

namespace {
// The centre line between the two mirrored halves of the waveform, from which the level, hit
// marker and column positions here are measured.
float cyOf() { return L::kWave.y + L::kWave.h / 2; }
// The 4 px taken off leave a margin: a level at fraction 1 ends 4 px inside the top or bottom edge
// of the wave area.
float halfOf() { return L::kWave.h / 2 - 4; }
// Turns a linear amplitude into dB, then into a fraction of the half height measured from the
// centre line. y grows downward, so the upper half subtracts; a fraction of 0 lands on the centre
// line in both halves.
float colY(const ViewData& d, float amp, bool upper) {
    const float f = fracOf(d, ampDb(amp));
    return upper ? cyOf() - f * halfOf() : cyOf() + f * halfOf();
}
// Subtracts in double before narrowing to float, so times far into a recording keep their
// sub-pixel precision. The floor of 1e-6 keeps the division finite when secondsPerPixel is 0. The
// result is not cut to the wave area: with viewStart 10 and 0.01 s a pixel, t = 12 gives 200 px
// right of its left edge and t = 9 gives 100 px left of it.
float xOf(const ViewData& d, double t) {
    return L::kWave.x + float((t - d.viewStart) / std::max(d.secondsPerPixel, 1e-6));
}
void waveContent(NVGcontext* vg, const ViewData& d, int activeLine);
void hitsContent(NVGcontext* vg, const ViewData& d, int activeHit, size_t from, size_t to);
void markerContent(NVGcontext* vg, const ViewData& d);
void rulerContent(NVGcontext* vg, const ViewData& d, bool rulerActive);
// Hits kept together: the pointer going from one hit to the next draws one or two batches
// again instead of every hit in view. Zoomed out, where hits lie less than a pixel apart, a
// batch also spans at least kHitSpan pixels: batches of a few pixels each would number in the
// hundreds, each with its own margin, more pictures than the canvas keeps (it then draws every
// batch again in every frame).
constexpr size_t kHitBatch = 16;
constexpr float kHitSpan = 16;
void drawPlayhead(NVGcontext* vg, const ViewData& d);
// Whole minutes, then seconds padded to two digits with three decimals: 75.5 gives "1:15.500" and
// 5.25 gives "0:05.250".
std::string clockText(double t) {
    const int minutes = int(t / 60);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%06.3f", minutes, t - minutes * 60.0);
    return buf;
}
}  // namespace

// Returns the index one past the batch that starts at `from`. The batch takes 16 hits, or what is
// left, then goes on while hits start within 16 px of its first. With hits 0.5 px apart from x =
// 100, the first 16 reach 107.5 and the batch runs on to the hit at 115.5, 32 hits in all. The
// scan stops at the first hit beyond the span, so it relies on hits being in order of x.
size_t HitBatchEnd(const ViewData& d, size_t from) {
    const size_t n = d.hits.size();
    size_t to = std::min(from + kHitBatch, n);
    if (from >= n) return n;
    const float end = d.hits[from].x + kHitSpan;
    while (to < n && d.hits[to].x < end) ++to;
    // Greater than `from` whenever `from` is a valid index, so stepping from one batch end to the
    // next comes to an end.
    return to;
}

// Only builds the outline, right along the upper half and back left along the lower one; the
// caller sets the paint and fills. Without columns the path stays begun but empty, so that fill
// has nothing to draw.
void WaveShape(NVGcontext* vg, const ViewData& d, const std::vector<float>& top, const std::vector<float>& bottom) {
    nvgBeginPath(vg);
    // One column a pixel, and none past the wave area's width. The max with 0 matters because a
    // negative width turned into size_t would become a huge count.
    const size_t n = std::min(top.size(), size_t(std::max(0, int(L::kWave.w))));
    if (n == 0) return;
    // When the lower columns do not match the upper ones in number, the upper half is mirrored.
    // This also keeps low[j] in range, as n is bounded by top.size() alone.
    const std::vector<float>& low = bottom.size() == top.size() ? bottom : top;
    nvgMoveTo(vg, L::kWave.x, colY(d, top[0], true));
    for (size_t j = 1; j < n; ++j) nvgLineTo(vg, L::kWave.x + float(j), colY(d, top[j], true));
    // The test comes before the decrement, so the unsigned j runs from n - 1 down to 0 without
    // wrapping.
    for (size_t j = n; j-- > 0;) nvgLineTo(vg, L::kWave.x + float(j), colY(d, low[j], false));
    nvgClosePath(vg);
}

// Builds the line along one half of the waveform for the caller to stroke, leaving out stretches
// at the floor, which would otherwise draw a flat line along the centre.
void WaveEdge(NVGcontext* vg, const ViewData& d, const std::vector<float>& column, bool upper) {
    nvgBeginPath(vg);
    const size_t n = std::min(column.size(), size_t(std::max(0, int(L::kWave.w))));
    if (n == 0) return;
    // The amplitude 1 dB above the display's floor: with a floor of -60 dB this is 10^(-59/20),
    // about 0.0011. Comparing amplitudes saves a logarithm for each column.
    const float c = std::pow(10.0f, (d.floorDb + 1) / 20.0f);
    // A quiet column next to a loud one counts too, so the line comes down to the quiet level at
    // both ends of a sound. With only column 5 loud, columns 4, 5 and 6 are drawn.
    auto visible = [&](size_t j) {
        const bool self = column[j] > c;
        const bool left = j > 0 && column[j - 1] > c;
        const bool right = j + 1 < n && column[j + 1] > c;
        return self || left || right;
    };
    // The same test as visible(0), written out for a column with no left neighbour.
    bool open = column[0] > c || (n > 1 && column[1] > c);
    if (open) nvgMoveTo(vg, L::kWave.x, colY(d, column[0], upper));
    for (size_t j = 1; j < n; ++j) {
        const bool v = visible(j);
        if (v) {
            if (open) nvgLineTo(vg, L::kWave.x + float(j), colY(d, column[j], upper));
            else nvgMoveTo(vg, L::kWave.x + float(j), colY(d, column[j], upper));
        }
        // Remembers whether the path reached this column; after a gap the next visible column
        // starts a new piece with a move instead of a line across the gap.
        open = v;
    }
}

// Lays out the line from both ends. The status and the phase text go first, from the right,
// because their measured widths set the limit for the track chips that fill in from the left; the
// hint comes last and takes the middle only if room is left.
void DrawInfoLine(NVGcontext* vg, const ViewData& d) {
    // Both lists are built anew as the chips are drawn. Chips are added in order, so a rectangle's
    // index is its chip's index, and chips that do not fit have no rectangle.
    gTrackChipRects.clear();
    gTrackLinkRects.clear();
    const float y = L::kMain.y + 18;
    char buf[96];
    std::string status;
    NVGcolor sc;
    // The order is the priority: a solo elsewhere hides the bypass state, which hides the analysis
    // progress, which hides the hit counts.
    if (d.soloElsewhere) {
        status = "MUTED BY SOLO";
        sc = col::solo;
    } else if (d.groupBypass) {
        status = "BYPASSED";
        sc = col::coral;
    } else if (d.analysing) {
        std::snprintf(buf, sizeof buf, "ANALYSING  %d%%", int(RoundHalfAway(d.analysisProgress * 100.0)));
        status = buf;
        sc = col::accent;
    } else if (d.hitCount > 0) {
        std::snprintf(buf, sizeof buf, "%d HITS  \xC2\xB7  %d BLEED", d.hitCount, d.bleedCount);
        status = buf;
        sc = col::cyan;
    } else {
        status = "NOT ANALYSED";
        sc = col::label;
    }
    Font(vg, "Saira", 16);
    nvgFillColor(vg, sc);
    // The text is drawn right-aligned and its returned width gives its left end, from which the
    // dot and the phase text are placed.
    const float sw = DrawTracked(vg, L::kMain.r() - 14, y + 0.5f, status.c_str(), 2.34f, 2);
    const float statusLeft = L::kMain.r() - 14 - sw;
    // The glow depends on the hits alone, not on the text chosen above, so a muted or bypassed
    // track with hits has it too, in the colour of its status.
    if (!d.analysing && d.hitCount > 0) Glow(vg, statusLeft - 10, y, sc, 1.5f, 9);
    nvgBeginPath(vg);
    nvgCircle(vg, statusLeft - 10, y, 3);
    nvgFillColor(vg, sc);
    nvgFill(vg);
    float leftmost = statusLeft;

    if (d.phaseState == 2 && d.phaseStatus > 0) {
        std::string ph;
        NVGcolor pc = col::cyan;
        if (d.phaseStatus == 1) {
            ph = "NOT PART OF THE KIT";
            pc = col::label;
        } else if (d.phaseOn) {
            const char* inv = d.invert ? "  \xC3\x98" : "";
            // The sign is turned round for display: an advance of 1.25 ms reads as -1.25, a delay
            // as a plus.
            if (d.phaseStatus == 2) std::snprintf(buf, sizeof buf, "PHASE KEY%s", inv);
            else std::snprintf(buf, sizeof buf, "PHASE  %+.2f MS%s", double(-d.advanceMs), inv);
            ph = buf;
            // Swaps the ASCII hyphen for the wider true minus sign. The number's sign is the only
            // hyphen these texts can hold, so replacing the first one found is enough.
            if (ph.find('-') != std::string::npos) ph.replace(ph.find('-'), 1, "\xE2\x88\x92");
        } else {
            ph = "PHASE OFF";
            pc = col::label;
        }
        // The 30 px leave room for the status dot, whose centre is 10 px left of the status text.
        const float right = statusLeft - 30;
        nvgFillColor(vg, pc);
        const float pw = DrawTracked(vg, right, y + 0.5f, ph.c_str(), 2.08f, 2);
        leftmost = right - pw;
        fillRect(vg, leftmost - 12, y - 6, 1, 12, col::controlEdge);
    }
    const float limit = leftmost - 24;

    // A copy, so that a view without a track list can still show one chip, made from its own track
    // name and group.
    std::vector<ViewData::TrackChip> chips = d.tracks;
    if (chips.empty()) {
        ViewData::TrackChip c;
        c.name = d.trackName;
        c.groupId = d.groupId;
        c.shown = true;
        chips.push_back(c);
    }
    float x = L::kMain.x + 10;
    // Starts one gap of 6 px before the first chip, so the spacing rule in the loop puts that chip
    // exactly at x.
    float prevRight = x - 6;
    float chipsEnd = L::kMain.x + 10;
    for (size_t k = 0; k < chips.size(); ++k) {
        const auto& c = chips[k];
        Font(vg, "Saira", 16);
        const float nameW = TrackedWidth(vg, c.name.c_str(), 0.78f);
        // The name with 10 px either side, 14 px more for a group letter and 12 px for a phase
        // mark: a 40 px name with both takes 86 px. The offsets used to draw the name, letter and
        // mark below must agree with these.
        const float w = nameW + (c.groupId >= 1 ? 34.0f : 20.0f) + (c.phaseStatus > 0 ? 12.0f : 0.0f);
        // Only direct neighbours in the same group are linked. The gap between them grows from 6
        // to 18 px to hold the link sign.
        const bool linked = k > 0 && c.groupId >= 1 && chips[k - 1].groupId == c.groupId;
        const float left = prevRight + 6 + (linked ? 12.0f : 0.0f);
        // The first chip that does not fit ends the row, and the number counts it too: stopping at
        // index 5 of 8 chips shows "+3".
        if (left + w > limit) {
            std::snprintf(buf, sizeof buf, "+%d", int(chips.size() - k));
            nvgFillColor(vg, col::label);
            DrawTracked(vg, left + 2, y + 0.5f, buf, 0.78f, 0);
            chipsEnd = left + 2 + 22;
            break;
        }
        const NVGcolor gc = GroupColor(c.groupId);
        if (linked) {
            const bool hot = gChipLinkHover == int(k);
            const NVGcolor lc = hot ? col::ink : WithAlpha(gc, (c.mutedBySolo ? 120 : 230) / 255.0f);
            // At rest the two 8 px rings overlap by 2 px like a chain; under the pointer each
            // moves 2 px outward, which leaves a gap of 2 px between them.
            const float x1 = prevRight + 5 - (hot ? 2.0f : 0.0f), x2 = prevRight + 11 + (hot ? 2.0f : 0.0f);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x1, L::kMain.y + 15, 8, 6, 3);
            nvgRoundedRect(vg, x2, L::kMain.y + 15, 8, 6, 3);
            nvgStrokeColor(vg, lc);
            nvgStrokeWidth(vg, 1.4f);
            nvgStroke(vg);
            // The link carries the index of its right-hand chip, the same index gChipLinkHover is
            // compared with.
            gTrackLinkRects.push_back({{prevRight + 4, L::kMain.y + 9, 16, 18}, int32_t(k)});
        }
        const Rect r{left, L::kMain.y + 9, w, 18};
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 9);
        if (c.groupId >= 1) nvgFillColor(vg, WithAlpha(gc, (c.mutedBySolo ? 45 : 110) / 255.0f));
        else nvgFillColor(vg, c.shown ? col::rgba(62, 232, 242, 36) : col::card);
        nvgFill(vg);
        if (c.shown) {
            nvgStrokeColor(vg, col::rgba(62, 232, 242, 240));
            nvgStrokeWidth(vg, 2);
        } else {
            nvgStrokeColor(vg, c.groupId >= 1 ? WithAlpha(gc, 150 / 255.0f) : col::rgba(58, 61, 66));
            nvgStrokeWidth(vg, 1);
        }
        nvgStroke(vg);
        float nameX = r.x + 10;
        // Status 1 draws a cross, 3 a filled circle and other positive values an open circle. The
        // name then moves right by the 12 px added to the width above.
        if (c.phaseStatus > 0) {
            const float mx = r.x + 11, my = y;
            if (c.phaseStatus == 1) {
                line(vg, mx - 3, my - 3, mx + 3, my + 3, 1.3f, col::label);
                line(vg, mx - 3, my + 3, mx + 3, my - 3, 1.3f, col::label);
            } else {
                nvgBeginPath(vg);
                nvgCircle(vg, mx, my, 3.5f);
                if (c.phaseStatus == 3) {
                    nvgFillColor(vg, col::cyan);
                    nvgFill(vg);
                }
                nvgStrokeColor(vg, col::cyan);
                nvgStrokeWidth(vg, 1.3f);
                nvgStroke(vg);
            }
            nameX += 12;
        }
        Font(vg, "Saira", 16);
        nvgFillColor(vg, c.mutedBySolo ? col::dim : (c.shown || c.groupId >= 1) ? col::ink : col::text);
        DrawTracked(vg, nameX, y + 0.5f, c.name.c_str(), 0.78f, 0);
        if (c.groupId >= 1) {
            // Groups 1 to 8 read A to H; the min keeps higher numbers at H rather than running on
            // through the alphabet.
            const char letter[2] = {char('A' + std::min(c.groupId, 8) - 1), 0};
            Font(vg, "Saira", 15.2f);
            nvgFillColor(vg, col::ink);
            DrawTracked(vg, r.r() - 10, y + 0.5f, letter, 0, 2);
        }
        if (c.bypassed) fillRect(vg, r.x + 9, L::kMain.y + 24.5f, w - 18, 2, col::rgba(255, 110, 90, 220));
        // Outlines the chip a dragged one would be dropped on, but not the dragged chip itself.
        if (gChipDragFrom >= 0 && gChipDropOn == int(k) && gChipDropOn != gChipDragFrom) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, r.x - 3, L::kMain.y + 6, w + 6, 24, 11);
            nvgStrokeColor(vg, col::ink);
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
        }
        gTrackChipRects.push_back(r);
        prevRight = r.r();
        chipsEnd = r.r() + 6;
    }

    if (d.selectedIndex < 0) {
        const char* hint = d.insertMode
                               ? "LIVE  \xC2\xB7  26 MS LOOK-AHEAD  \xC2\xB7  SAME GAIN FOR ALL CHANNELS"
                               : "DRAG A HIT'S DOT TO CHANGE IT  \xC2\xB7  DRAG ANYWHERE ELSE OR IN THE TIME RULER TO SELECT";
        Font(vg, "Saira", 14.4f);
        const float hw = TrackedWidth(vg, hint, 2.08f);
        const float cx = L::kMain.x + L::kMain.w / 2;
        // The hint stays centred in the display or is left out: it is neither moved nor shortened.
        // It needs more than 20 px clear of the chips and 30 px clear of the status or phase text.
        if (cx - hw / 2 > chipsEnd + 20 && cx + hw / 2 < leftmost - 30) {
            nvgFillColor(vg, col::dim);
            DrawTracked(vg, cx, y + 0.5f, hint, 2.08f, 1);
        }
    }
}

// Draws from back to front: info line, waveform and levels, hits, the inspected hit's marker,
// ruler, playhead. A hint title replaces all of it.
void DrawMainDisplay(NVGcontext* vg, const ViewData& d, int activeLine, int activeHit, bool rulerActive,
                     HitPictures* pictures) {
    const Rect& M = L::kMain;
    // Cleared before the early return below, so a frame that draws no playhead leaves no old place
    // to grab it.
    gPlayheadGrab[0] = gPlayheadGrab[1] = Rect{};
    if (!d.hintTitle.empty()) {
        Font(vg, "Saira", 27.2f);
        nvgFillColor(vg, col::text);
        DrawTracked(vg, M.x + M.w / 2, M.y + M.h / 2 - 12, d.hintTitle.c_str(), 3.9f, 1);
        Font(vg, "Saira", 18.4f);
        nvgFillColor(vg, col::label);
        DrawTracked(vg, M.x + M.w / 2, M.y + M.h / 2 + 16, d.hintText.c_str(), 2.34f, 1);
        return;
    }
    DrawInfoLine(vg, d);
    // Kept parts, so that the pointer moving over hits or over level lines draws little
    // again: the scale, waveform and level lines; the hits in batches; the inspected hit's
    // marker and the time ruler. None changes with the playhead.
    const bool inspected = d.selectedIndex >= 0 && size_t(d.selectedIndex) < d.hits.size();
    // The far-off value stands for no inspected hit, so one number in the layer keys covers both
    // the hit's place and whether there is one.
    const float inspectedX = inspected ? d.hits[size_t(d.selectedIndex)].x : -1e9f;
    kv::canvas::LayerKey wave;
    // The key has to hold what waveContent draws from: the layer is drawn again only when it asks
    // for it, so a value used there but missing here would leave an old picture on screen.
    // inspectedX belongs to it because of the light band beside the inspected hit.
    wave.add(M).add(L::kWave).add(d.floorDb).add(d.thresholdDb).add(d.ceilingDb).add(d.targetDb).add(activeLine);
    wave.add(inspectedX);
    kept::AddValues(wave, d.colTop);
    kept::AddValues(wave, d.colBottom);
    nvgSave(vg);
    if (kv::canvas::beginLayer(vg, kept::kWave, wave.value(), M.x, M.y, M.w, M.h))
        waveContent(vg, d, activeLine);
    // Called whether or not the content was drawn; only the drawing itself depends on beginLayer's
    // answer.
    kv::canvas::endLayer(vg);
    // The hits in batches, each a picture of the box its shapes reach (every pixel of a picture
    // costs each frame); runs of crowded batches are painted as one picture.
    std::vector<HitBatch> batches;
    PlanHitBatches(d, activeHit, pictures, batches);
    // No step in the loop head: i moves on either past a whole painted run or through the inner
    // loop, which draws batches i to end - 1.
    for (size_t i = 0; i < batches.size();) {
        size_t end = i + 1;
        if (pictures && pictures->on && batches[i].crowded) {
            while (end < batches.size() && batches[end].crowded) ++end;
            // When painting fails, the run falls through to the loop below and its batches are
            // drawn one by one with the canvas.
            if (DrawPaintedRun(vg, *pictures, d, &batches[i], &batches[end], activeHit)) {
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            const HitBatch& b = batches[i];
            if (kv::canvas::beginLayer(vg, b.id, b.key, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0))
                hitsContent(vg, d, activeHit, b.from, b.to);
            kv::canvas::endLayer(vg);
        }
    }
    if (pictures) EndPaintedFrame(vg, *pictures);
    // The marker and the ruler in parts of their own: a picture costs its whole area every
    // frame, and the marker is a line across the display, the ruler a strip along its foot.
    if (inspected) {
        // The marker's height and dot follow from the layout, so its key needs no level or time.
        // The 10 px box, centred on the hit, holds the line and the dot of radius 3.
        kv::canvas::LayerKey marker;
        marker.add(M).add(L::kWave).add(inspectedX);
        if (kv::canvas::beginLayer(vg, kept::kMarker, marker.value(), inspectedX - 5, M.y + 2, 10, M.h - 4))
            markerContent(vg, d);
        kv::canvas::endLayer(vg);
    }
    kv::canvas::LayerKey ruler;
    ruler.add(M).add(L::kWave).add(rulerActive).add(inspectedX).add(d.selectedTime).add(d.viewStart).add(
        d.secondsPerPixel);
    // The whole width: tick labels at the view's ends reach past the display.
    const float rulerTop = L::kWave.b();
    if (kv::canvas::beginLayer(vg, kept::kRuler, ruler.value(), 0, rulerTop, kWidth, M.b() + 1 - rulerTop))
        rulerContent(vg, d, rulerActive);
    kv::canvas::endLayer(vg);
    nvgRestore(vg);
    // Drawn directly, outside the kept layers, so a moving playhead does not make any of them draw
    // again.
    drawPlayhead(vg, d);
}

namespace {
void waveContent(NVGcontext* vg, const ViewData& d, int activeLine) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    const float cy = cyOf(), half = halfOf();
    // Goes from dB to amplitude and back through ampDb, the same route colY takes, so a level line
    // meets the waveform column of the same level.
    auto upperY = [&](float db) { return cy - fracOf(d, ampDb(std::pow(10.0f, db / 20))) * half; };
    auto lowerY = [&](float db) { return cy + fracOf(d, ampDb(std::pow(10.0f, db / 20))) * half; };

    for (float l : {0.0f, -12.0f, -24.0f, -36.0f}) {
        const NVGcolor c = col::rgba(255, 255, 255, l == 0 ? 10 : 7);
        fillRect(vg, W.x, upperY(l), W.w, 1, c);
        fillRect(vg, W.x, lowerY(l), W.w, 1, c);
        Font(vg, "Rajdhani", 16);
        nvgFillColor(vg, col::dim);
        const std::string label = l == 0 ? "0" : FormatDb(l, false, 0);
        DrawTracked(vg, M.x + 50, upperY(l), label.c_str(), 0.39f, 2);
    }
    fillRect(vg, W.x, cy, W.w, 1, col::rgba(255, 255, 255, 14));
    Font(vg, "Saira", 12.8f);
    nvgFillColor(vg, col::dim);
    DrawTracked(vg, M.x + 50, cy, "dB", 0.65f, 2);

    nvgSave(vg);
    // Set after the scale, so the labels at the left are not cut to the wave area's width.
    nvgScissor(vg, W.x, M.y + 2, W.w, M.h - 4);
    const bool inspected = d.selectedIndex >= 0 && size_t(d.selectedIndex) < d.hits.size();
    if (inspected) {
        const float hx = d.hits[size_t(d.selectedIndex)].x;
        nvgBeginPath(vg);
        nvgRect(vg, hx - 2, M.y + 2, 70, M.h - 4);
        nvgFillPaint(vg, nvgLinearGradient(vg, hx, 0, hx + 70, 0, col::rgba(255, 255, 255, 16), col::rgba(255, 255, 255, 0)));
        nvgFill(vg);
    }
    // Shades the band between the two threshold lines. It comes before the waveform so that it
    // lies behind it.
    fillRect(vg, W.x, upperY(d.thresholdDb), W.w, lowerY(d.thresholdDb) - upperY(d.thresholdDb), col::rgba(0, 0, 0, 60));

    WaveShape(vg, d, d.colTop, d.colBottom);
    // The gradient ends at the centre line and keeps its last colour beyond it, so the lower half
    // is evenly faint.
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, W.y, 0, cy, col::rgba(62, 232, 242, 150), col::rgba(62, 232, 242, 70)));
    nvgFill(vg);
    WaveEdge(vg, d, d.colTop, true);
    nvgStrokeColor(vg, col::rgba(62, 232, 242, 220));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Mirrors the upper columns under the same condition as WaveShape, so the line follows the
    // filled shape. Stroke colour and width carry over from the upper edge.
    WaveEdge(vg, d, d.colBottom.size() == d.colTop.size() ? d.colBottom : d.colTop, false);
    nvgStroke(vg);

    struct LineSpec {
        int kind;
        const char* label;
        NVGcolor colour;
        float dash;
        float level;
    } lines[3] = {{2, "THRESHOLD", col::cyan, 3, d.thresholdDb},
                  {3, "CEILING", col::coral, 3, d.ceilingDb},
                  {1, "TARGET", col::accent, 6, d.targetDb}};
    // Far enough above the display that the first label is not pushed aside.
    float prevLabel = -100;
    for (const LineSpec& ls : lines) {
        const bool active = ls.kind == activeLine;
        const float a = active ? 0.95f : 0.45f;
        for (bool upper : {true, false}) {
            const float y = upper ? upperY(ls.level) : lowerY(ls.level);
            // A dash and a 3 px gap by default; the target line at rest has 6 px dashes with 4 px
            // gaps and a stronger colour, which sets it apart from the other two.
            float dash = ls.dash, period = ls.dash + 3, alpha = a;
            if (ls.kind == 1 && !active) {
                dash = 6;
                period = 10;
                alpha = 0.65f;
            }
            nvgBeginPath(vg);
            for (float x = W.x; x < W.r(); x += period) {
                nvgMoveTo(vg, x, y);
                nvgLineTo(vg, std::min(x + dash, W.r()), y);
            }
            nvgStrokeColor(vg, WithAlpha(ls.colour, alpha));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            if (active) fillRect(vg, W.x, y - 0.5f, W.w, 1, WithAlpha(ls.colour, 0.5f));
            nvgBeginPath(vg);
            nvgRoundedRect(vg, W.x - 2, y - 4, 12, 8, 4);
            nvgFillColor(vg, WithAlpha(ls.colour, active ? 1.0f : 0.75f));
            nvgFill(vg);
        }
        float ly = upperY(ls.level);
        // Keeps a label at least 17 px from the one before, on the side it already lies: after a
        // label at 100, one at 108 moves to 117 and one at 95 to 83. Only the label moves, not its
        // line.
        if (std::fabs(ly - prevLabel) < 17) ly = ly < prevLabel ? prevLabel - 17 : prevLabel + 17;
        ly = std::max(ly, W.y + 8);
        prevLabel = ly;
        const std::string text = std::string(ls.label) + " " + FormatDb(ls.level, true, 1);
        Font(vg, "Saira", 16);
        const float w = TrackedWidth(vg, text.c_str(), 1.82f);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, W.r() - w - 16, ly - 8, w + 12, 16, 4);
        nvgFillColor(vg, col::labelBox);
        nvgFill(vg);
        if (active) {
            nvgStrokeColor(vg, WithAlpha(ls.colour, 0.8f));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
        nvgFillColor(vg, ls.colour);
        DrawTracked(vg, W.r() - 10, ly + 0.5f, text.c_str(), 1.82f, 2);
    }
    nvgRestore(vg);
}

// Sets its own scissor because each batch is drawn as a layer by itself. Hits go in index order,
// so a later one lies over an earlier one where they overlap.
void hitsContent(NVGcontext* vg, const ViewData& d, int activeHit, size_t from, size_t to) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    nvgSave(vg);
    nvgScissor(vg, W.x, M.y + 2, W.w, M.h - 4);
    CanvasPen pen(vg);
    for (size_t k = from; k < to; ++k) DrawHit(pen, d, k, activeHit);
    nvgRestore(vg);
}

// Reads the selected hit without checking the index; the caller draws this layer only when the
// index is valid.
void markerContent(NVGcontext* vg, const ViewData& d) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    nvgSave(vg);
    nvgScissor(vg, W.x, M.y + 2, W.w, M.h - 4);
    const float hx = d.hits[size_t(d.selectedIndex)].x;
    line(vg, hx, M.y + 4, hx, M.b() - 4, 1, col::rgba(255, 255, 255, 120));
    nvgBeginPath(vg);
    nvgCircle(vg, hx, cyOf(), 3);
    nvgFillColor(vg, col::ink);
    nvgFill(vg);
    nvgRestore(vg);
}

void rulerContent(NVGcontext* vg, const ViewData& d, bool rulerActive) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    const bool inspected = d.selectedIndex >= 0 && size_t(d.selectedIndex) < d.hits.size();
    nvgBeginPath(vg);
    nvgRoundedRect(vg, W.x, W.b() + 2, W.w, M.b() - W.b() - 3, 4);
    nvgFillColor(vg, col::rgba(255, 255, 255, rulerActive ? 30 : 16));
    nvgFill(vg);
    fillRect(vg, W.x, W.b() + 2, W.w, 1, col::rgba(255, 255, 255, rulerActive ? 70 : 40));

    const double D = W.w * std::max(d.secondsPerPixel, 1e-6);
    // Takes the finest step that splits the view into at most 8 parts, or a minute when none does.
    // For 12 s in view, 1 s would give 12 parts and 2 s gives 6, so the step is 2 s.
    double step = 60;
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0})
        if (D / s <= 8) {
            step = s;
            break;
        }
    const float inspectedX = inspected ? d.hits[size_t(d.selectedIndex)].x : -1e9f;
    // Starts at the first multiple of the step inside the view, so ticks stay on round times while
    // scrolling: a view from 3.2 s with a 2 s step begins at 4 s.
    for (double t = std::ceil(d.viewStart / step) * step; t < d.viewStart + D; t += step) {
        const float x = xOf(d, t);
        fillRect(vg, x, W.b() + 2, 1, 5, col::rgba(255, 255, 255, 110));
        // The tick mark stays, but its label gives way to the time box of the inspected hit.
        if (inspected && std::fabs(x - inspectedX) < 60) continue;
        // The live view of an insert reaches before its first sample: those ticks read as
        // negative times with the minus sign.
        const bool negative = t < -1e-9;
        // The sign is kept apart and the size formatted alone, so -65 s reads as a minus and 1:05.
        // The small margin in the test above keeps a zero tick with a rounding residue from
        // showing a minus.
        const double a = std::fabs(t);
        char buf[32];
        const int minutes = int(a / 60);
        // Steps below a second need a decimal to tell ticks apart. Whole steps are rounded, not
        // cut, so a sum that ends at 1.9999999 still reads 0:02.
        if (step < 1) std::snprintf(buf, sizeof buf, "%s%d:%04.1f", negative ? "\xE2\x88\x92" : "", minutes, a - minutes * 60.0 + 1e-9);
        else std::snprintf(buf, sizeof buf, "%s%d:%02d", negative ? "\xE2\x88\x92" : "", minutes, int(RoundHalfAway(a - minutes * 60.0)));
        Font(vg, "Rajdhani", 17.6f);
        nvgFillColor(vg, col::rgba(205, 210, 218));
        DrawTracked(vg, x, M.b() - 11, buf, 0.39f, 1);
    }
    if (inspected) {
        const std::string t = clockText(d.selectedTime);
        Font(vg, "Rajdhani", 19.2f);
        const float w = TrackedWidth(vg, t.c_str(), 0.39f);
        // Centres the box, w + 12 wide, on the hit, then shifts it to stay inside the wave area at
        // either end.
        float left = inspectedX - w / 2 - 6;
        if (left < W.x) left = W.x;
        else left = std::min(left, W.r() - w - 12);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, left, M.b() - 20, w + 12, 16, 4);
        nvgFillColor(vg, col::controlHot);
        nvgFill(vg);
        nvgFillColor(vg, col::ink);
        DrawTracked(vg, left + (w + 12) / 2, M.b() - 11.5f, t.c_str(), 0.39f, 1);
    }
}

// A negative playhead means there is none. Inside the view it gets a line, a head and a time box;
// outside, only an arrow at the edge it lies beyond.
void drawPlayhead(NVGcontext* vg, const ViewData& d) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    if (d.playhead >= 0) {
        const float px = xOf(d, d.playhead);
        const NVGcolor P = col::rgba(255, 255, 255, d.playing ? 245 : 200);
        if (px >= W.x && px <= W.r()) {
            fillRect(vg, px - 2.5f, M.y + 4, 5, M.h - 8, col::rgba(255, 255, 255, 28));
            line(vg, px, M.y + 4, px, M.b() - 4, 2, P);
            nvgBeginPath(vg);
            nvgMoveTo(vg, px - 8, W.y - 12);
            nvgLineTo(vg, px + 8, W.y - 12);
            nvgLineTo(vg, px, W.y);
            nvgClosePath(vg);
            nvgFillColor(vg, P);
            nvgFill(vg);
            const std::string t = clockText(d.playhead);
            Font(vg, "Rajdhani", 17.6f);
            const float w = TrackedWidth(vg, t.c_str(), 0.39f);
            // The upper bound is raised to at least W.x because std::clamp requires its bounds in
            // order, which a text wider than the area would break.
            const float left = std::clamp(px - w / 2 - 7, W.x, std::max(W.x, W.r() - w - 14));
            nvgBeginPath(vg);
            nvgRoundedRect(vg, left, M.b() - 22, w + 14, 20, 4);
            nvgFillColor(vg, col::rgba(235, 237, 240));
            nvgFill(vg);
            nvgFillColor(vg, col::rgba(20, 22, 25));
            DrawTracked(vg, left + (w + 14) / 2, M.b() - 11.5f, t.c_str(), 0.39f, 1);
            // The places to grab the playhead: the time box with 4 px around it, and the triangle
            // with 2 px around it.
            gPlayheadGrab[0] = {left - 4, M.b() - 26, w + 22, 28};
            gPlayheadGrab[1] = {px - 10, W.y - 14, 20, 16};
        } else {
            const bool before = px < W.x;
            // The tip lies 4 px inside the edge and the base 12 px further in, so the arrow points
            // out towards the playhead. The grab places stay empty here.
            const float e = before ? W.x + 4 : W.r() - 4;
            const float b = before ? e + 12 : e - 12;
            nvgBeginPath(vg);
            nvgMoveTo(vg, e, W.y + 6);
            nvgLineTo(vg, b, W.y - 2);
            nvgLineTo(vg, b, W.y + 14);
            nvgClosePath(vg);
            nvgFillColor(vg, P);
            nvgFill(vg);
        }
    }
}
}  // namespace

}  // namespace skarn::ui

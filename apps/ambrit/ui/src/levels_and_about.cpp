// KV Ambrit's sync strip, level columns with their trims, the file fader popup, the trim value
// entry and the About card.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "brand/brand_mark.h"
#include "brand/cohera_ui.h"
#include "kit.h"
#include "kv/apphost/app_shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrit_ui {
using namespace kit;

namespace {
// Draws the sync strip, the level meters with their trim faders, the per-file fader popup, the
// About card and the gear menu. Each Draw method paints from the engine's current state and
// registers the click areas for what it has just painted, so handlers often capture values from
// that pass. Handlers then change the engine directly, and changes to trims or matching must be
// followed by sendGains. Presses on faders only record drag state, and typed values come back
// through OnTextEntryCompletion, which uses trimEntry, filterNameEntry and renameBank to tell what
// was being edited.
constexpr unsigned kStripFace = 0x14202A, kNormal = 0xBEC9D1, kValue = 0xCFD8DE,
                   kManual = 0xFAD65C, kDivider = 0x22313C, kTrack = 0x0C141A, kMeterGrid = 0x2C3C48,
                   kCentre = 0x60707C, kPopupFace = 0x18252F, kPopupBorder = 0x2E3F4D, kMarks = 0x384854,
                   kZeroMark = 0x788894, kPlainKnob = 0xBECAD2, kBrightRow = 0xE6EDF2, kCardFace = 0x18252F,
                   kCardRule = 0x24333E;

// The meter scale: 0 dB at 264 down to -60 dB at 520 in six equal steps of uneven dB.
float meterY(double db) {
    static const double marks[7] = {0, -6, -12, -18, -24, -36, -60};
    if (db >= 0) return 264;
    // Written as a negation so that NaN, like minus infinity, lands at the bottom of the scale.
    if (!(db > -60)) return 520;
    for (int i = 0; i < 6; ++i) {
        if (db >= marks[i + 1]) {
            // Interpolates inside the segment: -9 dB lies halfway between -6 and -12, so f = 0.5
            // and y = 264 + 1.5 * 256 / 6 = 328.
            const double f = (marks[i] - db) / (marks[i] - marks[i + 1]);
            return float(264 + (double(i) + f) * 256.0 / 6.0);
        }
    }
    return 520;
}

// The window is clipped to the data, so a negative start or one past the end is allowed. For 100
// samples, start 90 and width 20 it scans 90 to 99; with no overlap the result is 0.
double windowPeak(const std::vector<float>& x, std::int64_t start, std::int64_t w) {
    const std::int64_t from = std::max<std::int64_t>(0, start);
    const std::int64_t to = std::min<std::int64_t>(start + w, std::int64_t(x.size()));
    double peak = 0;
    for (std::int64_t i = from; i < to; ++i) peak = std::max(peak, double(std::fabs(x[std::size_t(i)])));
    return peak;
}
}  // namespace

// Gives code outside this file access to the scale, since meterY itself is local to it.
float MeterY(double db) { return meterY(db); }

void MainView::DrawSync() {
    kelvane::Engine& e = app.engine;
    FillRect(24, 684, 1210, 738, kStripFace, 5);
    Text({"LabelBold", 24, kTitle, 0}, "AUTO SYNC", IRECT(40, 684, 210, 738));
    const int n = e.selectedB;
    const bool selected = n >= 0 && std::size_t(n) < e.library.entries.size();
    std::string text = "Keine Variante gewählt";
    unsigned dot = kDisabled, colour = kNormal;
    if (selected) {
        const int status = e.library.entries[std::size_t(n)].status;
        // The order matters: reference mode hides any sync state, and a manual offset takes
        // precedence over the stored status.
        if (e.mode == 1) {
            text = "Referenz · frei";
            dot = kDim;
        } else if (e.hasManualOffset(std::size_t(n))) {
            text = "Von Hand verschoben";
            dot = colour = kManual;
        } else if (status == 3) {
            text = "Unsicher – bitte prüfen";
            dot = colour = colourB();
        } else if (status == 2) {
            text = "Synchron";
            dot = colour = colourA();
        }
    }
    Disc(226, 711, 11, dot);
    Text({"Label", 24, colour, 0}, text, IRECT(248, 684, 548, 738));
    if (!selected) return;
    const double o = e.offsetSeconds(std::size_t(n));
    char buf[48];
    // Half a millisecond either side of 0 reads +0.000, never -0.000.
    std::snprintf(buf, sizeof buf, "B %+.3f s", std::fabs(o) < 0.0005 ? 0.0 : -o);
    Text({"Label", 24, kValue, 2}, buf, IRECT(560, 684, 800, 738));
    const std::size_t slot = std::size_t(n);
    // The strip shows the negated offset, so minus has to add to it. With an offset of 0.120 the
    // text reads -0.120, and one press stores 0.130 and shows -0.130.
    Button(IRECT(814, 690, 866, 732), "−", [this, slot, o] { app.engine.setManualOffset(slot, o + 0.01); }, true);
    Button(IRECT(872, 690, 924, 732), "+", [this, slot, o] { app.engine.setManualOffset(slot, o - 0.01); }, true);
    Button(IRECT(940, 690, 1072, 732), "Recheck",
           [this] {
               kelvane::Engine& en = app.engine;
               // Realigns every loaded file, not just the selected one; empty slots are skipped.
               for (std::size_t i = 0; i < en.files.size(); ++i)
                   if (en.files[i]) en.alignAndApply(i, en.files[i]);
           },
           true);
    Button(IRECT(1078, 690, 1202, 732), "Sync", [this, slot] { app.engine.resetOffset(slot); }, true);
}

void MainView::DrawMeters() {
    kelvane::Engine& e = app.engine;
    Line(938, 212, 938, 674, kDivider, 1, 1, false);
    Line(1078, 212, 1078, 674, kDivider, 1, 1, false);
    const double r = e.sampleRate;
    const bool hasB = e.selectedB >= 0 && std::size_t(e.selectedB) < e.files.size() && e.files[std::size_t(e.selectedB)];
    const kelvane::PreparedFile* a = e.fileA.get();
    const kelvane::PreparedFile* b = hasB ? e.files[std::size_t(e.selectedB)].get() : nullptr;
    double peaks[4] = {0, 0, 0, 0};
    // The peaks stay at zero unless playback is running, which empties the bars. The rate check
    // also protects the division by r below.
    if (e.renderer.publishedPlaying.load() && r > 0) {
        const std::int64_t pA = e.renderer.publishedPlayhead.load();
        // A window of 50 ms starting at the playhead, 2400 samples at 48 kHz.
        const auto w = std::int64_t(0.05 * r);
        if (a && a->source) {
            peaks[0] = windowPeak(a->source->left, pA, w);
            peaks[1] = windowPeak(a->source->right, pA, w);
        }
        if (b && b->source) {
            const double o = e.offsetSeconds(std::size_t(e.selectedB));
            // Moves A's playhead to the matching place in B. At 48 kHz, playhead 96000 with an
            // offset of 0.5 s gives 120000. A negative offset can put this before the file's
            // start, which windowPeak handles.
            const auto start = std::int64_t((o + double(pA) / r) * r);
            peaks[2] = windowPeak(b->source->left, start, w);
            peaks[3] = windowPeak(b->source->right, start, w);
        }
    }
    // A's gain is its trim, plus the shared attenuation only while matching is on.
    const double gA = e.trimA + (e.matching ? e.attenuationDb() : 0.0), gB = e.gainBDb();
    // The peaks come from the source samples, before any gain, so the gains are applied here as
    // linear factors. Loudness is already in dB and just has them added.
    const double fA = std::pow(10.0, gA / 20), fB = std::pow(10.0, gB / 20);
    const double none = -std::numeric_limits<double>::infinity();
    MeterPair(950, 0, "MIX A", colourA(), peaks[0] * fA, peaks[1] * fA, a ? a->profile.integrated + gA : none);
    MeterPair(1090, 1, "MIX B", colourB(), peaks[2] * fB, peaks[3] * fB, b ? b->profile.integrated + gB : none);
}

void MainView::MeterPair(float x, int side, const char* title, unsigned c, double pL, double pR, double lufs) {
    Text({"LabelBold", 24, c, 0}, title, IRECT(x, 212, x + 124, 250));
    const double peaks[2] = {pL, pR};
    for (int i = 0; i < 2; ++i) {
        const float m = x + (i == 0 ? 4 : 30);
        // A zero peak has no logarithm; -100 stands in for it and is below the -60 limit for
        // drawing a bar. A peak of 0.5 is about -6 dB and fills up to roughly y = 307.
        const double db = peaks[i] > 0 ? 20 * std::log10(peaks[i]) : -100;
        FillRect(m, 264, m + 16, 520, kTrack, 8);
        if (db > -60) FillRect(m, meterY(db), m + 16, 520, c, 8);
        Text({"Label", 19.5f, kNormal, 1}, i == 0 ? "L" : "R", IRECT(m - 6, 526, m + 22, 556));
    }
    for (const int mark : {0, -6, -12, -18, -24, -36, -60}) {
        // The labels use the same mapping as the bars, so they stay aligned if the scale is
        // changed.
        const float y = meterY(mark);
        Text({"Label", 19.5f, kNormal, 0}, std::to_string(mark), IRECT(x + 52, y - 14, x + 92, y + 14));
    }
    DrawTrim(x + 94, side, c);
    Line(x, 572, x + 124, 572, kRule, 1, 1, false);
    Text({"Digits", 38, c, 0}, LoudnessText(lufs), IRECT(x + 2, 578, x + 126, 632));
    Text({"Label", 19.5f, kNormal, 0}, "LUFS I", IRECT(x + 2, 632, x + 126, 664));
}

void MainView::DrawTrim(float x, int s, unsigned c) {
    kelvane::Engine& e = app.engine;
    const double v = s == 0 ? e.trimA : e.trimB;
    Text({"Label", 19.5f, kNormal, 1}, "TRIM", IRECT(x - 12, 230, x + 38, 260));
    trimRect[s] = R(x, 264, x + 26, 520);
    FillRect(x, 264, x + 26, 520, kTrack, 6);
    for (const float y : {264.0f, 328.0f, 456.0f, 520.0f}) Line(x + 6, y, x + 20, y, kMeterGrid, 1, 1, false);
    Line(x + 2, 392, x + 24, 392, kCentre, 1.5f, 1, false);
    // Zero is at 392 and 12 dB spans 128 units, so +6 dB lies at 328 and -6 dB at 456, on the grid
    // lines drawn above.
    const float y = float(392 - v / 12 * 128);
    // Below 0.05 dB the value would round to zero, so the fill is left out here and the text below
    // reads a plain 0.0 without a sign.
    if (std::fabs(v) >= 0.05) FillRectA(x + 5, std::min(y, 392.0f), x + 21, std::min(y, 392.0f) + std::fabs(y - 392), c, 110.0f / 255);
    FillRect(x - 3, y - 5, x + 29, y + 5, c, 3);
    const auto reset = [this, s] {
        kelvane::Engine& en = app.engine;
        (s == 0 ? en.trimA : en.trimB) = 0;
        en.sendGains();
    };
    // The margin is multiplied by scale because trimRect already holds converted coordinates. A
    // right click or Ctrl click resets the trim instead of starting a drag.
    Hit(grown(trimRect[s], 4 * scale), [this, s, v, reset](float, float py, const IMouseMod& mod) {
        if (mod.R || mod.C) {
            reset();
            return;
        }
        // Remembers which side was grabbed, where the pointer was and the trim at that time, so
        // that movement can be measured from the press.
        drag = 4;
        dragIndex = s;
        dragFrom = py;
        dragStart = v;
    });
    trimValueRect[s] = R(x - 14, 526, x + 40, 556);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f", v);
    const bool zero = std::fabs(v) < 0.05;
    Text({"Digits", 19.5f, zero ? kNormal : c, 1}, zero ? "0.0" : buf, IRECT(x - 14, 526, x + 40, 556));
    Hit(trimValueRect[s], [this, s, v, reset](float, float, const IMouseMod& mod) {
        if (mod.R || mod.C) {
            reset();
            return;
        }
        // Tells OnTextEntryCompletion which side the typed text belongs to.
        trimEntry = s;
        IGraphics* g = GetUI();
        if (!g) return;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v);
        const iplug::igraphics::IText style(19.5f * scale, iplug::igraphics::IColor(255, 232, 238, 243), "Digits",
                                            iplug::igraphics::EAlign::Center);
        SetTextEntryLength(8);
        g->CreateTextEntry(*this, style, trimValueRect[s], text);
    });
}

void MainView::OnTextEntryCompletion(const char* str, int) {
    if (trimEntry == 0 || trimEntry == 1) {
        double db = 0;
        // Text that can't be parsed leaves the trim as it was; the entry state is cleared either
        // way.
        if (ParseTrimEntry(str, db)) {
            kelvane::Engine& e = app.engine;
            (trimEntry == 0 ? e.trimA : e.trimB) = db;
            e.sendGains();
        }
        trimEntry = -1;
        return;
    }
    // A null pointer is treated as empty text, which neither saves a filter preset nor renames a
    // bank.
    const std::string text = str ? str : "";
    if (filterNameEntry) {
        if (!text.empty()) app.presets.saveFilterPreset(text);
        filterNameEntry = false;
        return;
    }
    // The index is checked again at completion because it was stored earlier, and the bank list
    // has to contain it now.
    if (!text.empty() && renameBank >= 0 && renameBank < int(app.presets.banks.size()))
        app.presets.banks[std::size_t(renameBank)].name = text;
    renameBank = -1;
}

void MainView::DrawFileFader() {
    kelvane::Engine& e = app.engine;
    const int n = fileFader;
    // Closes the popup when its index no longer names a library entry, before anything reads that
    // entry.
    if (n < 0 || std::size_t(n) >= e.library.entries.size()) {
        fileFader = -1;
        return;
    }
    const double t = e.fileTrimDb(std::size_t(n));
    const float mid = (fileFaderAnchor.T + fileFaderAnchor.B) / 2;
    // Centres the 450-unit popup on its anchor, then keeps its top between 8 and 534. An anchor
    // centred at 500 gives 275, while one at 100 would give -125 and is held at 8.
    const float J = std::clamp(mid - 225.0f, 8.0f, 534.0f);
    fileFaderRect = R(1064, J, 1214, J + 450);
    FillRectA(1058, J - 6, 1220, J + 456, 0x060A0E, 120.0f / 255, 14);
    BoxRect(1064, J, 1214, J + 450, kPopupFace, kPopupBorder, 10);
    FillRect(1082, J, 1196, J + 1.5f, colourB());
    // The empty handler claims presses on the popup's own background; the fader gets its separate
    // area further down.
    Hit(fileFaderRect, [](float, float, const IMouseMod&) {});
    Text({"LabelBold", 19.5f, kBrightRow, 1}, e.library.entries[std::size_t(n)].path.stem().string(),
         IRECT(1074, J + 10, 1204, J + 40));
    Text({"Label", 19.5f, kDim, 1}, "PEGEL DIESER DATEI", IRECT(1070, J + 38, 1208, J + 62));
    FillRect(1130, J + 76, 1148, J + 376, kTrack, 9);
    const float c = J + 226;
    // 12 dB spans 150 units either way from the centre, so +6 dB is 75 units above it and the ends
    // meet the track's ends.
    const auto yOf = [c](double u) { return float(c - u / 12 * 150); };
    for (const int u : {12, 6, 0, -6, -12}) {
        const float y = yOf(u);
        Line(1109, y, 1125, y, u == 0 ? kZeroMark : kMarks, u == 0 ? 1.5f : 1, 1, u == 0);
        char buf[16];
        // Only positive marks need a written plus; negative ones bring their own sign and zero has
        // none.
        std::snprintf(buf, sizeof buf, u > 0 ? "+%d" : "%d", u);
        Text({"Digits", 15.5f, kNormal, 2}, buf, IRECT(1068, y - 12, 1105, y + 12));
    }
    const float yt = yOf(t);
    const bool moved = std::fabs(t) >= 0.05;
    if (moved) FillRectA(1134, std::min(c, yt), 1144, std::min(c, yt) + std::fabs(yt - c), colourB(), 130.0f / 255, 3);
    FillRect(1115, yt - 9, 1163, yt + 9, moved ? colourB() : kPlainKnob, 4);
    Line(1125, yt, 1153, yt, kPopupFace, 2);
    Hit(R(1105, J + 64, 1173, J + 388), [this, n, t](float, float py, const IMouseMod& mod) {
        if (mod.R || mod.C) {
            app.engine.setFileTrimDb(std::size_t(n), 0);
            return;
        }
        drag = 5;
        // Here the index is the file's library position, whereas the trim faders store a side, 0
        // or 1; the drag value 5 or 4 tells them apart.
        dragIndex = n;
        dragFrom = py;
        dragStart = t;
    });
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f dB", t);
    Text({"Digits", 32, moved ? colourB() : kNormal, 1}, moved ? buf : "0.0 dB", IRECT(1064, J + 392, 1214, J + 432));
    Text({"Label", 15.5f, kDim, 1}, "Strg-Klick / Doppelklick: 0", IRECT(1064, J + 430, 1214, J + 452));
}

// ---- About card

void MainView::DrawAbout() {
    // Left, top, width and height, in that order.
    card[0] = 298;
    card[1] = 182.5f;
    card[2] = 988;
    card[3] = 627;
    const float cx = card[0], cy = card[1];
    // mRECT is in scaled coordinates, so it is divided by scale before going to a helper that
    // takes unscaled ones.
    FillRectA(0, 0, mRECT.W() / scale, mRECT.H() / scale, 0x060A0E, 205.0f / 255);
    Hit(mRECT, [this](float, float, const IMouseMod&) { aboutOpen = false; });
    FillRect(cx, cy, cx + card[2], cy + card[3], kCardFace, 12);
    nvgStrokeColor(vg, rgb(kBorder));
    nvgStrokeWidth(vg, 1.5f);
    // No path is begun for this outline: it strokes the one FillRect last left in the NanoVG
    // context, so no other drawing may come between them.
    nvgStroke(vg);
    // Converts card units to window units at 1.9 each: D(26, 98) is 49.4 right of and 186.2 below
    // the card's corner.
    const auto D = [&](float dx, float dy) { return std::pair<float, float>{cx + dx * 1.9f, cy + dy * 1.9f}; };
    {
        const auto [l, t] = D(24, 0);
        const auto [r, b] = D(496, 1.5f);
        FillRect(l, t, r, b, colourB());
    }
    cohera::ui::DrawBrandMark(vg, X(cx + 49.4f), Y(cy + 72.2f), 64 * 0.7125f * scale, rgb(kIcon), rgb(colourB()));
    {
        const auto [l, t] = D(66, 22);
        const auto [r, b] = D(446, 50);
        Text({"Title", 27, kBright, 0}, "KV AMBRIT", IRECT(l, t, r, b));
    }
    // A card label: design units from the card's corner, sizes x 2.6, shrinking to fit.
    const auto label = [&](float x, float y, const std::string& text, float size, unsigned colour, float w, int align,
                           const char* font) {
        // Without a given width the label runs to the 26-unit margin on the other side. The card
        // is 988 / 1.9 = 520 units wide, so a left-aligned label at 66 gets 428.
        if (w <= 0) w = align == 2 ? x - 26 : card[2] / 1.9f - 26 - x;
        const float left = align == 0 ? x : align == 1 ? x - w / 2 : x - w;
        const auto [l, t] = D(left, y - 12);
        const auto [r, b] = D(left + w, y + 12);
        // The text shrinks in half-point steps while it is too wide, but stays above 72 percent of
        // this size. A size of 7.5 starts at 19.5 and stops at 14.5 at the latest, even if the
        // text still doesn't fit.
        const float start = size * 2.6f;
        TextStyle st{font, start, colour, align};
        while (Measure(st, text) > (r - l) * scale && st.size - 0.5f > start * 0.72f) st.size -= 0.5f;
        Text(st, text, IRECT(l, t, r, b));
    };
    label(66, 56, "VERGLEICH VON MIX A UND MIX B – PEGELGLEICH UND SYNCHRON", 7.5f, kDim, 0, 0, "Label");
    label(26, 86, "Version 1.1.2", 10, kBright, 200, 0, "Label");
    label(494, 86, std::string("Build ") + kv::apphost::BuildDate(__DATE__), 8.5f, kDim, 200, 2, "Label");
    label(26, 108, cohera::ui::kMakerUrl, 10, colourA(), 220, 0, "Label");
    {
        // Covers the address label, which is centred on y = 108 and has the same left edge and
        // width.
        const auto [l, t] = D(26, 98);
        const auto [r, b] = D(246, 118);
        Click(R(l, t, r, b), [this] {
            if (IGraphics* g = GetUI()) g->OpenURL((std::string("https://") + cohera::ui::kMakerUrl).c_str());
        });
    }
    for (const float y : {124.0f, 196.0f}) {
        const auto [l, t] = D(26, y);
        const auto [r, b] = D(494, y);
        Line(l, t, r, b, kCardRule, 1.2f, 1, false);
    }
    label(26, 238, "Standalone app for Linux", 9, kControlText, 468, 0, "Label");
    label(26, 256, "Schriften: Michroma, Saira und Rajdhani – SIL Open Font License", 8, kDim, 468, 0, "Label");
    label(520, 344, "KLICK ZUM SCHLIESSEN", 7.5f, kDim, 240, 2, "Label");
}

}  // namespace ambrit_ui

namespace ambrit_ui {
using namespace kit;

// ---- gear menu

void MainView::DrawGearMenu() {
    kelvane::Engine& e = app.engine;
    BoxRect(720, 70, 1214, 482, 0x18252F, kBorder, 8);
    gearRect = R(720, 70, 1214, 482);
    Hit(gearRect, [](float, float, const IMouseMod&) {});
    Text({"LabelBold", 24, kBright, 0}, "EINSTELLUNGEN", IRECT(742, 80, 1142, 120));
    Switch(742, 134, "LAUTHEITSABGLEICH", e.matching, [this](bool on) {
        app.engine.matching = on;
        app.engine.sendGains();
    });
    Text({"Label", 24, kBright, 0}, "Basis", IRECT(742, 184, 852, 230));
    Segments(852, 184, 46, {{"Integrated", 118}, {"Short-Term", 118}, {"Momentary", 118}}, int(e.basis),
             [this](int i) {
                 app.engine.basis = std::uint32_t(i);
                 app.engine.sendGains();
             },
             e.matching);
    Text({"Label", 24, kBright, 0}, "Modus", IRECT(742, 240, 852, 286));
    Segments(852, 240, 46, {{"Versionen", 156}, {"Referenz", 146}}, e.mode == 1 ? 1 : 0,
             [this](int i) {
                 kelvane::Engine& en = app.engine;
                 en.mode = i == 1 ? 1 : 0;
                 // Selects the current B again once the new mode is stored, so the selection is
                 // redone under that mode; with no B selected there is nothing to redo.
                 if (en.selectedB >= 0) en.selectB(std::size_t(en.selectedB), true);
             },
             true);
    Text({"Label", 17.5f, kDim, 0}, "Würde die Angleichung B übersteuern, werden A und B", IRECT(742, 300, 1202, 328));
    Text({"Label", 17.5f, kDim, 0}, "gemeinsam abgesenkt (True Peak −1 dBTP).", IRECT(742, 328, 1202, 356));
    Text({"Label", 24, kBright, 0}, "Farben", IRECT(742, 372, 892, 418));
    for (int i = 0; i < 6; ++i) {
        // Each swatch is 66 units wide, two halves of 33, which leaves a gap of 10 to the next.
        const float x = 742 + 76.0f * float(i);
        const col::Theme& th = col::kThemes[i];
        nvgBeginPath(vg);
        // The radii go clockwise from the top left. This half rounds only its left corners and the
        // next only its right ones, so together they look like one rounded swatch.
        nvgRoundedRectVarying(vg, X(x), Y(420), 33 * scale, 40 * scale, 5 * scale, 0, 0, 5 * scale);
        nvgFillColor(vg, rgb(th.a));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRectVarying(vg, X(x + 33), Y(420), 33 * scale, 40 * scale, 0, 5 * scale, 5 * scale, 0);
        nvgFillColor(vg, rgb(th.b));
        nvgFill(vg);
        if (i == col::CurrentTheme()) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, X(x - 4), Y(416), 74 * scale, 48 * scale, 7 * scale);
            nvgStrokeColor(vg, rgb(kBright));
            nvgStrokeWidth(vg, 2.5f * scale);
            nvgStroke(vg);
        }
        Click(R(x - 4, 416, x + 70, 464), [this, i] {
            // Changes the running theme at once, then stores and saves the same index with the
            // settings.
            col::ThemeIndex() = i;
            app.presets.settings.theme = i;
            app.presets.settings.save(app.presets.settingsPath);
        });
    }
    Text({"Label", 17.5f, kDim, 0}, col::kThemes[col::CurrentTheme()].name, IRECT(852, 372, 1152, 418));
}

}  // namespace ambrit_ui

// KV Ambrit's transport bar, footer, sources panel with its mini faders, and the commands and
// pickers they share.
#include "ambrit/ambrit_app.h"
#include "ambrit/pick_files.h"
#include "ambrit_ui/main_view.h"
#include "brand/brand_mark.h"
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrit_ui {
using namespace kit;

namespace {
constexpr unsigned kBarDivider = 0x2A3945, kGrey = 0xC9D2D8, kClockFace = 0x0D151C,
                   kMid = 0xBEC9D1, kHint = 0x8C9BA7, kCueSet = 0xFAD65C, kCueText = 0x281E00, kFooter = 0xCFD8DE,
                   kPanelEdge = 0x1E2C37, kStrip = 0x18252F, kActiveTab = 0x1E2D38,
                   kSelectedRow = 0x1C2A35, kActiveLetter = 0xF0F5F8, kTabLetter = 0xBECAD2, kFolderLine = 0xCFD8DE,
                   kRowText = 0xE6EDF2, kPlainWave = 0xA9B3BA, kSpinRing = 0x56636E, kSpinArc = 0xE8EEF3,
                   kThumb = 0x2C3C48;

constexpr float kPi = 3.14159265f;
// Degrees clockwise from 12 o'clock to the canvas's radians.
float clockAngle(float degrees) { return (degrees - 90.0f) * kPi / 180.0f; }

// Guards both the range and the pointer: a slot of -1 means no selection, and a listed file may
// have no loaded data yet.
bool hasFile(const kelvane::Engine& e, int slot) {
    return slot >= 0 && std::size_t(slot) < e.files.size() && e.files[std::size_t(slot)];
}
}  // namespace

void MainView::Command(std::uint8_t code, kelvane::Role role, double value, std::int64_t position,
                       std::int64_t extra) {
    // Transport actions are packed into one command and queued for the renderer rather than
    // applied here. The display follows through the renderer's published role, play state and
    // playhead, so a dropped command leaves those unchanged.
    kelvane::RenderCommand c;
    c.code = code;
    c.role = role;
    c.value = value;
    c.position = position;
    c.extra = extra;
    app.engine.queue(c);  // a full ring drops it
}

void MainView::Seek(double seconds) {
    // Converts seconds to whole samples at the engine's rate, with negative times treated as 0;
    // 1.5 s at 48000 Hz becomes sample 72000. The role is A, so the time is on A's timeline.
    Command(kelvane::RenderCommand::Seek, kelvane::kRoleA, 0, std::llround(std::max(0.0, seconds) * app.engine.sampleRate));
}

void MainView::ToggleLoop() {
    kelvane::Engine& e = app.engine;
    const double rate = e.sampleRate;
    // Switching off keeps loopStart and loopEnd, so the next switch-on brings back the same range.
    // The command still carries both bounds, with value 0 meaning off.
    if (e.loop) {
        e.loop = false;
        Command(kelvane::RenderCommand::Loop, 0, 0.0, std::llround(e.loopStart * rate), std::llround(e.loopEnd * rate));
        return;
    }
    double start = e.loopStart, end = e.loopEnd;
    // Without a usable stored range, the first two cues are tried, and failing that 30 seconds
    // from the playhead. Cues at 12 and 20 s loop 12 to 20. With the first cue unset at -1 and the
    // playhead at 48 s, the loop is 48 to 78.
    if (!(start < end)) {
        start = e.cues[0];
        end = e.cues[1];
        if (!(start < end && start >= 0)) {
            start = double(e.renderer.publishedPlayhead.load()) / rate;
            end = start + 30.0;
        }
    }
    e.loopStart = start;
    e.loopEnd = end;
    e.loop = true;
    Command(kelvane::RenderCommand::Loop, 0, 1.0, std::llround(start * rate), std::llround(end * rate));
}

void MainView::PickBFile() {
    const std::string filter = kelvane::audioExtensionFilter();
    // An empty list, as after a cancelled dialog, changes nothing. The callback holds this view,
    // which therefore has to outlive the picker.
    auto done = [this](const std::vector<std::string>& paths) {
        if (!paths.empty()) AddBFiles(paths);
    };
    // A callback set in pickFiles replaces the platform dialog and works even when the view has no
    // graphics context.
    if (pickFiles) {
        pickFiles(filter, done);
        return;
    }
    IGraphics* g = GetUI();
    if (!g) return;
    ambrit_app::KelvanePickFiles(g, filter, done);
}

void MainView::PickFolder() {
    IGraphics* g = GetUI();
    if (!g) return;
    g->PromptForDirectory(folderDialogDir, [this](const std::string&, const std::string& path) {
        // Trailing slashes are removed so that one folder is always passed on in the same
        // spelling. The length test leaves the root path "/" intact, and an empty path ends the
        // callback before any folder is added.
        std::string dir = path;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (dir.empty()) return;
        app.presets.addFolder(dir);
        sourceScroll = 0;
    });
}

// ---- transport bar

void MainView::DrawBottom() {
    // Draws the transport bar from the current state and registers its click areas in the same
    // pass. Handlers that capture hearingB or playing therefore act on what the user saw when
    // clicking.
    kelvane::Engine& e = app.engine;
    kelvane::Renderer& r = e.renderer;
    FillRect(12, 750, 1218, 982, kPanel, 5);
    // The published values are read once, so colour, label and click action agree within a frame
    // even if the renderer changes them meanwhile.
    const bool hearingB = r.publishedRole.load() == kelvane::kRoleB;
    const bool playing = r.publishedPlaying.load();
    const unsigned c = hearingB ? colourB() : colourA();

    // Listen button with its diagonal gradient.
    {
        // Works on one 8-bit colour channel and puts it back in its place: the light end moves 12
        // % towards white, the dark end keeps 82 %. A channel of 200 becomes 206 and 164.
        const auto channel = [c](int shift, bool light) {
            const int v = int((c >> shift) & 255);
            const int out = light ? int(v + (255 - v) * 0.12) : int(v * 0.82);
            return unsigned(std::clamp(out, 0, 255)) << shift;
        };
        const unsigned top = channel(16, true) | channel(8, true) | channel(0, true);
        const unsigned bottom = channel(16, false) | channel(8, false) | channel(0, false);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, X(24), Y(762), 252 * scale, 208 * scale, 10 * scale);
        nvgFillPaint(vg, nvgLinearGradient(vg, X(24), Y(762), X(276), Y(970), rgb(top), rgb(bottom)));
        nvgFill(vg);
        const char* label = e.mode == 1 ? (hearingB ? "REF" : "MIX") : (hearingB ? "MIX B" : "MIX A");
        Text({"LabelBold", 75, 0xFFFFFF, 1}, label, IRECT(24, 762, 276, 944));
        nvgGlobalAlpha(vg, 215.0f / 255);
        Text({"Label", 19.5f, 0xFFFFFF, 1}, "Taste ← →", IRECT(24, 926, 276, 960));
        // The alpha applies to everything drawn afterwards, so it has to go back to 1 before the
        // rest of the bar.
        nvgGlobalAlpha(vg, 1);
        Click(R(24, 762, 276, 970), [this, hearingB] {
            kelvane::Engine& en = app.engine;
            // When switching to B the gains are sent before the Listen command, so the level is
            // handed over ahead of the change of source.
            if (!hearingB) en.sendGains();
            Command(kelvane::RenderCommand::Listen, hearingB ? kelvane::kRoleA : kelvane::kRoleB);
        });
    }
    Line(290, 766, 290, 966, kBarDivider, 1, 1, false);

    // Tab 5 replaces the mode selector with a note that the measurement covers the whole file, so
    // the mode cannot be changed from this bar there.
    if (tab == 5) {
        Text({"Label", 24, kBright, 0}, "Messung: ganze Datei", IRECT(306, 770, 606, 820));
    } else {
        Segments(306, 772, 46, {{"Versionen", 156}, {"Referenz", 146}}, int(e.mode),
                 [this](int i) {
                     kelvane::Engine& en = app.engine;
                     en.mode = std::uint32_t(i);
                     // Selecting the same B again after the mode is stored makes the selection run
                     // under the new mode. With no B selected, the mode change alone is enough.
                     if (en.selectedB >= 0) en.selectB(std::size_t(en.selectedB), true);
                 },
                 true);
    }
    Switch(736, 779, "LAUTHEITSABGLEICH", e.matching, [this](bool on) {
        // The flag must be set before sendGains so that the gains sent belong to the new setting.
        app.engine.matching = on;
        app.engine.sendGains();
    });
    char buf[64];
    const unsigned gainColour = e.matching ? kMid : kDisabled;
    // With matching on, A shows its attenuation plus its trim: -3.2 and +0.5 give "A -2.7 dB".
    // With matching off the trim stands alone.
    std::snprintf(buf, sizeof buf, "A %+.1f dB", e.matching ? e.attenuationDb() + e.trimA : e.trimA);
    Text({"Label", 19.5f, gainColour, 2}, buf, IRECT(1080, 768, 1204, 796));
    std::snprintf(buf, sizeof buf, "B %+.1f dB", e.gainBDb());
    Text({"Label", 19.5f, gainColour, 2}, buf, IRECT(1080, 796, 1204, 824));
    Line(306, 834, 1204, 834, kRule, 1, 1, false);

    // Play, stop, loop.
    BoxRect(306, 850, 384, 922, kFace, kBorder, 6);
    BoxRect(390, 850, 468, 922, kFace, kBorder, 6);
    {
        const float cx = 345, cy = 886;
        if (playing) {
            FillRect(cx - 11, cy - 14, cx - 4, cy + 14, c);
            FillRect(cx + 4, cy - 14, cx + 11, cy + 14, c);
        } else {
            nvgBeginPath(vg);
            nvgMoveTo(vg, X(cx - 10), Y(cy - 15));
            nvgLineTo(vg, X(cx - 10), Y(cy + 15));
            nvgLineTo(vg, X(cx + 15), Y(cy));
            nvgClosePath(vg);
            nvgFillColor(vg, rgb(c));
            nvgFill(vg);
        }
        FillRect(429 - 11, 886 - 11, 429 + 11, 886 + 11, kGrey, 2);
    }
    // Sends the opposite of the state drawn: value 0 halts playback and 1 starts it.
    Click(R(306, 850, 384, 922), [this, playing] { Command(kelvane::RenderCommand::Play, 0, playing ? 0.0 : 1.0); });
    Click(R(390, 850, 468, 922), [this] {
        // Stop is two commands in order, halt and then return, to the loop start while looping and
        // otherwise to the beginning.
        Command(kelvane::RenderCommand::Play, 0, 0.0);
        Seek(app.engine.loop ? app.engine.loopStart : 0.0);
    });
    if (e.loop) {
        FillRectA(474, 850, 552, 922, colourA(), 70.0f / 255, 6);
        nvgStrokeColor(vg, rgb(colourA(), 70.0f / 255));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    } else {
        BoxRect(474, 850, 552, 922, kFace, kBorder, 6);
    }
    {
        const unsigned ic = e.loop ? colourA() : kGrey;
        const float cx = 513, cy = 886, rad = 15;
        // Two arcs of 140 degrees, 20 to 160 and 200 to 340, form the loop symbol. The 40-degree
        // gaps between them leave room for the arrow heads.
        for (const float from : {20.0f, 200.0f}) {
            const float to = from + 140;
            nvgBeginPath(vg);
            nvgArc(vg, X(cx), Y(cy), rad * scale, clockAngle(from), clockAngle(to), NVG_CW);
            nvgStrokeColor(vg, rgb(ic));
            nvgStrokeWidth(vg, 3.2f * scale);
            nvgStroke(vg);
            // Arrow head: the tip ahead along the clockwise tangent, the base across the radius.
            const float a = clockAngle(to);
            const float ex = cx + rad * std::cos(a), ey = cy + rad * std::sin(a);
            // With y growing downwards, (-sin, cos) points clockwise. The first arc ends at canvas
            // angle 70 degrees, near (518, 900), where the tangent is about (-0.94, 0.34), so the
            // tip points left and slightly down.
            const float tx = -std::sin(a), ty = std::cos(a);  // clockwise tangent
            const float rx = std::cos(a), ry = std::sin(a);
            nvgBeginPath(vg);
            nvgMoveTo(vg, X(ex + 8 * tx), Y(ey + 8 * ty));
            nvgLineTo(vg, X(ex + 6.4f * rx), Y(ey + 6.4f * ry));
            nvgLineTo(vg, X(ex - 6.4f * rx), Y(ey - 6.4f * ry));
            nvgClosePath(vg);
            nvgFillColor(vg, rgb(ic));
            nvgFill(vg);
        }
    }
    Click(R(474, 850, 552, 922), [this] { ToggleLoop(); });

    BoxRect(560, 850, 774, 922, kClockFace, kBorder, 6);
    Text({"Digits", 45, kBright, 1}, Clock(double(r.publishedPlayhead.load()) / e.sampleRate),
         IRECT(560, 850, 774, 922));

    Text({"LabelBold", 19.5f, e.loop ? colourA() : kMid, 0}, e.loop ? "LOOP AN" : "LOOP", IRECT(788, 852, 938, 886));
    Text({"Label", 17.5f, e.loop ? kBright : kHint, 0},
         e.loopEnd > e.loopStart ? Short(e.loopStart) + " – " + Short(e.loopEnd) : "in Wellenform ziehen",
         IRECT(788, 886, 938, 918));

    Text({"LabelBold", 24, kBright, 0}, "CUE", IRECT(944, 850, 1006, 900));
    for (int i = 0; i < 4; ++i) {
        const float l = 1004 + 51.0f * float(i), rr = l + 45;
        // A negative time marks a cue as unset, which leaves 0 usable as a real position.
        const bool set = e.cues[i] >= 0;
        if (set) BoxRect(l, 854, rr, 898, kCueSet, kCueSet, 6);
        else BoxRect(l, 854, rr, 898, kFace, kBorder, 6);
        Text({set ? "LabelBold" : "Label", 24, set ? kCueText : kMid, 1}, std::to_string(i + 1), IRECT(l, 854, rr, 898));
        // A right click clears the cue, a plain click on a set cue jumps to it, and an Alt click
        // or a click on an unset cue stores the playhead. The handler reads the cue again at click
        // time instead of relying on the drawn state.
        Hit(R(l, 854, rr, 898), [this, i](float, float, const IMouseMod& mod) {
            kelvane::Engine& en = app.engine;
            if (mod.R) {
                en.cues[i] = -1;
            } else if (en.cues[i] >= 0 && !mod.A) {
                Seek(en.cues[i]);
            } else {
                en.cues[i] = double(en.renderer.publishedPlayhead.load()) / en.sampleRate;
            }
        });
    }
    Text({"Label", 16.5f, kHint, 0}, "Klick: setzen/springen", IRECT(944, 902, 1214, 924));
    Text({"Label", 16.5f, kHint, 0}, "Rechtsklick: löschen", IRECT(944, 924, 1214, 946));
}

void MainView::DrawFooter() {
    kelvane::Engine& e = app.engine;
    // A file already in the loader is no longer in the queue count, so it is added separately:
    // three queued and one loading show "Analyse: 4 Dateien".
    const std::size_t pending = e.queuedJobs() + (e.loaderBusy() ? 1 : 0);
    std::string text = "Bereit";
    unsigned dot = kDisabled;
    if (pending > 0) {
        text = "Analyse: " + std::to_string(pending) + (pending == 1 ? " Datei" : " Dateien");
    } else if (hasFile(e, e.selectedB)) {
        text = "Bereit: Pegel + Sync";
        dot = colourA();
    }
    Disc(1250, 910, 7, dot);
    Text({"Label", 19.5f, kFooter, 0}, text, IRECT(1266, 894, 1566, 926));
    Line(1238, 936, 1568, 936, kRule, 1, 1, false);
    // The brand mark of brand/ at k = 0.3125: bars 3.75 apart, 2.1875 wide, the tallest 20 high.
    cohera::ui::DrawBrandMark(vg, X(1242), Y(964), 64 * 0.3125f * scale, rgb(kMid), rgb(colourB()));
    Text({"Title", 18, kMid, 0}, "KELVANE AUDIO", IRECT(1274, 946, 1474, 982));
    Text({"Digits", 20, kHint, 2}, "v1.1.2", IRECT(1480, 946, 1568, 982));
}

// ---- sources panel

void MainView::DrawThumb(const kelvane::Thumbnail& th, double d, double o, double t0, double t1, const IRECT& rect,
                         unsigned c, float alpha, bool exact) {
    // Draws the time window t0 to t1, moved by o, of a thumbnail that spans d seconds. The shorter
    // of the two peak lists sets the bin count, so neither is read past its end.
    const std::size_t n = std::min(th.max.size(), th.min.size());
    const IRECT px = R(rect.L, rect.T, rect.R, rect.B);
    // A missing duration, an empty thumbnail or a very narrow rectangle draws nothing; this also
    // protects the division by d below.
    if (d <= 0 || n == 0 || px.W() <= 2) return;
    // Takes one column per layout unit, or per pixel when the scale is below 1, with at least two
    // columns. A width of 300 pixels at scale 1.5 gives 200 columns of 1.5 pixels.
    int k = int(px.W() / std::max(scale, 1.0f));
    if (k < 3) k = 2;
    const float w = px.W() / float(k);
    const double q = double(n) / d;
    const float mid = (px.T + px.B) / 2, half = (px.B - px.T) / 2;
    float overlap = 0;
    NVGcolor colour = rgb(c, alpha);
    // Instead of a transparent fill, the colour is mixed in advance with the fixed dark background
    // (15, 25, 34) and drawn opaque. A channel of 200 at alpha 0.5 over 15 becomes 107, and alpha
    // 1 leaves the colour as it is. Each column is then widened by 0.35 pixel to cover seams.
    if (!exact) {
        const int a = int(std::lround(alpha * 255));
        const auto mix = [a](int ch, int bg) { return (a * (ch - bg) + 255 * bg) / 255; };
        const unsigned m = unsigned(mix(int((c >> 16) & 255), 15)) << 16 | unsigned(mix(int((c >> 8) & 255), 25)) << 8 |
                           unsigned(mix(int(c & 255), 34));
        colour = rgb(m);
        overlap = 0.35f;
    }
    // One outline through the columns' tops, back along their bottoms: the same columns as
    // separate rectangles would give, at a fraction of the fill cost.
    tops.resize(std::size_t(k));
    bottoms.resize(std::size_t(k));
    for (int i = 0; i < k; ++i) {
        const double a = t0 + i * (t1 - t0) / k + o, b = t0 + (i + 1) * (t1 - t0) / k + o;
        float hi = 0, lo = 0;
        // Columns wholly before or after the file keep both peaks at 0 and become a thin line
        // along the middle.
        if (b > 0 && a < d) {
            // Takes every bin the column touches. With 100 bins per second, a column from 2.004 to
            // 2.026 s covers bins 200 to 202. A column starting before the file begins at bin 0,
            // one without width still gets a bin, and n caps the end.
            const std::size_t j0 = std::size_t(std::max(0.0, std::floor(a * q)));
            const std::size_t j1 = std::min(n, std::max(j0 + 1, std::size_t(std::ceil(b * q))));
            for (std::size_t j = j0; j < j1; ++j) {
                hi = std::max(hi, th.max[j]);
                lo = std::min(lo, th.min[j]);
            }
        }
        // Peaks beyond full scale are cut so the wave stays inside its rectangle.
        const float yTop = mid - std::min(hi, 1.0f) * half, yBottom = mid - std::max(lo, -1.0f) * half;
        tops[std::size_t(i)] = yTop;
        // At least one pixel of height keeps silence visible.
        bottoms[std::size_t(i)] = std::max(yTop + 1, yBottom);
    }
    nvgBeginPath(vg);
    for (int i = 0; i < k; ++i) {
        const float x0 = px.L + float(i) * w, x1 = x0 + w + overlap;
        if (i == 0) nvgMoveTo(vg, x0, tops[0]);
        else nvgLineTo(vg, x0, tops[std::size_t(i)]);
        nvgLineTo(vg, x1, tops[std::size_t(i)]);
    }
    // The bottoms are followed from right to left to continue from the last top corner, each
    // column adding its right corner before its left.
    for (int i = k; i-- > 0;) {
        const float x0 = px.L + float(i) * w, x1 = x0 + w + overlap;
        nvgLineTo(vg, x1, bottoms[std::size_t(i)]);
        nvgLineTo(vg, x0, bottoms[std::size_t(i)]);
    }
    nvgClosePath(vg);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void MainView::DrawSources() {
    // Draws the panel from top to bottom and registers its click areas along the way. The rows
    // also set the anchor for the open file fader, which is why that fader is drawn after them.
    kelvane::Engine& e = app.engine;
    kelvane::PresetManager& pm = app.presets;
    FillRect(1224, 0, 1584, 992, kSources);
    Line(1224, 0, 1224, 992, kPanelEdge, 1, 1, false);
    Text({"LabelBold", 26, kTitle, 0}, "SOURCES", IRECT(1242, 16, 1402, 62));
    BoxRect(1458, 14, 1510, 62, kFace, kBorder, 6);
    FileIcon(IRECT(1458, 14, 1510, 62), true);
    BoxRect(1516, 14, 1568, 62, kFace, kBorder, 6);
    FolderIcon(IRECT(1516, 14, 1568, 62));
    Click(R(1458, 14, 1510, 62), [this] { PickBFile(); });
    Click(R(1516, 14, 1568, 62), [this] { PickFolder(); });

    // Folder tab, bank tabs and the add tab.
    FillRect(1240, 74, 1568, 134, kStrip, 5);
    const int banks = int(pm.banks.size());
    const int active = pm.activeBank;
    FillRect(1240, 74, 1324, 134, active < 0 ? kActiveTab : kStrip);
    FolderIcon(IRECT(1240, 74, 1324, 134));
    if (active < 0) FillRect(1246, 129, 1318, 134, colourA(), 2.5f);
    Click(R(1240, 74, 1324, 134), [this] {
        app.presets.selectBank(-1);
        sourceScroll = 0;
    });
    // The add tab takes one slot until there are eight banks. The slots share 244 units: three
    // banks and the plus sign get 61 each, eight banks 30.5 each.
    const int slots = banks < 8 ? banks + 1 : banks;
    const float w = 244.0f / float(std::max(1, slots));
    for (int i = 0; i < banks; ++i) {
        const float l = 1324 + float(i) * w, rr = l + w;
        const bool on = i == active;
        if (on) FillRect(l, 74, rr, 134, kActiveTab);
        Text({"Label", 26, on ? kActiveLetter : kTabLetter, 1}, std::string(1, char('A' + i)), IRECT(l, 74, rr, 134));
        if (on) FillRect(l + 4, 129, rr - 4, 134, colourA(), 2.5f);
        // A right click opens the menu without selecting the bank. The menu receives layout units,
        // whereas the click area itself is converted to pixels by R.
        Hit(R(l, 74, rr, 134), [this, i, l, rr](float, float, const IMouseMod& mod) {
            if (mod.R) {
                OpenBankMenu(i, IRECT(l, 74, rr, 134));
                return;
            }
            app.presets.selectBank(i);
            sourceScroll = 0;
        });
    }
    if (banks < 8) {
        const float l = 1324 + float(banks) * w;
        Text({"Label", 32, kTabLetter, 1}, "+", IRECT(l, 74, l + w, 134));
        Click(R(l, 74, l + w, 134), [this] {
            const int b = app.presets.addBank("");
            // A negative index means no bank was added. Otherwise the new bank is selected before
            // renaming begins, because the name field is laid out for the active bank.
            if (b >= 0) {
                app.presets.selectBank(b);
                sourceScroll = 0;
                StartRename(b);
            }
        });
    }
    sourcesRect = R(1236, 214, 1570, 878);

    const int count = int(e.library.entries.size());
    const std::string files = std::to_string(count) + (count == 1 ? " Datei" : " Dateien");
    // An index beyond the last bank is treated like the folder view, so the else branch can index
    // the banks directly.
    if (active < 0 || active >= banks) {
        const std::string countText = count == 0 ? "Liste leer" : files;
        const std::string line = e.folder.empty() ? countText : fileName(e.folder) + " · " + countText;
        Text({"Label", 24, kFolderLine, 0}, line, IRECT(1244, 142, 1520, 178));
        Text({"Label", 19.5f, kHint, 0}, count == 0 ? "Ordner oder Datei hinzufügen" : "Klick: als B hören · ↑ ↓",
             IRECT(1244, 176, 1564, 208));
    } else {
        Text({"LabelBold", 24, kRowText, 0}, pm.banks[std::size_t(active)].name, IRECT(1244, 140, 1524, 180));
        renameRect = IRECT(1244, 140, 1524, 180);
        Click(R(1244, 140, 1524, 180), [this, active] { StartRename(active); });
        Text({"Label", 19.5f, kHint, 0},
             count == 0 ? "Dateien oder Ordner hinzufügen" : files + " · Name anklicken: umbenennen",
             IRECT(1244, 176, 1564, 208));
    }
    if (count > 0) {
        const float cx = 1548, cy = 162;
        nvgBeginPath(vg);
        nvgArc(vg, X(cx), Y(cy), 9 * scale, clockAngle(30), clockAngle(300), NVG_CW);
        nvgStrokeColor(vg, rgb(kTitle));
        nvgStrokeWidth(vg, 2.2f * scale);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgMoveTo(vg, X(cx + 4), Y(cy - 13));
        nvgLineTo(vg, X(cx + 12), Y(cy - 6));
        nvgLineTo(vg, X(cx + 2), Y(cy - 3));
        nvgClosePath(vg);
        nvgFillColor(vg, rgb(kTitle));
        nvgFill(vg);
        Click(R(1530, 144, 1566, 180), [this] {
            kelvane::Engine& en = app.engine;
            // Runs the alignment again for each loaded file; slots without data are skipped.
            for (std::size_t i = 0; i < en.files.size(); ++i)
                if (en.files[i]) en.alignAndApply(i, en.files[i]);
        });
    }

    // The list may have become shorter since the last frame, so the scroll position is limited
    // before it is used. With 20 entries it ranges from 0 to 12, and with eight or fewer it is 0.
    sourceScroll = std::clamp(sourceScroll, 0, std::max(0, count - 8));
    for (int row = 0; row < 8 && sourceScroll + row < count; ++row) {
        const int k = sourceScroll + row;
        const kelvane::MixFile& entry = e.library.entries[std::size_t(k)];
        const float L = 1236, T = 214 + 83.0f * float(row), Rr = 1556, B = T + 77;
        // The test for an empty path keeps an entry from being marked as A while no A is set.
        const bool isA = !e.aPath.empty() && entry.path == e.aPath;
        const bool selected = k == e.selectedB;
        FillRect(L, T, Rr, B, selected ? kSelectedRow : kStrip, 6);
        if (selected) FillRect(L, T, L + 4, B, colourB());
        const unsigned text = selected ? colourB() : isA ? colourA() : kRowText;
        char number[16];
        std::snprintf(number, sizeof number, "%02d", k + 1);
        Text({"Digits", 32, text, 0}, number, IRECT(L + 12, T, L + 56, B));
        Text({"Label", 22, text, 0}, entry.path.stem().string(), IRECT(L + 60, T + 4, Rr - 42, T + 38));
        double d = 0;
        if (hasFile(e, k)) {
            const kelvane::PreparedFile& f = *e.files[std::size_t(k)];
            // Duration is samples divided by the file's own rate. Without a source or rate it
            // stays 0, and DrawThumb then draws nothing.
            d = f.source && f.profile.rate > 0 ? double(f.source->left.size()) / f.profile.rate : 0;
            DrawThumb(f.thumbnail, d, 0, 0, d, IRECT(L + 60, T + 42, Rr - 40, B - 6),
                      selected ? colourB() : isA ? colourA() : kPlainWave, 1, false);
        }
        const float cx = Rr - 22, cy = T + 21;
        // The B or A badge takes the place of the status sign, and B wins when one entry is both.
        // For other rows, status 4 shows an error, 3 a warning triangle and 2 a dot, while
        // remaining values show the spinner.
        if (selected || isA) {
            FillRect(cx - 14, cy - 14, cx + 14, cy + 14, selected ? colourB() : colourA(), 4);
            Text({"LabelBold", 19.5f, selected ? kOnB : kOnA, 1}, selected ? "B" : "A",
                 IRECT(cx - 14, cy - 14, cx + 14, cy + 14));
        } else if (entry.status == 4) {
            Text({"Label", 16.5f, kHint, 2}, "Fehler", IRECT(cx - 76, cy - 13, cx + 14, cy + 13));
        } else if (entry.status == 3) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, X(cx), Y(cy - 12));
            nvgLineTo(vg, X(cx + 13), Y(cy + 11));
            nvgLineTo(vg, X(cx - 13), Y(cy + 11));
            nvgClosePath(vg);
            nvgFillColor(vg, rgb(colourB()));
            nvgFill(vg);
            Text({"LabelBold", 16.5f, kOnB, 1}, "!", IRECT(cx - 6, cy - 5, cx + 6, cy + 11));
        } else if (entry.status == 2) {
            Disc(cx, cy, 6.5f, colourA());
        } else {
            // The angle is shared by the whole list and moves 4 degrees for each spinner drawn; it
            // is wrapped to a full turn when used.
            spinAngle += 4;
            ++spinnersDrawn;
            const float a = std::fmod(spinAngle, 360.0f);
            nvgBeginPath(vg);
            nvgCircle(vg, X(cx), Y(cy), 9 * scale);
            nvgStrokeColor(vg, rgb(kSpinRing));
            nvgStrokeWidth(vg, 3 * scale);
            nvgStroke(vg);
            nvgBeginPath(vg);
            nvgArc(vg, X(cx), Y(cy), 9 * scale, clockAngle(a), clockAngle(a + 90), NVG_CW);
            nvgStrokeColor(vg, rgb(kSpinArc));
            nvgStroke(vg);
        }
        const IRECT rowRect(L, T, Rr, B);
        DrawMiniFader(k, IRECT(Rr - 32, T + 40, Rr - 10, B - 4), rowRect);
        Click(R(L, T, Rr, T + 42), [this, k] { app.engine.selectB(std::size_t(k), true); });
        const IRECT wave = R(L + 60, T + 42, Rr - 40, B - 6);
        Hit(wave, [this, k, wave](float x, float, const IMouseMod& mod) {
            kelvane::Engine& en = app.engine;
            // The file may have gone since the row was drawn, so it is checked again. The seek
            // below also depends on selectB succeeding, or the position would apply to another
            // file.
            if (mod.R || !hasFile(en, k) || !en.selectB(std::size_t(k), true)) return;
            const kelvane::PreparedFile& f = *en.files[std::size_t(k)];
            const double dur = f.source && f.profile.rate > 0 ? double(f.source->left.size()) / f.profile.rate : 0;
            // Both x and wave are in pixels, so their ratio is the position within the file. The
            // limits keep it between start and end, and the minimum width of 1 avoids a division
            // by zero.
            const double at = std::clamp(double(x - wave.L) / double(std::max(1.0f, wave.W())), 0.0, 1.0) * dur;
            if (en.mode == 0) {
                // In mode 0 the seek is on A's timeline, so the file's offset is subtracted. A
                // click at 30 s with an offset of 2 s seeks to 28 s, and a click at 1 s would give
                // -1 and becomes 0. The other mode seeks in B's own time.
                const double p = std::max(0.0, at - en.offsetSeconds(std::size_t(k)));
                Command(kelvane::RenderCommand::Seek, kelvane::kRoleA, 0, std::llround(p * en.sampleRate));
            } else {
                Command(kelvane::RenderCommand::SeekB, kelvane::kRoleB, 0, std::llround(at * en.sampleRate));
            }
        });
    }
    if (count > 8) {
        // The thumb takes 8/count of the 658 units covered by the rows. With 16 files it is 329
        // high, and at scroll position 4 of 8 it starts at 214 + 164.5 = 378.5.
        const float h = 5264.0f / float(count);
        const float y = 214 + float(sourceScroll) * (658 - h) / float(std::max(1, count - 8));
        FillRect(1562, y, 1570, y + h, kThumb, 4);
    }
    DrawFooter();
    // Drawn last so the open fader lies above the rows and the footer.
    if (fileFader >= 0) DrawFileFader();
}

void MainView::DrawMiniFader(int k, const IRECT& f, const IRECT& row) {
    const double t = app.engine.fileTrimDb(std::size_t(k));
    const float cx = (f.L + f.R) / 2, top = f.T + 3, bottom = f.B - 3, mid = (top + bottom) / 2;
    if (fileFader == k) {
        FillRect(f.L, f.T, f.R, f.B, 0x243440, 4);
        // Refreshing the anchor on each draw lets the open fader follow its row while the list
        // scrolls.
        fileFaderAnchor = row;
    }
    Line(cx, top, cx, bottom, 0x384854, 2);
    Line(cx - 5, mid, cx + 5, mid, 0x5A6A76, 1);
    // 12 dB fills half the track and positive trims go upwards. On a track of 27 units, +6 dB puts
    // the handle 6.75 above the middle.
    const float y = mid + (bottom - top) * 0.5f * float(-t / 12);
    // Trims below 0.05 dB either way look neutral, which hides tiny remainders from the user.
    const bool moved = std::fabs(t) >= 0.05;
    if (moved) Line(cx, mid, cx, y, colourB(), 2);
    FillRect(cx - 8, y - 3, cx + 8, y + 3, moved ? colourB() : 0x96A4AEu, 1.5f);
    Hit(R(f.L, f.T, f.R, f.B), [this, k, row](float, float, const IMouseMod& mod) {
        // A right or Ctrl click resets the trim to 0 without opening or closing the fader.
        if (mod.R || mod.C) {
            app.engine.setFileTrimDb(std::size_t(k), 0);
            return;
        }
        // One index holds the open fader, so opening another row's closes the previous one, and a
        // second click on the same row closes it with -1.
        fileFader = fileFader == k ? -1 : k;
        fileFaderAnchor = row;
    });
}

}  // namespace ambrit_ui

// KV Ambrit's window: frame loop, hit areas, drags, wheel, keys, the drawing kit, the
// header, the tab bar and the file row.
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include "ambrit/ambrit_app.h"
#include "brand/brand_mark.h"
#include "kv/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace ambrit_ui {
using namespace kit;

namespace col {
// CurrentTheme and the MainView constructor both limit the index to 0..5, so a change in the
// number of themes has to be made there as well.
const Theme kThemes[6] = {
    {"Kelvane", 0x21C8F0, 0xFF8A1A}, {"Amber", 0xFFC049, 0x2BDDDE}, {"Classic", 0x57E36C, 0xF85658},
    {"Arctic", 0x8BDCFF, 0xB48AFF},  {"Neon", 0xFF56CA, 0x33E6EC},  {"Copper", 0xD18C52, 0x45A7A0},
};
// The index is one static shared by the whole process, so each view draws with the same theme. The
// reference lets callers write any number, which is why CurrentTheme clamps again when reading.
int& ThemeIndex() {
    static int index = 0;
    return index;
}
int CurrentTheme() { return std::clamp(ThemeIndex(), 0, 5); }
}  // namespace col

namespace {
// Nearest 0.1 (halves away from zero), then -12..+12.
double trimStep(double v) { return std::clamp(std::round(v * 10.0) / 10.0, -12.0, 12.0); }

}  // namespace

// NaN, infinities and levels of -70 or lower become "--". The loudness table relies on this for
// positions outside a curve, where its value is NaN.
std::string LoudnessText(double lufs) {
    if (!std::isfinite(lufs) || lufs <= -70.0) return "--";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", lufs);
    return buf;
}

std::string Clock(double seconds) {
    // Rounded to the millisecond before the split, so the seconds field never reads 60.
    const long long ms = seconds > 0 ? std::llround(std::min(seconds, 1e12) * 1000.0) : 0;
    // 59.9996 s becomes 60000 ms and so reads 01:00.000, and 83.25 s reads 01:23.250. Negative
    // input and NaN fail the test above and give zero; the cap at 1e12 keeps the rounded value
    // within a long long.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%06.3f", ms / 60000, double(ms % 60000) / 1000.0);
    return buf;
}

// Like Clock but in tenths and without a leading zero on the minutes. The rounding again comes
// before the split: 83.26 s is 833 tenths, which is one minute and 233 tenths, or 1:23.3.
std::string Short(double seconds) {
    const long long tenths = seconds > 0 ? std::llround(std::min(seconds, 1e12) * 10.0) : 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%04.1f", tenths / 600, double(tenths % 600) / 10.0);
    return buf;
}

// Whole hertz below 1000, one decimal below 10000 and whole kilohertz above that: 440, 2.5k, 16k.
std::string Hz(double hz) {
    char buf[32];
    if (hz < 1000) std::snprintf(buf, sizeof buf, "%.0f", hz);
    else if (hz < 10000) std::snprintf(buf, sizeof buf, "%.1fk", hz / 1000);
    else std::snprintf(buf, sizeof buf, "%.0fk", hz / 1000);
    return buf;
}

// Reads a typed trim with either a comma or a point. Text after the number is ignored, so "-3,25
// dB" parses as -3.25 and is rounded to -3.3; 20 is limited to 12. On failure, which includes null
// or empty text, db keeps its old value.
bool ParseTrimEntry(const char* text, double& db) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), ',', '.');
    // strtod follows the process locale; the entry is read as in the C locale.
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    if (!c) return false;
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, c);
    // Released before the checks, so that the failing return frees the locale too.
    freelocale(c);
    // end still at the start means that no number was found. strtod also accepts words such as inf
    // and nan, which the second test turns away.
    if (end == s.c_str() || !std::isfinite(v)) return false;
    db = std::clamp(std::round(v * 10.0) / 10.0, -12.0, 12.0);
    return true;
}

// Shortens text until it fits, by taking one character at a time off the end and measuring again
// with the ellipsis attached. The last attempt is the ellipsis alone; if even that is too wide,
// the result is empty. width must be in the unit that measure returns.
std::string Fit(const std::function<float(const std::string&)>& measure, std::string s, float width) {
    if (measure(s) <= width) return s;
    while (!s.empty()) {
        std::size_t n = s.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // back to the lead byte
        // Erasing from the lead byte removes a UTF-8 character whole. An "ü" is the bytes C3 BC,
        // so n moves back from BC to C3 and both go; cutting a single byte would leave invalid
        // text.
        s.erase(n);
        const std::string candidate = s.empty() ? "…" : s + "…";
        if (measure(candidate) <= width) return candidate;
    }
    return "";
}

MainView::MainView(const IRECT& bounds, KVAmbrit& a) : IControl(bounds), app(a) {
    // The stored theme is taken over here, before the first frame, and limited because a settings
    // value can be out of range.
    col::ThemeIndex() = std::clamp(app.presets.settings.theme, 0, 5);
}

// Turns layout units, in which the view is 1584 wide, into view pixels. Hit areas need the result,
// whereas FillRect, Text and Line take layout units and convert them themselves.
IRECT MainView::R(float l, float t, float r, float b) const { return IRECT(X(l), Y(t), X(r), Y(b)); }

void MainView::Hit(const IRECT& area, std::function<void(float, float, const IMouseMod&)> onDown) {
    // Draw empties this list and fills it again, so areas belong to the latest frame. Their order
    // is their stacking order: whatever is registered later wins where two overlap.
    hits.push_back({area, std::move(onDown)});
}

void MainView::Click(const IRECT& area, std::function<void()> onClick) {
    Hit(area, [f = std::move(onClick)](float, float, const IMouseMod& mod) {
        if (mod.R) return;  // a right press on a plain button is taken and ignored
        f();
    });
}

// Returns to the idle state. The codes in drag are 1 for a seek or loop selection, 2 for a cue, 3
// for a filter edge, 4 for the trim of A or B and 5 for a file's trim. OnMouseDown starts with
// this call, so a drag whose release never arrived cannot continue.
void MainView::ResetDrag() {
    drag = 0;
    dragArea = TimeArea{};
    dragFrom = dragAt = 0;
    dragIndex = -1;
    dragStart = 0;
}

bool MainView::HitSearch(float x, float y, const IMouseMod& mod) {
    // Later areas lie on top; the callback may change hits, so it runs from a copy.
    for (std::size_t i = hits.size(); i-- > 0;) {
        if (!contains(hits[i].area, x, y)) continue;
        auto onDown = hits[i].onDown;
        // An area without a callback still takes the press, so nothing beneath it reacts.
        if (onDown) onDown(x, y, mod);
        return true;
    }
    return false;
}

void MainView::OnMouseDown(float x, float y, const IMouseMod& mod) {
    ResetDrag();
    // A press outside an open menu or file fader closes it and does nothing else, so the control
    // under the pointer is not set off by accident. One press closes one of them, the gear menu
    // first.
    if (gearOpen && !contains(gearRect, x, y)) {
        gearOpen = false;
        return;
    }
    if (fileFader >= 0 && !contains(fileFaderRect, x, y)) {
        fileFader = -1;
        return;
    }
    HitSearch(x, y, mod);
}

void MainView::OnMouseUp(float x, float, const IMouseMod&) {
    if (drag == 1) {
        // Converts a pixel to a time in the area the drag began in. Positions past either edge
        // count as the edge, and an area without width gives its start. With a start of 30 s and a
        // span of 90 s, a third of the way across is 60 s.
        const auto timeAt = [this](float px) {
            const IRECT& r = dragArea.rect;
            const double t = r.W() > 0 ? std::clamp(double(px - r.L) / double(r.W()), 0.0, 1.0) : 0.0;
            return std::max(0.0, dragArea.start + dragArea.span * t);
        };
        if (std::fabs(x - dragFrom) < 5 * scale) {
            Seek(timeAt(x));
        } else {
            kelvane::Engine& e = app.engine;
            // Dragging to the left is as good as to the right, since the two ends are sorted
            // before they are stored.
            const double a = timeAt(dragFrom), b = timeAt(x);
            e.loop = true;
            e.loopStart = std::min(a, b);
            e.loopEnd = std::max(a, b);
            // The engine keeps the loop in seconds, but the command carries sample positions at
            // the engine's rate: 2.5 s at 48000 Hz is 120000.
            Command(kelvane::RenderCommand::Loop, 0, 1.0, std::llround(e.loopStart * e.sampleRate),
                    std::llround(e.loopEnd * e.sampleRate));
        }
    }
    // The other drags apply their value while the mouse moves, so for them the release has nothing
    // left to do but end the drag.
    ResetDrag();
}

void MainView::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
    // Shift makes both trim drags ten times finer. Cues and filter edges follow the pointer
    // directly and do not use it.
    const double fine = mod.S ? 0.1 : 1.0;
    kelvane::Engine& e = app.engine;
    switch (drag) {
        // For the trims dragFrom is a vertical position, and upward raises the value. Moving 50
        // layout units changes it by 4 dB. The value is computed from dragStart on each move and
        // not added up, so rounding errors cannot build up along the way.
        case 5: e.setFileTrimDb(std::size_t(dragIndex), dragStart + (dragFrom - y) * (0.08 / scale) * fine); break;
        case 4: {
            // 32 layout units are 3 dB, or 0.3 dB with Shift, before trimStep brings the result
            // onto its 0.1 dB grid.
            const double v = trimStep(dragStart + (dragFrom - y) * (0.09375 / scale) * fine);
            (dragIndex == 0 ? e.trimA : e.trimB) = v;
            e.sendGains();
            break;
        }
        case 1:
        case 2:
        case 3: {
            dragAt = x;
            const IRECT& r = dragArea.rect;
            // Fraction of the width, held to 0..1, so a cue or filter edge stops at the border
            // when the pointer leaves the area.
            const double t = r.W() > 0 ? std::clamp(double(x - r.L) / double(r.W()), 0.0, 1.0) : 0.0;
            if (drag == 2 && dragIndex >= 0 && dragIndex < 4)
                e.cues[dragIndex] = std::max(0.0, dragArea.start + dragArea.span * t);
            if (drag == 3) {
                kelvane::ListenFilter f = e.filter;
                // The axis is logarithmic from 20 Hz to 20 kHz, so the middle is about 632 Hz.
                const double hz = 20.0 * std::pow(1000.0, t);
                if (dragIndex >= 0 && dragIndex <= 4) {
                    const int i = dragIndex;
                    // An edge keeps a factor of 1.26, about a third of an octave, from its
                    // neighbours, so edges cannot cross. Between 100 and 400 Hz it can move from
                    // 126 to about 317 Hz. The outer edges stop at 25 and 16000 Hz.
                    const double lo = i == 0 ? 25.0 : f.edges[i - 1] * 1.26;
                    const double hi = i == 4 ? 16000.0 : f.edges[i + 1] / 1.26;
                    // The lower limit is tested first and wins if the neighbours are so close that
                    // the limits cross. std::clamp would be undefined in that case.
                    f.edges[i] = hz < lo ? lo : std::min(hi, hz);
                }
                e.setListenFilter(f);
                // Copied from the engine and not from f, so the analysis gets the edges as
                // setListenFilter left them.
                for (int i = 0; i < 5; ++i) app.analysis.settings.edges[i] = e.filter.edges[i];
            }
            break;
        }
        default: break;
    }
}

// A double click puts a trim back to 0 dB, either on the open file fader or on a trim control and
// its value text. The fader is tested first and ends the search.
void MainView::OnMouseDblClick(float x, float y, const IMouseMod&) {
    kelvane::Engine& e = app.engine;
    if (fileFader >= 0 && contains(fileFaderRect, x, y)) {
        e.setFileTrimDb(std::size_t(fileFader), 0);
        // Ends a drag that the press may have started; otherwise the next small movement would
        // compute a value from the old dragStart and undo the reset.
        ResetDrag();
        return;
    }
    for (int side = 0; side < 2; ++side) {
        if (contains(grown(trimRect[side], 4 * scale), x, y) || contains(trimValueRect[side], x, y)) {
            (side == 0 ? e.trimA : e.trimB) = 0;
            e.sendGains();
            ResetDrag();
            trimEntry = -1;
            return;
        }
    }
}

void MainView::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
    kelvane::Engine& e = app.engine;
    // The sign of d is all that counts, so a fast turn of the wheel moves no further per event
    // than a slow one.
    const double step = d > 0 ? 0.1 : -0.1;
    if (fileFader >= 0 && contains(fileFaderRect, x, y)) {
        e.setFileTrimDb(std::size_t(fileFader), e.fileTrimDb(std::size_t(fileFader)) + step);
    } else if (contains(trimRect[0], x, y) || contains(trimRect[1], x, y)) {
        double& trim = contains(trimRect[0], x, y) ? e.trimA : e.trimB;
        // Rounding after each step removes the error that repeated additions of 0.1 would collect.
        trim = trimStep(trim + step);
        e.sendGains();
    } else if (contains(sourcesRect, x, y)) {
        // The list shows eight rows. With 11 entries the first visible row can be 0 to 3; with
        // eight or fewer it stays at 0.
        const int last = std::max(0, int(e.library.entries.size()) - 8);
        sourceScroll = std::clamp(sourceScroll + (d > 0 ? -1 : 1), 0, last);
    }
}

// Returns whether the key was used. Space and the left and right arrows fill in a command that is
// queued at the end, while up and down do their work in StepB and return at once. With the About
// window open no key is taken.
bool MainView::HandleKey(const IKeyPress& key) {
    if (aboutOpen) return false;
    kelvane::Engine& e = app.engine;
    kelvane::RenderCommand c;
    switch (key.VK) {
        case iplug::kVK_SPACE:
            c.code = kelvane::RenderCommand::Play;
            // Toggles what the renderer last published and not a state kept here, so the key also
            // works correctly after playback was started or stopped elsewhere.
            c.value = e.renderer.publishedPlaying.load() ? 0.0 : 1.0;
            break;
        case iplug::kVK_LEFT:
            c.code = kelvane::RenderCommand::Listen;
            c.role = 0;
            break;
        case iplug::kVK_RIGHT:
            e.sendGains();
            c.code = kelvane::RenderCommand::Listen;
            c.role = 1;
            break;
        case iplug::kVK_UP: StepB(-1); return true;
        case iplug::kVK_DOWN: StepB(+1); return true;
        default: return false;
    }
    e.queue(c);  // a full ring drops it; the key still counts as handled
    return true;
}

// Selects the next usable file above or below and wraps at the ends. Entries that are not loaded,
// A's own file and those that selectB refuses are passed over. If no entry qualifies after one
// full round, the selection and the scroll position stay as they are.
void MainView::StepB(int direction) {
    kelvane::Engine& e = app.engine;
    const int n = int(e.library.entries.size());
    if (n < 1) return;
    int cur = e.selectedB;
    // Without a selection, down must begin with the first entry and up with the last. The start
    // values -1 and 0 make the first step land on 0 and on n - 1.
    if (cur < 0) cur = direction > 0 ? -1 : 0;
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, so a multiple of n is added
        // before the second one. With five entries, going up from 0 gives -1, then 19, then 4.
        const int i = ((cur + k * direction) % n + 4 * n) % n;
        if (std::size_t(i) >= e.files.size() || !e.files[std::size_t(i)]) continue;
        if (!e.aPath.empty() && e.library.entries[std::size_t(i)].path == e.aPath) continue;
        if (!e.selectB(std::size_t(i), true)) continue;
        // Scrolls just far enough to bring the chosen row into the eight visible ones: with the
        // list at 0, choosing entry 10 moves it to 3.
        if (i < sourceScroll) sourceScroll = i;
        else if (i >= sourceScroll + 8) sourceScroll = i - 7;
        return;
    }
}

void MainView::AddBFiles(const std::vector<std::string>& paths) {
    bool first = true;
    for (const std::string& p : paths) {
        // addFile also accepts a file the list already holds; only a new entry counts as added.
        const std::size_t before = app.engine.library.entries.size();
        if (!app.engine.addFile(p) || app.engine.library.entries.size() == before) continue;
        // pendingB takes the first file that is new to the list, not the last one and not a
        // duplicate.
        if (first) app.presets.pendingB = p;
        first = false;
    }
    // Moves to the end of the list, where the last eight entries are in view.
    sourceScroll = std::max(0, int(app.engine.library.entries.size()) - 8);
}

void MainView::PickA() {
    IGraphics* g = GetUI();
    if (!g) return;
    const std::string filter = kelvane::audioExtensionFilter();
    g->PromptForFile(saveDialogName, saveDialogDir, iplug::igraphics::EFileAction::Open, filter.c_str(),
                     [this](const std::string& name, const std::string&) {
                         // An empty name means that no file was chosen, so the current A stays
                         // loaded.
                         if (!name.empty()) app.engine.loadA(name);
                     });
}

// Decides whether a new frame is needed. The engine is synced first so that its latest results are
// part of the comparison. A spinner in the last frame asks for another one by itself, since its
// motion is not in the key; the cheap tests come first to spare building the key.
bool MainView::IsDirty() {
    app.SyncEngine();
    if (mDirty || !framed || spinnersDrawn > 0) return true;
    return PictureKey() != drawnKey;
}

namespace {
// An analyzer's results as the tabs draw them.
void addAnalyzer(kv::canvas::LayerKey& k, const kelvane::MixAnalyzer& an) {
    k.add(an.rate).add(an.hasFrame).add(an.frequencies).add(an.curves);
    k.add(an.averageLeft).add(an.averageRight).add(an.averageCross);
    k.add(an.bandLeft).add(an.bandRight).add(an.bandCross);
    k.add(an.meanSquare).add(an.crossMean).add(an.psr).add(an.shortTerm).add(an.peak);
    // The number of points goes in before the points, so that two lists with different lengths
    // cannot produce the same sequence of values. PictureKey does the same for its lists.
    k.add(an.history.size());
    for (const kelvane::MixAnalyzer::HistoryPoint& h : an.history)
        k.add(h.time).add(h.psr).add(h.loudness).add(h.peak).add(h.correlation).add(h.bandCorrelation);
    k.add(an.scope.size());
    for (const kelvane::MixAnalyzer::Point& p : an.scope) k.add(p.left).add(p.right);
}
}  // namespace

// Hashes the state that the picture depends on. Draw keeps the value in drawnKey and IsDirty
// compares against it, so new state that is drawn has to be added here; otherwise its change stays
// invisible until something else triggers a frame.
std::uint64_t MainView::PictureKey() {
    kv::canvas::LayerKey k;
    // The view: its size and scale, its own state and the theme.
    k.add(mRECT);
    if (const IGraphics* g = GetUI()) k.add(g->GetDrawScale()).add(g->GetScreenScale()).add(g->WindowWidth()).add(g->WindowHeight());
    k.add(col::CurrentTheme()).add(tab).add(viewMode).add(gearOpen).add(aboutOpen).add(sourceScroll);
    k.add(drag).add(dragArea.rect).add(dragArea.start).add(dragArea.span).add(dragFrom).add(dragAt).add(dragIndex);
    k.add(fileFader).add(fileFaderAnchor).add(spectrumChannel).add(psrLine).add(stereoMode).add(stereoHold);
    k.add(stereoDiff).add(bandStyle).add(corrMode).add(corrBand).add(loudnessMatched).add(loudnessBands);
    // The contents are hashed as raw bytes, not just the sizes, because values can change while
    // the length stays the same.
    for (const std::vector<float>& h : holdWidth) k.add(h.size()).add(h.data(), h.size() * sizeof(float));

    // The engine: comparison settings, files, list, offsets, trims and the filter. A prepared
    // file is immutable; a new one comes with a new generation or a new place in memory.
    const kelvane::Engine& e = app.engine;
    k.add(e.mode).add(e.matching).add(e.basis).add(e.trimA).add(e.trimB).add(e.loop).add(e.loopStart);
    k.add(e.loopEnd).add(e.cues).add(e.mono).add(e.sampleRate).add(e.selectedB).add(e.generationA);
    k.add(e.generationB).add(e.aPath.native()).add(e.errorA).add(e.folder.native());
    k.add(static_cast<const void*>(e.fileA.get())).add(e.files.size());
    for (const auto& f : e.files) k.add(static_cast<const void*>(f.get()));
    k.add(e.library.entries.size());
    for (const kelvane::MixFile& m : e.library.entries) k.add(m.path.native()).add(m.status).add(m.alignStatus).add(m.offset);
    k.add(e.manualOffsets.size());
    for (const auto& [path, seconds] : e.manualOffsets) k.add(path).add(seconds);
    k.add(e.fileTrims.size());
    for (const auto& [path, db] : e.fileTrims) k.add(path).add(db);
    k.add(e.filter.type).add(e.filter.band).add(e.filter.slope).add(e.filter.centre).add(e.filter.edges);
    // The loader's progress (the footer) and what the audio thread publishes.
    k.add(app.engine.queuedJobs()).add(app.engine.loaderBusy());
    // The playhead is part of the key, so each movement of it asks for a new frame and the view
    // keeps up with playback.
    k.add(e.renderer.publishedRole.load()).add(e.renderer.publishedPlaying.load()).add(e.renderer.publishedPlayhead.load());

    // Presets and banks, the analysis settings and results.
    const kelvane::PresetManager& pm = app.presets;
    k.add(pm.currentPath).add(pm.activeBank).add(pm.banks.size());
    for (const kelvane::Bank& b : pm.banks) k.add(b.name);
    const kelvane::AnalysisSettings& s = app.analysis.settings;
    k.add(s.smoothing).add(s.decay).add(s.hold).add(s.averaging).add(s.historyLength).add(s.band).add(s.edges);
    addAnalyzer(k, app.analysis.analyzerA);
    addAnalyzer(k, app.analysis.analyzerB);
    return k.value();
}

// ---- drawing kit

void MainView::FillRect(float l, float t, float r, float b, unsigned c, float radius) {
    nvgBeginPath(vg);
    if (radius > 0) nvgRoundedRect(vg, X(l), Y(t), (r - l) * scale, (b - t) * scale, radius * scale);
    else nvgRect(vg, X(l), Y(t), (r - l) * scale, (b - t) * scale);
    nvgFillColor(vg, rgb(c));
    // NanoVG keeps the path after filling it. BoxRect, Segments, Switch and others stroke it
    // straight afterwards to get an outline, so nothing may be drawn here after the fill.
    nvgFill(vg);
}

void MainView::BoxRect(float l, float t, float r, float b, unsigned face, unsigned border, float radius) {
    FillRect(l, t, r, b, face, radius);
    nvgStrokeColor(vg, rgb(border));
    // The border width is not multiplied by scale, so borders stay thin when the window grows.
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

// Width in view pixels, because the font size already contains the scale; callers that work in
// layout units divide by scale. It also leaves the style's font and size set in the context.
float MainView::Measure(const TextStyle& st, const std::string& s) {
    nvgFontFace(vg, st.font);
    nvgFontSize(vg, st.size * scale);
    return nvgTextBounds(vg, 0, 0, s.c_str(), nullptr, nullptr);
}

// Draws one line of text, centred vertically in a rectangle given in layout units and shortened by
// Fit if it is too wide. align is 0 for left, 1 for centre and 2 for right, and the anchor point
// moves with it.
void MainView::Text(const TextStyle& st, const std::string& s, const IRECT& lr) {
    const IRECT r = R(lr.L, lr.T, lr.R, lr.B);
    const std::string shown = Fit([&](const std::string& t) { return Measure(st, t); }, s, r.W());
    nvgFontFace(vg, st.font);
    nvgFontSize(vg, st.size * scale);
    nvgFillColor(vg, rgb(st.rgb));
    const int h = st.align == 1 ? NVG_ALIGN_CENTER : st.align == 2 ? NVG_ALIGN_RIGHT : NVG_ALIGN_LEFT;
    nvgTextAlign(vg, h | NVG_ALIGN_MIDDLE);
    const float x = st.align == 1 ? (r.L + r.R) / 2 : st.align == 2 ? r.R : r.L;
    nvgText(vg, x, (r.T + r.B) / 2, shown.c_str(), nullptr);
}

// Text that reads from bottom to top, centred on the point. The origin is moved before the
// rotation; in the reverse order the point itself would swing around the view's corner. Save and
// restore keep the rotation away from whatever is drawn next.
void MainView::VerticalText(float x, float y, const TextStyle& st, const char* text) {
    nvgSave(vg);
    nvgTranslate(vg, X(x), Y(y));
    nvgRotate(vg, -3.14159265f / 2);
    nvgFontFace(vg, st.font);
    nvgFontSize(vg, st.size * scale);
    nvgFillColor(vg, rgb(st.rgb));
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText(vg, 0, 0, text, nullptr);
    nvgRestore(vg);
}

// Labels a history of L seconds that ends now. Unlike the TimeArea version it takes layout units
// and registers no hit area. For 60 s the labels are -60, -45, -30 and -15 s, with "jetzt" at the
// right edge.
void MainView::TimeAxis(const IRECT& g, double L) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%.0f s", L);
    Text({"Label", 19.5f, kAxis, 0}, buf, IRECT(g.L, 608, g.L + 50, 636));
    for (int q = 1; q <= 3; ++q) {
        const float x = g.L + g.W() * float(q) / 4;
        std::snprintf(buf, sizeof buf, "-%.0f s", L * (4 - q) / 4);
        Text({"Label", 19.5f, kAxis, 1}, buf, IRECT(x - 50, 608, x + 50, 636));
    }
    Text({"Label", 19.5f, kAxis, 2}, "jetzt", IRECT(g.R - 50, 608, g.R, 636));
}

void MainView::FillRectA(float l, float t, float r, float b, unsigned c, float alpha, float radius) {
    nvgBeginPath(vg);
    if (radius > 0) nvgRoundedRect(vg, X(l), Y(t), (r - l) * scale, (b - t) * scale, radius * scale);
    else nvgRect(vg, X(l), Y(t), (r - l) * scale, (b - t) * scale);
    nvgFillColor(vg, rgb(c, alpha));
    nvgFill(vg);
}

void MainView::Line(float x0, float y0, float x1, float y1, unsigned c, float width, float alpha, bool scaled) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, X(x0), Y(y0));
    nvgLineTo(vg, X(x1), Y(y1));
    nvgStrokeColor(vg, rgb(c, alpha));
    // Grid and table lines pass scaled as false to keep their width in pixels at any window size.
    nvgStrokeWidth(vg, scaled ? width * scale : width);
    nvgStroke(vg);
}

void MainView::Disc(float x, float y, float r, unsigned c, float alpha) {
    nvgBeginPath(vg);
    nvgCircle(vg, X(x), Y(y), r * scale);
    nvgFillColor(vg, rgb(c, alpha));
    nvgFill(vg);
}

// A row of cells, each with its own width, of which one is selected. When disabled, no cell is
// highlighted and no hit area is added, so a press goes on to whatever lies beneath.
void MainView::Segments(float x, float y, float h, const std::vector<std::pair<std::string, float>>& cells,
                        int selected, std::function<void(int)> choose, bool enabled) {
    float at = x;
    for (int i = 0; i < int(cells.size()); ++i) {
        const float w = cells[std::size_t(i)].second;
        const bool on = enabled && i == selected;
        FillRect(at, y, at + w, y + h, on ? colourA() : kFace);
        nvgStrokeColor(vg, rgb(kBorder));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        Text({"Label", 24, on ? kOnA : (enabled ? kControlText : kDisabled), 1}, cells[std::size_t(i)].first,
             IRECT(at, y, at + w, y + h));
        // choose is copied into each callback because the press comes after this function has
        // returned.
        if (enabled) Click(R(at, y, at + w, y + h), [choose, i] { choose(i); });
        at += w;
    }
}

void MainView::Button(const IRECT& r, const std::string& label, std::function<void()> onClick, bool enabled) {
    BoxRect(r.L, r.T, r.R, r.B, kFace, kBorder, 6);
    Text({"Label", 24, enabled ? kControlText : kDisabled, 1}, label, r);
    if (enabled) Click(R(r.L, r.T, r.R, r.B), std::move(onClick));
}

void MainView::Switch(float x, float y, const std::string& label, bool value, std::function<void(bool)> onChange) {
    const unsigned a = colourA();
    // The accent colour at 30 percent, worked out per channel so that no channel spills into the
    // next: 0x21C8F0 becomes 0x093C48.
    const unsigned dark = (((a >> 16) & 255) * 3 / 10) << 16 | (((a >> 8) & 255) * 3 / 10) << 8 | (a & 255) * 3 / 10;
    FillRect(x, y, x + 58, y + 32, value ? dark : 0x24282Eu, 16);
    nvgStrokeColor(vg, value ? rgb(a, 220.0f / 255) : rgb(0x545C64));
    nvgStrokeWidth(vg, 1.6f * scale);
    nvgStroke(vg);
    if (value) {
        Disc(x + 58 - 16, y + 16, 14, a, 60.0f / 255);
        Disc(x + 58 - 16, y + 16, 9.5f, a);
    } else {
        Disc(x + 16, y + 16, 9.5f, 0x848A90);
    }
    const TextStyle st{"LabelBold", 24, value ? a : kControlText, 0};
    Text(st, label, IRECT(x + 70, y - 6, x + 370, y + 38));
    const float labelRight = x + 70 + Measure(st, label) / scale;
    // The area covers the label as well as the track. value is captured as it was drawn, so the
    // label toggles the state the user sees.
    Hit(R(x, y - 6, std::max(x + 58, labelRight), y + 38), [=, this](float px, float, const IMouseMod& mod) {
        if (mod.R) return;
        const float right = X(x + 58);
        // On the track the side decides: the left half switches off and the right half on,
        // whatever the state was. Only a press on the label toggles.
        onChange(px <= right ? px > X(x + 29) : !value);
    });
}

void MainView::FileIcon(const IRECT& r, bool plus) {
    // With the plus badge in the lower right corner, the sheet moves 4 units to the left to make
    // room.
    const float cx = (r.L + r.R) / 2 - (plus ? 4 : 0), cy = (r.T + r.B) / 2, u = 1.2f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, X(cx - 7 * u), Y(cy - 9 * u));
    nvgLineTo(vg, X(cx + 3 * u), Y(cy - 9 * u));
    nvgLineTo(vg, X(cx + 7 * u), Y(cy - 5 * u));
    nvgLineTo(vg, X(cx + 7 * u), Y(cy + 9 * u));
    nvgLineTo(vg, X(cx - 7 * u), Y(cy + 9 * u));
    nvgClosePath(vg);
    nvgStrokeColor(vg, rgb(kIcon));
    nvgStrokeWidth(vg, 1.8f * scale);
    nvgStroke(vg);
    if (!plus) return;
    const float bx = r.R - 13, by = r.B - 14;
    Disc(bx, by, 8.5f, colourB());
    Line(bx - 4.5f, by, bx + 4.5f, by, kOnB, 2);
    Line(bx, by - 4.5f, bx, by + 4.5f, kOnB, 2);
}

void MainView::FolderIcon(const IRECT& r) {
    const float cx = (r.L + r.R) / 2, cy = (r.T + r.B) / 2, u = 1.25f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, X(cx - 10 * u), Y(cy - 6 * u));
    nvgLineTo(vg, X(cx - 3 * u), Y(cy - 6 * u));
    nvgLineTo(vg, X(cx - u), Y(cy - 4 * u));
    nvgLineTo(vg, X(cx + 10 * u), Y(cy - 4 * u));
    nvgLineTo(vg, X(cx + 10 * u), Y(cy + 7 * u));
    nvgLineTo(vg, X(cx - 10 * u), Y(cy + 7 * u));
    nvgClosePath(vg);
    nvgStrokeColor(vg, rgb(kIcon));
    nvgStrokeWidth(vg, 1.8f * scale);
    nvgStroke(vg);
}

// ---- frame and regions

void MainView::OnResize() {
    // The view always fills the window. Draw derives the scale from this rectangle, so nothing
    // else needs adjusting after a resize.
    if (IGraphics* g = GetUI()) SetTargetAndDrawRECTs(g->GetBounds());
}

// Draws a whole frame and rebuilds the hit areas along with it. The order of the calls is
// therefore also the priority for the mouse: the gear menu and the About window come last to lie
// on top in both respects.
void MainView::Draw(IGraphics& g) {
    vg = g.GetNVGContext();
    // The layout is 1584 units wide, so a view of 792 pixels has a scale of 0.5. The height plays
    // no part.
    scale = mRECT.W() / 1584.0f;
    hits.clear();
    if (!vg) return;
    // Taken before anything is drawn. If the playhead or another value moves on during drawing,
    // the next IsDirty sees a difference and asks for another frame.
    drawnKey = PictureKey();
    framed = true;
    spinnersDrawn = 0;
    nvgBeginPath(vg);
    nvgRect(vg, mRECT.L, mRECT.T, mRECT.W(), mRECT.H());
    nvgFillColor(vg, rgb(kWindow));
    nvgFill(vg);
    DrawHeader();
    DrawTabs();
    DrawMain();
    DrawBottom();
    DrawSources();
    if (gearOpen) DrawGearMenu();
    if (aboutOpen) DrawAbout();
}

void MainView::DrawHeader() {
    FillRect(0, 0, 1584, 76, kHeader);
    const float size = 64 * 0.53125f * scale;
    cohera::ui::DrawBrandMark(vg, X(26), Y(38), size, rgb(kIcon), rgb(colourB()));
    Text({"Title", 27, kBright, 0}, "KV AMBRIT", IRECT(84, 16, 554, 60));
    Click(R(26, 12, 556, 64), [this] {
        aboutOpen = true;
        gearOpen = false;
    });
    BoxRect(560, 19, 732, 59, 0x17242E, kBorder, 5);
    Text({"Label", 19.5f, 0xCFD8DE, 1}, "STANDALONE", IRECT(560, 19, 732, 59));
    BoxRect(750, 15, 1140, 63, kFace, kBorder, 6);
    Text({"Label", 24, kBright, 0}, app.presets.name(), IRECT(766, 15, 1096, 63));
    Click(R(750, 15, 1140, 63), [this] { OpenPresetMenu(IRECT(750, 15, 1140, 63)); });
    const float cx = 1140 - 24, cy = 39;
    nvgBeginPath(vg);
    nvgMoveTo(vg, X(cx - 7), Y(cy - 3));
    nvgLineTo(vg, X(cx), Y(cy + 4));
    nvgLineTo(vg, X(cx + 7), Y(cy - 3));
    nvgStrokeColor(vg, rgb(colourA()));
    nvgStrokeWidth(vg, 2.2f * scale);
    nvgStroke(vg);
    // Gear: disc, hole and eight teeth.
    const auto disc = [this](float x, float y, float r, unsigned c) {
        nvgBeginPath(vg);
        nvgCircle(vg, X(x), Y(y), r * scale);
        nvgFillColor(vg, rgb(c));
        nvgFill(vg);
    };
    // The gear is made of overlapping discs: the body, eight teeth 45 degrees apart on a radius of
    // 16, and last the hole in the header's colour. The hole has to come after the body to be
    // visible.
    disc(1184, 39, 15, 0xC9D2D8);
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 3.14159265f / 4;
        disc(1184 + 16 * std::cos(a), 39 + 16 * std::sin(a), 4, 0xC9D2D8);
    }
    disc(1184, 39, 6.5f, kHeader);
    // While the menu is open, OnMouseDown takes any press outside gearRect and closes the menu
    // before this toggle could open it again.
    Click(R(1162, 17, 1206, 61), [this] { gearOpen = !gearOpen; });
}

void MainView::DrawTabs() {
    // The position of a name is the tab's number, which DrawMain uses to choose the page and its
    // entry in viewMode. Reordering the names means changing the order there too.
    static const char* const kNames[6] = {"Playback", "Spectrum", "Dynamics", "Stereo Image", "Correlation", "Loudness"};
    FillRect(0, 76, 1224, 134, kTabBar);
    for (int i = 0; i < 6; ++i) {
        const float l = 204.0f * float(i);
        Text({"Label", 27, i == tab ? kBright : kTabText, 1}, kNames[i], IRECT(l, 76, l + 204, 134));
        if (i == tab) FillRect(14 + l, 128, 190 + l, 133, colourA(), 2.5f);
        if (i >= 1) {
            nvgBeginPath(vg);
            // Half a pixel puts the one pixel stroke on the centre of a pixel column, so it does
            // not blur across two when the edge is a whole number.
            nvgMoveTo(vg, X(l) + 0.5f, Y(76));
            nvgLineTo(vg, X(l) + 0.5f, Y(134));
            nvgStrokeColor(vg, rgb(0x1A2832));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
        Click(R(l, 76, l + 204, 134), [this, i] { tab = i; });
    }
}

void MainView::DrawMain() {
    kelvane::Engine& e = app.engine;
    FillRect(12, 140, 1218, 744, kPanel, 5);
    // Limited once here, since t indexes viewMode and picks the page below.
    const int t = std::clamp(tab, 0, 5);
    // Each tab remembers its own view mode. The callback captures t, so it changes the mode of the
    // tab it was drawn for.
    Segments(26, 150, 50, {{"Single", 104}, {"Dual", 88}, {"Layer", 98}}, viewMode[t],
             [this, t](int i) { viewMode[t] = i; }, true);
    const bool referencing = e.mode == 1;
    Text({"LabelBold", 24, colourA(), 0}, referencing ? "MIX" : "MIX A", IRECT(330, 150, 418, 200));
    BoxRect(420, 150, 688, 200, kFace, kBorder, 6);
    std::string aText = e.aPath.empty() ? "Datei wählen …" : fileName(e.aPath);
    // A load error takes the place of the file name until errorA is empty again.
    if (!e.errorA.empty()) aText = "Fehler: " + e.errorA;
    Text({"Label", 24, e.aPath.empty() ? kDim : kBright, 0}, aText, IRECT(434, 150, 678, 200));
    BoxRect(694, 150, 746, 200, kFace, kBorder, 6);
    FileIcon(IRECT(694, 150, 746, 200), false);
    Click(R(420, 150, 688, 200), [this] { PickA(); });
    Click(R(694, 150, 746, 200), [this] { PickA(); });
    nvgBeginPath(vg);
    nvgMoveTo(vg, X(762) + 0.5f, Y(154));
    nvgLineTo(vg, X(762) + 0.5f, Y(196));
    nvgStrokeColor(vg, rgb(kSeparator));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text({"LabelBold", 24, colourB(), 0}, referencing ? "REF" : "MIX B", IRECT(774, 150, 862, 200));
    BoxRect(864, 150, 1094, 200, kFace, kBorder, 6);
    // All three tests are needed: the selection can be negative, lie past the prepared files or
    // point to a slot that is still empty.
    const bool hasB = e.selectedB >= 0 && std::size_t(e.selectedB) < e.files.size() && e.files[std::size_t(e.selectedB)];
    Text({"Label", 24, hasB ? kBright : kDim, 0}, hasB ? fileName(e.files[std::size_t(e.selectedB)]->path) : "rechts wählen",
         IRECT(878, 150, 1084, 200));
    BoxRect(1100, 150, 1152, 200, kFace, kBorder, 6);
    FileIcon(IRECT(1100, 150, 1152, 200), true);
    BoxRect(1158, 150, 1210, 200, kFace, kBorder, 6);
    FolderIcon(IRECT(1158, 150, 1210, 200));
    if (t == 0) DrawPlayback();
    else if (t == 1) DrawSpectrum();
    else if (t == 2) DrawDynamics();
    else if (t == 3) DrawStereo();
    else if (t == 4) DrawCorrelation();
    else if (t == 5) DrawLoudness();
    Click(R(1100, 150, 1152, 200), [this] { PickBFile(); });
    Click(R(1158, 150, 1210, 200), [this] { PickFolder(); });
    DrawMeters();
    DrawSync();
}

void BuildMainView(KVAmbrit& app, IGraphics* g) {
    // A graphics context that already has controls is left alone, so calling this again for the
    // same window adds no second view.
    if (!g || g->NControls() > 0) return;
    g->AttachCornerResizer(iplug::igraphics::EUIResizerMode::Scale, false);
    // The names given here are the ones that the TextStyle entries pass to NanoVG, so a renamed
    // font has to be changed in both places.
    g->LoadFont("Title", "Michroma-Regular.ttf");
    g->LoadFont("Label", "Saira-Regular.ttf");
    g->LoadFont("LabelBold", "Saira-SemiBold.ttf");
    g->LoadFont("Digits", "Rajdhani-SemiBold.ttf");
    g->EnableMouseOver(true);
    auto* view = new MainView(g->GetBounds(), app);
    // The graphics context owns the view from here on and deletes it with its other controls.
    g->AttachControl(view);
    // Key releases are reported as not handled. The handler keeps a plain pointer to the view,
    // which is valid as long as the control stays attached.
    g->SetKeyHandlerFunc([view](const IKeyPress& key, bool isUp) { return !isUp && view->HandleKey(key); });
}

}  // namespace ambrit_ui

// One frame of the KV Cohera panel, drawn immediately from the view data.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "view.h"

namespace cohera::ui {

namespace {
const NVGcolor kLight = nvgRGBA(240, 241, 243, 255), kBright = nvgRGBA(214, 216, 220, 255),
               kSoft = nvgRGBA(176, 179, 185, 255), kDim = nvgRGBA(140, 143, 149, 255),
               kFaint = nvgRGBA(88, 91, 97, 255), kCyan = nvgRGBA(62, 232, 242, 255),
               kAmber = nvgRGBA(255, 183, 74, 255);

NVGcolor Alpha(NVGcolor c, float a) {
    c.a = a;
    return c;
}
NVGcolor Alpha255(NVGcolor c, int a) { return Alpha(c, float(a) / 255.0f); }

void FillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}
void FillCircle(NVGcontext* vg, float x, float y, float r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}
void Glow(NVGcontext* vg, float x, float y, float inner, float outer, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, outer);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, y, inner, outer, Alpha(c, 0.45f), Alpha(c, 0)));
    nvgFill(vg);
}
std::string Format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
// The group view that holds the own row (the last one found).
const phase::Instance::GroupView* OwnGroup(const ViewData& v) {
    const phase::Instance::GroupView* found = nullptr;
    for (const auto& g : v.groups)
        for (const auto& r : g.rows)
            if (r.own) found = &g;
    return found;
}
const char* LiveWord(int g) { return g > 1 ? "READY" : g == 1 ? "ALMOST" : "LISTENING"; }
}  // namespace

bool Inside(const Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

NVGcolor GroupColor(int order, int alpha) {
    static const unsigned char k[17][3] = {{120, 124, 132}, {74, 128, 255},  {176, 104, 255}, {64, 196, 120},
                                           {236, 196, 64},  {255, 104, 168}, {150, 210, 70},  {214, 140, 82},
                                           {124, 156, 214}, {92, 200, 190},  {232, 92, 84},   {240, 150, 60},
                                           {196, 150, 255}, {255, 140, 200}, {200, 178, 120}, {250, 214, 90},
                                           {160, 190, 110}};
    const int i = std::clamp(order, 0, 16);
    return nvgRGBA(k[i][0], k[i][1], k[i][2], (unsigned char)std::clamp(alpha, 0, 255));
}

NVGcolor GradeColor(int g) {
    return g >= 2 ? nvgRGBA(80, 220, 120, 255) : g == 1 ? nvgRGBA(236, 196, 64, 255) : nvgRGBA(255, 110, 90, 255);
}

std::string Time(float samples, double rate, bool inSamples, bool isSigned) {
    if (inSamples) return Format(isSigned ? "%+.1f" : "%.1f", samples);
    return Format(isSigned ? "%+.2f" : "%.2f", double(samples) * 1000.0 / rate);
}

Hover ItemAt(float x, float y, const Hits& hits) {
    Hover h;
    if (x >= 24) {
        if (Inside(layout::kAlign, x, y)) return {kAlignButton, "", -3};
        if (Inside(layout::kABRect, x, y)) return {kAlignSwitch, "", -3};
    }
    if (Inside(layout::kSpectralRect, x, y)) return {kSpectralSwitch, "", -3};
    if ((x - 78) * (x - 78) + (y - 434) * (y - 434) <= 1764) return {kKnob, "", -3};
    if ((x - 182) * (x - 182) + (y - 430) * (y - 430) <= 676) return {kFlip, "", -3};
    if (Inside(hits.units, x, y)) return {kUnits, "", -3};
    for (const SwitchHit& s : hits.switches)
        if (s.index == -2 && Inside(s.rect, x, y)) return {kSpectralColumn + 2 * int(s.column), "", -2};
    if (x >= 248 && x < 696 && y >= 124 && y < 528) {
        h.kind = kList;
        for (const GroupHit& g : hits.groups)
            if (Inside(g.rect, x, y)) h = {kGroupHeader, g.key, -3};
        for (const RoleHit& r : hits.roles)
            if (Inside(r.rect, x, y)) h = {kRoleCell, "", r.slot};
        for (const SwitchHit& s : hits.switches)
            if (s.index != -2 && Inside(s.rect, x, y)) h = {kSpectralColumn + 2 * int(s.column), s.name, s.index};
    }
    return h;
}

void FillFromCore(ViewData& v, const phase::Instance& in) {
    phase::Bus& bus = in.GetBus();
    v.running = in.JobRunning();
    v.heardSeconds = bus.secondsHeard.load();
    v.jobTracks = bus.jobMembers.load();
    v.minSeconds = 10;
    v.selectedLabel = in.SelectedLabel();
    v.own = in.info;
    v.sampleRate = in.rate;
    v.unitsSamples = bus.showSamples.load();
    v.groups = in.Session();
    v.ownName.clear();
    v.ownOrder = 0;
    for (const auto& g : v.groups)
        for (const auto& r : g.rows)
            if (r.own) {
                v.ownName = r.name;
                v.ownOrder = g.order;
            }
}

void DrawAll(NVGcontext* vg, const ViewData& v, const Hover& h, float scroll, Hits& hits) {
    DrawPanel(vg, v);
    DrawAlignButton(vg, layout::kAlign, v, h.kind == kAlignButton);
    DrawTrackCard(vg, v);
    Label(vg, 26, 310, "CORRECTION", 8.5f, kDim, 1.8f, 0, "Saira");
    DrawOutlineToggle(vg, layout::kABRect, "ALIGN", v.alignOn, h.kind == kAlignSwitch);
    DrawPillToggle(vg, layout::kSpectralRect, "SPECTRAL", v.spectralOn, h.kind == kSpectralSwitch);
    const std::string value = v.unitsSamples ? Format("%.1f", double(v.trim) * v.sampleRate / 1000.0)
                                             : Format("%.2f", double(v.trim));
    const float fraction = v.trimMax > 0 ? v.trim / v.trimMax : 0.0f;
    DrawArcKnob(vg, 78, 434, 32, fraction, value.c_str(), v.unitsSamples ? "SMP" : "MS", "TRIM", h.kind == kKnob);
    DrawFlip(vg, 182, 430, 20, v.flipOn, h.kind == kFlip);
    DrawTrackList(vg, v, scroll, h, hits);
}

void DrawPanel(NVGcontext* vg, const ViewData& v) {
    FillRect(vg, 0, 0, 720, 580, nvgRGBA(17, 19, 23, 255));
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 720, 580);
    nvgFillPaint(vg, nvgBoxGradient(vg, 8, 14, 704, 564, 10, 18, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 8, 8, 704, 564, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 8, 0, 572, nvgRGBA(45, 47, 51, 255), nvgRGBA(35, 37, 40, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(62, 65, 70, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    NVGcolor title = kLight;
    if (v.hostColour != 0) {
        const int r = (v.hostColour >> 16) & 255, g = (v.hostColour >> 8) & 255, b = v.hostColour & 255;
        const NVGcolor c = nvgRGBA((unsigned char)r, (unsigned char)g, (unsigned char)b, 255);
        nvgBeginPath(vg);
        nvgRoundedRectVarying(vg, 9, 9, 702, 49, 9, 9, 0, 0);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, 9, 0, 58, Alpha(c, 0.85f), Alpha(c, 0.663f)));
        nvgFill(vg);
        FillRect(vg, 9, 57, 702, 3, c);
        if ((0.2126 * r / 255 + 0.7152 * g / 255 + 0.0722 * b / 255) * 0.85 + 0.024 > 0.58)
            title = nvgRGBA(22, 24, 28, 255);
    } else {
        FillRect(vg, 9, 58, 702, 1, nvgRGBA(22, 23, 26, 255));
        FillRect(vg, 9, 59, 702, 1, nvgRGBA(52, 54, 58, 255));
    }
    Label(vg, 24, 34, v.ownName.empty() ? "KV Cohera" : v.ownName.c_str(), 21, title, 0.6f, 0, "Saira");
    if (!v.ownName.empty()) {
        const phase::Instance::GroupView* g = OwnGroup(v);
        if (g && !g->label.empty()) {
            const float w = TextWidth(vg, g->label.c_str(), 10, 1.6f, "Michroma");
            const float x0 = 694 - w - 34;
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x0, 22, w + 34, 26, 13);
            nvgFillColor(vg, nvgRGBA(12, 14, 17, 200));
            nvgFill(vg);
            nvgStrokeColor(vg, GroupColor(v.ownOrder, 220));
            nvgStrokeWidth(vg, 1.2f);
            nvgStroke(vg);
            FillCircle(vg, x0 + 14, 35, 4.5f, GroupColor(v.ownOrder, 255));
            Label(vg, x0 + 25, 35.5f, g->label.c_str(), 10, GroupColor(v.ownOrder, 255), 1.6f, 0, "Michroma");
        }
    }
    FillRect(vg, 9, 544, 702, 1, nvgRGBA(22, 23, 26, 255));
    FillRect(vg, 9, 545, 702, 1, nvgRGBA(52, 54, 58, 255));
    const float wkv = Label(vg, 24, 558.5f, "KV", 10, kLight, 1.8f, 0, "Michroma");
    Label(vg, 24 + wkv + 8, 558.5f, "COHERA", 10, kAmber, 1.8f, 0, "Michroma");
    const float xv = 696 - TextWidth(vg, v.version.c_str(), 8.5f, 1.6f, "Michroma");
    Label(vg, xv, 558, v.version.c_str(), 8.5f, kDim, 1.6f, 0, "Michroma");
    const float xm = xv - 10 - TextWidth(vg, "KELVANE AUDIO", 8.5f, 0.9f, "Michroma");
    Label(vg, xm, 558, "KELVANE AUDIO", 8.5f, kSoft, 0.9f, 0, "Michroma");
    DrawBrandMark(vg, xm - 13.578125f - 7, 558, 11, kSoft, Alpha255(kAmber, 219));
    nvgStrokeColor(vg, nvgRGBA(100, 103, 109, 255));
    nvgStrokeWidth(vg, 1);
    for (float k : {4.0f, 8.0f, 12.0f}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 709 - k, 569);
        nvgLineTo(vg, 709, 569 - k);
        nvgStroke(vg);
    }
}

void DrawAlignButton(NVGcontext* vg, const Rect& R, const ViewData& v, bool hovered) {
    const bool ready = v.running && v.heardSeconds >= v.minSeconds;
    const NVGcolor accent = v.running && !ready ? kAmber : kCyan;
    const float glow = hovered ? 0.22f : 0.12f, edge = hovered ? 1.0f : 0.85f;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, R.x, R.y, R.w, R.h, 8);
    nvgFillColor(vg, hovered ? nvgRGBA(30, 32, 36, 255) : nvgRGBA(0, 0, 0, 0));
    nvgFill(vg);
    nvgStrokeColor(vg, Alpha(accent, glow));
    nvgStrokeWidth(vg, 6);
    nvgStroke(vg);
    nvgStrokeColor(vg, Alpha(accent, edge));
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
    const float cx = R.x + R.w / 2;
    if (!v.running) Label(vg, cx, R.y + 28, "ALIGN", 19, accent, 3, 1, "Michroma");
    else Label(vg, cx, R.y + 28, ready ? "ALIGN NOW" : "LISTENING", 15, accent, 3, 1, "Michroma");
    char sub[96];
    if (!v.running) {
        std::snprintf(sub, sizeof sub, "%s ONLY", v.selectedLabel.c_str());
        if (v.selectedLabel.empty()) std::snprintf(sub, sizeof sub, "ALL TRACKS");
    } else {
        int total = 0, green = 0;
        for (const auto& g : v.groups)
            if (g.liveGrade >= 0 && g.named) {
                ++total;
                green += g.liveGrade > 1;
            }
        if (total > 0)
            std::snprintf(sub, sizeof sub, "%.0f S  \xC2\xB7  %d / %d GREEN", double(v.heardSeconds), green, total);
        else if (ready)
            std::snprintf(sub, sizeof sub, "%.0f S  \xC2\xB7  STOP OR CLICK", double(v.heardSeconds));
        else
            std::snprintf(sub, sizeof sub, "%.0f / %.0f S  \xC2\xB7  %d TRACKS", double(v.heardSeconds),
                          double(v.minSeconds), v.jobTracks);
    }
    Label(vg, cx, R.y + 52, sub, 9.5f, v.running ? Alpha(accent, 0.9f) : kSoft, 1.4f, 1, "Saira");
    if (v.running) {
        const float p = std::clamp(v.heardSeconds / v.minSeconds, 0.0f, 1.0f);
        const float y = R.y + R.h - 8;
        nvgBeginPath(vg);
        nvgMoveTo(vg, R.x + 14, y);
        nvgLineTo(vg, R.x + R.w - 14, y);
        nvgStrokeColor(vg, nvgRGBA(48, 50, 55, 255));
        nvgStrokeWidth(vg, 2);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgMoveTo(vg, R.x + 14, y);
        nvgLineTo(vg, R.x + 14 + p * (R.w - 28), y);
        nvgStrokeColor(vg, accent);
        nvgStroke(vg);
    }
}

void DrawTrackCard(NVGcontext* vg, const ViewData& v) {
    Label(vg, 26, 172, "THIS TRACK", 8.5f, kDim, 1.8f, 0, "Saira");
    InsetPanel(vg, layout::kCard, 8);
    const phase::Instance::GroupView* g = OwnGroup(v);
    auto twoLines = [&](const char* head, NVGcolor c, const char* a, const char* b) {
        Label(vg, 38, 214, head, 12, c, 1.4f, 0, "Saira");
        Label(vg, 38, 240, a, 8, kDim, 1.2f, 0, "Saira");
        Label(vg, 38, 256, b, 8, kDim, 1.2f, 0, "Saira");
    };
    if (v.running && g && g->liveGrade >= 0) {
        Label(vg, 38, 206, g->label.c_str(), 11, GroupColor(g->order, 255), 1.6f, 0, "Michroma");
        GlowLabel(vg, 38, 234, LiveWord(g->liveGrade), 17, GradeColor(g->liveGrade), 6, 1.6f, 0, "Michroma");
        Label(vg, 38, 262, Format("%.0f S HEARD TOGETHER", double(g->heardSeconds)).c_str(), 8.5f, kDim, 1.2f, 0,
              "Saira");
        DrawTrafficLight(vg, 206, 234, 8, g->liveGrade, true);
        return;
    }
    if (v.running) return twoLines("LISTENING ...", kAmber, "PLAY THE PART WHERE ALL", "MICS OF AN INSTRUMENT PLAY");
    if (v.own.state == 2) return twoLines("NO PARTNER FOUND", kSoft, "SHARES NO SOURCE WITH",
                                          "THE OTHERS \xC2\xB7 LEFT AS IT IS");
    if (v.own.state != 1) return twoLines("NOT ALIGNED YET", kSoft, "PRESS ALIGN, PLAY 10 S", "OR MORE, THEN STOP");
    const std::string delay = Time(v.own.delay, v.sampleRate, v.unitsSamples, false);
    const NVGcolor dc = v.alignOn ? kCyan : kFaint;
    const float W = v.alignOn ? GlowLabel(vg, 38, 212, delay.c_str(), 24, dc, 6, 0.4f, 0, "Rajdhani")
                              : Label(vg, 38, 212, delay.c_str(), 24, dc, 0.4f, 0, "Rajdhani");
    Label(vg, 38 + W + 6, 216, v.unitsSamples ? "SMP DELAY" : "MS DELAY", 8.5f, kDim, 1.4f, 0, "Saira");
    const double cm = double(v.own.delay) / v.sampleRate * 343.0 * 100.0;
    char second[96];
    if (v.unitsSamples)
        std::snprintf(second, sizeof second, "%.2f MS  \xC2\xB7  %.0f CM", double(v.own.delay) * 1000.0 / v.sampleRate, cm);
    else
        std::snprintf(second, sizeof second, "%.1f SMP  \xC2\xB7  %.0f CM", double(v.own.delay), cm);
    Label(vg, 38, 238, second, 11, kBright, 0.4f, 0, "Rajdhani");
    float x = 38;
    x += Label(vg, x, 262, v.own.reference ? "MASTER" : "ALIGNED", 9.5f, v.own.reference ? kAmber : kCyan, 1.6f, 0,
               "Saira") +
         12;
    if (v.own.flip) x += Label(vg, x, 262, "\xC3\x98", 11, kAmber, 0, 0, "Saira") + 12;
    if (v.own.spectral && v.own.sections > 0)
        Label(vg, x, 262, Format("SPECTRAL %.0f", double(v.own.sections)).c_str(), 9, v.spectralOn ? kSoft : kFaint, 1.2f,
              0, "Saira");
    Glow(vg, 216, 262, 2, 12, GradeColor(v.own.grade));
    FillCircle(vg, 216, 262, 4, GradeColor(v.own.grade));
}

float DrawOutlineToggle(NVGcontext* vg, const Rect& R, const char* text, bool on, bool hovered) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, R.x, R.y, R.w, R.h, 6);
    nvgFillColor(vg, on ? nvgRGBA(62, 232, 242, 16) : hovered ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(0, 0, 0, 0));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? Alpha255(kCyan, hovered ? 255 : 210)
                          : hovered ? nvgRGBA(120, 123, 129, 255) : nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
    return Label(vg, R.x + R.w / 2, R.y + R.h / 2 + 0.5f, text, 11.5f, on ? kCyan : hovered ? kBright : kSoft, 2, 1,
                 "Michroma");
}

float DrawPillToggle(NVGcontext* vg, const Rect& R, const char* text, bool on, bool hovered) {
    const float px = R.x + 2, py = R.y + R.h / 2 - 8;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, px, py, 28, 16, 8);
    nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? Alpha255(kCyan, hovered ? 255 : 209)
                          : hovered ? nvgRGBA(110, 113, 118, 255) : nvgRGBA(70, 73, 78, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    if (on) {
        Glow(vg, px + 20, py + 8, 2, 12, kCyan);
        FillCircle(vg, px + 20, py + 8, 4, kCyan);
    } else {
        FillCircle(vg, px + 8, py + 8, 4, nvgRGBA(130, 133, 138, 255));
    }
    return Label(vg, R.x + 37, R.y + R.h / 2 + 0.5f, text, 11, on ? kCyan : kSoft, 1, 0, "Saira");
}

float DrawArcKnob(NVGcontext* vg, float cx, float cy, float r, float f, const char* value, const char* unit,
                  const char* caption, bool hovered) {
    const float start = 2.3561945f;
    const float a = std::clamp(f, 0.0f, 1.0f) * 4.712389f + start;
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r + 9);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy - 4, 0.3f * r, r + 9, nvgRGBA(0, 0, 0, 70), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgLineCap(vg, NVG_ROUND);
    nvgBeginPath(vg);
    nvgArc(vg, cx, cy, r, start, 7.0685835f, NVG_CW);
    nvgStrokeColor(vg, nvgRGBA(14, 15, 18, 255));
    nvgStrokeWidth(vg, 7);
    nvgStroke(vg);
    nvgStrokeColor(vg, nvgRGBA(48, 50, 55, 255));
    nvgStrokeWidth(vg, 5);
    nvgStroke(vg);
    if (a - start > 0.005f) {
        nvgBeginPath(vg);
        nvgArc(vg, cx, cy, r, start, a, NVG_CW);
        nvgStrokeColor(vg, Alpha(kCyan, 0.25f));
        nvgStrokeWidth(vg, 11);
        nvgStroke(vg);
        nvgStrokeColor(vg, kCyan);
        nvgStrokeWidth(vg, 5);
        nvgStroke(vg);
    }
    nvgLineCap(vg, NVG_BUTT);
    const float ix = cx + r * std::cos(a), iy = cy + r * std::sin(a);
    FillCircle(vg, ix, iy, 4.2f, hovered ? kLight : nvgRGBA(232, 234, 237, 255));
    FillCircle(vg, ix, iy, 2, kCyan);
    Label(vg, cx, cy - 2, value, 14, hovered ? kLight : kBright, 0.3f, 1, "Rajdhani");
    Label(vg, cx, cy + 12, unit, 7.5f, kDim, 1, 1, "Saira");
    return Label(vg, cx, cy + r + 10, caption, 9.5f, hovered ? kBright : kSoft, 1.6f, 1, "Saira");
}

float DrawFlip(NVGcontext* vg, float cx, float cy, float r, bool on, bool hovered) {
    const NVGcolor c = on ? kAmber : hovered ? kBright : kDim;
    if (on) {
        nvgBeginPath(vg);
        nvgCircle(vg, cx, cy, r + 10);
        nvgFillPaint(vg,
                     nvgRadialGradient(vg, cx, cy, 0.6f * r, r + 10, nvgRGBA(255, 183, 74, 60), nvgRGBA(255, 183, 74, 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 0.62f * r);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);
    const float d = 0.82f * r;
    nvgLineCap(vg, NVG_ROUND);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 0.62f * d, cy + 0.78f * d);
    nvgLineTo(vg, cx + 0.62f * d, cy - 0.78f * d);
    nvgStroke(vg);
    nvgLineCap(vg, NVG_BUTT);
    return Label(vg, cx, cy + r + 14, "POLARITY", 9.5f, on ? kAmber : hovered ? kBright : kSoft, 1.6f, 1, "Saira");
}

void DrawTrafficLight(NVGcontext* vg, float cx, float cy, float r, int grade, bool vertical) {
    const float w = vertical ? 3 * r : 8.4f * r, h = vertical ? 8.4f * r : 3 * r;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - w / 2, cy - h / 2, w, h, 1.5f * r);
    nvgFillColor(vg, nvgRGBA(8, 9, 11, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(58, 61, 66, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    for (int lamp = 0; lamp < 3; ++lamp) {
        // Vertical: green on top; horizontal: red on the left.
        const float off = vertical ? (lamp == 2 ? -2.6f * r : lamp == 1 ? 0 : 2.6f * r)
                                   : (lamp == 0 ? -2.6f * r : lamp == 1 ? 0 : 2.6f * r);
        const float x = vertical ? cx : cx + off, y = vertical ? cy + off : cy;
        const NVGcolor c = GradeColor(lamp);
        if (lamp == grade) {
            nvgBeginPath(vg);
            nvgCircle(vg, x, y, 3 * r);
            nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 0.5f * r, 3 * r, Alpha(c, 0.45f), Alpha(c, 0)));
            nvgFill(vg);
            FillCircle(vg, x, y, r, c);
        } else {
            FillCircle(vg, x, y, r, Alpha(c, 0.13f));
        }
    }
}

void DrawMiniSwitch(NVGcontext* vg, float cx, float cy, bool on, bool hovered, bool mixed) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - 12, cy - 6.5f, 24, 13, 6.5f);
    nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? Alpha255(kCyan, hovered ? 255 : 200)
                          : hovered ? nvgRGBA(120, 123, 129, 255) : nvgRGBA(80, 83, 89, 255));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    const float kx = mixed ? cx : on ? cx + 5.5f : cx - 5.5f;
    if (on) {
        nvgBeginPath(vg);
        nvgCircle(vg, kx, cy, 9);
        nvgFillPaint(vg, nvgRadialGradient(vg, kx, cy, 1.5f, 9, Alpha(kCyan, 0.45f), Alpha(kCyan, 0)));
        nvgFill(vg);
        FillCircle(vg, kx, cy, 3, kCyan);
    } else {
        FillCircle(vg, kx, cy, 3, nvgRGBA(130, 133, 138, 255));
    }
}

void ListSwitch(NVGcontext* vg, float cx, float cy, const std::vector<int>& slots, bool on, bool mixed, bool column,
                int index, const std::string& name, const Hover& h, Hits& hits) {
    const bool hovered = h.kind == (column ? kAlignColumn : kSpectralColumn) && h.index == index &&
                         (index != -1 || h.name == name);
    DrawMiniSwitch(vg, cx, cy, on, hovered, mixed);
    hits.switches.push_back({{cx - 14, cy - 8, 28, 16}, slots, on, name, column, index});
}

void DrawUnits(NVGcontext* vg, float y, bool inSamples, bool hovered, Hits& hits) {
    const float wS = TextWidth(vg, "SMP", 9, 1.2f, "Saira"), wD = TextWidth(vg, "/", 9, 0, "Saira"),
                wM = TextWidth(vg, "MS", 9, 1.2f, "Saira");
    const float xS = 482 - wS, xD = xS - 5 - wD, xM = xD - 5 - wM;
    hits.units = {xM - 6, y - 8, 482 - xM + 10, 16};
    if (hovered) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, hits.units.x, hits.units.y, hits.units.w, hits.units.h, 4);
        nvgFillColor(vg, nvgRGBA(40, 42, 46, 255));
        nvgFill(vg);
    }
    const NVGcolor inactive = hovered ? kSoft : kDim;
    Label(vg, xM, y + 0.5f, "MS", 9, inSamples ? inactive : kCyan, 1.2f, 0, "Saira");
    Label(vg, xD, y + 0.5f, "/", 9, kFaint, 0, 0, "Saira");
    Label(vg, xS, y + 0.5f, "SMP", 9, inSamples ? kCyan : inactive, 1.2f, 0, "Saira");
}

namespace {
// Slots and states of a switch over the aligned rows of some views.
struct Column {
    std::vector<int> slots;
    bool on = false, mixed = false;
};
void Columns(const std::vector<const phase::Instance::Row*>& rows, Column& align, Column& spectral) {
    bool anyOffA = false, anyOffS = false;
    for (const auto* r : rows) {
        if (r->state != 1) continue;
        align.slots.push_back(r->slot);
        align.on = align.on || r->alignOn;
        anyOffA = anyOffA || !r->alignOn;
        if (r->sections > 0) {
            spectral.slots.push_back(r->slot);
            spectral.on = spectral.on || r->spectralOn;
            anyOffS = anyOffS || !r->spectralOn;
        }
    }
    align.mixed = align.on && anyOffA;
    spectral.mixed = spectral.on && anyOffS;
}
}  // namespace

void DrawTrackList(NVGcontext* vg, const ViewData& v, float s, const Hover& h, Hits& hits) {
    hits.groups.clear();
    hits.roles.clear();
    hits.switches.clear();
    InsetPanel(vg, layout::kList, 10);
    Label(vg, 266, 90, "TRACK", 12, kFaint, 1.2f, 0, "Saira");
    Label(vg, 376, 90, "ROLE", 12, kFaint, 1.2f, 0, "Saira");
    Label(vg, 482, 90, "OFFSET", 12, kFaint, 0.6f, 2, "Saira");
    Label(vg, 495, 90, "\xC3\x98", 13, kFaint, 0, 1, "Saira");
    Label(vg, 554, 90, "DELAY", 12, kFaint, 0.6f, 2, "Saira");
    Label(vg, 586, 90, "ALIGN", 12, kFaint, 0.6f, 1, "Saira");
    Label(vg, 643, 90, "SPECTRAL", 12, kFaint, 0.3f, 1, "Saira");
    Label(vg, 284, 110, "ALL TRACKS", 8.5f, kSoft, 1.6f, 0, "Saira");
    DrawUnits(vg, 110, v.unitsSamples, h.kind == kUnits, hits);
    {
        std::vector<const phase::Instance::Row*> all;
        for (const auto& g : v.groups)
            for (const auto& r : g.rows) all.push_back(&r);
        Column a, sp;
        Columns(all, a, sp);
        if (!a.slots.empty()) ListSwitch(vg, 586, 110, a.slots, a.on, a.mixed, true, -2, "", h, hits);
        if (!sp.slots.empty()) ListSwitch(vg, 643, 110, sp.slots, sp.on, sp.mixed, false, -2, "", h, hits);
    }
    FillRect(vg, 256, 122, 432, 1, nvgRGBA(255, 255, 255, 14));
    nvgSave(vg);
    nvgScissor(vg, 248, 124, 448, 404);
    float y = 126 - s;
    for (const auto& G : v.groups) {
        const int n = int(G.rows.size());
        const NVGcolor secondary = G.selected ? Alpha(kLight, 0.7f) : kFaint;
        if (G.selected) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 254, y, 436, 20.0f * n + 24, 6);
            nvgFillColor(vg, GroupColor(G.order, 128));
            nvgFill(vg);
            nvgStrokeColor(vg, GroupColor(G.order, 230));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        } else {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 254, y, 436, 22, 5);
            nvgFillColor(vg, h.kind == kGroupHeader && h.name == G.key ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
            nvgFill(vg);
            FillRect(vg, 254, y + 3, 3, 20.0f * n + 18, GroupColor(G.order, G.named ? 200 : 110));
        }
        const float yt = y + 11;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 264, yt - 6, 12, 12, 3);
        nvgFillColor(vg, G.selected ? kLight : GroupColor(G.order, 220));
        nvgFill(vg);
        const NVGcolor labelColour = G.selected ? kLight : (!G.named && !G.aligned) ? kSoft : GroupColor(G.order, 255);
        const float lw = Label(vg, 284, yt + 0.5f, G.label.c_str(), 11, labelColour, 1.6f, 0, "Michroma");
        char count[64];
        std::snprintf(count, sizeof count, "%d TRACK%s%s", n, n == 1 ? "" : "S", G.aligned ? "  \xC2\xB7  ALIGNED" : "");
        Label(vg, 284 + lw + 12, yt + 0.5f, count, 8.5f, G.selected ? Alpha(kLight, 0.85f) : kDim, 1.4f, 0, "Saira");
        bool anyAligned = false;
        std::vector<const phase::Instance::Row*> rows;
        for (const auto& r : G.rows) {
            rows.push_back(&r);
            anyAligned = anyAligned || r.state == 1;
        }
        if (G.liveGrade < 0) {
            Column a, sp;
            Columns(rows, a, sp);
            if (!a.slots.empty()) ListSwitch(vg, 586, yt, a.slots, a.on, a.mixed, true, -1, G.key, h, hits);
            if (!sp.slots.empty()) ListSwitch(vg, 643, yt, sp.slots, sp.on, sp.mixed, false, -1, G.key, h, hits);
            if (!anyAligned) {
                if (G.selected)
                    Label(vg, 680, yt + 0.5f, "SELECTED \xC2\xB7 ALIGN TAKES ONLY THIS", 8, kLight, 1.3f, 2, "Saira");
                else if (!G.named && !G.aligned)
                    Label(vg, 680, yt + 0.5f, "FOUND BY SOUND", 8, kFaint, 1.3f, 2, "Saira");
            }
        } else {
            DrawTrafficLight(vg, 656, yt, 4.5f, G.liveGrade, false);
            char live[64];
            std::snprintf(live, sizeof live, "%s  %.0f S", LiveWord(G.liveGrade), double(G.heardSeconds));
            Label(vg, 628, yt + 0.5f, live, 9, G.selected ? kLight : GradeColor(G.liveGrade), 1.4f, 2, "Saira");
        }
        hits.groups.push_back({{254, y, 314, 22}, G.key, G.selectable});
        for (int i = 0; i < n; ++i) {
            const auto& r = G.rows[size_t(i)];
            const float rt = y + 24 + 20.0f * i, yc = rt + 10;
            if (r.own) {
                nvgBeginPath(vg);
                nvgRoundedRect(vg, 260, rt + 1, 424, 18, 4);
                nvgFillColor(vg, Alpha255(kCyan, G.selected ? 50 : 26));
                nvgFill(vg);
            }
            FillCircle(vg, 271, yc, 3.5f, GroupColor(r.order, r.order > 0 ? 255 : 120));
            Label(vg, 284, yc + 0.5f, r.name.c_str(), 10.5f, r.own ? kCyan : G.selected ? kLight : kBright, 0.5f, 0,
                  "Saira");
            const bool live = v.running && r.liveGrade >= 0;
            if (live) {
                Label(vg, 376, yc + 0.5f, LiveWord(r.liveGrade), 8.5f, GradeColor(r.liveGrade), 1.4f, 0, "Saira");
                Glow(vg, 680, yc, 2, 12, GradeColor(r.liveGrade));
                FillCircle(vg, 680, yc, 4, GradeColor(r.liveGrade));
            } else if (r.state == 2) {
                Label(vg, 376, yc + 0.5f, "ALONE", 8.5f, secondary, 1.4f, 0, "Saira");
            } else if (r.state != 1) {
                Label(vg, 376, yc + 0.5f, "\xE2\x80\x94", 9, secondary, 0, 0, "Saira");
            } else if (r.reference) {
                nvgBeginPath(vg);
                nvgRoundedRect(vg, 372, rt + 2, 72, 16, 4);
                nvgFillColor(vg, Alpha255(kAmber, G.selected ? 90 : 34));
                nvgFill(vg);
                Label(vg, 376, yc + 0.5f, "MASTER", 8.5f, G.selected ? kLight : kAmber, 1.4f, 0, "Saira");
            } else if (h.kind == kRoleCell && h.index == r.slot) {
                nvgBeginPath(vg);
                nvgRoundedRect(vg, 372, rt + 2, 72, 16, 4);
                nvgStrokeColor(vg, Alpha255(kAmber, 200));
                nvgStrokeWidth(vg, 1);
                nvgStroke(vg);
                Label(vg, 376, yc + 0.5f, "SET MASTER", 7.5f, kAmber, 0.8f, 0, "Saira");
            } else {
                Label(vg, 376, yc + 0.5f, "ALIGNED", 8.5f, G.selected ? kLight : kCyan, 1.4f, 0, "Saira");
            }
            if (r.state == 1 && !r.reference && !live) hits.roles.push_back({{372, rt + 2, 72, 16}, r.slot});
            if (r.state != 1) continue;
            const NVGcolor value = r.alignOn ? (G.selected ? kLight : kBright) : secondary;
            const std::string offset = r.reference ? Time(0, v.sampleRate, v.unitsSamples, false)
                                                   : Time(r.offset, v.sampleRate, v.unitsSamples, true);
            Label(vg, 482, yc + 0.5f, offset.c_str(), 11, value, 0.3f, 2, "Rajdhani");
            if (r.flip) Label(vg, 495, yc + 0.5f, "\xC3\x98", 11, G.selected ? kLight : kAmber, 0, 1, "Saira");
            Label(vg, 554, yc + 0.5f, Time(r.delay, v.sampleRate, v.unitsSamples, false).c_str(), 11, value, 0.3f, 2,
                  "Rajdhani");
            ListSwitch(vg, 586, yc, {r.slot}, r.alignOn, false, true, r.slot, "", h, hits);
            if (r.sections < 1) Label(vg, 643, yc + 0.5f, "\xE2\x80\x94", 9, secondary, 0, 1, "Saira");
            else ListSwitch(vg, 643, yc, {r.slot}, r.spectralOn, false, false, r.slot, "", h, hits);
            if (!live) FillCircle(vg, 680, yc, 3.5f, GradeColor(r.grade));
        }
        y += 20.0f * n + 28;
    }
    hits.contentH = y + s - 124;
    if (v.groups.empty()) {
        Label(vg, 472, 164, "NO TRACKS YET", 10, kFaint, 1.6f, 1, "Saira");
        hits.contentH = 2;
    }
    nvgRestore(vg);
    const float H = hits.contentH;
    if (H > 404) {
        const float thumb = std::max(404 * 404 / H, 24.0f);
        const float f = std::clamp(s / (H - 404), 0.0f, 1.0f);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 691, 124 + f * (404 - thumb), 3, thumb, 1.5f);
        nvgFillColor(vg, nvgRGBA(90, 93, 99, 160));
        nvgFill(vg);
    }
}

}  // namespace cohera::ui

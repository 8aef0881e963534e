// Drawing, hit test and input of the overlay.
#include "overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls.h"
#include "draw_helpers.h"
#include "horvel/i18n.h"
#include "igraphics/IGraphics.h"

namespace horvel::ui {

using i18n::T;
using namespace olayout;

namespace {

namespace c {
// The alpha lets one hue serve for text at 255, for outlines around 150 to 230 and for the faint
// tint of a hovered row at 14.
inline NVGcolor accent(unsigned char a = 255) { return nvgRGBA(62, 232, 242, a); }
inline NVGcolor amber() { return nvgRGB(255, 183, 74); }
inline NVGcolor light() { return nvgRGB(214, 216, 220); }
inline NVGcolor dim() { return nvgRGB(140, 143, 149); }
inline NVGcolor faint() { return nvgRGB(88, 91, 97); }
inline NVGcolor bright() { return nvgRGB(240, 241, 243); }
inline NVGcolor red() { return nvgRGB(255, 120, 100); }
inline NVGcolor divider() { return nvgRGB(42, 44, 48); }
inline NVGcolor field() { return nvgRGB(24, 26, 29); }
inline NVGcolor menu() { return nvgRGB(30, 32, 36); }
inline NVGcolor rowHover() { return nvgRGB(44, 46, 50); }
inline NVGcolor labelGrey() { return nvgRGB(176, 179, 185); }
}  // namespace c

// Compares the kind alone, whatever the row. The form with an index below is for lists, where one
// entry has to light up and its neighbours must not.
bool hot(const OverlayModel& m, OverlayHitKind k) { return m.hoverKind == int32_t(k); }
bool hot(const OverlayModel& m, OverlayHitKind k, int index) { return hot(m, k) && m.hoverIndex == index; }
// The lower edge belongs to the range, the upper one does not, so areas that touch never both
// claim a point: 26 lies outside 0 to 26 and inside 26 to 52.
bool in(float v, float a, float b) { return v >= a && v < b; }

void font(NVGcontext* vg, float size) {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, size);
    // Blur stays in the NanoVG state until it is changed, so a value set by earlier drawing would
    // soften this text too.
    nvgFontBlur(vg, 0);
}

// Plain text, left-aligned and centred on y, shortened to maxWidth.
void plain(NVGcontext* vg, float x, float y, const std::string& s, float size, NVGcolor col, float maxWidth) {
    // The font has to be set before FitString runs, since that measures with whatever face and
    // size are current.
    font(vg, size);
    nvgFillColor(vg, col);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    const std::string shown = FitString(vg, s, maxWidth);
    nvgText(vg, x, y, shown.c_str(), nullptr);
}

void tracked(NVGcontext* vg, float x, float y, const char* s, float size, float tracking, NVGcolor col, int align = 0) {
    font(vg, size);
    nvgFillColor(vg, col);
    DrawTracked(vg, x, y, s, tracking, align);
}

// The glow fades to nothing at 13.5, exactly the radius of its circle, so no rim shows. It is
// drawn first so that the solid dot lies on top.
void glowDot(NVGcontext* vg, float x, float y) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, 13.5f);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 2.25f, 13.5f, nvgTransRGBAf(c::accent(), 0.45f), nvgTransRGBAf(c::accent(), 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, 4.5f);
    nvgFillColor(vg, c::accent());
    nvgFill(vg);
}

// Cuts off fractions of a second: 3725.9 becomes 3725 and prints "01:02:05". The hours are not
// wrapped into days, so 360000 gives "100:00:00".
std::string clockText(double s) {
    // Converting a double beyond the range of long long is undefined, so the value is limited
    // first. Infinite and NaN values count as 0, negative ones too.
    const long long n = std::isfinite(s) ? (long long)std::max(0.0, std::min(s, 9.2e15)) : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
    return buf;
}

// Rounds to the nearest minute where clockText cuts off: 3629 s is 60.48 minutes and gives "1:00",
// 3630 s is 60.5 and gives "1:01".
std::string hoursMinutes(double s) {
    const long long m = std::llround(std::isfinite(s) ? std::max(0.0, std::min(s, 9.2e15)) / 60.0 : 0.0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m / 60, m % 60);
    return buf;
}

// Paints the background as well as the frame, so the text of the field has to be drawn after it.
void fieldBox(NVGcontext* vg, const Rect& r, bool isHot) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, c::field());
    nvgFill(vg);
    nvgStrokeWidth(vg, 1.4f);
    nvgStrokeColor(vg, isHot ? c::accent(220) : nvgRGB(70, 73, 78));
    nvgStroke(vg);
}

}  // namespace

// The link between drawing and hit testing. DrawOverlay writes the measured tab positions here and
// HitTest reads them, so clicks follow the translated and possibly shrunken titles. There is a
// single strip for the whole process, and it is filled by the first draw.
TabStrip& Tabs() {
    static TabStrip strip;
    return strip;
}

// Returns the text unchanged if it fits, otherwise the longest beginning that fits with three dots
// after it. The caller must have set the font already. If even the dots alone are too wide, the
// result is empty.
std::string FitString(NVGcontext* vg, const std::string& s, float maxWidth) {
    if (nvgTextBounds(vg, 0, 0, s.c_str(), nullptr, nullptr) <= maxWidth) return s;
    std::string cut = s;
    while (!cut.empty()) {
        // Removes one whole UTF-8 character per round. Bytes of the form 10xxxxxx continue a
        // character, so n steps back to its first byte: for the three bytes of "€" all three go at
        // once. Cutting in the middle would leave invalid text.
        size_t n = cut.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
        cut.resize(n);
        const std::string dots = cut + "...";
        if (nvgTextBounds(vg, 0, 0, dots.c_str(), nullptr, nullptr) <= maxWidth) return dots;
    }
    return "";
}

// Choice 0 stands for the system's language and 1 to 5 for the fixed ones, so choice 2 reads entry
// 1 of the names. Any other number is treated like 0.
std::string LanguageItemName(int choice) {
    if (choice >= 1 && choice <= 5) return i18n::kNativeNames[choice - 1];
    // The system's language, worked out once (a choice of 0 follows it).
    int system = i18n::Choice() == 0 ? i18n::Current() : i18n::SystemLanguage();
    // The clamp keeps the index inside the five names, whatever the language lookup returned.
    return std::string(T("System")) + " (" + i18n::kNativeNames[std::clamp(system, 0, 4)] + ")";
}

// Centred on x and y. Lid and handle form one path and the open-topped bin a second one.
void TrashIcon(NVGcontext* vg, float x, float y, NVGcolor col) {
    nvgStrokeWidth(vg, 1.5f);
    nvgStrokeColor(vg, col);
    nvgBeginPath(vg);
    nvgMoveTo(vg, x - 6, y - 4);
    nvgLineTo(vg, x + 6, y - 4);
    nvgMoveTo(vg, x - 2, y - 6.5f);
    nvgLineTo(vg, x + 2, y - 6.5f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, x - 4.5f, y - 3);
    nvgLineTo(vg, x - 3.5f, y + 6);
    nvgLineTo(vg, x + 3.5f, y + 6);
    nvgLineTo(vg, x + 4.5f, y - 3);
    nvgStroke(vg);
}

// Disabled outranks hovered, and hovered outranks accent, in the outline. The enabled flag changes
// the look alone: HitTest decides for itself whether a click counts, so the condition has to be
// repeated there, as with the team's unlink button.
void SmallButton(NVGcontext* vg, const Rect& r, const char* label, bool isHot, bool accent, bool enabled) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, isHot && enabled ? c::rowHover() : nvgRGB(32, 34, 38));
    nvgFill(vg);
    nvgStrokeWidth(vg, 1.4f);
    nvgStrokeColor(vg, !enabled ? nvgRGB(50, 52, 56)
                       : isHot  ? c::accent(230)
                       : accent ? c::accent(150)
                                : nvgRGB(70, 73, 78));
    nvgStroke(vg);
    // The text may use the width less 14, which keeps 7 free on either side.
    LabelFit(vg, label, 1, "Saira", r.x + r.w / 2, r.y + r.h / 2 + 0.5f, 15, !enabled ? c::faint() : isHot ? c::accent() : c::light(),
             2, r.w - 14);
}

// HitTest repeats this box as x 212 to 392 and y 309 to 335; move both together. The open list is
// drawn separately, by DrawLanguageList.
void DrawLanguageDropdown(NVGcontext* vg, const OverlayModel& m) {
    const bool h = hot(m, OverlayHitKind::LanguageButton), open = m.languageOpen;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 212, 309, 180, 26, 6);
    nvgFillColor(vg, h || open ? nvgRGB(40, 42, 46) : nvgRGB(26, 28, 31));
    nvgFill(vg);
    nvgStrokeWidth(vg, 1);
    nvgStrokeColor(vg, open ? c::accent(200) : h ? c::accent(150) : nvgRGB(64, 67, 72));
    nvgStroke(vg);
    plain(vg, 224, 322.5f, LanguageItemName(i18n::Choice()), 16, c::accent(), 140);
    // Turns the arrow over. Closed, the ends lie at 320 and the tip at 324.5, so it points down;
    // open, the ends are at 324 and the tip at 319.5, so it points up.
    const float d = open ? -1.0f : 1.0f;
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 371.5f, 322 - 2 * d);
    nvgLineTo(vg, 376, 322 + 2.5f * d);
    nvgLineTo(vg, 380.5f, 322 - 2 * d);
    nvgStrokeWidth(vg, 1.6f);
    nvgStrokeColor(vg, h || open ? c::accent() : c::labelGrey());
    nvgStroke(vg);
    // Cap and join persist in the NanoVG state, so they go back to their defaults for the strokes
    // that follow.
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_MITER);
}

// Draws the labels, the language box and the logo button. The switches, steppers and segments
// beside the labels are controls of their own, attached by LayoutEditor in the "settings" group,
// so moving a label here does not move its control.
void DrawSettingsTab(NVGcontext* vg, const OverlayModel& m) {
    line(vg, 414.5f, 128, 414.5f, 350, c::divider(), 1);
    tracked(vg, 71, 136, T("TRACKING"), 15, 4, c::accent());
    tracked(vg, 438, 136, T("BILLING"), 15, 4, c::accent());
    struct Label {
        float x, y;
        const char* key;
        float maxWidth;
    };
    // The keys are translated at each draw, so a change of language shows at once. The last number
    // is the room the text has before it would reach its control.
    const Label labels[] = {{71, 162, "Count while transport runs", 263}, {71, 194, "Count while audio is present", 263},
                            {71, 226, "Auto-pause after (min)", 205},     {71, 258, "Project name from DAW", 263},
                            {71, 290, "Date format", 129},                {438, 162, "Hourly rate", 190},
                            {438, 194, "Currency", 156},                  {438, 226, "Logo for PDF", 190},
                            {438, 258, "Project time", 190},              {71, 322, "Language", 129}};
    for (const Label& l : labels) LabelFit(vg, T(l.key), 0, "Saira", l.x, l.y, 18, c::light(), 0.5f, l.maxWidth);
    DrawLanguageDropdown(vg, m);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 426, 278, 360, 76, 8);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 9));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(92, 96, 102));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    LabelFit(vg, T("Countdown mode"), 0, "Saira", 438, 300, 18, c::light(), 0.5f, 278);
    // Grey while the countdown is off, matching UpdateEditor, which disables the budget controls
    // under the same condition.
    LabelFit(vg, T("Budget"), 0, "Saira", 438, 334, 18, m.countdown ? c::light() : c::faint(), 0.5f, 66);

    if (m.logoName.empty()) {
        SmallButton(vg, kLogoButton, T("CHOOSE ..."), hot(m, OverlayHitKind::LogoChoose), false, true);
    } else {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, kLogoButton.x, kLogoButton.y, kLogoButton.w, kLogoButton.h, 6);
        nvgFillColor(vg, nvgRGB(32, 34, 38));
        nvgFill(vg);
        nvgStrokeWidth(vg, 1.4f);
        nvgStrokeColor(vg, hot(m, OverlayHitKind::LogoChoose) ? c::accent(230) : nvgRGB(70, 73, 78));
        nvgStroke(vg);
        // 94 from x 650 ends at 744, just before the area from 748 in which HitTest takes a click
        // as removing the logo.
        plain(vg, 650, 226.5f, m.logoName, 14, c::light(), 94);
        tracked(vg, 761, 226, "x", 16, 0, hot(m, OverlayHitKind::LogoRemove) ? c::red() : c::dim(), 1);
    }
    // A message replaces the hint line, as both use the same place. It is a key for T, and null
    // means there is none.
    if (m.message) {
        LabelFit(vg, T(m.message), 0, "Saira", 71, 368, 14, c::amber(), 1.5f, 712);
    } else {
        // One hint at a time, the most pressing first: nothing triggers the counting, then a money
        // budget without a rate, then the general tip. The first two are warnings and appear in
        // amber.
        const char* hint = m.countingOff ? "Transport and audio both off: the timer counts continuously while running."
                           : m.moneyBudgetWithoutRate ? "A money budget needs an hourly rate: set the hourly rate above 0."
                                                      : "Click a value to type it. Countdown on: the big clock runs backwards from the budget.";
        LabelFit(vg, T(hint), 0, "Saira", 71, 368, 13.5f, m.countingOff || m.moneyBudgetWithoutRate ? c::amber() : c::faint(),
                 0.4f, 712);
    }
}

// Shows a window of seven rows, 26 high, from y 146 to 328. HitTest and OpenEditor calculate with
// the same numbers, so a change to the grid has to be made in all three.
void DrawLogTab(NVGcontext* vg, const OverlayModel& m) {
    tracked(vg, kColX[0], 132, T("DATE"), 13.5f, 2, c::dim());
    tracked(vg, kColX[1], 132, T("PERSON"), 13.5f, 2, c::dim());
    tracked(vg, kColX[2], 132, T("START"), 13.5f, 2, c::dim());
    tracked(vg, kColX[3], 132, T("END"), 13.5f, 2, c::dim());
    tracked(vg, kColX[4], 132, T("DURATION"), 13.5f, 2, c::dim(), 2);
    tracked(vg, kColX[5], 132, T("COMMENT"), 13.5f, 2, c::dim());
    const int n = int(m.rows.size());
    for (int i = 0; i < 7; ++i) {
        const float y = 146 + 26.0f * float(i), mid = y + 13.5f;
        // The stripe goes by the place on screen and not by the entry, so the pattern stands still
        // while scrolling. Places without an entry get their stripe too, since the range check
        // comes later.
        if (i % 2 == 0) {
            nvgBeginPath(vg);
            nvgRect(vg, 56, y, 730, 26);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 6));
            nvgFill(vg);
        }
        const int r = m.logScroll + i;
        if (r < 0 || r >= n) continue;
        const LogEntry& e = m.rows[size_t(r)];
        // The hover index counts entries and not places on screen, because HitTest has already
        // added the scroll position. It is therefore compared with r and not with i.
        const bool rowHot = (hot(m, OverlayHitKind::LogCell) || hot(m, OverlayHitKind::LogDelete)) && m.hoverIndex == r;
        if (rowHot) {
            nvgBeginPath(vg);
            nvgRect(vg, 56, y, 730, 26);
            nvgFillColor(vg, c::accent(14));
            nvgFill(vg);
        }
        const NVGcolor rowColour = e.deleted ? c::faint() : c::light();
        auto cellColour = [&](int col) {
            return rowHot && hot(m, OverlayHitKind::LogCell) && m.hoverColumn == col ? c::accent() : rowColour;
        };
        plain(vg, kColX[0], mid, WorkLog::FormatDate(e.start, m.dateFormat), 17, cellColour(0), 100);
        plain(vg, kColX[1], mid, e.person.empty() ? "-" : e.person, 17, cellColour(1), 98);
        plain(vg, kColX[2], mid, WorkLog::LocalTime(e.start), 17, cellColour(2), 58);
        plain(vg, kColX[3], mid, WorkLog::LocalTime(e.end), 17, cellColour(3), 58);
        font(vg, 17);
        // An end before the start counts as 0 and prints "00:00:00". The text is right-aligned,
        // which plain cannot do, so font, fit and alignment are set by hand here.
        const std::string dur = FitString(vg, clockText(std::max(0.0, e.end - e.start)), 100);
        nvgFillColor(vg, rowColour);
        nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
        nvgText(vg, kColX[4], mid, dur.c_str(), nullptr);
        // The prompt appears just for the hovered row, so that empty comments do not fill the
        // table with grey text.
        if (e.comment.empty() && rowHot) plain(vg, kColX[5], mid, T("add comment ..."), 16.5f, c::faint(), 254);
        else plain(vg, kColX[5], mid, e.comment, 17, cellColour(5), 254);
        if (e.deleted) line(vg, 62, mid, 462, mid, c::faint(), 1);
        const bool delHot = hot(m, OverlayHitKind::LogDelete, r);
        // A deleted entry stays in the list, struck through, with a restore arrow in place of the
        // bin. Both symbols share one click area, and the click toggles the state.
        if (e.deleted) {
            const NVGcolor col = delHot ? c::accent() : c::dim();
            nvgStrokeWidth(vg, 1.6f);
            nvgStrokeColor(vg, col);
            nvgBeginPath(vg);
            nvgArc(vg, 764, mid + 1, 6, -2.6f, 2.0f, NVG_CW);
            nvgStroke(vg);
            nvgBeginPath(vg);
            nvgMoveTo(vg, 755.5f, mid - 5);
            nvgLineTo(vg, 759, mid - 2);
            nvgLineTo(vg, 762, mid - 6);
            nvgStroke(vg);
        } else {
            TrashIcon(vg, 764, mid, delHot ? c::red() : c::dim());
        }
    }
    if (n == 0)
        LabelFit(vg, T("No entries yet. Work in your DAW or add an entry manually."), 1, "Saira", 421, 224, 15, c::faint(), 0.5f,
                 700);
    if (n > 7) {
        // The handle covers the visible share of the 182 high track: 182 * 7 = 1274, so 14 entries
        // give 91. From 71 entries on the minimum of 18 applies, to keep it visible.
        const float h = std::max(1274.0f / float(n), 18.0f);
        // Moves the handle through the free part of the track. With 14 entries and a scroll of 7
        // it starts at 146 + 91 = 237 and ends at 328, the bottom of the rows. The divisor cannot
        // be 0 because n is above 7, and Draw has already limited the scroll.
        const float y = 146 + (182 - h) * float(m.logScroll) / float(n - 7);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 788, y, 4, h, 2);
        nvgFillColor(vg, nvgRGBA(120, 123, 128, 160));
        nvgFill(vg);
    }
    SmallButton(vg, kAddEntry, T("+ ADD ENTRY"), hot(m, OverlayHitKind::AddEntry), false, true);
    SmallButton(vg, kShowDeleted, T(m.showDeleted ? "HIDE DELETED" : "SHOW DELETED"), hot(m, OverlayHitKind::ShowDeleted),
                m.showDeleted, true);
    tracked(vg, 500, 354, (std::string(T("TOTAL")) + "  " + clockText(m.projectTotal)).c_str(), 15, 2, c::amber(), 1);
    // Stays lit while its menu is open, even when the mouse is over the menu.
    SmallButton(vg, kExport, T("EXPORT ..."), hot(m, OverlayHitKind::ExportButton) || m.exportOpen, m.exportOpen, true);
    if (m.message) LabelFit(vg, T(m.message), 1, "Saira", 500, 333, 13.5f, c::accent(), 1.5f, 560);
}

void DrawTeamTab(NVGcontext* vg, const OverlayModel& m) {
    tracked(vg, 71, 136, T("YOU"), 15, 4, c::accent());
    tracked(vg, 71, 165, T("Your name"), 18, 0.5f, c::light());
    fieldBox(vg, {200, 150, 200, 30}, hot(m, OverlayHitKind::UserName));
    if (m.userName.empty()) plain(vg, 210, 165.5f, T("click to enter"), 16, c::faint(), 180);
    else plain(vg, 210, 165.5f, m.userName, 16, c::light(), 180);
    tracked(vg, 71, 210, T("TEAM FILE"), 15, 4, c::accent());
    // A label for the team file is the sign of being linked. HitTest uses the same test, so the
    // unlink button looks active exactly when it can be clicked.
    const bool linked = !m.teamLabel.empty();
    if (linked) {
        plain(vg, 71, 238, m.teamLabel, 16, c::light(), 330);
        glowDot(vg, 392, 238);
    } else {
        plain(vg, 71, 238, T("Not linked - working alone"), 16, c::faint(), 330);
    }
    SmallButton(vg, kTeamCreate, T("CREATE ..."), hot(m, OverlayHitKind::TeamCreate), false, true);
    SmallButton(vg, kTeamJoin, T("JOIN ..."), hot(m, OverlayHitKind::TeamJoin), false, true);
    SmallButton(vg, kTeamUnlink, T("UNLINK"), hot(m, OverlayHitKind::TeamUnlink), false, linked);
    if (linked) {
        // The status arrives as finished text and is shown as it is, unlike the fixed sentences,
        // which go through T.
        LabelFit(vg, m.teamStatus.c_str(), 0, "Saira", 71, 318, 13, c::dim(), 0.4f, 355);
        LabelFit(vg, T("Times are merged automatically every few seconds."), 0, "Saira", 71, 336, 13, c::faint(), 0.4f, 355);
    } else {
        LabelFit(vg, T("Save the team file in a shared folder (Dropbox, a folder"), 0, "Saira", 71, 318, 13, c::faint(),
                 0.4f, 355);
        LabelFit(vg, T("on a network drive). Everybody links the same file with JOIN."), 0, "Saira", 71, 336, 13, c::faint(), 0.4f,
                 355);
    }
    line(vg, 434.5f, 128, 434.5f, 360, c::divider(), 1);
    LabelFit(vg, T("TIME PER PERSON"), 0, "Saira", 458, 136, 15, c::accent(), 4, 320);
    if (m.people.empty()) {
        tracked(vg, 458, 168, T("No work logged yet."), 15, 0.5f, c::faint());
        return;
    }
    float y = 168;
    for (const auto& [person, secs] : m.people) {
        // Rows start at 168 and are 28 apart, so the seventh lies at 336 and an eighth at 364
        // would run out of the panel. Further people are left out.
        if (y > 350) break;
        // The user's own row is recognised by comparing names, so it stands out just when the name
        // in the list matches the one entered on the left.
        plain(vg, 458, y, person.empty() ? std::string(T("(no name)")) : person, 16,
              person == m.userName ? c::accent() : c::light(), 190);
        tracked(vg, 770, y, clockText(secs).c_str(), 16, 1, c::amber(), 2);
        y += 28;
    }
}

// The left half has two forms, depending on whether the song is linked to an album; HitTest
// branches on the same albumName. The right half lists the songs in either case.
void DrawAlbumTab(NVGcontext* vg, const OverlayModel& m) {
    tracked(vg, 71, 136, T("ALBUM"), 15, 4, c::accent());
    const bool linked = !m.albumName.empty();
    if (linked) {
        plain(vg, 71, 166, m.albumName, 19, c::bright(), 310);
        glowDot(vg, 392, 166);
        plain(vg, 71, 188, m.albumFolder, 13, c::dim(), 330);
        tracked(vg, 71, 216, T("SONG TITLE IN THE ALBUM"), 12, 2.4f, c::dim());
        fieldBox(vg, {71, 232, 330, 30}, hot(m, OverlayHitKind::AlbumTitle));
        plain(vg, 81, 247.5f, m.albumSongTitle, 16, c::light(), 310);
        SmallButton(vg, kAlbumOpen, T("OPEN"), hot(m, OverlayHitKind::AlbumOpen), false, true);
        SmallButton(vg, kAlbumCsv, T("CSV ..."), hot(m, OverlayHitKind::AlbumCsv), false, true);
        SmallButton(vg, kAlbumUnlink, T("UNLINK"), hot(m, OverlayHitKind::AlbumUnlink), false, true);
        LabelFit(vg, m.albumMessage.c_str(), 0, "Saira", 71, 330, 13, c::dim(), 0.4f, 330);
        LabelFit(vg, T("The table is written again after every change."), 0, "Saira", 71, 348, 13, c::faint(), 0.4f, 330);
    } else {
        plain(vg, 71, 166, T("This song is not in an album yet."), 16, c::faint(), 340);
        const char* lines[3] = {"The working time of all songs goes into one Excel table,",
                                "e.g. \"Artist - Album.xlsx\" in a shared folder or Dropbox.",
                                "Add the other songs of the album to the same table."};
        for (int i = 0; i < 3; ++i) LabelFit(vg, T(lines[i]), 0, "Saira", 71, 196 + 18.0f * float(i), 13, c::dim(), 0.4f, 330);
        SmallButton(vg, kAlbumNew, T("NEW ..."), hot(m, OverlayHitKind::AlbumNew), false, true);
        SmallButton(vg, kAlbumPick, T("CHOOSE ..."), hot(m, OverlayHitKind::AlbumChoose), false, true);
        if (!m.lastAlbumName.empty()) {
            font(vg, 15);
            // Cut to 314 at size 15, the size SmallButton draws with, so that a long album name
            // ends in dots. FitString needs the font set beforehand.
            const std::string label = FitString(vg, std::string(T("ADD TO")) + " „" + m.lastAlbumName + "“", 314);
            SmallButton(vg, kAlbumLast, label.c_str(), hot(m, OverlayHitKind::AlbumAddLast), true, true);
        }
    }
    line(vg, 434.5f, 128, 434.5f, 360, c::divider(), 1);
    LabelFit(vg, T("SONGS IN THE ALBUM"), 0, "Saira", 458, 136, 15, c::accent(), 4, 320);
    const int n = int(m.albumRows.size());
    if (n == 0) {
        tracked(vg, 458, 168, linked ? T("No songs yet.") : "-", 15, 0.5f, c::faint());
        return;
    }
    // Limits the first row for this draw without changing the stored scroll. With 10 songs a
    // scroll of 7 becomes 4, and with six or fewer it becomes 0.
    const int f = std::clamp(m.albumScroll, 0, std::max(0, n - 6));
    for (int i = 0; i < 6 && f + i < n; ++i) {
        const auto& r = m.albumRows[size_t(f + i)];
        const float y = 168 + 26.0f * float(i);
        plain(vg, 458, y, r.title, 16, r.own ? c::accent() : c::light(), 220);
        tracked(vg, 770, y, hoursMinutes(r.seconds).c_str(), 16, 1, c::amber(), 2);
    }
    if (n > 6) {
        // Counted from 1 for the reader: 10 songs with f at 4 give "5-10 / 10".
        const std::string range = std::to_string(f + 1) + "-" + std::to_string(std::min(f + 6, n)) + " / " + std::to_string(n);
        tracked(vg, 770, 316, range.c_str(), 11, 1, c::faint(), 2);
    }
    line(vg, 458, 334.5f, 770, 334.5f, nvgRGB(60, 63, 68), 1);
    tracked(vg, 458, 350, T("TOTAL"), 14, 3, c::labelGrey());
    tracked(vg, 770, 350, (hoursMinutes(m.albumTotal) + " h").c_str(), 18, 1, c::amber(), 2);
}

// Four rows, 40 high, from y 170. HitTest finds the row with the same numbers and takes x above
// 728 as the copy symbol, the rest as the file.
void DrawExportMenu(NVGcontext* vg, const OverlayModel& m) {
    nvgBeginPath(vg);
    // Larger than the menu by 20 on all sides to give the shadow room to fade. The shadow itself
    // sits 4 lower than the menu.
    nvgRect(vg, 450, 148, 352, 204);
    nvgFillPaint(vg, nvgBoxGradient(vg, 470, 172, 312, 164, 10, 18, nvgRGBA(0, 0, 0, 170), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 470, 168, 312, 164, 10);
    nvgFillColor(vg, c::menu());
    nvgFill(vg);
    nvgStrokeColor(vg, c::accent(150));
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
    const char* labels[4] = {T("PDF report"), "CSV", "Excel (.xlsx)", "Numbers (.xlsx)"};
    const char* notes[4] = {"for the client", "Excel, Numbers, Sheets", "with formulas", "opens in Numbers"};
    for (int i = 0; i < 4; ++i) {
        const float o = 170 + 40.0f * float(i);
        const bool fileHot = hot(m, OverlayHitKind::ExportFile, i), copyHot = hot(m, OverlayHitKind::ExportCopy, i);
        if (fileHot || copyHot) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 474, o + 2, 304, 36, 6);
            nvgFillColor(vg, c::rowHover());
            nvgFill(vg);
        }
        tracked(vg, 488, o + 19, labels[i], 17, 1, fileHot ? c::accent() : c::light());
        font(vg, 17);
        const float w = nvgTextBounds(vg, 0, 0, labels[i], nullptr, nullptr);
        // Puts the note behind the label: 488 plus the text width, plus 1 per byte for the letter
        // spacing of 1, plus a gap of 8. For "CSV" that is 496 + w + 3.
        tracked(vg, 496 + w + float(std::strlen(labels[i])), o + 20.5f, T(notes[i]), 13.5f, 0.4f, c::faint());
        if (copyHot) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 734, o + 6, 38, 28, 5);
            nvgFillColor(vg, nvgRGB(14, 60, 66));
            nvgFill(vg);
        }
        const NVGcolor ic = copyHot ? c::accent() : c::labelGrey();
        nvgStrokeWidth(vg, 1.6f);
        nvgStrokeColor(vg, ic);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 746, o + 13, 10, 11, 2);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 750, o + 17, 10, 11, 2);
        // The front sheet is filled so that the lines of the sheet behind it do not show through.
        nvgFillColor(vg, c::menu());
        nvgFill(vg);
        nvgStroke(vg);
        if (i < 3) line(vg, 482, o + 40.5f, 770, o + 40.5f, nvgRGB(46, 48, 52), 1);
    }
}

// Opens upwards: the list ends at y 303, just above its button at 309. Six rows of 26 start at
// 143, and the row number is the language choice itself, with the system's language as 0.
void DrawLanguageList(NVGcontext* vg, const OverlayModel& m) {
    nvgBeginPath(vg);
    nvgRect(vg, 192, 119, 220, 204);
    nvgFillPaint(vg, nvgBoxGradient(vg, 212, 143, 180, 164, 8, 18, nvgRGBA(0, 0, 0, 170), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 212, 139, 180, 164, 8);
    nvgFillColor(vg, c::menu());
    nvgFill(vg);
    nvgStrokeColor(vg, c::accent(150));
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
    const int choice = i18n::Choice();
    for (int i = 0; i < 6; ++i) {
        const float o = 143 + 26.0f * float(i);
        const bool h = hot(m, OverlayHitKind::LanguageItem, i);
        if (h) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 216, o + 1, 172, 24, 5);
            nvgFillColor(vg, c::rowHover());
            nvgFill(vg);
        }
        if (i == choice) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, 224, o + 13);
            nvgLineTo(vg, 228, o + 17);
            nvgLineTo(vg, 235, o + 8.5f);
            nvgStrokeColor(vg, c::accent());
            nvgStrokeWidth(vg, 1.8f);
            nvgStroke(vg);
        }
        plain(vg, 244, o + 13.5f, LanguageItemName(i), 16, i == choice ? c::accent() : h ? c::bright() : c::light(), 136);
        // Sets the system entry apart from the fixed languages.
        if (i == 0) line(vg, 222, o + 26.5f, 382, o + 26.5f, nvgRGB(46, 48, 52), 1);
    }
}

// Draws from back to front: panel, tab titles, content of the tab, then an open menu. The tab
// positions have to be measured on the way, since they depend on the language and HitTest needs
// them afterwards.
void DrawOverlay(NVGcontext* vg, const OverlayModel& m) {
    InsetPanel(vg, olayout::kOverlay);
    static const char* const kTabs[4] = {"SETTINGS", "WORK LOG", "TEAM", "ALBUM"};
    float size = 15.5f, tracking = 3, w[4], sum = 0;
    auto measure = [&] {
        font(vg, size);
        sum = 0;
        // Stores the width of the title in w[i] and adds it to the sum in one go.
        for (int i = 0; i < 4; ++i) sum += w[i] = TrackedWidth(vg, T(kTabs[i]), tracking);
    };
    measure();
    // Three gaps of 28 make 84, so the titles may take 516 of the 600. A sum of 645 gives the
    // factor 0.8 and with it size 12.4 and spacing 2.4.
    if (84 + sum > 600) {
        const float s = 516 / sum;
        size *= s;
        tracking *= s;
        measure();
        // Text widths need not shrink exactly in step with the font size, so a second pass
        // corrects what is left.
        if (84 + sum > 600) {
            const float s2 = 516 / sum;
            size *= s2;
            tracking *= s2;
        }
    }
    TabStrip& strip = Tabs();
    strip.fontSize = size;
    strip.tracking = tracking;
    for (int i = 0; i < 4; ++i) {
        strip.x[i] = i == 0 ? 66 : strip.x[i - 1] + w[i - 1] + 28;
        // HitTest starts 8 before the title and ends 14 after it. With 28 between the titles, 6
        // remain that belong to neither tab.
        strip.hitWidth[i] = w[i] + 14;
    }
    for (int i = 0; i < 4; ++i) {
        const bool active = m.tab == i;
        tracked(vg, strip.x[i], 99, T(kTabs[i]), size, tracking,
                active ? c::accent() : hot(m, OverlayHitKind::Tab, i) ? c::light() : c::dim());
        if (active) {
            nvgBeginPath(vg);
            nvgRect(vg, strip.x[i], 111, w[i], 2);
            nvgFillColor(vg, c::accent());
            nvgFill(vg);
        }
    }
    line(vg, 56, 113.5f, 786, 113.5f, nvgRGB(40, 42, 46), 1);
    SmallButton(vg, kClose, T("CLOSE"), hot(m, OverlayHitKind::Close), true, true);
    switch (m.tab) {
        case 0: DrawSettingsTab(vg, m); break;
        case 1: DrawLogTab(vg, m); break;
        case 2: DrawTeamTab(vg, m); break;
        // Any number outside 0 to 2 lands on the album tab, and HitTest does the same, so picture
        // and clicks agree.
        default: DrawAlbumTab(vg, m); break;
    }
    // Menus come last so that they cover the tab's content.
    if (m.exportOpen) DrawExportMenu(vg, m);
    if (m.languageOpen && m.tab == 0) DrawLanguageList(vg, m);
}

// The counterpart of the drawing functions: it turns a point into a kind, a row and a column,
// using the same coordinates. It changes nothing, so hovering and clicking can both use it. An
// empty result means that nothing was hit.
OverlayHit HitTest(const OverlayModel& m, float x, float y) {
    auto hit = [](OverlayHitKind k, int index = -1, int column = -1) { return OverlayHit{k, index, column}; };
    // An open menu takes the whole overlay: points outside it hit nothing, so a click that closes
    // the menu cannot also press something underneath.
    if (m.languageOpen) {
        if (in(x, 212, 392) && in(y, 139, 303)) {
            const int i = int((y - 143) / 26);
            // The conversion to int rounds towards zero, so y 140 would count as row 0 without the
            // lower check. At the bottom, y 300 gives 6 and is turned down.
            if (y >= 143 && i <= 5) return hit(OverlayHitKind::LanguageItem, i);
        }
        return {};
    }
    if (m.exportOpen) {
        if (in(x, 470, 782) && in(y, 168, 332)) {
            const int r = int((y - 170) / 40);
            // As in the language list, the lower check is needed because y 168 also converts to
            // row 0; y 331 gives row 4 and is turned down.
            if (y >= 170 && r <= 3) return hit(x > 728 ? OverlayHitKind::ExportCopy : OverlayHitKind::ExportFile, r);
            return {};
        }
        // The button still reports a hit under its open menu. Clicking it then just closes the
        // menu, because OnMouseDown handles an open menu first.
        if (in(x, 654, 782) && in(y, 340, 368)) return hit(OverlayHitKind::ExportButton);
        return {};
    }
    if (in(x, 690, 786) && in(y, 86, 112)) return hit(OverlayHitKind::Close);
    if (in(y, 85, 113)) {
        const TabStrip& s = Tabs();
        for (int i = 0; i < 4; ++i)
            if (in(x, s.x[i] - 8, s.x[i] + s.hitWidth[i])) return hit(OverlayHitKind::Tab, i);
    }
    auto box = [&](const Rect& r) { return in(x, r.x, r.x + r.w) && in(y, r.y, r.y + r.h); };
    switch (m.tab) {
        case 0:
            if (in(x, 212, 392) && in(y, 309, 335)) return hit(OverlayHitKind::LanguageButton);
            // Tested before the whole box, which would otherwise report the "x" as choosing a
            // logo.
            if (!m.logoName.empty() && x > 748 && x < 774 && in(y, 213, 239)) return hit(OverlayHitKind::LogoRemove);
            if (box(kLogoButton)) return hit(OverlayHitKind::LogoChoose);
            return {};
        case 1: {
            if (box(kAddEntry)) return hit(OverlayHitKind::AddEntry);
            if (box(kShowDeleted)) return hit(OverlayHitKind::ShowDeleted);
            if (box(kExport)) return hit(OverlayHitKind::ExportButton);
            if (in(y, 146, 328) && in(x, 56, 786)) {
                // From a place on screen to an entry: y 200 is 54 below the top, which is place 2,
                // and with a scroll of 3 this is entry 5.
                const int row = int((y - 146) / 26) + m.logScroll;
                if (row < 0 || row >= int(m.rows.size())) return {};
                if (x >= 750) return hit(OverlayHitKind::LogDelete, row);
                // The upper column borders, tested from left to right, so x 300 fails 164 and 270
                // and gives column 2, the start time.
                const int col = x < 164 ? 0 : x < 270 ? 1 : x < 334 ? 2 : x < 396 ? 3 : x < 476 ? 4 : 5;
                return hit(OverlayHitKind::LogCell, row, col);
            }
            return {};
        }
        case 2:
            if (in(x, 200, 400) && in(y, 150, 180)) return hit(OverlayHitKind::UserName);
            if (box(kTeamCreate)) return hit(OverlayHitKind::TeamCreate);
            if (box(kTeamJoin)) return hit(OverlayHitKind::TeamJoin);
            // Without a linked file the button is drawn as disabled and must not react.
            if (!m.teamLabel.empty() && box(kTeamUnlink)) return hit(OverlayHitKind::TeamUnlink);
            return {};
        default:
            if (!m.albumName.empty()) {
                if (in(x, 71, 401) && in(y, 232, 262)) return hit(OverlayHitKind::AlbumTitle);
                if (box(kAlbumOpen)) return hit(OverlayHitKind::AlbumOpen);
                if (box(kAlbumCsv)) return hit(OverlayHitKind::AlbumCsv);
                if (box(kAlbumUnlink)) return hit(OverlayHitKind::AlbumUnlink);
                return {};
            }
            if (box(kAlbumNew)) return hit(OverlayHitKind::AlbumNew);
            if (box(kAlbumPick)) return hit(OverlayHitKind::AlbumChoose);
            // The button is drawn just when there is a last album, so the area counts under the
            // same condition.
            if (!m.lastAlbumName.empty() && in(x, 66, 400) && in(y, 304, 332)) return hit(OverlayHitKind::AlbumAddLast);
            return {};
    }
}

}  // namespace horvel::ui

namespace horvel {

using namespace iplug::igraphics;
using ui::OverlayHitKind;

// The host is held by reference and has to outlive the control; LayoutEditor passes the plug-in
// itself. The style is for the text entry boxes, white on the dark grey of the menus.
OverlayControl::OverlayControl(const IRECT& bounds, OverlayHost& host)
    : IControl(bounds),
      mHost(host),
      mStyle(17, COLOR_WHITE, "Saira", EAlign::Near, EVAlign::Middle, 0, IColor(255, 30, 32, 36), COLOR_WHITE) {}

// Combines the data of the last draw with the current view state. A menu opened or a tab changed
// since then already counts for the hit test, while the rows remain those the user sees. The hover
// fields are left as drawn, since HitTest does not read them.
ui::OverlayModel OverlayControl::Composite() const {
    ui::OverlayModel m = mDrawn;
    m.tab = mState.tab;
    m.logScroll = mState.logScroll;
    m.showDeleted = mState.showDeleted;
    m.exportOpen = mState.exportOpen;
    m.albumScroll = mState.albumScroll;
    m.languageOpen = mState.languageOpen;
    return m;
}

void OverlayControl::Draw(IGraphics& g) {
    ui::OverlayModel m = mState;
    mHost.FillOverlayModel(m);
    const int n = int(m.rows.size());
    // Writes the limited value back, because the wheel handler stops at 0 but not at the end of
    // the log, and the list may have become shorter since. With 10 rows the highest scroll is 3.
    m.logScroll = mState.logScroll = std::clamp(mState.logScroll, 0, std::max(0, n - 7));
    // Keeps the rows as drawn, so that an index from a later click leads to the entry that was
    // visible at that place.
    mRows = m.rows;
    mDrawn = m;
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    // Font, colours and line settings changed by the overlay must not carry over to controls drawn
    // afterwards.
    nvgSave(vg);
    ui::DrawOverlay(vg, m);
    nvgRestore(vg);
}

// Places a text entry box over the clicked field. For a log cell the index must lie inside mRows;
// OnMouseDown checks that before calling. The result comes back through OnTextEntryCompletion with
// the number given here.
void OverlayControl::OpenEditor(const ui::OverlayHit& hit) {
    IGraphics* g = GetUI();
    if (!g) return;
    if (hit.kind == OverlayHitKind::LogCell) {
        const LogEntry& e = mRows[size_t(hit.index)];
        // The id is remembered and not the row, as rows can move or vanish while the user is
        // typing.
        mEditId = e.id;
        const int c = hit.column;
        const float left = ui::olayout::kColX[c] - 4;
        // The reverse of the row calculation in HitTest: entry 5 at a scroll of 3 is place 2, so
        // the box starts at 146 + 52 + 2 = 200.
        const float top = 146 + float(hit.index - mState.logScroll) * 26 + 2;
        const float right = c == 1 ? 266 : c == 5 ? 742 : left + 62;
        const std::string text = c == 1 ? e.person : c == 2 ? WorkLog::LocalTime(e.start) : c == 3 ? WorkLog::LocalTime(e.end) : e.comment;
        // Adding 100 to the column keeps log cells apart from 1 and 2, which stand for the user
        // name and the song title.
        g->CreateTextEntry(*this, mStyle, IRECT(left, top, right, top + 22), text.c_str(), 100 + c);
        return;
    }
    // A fresh model: the current name or title, even when the last draw showed an older one.
    ui::OverlayModel fresh = mState;
    mHost.FillOverlayModel(fresh);
    IText style = mStyle;
    // The size at which the tabs draw these two fields, so the text does not jump when editing
    // starts.
    style.mSize = 16;
    if (hit.kind == OverlayHitKind::UserName)
        g->CreateTextEntry(*this, style, IRECT(204, 153, 396, 177), fresh.userName.c_str(), 1);
    else
        g->CreateTextEntry(*this, style, IRECT(75, 235, 397, 259), fresh.albumSongTitle.c_str(), 2);
}

void OverlayControl::OnMouseDown(float x, float y, const IMouseMod&) {
    // Worked out before any state changes, since an open menu decides what can be hit.
    const ui::OverlayHit hit = ui::HitTest(Composite(), x, y);
    if (mState.languageOpen) {
        // Any click closes the list, and one on an entry also sets the language. The host is told
        // in both cases, to match the call made on opening.
        mState.languageOpen = false;
        if (hit.kind == OverlayHitKind::LanguageItem) mHost.SetLanguage(hit.index);
        mHost.LanguageMenuShown(false);
    } else if (mState.exportOpen) {
        // A click outside the rows just closes the menu. On a row the index tells the format, and
        // the flag tells a copy from a file.
        mState.exportOpen = false;
        if (hit.kind == OverlayHitKind::ExportFile || hit.kind == OverlayHitKind::ExportCopy)
            mHost.ExportReport(hit.index, hit.kind == OverlayHitKind::ExportCopy);
    } else {
        switch (hit.kind) {
            case OverlayHitKind::Tab:
                mState.tab = hit.index;
                mHost.OverlayTabChanged(hit.index);
                break;
            case OverlayHitKind::Close: mHost.CloseOverlay(); break;
            case OverlayHitKind::LogCell:
                // The index is checked against mRows because OpenEditor reads from it directly.
                // Date and duration, columns 0 and 4, cannot be edited here.
                if (hit.index < int(mRows.size()) &&
                    (hit.column == 1 || hit.column == 2 || hit.column == 3 || hit.column == 5))
                    OpenEditor(hit);
                break;
            case OverlayHitKind::LogDelete:
                if (hit.index < int(mRows.size())) mHost.ToggleLogEntryDeleted(mRows[size_t(hit.index)].id);
                break;
            case OverlayHitKind::AddEntry:
                mHost.AddLogEntry();
                // Goes back to the top of the log after adding an entry.
                mState.logScroll = 0;
                break;
            // The rows are not filtered here: the next Draw asks the host for a list that fits the
            // new setting and corrects the scroll position.
            case OverlayHitKind::ShowDeleted: mState.showDeleted = !mState.showDeleted; break;
            case OverlayHitKind::ExportButton: mState.exportOpen = true; break;
            case OverlayHitKind::UserName:
            case OverlayHitKind::AlbumTitle: OpenEditor(hit); break;
            case OverlayHitKind::TeamCreate: mHost.TeamCreate(); break;
            case OverlayHitKind::TeamJoin: mHost.TeamJoin(); break;
            case OverlayHitKind::TeamUnlink: mHost.TeamUnlink(); break;
            case OverlayHitKind::LogoChoose: mHost.ChooseLogo(); break;
            case OverlayHitKind::LogoRemove: mHost.RemoveLogo(); break;
            case OverlayHitKind::LanguageButton:
                mState.languageOpen = true;
                mHost.LanguageMenuShown(true);
                break;
            case OverlayHitKind::AlbumNew: mHost.AlbumNew(); break;
            case OverlayHitKind::AlbumChoose: mHost.AlbumChoose(); break;
            case OverlayHitKind::AlbumAddLast: mHost.AlbumAddLast(); break;
            case OverlayHitKind::AlbumOpen: mHost.AlbumOpen(); break;
            case OverlayHitKind::AlbumCsv: mHost.AlbumCsv(); break;
            case OverlayHitKind::AlbumUnlink: mHost.AlbumUnlink(); break;
            default: break;
        }
    }
    // Redraws after each click, even one that hit nothing. The argument false means that no
    // control action is triggered.
    SetDirty(false);
}

// Just the direction of the wheel counts, so each event moves by one row however large d is. Tabs
// without a list leave early and are not redrawn.
void OverlayControl::OnMouseWheel(float, float, const IMouseMod&, float d) {
    const int step = d > 0 ? -1 : 1;
    if (mState.tab == 3) {
        const int n = int(mDrawn.albumRows.size());
        // Limited at both ends here, because Draw does not correct the album scroll as it does
        // that of the log.
        mState.albumScroll = std::clamp(mState.albumScroll + step, 0, std::max(0, n - 6));
    } else if (mState.tab == 1 && !mState.exportOpen) {
        // Just the lower end is limited; Draw cuts off the excess once it knows the current number
        // of rows.
        mState.logScroll = std::max(0, mState.logScroll + step);
    } else {
        return;
    }
    SetDirty(false);
}

void OverlayControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    const ui::OverlayHit hit = ui::HitTest(Composite(), x, y);
    // The mouse reports many positions within one field, so a redraw is requested just when the
    // field, row or column changes.
    if (int32_t(hit.kind) != mState.hoverKind || hit.index != mState.hoverIndex || hit.column != mState.hoverColumn) {
        mState.hoverKind = int32_t(hit.kind);
        mState.hoverIndex = hit.index;
        mState.hoverColumn = hit.column;
        SetDirty(false);
    }
    IControl::OnMouseOver(x, y, mod);
}

// Clears the highlight. The column may keep its old value, as it has a meaning only together with
// a log cell.
void OverlayControl::OnMouseOut() {
    mState.hoverKind = 0;
    mState.hoverIndex = -1;
    SetDirty(false);
    IControl::OnMouseOut();
}

// Sends the text to the place it was opened for: 2 is the song title, 1 the user name, and from
// 100 on a log column, so 105 is column 5, the comment. A null text changes nothing, and a log
// edit needs the id stored by OpenEditor.
void OverlayControl::OnTextEntryCompletion(const char* str, int valIdx) {
    if (!str) return;
    if (valIdx == 2) mHost.SetAlbumSongTitle(str);
    else if (valIdx == 1) mHost.SetUserName(str);
    else if (valIdx >= 100 && !mEditId.empty()) mHost.EditLogEntry(mEditId, valIdx - 100, str);
    SetDirty(false);
}

}  // namespace horvel

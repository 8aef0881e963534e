// Drawing, hit test and input of the overlay.
#include "overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls.h"
#include "horvel/i18n.h"
#include "igraphics/IGraphics.h"

namespace horvel::ui {

using i18n::T;

namespace {

namespace c {
inline NVGcolor accent(unsigned char a = 255) { return nvgRGBA(62, 232, 242, a); }
inline NVGcolor amber() { return nvgRGB(255, 183, 74); }
inline NVGcolor light() { return nvgRGB(214, 216, 220); }
inline NVGcolor dim() { return nvgRGB(140, 143, 149); }
inline NVGcolor faint() { return nvgRGB(88, 91, 97); }
inline NVGcolor bright() { return nvgRGB(240, 241, 243); }
inline NVGcolor red() { return nvgRGB(255, 120, 100); }
inline NVGcolor field() { return nvgRGB(24, 26, 29); }
inline NVGcolor menu() { return nvgRGB(30, 32, 36); }
inline NVGcolor rowHover() { return nvgRGB(44, 46, 50); }
}  // namespace c

constexpr Rect kClose{690, 86, 96, 26};
constexpr Rect kLogoButton{640, 213, 134, 26};
constexpr Rect kAddEntry{60, 340, 128, 28};
constexpr Rect kShowDeleted{196, 340, 150, 28};
constexpr Rect kExport{654, 340, 128, 28};
constexpr Rect kTeamCreate{66, 268, 108, 28};
constexpr Rect kTeamJoin{182, 268, 108, 28};
constexpr Rect kTeamUnlink{298, 268, 102, 28};
constexpr Rect kAlbumNew{66, 268, 108, 28};
constexpr Rect kAlbumPick{182, 268, 108, 28};
constexpr Rect kAlbumLast{66, 304, 334, 28};
constexpr Rect kAlbumOpen{66, 280, 108, 28};
constexpr Rect kAlbumCsv{182, 280, 108, 28};
constexpr Rect kAlbumUnlink{298, 280, 102, 28};
constexpr float kColX[6] = {66, 168, 300, 372, 444, 530};
constexpr float kRowTop = 150, kRowH = 24;
constexpr int kVisibleRows = 7;

struct Ctx {
    NVGcontext* vg;
    const OverlayModel& m;
    HitList& hits;
    bool hot(OverlayHitKind k, int index = -1) const {
        return m.hoverKind == int32_t(k) && (index < 0 || m.hoverIndex == index);
    }
    void add(const Rect& r, OverlayHitKind k, int index = -1, int column = -1) {
        hits.push_back({r, {k, index, column}});
    }
};

void text(NVGcontext* vg, float x, float y, const std::string& s, float size, NVGcolor col, int align = 0,
          float tracking = 0) {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, size);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, col);
    DrawTracked(vg, x, y, s.c_str(), tracking, align);
}

}  // namespace

// The text, or a shortened form ending in "..." that fits at the current font.
std::string FitString(NVGcontext* vg, const std::string& s, float maxWidth) {
    if (TrackedWidth(vg, s.c_str(), 0) <= maxWidth) return s;
    std::string cut = s;
    while (!cut.empty()) {
        size_t n = cut.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
        cut.resize(n);
        const std::string dots = cut + "...";
        if (TrackedWidth(vg, dots.c_str(), 0) <= maxWidth) return dots;
    }
    return "";
}

namespace {

void SmallButton(Ctx& x, const Rect& r, const char* label, bool hot, bool accent, bool enabled) {
    NVGcontext* vg = x.vg;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, hot && enabled ? c::rowHover() : c::menu());
    nvgFill(vg);
    nvgStrokeWidth(vg, 1);
    nvgStrokeColor(vg, enabled && (hot || accent) ? c::accent(hot ? 255 : 150) : nvgRGB(64, 67, 72));
    nvgStroke(vg);
    LabelFit(vg, T(label), 1, "Saira", r.x + r.w / 2, r.y + r.h / 2 + 0.5f, 13.5f,
             !enabled ? c::faint() : hot || accent ? c::accent() : c::light(), 2, r.w - 12);
}

void field(Ctx& x, const Rect& r, const std::string& value, const char* placeholder, bool hot) {
    NVGcontext* vg = x.vg;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 5);
    nvgFillColor(vg, c::field());
    nvgFill(vg);
    nvgStrokeWidth(vg, 1);
    nvgStrokeColor(vg, hot ? c::accent(200) : nvgRGB(52, 54, 59));
    nvgStroke(vg);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 16);
    const std::string shown = FitString(vg, value.empty() ? std::string(T(placeholder)) : value, r.w - 16);
    text(vg, r.x + 8, r.y + r.h / 2, shown, 16, value.empty() ? c::faint() : c::light());
}

void TrashIcon(NVGcontext* vg, float cx, float cy, NVGcolor col) {
    nvgStrokeColor(vg, col);
    nvgStrokeWidth(vg, 1.4f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 6, cy - 4.5f);
    nvgLineTo(vg, cx + 6, cy - 4.5f);
    nvgMoveTo(vg, cx - 2, cy - 4.5f);
    nvgLineTo(vg, cx - 2, cy - 6.5f);
    nvgLineTo(vg, cx + 2, cy - 6.5f);
    nvgLineTo(vg, cx + 2, cy - 4.5f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 3);
    nvgLineTo(vg, cx - 3.5f, cy + 6);
    nvgLineTo(vg, cx + 3.5f, cy + 6);
    nvgLineTo(vg, cx + 4.5f, cy - 3);
    nvgStroke(vg);
}

void drawSettings(Ctx& x) {
    NVGcontext* vg = x.vg;
    const OverlayModel& m = x.m;
    text(vg, 66, 132, T("TRACKING"), 14, c::accent(), 0, 3);
    text(vg, 512, 132, T("BILLING"), 14, c::accent(), 0, 3);
    const std::pair<float, const char*> left[] = {{162, "Count while transport runs"},
                                                  {194, "Count while audio is present"},
                                                  {226, "Auto-pause after (min)"},
                                                  {258, "Project name from DAW"},
                                                  {290, "Date format"},
                                                  {322, "Language"}};
    for (auto [y, key] : left) text(vg, 66, y, T(key), 15, c::light());
    const std::pair<float, const char*> right[] = {{162, "Hourly rate"},  {194, "Currency"},      {226, "Logo for PDF"},
                                                   {258, "Project time"}, {300, "Countdown mode"}};
    for (auto [y, key] : right) text(vg, 512, y, T(key), 15, c::light());

    // Logo field: the file name with its remove mark, or the choose button.
    if (m.logoName.empty()) {
        SmallButton(x, kLogoButton, "CHOOSE ...", x.hot(OverlayHitKind::LogoChoose), false, true);
        x.add(kLogoButton, OverlayHitKind::LogoChoose);
    } else {
        const Rect name{kLogoButton.x, kLogoButton.y, kLogoButton.w - 24, kLogoButton.h};
        field(x, {kLogoButton.x, kLogoButton.y, kLogoButton.w, kLogoButton.h}, m.logoName, "", x.hot(OverlayHitKind::LogoChoose));
        x.add(name, OverlayHitKind::LogoChoose);
        const Rect remove{kLogoButton.x + kLogoButton.w - 24, kLogoButton.y, 24, kLogoButton.h};
        text(vg, remove.x + 12, remove.y + 13, "×", 18, x.hot(OverlayHitKind::LogoRemove) ? c::red() : c::dim(), 1);
        x.add(remove, OverlayHitKind::LogoRemove);
    }

    // Language dropdown.
    const Rect lang{212, 309, 180, 26};
    const int choice = i18n::Choice();
    field(x, lang, LanguageItemName(choice), "", x.hot(OverlayHitKind::LanguageButton));
    // The dropdown's chevron.
    nvgBeginPath(vg);
    nvgMoveTo(vg, lang.x + lang.w - 19, lang.y + 11);
    nvgLineTo(vg, lang.x + lang.w - 15, lang.y + 15);
    nvgLineTo(vg, lang.x + lang.w - 11, lang.y + 11);
    nvgStrokeColor(vg, c::dim());
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    x.add(lang, OverlayHitKind::LanguageButton);

    // Hints under the columns.
    std::string hint = m.countingOff ? T("Transport and audio both off: the timer counts continuously while running.")
                       : m.moneyBudgetWithoutRate ? T("A money budget needs an hourly rate: set the hourly rate above 0.")
                                                  : T("Click a value to type it. Countdown on: the big clock runs backwards from the budget.");
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12.5f);
    text(vg, 66, 364, FitString(vg, hint, 700), 12.5f, m.countingOff || m.moneyBudgetWithoutRate ? c::amber() : c::faint());
}

void drawLog(Ctx& x) {
    NVGcontext* vg = x.vg;
    const OverlayModel& m = x.m;
    static const char* const kHeads[6] = {"DATE", "PERSON", "START", "END", "DURATION", "COMMENT"};
    for (int i = 0; i < 6; ++i) text(vg, kColX[i], 132, T(kHeads[i]), 12, c::dim(), 0, 2.4f);
    if (m.rows.empty()) {
        text(vg, 66, 200, T("No entries yet. Work in your DAW or add an entry manually."), 15, c::faint());
    }
    const int first = std::clamp(m.logScroll, 0, std::max(0, int(m.rows.size()) - 1));
    for (int i = first; i < int(m.rows.size()) && i < first + kVisibleRows; ++i) {
        const LogEntry& e = m.rows[size_t(i)];
        const float y = kRowTop + float(i - first) * kRowH + kRowH / 2;
        const NVGcolor base = e.deleted ? c::faint() : c::light();
        const std::string cells[6] = {WorkLog::FormatDate(e.start, m.dateFormat),
                                      e.person.empty() ? std::string(T("(no name)")) : e.person,
                                      WorkLog::LocalTime(e.start),
                                      WorkLog::LocalTime(e.end),
                                      TimeText(std::max(0.0, e.end - e.start)),
                                      e.comment.empty() ? std::string(T("add comment ...")) : e.comment};
        const float widths[6] = {kColX[1] - kColX[0] - 8, kColX[2] - kColX[1] - 8, kColX[3] - kColX[2] - 8,
                                 kColX[4] - kColX[3] - 8, kColX[5] - kColX[4] - 8, 740 - kColX[5] - 30};
        for (int col = 0; col < 6; ++col) {
            const bool editable = !e.deleted && (col == 1 || col == 2 || col == 3 || col == 5);
            const bool hot = editable && x.hot(OverlayHitKind::LogCell, i) && m.hoverColumn == col;
            NVGcolor colr = hot ? c::accent() : col == 4 && !e.deleted ? c::amber() : base;
            if (col == 5 && e.comment.empty()) colr = hot ? c::accent() : c::faint();
            nvgFontFace(vg, "Saira");
            nvgFontSize(vg, 14.5f);
            text(vg, kColX[col], y, FitString(vg, cells[col], widths[col]), 14.5f, colr);
            x.add({kColX[col], y - kRowH / 2, widths[col] + 8, kRowH}, OverlayHitKind::LogCell, i, col);
        }
        const bool hotDel = x.hot(OverlayHitKind::LogDelete, i);
        TrashIcon(vg, 772, y, hotDel ? c::red() : e.deleted ? c::accent() : c::faint());
        x.add({760, y - kRowH / 2, 24, kRowH}, OverlayHitKind::LogDelete, i);
        if (e.deleted) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, kColX[0], y);
            nvgLineTo(vg, 750, y);
            nvgStrokeColor(vg, nvgRGBA(88, 91, 97, 160));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
    }
    text(vg, 560, 354, std::string(T("TOTAL")) + "  " + TimeText(m.projectTotal), 14, c::amber(), 2, 2);
    SmallButton(x, kAddEntry, "+ ADD ENTRY", x.hot(OverlayHitKind::AddEntry), true, true);
    x.add(kAddEntry, OverlayHitKind::AddEntry);
    SmallButton(x, kShowDeleted, m.showDeleted ? "HIDE DELETED" : "SHOW DELETED", x.hot(OverlayHitKind::ShowDeleted), false,
                true);
    x.add(kShowDeleted, OverlayHitKind::ShowDeleted);
    SmallButton(x, kExport, "EXPORT ...", x.hot(OverlayHitKind::ExportButton), true, true);
    x.add(kExport, OverlayHitKind::ExportButton);
}

void drawExportMenu(Ctx& x) {
    NVGcontext* vg = x.vg;
    static const char* const kNames[4][2] = {{"PDF report", "for the client"},
                                             {"CSV ...", "Excel, Numbers, Sheets"},
                                             {"Excel", "with formulas"},
                                             {"Numbers", "opens in Numbers"}};
    const Rect panel{494, 196, 288, 4 * 34 + 8};
    nvgBeginPath(vg);
    nvgRoundedRect(vg, panel.x, panel.y, panel.w, panel.h, 8);
    nvgFillColor(vg, c::menu());
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(64, 67, 72));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    x.add(panel, OverlayHitKind::None);
    for (int i = 0; i < 4; ++i) {
        const Rect row{panel.x + 4, panel.y + 4 + float(i) * 34, panel.w - 8, 34};
        const bool hot = x.hot(OverlayHitKind::ExportFile, i), hotCopy = x.hot(OverlayHitKind::ExportCopy, i);
        if (hot || hotCopy) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, row.x, row.y, row.w, row.h, 5);
            nvgFillColor(vg, c::rowHover());
            nvgFill(vg);
        }
        const char* name = i == 1 ? "CSV" : kNames[i][0];
        text(vg, row.x + 10, row.y + 12, i == 0 ? T(name) : name, 15, hot ? c::accent() : c::light());
        text(vg, row.x + 10, row.y + 26, T(kNames[i][1]), 11.5f, c::dim());
        x.add({row.x, row.y, row.w - 40, row.h}, OverlayHitKind::ExportFile, i);
        // Copy icon: two offset sheets.
        const float cx = row.x + row.w - 20, cy = row.y + row.h / 2;
        nvgStrokeColor(vg, hotCopy ? c::accent() : c::dim());
        nvgStrokeWidth(vg, 1.3f);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, cx - 6, cy - 3, 9, 11, 1.5f);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgMoveTo(vg, cx - 3, cy - 6);
        nvgLineTo(vg, cx + 6, cy - 6);
        nvgLineTo(vg, cx + 6, cy + 5);
        nvgStroke(vg);
        x.add({row.x + row.w - 40, row.y, 40, row.h}, OverlayHitKind::ExportCopy, i);
    }
}

void drawTeam(Ctx& x) {
    NVGcontext* vg = x.vg;
    const OverlayModel& m = x.m;
    text(vg, 66, 132, T("YOU"), 13, c::accent(), 0, 3);
    const Rect name{66, 146, 334, 28};
    field(x, name, m.userName, "Your name", x.hot(OverlayHitKind::UserName));
    x.add(name, OverlayHitKind::UserName);
    text(vg, 66, 196, T("TEAM FILE"), 13, c::accent(), 0, 3);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 15);
    if (m.teamLabel.empty()) {
        text(vg, 66, 218, T("Not linked - working alone"), 15, c::dim());
        text(vg, 66, 240, FitString(vg, T("Save the team file in a shared folder (Dropbox, iCloud Drive,"), 334), 12, c::faint());
        text(vg, 66, 254, FitString(vg, T("network drive). Everybody links the same file with JOIN."), 334), 12, c::faint());
    } else {
        text(vg, 66, 218, FitString(vg, m.teamLabel, 334), 15, c::bright());
        text(vg, 66, 240, FitString(vg, m.teamStatus, 334), 12.5f, c::dim());
        text(vg, 66, 254, T("Times are merged automatically every few seconds."), 12, c::faint());
    }
    SmallButton(x, kTeamCreate, "CREATE ...", x.hot(OverlayHitKind::TeamCreate), m.teamLabel.empty(), true);
    x.add(kTeamCreate, OverlayHitKind::TeamCreate);
    SmallButton(x, kTeamJoin, "JOIN ...", x.hot(OverlayHitKind::TeamJoin), false, true);
    x.add(kTeamJoin, OverlayHitKind::TeamJoin);
    SmallButton(x, kTeamUnlink, "UNLINK", x.hot(OverlayHitKind::TeamUnlink), false, !m.teamLabel.empty());
    if (!m.teamLabel.empty()) x.add(kTeamUnlink, OverlayHitKind::TeamUnlink);

    text(vg, 440, 132, T("TIME PER PERSON"), 13, c::accent(), 0, 3);
    if (m.people.empty()) text(vg, 440, 160, T("No work logged yet."), 15, c::faint());
    float y = 160;
    for (const auto& [person, secs] : m.people) {
        if (y > 330) break;
        const bool own = person == m.userName;
        nvgFontFace(vg, "Saira");
        nvgFontSize(vg, 15);
        text(vg, 440, y, FitString(vg, person.empty() ? std::string(T("(no name)")) : person, 220), 15,
             own ? c::accent() : c::light());
        text(vg, 770, y, TimeText(secs), 15, c::amber(), 2, 1);
        y += 24;
    }
}

void drawAlbum(Ctx& x) {
    NVGcontext* vg = x.vg;
    const OverlayModel& m = x.m;
    text(vg, 66, 132, T("ALBUM"), 13, c::accent(), 0, 3);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 13);
    if (m.albumName.empty()) {
        text(vg, 66, 158, T("This song is not in an album yet."), 16, c::light());
        const char* lines[] = {"Collect the songs of an album: every song adds its working time",
                               "to one Excel table in a shared folder (iCloud Drive, Dropbox),",
                               "with the total of the whole album and the work log of all songs."};
        float y = 186;
        for (const char* l : lines) {
            text(vg, 66, y, FitString(vg, T(l), 700), 13, c::dim());
            y += 18;
        }
        text(vg, 66, 246, FitString(vg, T("e.g. \"Artist - Album.xlsx\" in iCloud Drive or Dropbox."), 700), 12.5f, c::faint());
        SmallButton(x, kAlbumNew, "NEW ...", x.hot(OverlayHitKind::AlbumNew), true, true);
        x.add(kAlbumNew, OverlayHitKind::AlbumNew);
        SmallButton(x, kAlbumPick, "CHOOSE ...", x.hot(OverlayHitKind::AlbumChoose), false, true);
        x.add(kAlbumPick, OverlayHitKind::AlbumChoose);
        if (!m.lastAlbumName.empty()) {
            const std::string label = std::string(T("ADD TO")) + " " + m.lastAlbumName;
            SmallButton(x, kAlbumLast, label.c_str(), x.hot(OverlayHitKind::AlbumAddLast), false, true);
            x.add(kAlbumLast, OverlayHitKind::AlbumAddLast);
        }
        return;
    }
    nvgFontSize(vg, 18);
    text(vg, 66, 156, FitString(vg, m.albumName, 334), 18, c::bright());
    text(vg, 66, 178, m.albumFolder, 12.5f, c::dim());
    text(vg, 66, 206, T("SONG TITLE IN THE ALBUM"), 12, c::dim(), 0, 2.4f);
    const Rect title{66, 218, 334, 28};
    field(x, title, m.albumSongTitle, "Song", x.hot(OverlayHitKind::AlbumTitle));
    x.add(title, OverlayHitKind::AlbumTitle);
    text(vg, 66, 262, FitString(vg, m.albumMessage, 334), 12, c::faint());
    SmallButton(x, kAlbumOpen, "OPEN", x.hot(OverlayHitKind::AlbumOpen), true, true);
    x.add(kAlbumOpen, OverlayHitKind::AlbumOpen);
    SmallButton(x, kAlbumCsv, "CSV ...", x.hot(OverlayHitKind::AlbumCsv), false, true);
    x.add(kAlbumCsv, OverlayHitKind::AlbumCsv);
    SmallButton(x, kAlbumUnlink, "UNLINK", x.hot(OverlayHitKind::AlbumUnlink), false, true);
    x.add(kAlbumUnlink, OverlayHitKind::AlbumUnlink);
    text(vg, 440, 132, T("SONGS IN THE ALBUM"), 13, c::accent(), 0, 3);
    if (m.albumRows.empty()) text(vg, 440, 160, T("No songs yet."), 15, c::faint());
    float y = 160;
    for (size_t i = size_t(std::max(0, m.albumScroll)); i < m.albumRows.size() && y < 320; ++i, y += 24) {
        const auto& r = m.albumRows[i];
        nvgFontSize(vg, 15);
        text(vg, 440, y, FitString(vg, r.title, 230), 15, r.own ? c::accent() : c::light());
        text(vg, 770, y, TimeText(r.seconds), 15, c::amber(), 2, 1);
    }
    text(vg, 770, 340, std::string(T("TOTAL")) + "  " + TimeText(m.albumTotal), 14, c::amber(), 2, 2);
}

void drawLanguageList(Ctx& x) {
    NVGcontext* vg = x.vg;
    const Rect panel{212, 150, 180, 6 * 26 + 8};
    nvgBeginPath(vg);
    nvgRoundedRect(vg, panel.x, panel.y, panel.w, panel.h, 8);
    nvgFillColor(vg, c::menu());
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(64, 67, 72));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    x.add(panel, OverlayHitKind::None);
    const int choice = i18n::Choice();
    for (int i = 0; i < 6; ++i) {
        const Rect row{panel.x + 4, panel.y + 4 + float(i) * 26, panel.w - 8, 26};
        const bool hot = x.hot(OverlayHitKind::LanguageItem, i);
        if (hot) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, row.x, row.y, row.w, row.h, 5);
            nvgFillColor(vg, c::rowHover());
            nvgFill(vg);
        }
        text(vg, row.x + 10, row.y + 13, LanguageItemName(i), 15, i == choice ? c::accent() : hot ? c::bright() : c::light());
        x.add(row, OverlayHitKind::LanguageItem, i);
    }
}

}  // namespace

std::string LanguageItemName(int choice) {
    if (choice >= 1 && choice <= 5) return i18n::kNativeNames[choice - 1];
    return T("System");
}

void DrawOverlay(NVGcontext* vg, const OverlayModel& m, HitList& hits) {
    hits.clear();
    Ctx x{vg, m, hits};
    InsetPanel(vg, olayout::kOverlay);
    x.add(olayout::kOverlay, OverlayHitKind::None);

    static const char* const kTabs[4] = {"SETTINGS", "WORK LOG", "TEAM", "ALBUM"};
    nvgFontFace(vg, "Saira");
    float size = 15.5f, tracking = 3;
    float w[4], sum = 0;
    auto measure = [&] {
        sum = 0;
        nvgFontSize(vg, size);
        for (int i = 0; i < 4; ++i) sum += w[i] = TrackedWidth(vg, T(kTabs[i]), tracking);
    };
    measure();
    if (84 + sum > 600) {
        const float s = 516 / sum;
        size *= s;
        tracking *= s;
        measure();
        if (84 + sum > 600) {
            const float s2 = 516 / sum;
            size *= s2;
            tracking *= s2;
        }
    }
    float tx = 66;
    for (int i = 0; i < 4; ++i) {
        const bool active = m.tab == i;
        const NVGcolor col = active ? c::accent() : x.hot(OverlayHitKind::Tab, i) ? c::light() : c::dim();
        nvgFontSize(vg, size);
        nvgFillColor(vg, col);
        DrawTracked(vg, tx, 99, T(kTabs[i]), tracking, 0);
        if (active) {
            nvgBeginPath(vg);
            nvgRect(vg, tx, 111, w[i], 2);
            nvgFillColor(vg, c::accent());
            nvgFill(vg);
        }
        x.add({tx - 7, 84, w[i] + 14, 30}, OverlayHitKind::Tab, i);
        tx += w[i] + 28;
    }
    nvgBeginPath(vg);
    nvgMoveTo(vg, 56, 113.5f);
    nvgLineTo(vg, 786, 113.5f);
    nvgStrokeColor(vg, nvgRGB(40, 42, 46));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    SmallButton(x, kClose, "CLOSE", x.hot(OverlayHitKind::Close), false, true);
    x.add(kClose, OverlayHitKind::Close);

    switch (m.tab) {
        case 1: drawLog(x); break;
        case 2: drawTeam(x); break;
        case 3: drawAlbum(x); break;
        default: drawSettings(x); break;
    }
    if (m.message) {
        nvgFontFace(vg, "Saira");
        nvgFontSize(vg, 13);
        const std::string msg = FitString(vg, T(m.message), 330);
        text(vg, m.tab == 0 ? 392 : 620, m.tab == 0 ? 364 : 354, msg, 13, m.tab == 0 ? c::amber() : c::accent(), 2, 1.5f);
    }
    if (m.tab == 1 && m.exportOpen) drawExportMenu(x);
    if (m.tab == 0 && m.languageOpen) drawLanguageList(x);
}

OverlayHit HitTest(const HitList& hits, float px, float py) {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const Rect& r = it->rect;
        if (px >= r.x && py >= r.y && px < r.x + r.w && py < r.y + r.h) return it->hit;
    }
    return {};
}

}  // namespace horvel::ui

namespace horvel {

using namespace iplug::igraphics;
using ui::OverlayHitKind;

OverlayControl::OverlayControl(const IRECT& bounds, OverlayHost& h) : IControl(bounds), host(h) {}

void OverlayControl::Draw(IGraphics& g) {
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    host.FillOverlayModel(model);
    nvgSave(vg);
    ui::DrawOverlay(vg, model, hits);
    nvgRestore(vg);
}

void OverlayControl::Edit(const ui::Rect& r, const std::string& text, int kind, const std::string& id, int field) {
    if (!GetUI()) return;
    entryKind = kind;
    entryId = id;
    entryField = field;
    const IText style(16, COLOR_WHITE, "Saira", EAlign::Near, EVAlign::Middle, 0, IColor(255, 30, 32, 36), COLOR_WHITE);
    GetUI()->CreateTextEntry(*this, style, ToIRECT(r), text.c_str());
}

void OverlayControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const ui::OverlayHit hit = ui::HitTest(hits, x, y);
    const bool wasExport = model.exportOpen, wasLanguage = model.languageOpen;
    model.exportOpen = false;
    if (model.languageOpen && hit.kind != OverlayHitKind::LanguageItem) {
        model.languageOpen = false;
        host.LanguageMenuShown(false);
    }
    switch (hit.kind) {
        case OverlayHitKind::Tab:
            model.tab = hit.index;
            host.OverlayTabChanged(hit.index);
            break;
        case OverlayHitKind::Close: host.CloseOverlay(); break;
        case OverlayHitKind::LogCell: {
            if (hit.index < 0 || hit.index >= int(model.rows.size())) break;
            const LogEntry& e = model.rows[size_t(hit.index)];
            if (e.deleted) break;
            const int col = hit.column;
            const float rowY = y - std::fmod(y - 150.0f, 24.0f);
            const float colX[6] = {66, 168, 300, 372, 444, 530};
            const float colR[6] = {160, 292, 364, 436, 522, 740};
            const ui::Rect cell{colX[col] - 4, rowY, colR[col] - colX[col] + 4, 24};
            if (col == 1) Edit(cell, e.person, 1, e.id, 1);
            else if (col == 2) Edit(cell, WorkLog::LocalTime(e.start), 1, e.id, 2);
            else if (col == 3) Edit(cell, WorkLog::LocalTime(e.end), 1, e.id, 3);
            else if (col == 5) Edit(cell, e.comment, 1, e.id, 5);
            break;
        }
        case OverlayHitKind::LogDelete:
            if (hit.index >= 0 && hit.index < int(model.rows.size())) host.ToggleLogEntryDeleted(model.rows[size_t(hit.index)].id);
            break;
        case OverlayHitKind::AddEntry: host.AddLogEntry(); break;
        case OverlayHitKind::ShowDeleted: model.showDeleted = !model.showDeleted; break;
        case OverlayHitKind::ExportButton: model.exportOpen = !wasExport; break;
        case OverlayHitKind::ExportFile: host.ExportReport(hit.index, false); break;
        case OverlayHitKind::ExportCopy: host.ExportReport(hit.index, true); break;
        case OverlayHitKind::UserName: Edit({66, 146, 334, 28}, model.userName, 2, "", 0); break;
        case OverlayHitKind::TeamCreate: host.TeamCreate(); break;
        case OverlayHitKind::TeamJoin: host.TeamJoin(); break;
        case OverlayHitKind::TeamUnlink: host.TeamUnlink(); break;
        case OverlayHitKind::LogoChoose: host.ChooseLogo(); break;
        case OverlayHitKind::LogoRemove: host.RemoveLogo(); break;
        case OverlayHitKind::LanguageButton:
            model.languageOpen = !wasLanguage;
            host.LanguageMenuShown(model.languageOpen);
            break;
        case OverlayHitKind::LanguageItem:
            model.languageOpen = false;
            host.SetLanguage(hit.index);
            host.LanguageMenuShown(false);
            break;
        case OverlayHitKind::AlbumNew: host.AlbumNew(); break;
        case OverlayHitKind::AlbumChoose: host.AlbumChoose(); break;
        case OverlayHitKind::AlbumAddLast: host.AlbumAddLast(); break;
        case OverlayHitKind::AlbumOpen: host.AlbumOpen(); break;
        case OverlayHitKind::AlbumCsv: host.AlbumCsv(); break;
        case OverlayHitKind::AlbumUnlink: host.AlbumUnlink(); break;
        case OverlayHitKind::AlbumTitle: Edit({66, 218, 334, 28}, model.albumSongTitle, 3, "", 0); break;
        case OverlayHitKind::None: break;
    }
    SetDirty(false);
}

void OverlayControl::OnMouseWheel(float, float, const IMouseMod&, float d) {
    if (model.tab == 1) model.logScroll = std::max(0, model.logScroll + (d > 0 ? -1 : 1));
    if (model.tab == 3) model.albumScroll = std::max(0, model.albumScroll + (d > 0 ? -1 : 1));
    SetDirty(false);
}

void OverlayControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    const ui::OverlayHit hit = ui::HitTest(hits, x, y);
    model.hoverKind = int32_t(hit.kind);
    model.hoverIndex = hit.index;
    model.hoverColumn = hit.column;
    IControl::OnMouseOver(x, y, mod);
    SetDirty(false);
}

void OverlayControl::OnMouseOut() {
    model.hoverKind = 0;
    model.hoverIndex = model.hoverColumn = -1;
    IControl::OnMouseOut();
    SetDirty(false);
}

void OverlayControl::OnTextEntryCompletion(const char* str, int) {
    if (!str) return;
    if (entryKind == 1) host.EditLogEntry(entryId, entryField, str);
    else if (entryKind == 2) host.SetUserName(str);
    else if (entryKind == 3) host.SetAlbumSongTitle(str);
    entryKind = 0;
    SetDirty(false);
}

}  // namespace horvel

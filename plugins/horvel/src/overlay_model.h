#pragma once
// The overlay's snapshot: filled fresh by the plug-in for every frame, drawn, and thrown
// away. View-state fields belong to the overlay control; the plug-in leaves them as given.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "horvel/worklog.h"

namespace horvel::ui {

enum class OverlayHitKind : int32_t {
    None = 0, Tab, Close, LogCell, LogDelete, AddEntry, ShowDeleted, ExportButton, ExportFile, ExportCopy,
    UserName, TeamCreate, TeamJoin, TeamUnlink, LogoChoose, LogoRemove, LanguageButton, LanguageItem,
    AlbumNew, AlbumChoose, AlbumAddLast, AlbumOpen, AlbumCsv, AlbumUnlink, AlbumTitle,
};

struct OverlayHit {
    OverlayHitKind kind = OverlayHitKind::None;
    int32_t index = -1;
    int32_t column = -1;
};

struct OverlayModel {
    struct AlbumRow {
        std::string title;
        double seconds = 0;
        bool own = false;
    };
    bool countdown = false;
    bool moneyBudgetWithoutRate = false;
    int32_t tab = 0;                  // view state: 0 settings, 1 work log, 2 team, 3 album
    std::vector<LogEntry> rows;       // newest first
    int32_t logScroll = 0;            // view state
    bool showDeleted = false;         // view state
    double projectTotal = 0;          // seconds
    std::string userName;
    std::string teamLabel;            // file name and folder; empty when not linked
    std::string teamStatus;
    std::vector<std::pair<std::string, double>> people;  // seconds per person, person order
    std::string albumName, albumFolder, albumMessage, albumSongTitle, lastAlbumName;
    std::vector<AlbumRow> albumRows;
    double albumTotal = 0;
    int32_t albumScroll = 0;          // view state
    std::string logoName;
    bool countingOff = false;
    int32_t dateFormat = 0;
    bool exportOpen = false;          // view state
    int32_t hoverKind = 0;            // view state, an OverlayHitKind
    int32_t hoverIndex = -1;          // view state
    int32_t hoverColumn = -1;         // view state
    const char* message = nullptr;    // English key of the status message, or none
    bool languageOpen = false;        // view state
};

}  // namespace horvel::ui

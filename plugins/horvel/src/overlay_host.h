#pragma once
// The commands of the overlay. The overlay never touches the plug-in's data: it calls
// these, on the main thread, and the plug-in answers with its status message.
#include <string>

namespace horvel {

namespace ui {
struct OverlayModel;
}

class OverlayHost {
public:
    virtual ~OverlayHost() = default;
    virtual void FillOverlayModel(ui::OverlayModel& model) = 0;
    virtual void OverlayTabChanged(int tab) = 0;
    virtual void CloseOverlay() = 0;
    // field: 1 person, 2 start, 3 end, 5 comment.
    virtual void EditLogEntry(const std::string& id, int field, const std::string& text) = 0;
    virtual void ToggleLogEntryDeleted(const std::string& id) = 0;
    virtual void AddLogEntry() = 0;
    virtual void SetUserName(const std::string& name) = 0;
    virtual void TeamCreate() = 0;
    virtual void TeamJoin() = 0;
    virtual void TeamUnlink() = 0;
    virtual void AlbumNew() = 0;
    virtual void AlbumChoose() = 0;
    virtual void AlbumAddLast() = 0;
    virtual void AlbumOpen() = 0;
    virtual void AlbumCsv() = 0;
    virtual void AlbumUnlink() = 0;
    virtual void SetAlbumSongTitle(const std::string& title) = 0;
    virtual void ChooseLogo() = 0;
    virtual void RemoveLogo() = 0;
    // format: 0 PDF, 1 CSV, 2 Excel, 3 Numbers.
    virtual void ExportReport(int format, bool toClipboard) = 0;
    // 0 follows the system, 1..5 English, German, Spanish, French, Italian.
    virtual void SetLanguage(int language) = 0;
    virtual void LanguageMenuShown(bool shown) = 0;
};

}  // namespace horvel

#pragma once
// What the plug-in calls of its album link and report writers. They are separate
// services behind these interfaces: the plug-in builds their inputs and shows their
// outcomes. MakeDefaultServices gives the real album link (horvel::album::Sync) and the
// real report writers; tests install fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "horvel/report.h"
#include "horvel/sync.h"
#include "horvel/worklog.h"

namespace horvel {

namespace exportfmt {
enum class Format { PDF, CSV, XLSX, Text, TSV };
// Everything a report is made from, copied at the moment of the export.
struct ReportInput {
    WorkLog log;
    double timeBeforeLog = 0;
    std::string projectName;
    double hourlyRate = 0;
    std::string currencyCode, currencySymbol;
    double created = 0;  // unix seconds
    std::string credit;
    bool semicolon = false;
    double budgetHours = 0;
    int dateFormat = 0;
    Image logo;
};
}  // namespace exportfmt

namespace album {
// One instance's album link. Every call takes the link's own mutex; the plug-in may hold
// its instance mutex while calling, never the other way round. Main thread, except
// SaveState and LoadState (the host's state threads).
class Link {
public:
    virtual ~Link() = default;
    // Full path of the linked table; empty when none.
    virtual std::string TablePath() const = 0;
    // 0 linked, 1 a table without album data, 2 nothing found, 3 cannot create there, 4 the
    // album data file cannot be read. replace: the user chose to replace the file at the path.
    virtual int Connect(const std::string& tablePath, bool create, double now, bool replace = false) = 0;
    virtual void Unlink() = 0;
    virtual void SetSongTitle(const std::string& title) = 0;
    virtual void Tick(double now, const SongInput& input) = 0;
    virtual std::string SaveState() const = 0;
    virtual void LoadState(const std::string& text) = 0;
    virtual std::string Csv(int dateFormat, bool semicolon) const = 0;
    virtual View GetView(const std::string& projectName, const std::string& lastAlbumPath) const = 0;
};
}  // namespace album

// Logo decoding, report rendering and the remembered album, as one service.
class Reports {
public:
    virtual ~Reports() = default;
    // False when the file cannot be read or decoded; the image is then empty.
    virtual bool LoadLogo(const std::string& path, exportfmt::Image& out) = 0;
    // The file or clipboard content; false when this format cannot be made.
    virtual bool Render(const exportfmt::ReportInput& input, exportfmt::Format format, std::string& out) = 0;
    // Path of the last linked album table from the user folder; "" when none.
    virtual std::string LoadLastAlbum(const std::string& userFolder) = 0;
    // Remembers the last linked album table in the user folder.
    virtual void SaveLastAlbum(const std::string& userFolder, const std::string& tablePath) = 0;
};

struct Services {
    std::function<std::unique_ptr<album::Link>()> makeAlbumLink;
    std::shared_ptr<Reports> reports;
};

Services MakeDefaultServices();
// The services new plug-in objects get; tests install fakes. Main thread.
void SetServices(Services services);
const Services& CurrentServices();

}  // namespace horvel

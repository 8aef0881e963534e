// The album link, the report service, and the process's current services.
#include "services.h"

#include <mutex>

#include "horvel/album.h"
#include "horvel/teamfile.h"
#include "kv/sys.h"

namespace horvel {

namespace {

// The album link of the plug-in: the album's own Sync under the service's names.
class SyncLink final : public album::Link {
public:
    std::string TablePath() const override { return sync_.TablePath(); }
    // The status code of the album's Link is handed back untranslated, so its meaning is defined
    // there and not here.
    int Connect(const std::string& path, bool create, double now, bool replace) override {
        return sync_.Link(path, create, now, replace);
    }
    void Unlink() override { sync_.Unlink(); }
    void SetSongTitle(const std::string& title) override { sync_.SetTitle(title); }
    void Tick(double now, const album::SongInput& input) override { sync_.Tick(now, input); }
    std::string SaveState() const override { return sync_.SaveState(); }
    void LoadState(const std::string& text) override { sync_.LoadState(text); }
    std::string Csv(int dateFormat, bool semicolon) const override { return sync_.Csv(dateFormat, semicolon); }
    album::View GetView(const std::string& projectName, const std::string& lastAlbumPath) const override {
        return sync_.GetView(projectName, lastAlbumPath);
    }

private:
    // Held by value, so the link's whole state lives and dies with this object, and two links
    // share nothing through it.
    album::Sync sync_;
};

// Has no fields, so one object can serve several holders at once.
class FileReports final : public Reports {
public:
    // The qualifier is needed: inside the class a plain LoadLogo finds this method, which hides
    // the namespace function.
    bool LoadLogo(const std::string& path, exportfmt::Image& out) override { return horvel::LoadLogo(path, out); }
    bool Render(const exportfmt::ReportInput& in, exportfmt::Format format, std::string& out) override {
        exportfmt::Report r = exportfmt::MakeReport(in.log, in.timeBeforeLog, in.projectName, in.hourlyRate,
                                                    in.currencyCode, in.currencySymbol, in.created, in.credit,
                                                    in.semicolon, in.budgetHours, in.dateFormat);
        // MakeReport doesn't take the logo, so it is set here, before the switch hands r to a
        // writer.
        r.logo = in.logo;
        switch (format) {
        // The writer's result replaces what out held; nothing is appended.
        case exportfmt::Format::PDF: out = exportfmt::ToPDF(r); break;
        case exportfmt::Format::CSV: out = exportfmt::ToCSV(r); break;
        case exportfmt::Format::XLSX: out = exportfmt::ToXLSX(r); break;
        case exportfmt::Format::Text: out = exportfmt::ToText(r); break;
        case exportfmt::Format::TSV: out = exportfmt::ToTSV(r); break;
        }
        return true;
    }
    std::string LoadLastAlbum(const std::string& userFolder) override { return album::LoadLastAlbum(userFolder); }
    void SaveLastAlbum(const std::string& userFolder, const std::string& tablePath) override {
        album::SaveLastAlbum(userFolder, tablePath);
    }
};

std::mutex gMutex;
// The defaults are built on the first call, whichever function makes it, so no other file's static
// initialisation order matters. If SetServices comes first, they are built and then overwritten.
Services& current() {
    static Services s = MakeDefaultServices();
    return s;
}

}  // namespace

Services MakeDefaultServices() {
    Services s;
    // A factory, so two calls give two independent links, while reports is a single object shared
    // by the copies of this Services.
    s.makeAlbumLink = [] { return std::make_unique<SyncLink>(); };
    s.reports = std::make_shared<FileReports>();
    return s;
}

void SetServices(Services services) {
    std::lock_guard lock(gMutex);
    current() = std::move(services);
}

// The reference is to the one static object, so a later SetServices changes what a kept reference
// shows.
const Services& CurrentServices() {
    std::lock_guard lock(gMutex);
    return current();
}

}  // namespace horvel

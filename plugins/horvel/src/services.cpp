// The placeholder album link, the report service, and the process's current services.
#include "services.h"

#include <filesystem>
#include <mutex>

#include "horvel/album.h"
#include "horvel/teamfile.h"
#include "kv/sys.h"

namespace horvel {

namespace {

// Links nothing; an album block read from a project is kept and written back unchanged,
// so saving a project in this build loses no album link made elsewhere.
class KeepingLink final : public album::Link {
public:
    std::string TablePath() const override { return ""; }
    int Connect(const std::string&, bool, double) override { return 2; }
    void Unlink() override {
        std::lock_guard lock(mutex_);
        block_.clear();
    }
    void SetSongTitle(const std::string&) override {}
    void Tick(double, const album::SongInput&) override {}
    std::string SaveState() const override {
        std::lock_guard lock(mutex_);
        return block_;
    }
    void LoadState(const std::string& text) override {
        std::lock_guard lock(mutex_);
        block_ = text.rfind("ALBUMLINK 1\n", 0) == 0 ? text : std::string();
    }
    std::string Csv(int, bool) const override { return ""; }
    album::View GetView(const std::string&, const std::string&) const override { return {}; }

private:
    mutable std::mutex mutex_;
    std::string block_;
};

class FileReports final : public Reports {
public:
    bool LoadLogo(const std::string& path, exportfmt::Image& out) override { return horvel::LoadLogo(path, out); }
    bool Render(const exportfmt::ReportInput& in, exportfmt::Format format, std::string& out) override {
        exportfmt::Report r = exportfmt::MakeReport(in.log, in.timeBeforeLog, in.projectName, in.hourlyRate,
                                                    in.currencyCode, in.currencySymbol, in.created, in.credit,
                                                    in.semicolon, in.budgetHours, in.dateFormat);
        r.logo = in.logo;
        switch (format) {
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
        if (userFolder.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(userFolder, ec);
        teamfile::WriteAtomic(kv::sys::joinPath(userFolder, "album.txt"), tablePath);
    }
};

std::mutex gMutex;
Services& current() {
    static Services s = MakeDefaultServices();
    return s;
}

}  // namespace

Services MakeDefaultServices() {
    Services s;
    s.makeAlbumLink = [] { return std::make_unique<KeepingLink>(); };
    s.reports = std::make_shared<FileReports>();
    return s;
}

void SetServices(Services services) {
    std::lock_guard lock(gMutex);
    current() = std::move(services);
}

const Services& CurrentServices() {
    std::lock_guard lock(gMutex);
    return current();
}

}  // namespace horvel

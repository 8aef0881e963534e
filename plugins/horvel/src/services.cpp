// The placeholder album link and report service, and the process's current services.
#include "services.h"

#include <filesystem>
#include <mutex>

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

class NoReports final : public Reports {
public:
    bool LoadLogo(const std::string&, exportfmt::Image& out) override {
        out = {};
        return false;
    }
    bool Render(const exportfmt::ReportInput&, exportfmt::Format, std::string& out) override {
        out.clear();
        return false;
    }
    // album.txt in the user folder: the path of the last linked table, trailing CR and LF removed.
    std::string LoadLastAlbum(const std::string& userFolder) override {
        if (userFolder.empty()) return "";
        std::string text;
        if (!teamfile::ReadWhole(kv::sys::joinPath(userFolder, "album.txt"), text)) return "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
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
    s.reports = std::make_shared<NoReports>();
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

#pragma once
// The plug-in object of KV Horvel: passes audio through, counts working time per project
// into its work log, shares the log through a team file, and keeps names, paths, flags and
// the album link in the project's state. One object per instance; instances of one process
// meet in SharedState, where only the first-constructed live one (the leader) books time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "horvel/i18n.h"
#include "horvel/title.h"
#include "horvel/worklog.h"
#include "iplug/IPlugVST3.h"
#include "overlay_host.h"
#include "overlay_model.h"
#include "services.h"

class Horvel;

namespace horvel {

inline constexpr int kNumParams = 12;
enum Param {
    kTimerRunning = 0,
    kCountOnTransport,
    kCountOnAudio,
    kHourlyRate,
    kCurrency,
    kIdlePause,
    kNameFromDaw,
    kTimeBudget,
    kDateFormat,
    kCountdown,
    kBudgetUnit,
    kMoneyBudget,
};
inline constexpr const char* kCurrencyCodes[4] = {"EUR", "USD", "GBP", "CHF"};
inline constexpr const char* kCurrencySymbols[4] = {"€", "$", "£", "CHF"};
inline constexpr int kEditorWidth = 840, kEditorHeight = 468, kMiniWidth = 330, kMiniHeight = 96;

// The counting options as one value.
struct ClockSettings {
    bool countOnTransport = true;
    bool countOnAudio = true;
    double idleSeconds = 300;  // whole minutes of "Idle pause", at least one
};
// 0 timer off, 1 waiting for activity (or not leading), 2 counting.
enum ClockState : int { kClockOff = 0, kClockWaiting = 1, kClockCounting = 2 };

// The process-wide meeting point of the instances.
struct SharedState {
    std::mutex mutex;                            // guards instances only
    std::vector<Horvel*> instances;              // construction order; element 0 leads
    std::atomic<int64_t> lastTransportMicros{-1};  // steady clock; -1 never
    std::atomic<int64_t> lastAudioMicros{-1};
    // Set by audio threads when a block ran with the transport playing or with audible
    // input; the next idle tick of any instance takes them and stamps the times above, so
    // no audio thread reads a clock.
    std::atomic<bool> transportSeen{false};
    std::atomic<bool> audioSeen{false};
};
SharedState& Shared();

// Audible means a peak strictly above this.
inline constexpr double kAudibleThreshold = 3e-4;

// What the display of the main view shows; filled by UpdateUI (see ui/display.h).
struct DisplayState {
    int state = kClockOff;
    bool leader = false;
    ClockSettings settings;
    int updates = 0;  // how many times the display was updated
};

}  // namespace horvel

class Horvel final : public iplug::IPlugVST3, public horvel::OverlayHost {
public:
    explicit Horvel(const iplug::InstanceInfo& info);
    ~Horvel() override;

    // ---- framework calls
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    void OnIdle() override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    bool OnHostRequestingSupportedViewConfiguration(int, int) override { return true; }
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;

    // ---- counting
    horvel::ClockSettings CurrentSettings() const;
    bool IsLeader() const;
    // Time before the log plus every non-deleted entry. Callers hold Mutex().
    double ProjectTotal() const;

    // ---- small operations of the editor and overlay (main thread)
    void ShowMessage(const char* key);
    const char* Message() const { return message_; }
    std::string GetProjectName() const;
    void ResetProjectTime();
    void SetShowEarnings(bool show);
    bool ShowEarnings() const { return showEarnings_; }
    void SetSettingsOpen(bool open);
    void SetMini(bool mini);
    bool Mini() const { return mini_; }
    bool OverlayOpen() const { return overlayOpen_; }
    int OverlayTab() const { return overlayTab_; }
    bool LanguageMenuOpen() const { return languageMenuShown_; }
    void UpdateGroups();
    void ApplyMiniLayout();
    void PollProjectName(double now);
    void SetCustomProjectName(const std::string& text);
    bool CustomName() const { return customName_; }
    void SyncTeam(double now);
    void SyncAlbum(double now);
    double BudgetSeconds() const;
    // replace: the user chose to replace the file at path in a dialog that asked.
    void LinkAlbum(const std::string& path, bool create, bool replace = false);
    std::string TeamStatus() const;
    std::string TeamPath() const;
    std::string Person() const;
    std::string LogoPath() const { return logoPath_; }
    const horvel::exportfmt::Image& Logo() const { return logo_; }
    float PendingScale() const { return pendingScale_; }
    horvel::album::Link& AlbumLink() { return *album_; }
    // A copy of the work log, taken under the instance mutex.
    horvel::WorkLog LogCopy() const;
    double TimeBeforeLog() const;
    // Seconds of this instance's person on today's local date (wall clock).
    double TodaySeconds() const;
    double SessionSeconds() const;
    const horvel::DisplayState& Display() const { return display_; }
    std::mutex& Mutex() const { return mutex_; }
    // The window title read for the project name; tests replace it.
    std::function<std::string()> windowTitle;
    // The kind of host from the framework's host identity.
    horvel::HostKind HostKindNow() const;

    // ---- OverlayHost
    void FillOverlayModel(horvel::ui::OverlayModel& model) override;
    void OverlayTabChanged(int tab) override;
    void CloseOverlay() override;
    void EditLogEntry(const std::string& id, int field, const std::string& text) override;
    void ToggleLogEntryDeleted(const std::string& id) override;
    void AddLogEntry() override;
    void SetUserName(const std::string& name) override;
    void TeamCreate() override;
    void TeamJoin() override;
    void TeamUnlink() override;
    void AlbumNew() override;
    void AlbumChoose() override;
    void AlbumAddLast() override;
    void AlbumOpen() override;
    void AlbumCsv() override;
    void AlbumUnlink() override;
    void SetAlbumSongTitle(const std::string& title) override;
    void ChooseLogo() override;
    void RemoveLogo() override;
    void ExportReport(int format, bool toClipboard) override;
    void SetLanguage(int language) override;
    void LanguageMenuShown(bool shown) override;

private:
    void UpdateUI(int state, bool leader, const horvel::ClockSettings& settings);
    double Param(int idx) const { return GetParam(idx)->Value(); }
    int Currency() const;
    // Writes text to a chosen path through a temporary file; shows EXPORTED or EXPORT FAILED.
    void WriteExport(const std::string& path, const std::string& text);

    mutable std::mutex mutex_;  // instance mutex: log, counting, names, team path
    // counting (M)
    bool running_ = false;
    bool segmentOpen_ = false;
    double segmentStart_ = 0, segmentEnd_ = 0;
    double countedSeconds_ = 0;
    double notBefore_ = -1e300;
    double lastTotal_ = 0;
    double sessionSeconds_ = 0;
    double lastIdle_ = -1;
    // log and names (M)
    horvel::WorkLog log_;
    double timeBeforeLog_ = 0;
    std::string projectName_;
    std::string person_;
    std::string teamPath_;
    std::string teamStatus_;
    // not guarded by the instance mutex
    std::unique_ptr<horvel::album::Link> album_;
    std::shared_ptr<horvel::Reports> reports_;
    std::string lastAlbumPath_;
    double lastAlbumHandOver_ = -1;
    std::string logoPath_;
    horvel::exportfmt::Image logo_;
    bool showEarnings_ = false;
    bool customName_ = false;
    bool nameFromHostLast_ = true;
    bool overlayOpen_ = false;
    bool mini_ = false;
    float pendingScale_ = 0;
    int overlayTab_ = 0;
    bool languageMenuShown_ = false;
    double lastNamePoll_ = -1;
    double lastTeamSync_ = -1;
    bool teamSyncDue_ = false;
    const char* message_ = nullptr;
    double messageExpiry_ = 0;
    std::string userFolder_;
    horvel::DisplayState display_;
};

namespace horvel {
Steinberg::IPluginFactory* createFactory();
const kv::vst::Uid& classId();
// Whether a linked album path may be opened by the desktop: a regular file ending in ".xlsx".
bool IsOpenableTable(const std::string& path);
// The title of this process's largest top-level X11 window ("" without a display).
std::string GetHostMainWindowTitle();
}  // namespace horvel

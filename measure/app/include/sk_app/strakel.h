#pragma once
// KV Strakel's app object: the one instance the app host makes. It owns the app's state,
// registers the app's texts, loads the plug-in catalog, builds the interface and answers the
// wrapper's idle tick and audio callback. Main thread, except ProcessBlock.
#include "iplug/IPlugAPP.h"
#include "kelvane/host/catalog.h"
#include "kelvane/host/main_thread_queue.h"
#include "kelvane/host/vst3_plugin.h"
#include "kelvane/report.h"
#include "sk_app/controls.h"
#include "sk_app/measure_job.h"
#include "sk_app/references.h"
#include "sk_app/session_file.h"
#include "sk_io/audio_backend.h"
#include "sk_io/devices.h"
#include "sk_ui/frame.h"
#include "sk_editor/plugin_editor_window.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace sk_app {
// Parameter indices.
enum EParams { kInputLevel = 0, kTestFrequency, kNumParams };
// The app's configuration as the wrapper gets it.
iplug::Config StrakelConfig();
// The app's settings folder (created when asked for), empty when no home folder is known.
std::string settingsDir();
// A file in that folder, or empty when there is no folder.
std::string settingsFile(const char* name);
// Local time as "%Y-%m-%d %H:%M".
std::string nowText();
// Keeps a plug-in loaded, never destroyed, until the process ends: for plug-ins that a worker
// left running at quit may still be calling. Main thread.
void keepUntilExit(std::unique_ptr<kelvane::host::Vst3Plugin> plugin);

// One stage of chain A or B: a hosted plug-in or a hardware insert (send/return loop).
struct Slot {
    bool hardware = false;
    bool muted = false;
    kelvane::host::PluginInfo info;                  // as the loaded plug-in describes itself
    std::unique_ptr<kelvane::host::Vst3Plugin> plugin;
    // The plug-in's editor window while one is open; declared after the plug-in, so it is
    // closed before the plug-in goes.
    std::unique_ptr<PluginEditorWindow> editor;
    std::string name;                                // hardware insert's name
    std::uint32_t sendFirst = 0, sendCount = 2;
    std::uint32_t returnFirst = 0, returnCount = 1;
    std::uint64_t roundTripSamples = 0;
    std::uint32_t roundTripRate = 0;
    bool roundTripMeasured = false;
    double roundTripLevelDb = 0;
    // The insert built for the running job, shared with it; empty between jobs.
    std::shared_ptr<kelvane::HardwareInsert> insert;

    std::string displayName() const { return hardware ? name : info.name; }
};
inline constexpr int kMaxSlots = 8;

// The record of a running scan, shared by the app object and its scan thread.
struct ScanJob {
    std::atomic<bool> cancel{false};
    // Set at quit: running helpers are killed too, so none outlives the app.
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> progress{0};
    std::atomic<std::uint64_t> total{0};
    std::mutex mutex;
    kelvane::host::Catalog result;
    std::vector<std::string> modules;
    bool merge = false;
};
}  // namespace sk_app

class KVStrakel final : public iplug::IPlugAPP {
public:
    explicit KVStrakel(const iplug::InstanceInfo& info);
    ~KVStrakel() override;

    // The layout callback: builds the interface on the first call, re-fits it later.
    void BuildUI(iplug::igraphics::IGraphics* g);
    void OnIdle() override;
    // Audio thread: silence on every connected output; inputs are ignored.
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int frames) override;
    void SetStatus(kelvane::Note note);
    void Redraw();
    // The key handler installed on the graphics: true when the key was taken.
    bool OnKey(const iplug::IKeyPress& key, bool isUp);

    // session.txt: written at quit and after settings-menu choices; read once at start.
    void SaveSession() const;
    void RestoreSession();
    // Loads a plug-in into a chain (0 A, 1 B) under the crash guard, restoring state when given
    // and not empty; a replace index inside the chain replaces that slot, else it appends.
    bool AddPlugin(int chain, const kelvane::host::PluginInfo& info, const std::string* state, bool muted,
                   int replaceIndex);
    // Bookkeeping after a chain changed.
    void ChainChanged(int chain);

    // Measurement jobs: one worker thread per job; the idle loop finishes a done job.
    // StartMeasurement does nothing while a job or a scan runs.
    void StartMeasurement(kelvane::Page page, bool live);
    bool PrepareChain(sk_app::MeasureJob& job, int chain, kelvane::Page page);
    // The test level, the effective rate and the tone clamped to it, into a prepared job.
    void SetJobLevelAndRate(sk_app::MeasureJob& job, double level) const;
    void StartJob(std::shared_ptr<sk_app::MeasureJob> job);
    kelvane::Metadata ChainMetadata(int chain) const;
    void StopJobNow();
    void WaitForWorker();
    void FinishJob();
    // Chain A's report of the shown page, or its comparison with B or the selected reference.
    const kelvane::Report* ShownReport();
    std::uint32_t EffectiveRate() const;
    bool JobRunning() const { return job && !job->done.load(); }

    // Scans the folders (none: the standard ones) through the helper on a thread of its own;
    // merge replaces only the scanned modules' entries. FinishScan collects a done scan.
    void StartScan(const std::vector<std::string>& folders, bool merge);
    void FinishScan();
    bool ScanRunning() const { return scan && !scan->done.load(); }

    // The busy check of every edit: stops a live job, then true while another job or a scan runs.
    bool Blocked();
    // Measures chain A over the reference pages; the finished job stores it under name.
    void StoreReference(const std::string& name);
    std::string DefaultReferenceName() const;
    // Asks for a file name and writes the shown report with its header pairs.
    void ExportCsv();
    // The export's completion: writes what the command captured and says how it went.
    void WriteExport(const std::string& path, const kelvane::Report& report, const kelvane::Metadata& meta,
                     kelvane::Lang lang);

    // UI language from the language setting ("sys": the system's).
    void ApplyLanguage();

    // ---- chain edits (each does nothing while the app is busy)
    // The browser's and the module dialog's way in: loads, then opens the editor.
    void LoadChosen(int chain, int replaceIndex, const kelvane::host::PluginInfo& info);
    // Asks for a .vst3 module, adds its classes to the catalog and loads the first.
    void OpenModuleFile(int chain, int replaceIndex);
    // Completion of that dialog; an empty path means cancelled.
    void LoadModuleFile(int chain, int replaceIndex, const std::string& path);
    void EditSlot(int chain, int index);
    void RemoveSlot(int chain, int index);
    void MoveSlot(int chain, int from, int to);
    void AddHardware(int chain);
    void ShowFirstEditor();
    // Chain B while its panel is open, else A: the chain the slot actions address.
    int ShownChain() const { return openPanel == 2 ? 1 : 0; }

    // ---- audio interface and routing
    sk_io::Settings AudioSettings() const;
    void SetAudioSettings(const sk_io::Settings& settings);
    // Re-reads the interface list and resolves the settings against it.
    void RefreshDrivers();
    void ShowAudioMenu(sk_app::AudioMenu menu, iplug::igraphics::IControl& control, const iplug::igraphics::IRECT& rect);
    void ApplyAudioChoice(sk_app::AudioMenu menu, const std::string& label);
    void ShowRoutingMenu(int chain, int index, bool send, iplug::igraphics::IControl& control,
                         const iplug::igraphics::IRECT& rect);
    // Round trips measured under other settings are no longer trusted.
    void AudioChanged();
    // Measures a hardware insert's round trip on the worker.
    void DetectLatency(int chain, int row);

    // ---- header popups
    void ShowLanguageMenu(iplug::igraphics::IControl& control, const iplug::igraphics::IRECT& rect);
    void ShowViewMenu(iplug::igraphics::IControl& control, const iplug::igraphics::IRECT& rect);
    std::string SystemItemText() const;

    // Asks for a folder and scans it into the catalog.
    void ScanFolder();

    // ---- the plug-in browser
    // Opens it to add to a chain (-1) or to replace that slot; not while a scan runs.
    void OpenBrowser(int chain, int replaceIndex);
    // Entries from the catalog, then groups and rows from the entries and the user's choices.
    void RebuildBrowser(bool keepChosen);
    void LoadFromBrowser(int row);
    // The window's keys while the browser is open: search text, Return, Escape, arrows.
    bool BrowserKey(const iplug::IKeyPress& key);
    void BrowserScroll(bool groups, int delta);

    // ---- the window
    // Every click of the window: the hit's action code and index; popups open at rect.
    void OnAction(sk_ui::Act code, int index, iplug::igraphics::IControl& control,
                  const iplug::igraphics::IRECT& rect, bool doubleClick);
    // Starts live measuring of the shown page (a running live job is replaced).
    void StartLive();
    // Everything the next frame shows, translated; runs for every drawn frame.
    void FillState(sk_ui::UiState& state);
    // The theme and curve width of the session into the drawing functions.
    void ApplyTheme() const;

    // ---- small entry points of the view
    void OnTextEntered(int mode, int index, const std::string& text);
    void SetLevel(double dbfs);
    void SetTone(double hz);
    void ToggleCurve(const std::string& name);
    void ZoomBy(double factor, double centre);
    void PanBy(double delta);
    void ZoomReset();
    bool Zoomed() const;
    // A Ctrl-click on a view toggle (codes 13-18): back to its default and saved.
    bool ResetToDefault(int code);

    // Stored references: read once at start; each change reaches its folder at once.
    void LoadReferences();
    void DeleteReference(int index);
    // Asks for a CSV file and stores it as a new reference (A + Reference, its page shown).
    void LoadReferenceCsv();
    // Asks for a file name and writes one page of a stored reference.
    void ExportReference(int index);
    // Completion of the load dialog; an empty path means cancelled.
    void LoadReferenceFile(const std::string& path);

    kelvane::host::Catalog catalog;
    // Shared with every plug-in's main-thread runner, so a runner never outlives its queue;
    // after close a runner's call fails with the queue's closing error.
    std::shared_ptr<kelvane::host::MainThreadQueue> queue = std::make_shared<kelvane::host::MainThreadQueue>();
    std::vector<std::unique_ptr<sk_app::Slot>> chains[2];
    bool preTestPending = false;
    bool livePending = false;
    bool liveFollow = true;  // page tabs and Measure start live measurements
    std::shared_ptr<sk_app::MeasureJob> job;
    std::thread worker;
    bool appAudioSuspended = false;
    std::map<kelvane::Page, kelvane::Report> results[2];
    std::map<kelvane::Page, kelvane::Metadata> resultMeta[2];
    kelvane::Report compared;
    // Bumped whenever a page result or a reference changes: the shown comparison is worked
    // out again only then (or when what it compares changes), not on every frame. Code that
    // edits results or references directly bumps it too.
    std::uint64_t reportsEdition = 0;
    struct ComparedKey {
        std::uint64_t edition = ~0ull;
        const kelvane::Report *a = nullptr, *b = nullptr;
        bool diff = false, match = false;
        std::string nameB;
        bool operator==(const ComparedKey&) const = default;
    } comparedKey;
    std::shared_ptr<sk_app::ScanJob> scan;
    std::thread scanThread;
    std::string scanHelper;  // empty: strakel-cli where the app's installation keeps it
    std::vector<sk_io::Driver> drivers;        // the interface list once read
    sk_io::AudioBackend* audioBackend = nullptr;  // devices of hardware inserts; null: the machine's
    // Starts the worker thread; tests stand in for a system that refuses threads.
    std::function<std::thread(std::function<void()>)> startThread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
    bool driversRead = false;  // the interface list was read since start
    // The app's one popup menu, serving every popup.
    iplug::igraphics::IPopupMenu menu;
    // Editor windows of plug-ins open here; null: the desktop's.
    sk_editor::WindowSystem* editorWindows = nullptr;
    // Per page (page number modulo 8) the shown part of the plot's x axis.
    std::array<sk_app::ViewRange, 8> zoom{};
    std::set<std::string> hiddenCurves;  // curve names the plots leave out
    sk_ui::BrowserView browser;
    std::vector<kelvane::host::PluginInfo> browserCatalog;  // what the browser's entries index
    std::vector<sk_ui::BrowserEntry> browserEntries;
    int visibleBrowserRows = 14, visibleBrowserGroups = 14;  // as the browser panel last showed
    // Set by the view: opens its text entry (mode 1 hardware name, 2 reference name, 3 name
    // of the next reference) over the last frame's hit with that code and index.
    std::function<void(int mode, int index, sk_ui::Act over, const std::string& text)> editText;
    bool aboutOpen = false;
    int openPanel = 0;      // 0 none, 1 chain A, 2 chain B, 3 references, 4 Audio I/O
    int expandedSlot = -1;  // hardware insert row whose setup is open, -1 none
    std::string language = "sys";
    kelvane::Lang uiLang = kelvane::Lang::English;
    kelvane::Lang systemLang = kelvane::Lang::English;
    kelvane::Note status;

    // The view and audio settings the session file keeps (level and tone live in the
    // parameters and are copied at each save).
    sk_app::SessionValues view;
    bool preTestView = false;
    std::vector<sk_app::Reference> references;  // newest first
    int selectedReference = 0;
    std::string nextReferenceName;
};

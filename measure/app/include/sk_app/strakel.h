#pragma once
// KV Strakel's app object: the one instance the app host makes. It owns the app's state,
// registers the app's texts, loads the plug-in catalog, builds the interface and answers the
// wrapper's idle tick and audio callback. Main thread, except ProcessBlock.
#include "iplug/IPlugAPP.h"
#include "kelvane/host/catalog.h"
#include "kelvane/host/main_thread_queue.h"
#include "kelvane/report.h"
#include "sk_app/references.h"
#include "sk_app/session_file.h"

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
    // UI language from the language setting ("sys": the system's).
    void ApplyLanguage();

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
    kelvane::host::MainThreadQueue queue;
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
    // The stage groups read at start, written back as they were until the chains are
    // rebuilt from them; empty after a plug-in crashed a load.
    std::string keptChains;
};

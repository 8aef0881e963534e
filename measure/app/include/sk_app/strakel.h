#pragma once
// KV Strakel's app object: the one instance the app host makes. It owns the app's state,
// registers the app's texts, loads the plug-in catalog, builds the interface and answers the
// wrapper's idle tick and audio callback. Main thread, except ProcessBlock.
#include "iplug/IPlugAPP.h"
#include "kelvane/host/catalog.h"
#include "kelvane/host/main_thread_queue.h"
#include "kelvane/report.h"

#include <string>

namespace sk_app {
// Parameter indices.
enum EParams { kInputLevel = 0, kTestFrequency, kNumParams };
// The app's configuration as the wrapper gets it.
iplug::Config StrakelConfig();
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

    kelvane::host::Catalog catalog;
    kelvane::host::MainThreadQueue queue;
    bool aboutOpen = false;
    int openPanel = 0;      // 0 none, 1 chain A, 2 chain B, 3 references, 4 Audio I/O
    int expandedSlot = -1;  // hardware insert row whose setup is open, -1 none
    std::string language = "sys";
    kelvane::Lang uiLang = kelvane::Lang::English;
    kelvane::Lang systemLang = kelvane::Lang::English;
    kelvane::Note status;
};

// KV Strakel's app object: configuration, parameters, start-up, interface, idle, audio.
#include "sk_app/strakel.h"

#include "kelvane/translate.h"
#include "sk_sys/system.h"
#include "sk_ui/app_strings.h"

#include <fstream>
#include <iterator>

namespace sk_app {

iplug::Config StrakelConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "0-2";
    c.pluginName = "KV Strakel";
    c.productName = "KV Strakel";
    c.mfrName = "Kelvane Audio";
    c.vendorVersion = (1 << 16) | (0 << 8) | 2;
    c.uniqueID = iplug::FourCC("Strk");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesMidiIn = c.plugDoesMidiOut = c.plugDoesMPE = c.plugDoesChunks = false;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = 1440;
    c.plugHeight = 960;
    c.plugMinWidth = 1180;
    c.plugMinHeight = 800;
    c.plugMaxWidth = 8192;
    c.plugMaxHeight = 8192;
    c.plugHostResize = true;
    c.bundleID = "com.kelvaneaudio.app.strakel";
    c.appGroupID = "com.kelvaneaudio.shared";
    return c;
}

}  // namespace sk_app

KVStrakel::KVStrakel(const iplug::InstanceInfo& info) : iplug::IPlugAPP(info, sk_app::StrakelConfig()) {
    GetParam(sk_app::kInputLevel)->InitDouble("Input Level", -18.0, -60.0, 0.0, 0.5, "dBFS");
    GetParam(sk_app::kTestFrequency)->InitDouble("Test Frequency", 1000.0, 20.0, 20000.0, 1.0, "Hz");

    kelvane::addTranslations(sk_ui::AppStrings());

    kelvane::Lang lang;
    if (kelvane::parseLang(sk_sys::systemLanguage(), lang)) systemLang = lang;

    std::string error;
    if (!catalog.load(kelvane::host::Catalog::defaultFile(), error)) status = kelvane::Note("{0}", {error});

    // Session, references and language follow with the controller's later parts.
    uiLang = systemLang;

    mMakeGraphicsFunc = [this] { return iplug::igraphics::MakeGraphics(*this, 1440, 960, 30, 1.0f); };
    mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { BuildUI(g); };
}

KVStrakel::~KVStrakel() { queue.close(); }

void KVStrakel::BuildUI(iplug::igraphics::IGraphics* g) {
    if (!g) return;
    if (g->NControls() > 0) return;  // later calls re-fit the view once it exists
    struct Face {
        const char* id;
        const char* file;
    };
    for (const Face& f : {Face{"Michroma", "Michroma-Regular.ttf"}, Face{"Saira", "Saira-Medium.ttf"},
                          Face{"Rajdhani", "Rajdhani-SemiBold.ttf"}}) {
        if (g->LoadFont(f.id, f.file) && !g->FontIsStandIn(f.id)) continue;
        const std::string path = sk_sys::bundleResource(f.file);
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) g->LoadFont(f.id, bytes.data(), int(bytes.size()));
    }
    g->SetKeyHandlerFunc([this](const iplug::IKeyPress& key, bool isUp) { return OnKey(key, isUp); });
}

bool KVStrakel::OnKey(const iplug::IKeyPress& key, bool isUp) {
    if (!isUp && key.VK == iplug::kVK_ESCAPE && aboutOpen) {
        aboutOpen = false;
        Redraw();
        return true;
    }
    if (isUp) return false;
    if (key.VK == iplug::kVK_ESCAPE && openPanel != 0) {
        openPanel = 0;
        expandedSlot = -1;
        Redraw();
        return true;
    }
    return false;
}

void KVStrakel::OnIdle() { queue.drain(); }

void KVStrakel::ProcessBlock(iplug::sample**, iplug::sample** outputs, int frames) {
    for (int c = 0; c < NOutChansConnected(); ++c)
        for (int i = 0; i < frames; ++i) outputs[c][i] = 0.0;
}

void KVStrakel::SetStatus(kelvane::Note note) {
    status = std::move(note);
    Redraw();
}

void KVStrakel::Redraw() {
    if (auto* g = GetUI()) g->SetAllControlsDirty();
}

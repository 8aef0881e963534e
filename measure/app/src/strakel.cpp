// KV Strakel's app object: configuration, parameters, start-up, interface, idle, audio.
#include "sk_app/strakel.h"

#include "kelvane/host/system.h"
#include "kelvane/translate.h"
#include "kv/sys.h"
#include "sk_io/duplex.h"
#include "sk_sys/system.h"
#include "sk_app/strakel_view.h"
#include "sk_ui/app_strings.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace sk_app {

iplug::Config StrakelConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    // No inputs and two outputs, which ProcessBlock fills with silence.
    c.channelIOStr = "0-2";
    c.pluginName = "KV Strakel";
    c.productName = "KV Strakel";
    c.mfrName = "Kelvane Audio";
    // The major number sits above two bytes for the other parts: 65536 + 0 + 2 = 65538.
    c.vendorVersion = (1 << 16) | (0 << 8) | 2;
    c.uniqueID = iplug::FourCC("Strk");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesMidiIn = c.plugDoesMidiOut = c.plugDoesMPE = c.plugDoesChunks = false;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    // The constructor passes the same 1440 by 960 to MakeGraphics, so change both together.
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

std::string settingsDir() { return kelvane::host::settingsDirectory(); }

// Returns an empty string when there is no settings folder. SaveSession, RestoreSession and
// AddPlugin test for that and go on without the file.
std::string settingsFile(const char* name) {
    const std::string folder = settingsDir();
    return folder.empty() ? std::string() : kv::sys::joinPath(folder, name);
}

namespace {
std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, whose result is shared by the whole
    // process.
    localtime_r(&now, &local);
    return local;
}

// Wall-clock milliseconds as decimal text. LoadReferenceFile gives it to a new reference as its
// id, by which DeleteReference later removes the stored copy.
std::string nowId() {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}
}  // namespace

std::string nowText() { return formatWhen(localNow()); }

// Takes ownership for the rest of the process. The vector is on the heap and never deleted, so the
// destructors of these plug-ins do not run even at exit.
void keepUntilExit(std::unique_ptr<kelvane::host::Vst3Plugin> plugin) {
    // Reachable from a static, so leak checkers do not count what is kept on purpose.
    static auto* kept = new std::vector<std::unique_ptr<kelvane::host::Vst3Plugin>>();
    kept->push_back(std::move(plugin));
}

}  // namespace sk_app

// The order matters: parameters must exist before RestoreSession sets them, the catalog must be
// loaded before it looks plug-ins up, and language and theme are applied only once the restored
// values are in place.
KVStrakel::KVStrakel(const iplug::InstanceInfo& info) : iplug::IPlugAPP(info, sk_app::StrakelConfig()) {
    // The ranges of both parameters equal the clamps in applyScalars, so a restored value always
    // fits.
    GetParam(sk_app::kInputLevel)->InitDouble("Input Level", -18.0, -60.0, 0.0, 0.5, "dBFS");
    GetParam(sk_app::kTestFrequency)->InitDouble("Test Frequency", 1000.0, 20.0, 20000.0, 1.0, "Hz");

    kelvane::addTranslations(sk_ui::AppStrings());

    kelvane::Lang lang;
    // Parsed into a local first, so an unknown system language leaves systemLang at its initial
    // value.
    if (kelvane::parseLang(sk_sys::systemLanguage(), lang)) systemLang = lang;

    std::string error;
    if (!catalog.load(kelvane::host::Catalog::defaultFile(), error)) status = kelvane::Note("{0}", {error});

    LoadReferences();
    RestoreSession();
    ApplyLanguage();
    ApplyTheme();
    // A restored chain of plug-ins is measured live at the first idle tick; one with a hardware
    // insert waits, as its round trip may no longer hold.
    livePending = !chains[0].empty() &&
                  std::none_of(chains[0].begin(), chains[0].end(), [](const auto& s) { return s->hardware; });

    // Both functions are only stored here and run when the window is made. 30 is the frame rate
    // and 1.0 the scale.
    mMakeGraphicsFunc = [this] { return iplug::igraphics::MakeGraphics(*this, 1440, 960, 30, 1.0f); };
    mLayoutFunc = [this](iplug::igraphics::IGraphics* g) { BuildUI(g); };
}

// Saves, asks both threads to stop, serves their calls, joins or detaches them, saves again if
// needed and only then releases the plug-ins. The chains must stay whole until the worker is dealt
// with, because its job uses their plug-ins.
KVStrakel::~KVStrakel() {
    // Saved before the job is stopped, as a crash while stopping must not lose the settings;
    // with the plug-ins busy that save carries the previous chains over, and a second save
    // writes the current ones once the worker has let go of them.
    const bool savedWhileRunning = JobRunning();
    SaveSession();
    if (job) job->cancel = true;
    // A scan's running helpers are killed, so the scan ends within a few milliseconds and no
    // helper outlives the app.
    if (scan) scan->cancel = scan->abort = true;
    // Serve the worker's plug-in calls while both wind down, for at most 5 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Joining at once could lock up: the worker may be waiting for a main-thread call while this
    // thread waits for the worker. Draining every 2 ms keeps such calls moving.
    while ((JobRunning() || ScanRunning()) && std::chrono::steady_clock::now() < until) {
        queue->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    queue->drain();
    bool detached = false;
    if (worker.joinable()) {
        // Still running here means the 5 s ran out, and a join would then hold up the exit for as
        // long as the worker takes.
        detached = JobRunning();
        if (detached) worker.detach();  // it holds the job, its inserts and the queue itself
        else worker.join();
    }
    if (scanThread.joinable()) {
        if (ScanRunning()) scanThread.detach();  // it holds its own record
        else scanThread.join();
    }
    job.reset();
    // Has to come before the chains are cleared, as it asks each plug-in for its state. It is
    // skipped after a detach, when the worker may still be using them.
    if (savedWhileRunning && !detached) SaveSession();
    if (appAudioSuspended) sk_io::resumeAppAudio();
    // A detached worker's next main-thread call now fails instead of waiting for ever.
    queue->close();
    for (auto& chain : chains)
        for (auto& slot : chain) {
            // The editor goes first, so it never outlives the plug-in it shows, whether that is
            // destroyed or kept.
            slot->editor.reset();
            // The worker may still be inside a plug-in: those are released, never destroyed.
            if (detached && slot->plugin) sk_app::keepUntilExit(std::move(slot->plugin));
        }
    chains[0].clear();
    chains[1].clear();
}

// Builds fonts, handlers and the view only on the first call, when there are no controls yet.
// Repeating that on a resize would attach everything twice.
void KVStrakel::BuildUI(iplug::igraphics::IGraphics* g) {
    if (!g) return;
    if (g->NControls() > 0) {  // later calls re-fit the view (the corner resizer places itself)
        if (auto* view = g->GetControl(0); view && view != g->GetCornerResizer()) {
            view->SetTargetAndDrawRECTs(g->GetBounds());
            view->OnResize();
        }
        return;
    }
    // The grip resizes the window, and the view is laid out again at every new size.
    g->AttachCornerResizer(iplug::igraphics::EUIResizerMode::Size, true, iplug::igraphics::COLOR_TRANSLUCENT,
                           iplug::igraphics::COLOR_BLACK, iplug::igraphics::COLOR_BLACK, 20);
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
        // A file that could not be read gives no bytes, and the face then stays as the first
        // attempt left it.
        if (!bytes.empty()) g->LoadFont(f.id, bytes.data(), int(bytes.size()));
    }
    // Hover looks and tooltips follow the pointer only with mouse-over events on.
    g->EnableMouseOver(true);
    g->SetKeyHandlerFunc([this](const iplug::IKeyPress& key, bool isUp) { return OnKey(key, isUp); });
    sk_app::AttachView(*this, *g);
}

// Returns true when the key was used. Escape closes one layer per press: the About card first,
// then whatever BrowserKey does for an open browser, then the side panel.
bool KVStrakel::OnKey(const iplug::IKeyPress& key, bool isUp) {
    if (!isUp && key.VK == iplug::kVK_ESCAPE && aboutOpen) {
        aboutOpen = false;
        Redraw();
        return true;
    }
    if (isUp) return false;
    // While the browser is open it gets each key press, so Escape does not reach the panel behind
    // it.
    if (browser.open) return BrowserKey(key);
    if (key.VK == iplug::kVK_ESCAPE && openPanel != 0) {
        openPanel = 0;
        expandedSlot = -1;
        Redraw();
        return true;
    }
    return false;
}

// The tick on which the background threads meet the interface: it serves their queued calls,
// collects finished work and starts what is pending. ChainChanged and AddPlugin only set flags,
// and the measurement itself begins here once nothing else runs.
void KVStrakel::OnIdle() {
    queue->drain();
    for (auto& chain : chains)
        for (auto& slot : chain) {
            if (slot->plugin) slot->plugin->idle();
            if (slot->editor && !slot->editor->isOpen()) slot->editor.reset();  // closed by the user
        }
    // Joinable is tested as well as done, so a job whose worker was already joined or detached is
    // not finished a second time.
    if (job && job->done && worker.joinable()) FinishJob();
    // Evaluated anew at each use: the pre-test branch may start a job, and the live branch after
    // it must see that.
    const auto idle = [this] { return !JobRunning() && !ScanRunning(); };
    if (preTestPending && idle()) {
        // Cleared before the chain is looked at, so a request for a chain that has been emptied
        // meanwhile is dropped rather than kept waiting.
        preTestPending = false;
        if (!chains[0].empty()) {
            // Adding a plug-in to chain A while live following is on sets both flags; the pre-test
            // takes the turn and the live run is given up.
            livePending = false;
            StartMeasurement(kelvane::Page::PreTest, false);
        }
    }
    // A pending live run waits while a job or scan is running or the pre-test is on view. With
    // chain A empty there is nothing to measure, so the flag is dropped.
    if (liveFollow && livePending && idle() && !preTestView && !preTestPending) {
        if (!chains[0].empty()) StartMeasurement(view.page, true);
        else livePending = false;
    }
    if (scan) {
        if (scan->done && scanThread.joinable()) FinishScan();
        if (ScanRunning()) {
            // The counters are read while the scan thread moves them, so the two numbers may come
            // from slightly different moments.
            SetStatus(kelvane::Note("Scanning plugins in isolated helper processes: {0} / {1}",
                                    {std::to_string(scan->progress.load()), std::to_string(scan->total.load())}));
        }
    }
    if (JobRunning()) Redraw();
}

// Ignores its inputs and writes silence to each connected output. It touches neither the chains
// nor the job, so it needs no lock against them.
void KVStrakel::ProcessBlock(iplug::sample**, iplug::sample** outputs, int frames) {
    for (int c = 0; c < NOutChansConnected(); ++c)
        for (int i = 0; i < frames; ++i) outputs[c][i] = 0.0;
}

void KVStrakel::SetStatus(kelvane::Note note) {
    status = std::move(note);
    Redraw();
}

void KVStrakel::Redraw() {
    // There may be no window yet: RestoreSession and ApplyLanguage get here from the constructor,
    // before any graphics exist.
    if (auto* g = GetUI()) g->SetAllControlsDirty();
}

// Writes the scalars first and then the stages of both chains. The destructor may call it twice,
// the second time for the plug-in states that a running job kept out of reach.
void KVStrakel::SaveSession() const {
    const std::string path = sk_app::settingsFile("session.txt");
    if (path.empty()) return;
    // A copy, because level, tone, language and reference live outside view while the app runs and
    // are filled in from their real owners.
    sk_app::SessionValues v = view;
    v.level = GetParam(sk_app::kInputLevel)->Value();
    v.tone = GetParam(sk_app::kTestFrequency)->Value();
    v.lang = language;
    v.reference = selectedReference;
    std::string text = sk_app::scalarLines(v);
    if (JobRunning()) {
        // The worker is using the plug-ins, so their state cannot be read: keep the stage
        // groups of the previous save rather than losing the chains.
        std::string previous, error;
        if (kv::sys::readFile(path, previous, error)) text += sk_app::keptChainLines(previous);
    }
    for (int c = 0; c < 2 && !JobRunning(); ++c) {
        std::vector<sk_app::StageRecord> stages;
        for (const auto& slot : chains[c]) {
            sk_app::StageRecord st;
            st.hardware = slot->hardware;
            st.muted = slot->muted;
            if (slot->hardware) {
                st.name = slot->name;
                st.sendFirst = int(slot->sendFirst);
                st.sendCount = int(slot->sendCount);
                st.returnFirst = int(slot->returnFirst);
                st.returnCount = int(slot->returnCount);
                st.roundTripSamples = slot->roundTripSamples;
                st.roundTripRate = slot->roundTripRate;
                st.roundTripMeasured = slot->roundTripMeasured;
                st.roundTripLevelDb = slot->roundTripLevelDb;
            } else if (slot->plugin) {
                st.module = slot->info.modulePath;
                st.classId = slot->info.uid;
                // The state is binary and may hold tabs or newlines, so it is kept as bytes and
                // chainLines writes it as hex.
                const std::string blob = slot->plugin->saveState();
                st.state.assign(blob.begin(), blob.end());
            }
            stages.push_back(std::move(st));
        }
        text += sk_app::chainLines(c == 0 ? 'A' : 'B', stages);
    }
    std::string error;
    // Through a temporary file: a full disk or a crash at quit keeps the previous session.
    kv::sys::writeFileAtomically(path, text, error);
}

// Without a settings folder or a readable file it returns early and the initial values stand.
// Otherwise scalars come first and chains second, so a plug-in that crashes the app on load costs
// the chains but not the other settings.
void KVStrakel::RestoreSession() {
    const std::string path = sk_app::settingsFile("session.txt");
    if (path.empty()) return;
    std::string text, error;
    if (!kv::sys::readFile(path, text, error)) return;
    sk_app::SessionMap map = sk_app::parseSession(text);
    sk_app::applyScalars(map, view);
    GetParam(sk_app::kInputLevel)->Set(view.level);
    GetParam(sk_app::kTestFrequency)->Set(view.tone);
    language = view.lang;
    selectedReference = view.reference;

    std::error_code ec;
    const std::string guard = sk_app::settingsFile("loading-plugin.txt");
    // symlink_status does not follow links, so even a link to nothing counts as present. The guard
    // is removed at once, so the next start is not held back by it.
    if (std::filesystem::exists(std::filesystem::symlink_status(guard, ec))) {
        std::filesystem::remove(guard, ec);
        status = kelvane::Note("The last plugin crashed the application while loading; the chains were not restored.");
        return;
    }
    sk_app::migrateFirstFormat(map);
    for (int c = 0; c < 2; ++c) {
        for (const sk_app::StageRecord& st : sk_app::readChain(map, c == 0 ? 'A' : 'B')) {
            if (st.hardware) {
                auto slot = std::make_unique<sk_app::Slot>();
                slot->hardware = true;
                slot->muted = st.muted;
                slot->name = st.name;
                slot->sendFirst = std::uint32_t(st.sendFirst);
                slot->sendCount = std::uint32_t(st.sendCount);
                slot->returnFirst = std::uint32_t(st.returnFirst);
                slot->returnCount = std::uint32_t(st.returnCount);
                slot->roundTripSamples = st.roundTripSamples;
                slot->roundTripRate = st.roundTripRate;
                slot->roundTripMeasured = st.roundTripMeasured;
                slot->roundTripLevelDb = st.roundTripLevelDb;
                chains[c].push_back(std::move(slot));
                continue;
            }
            kelvane::host::PluginInfo info;
            info.modulePath = st.module;
            info.uid = st.classId;
            // The file holds only the module path and the class id; a matching catalog entry
            // supplies the rest. Without a match the plug-in is still loaded from those two.
            for (const auto& entry : catalog.plugins)
                if (entry.modulePath == info.modulePath && entry.uid == info.uid) info = entry;
            // Passed by address even when empty: a non-null state tells AddPlugin that this is a
            // restore, so it asks for no pre-test, while an empty one is not loaded into the
            // plug-in.
            const std::string state(st.state.begin(), st.state.end());
            AddPlugin(c, info, &state, st.muted, -1);  // a module that no longer loads is left out
        }
    }
    status = kelvane::Note();
}

// Loads a plug-in and appends it, or puts it in place of replaceIndex when that is a valid index.
// A failed load returns false with the chain unchanged. A null state means the plug-in is newly
// chosen, not restored.
bool KVStrakel::AddPlugin(int chain, const kelvane::host::PluginInfo& info, const std::string* state, bool muted,
                          int replaceIndex) {
    auto& slots = chains[chain];
    // An index past the end turns into an append, and so comes under the limit on stages; a true
    // replacement does not, as the count stays the same.
    if (replaceIndex >= int(slots.size())) replaceIndex = -1;
    if (replaceIndex < 0 && int(slots.size()) >= sk_app::kMaxSlots) {
        SetStatus(kelvane::Note("A chain holds at most eight stages"));
        return false;
    }
    // The guard outlives the load only when the plug-in takes the app down while loading.
    const std::string guard = sk_app::settingsFile("loading-plugin.txt");
    std::string error;
    if (!guard.empty()) kv::sys::writeFileAtomically(guard, info.modulePath + "\n", error);
    kelvane::host::LoadOptions options;
    // Captures the queue and not this, so a plug-in that outlives the app object does not reach
    // back into it.
    options.runOnMainThread = [q = queue](const std::function<void()>& task) { q->run(task); };
    std::unique_ptr<kelvane::host::Vst3Plugin> plugin = kelvane::host::Vst3Plugin::load(info, error, options);
    // Removed after a failed load as well, since a load that returns at all has not crashed the
    // app.
    if (!guard.empty()) {
        std::error_code ec;
        std::filesystem::remove(guard, ec);
    }
    if (!plugin) {
        SetStatus(kelvane::Note("Could not load {0}: {1}", {info.name.empty() ? info.modulePath : info.name, error}));
        return false;
    }
    auto slot = std::make_unique<sk_app::Slot>();
    slot->info = plugin->info();
    slot->muted = muted;
    const char letter[2] = {chain == 0 ? 'A' : 'B', 0};
    // A refused state does not undo the load: the plug-in stays in the chain and only the message
    // differs.
    if (state && !state->empty() && !plugin->loadState(*state, error)) {
        SetStatus(kelvane::Note("Plugin loaded; previous settings not restored: {0}", {error}));
    } else if (replaceIndex < 0) {
        SetStatus(kelvane::Note("Loaded {0} into chain {1}. Adjust it with Edit, then Measure.",
                                {slot->info.displayName(), letter}));
    } else {
        // The message needs the old stage's name, so it is built before that slot is overwritten
        // below.
        SetStatus(kelvane::Note("Replaced {0} with {1} in chain {2}.",
                                {slots[size_t(replaceIndex)]->displayName(), slot->info.displayName(), letter}));
    }
    slot->plugin = std::move(plugin);
    if (replaceIndex < 0) {
        slots.push_back(std::move(slot));
    } else {
        // The replacement takes over the mute of the stage it replaces; the muted argument counts
        // only for an appended one.
        slot->muted = slots[size_t(replaceIndex)]->muted;
        slots[size_t(replaceIndex)] = std::move(slot);
    }
    ChainChanged(chain);
    // Only a newly chosen plug-in in chain A asks for a pre-test; OnIdle starts it.
    if (!state && chain == 0) preTestPending = true;
    return true;
}

// Results measured with the old chain no longer hold, so they are dropped and reportsEdition is
// raised. Only a live job is stopped here; another kind keeps running. A change to chain B also
// asks for a new live run, provided chain A has a stage.
void KVStrakel::ChainChanged(int chain) {
    if (job && !job->done && job->live) StopJobNow();
    results[chain].clear();
    resultMeta[chain].clear();
    ++reportsEdition;
    if (liveFollow && !chains[0].empty()) livePending = true;
    Redraw();
}

// "sys" follows the system language and an unknown code gives English. The stored language text is
// not altered, so SaveSession writes the user's choice back and not the result.
void KVStrakel::ApplyLanguage() {
    kelvane::Lang lang = kelvane::Lang::English;
    if (language == "sys") lang = systemLang;
    else if (!kelvane::parseLang(language, lang)) lang = kelvane::Lang::English;
    uiLang = lang;
    Redraw();
}

void KVStrakel::LoadReferences() { references = sk_app::loadReferences(sk_app::settingsDir()); }

void KVStrakel::DeleteReference(int index) {
    if (Blocked()) return;
    if (index < 0 || index >= int(references.size())) return;
    // Moved out before the erase, because the id is needed for the stored copy and the name for
    // the message at the end.
    const sk_app::Reference gone = std::move(references[size_t(index)]);
    sk_app::removeReference(sk_app::settingsDir(), gone.id);
    references.erase(references.begin() + index);
    ++reportsEdition;
    // Keeps the selection inside the list: with three references and the last one selected,
    // deleting it gives 1. An empty list gives 0, so users of the index still compare it with the
    // size.
    if (selectedReference >= int(references.size())) selectedReference = std::max(0, int(references.size()) - 1);
    SetStatus(kelvane::Note("Deleted reference \"{0}\".", {gone.name}));
}

void KVStrakel::LoadReferenceCsv() {
    if (Blocked()) return;
    auto* g = GetUI();
    if (!g) return;
    // The dialog's buffers live as long as the process, as the dialog expects.
    static std::string fileName, folder;
    g->PromptForFile(fileName, folder, iplug::igraphics::EFileAction::Open, "csv",
                     [this](const std::string& file, const std::string&) { LoadReferenceFile(file); });
}

// Adds the file as a new reference and switches the view to it. An empty path, as from a cancelled
// dialog, changes nothing.
void KVStrakel::LoadReferenceFile(const std::string& path) {
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    kelvane::Report report;
    kelvane::Metadata meta;
    std::string error;
    // A file that did not open is not parsed, and its message then carries no further detail.
    if (!in || !kelvane::readCsv(in, report, &meta, error)) {
        SetStatus(kelvane::Note("Could not read {0}: {1}", {path, in ? error : std::string()}));
        return;
    }
    sk_app::Reference ref;
    ref.id = sk_app::nowId();
    // Only the last extension is cut: "room.v2.csv" gives "room.v2".
    ref.name = std::filesystem::path(path).stem().string();
    ref.when = sk_app::nowText();
    // Copied first, as the report is moved away on the next line while the page is still needed as
    // key and for the view.
    const kelvane::Page page = report.page;
    ref.pages[page] = std::move(report);
    ref.meta[page] = std::move(meta);
    sk_app::saveReference(sk_app::settingsDir(), ref);
    const std::string name = ref.name;
    references.insert(references.begin(), std::move(ref));
    ++reportsEdition;
    // The new reference was put at the front, so it is the one at index 0.
    selectedReference = 0;
    if (view.mode != 2) {
        // In mode 2 the second panel is number 3 instead of 2, so an open one is switched along,
        // as the CompareMode action does.
        view.mode = 2;
        if (openPanel == 2) openPanel = 3;
    }
    // A pre-test report is shown through preTestView; view.page keeps its last ordinary page, as
    // the pre-test is never restored from a session.
    if (page != kelvane::Page::PreTest) view.page = page;
    preTestView = page == kelvane::Page::PreTest;
    SetStatus(kelvane::Note("Loaded reference \"{0}\" ({1}).",
                            {name, std::string(1, kelvane::kKeyMarker) + kelvane::pageName(page)}));
}

void KVStrakel::ExportReference(int index) {
    auto* g = GetUI();
    if (index < 0 || index >= int(references.size()) || !g) return;
    const sk_app::Reference& ref = references[size_t(index)];
    // The page on screen is the preferred one, but the choice depends on what the reference holds.
    // No result means there is nothing to export.
    const auto page = sk_app::referenceExportPage(ref, preTestView ? kelvane::Page::PreTest : view.page);
    if (!page) return;
    // The request holds copies: the dialog completes later, after the state may have changed.
    struct Request {
        kelvane::Report report;
        kelvane::Metadata meta;
        kelvane::Lang lang;
    };
    // at throws for a page the reference lacks, so referenceExportPage must return only pages that
    // are stored.
    auto request = std::make_shared<Request>(Request{ref.pages.at(*page), sk_app::referenceExportMeta(ref, *page), uiLang});
    static std::string fileName, folder;
    fileName = sk_app::referenceExportName(ref.name, *page);
    g->PromptForFile(fileName, folder, iplug::igraphics::EFileAction::Save, "csv",
                     [this, request](const std::string& file, const std::string&) {
                         WriteExport(file, request->report, request->meta, request->lang);
                     });
}

// KV Strakel's chain edits, the audio interface and routing popups, the header popups and
// the small entry points the view calls (text entry, sliders, curve legend, plot range).
#include "chain_letter.h"
#include "kelvane/host/modules.h"
#include "kelvane/translate.h"
#include "sk_app/strakel.h"

#include <algorithm>
#include <cmath>

using iplug::igraphics::IControl;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;

using sk_app::chainLetter;

namespace {
// Carries out the view's requests on the chains, audio settings, menus and plot ranges. Removing,
// moving or rerouting a slot and adding hardware end in ChainChanged, and chain edits are refused
// while Blocked() is true. The popups share one menu object: it is cleared, filled with tagged
// items and given a handler that turns the chosen tag back into a choice, so tags and handler
// ranges must match. Audio settings live in view and are copied out, resolved against the driver
// list and copied back.
constexpr double kCurveWidths[3] = {0.75, 1.0, 1.6};  // Thin, Normal, Bold
}  // namespace

// ---- chain edits

void KVStrakel::LoadChosen(int chain, int replaceIndex, const kelvane::host::PluginInfo& info) {
    if (Blocked()) return;
    const int size = int(chains[chain].size());
    // An index outside the chain turns into -1, which stands for adding at the end; the editor
    // then opened is that of the last slot.
    if (replaceIndex < 0 || replaceIndex >= size) replaceIndex = -1;
    if (!AddPlugin(chain, info, nullptr, false, replaceIndex)) return;
    EditSlot(chain, replaceIndex >= 0 ? replaceIndex : int(chains[chain].size()) - 1);
    Redraw();
}

void KVStrakel::OpenModuleFile(int chain, int replaceIndex) {
    auto* g = GetUI();
    if (!g) return;
    // Nothing writes these, so the dialog starts in the platform's default folder.
    static std::string fileName, folder;
    g->PromptForFile(fileName, folder, iplug::igraphics::EFileAction::Open, "vst3",
                     [this, chain, replaceIndex](const std::string& file, const std::string&) {
                         LoadModuleFile(chain, replaceIndex, file);
                     });
}

void KVStrakel::LoadModuleFile(int chain, int replaceIndex, const std::string& path) {
    if (path.empty()) return;
    std::string error;
    const std::vector<kelvane::host::PluginInfo> classes = kelvane::host::listClasses(path, error);
    if (classes.empty()) {
        SetStatus(kelvane::Note("No usable effect in {0}: {1}", {path, error}));
        return;
    }
    // Each class in the file joins the catalog unless the same uid from the same path is there
    // already; the same uid from another path gets its own entry. Only the first class is loaded.
    for (const auto& c : classes) {
        const bool known = std::any_of(catalog.plugins.begin(), catalog.plugins.end(), [&](const auto& p) {
            return p.uid == c.uid && p.modulePath == c.modulePath;
        });
        if (!known) catalog.plugins.push_back(c);
    }
    // A failed save is only reported: the plug-in stays in the catalog in memory and is still
    // loaded.
    if (!catalog.save(kelvane::host::Catalog::defaultFile(), error)) SetStatus(kelvane::Note("{0}", {error}));
    LoadChosen(chain, replaceIndex, classes.front());
}

// The index must be valid, as it is used unchecked. A slot has at most one editor: a second call
// brings the existing window to the front. Hardware slots and slots without a plug-in are ignored.
void KVStrakel::EditSlot(int chain, int index) {
    sk_app::Slot& slot = *chains[chain][size_t(index)];
    if (slot.hardware || !slot.plugin) return;
    if (slot.editor) {
        slot.editor->toFront();
        return;
    }
    const std::string title = chainLetter(chain) + std::to_string(index + 1) + ": " + slot.info.name;
    // This pointer is only compared with the slots in the chain, never dereferenced, so it may
    // outlive the slot.
    sk_app::Slot* target = &slot;
    // The window may outlive a chain edit: the slot is found again by identity.
    auto onBypass = [this, chain, target](bool bypassed) {
        auto& slots = chains[chain];
        auto it = std::find_if(slots.begin(), slots.end(), [target](const auto& s) { return s.get() == target; });
        // A bypass switched while edits are blocked is undone by setting the editor back to the
        // slot's muted state.
        if (Blocked()) {
            if (it != slots.end() && (*it)->editor) (*it)->editor->setBypassed((*it)->muted);
            return;
        }
        if (it == slots.end() || (*it)->muted == bypassed) return;
        (*it)->muted = bypassed;
        ChainChanged(chain);
    };
    std::string error;
    slot.editor = editorWindows ? PluginEditorWindow::open(*editorWindows, slot.plugin->controller(), title,
                                                                     error, onBypass, slot.muted)
                                : PluginEditorWindow::open(slot.plugin->controller(), title, error, onBypass,
                                                                     slot.muted);
    if (!slot.editor) SetStatus(kelvane::Note("Cannot show plugin: {0}", {error}));
}

void KVStrakel::RemoveSlot(int chain, int index) {
    if (Blocked() || index < 0 || index >= int(chains[chain].size())) return;
    // The name has to be read before erase destroys the slot.
    SetStatus(kelvane::Note("Removed {0} from chain {1}.",
                            {chains[chain][size_t(index)]->displayName(), chainLetter(chain)}));
    chains[chain].erase(chains[chain].begin() + index);
    expandedSlot = -1;
    ChainChanged(chain);
}

// The slot ends up at index to. For A, B, C with from 0 and to 2, erasing gives B, C and inserting
// at 2 gives B, C, A. Only the owning pointer moves, so the Slot keeps its address and an open
// editor's handler still finds it.
void KVStrakel::MoveSlot(int chain, int from, int to) {
    auto& slots = chains[chain];
    const int size = int(slots.size());
    if (Blocked() || from < 0 || to < 0 || from >= size || to >= size || from == to) return;
    std::unique_ptr<sk_app::Slot> moved = std::move(slots[size_t(from)]);
    slots.erase(slots.begin() + from);
    slots.insert(slots.begin() + to, std::move(moved));
    expandedSlot = -1;
    SetStatus(kelvane::Note("Moved {0} to position {1} in chain {2}.",
                            {slots[size_t(to)]->displayName(), std::to_string(to + 1), chainLetter(chain)}));
    ChainChanged(chain);
}

void KVStrakel::AddHardware(int chain) {
    if (Blocked() || int(chains[chain].size()) >= sk_app::kMaxSlots) return;
    int n = 0;
    for (const auto& c : chains)
        for (const auto& s : c) n += s->hardware ? 1 : 0;
    auto slot = std::make_unique<sk_app::Slot>();
    slot->hardware = true;
    slot->name = kelvane::tr("Hardware", uiLang) + " " + std::to_string(n + 1);
    // Start channels step by pairs and wrap after four: n = 0, 1, 2, 3 gives 2, 4, 6, 8, and n = 4
    // gives 2 again.
    slot->sendFirst = slot->returnFirst = std::uint32_t(2 + 2 * (n % 4));
    slot->sendCount = 2;
    slot->returnCount = 1;
    chains[chain].push_back(std::move(slot));
    expandedSlot = int(chains[chain].size()) - 1;
    RefreshDrivers();
    ChainChanged(chain);
}

void KVStrakel::ShowFirstEditor() {
    const int shown = ShownChain();
    // 1 - shown is the other chain, 0 for 1 and 1 for 0, so the chain on screen is tried first.
    for (int c : {shown, 1 - shown})
        for (size_t i = 0; i < chains[c].size(); ++i)
            if (!chains[c][i]->hardware && chains[c][i]->plugin) {
                EditSlot(c, int(i));
                return;
            }
}

// ---- audio interface and routing

sk_io::Settings KVStrakel::AudioSettings() const {
    sk_io::Settings s;
    s.driver = view.driver;
    s.output = view.output;
    s.input = view.input;
    s.rate = view.rate;
    s.buffer = view.buffer;
    return s;
}

void KVStrakel::SetAudioSettings(const sk_io::Settings& s) {
    view.driver = s.driver;
    view.output = s.output;
    view.input = s.input;
    view.rate = s.rate;
    view.buffer = s.buffer;
}

// resolve works on a copy that it may change, and the result is stored back in view. The driver
// and device pointers are needed only for the call.
void KVStrakel::RefreshDrivers() {
    if (Blocked()) return;
    drivers = audioBackend ? sk_io::listDrivers(*audioBackend) : sk_io::listDrivers();
    driversRead = true;
    sk_io::Settings s = AudioSettings();
    const sk_io::Driver* driver = nullptr;
    const sk_io::Device *output = nullptr, *input = nullptr;
    sk_io::resolve(drivers, s, driver, output, input);
    SetAudioSettings(s);
}

void KVStrakel::ShowAudioMenu(sk_app::AudioMenu kind, IControl& control, const IRECT& rect) {
    auto* g = GetUI();
    if (Blocked() || !g) return;
    if (!driversRead) RefreshDrivers();
    menu.Clear();
    const sk_io::Settings settings = AudioSettings();
    const std::vector<std::string> labels = sk_app::audioMenuLabels(kind, drivers, settings);
    if (labels.empty()) {
        // Tag -1 is below the range the handler accepts, so this line can never become a choice.
        menu.AddItem(kelvane::tr("No audio interface found.", uiLang).c_str(), -1, IPopupMenu::Item::kDisabled);
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        // Only the shown text is translated. The handler passes on the untranslated label from its
        // own copy of labels, so the choice does not depend on the interface language.
        const std::string text = labels[i] == "device" ? kelvane::tr("Keep interface rate", uiLang) : labels[i];
        const bool current = sk_app::audioLabelIsCurrent(kind, labels[i], settings);
        menu.AddItem(text.c_str(), int(i), current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    }
    menu.SetFunction([this, kind, labels](IPopupMenu* chosen) {
        const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
        if (!item || item->GetTag() < 0 || item->GetTag() >= int(labels.size())) return;
        ApplyAudioChoice(kind, labels[size_t(item->GetTag())]);
    });
    g->CreatePopupMenu(control, menu, rect);
}

void KVStrakel::ApplyAudioChoice(sk_app::AudioMenu kind, const std::string& label) {
    sk_io::Settings s = AudioSettings();
    sk_app::applyAudioLabel(kind, label, s);
    const sk_io::Driver* driver = nullptr;
    const sk_io::Device *output = nullptr, *input = nullptr;
    sk_io::resolve(drivers, s, driver, output, input);
    SetAudioSettings(s);
    // Both result sets were made under the old settings, so they are dropped and reportsEdition is
    // raised.
    results[0].clear();
    results[1].clear();
    ++reportsEdition;
    AudioChanged();
}

// Round trips measured with the previous interface settings lose their validity. Only chains with
// a hardware slot are marked as changed, and the status line asks for a new detection only if a
// measurement was really dropped.
void KVStrakel::AudioChanged() {
    bool dropped = false;
    for (auto& c : chains)
        for (auto& s : c)
            if (s->hardware && s->roundTripMeasured) {
                s->roundTripMeasured = false;
                dropped = true;
            }
    for (int c = 0; c < 2; ++c)
        if (std::any_of(chains[c].begin(), chains[c].end(), [](const auto& s) { return s->hardware; }))
            ChainChanged(c);
    if (dropped) SetStatus(kelvane::Note("Audio I/O changed: detect the latency of every hardware insert again."));
    Redraw();
}

void KVStrakel::ShowRoutingMenu(int chain, int index, bool send, IControl& control, const IRECT& rect) {
    auto* g = GetUI();
    if (Blocked() || index < 0 || !g || index >= int(chains[chain].size())) return;
    if (!driversRead) RefreshDrivers();
    const std::vector<sk_app::Route> routes =
        sk_app::routeChoices(sk_app::routeChannels(drivers, AudioSettings(), send));
    const sk_app::Slot& slot = *chains[chain][size_t(index)];
    const sk_app::Route current = send ? sk_app::Route{slot.sendFirst, slot.sendCount}
                                       : sk_app::Route{slot.returnFirst, slot.returnCount};
    menu.Clear();
    for (size_t i = 0; i < routes.size(); ++i) {
        // The separator goes where a pair is followed by a single channel: with counts 2, 2, 1, 1
        // it stands before the third item.
        if (i > 0 && routes[i].count == 1 && routes[i - 1].count == 2) menu.AddSeparator();
        const std::string text = send ? sk_io::sendLabel(routes[i].first, routes[i].count)
                                      : sk_io::returnLabel(routes[i].first, routes[i].count);
        menu.AddItem(text.c_str(), int(i), routes[i] == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    }
    menu.SetFunction([this, chain, index, send, routes](IPopupMenu* chosen) {
        const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
        if (!item || item->GetTag() < 0 || item->GetTag() >= int(routes.size())) return;
        // The chain may have become shorter while the menu was open, so the index is checked again
        // before use.
        if (index >= int(chains[chain].size())) return;
        sk_app::Slot& s = *chains[chain][size_t(index)];
        const sk_app::Route r = routes[size_t(item->GetTag())];
        (send ? s.sendFirst : s.returnFirst) = r.first;
        (send ? s.sendCount : s.returnCount) = r.count;
        // The measured round trip belongs to the old route and does not hold for the new one.
        s.roundTripMeasured = false;
        ChainChanged(chain);
    });
    g->CreatePopupMenu(control, menu, rect);
}

// ---- header popups

std::string KVStrakel::SystemItemText() const {
    return kelvane::tr("System", uiLang) + " (" + sk_app::languageName(systemLang) + ")";
}

void KVStrakel::ShowLanguageMenu(IControl& control, const IRECT& rect) {
    auto* g = GetUI();
    if (!g) return;
    menu.Clear();
    const auto flag = [this](const char* code) {
        return language == code ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags;
    };
    menu.AddItem(SystemItemText().c_str(), 0, flag("sys"));
    // Tag 0 is the system language, and tags 1 to 5 are the index into kLanguageCodes plus one:
    // tag 3 picks kLanguageCodes[2].
    for (int i = 0; i < 5; ++i)
        menu.AddItem(sk_app::languageName(kelvane::Lang(i)), i + 1, flag(sk_app::kLanguageCodes[i]));
    menu.SetFunction([this](IPopupMenu* chosen) {
        const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
        if (!item || item->GetTag() < 0 || item->GetTag() > 5) return;
        language = item->GetTag() == 0 ? "sys" : sk_app::kLanguageCodes[item->GetTag() - 1];
        ApplyLanguage();
    });
    g->CreatePopupMenu(control, menu, rect);
}

void KVStrakel::ShowViewMenu(IControl& control, const IRECT& rect) {
    auto* g = GetUI();
    if (!g) return;
    using Item = IPopupMenu::Item;
    const auto checked = [](bool on) { return on ? Item::kChecked : Item::kNoFlags; };
    // One handler serves four groups, told apart by tag: 0 to 5 for colours, 100 to 102 for curve
    // width, 200 to 205 for language and 300 for tooltips. Titles use -1. A new group needs a
    // range of its own.
    menu.Clear();
    menu.AddItem(kelvane::tr("Language", uiLang).c_str(), -1, Item::kTitle);
    menu.AddItem(SystemItemText().c_str(), 200, checked(language == "sys"));
    for (int i = 0; i < 5; ++i)
        menu.AddItem(sk_app::languageName(kelvane::Lang(i)), 201 + i, checked(language == sk_app::kLanguageCodes[i]));
    menu.AddSeparator();
    menu.AddItem(kelvane::tr("Tooltips", uiLang).c_str(), 300, checked(view.tips));
    menu.AddSeparator();
    menu.AddItem(kelvane::tr("Colours", uiLang).c_str(), -1, Item::kTitle);
    for (int i = 0; i < 6; ++i)
        menu.AddItem(kelvane::tr(sk_app::kThemeNames[i], uiLang).c_str(), i, checked(view.theme == i));
    menu.AddSeparator();
    menu.AddItem(kelvane::tr("Curves", uiLang).c_str(), -1, Item::kTitle);
    const char* names[] = {"Thin", "Normal", "Bold"};
    // Stored widths are compared with a tolerance of 0.01, well below the smallest gap of 0.25, so
    // at most one item is ticked.
    for (int i = 0; i < 3; ++i)
        menu.AddItem(kelvane::tr(names[i], uiLang).c_str(), 100 + i,
                     checked(std::abs(view.lines - kCurveWidths[i]) <= 0.01));
    menu.SetFunction([this](IPopupMenu* chosen) {
        const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
        if (!item) return;
        const int tag = item->GetTag();
        if (tag >= 200 && tag <= 205) {
            language = tag == 200 ? "sys" : sk_app::kLanguageCodes[tag - 201];
            ApplyLanguage();
            SaveSession();
            return;
        }
        if (tag == 300) view.tips = !view.tips;
        else if (tag >= 0 && tag <= 5) view.theme = tag;
        else if (tag >= 100 && tag <= 102) view.lines = kCurveWidths[tag - 100];
        ApplyTheme();
        SaveSession();
        Redraw();
    });
    g->CreatePopupMenu(control, menu, rect);
}

void KVStrakel::ScanFolder() {
    auto* g = GetUI();
    if (!g) return;
    static std::string folder;  // nothing writes it: the platform's default folder
    g->PromptForDirectory(folder, [this](const std::string&, const std::string& path) {
        if (!path.empty()) StartScan({path}, true);
    });
}

// ---- small entry points of the view

void KVStrakel::OnTextEntered(int mode, int index, const std::string& entered) {
    const std::string text = sk_app::trimBlanks(entered);
    if (mode == 1) {
        auto& slots = chains[ShownChain()];
        if (index >= 0 && !text.empty() && index < int(slots.size())) slots[size_t(index)]->name = text;
    } else if (mode == 2) {
        if (index >= 0 && !text.empty() && index < int(references.size())) {
            references[size_t(index)].name = text;
            ++reportsEdition;
            sk_app::saveReference(sk_app::settingsDir(), references[size_t(index)]);
        }
    } else if (mode == 3) {
        nextReferenceName = text;
    }
    Redraw();
}

namespace {
// A scan locks the sliders; a job does too unless it is live. The job pointer is read only when
// JobRunning() is true.
bool sliderAllowed(const KVStrakel& app) {
    if (app.ScanRunning()) return false;
    return !app.JobRunning() || app.job->live;
}
}  // namespace

void KVStrakel::SetLevel(double dbfs) {
    if (!sliderAllowed(*this)) return;
    GetParam(sk_app::kInputLevel)->Set(sk_app::sliderLevel(dbfs));
    // A live run is requested only when nothing is running, the pre-test view is off and chain 0
    // has a slot. During a live job only the parameter changes here.
    if (!JobRunning() && !ScanRunning() && !preTestView && !chains[0].empty()) livePending = true;
    Redraw();
}

void KVStrakel::SetTone(double hz) {
    if (!sliderAllowed(*this)) return;
    GetParam(sk_app::kTestFrequency)->Set(sk_app::sliderTone(hz, EffectiveRate()));
    if (!JobRunning() && !ScanRunning() && !preTestView && !chains[0].empty()) livePending = true;
    Redraw();
}

void KVStrakel::ToggleCurve(const std::string& name) {
    if (!hiddenCurves.erase(name)) hiddenCurves.insert(name);
    Redraw();
}

void KVStrakel::ZoomBy(double factor, double centre) {
    // Ranges are kept by page; the modulo holds the index within 0 to 7, so a page numbered 8
    // would share the range of page 0.
    auto& r = zoom[size_t(int(view.page) % 8)];
    r = sk_app::zoomRange(r, factor, centre);
    Redraw();
}

void KVStrakel::PanBy(double delta) {
    auto& r = zoom[size_t(int(view.page) % 8)];
    r = sk_app::panRange(r, delta);
    Redraw();
}

void KVStrakel::ZoomReset() {
    zoom[size_t(int(view.page) % 8)] = sk_app::ViewRange{};
    Redraw();
}

bool KVStrakel::Zoomed() const {
    const auto& r = zoom[size_t(int(view.page) % 8)];
    return r.lo != 0 || r.hi != 1;
}

// Returns false for an unknown code without saving or redrawing, so the caller can tell that
// nothing was reset. Code 17 resets the range of the current page only.
bool KVStrakel::ResetToDefault(int code) {
    switch (code) {
    case 13: view.diff = true; break;
    case 14: view.match = true; break;
    case 15: view.phase = false; break;
    case 16: view.decayView = 0; break;
    case 17: zoom[size_t(int(view.page) % 8)] = sk_app::ViewRange{}; break;
    case 18: view.staticCurve = false; break;
    default: return false;
    }
    SaveSession();
    Redraw();
    return true;
}

// KV Strakel's action dispatch: every click of the window ends here as an action code of the
// frame model with the hit's index.
#include "sk_app/strakel.h"
#include "sk_ui/panels.h"

#include <algorithm>

using sk_ui::Act;

// Starts a live run of the current page, replacing a live job already under way. A scan or an
// ordinary measurement is not interrupted; the call then does nothing.
void KVStrakel::StartLive() {
    if (ScanRunning()) return;
    if (job && !job->done) {
        if (!job->live) return;
        StopJobNow();
    }
    // Set before the start, so that a run which cannot begin now is left for OnIdle to try again
    // while live following is on.
    livePending = true;
    StartMeasurement(view.page, true);
}

// The meaning of index depends on the action: a stage, a tab, a reference or a browser row. Stage
// actions apply to the chain that was shown when the click arrived, and their index is checked
// against it.
void KVStrakel::OnAction(Act code, int index, iplug::igraphics::IControl& control,
                         const iplug::igraphics::IRECT& rect, bool doubleClick) {
    const int shown = ShownChain();
    auto& slots = chains[shown];
    const bool validSlot = index >= 0 && index < int(slots.size());
    // Edit and Replace share this: a hardware stage has no editor or module, so either action
    // folds its details open or shut.
    const auto expandOrEdit = [&](bool edit) {
        if (!validSlot) return;
        if (slots[size_t(index)]->hardware) expandedSlot = expandedSlot == index ? -1 : index;
        else if (edit) EditSlot(shown, index);
        else OpenBrowser(shown, index);
    };
    switch (code) {
    case Act::Backdrop: break;
    case Act::AudioPanel:
        openPanel = openPanel == 4 ? 0 : 4;
        // The driver list is refreshed on opening only, not when the same click closes the panel.
        if (openPanel == 4) RefreshDrivers();
        break;
    case Act::Scan: StartScan({}, false); break;
    case Act::ShowPlugin: ShowFirstEditor(); break;
    case Act::PreTest:
        // Cleared first, so OnIdle does not follow the pre-test with a live run that was still
        // waiting.
        livePending = false;
        if (job && !job->done && job->live) StopJobNow();
        StartMeasurement(kelvane::Page::PreTest, false);
        break;
    case Act::LanguageMenu: ShowLanguageMenu(control, rect); break;
    case Act::SettingsMenu: ShowViewMenu(control, rect); break;
    case Act::Live: StartLive(); break;
    case Act::ChainAPanel:
        openPanel = openPanel == 1 ? 0 : 1;
        expandedSlot = -1;
        break;
    case Act::ChainBPanel: {
        // The second panel has two forms, 3 in mode 2 and 2 otherwise, so the toggle must compare
        // with the one that fits the mode.
        const int panel = view.mode == 2 ? 3 : 2;
        openPanel = openPanel == panel ? 0 : panel;
        expandedSlot = -1;
        break;
    }
    case Act::PageTab: {
        // Clamped because the index goes straight into the table; 9 would select entry 5.
        const kelvane::Page page = sk_ui::kTabPages[std::clamp(index, 0, 5)];
        view.page = page;
        preTestView = false;
        // With live following the running live job is replaced. Without it the tab still changes
        // while work is running, but no measurement starts.
        if (liveFollow) StartLive();
        else if (!JobRunning() && !ScanRunning()) StartMeasurement(page, false);
        break;
    }
    case Act::CompareMode:
        view.mode = std::clamp(index, 0, 2);
        // An open second panel changes its form with the mode; otherwise the toggle in ChainBPanel
        // would no longer match it.
        if (view.mode == 2 && openPanel == 2) openPanel = 3;
        else if (view.mode != 2 && openPanel == 3) openPanel = 2;
        // Stopped only when a newer live run is waiting, which OnIdle can then start.
        if (livePending && job && !job->done && job->live) StopJobNow();
        break;
    case Act::Difference: view.diff = !view.diff; break;
    case Act::MatchLevel: view.match = !view.match; break;
    case Act::Phase: view.phase = !view.phase; break;
    case Act::DecayView: view.decayView = std::clamp(index, 0, 2); break;
    case Act::ZoomReset: ZoomReset(); break;
    case Act::StaticCurve: view.staticCurve = !view.staticCurve; break;
    case Act::CurveLegend:
    case Act::LevelSlider:
    case Act::ToneSlider: break;
    case Act::Measure:
        if (preTestView) StartMeasurement(kelvane::Page::PreTest, false);
        else if (liveFollow) StartLive();
        else StartMeasurement(view.page, false);
        break;
    case Act::Stop:
        // Without this OnIdle would start a new live run as soon as the stopped job ended. The
        // flags below only ask: job and scan wind down by themselves, and abort is left to the
        // destructor.
        livePending = false;
        if (job) job->cancel = true;
        if (scan) scan->cancel = true;
        break;
    case Act::ExportCsv: ExportCsv(); break;
    case Act::StoreReference: StoreReference(DefaultReferenceName()); break;
    case Act::LoadReference:
    case Act::LoadCsv: LoadReferenceCsv(); break;
    case Act::Close:
        // Closes one layer per click, so the panel behind the browser stays open.
        if (browser.open) {
            browser.open = false;
        } else {
            openPanel = 0;
            expandedSlot = -1;
        }
        break;
    case Act::SlotHandle: break;
    case Act::MuteSlot:
        if (Blocked() || index < 0 || !validSlot) break;
        slots[size_t(index)]->muted = !slots[size_t(index)]->muted;
        // An open editor is told as well, or it would keep showing the old bypass state.
        if (slots[size_t(index)]->editor) slots[size_t(index)]->editor->setBypassed(slots[size_t(index)]->muted);
        ChainChanged(shown);
        break;
    case Act::EditSlot: expandOrEdit(true); break;
    case Act::RemoveSlot: RemoveSlot(shown, index); break;
    case Act::ReplaceSlot: expandOrEdit(false); break;
    // -1 stands for no stage to replace, the value for which AddPlugin appends.
    case Act::AddPlugin: OpenBrowser(shown, -1); break;
    case Act::AddHardware: AddHardware(shown); break;
    case Act::RenameHardware:
        if (validSlot && editText) editText(1, index, Act::RenameHardware, slots[size_t(index)]->name);
        break;
    case Act::SendMenu: ShowRoutingMenu(shown, index, true, control, rect); break;
    case Act::ReturnMenu: ShowRoutingMenu(shown, index, false, control, rect); break;
    case Act::DetectLatency: DetectLatency(shown, index); break;
    case Act::SelectReference:
        if (index < 0 || index >= int(references.size())) break;
        // One click selects; a double click also opens the name for editing, with the same action
        // code that RenameReference passes.
        selectedReference = index;
        if (doubleClick && editText) editText(2, index, Act::SelectReference, references[size_t(index)].name);
        break;
    case Act::RenameReference:
        if (index >= 0 && index < int(references.size()) && editText)
            editText(2, index, Act::SelectReference, references[size_t(index)].name);
        break;
    case Act::ExportReference: ExportReference(index); break;
    case Act::DeleteReference: DeleteReference(index); break;
    case Act::ReferenceName:
        if (editText)
            editText(3, 0, Act::ReferenceName, nextReferenceName.empty() ? DefaultReferenceName() : nextReferenceName);
        break;
    case Act::StoreNamedReference:
        StoreReference(nextReferenceName.empty() ? DefaultReferenceName() : nextReferenceName);
        break;
    case Act::DriverMenu: ShowAudioMenu(sk_app::AudioMenu::Driver, control, rect); break;
    case Act::OutputMenu: ShowAudioMenu(sk_app::AudioMenu::Output, control, rect); break;
    case Act::InputMenu: ShowAudioMenu(sk_app::AudioMenu::Input, control, rect); break;
    case Act::RateMenu: ShowAudioMenu(sk_app::AudioMenu::Rate, control, rect); break;
    case Act::BufferMenu: ShowAudioMenu(sk_app::AudioMenu::Buffer, control, rect); break;
    case Act::BrowserSearch: break;
    case Act::BrowserGroupBy:
        browser.groupBy = index > 0 ? 1 : 0;
        // Indices and scroll positions belong to the old grouping and would point at other entries
        // in the new one.
        browser.group = browser.groupScroll = browser.rowScroll = browser.chosen = 0;
        RebuildBrowser(false);
        break;
    case Act::BrowserGroup:
        browser.group = index;
        // The group list itself is unchanged here, so its scroll position is kept.
        browser.rowScroll = browser.chosen = 0;
        RebuildBrowser(false);
        break;
    case Act::BrowserRow:
        browser.chosen = index;
        if (doubleClick) LoadFromBrowser(index);
        break;
    case Act::BrowserLoad: LoadFromBrowser(browser.chosen); break;
    case Act::BrowserOpenFile:
        // Closing only clears the flag; chain and replaceSlot are still read from the browser on
        // the next line.
        browser.open = false;
        OpenModuleFile(browser.chain, browser.replaceSlot);
        break;
    case Act::BrowserScanFolder: ScanFolder(); break;
    case Act::BrowserRowScroll:
    case Act::BrowserGroupScroll:
    case Act::PlotArea: break;
    case Act::About: aboutOpen = true; break;
    case Act::AboutCard:
        aboutOpen = false;
        // Any click on the card closes it, and only index 1 also opens the web page.
        if (index == 1)
            if (auto* g = GetUI()) g->OpenURL(sk_ui::MakerWebAddress().c_str());
        break;
    }
    // Reached by every action, as no case returns early, so the cases need not redraw for
    // themselves.
    Redraw();
}

// KV Strakel's measurement jobs: preparing chains, the worker thread, stopping, finishing, and
// the report the window shows.
#include "chain_letter.h"
#include "kelvane/compare.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"
#include "sk_app/scan_merge.h"
#include "kelvane/translate.h"
#include "sk_app/strakel.h"
#include "sk_io/duplex.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

using sk_app::chainLetter;

namespace {
// Turns requests from the window into a MeasureJob for one worker thread and takes the outcome
// back into the app object. StartMeasurement, StoreReference and DetectLatency fill a job and pass
// it to StartJob. FinishJob then files the reports, while StopJobNow cancels and discards them.
// ShownReport picks or compares what was filed, and reportsEdition tells it when an earlier
// comparison has gone stale. Module scans follow the same start and finish pattern on a second
// thread, and neither kind of work starts while the other runs.
std::string pageKey(kelvane::Page page) { return std::string(1, kelvane::kKeyMarker) + kelvane::pageName(page); }
}  // namespace

// The rate a job will really run at, worked out from the chosen interface and the drivers list.
// view.rate may be 0, meaning the interface keeps its own rate, so callers that need a number in
// Hz must come through here after the list was read.
std::uint32_t KVStrakel::EffectiveRate() const {
    sk_io::Settings settings;
    settings.driver = view.driver;
    settings.output = view.output;
    settings.input = view.input;
    settings.rate = view.rate;
    settings.buffer = view.buffer;
    return sk_io::effectiveRate(drivers, settings);
}

// The frequency is derived from the parameter and the rate together, so both have to be settled
// first. Callers prepare their chains beforehand, because PrepareChain may read the driver list
// and so change what EffectiveRate returns.
void KVStrakel::SetJobLevelAndRate(sk_app::MeasureJob& j, double level) const {
    const double rate = EffectiveRate();
    j.config.sampleRate = rate;
    j.config.levelDbfs = level;
    j.config.frequency = sk_app::referenceFrequency(GetParam(sk_app::kTestFrequency)->Value(), rate);
}

void KVStrakel::StartMeasurement(kelvane::Page page, bool live) {
    // While a job or a plug-in scan runs the request is dropped without a word.
    if (JobRunning() || ScanRunning()) return;
    const double level = GetParam(sk_app::kInputLevel)->Value();
    // The limit itself is refused: -42 stops here, -41.9 goes on. This comes before the job is
    // built, so chains, results and the shown page stay as they were.
    if (page == kelvane::Page::Dynamics && level <= -42) {
        SetStatus(kelvane::Note("Dynamics needs an input level above -42 dBFS (the quiet probe level)."));
        return;
    }
    auto next = std::make_shared<sk_app::MeasureJob>();
    next->pages = {page};
    // The pre-test is a single run even when live measuring was asked for.
    next->live = live && page != kelvane::Page::PreTest;
    if (view.mode == 1) {
        // With chain B empty in mode 1, an ordinary page measures A alone. The pre-test still asks
        // for B, so PrepareChain refuses the whole job with the "Chain B is empty" message.
        if (!chains[1].empty() || page == kelvane::Page::PreTest) {
            next->measureB = true;
        } else {
            next->chainBEmpty = true;
            // An older B report for this page would otherwise be compared with the new A report.
            results[1].erase(page);
            ++reportsEdition;
        }
    }
    // A is prepared first, so when both chains have a problem the message is about A. B is looked
    // at just when measureB was set above.
    if (!PrepareChain(*next, 0, page) || (next->measureB && !PrepareChain(*next, 1, page))) {
        livePending = false;
        return;
    }
    // The rate is read after the chains were prepared: a hardware insert reads the interface
    // list first when it was never read, and the job must run at the rate it was checked at.
    SetJobLevelAndRate(*next, level);
    // The page switches only once the chains were accepted, so a refused request leaves the user
    // on the page they were looking at.
    preTestView = page == kelvane::Page::PreTest;
    if (!preTestView) view.page = page;
    StartJob(std::move(next));
}

// Fills the job's chain c from the slots in order. A false return means the job must not start,
// and the status already says why. An empty chain also loses its old report for the page, whereas
// an unmeasured insert leaves the reports alone. Muted slots are added with their flag, not left
// out.
bool KVStrakel::PrepareChain(sk_app::MeasureJob& j, int c, kelvane::Page page) {
    j.chains[c] = kelvane::Chain();
    if (chains[c].empty()) {
        results[c].erase(page);
        ++reportsEdition;
        SetStatus(kelvane::Note(c == 0 ? "Chain A is empty: add a plugin or hardware insert."
                                       : "Chain B is empty: add a plugin or hardware insert."));
        return false;
    }
    for (auto& slot : chains[c]) {
        if (slot->hardware) {
            // Without the interface list the rate of "keep the interface rate" is unknown.
            if (!driversRead) RefreshDrivers();
            const std::uint32_t rate = EffectiveRate();
            // A round trip counts for the rate it was measured at: one taken at 48000 Hz is
            // refused when the job would run at 44100. Muted inserts are exempt, so an unmeasured
            // insert can be muted to let the rest of the chain be measured.
            if (!slot->muted && (!slot->roundTripMeasured || slot->roundTripRate != rate)) {
                SetStatus(kelvane::Note("{0}: latency not measured at {1} Hz. Open the chain, Setup, Detect latency.",
                                        {slot->name, std::to_string(rate)}));
                return false;
            }
            sk_io::Settings settings;
            settings.driver = view.driver;
            settings.output = view.output;
            settings.input = view.input;
            settings.buffer = view.buffer;
            // The worked-out rate goes in here, not view.rate, which may be 0. The flag on the
            // next line keeps the information that the user left the choice to the interface.
            settings.rate = rate;
            settings.rateFromDevice = view.rate == 0;
            auto insert = std::make_shared<kelvane::HardwareInsert>();
            insert->duplex = std::make_shared<sk_io::RtDuplex>(settings, slot->sendFirst, slot->sendCount,
                                                               slot->returnFirst, slot->returnCount, audioBackend);
            insert->latency = slot->roundTripSamples;
            insert->measured = slot->roundTripMeasured;
            insert->channels = slot->returnCount < 2 ? 1 : 2;
            slot->insert = insert;
            // The job shares ownership of the insert. FinishJob and StopJobNow reset slot->insert,
            // and the job's own reference keeps the object alive for as long as the job exists.
            j.inserts.push_back(insert);
            j.chains[c].add(*insert, slot->name, slot->muted);
            // This flag makes StartJob suspend the app's audio, so a chain whose hardware is
            // entirely muted leaves it running.
            if (!slot->muted) j.usesHardware = true;
        } else if (slot->plugin) {
            j.chains[c].add(*slot->plugin, slot->info.name, slot->muted);
            // Adds up over the plug-ins of the chain, muted ones included, and over both chains
            // when B is prepared into the same job.
            j.editCount += slot->plugin->editCount();
        }
    }
    return true;
}

// Describes the chain as rows for a report. Keys carry the slot's position counted from 1, so the
// first slot of chain A gives "Chain A 1" and its parameter Gain gives "Chain A 1 Gain". StartJob
// takes this snapshot before the worker starts, so the rows show the settings at the start of the
// job.
kelvane::Metadata KVStrakel::ChainMetadata(int c) const {
    kelvane::Metadata meta;
    bool hardware = false;
    for (size_t i = 0; i < chains[c].size(); ++i) {
        const sk_app::Slot& slot = *chains[c][i];
        const std::string key = "Chain " + chainLetter(c) + " " + std::to_string(i + 1);
        const std::string muted = slot.muted ? " (muted)" : "";
        if (slot.hardware) {
            hardware = true;
            meta.emplace_back(key, "Hardware: " + slot.name + ", " + sk_io::sendLabel(slot.sendFirst, slot.sendCount) +
                                       " -> " + sk_io::returnLabel(slot.returnFirst, slot.returnCount) +
                                       ", round trip " + std::to_string(slot.roundTripSamples) + " samples" + muted);
        } else if (slot.plugin) {
            const auto& info = slot.plugin->info();
            meta.emplace_back(key, info.name + " (" + info.vendor + " " + info.version + "), " +
                                       (slot.plugin->processes64Bit() ? "64-bit" : "32-bit") + ", latency " +
                                       std::to_string(slot.plugin->latencySamples()) + " samples" + muted);
            for (const auto& p : slot.plugin->parameters())
                if (!p.hidden)
                    meta.emplace_back(key + " " + p.title, p.valueText + (p.units.empty() ? "" : " " + p.units));
        }
    }
    // One row serves the whole chain, however many hardware slots it has, since they share the
    // interface chosen in the view.
    if (hardware)
        meta.emplace_back("Audio interface", view.driver + ": " + view.output + " / " + view.input + ", buffer " +
                                                 std::to_string(view.buffer));
    return meta;
}

// Joins the worker without deadlock. It must run on the thread that serves the queue, and job must
// still point to the running job: with job already reset the loop is skipped, and a worker waiting
// for a plug-in call would never end.
void KVStrakel::WaitForWorker() {
    if (!worker.joinable()) return;
    // The worker may be waiting for a plug-in call on this thread: keep serving them.
    while (job && !job->done) {
        queue->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Serves what was queued between the last pass of the loop and the moment done was set.
    queue->drain();
    worker.join();
}

namespace {
// Sums up the unmuted slots in one line, the first matching rule winning. A stereo hardware return
// outranks any plug-in. A plug-in with 1 input and 2 outputs gives "Mono in, stereo out"; a mono
// plug-in beside a mono return matches no rule and gives an empty text.
std::string channelHint(const std::vector<std::unique_ptr<sk_app::Slot>>& slots) {
    int maxIn = 1, maxOut = 1;
    bool hardware = false, stereoReturn = false, plugin = false;
    for (const auto& s : slots) {
        if (s->muted) continue;
        if (s->hardware) {
            hardware = true;
            stereoReturn |= s->returnCount >= 2;
        } else if (s->plugin) {
            plugin = true;
            maxIn = std::max(maxIn, s->plugin->inputChannels());
            maxOut = std::max(maxOut, s->plugin->outputChannels());
        }
    }
    if (stereoReturn) return "Stereo return: left and right measured separately.";
    if (maxOut > 1 && maxIn >= 2) return "Stereo: left and right measured separately.";
    if (maxOut > 1) return "Mono in, stereo out: left and right measured separately.";
    if (plugin && !hardware) return "Mono plugin: one channel measured.";
    return {};
}
}  // namespace

// Takes over a filled job. The previous worker has to be joined first, because assigning to a
// std::thread that is still joinable terminates the program.
void KVStrakel::StartJob(std::shared_ptr<sk_app::MeasureJob> next) {
    WaitForWorker();
    const kelvane::Metadata base = sk_app::baseMetadata(next->config);
    for (int c = 0; c < 2; ++c) {
        next->channelHint[c] = channelHint(chains[c]);
        next->meta[c] = base;
        const kelvane::Metadata chainMeta = ChainMetadata(c);
        next->meta[c].insert(next->meta[c].end(), chainMeta.begin(), chainMeta.end());
    }
    // The flag pairs each suspend with one resume: if the audio is still suspended from an earlier
    // job, it is not suspended again.
    if (next->usesHardware && !appAudioSuspended) {
        sk_io::suspendAppAudio();
        appAudioSuspended = true;
    }
    // These are raw pointers into the slots, so the plug-ins must outlive the worker. Both chains
    // contribute, even if the job measures just A; muted plug-ins are left out.
    std::vector<kelvane::host::Vst3Plugin*> plugins;
    for (int c = 0; c < 2; ++c)
        for (auto& s : chains[c])
            if (!s->hardware && s->plugin && !s->muted) plugins.push_back(s->plugin.get());
    job = next;
    try {
        // The closure holds its own reference to the job, so the worker's data stays valid
        // whatever happens to the job member.
        worker = startThread([next, lang = uiLang, plugins] { sk_app::runMeasureJob(next, lang, plugins); });
    } catch (const std::system_error& e) {
        // Without a worker nothing may stay busy: drop the job, give the audio back, say why.
        job.reset();
        if (appAudioSuspended) {
            sk_io::resumeAppAudio();
            appAudioSuspended = false;
        }
        for (auto& chain : chains)
            for (auto& s : chain) s->insert.reset();
        livePending = false;
        SetStatus(kelvane::Note("{0}", {e.what()}));
        return;
    }
    // Live jobs would repeat this message all the time, and a latency job has its own progress
    // text.
    if (!next->live && next->kind != 2) SetStatus(kelvane::Note("Measuring\u2026 Stop cancels between audio blocks."));
    Redraw();
}

// Measures the round trip of one hardware slot as a job of kind 2. It gives way to nothing but a
// live job, which it stops first. No chain is prepared, since the insert's duplex is driven
// directly and PrepareChain would refuse a slot not yet measured.
void KVStrakel::DetectLatency(int chain, int row) {
    if (job && !job->done && job->live) StopJobNow();
    if (JobRunning() || ScanRunning() || row < 0) return;
    if (row >= int(chains[chain].size()) || !chains[chain][size_t(row)]->hardware) return;
    const sk_app::Slot& slot = *chains[chain][size_t(row)];
    auto next = std::make_shared<sk_app::MeasureJob>();
    next->kind = 2;
    next->chain = chain;
    next->row = row;
    next->usesHardware = true;
    // Must come before EffectiveRate, which works from the driver list.
    if (!driversRead) RefreshDrivers();
    const std::uint32_t rate = EffectiveRate();
    next->config.sampleRate = rate;
    sk_io::Settings settings = AudioSettings();
    settings.rate = rate;
    settings.rateFromDevice = view.rate == 0;
    next->duplex = std::make_shared<sk_io::RtDuplex>(settings, slot.sendFirst, slot.sendCount, slot.returnFirst,
                                                     slot.returnCount, audioBackend);
    next->progress = kelvane::formatNote(kelvane::Note("Detecting latency of {0}\u2026", {slot.name}), uiLang);
    StartJob(std::move(next));
}

// Cancels and waits, so it blocks until the worker has noticed the flag. Reports gathered so far
// are dropped with the job. The order matters: WaitForWorker reads job, so the reset comes after
// it.
void KVStrakel::StopJobNow() {
    if (!job) return;
    job->cancel = true;
    WaitForWorker();
    job.reset();
    if (appAudioSuspended) {
        sk_io::resumeAppAudio();
        appAudioSuspended = false;
    }
    for (auto& chain : chains)
        for (auto& s : chain) s->insert.reset();
}

// Collects a job that has ended. The plain join serves no queue, so call it when the worker is
// done and needs nothing more from this thread. Audio and inserts are released before the outcome
// is looked at, so every early return below leaves them released.
void KVStrakel::FinishJob() {
    if (worker.joinable()) worker.join();
    std::shared_ptr<sk_app::MeasureJob> done = std::move(job);
    job.reset();
    if (appAudioSuspended) {
        sk_io::resumeAppAudio();
        appAudioSuspended = false;
    }
    for (auto& chain : chains)
        for (auto& s : chain) s->insert.reset();
    if (!done) return;
    std::lock_guard<std::mutex> lock(done->mutex);
    // Reports are overwritten in place and keep their addresses, so ShownReport's key needs this
    // number to notice the change.
    ++reportsEdition;
    if (done->kind == 2) {
        auto& slots = chains[done->chain];
        // The result is addressed by position, so the row is checked against the chain as it is
        // now.
        if (done->row < 0 || done->row >= int(slots.size()) || !slots[size_t(done->row)]->hardware) return;
        sk_app::Slot& slot = *slots[size_t(done->row)];
        if (!done->error.empty()) {
            SetStatus(kelvane::Note("Detect latency failed: {0}", {std::string(1, kelvane::kKeyMarker) + done->error}));
            return;
        }
        slot.roundTripSamples = done->latency.samples;
        slot.roundTripLevelDb = done->latency.levelDb;
        slot.roundTripMeasured = true;
        // PrepareChain compares this with the rate of later jobs and asks for a new detection when
        // they differ.
        slot.roundTripRate = std::uint32_t(done->config.sampleRate);
        kelvane::Note note("Latency measured for {0}: {1} samples.", {slot.name, std::to_string(slot.roundTripSamples)});
        if (done->latency.inverted) note.children.emplace_back("The return is polarity-inverted.");
        SetStatus(std::move(note));
        ChainChanged(done->chain);
        return;
    }
    if (!done->error.empty()) {
        livePending = false;
        // A job without pages falls back to the shown page, as front() on an empty vector is
        // undefined.
        const kelvane::Page first = done->pages.empty() ? view.page : done->pages.front();
        SetStatus(kelvane::Note("{0} stopped: {1}", {pageKey(first), std::string(1, kelvane::kKeyMarker) + done->error}));
        return;
    }
    bool provisional = false;
    for (int c = 0; c < 2; ++c)
        for (auto& [page, report] : done->results[c]) {
            provisional |= report.provisional;
            // Copied, not moved: a reference job still needs these reports below. Pages the job
            // did not measure keep their older reports.
            results[c][page] = report;
            resultMeta[c][page] = done->meta[c];
        }
    const kelvane::Page first = done->pages.empty() ? view.page : done->pages.front();
    if (done->kind == 1) {
        sk_app::Reference ref;
        ref.id = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
        ref.name = done->referenceName;
        ref.when = sk_app::nowText();
        for (auto& [page, report] : done->results[0]) {
            // Moving is fine here, because the loop above has already copied the reports into
            // results.
            ref.pages[page] = std::move(report);
            ref.meta[page] = done->meta[0];
        }
        sk_app::saveReference(sk_app::settingsDir(), ref);
        // Taken before ref is moved into the list, after which its name and pages can no longer be
        // relied on.
        const std::string name = ref.name, count = std::to_string(ref.pages.size());
        // New references go to the front, so index 0 selects the one just stored and the older
        // ones shift by one.
        references.insert(references.begin(), std::move(ref));
        selectedReference = 0;
        nextReferenceName.clear();
        SetStatus(kelvane::Note("Stored chain A as reference \"{0}\" ({1} pages).", {name, count}));
        return;
    }
    // The cases are ranked: live first, then an empty chain B, then provisional. A provisional
    // report with B empty therefore shows the chain B text and not the provisional one.
    const char* text = done->live ? (done->chainBEmpty ? "Live: {0}. Chain B is empty: only A is measured."
                                                       : "Live: {0}. Change level, page or plugin and the curve follows.")
                       : done->chainBEmpty ? "{0} measured. Chain B is empty: only A was measured."
                       : provisional       ? "{0} measured (provisional, see notes)."
                                           : "{0} measured.";
    SetStatus(kelvane::Note(text, {pageKey(first)}));
}

// Returns a pointer into results or to the compared member, valid until those change, or null when
// chain A has no report for the page, even if B has one. With nothing to compare against, A is
// shown alone.
const kelvane::Report* KVStrakel::ShownReport() {
    const kelvane::Page page = preTestView ? kelvane::Page::PreTest : view.page;
    auto a = results[0].find(page);
    if (a == results[0].end()) return nullptr;
    kelvane::CompareOptions options;
    options.difference = view.diff;
    options.levelMatch = view.match;
    const kelvane::Report* other = nullptr;
    if (view.mode == 2 && selectedReference >= 0 && selectedReference < int(references.size())) {
        const auto& ref = references[size_t(selectedReference)];
        if (auto r = ref.pages.find(page); r != ref.pages.end()) {
            other = &r->second;
            options.nameB = kelvane::tr("Ref", uiLang) + ": " + ref.name;
        }
    } else if (view.mode == 1) {
        if (auto b = results[1].find(page); b != results[1].end()) other = &b->second;
    }
    if (!other) return &a->second;
    // The key covers what the comparison depends on, so an unchanged frame reuses compared. nameB
    // belongs to it because its text changes with the language.
    const ComparedKey key{reportsEdition, &a->second, other, options.difference, options.levelMatch, options.nameB};
    if (!(key == comparedKey)) {
        comparedKey = key;
        try {
            compared = kelvane::compare(a->second, *other, options);
        } catch (const std::exception&) {
            // An empty report has no plots, so the return below falls back to A. The key is
            // already stored, so a failing comparison is not tried again until something in it
            // changes.
            compared = kelvane::Report();
        }
    }
    return compared.plots.empty() ? &a->second : &compared;
}

// Stops a live job on the way, so only other jobs and scans hold the caller back.
bool KVStrakel::Blocked() {
    if (job && !job->done && job->live) StopJobNow();
    return JobRunning() || ScanRunning();
}

// Measures chain A over the pages that referencePages gives for this level, as a job of kind 1.
// FinishJob stores the reference; nothing is saved if the job is stopped or fails.
void KVStrakel::StoreReference(const std::string& name) {
    if (Blocked()) return;
    const double level = GetParam(sk_app::kInputLevel)->Value();
    auto next = std::make_shared<sk_app::MeasureJob>();
    next->kind = 1;
    next->referenceName = name;
    next->pages = sk_app::referencePages(level);
    if (!PrepareChain(*next, 0, kelvane::Page::Frequency)) return;
    SetJobLevelAndRate(*next, level);
    StartJob(std::move(next));
}

std::string KVStrakel::DefaultReferenceName() const {
    std::vector<std::string> names;
    for (const auto& s : chains[0]) names.push_back(s->displayName());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return sk_app::defaultReferenceName(names, local);
}

void KVStrakel::ExportCsv() {
    const kelvane::Report* shown = ShownReport();
    if (Blocked()) return;
    auto* g = GetUI();
    if (!shown || !g) return;
    const kelvane::Page page = preTestView ? kelvane::Page::PreTest : view.page;
    auto chainMeta = [&](int c) -> const kelvane::Metadata* {
        auto it = resultMeta[c].find(page);
        return it == resultMeta[c].end() ? nullptr : &it->second;
    };
    const sk_app::Reference* ref =
        selectedReference >= 0 && selectedReference < int(references.size()) ? &references[size_t(selectedReference)]
                                                                              : nullptr;
    // The dialog completes later: the request carries copies of what it writes.
    struct Request {
        kelvane::Report report;
        kelvane::Metadata meta;
        kelvane::Lang lang;
    };
    auto request = std::make_shared<Request>(
        Request{*shown, sk_app::shownExportMeta(chainMeta(0), shown->comparison, view.mode, chainMeta(1), ref), uiLang});
    // Static, so that the strings outlive this call while the dialog is still open.
    static std::string fileName, folder;
    fileName = sk_app::exportFileName(page);
    g->PromptForFile(fileName, folder, iplug::igraphics::EFileAction::Save, "csv",
                     [this, request](const std::string& file, const std::string&) {
                         WriteExport(file, request->report, request->meta, request->lang);
                     });
}

void KVStrakel::WriteExport(const std::string& path, const kelvane::Report& report, const kelvane::Metadata& meta,
                            kelvane::Lang lang) {
    // With no path, nothing is written and the status line keeps its text.
    if (path.empty()) return;
    const bool ok = sk_app::writeReportFile(path, report, meta, lang);
    SetStatus(kelvane::Note(ok ? "Exported {0}" : "Could not write {0}", {path}));
}

void KVStrakel::StartScan(const std::vector<std::string>& folders, bool merge) {
    if (job && !job->done && job->live) StopJobNow();
    if (JobRunning() || ScanRunning()) return;
    const std::string helper = scanHelper.empty() ? kelvane::host::defaultHelperPath() : scanHelper;
    if (helper.empty()) {
        SetStatus(kelvane::Note("Scan helper strakel-cli is missing next to the application; reinstall."));
        return;
    }
    auto next = std::make_shared<sk_app::ScanJob>();
    next->modules = kelvane::host::findModules(folders);
    next->merge = merge;
    next->total = next->modules.size();
    if (next->modules.empty()) {
        SetStatus(kelvane::Note("No .vst3 modules found."));
        return;
    }
    // A finished scan the idle loop has not collected yet still owns its thread.
    if (scanThread.joinable()) FinishScan();
    scan = next;
    scanThread = std::thread([next, helper] {
        kelvane::host::ScanOptions options;
        options.helper = helper;
        options.timeoutSeconds = 60;
        options.parallel = 2;
        // The reference is to the closure's own copy of next, which lives until the thread
        // function returns.
        options.progress = [&next](std::size_t done, std::size_t, const std::string&) { next->progress = done; };
        options.cancel = &next->cancel;
        options.abort = &next->abort;
        kelvane::host::Catalog found = kelvane::host::scan(next->modules, options);
        {
            std::lock_guard<std::mutex> lock(next->mutex);
            next->result = std::move(found);
        }
        // Set last, so that whoever sees done finds the result already in place.
        next->done = true;
    });
    SetStatus(kelvane::Note("Scanning {0} modules\u2026", {std::to_string(next->total.load())}));
}

void KVStrakel::FinishScan() {
    if (scanThread.joinable()) scanThread.join();
    std::shared_ptr<sk_app::ScanJob> done = std::move(scan);
    scan.reset();
    if (!done) return;
    kelvane::host::Catalog found;
    {
        std::lock_guard<std::mutex> lock(done->mutex);
        found = done->result;
    }
    // The merge also gets the list of scanned modules and whether the scan was cancelled, because
    // found alone does not tell a module without effects from one never reached.
    sk_app::mergeScanResult(catalog, found, done->modules, done->merge, done->cancel.load());
    std::string error;
    const bool saved = catalog.save(kelvane::host::Catalog::defaultFile(), error);
    kelvane::Note note("{0} effects found, {1} modules failed",
                       {std::to_string(found.plugins.size()), std::to_string(found.failures.size())});
    if (done->cancel) note.children.emplace_back("(scan stopped early)");
    // The note gives the number of failures but spells out just the first, keeping the status
    // short.
    if (!found.failures.empty())
        note.children.emplace_back("| first failure: {0}: {1}",
                                   std::vector<std::string>{found.failures[0].module, found.failures[0].message});
    if (!saved) note.children.emplace_back("| {0}", std::vector<std::string>{error});
    SetStatus(std::move(note));
    // An open browser lists what was just found; its rows index the old catalog copy otherwise.
    if (browser.open) RebuildBrowser(true);
}

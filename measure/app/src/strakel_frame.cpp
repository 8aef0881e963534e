// KV Strakel's frame state: everything the screen shows, copied and translated once per frame.
#include "kelvane/translate.h"
#include "kv/apphost/app_shell.h"
#include "sk_app/strakel.h"
#include "sk_ui/theme.h"

namespace {
// Copies the current view, chains, references, audio settings and job progress into a UiState,
// turning values into translated text on the way. FillState does this in one pass and calls
// fillChain for each of the two chains; the sample rate is worked out first because both chains
// and the audio texts use it. The busy flag is set early, and the export and idle flags are
// derived from it near the end. ApplyTheme works apart from this and hands the theme and line
// scale to the drawing code.
std::string keyed(const std::string& english) { return std::string(1, kelvane::kKeyMarker) + english; }

// Chain rows with their latency, word length and channel texts.
void fillChain(const KVStrakel& app, int c, std::uint32_t rate, kelvane::Lang lang, sk_ui::ChainView& out) {
    std::uint64_t latency = 0;
    bool anyLoaded = false, all64 = true;
    int mono = 0, stereo = 0, other = 0;
    out.rows.reserve(app.chains[c].size());
    for (const auto& slot : app.chains[c]) {
        sk_ui::ChainRow row;
        row.hardware = slot->hardware;
        row.muted = slot->muted;
        if (slot->hardware) {
            row.name = slot->name;
            row.sendLabel = sk_io::sendLabel(slot->sendFirst, slot->sendCount);
            row.returnLabel = sk_io::returnLabel(slot->returnFirst, slot->returnCount);
            // A round trip holds only for the rate it was measured at. At a match, 480 samples at
            // 48000 Hz are shown as 10.0 ms; at another rate the row asks for a new detection.
            row.latencyValid = slot->roundTripMeasured && slot->roundTripRate == rate;
            if (row.latencyValid) {
                row.latencyText = kelvane::formatNote(
                    kelvane::Note("Round trip {0} samples ({1} ms) \u00b7 return level {2} dB",
                                  {std::to_string(slot->roundTripSamples),
                                   kelvane::detail::fmt(double(slot->roundTripSamples) * 1000.0 / rate, 1),
                                   kelvane::detail::signedFmt(slot->roundTripLevelDb, 1)}),
                    lang);
            } else if (slot->roundTripMeasured) {
                row.latencyText = kelvane::tr("Sample rate changed: detect the latency again.", lang);
            } else {
                row.latencyText = kelvane::tr("Not measured yet: send a click through the hardware first.", lang);
            }
        } else {
            row.name = slot->info.name;
            if (slot->plugin) {
                anyLoaded = true;
                if (!slot->muted) latency += slot->plugin->latencySamples();
                // Once one plug-in lacks 64-bit processing, all64 stays false and later ones are
                // not asked.
                if (all64) all64 = slot->plugin->processes64Bit();
                // Outputs are tested first: 1 in and 1 out is MONO, 1 in and 2 out is M→S, 2 in
                // and 2 out is STEREO.
                row.channels = slot->plugin->outputChannels() < 2  ? "MONO"
                               : slot->plugin->inputChannels() < 2 ? "M\u2192S"
                                                                   : "STEREO";
                if (row.channels == "MONO") ++mono;
                else if (row.channels == "STEREO") ++stereo;
                else ++other;
            }
        }
        out.rows.push_back(std::move(row));
    }
    out.latencyText = std::to_string(latency) + " " + kelvane::tr("samples", lang);
    out.bitsText = !anyLoaded ? "" : all64 ? "64-bit" : "32-bit";
    const int total = mono + stereo + other;
    // total == 0 has to come first, or an empty chain would match mono == total. One MONO and one
    // M→S plug-in match none of the uniform cases and give MIXED MONO/STEREO.
    out.channelText = total == 0         ? ""
                      : mono == total    ? "MONO PLUGIN"
                      : stereo == total  ? "STEREO PLUGIN"
                      : mono + stereo == 0 ? "MONO \u2192 STEREO"
                                         : "MIXED MONO/STEREO";
}
}  // namespace

// The state is expected to arrive freshly constructed: rows and references are appended, and
// fields such as busy and jobText are written only under a condition, so a reused one would keep
// old values.
void KVStrakel::FillState(sk_ui::UiState& s) {
    const kelvane::Lang lang = uiLang;
    s.lang = lang;
    s.versionText = "V1.0.2";
    s.aboutVersion = "1.0.2";
    static const std::string built = kv::apphost::BuildDate(__DATE__);
    s.aboutBuild = built;
    s.aboutPlatform = "Linux";
    s.aboutOpen = aboutOpen;

    s.page = int(view.page);
    s.preTest = preTestView;
    s.compareMode = view.mode;
    s.showDifference = view.diff;
    s.matchLevel = view.match;
    s.showPhase = view.phase;
    s.decayView = view.decayView;
    s.showStatic = view.staticCurve;
    s.showTips = view.tips;
    s.hiddenCurves = hiddenCurves;
    const sk_app::ViewRange& range = zoom[size_t(int(view.page) % 8)];
    s.zoomLo = range.lo;
    s.zoomHi = range.hi;
    s.levelDb = GetParam(sk_app::kInputLevel)->Value();
    s.toneHz = GetParam(sk_app::kTestFrequency)->Value();

    // A scan takes precedence over a job, and a live job does not count as busy, so canExport and
    // idle can stay true while it runs.
    if (scan && !scan->done) s.busy = true;
    else if (job && !job->done) s.busy = !job->live;
    s.liveOn = liveFollow && livePending;
    if (scan && !scan->done) {
        const std::uint64_t total = scan->total.load();
        // While total is still 0 the progress is shown as 0, which avoids a division by zero.
        s.scanProgress = total == 0 ? 0.0f : float(scan->progress.load()) / float(total);
    }

    const sk_io::Settings settings = AudioSettings();
    const std::uint32_t rate = sk_io::effectiveRate(drivers, settings);
    fillChain(*this, 0, rate, lang, s.chainA);
    fillChain(*this, 1, rate, lang, s.chainB);

    s.references.reserve(references.size());
    for (size_t i = 0; i < references.size(); ++i) {
        const sk_app::Reference& ref = references[i];
        sk_ui::RefRow row;
        row.name = ref.name;
        row.when = ref.when;
        row.selected = int(i) == selectedReference;
        // Page names are listed for up to four pages; with more, the text stays empty.
        if (ref.pages.size() <= 4)
            for (const auto& [page, report] : ref.pages)
                row.pages += (row.pages.empty() ? "" : ", ") + kelvane::tr(kelvane::pageName(page), lang);
        s.references.push_back(std::move(row));
    }
    s.referenceName = nextReferenceName;

    // Audio I/O, on a copy that resolve may fill in.
    sk_io::Settings copy = settings;
    const sk_io::Driver* driver = nullptr;
    const sk_io::Device *output = nullptr, *input = nullptr;
    // resolve is skipped until the drivers have been read. The hint branches below use the input,
    // output and driver pointers only when it succeeded: the first branch takes the failed case
    // and the last one uses the stored names.
    s.audio.resolved = driversRead && sk_io::resolve(drivers, copy, driver, output, input);
    s.audio.driver = copy.driver.empty() ? kelvane::tr("(not chosen)", lang) : copy.driver;
    s.audio.output = copy.output.empty() ? kelvane::tr("(none)", lang) : copy.output;
    s.audio.input = copy.input.empty() ? kelvane::tr("(none)", lang) : copy.input;
    s.audio.rate = int(rate);
    s.audio.rateFromDevice = settings.rate == 0;
    s.audio.buffer = int(settings.buffer);
    const std::string kHz = kelvane::detail::fmtGeneral(rate / 1000.0, 9);
    const char* usesInterface =
        "Uses the interface from Audio I/O ({0}, {1}, {2} kHz). The return is aligned by the measured latency.";
    if (driversRead && !s.audio.resolved) {
        s.audio.hint = kelvane::tr("No audio interface found.", lang);
    } else if (driversRead && openPanel == 4) {
        s.audio.hint = kelvane::formatNote(
            kelvane::Note("{0} inputs / {1} outputs available. Changing driver, device, sample rate or buffer asks to "
                          "measure the latency of every hardware insert again.",
                          {std::to_string(input->inputs), std::to_string(output->outputs)}),
            lang);
    } else if (driversRead) {
        s.audio.hint = kelvane::formatNote(kelvane::Note(usesInterface, {output->name, driver->name, kHz}), lang);
    } else {
        s.audio.hint = kelvane::formatNote(
            kelvane::Note(usesInterface, {copy.output.empty() ? "-" : copy.output,
                                          copy.driver.empty() ? "-" : copy.driver, kHz}),
            lang);
    }
    std::string inUse;
    for (int c = 0; c < 2; ++c)
        for (const auto& slot : chains[c])
            if (slot->hardware) {
                if (!inUse.empty()) inUse += " \u00b7 ";
                inUse += std::string(c == 0 ? "A" : "B") + ": " + slot->name + " (" +
                         sk_io::sendLabel(slot->sendFirst, slot->sendCount) + " \u2192 " +
                         sk_io::returnLabel(slot->returnFirst, slot->returnCount) + ")";
            }
    s.audio.inUse = inUse.empty() ? kelvane::tr("No hardware insert in a chain yet.", lang)
                                  : kelvane::tr("In use:", lang) + " " + inUse;

    s.openPanel = openPanel;
    s.expandedSlot = expandedSlot;
    s.browser = browser;
    s.report = ShownReport();
    if (!s.report) {
        const kelvane::Page shown = preTestView ? kelvane::Page::PreTest : view.page;
        s.emptyText = kelvane::formatNote(
            kelvane::Note("No {0} measurement yet. Press Measure.", {keyed(kelvane::pageName(shown))}), lang);
    }
    if (job && !job->done) {
        // The lock keeps the progress text from changing under a running job while it is copied.
        std::lock_guard<std::mutex> lock(job->mutex);
        s.jobText = job->progress;
        s.latencyJob = job->kind == 2;
    }
    s.statusText = kelvane::formatNote(status, lang);
    s.canExport = s.report && !s.busy;
    s.idle = !s.busy;
    for (const auto& chain : chains)
        for (const auto& slot : chain) s.anyPlugin |= !slot->hardware && slot->plugin != nullptr;
}

// ThemeIndex() and LineScale() return references to state outside this object, which is why this
// can be const. A change to view.theme or view.lines reaches that state only once this has been
// called.
void KVStrakel::ApplyTheme() const {
    sk_ui::col::ThemeIndex() = view.theme;
    sk_ui::col::LineScale() = float(view.lines);
}

// The worker body of measurement and reference jobs, and the meta pairs every job starts with.
#include "sk_app/measure_job.h"

#include "kelvane/host/vst3_plugin.h"
#include "kelvane/measure.h"
#include "kelvane/stereo.h"
#include "kelvane/translate.h"

#include <cstdio>
#include <exception>

namespace sk_app {

// Runs one job on the worker thread, either a latency detection or a set of pages over chain A and
// optionally B, and builds the header pairs that describe a configuration. Progress, results,
// latency and error text go into the shared job under its mutex. The done flag is raised last,
// whether the work succeeded or threw, and tells the main thread that the job can be collected.
kelvane::Metadata baseMetadata(const kelvane::Config& config) {
    char level[32];
    std::snprintf(level, sizeof level, "%.*f", 1, config.levelDbfs);
    std::string levelText = level;
    // The C locale writes a point whatever the user's locale says.
    for (char& c : levelText)
        if (c == ',') c = '.';
    return {{"Tool", "KV Strakel 1.0.2"},
            {"Sample rate", std::to_string(static_cast<long long>(config.sampleRate)) + " Hz"},
            {"Block size", std::to_string(config.blockSize)},
            {"Input level", levelText + " dBFS peak"},
            {"Excitation", "mono, identical on every input channel; stereo chains: left and right outputs analysed "
                           "separately"}};
}

namespace {
// Only a change of the total matters: counts of 3 and 5 give 8, and one more edit in either
// plug-in gives 9.
std::uint64_t editSum(const std::vector<kelvane::host::Vst3Plugin*>& plugins) {
    std::uint64_t sum = 0;
    for (auto* p : plugins) sum += p->editCount();
    return sum;
}
}  // namespace

// The plug-ins are passed as plain pointers, so their owner must keep them loaded until the job is
// done.
void runMeasureJob(const std::shared_ptr<MeasureJob>& job, kelvane::Lang lang,
                   const std::vector<kelvane::host::Vst3Plugin*>& plugins) {
    // Capturing the shared pointer by value keeps the job alive for as long as the callback
    // exists.
    const kelvane::Cancel cancel = [job] { return job->cancel.load(); };
    try {
        if (job->kind == 2) {
            const kelvane::LatencyResult found =
                kelvane::detectLatency(*job->duplex, job->config.sampleRate, -12, cancel, 1.0);
            std::lock_guard<std::mutex> lock(job->mutex);
            job->latency = found;
        }
        // A latency job gets an empty page list, so it skips the loop and goes on to the common
        // ending.
        for (kelvane::Page page : job->kind == 2 ? std::vector<kelvane::Page>() : job->pages) {
            for (int c = 0; c < (job->measureB ? 2 : 1); ++c) {
                const kelvane::Note progress("Measuring {0}: {1}\u2026", {std::string(1, c == 0 ? 'A' : 'B'),
                                                                         std::string(1, kelvane::kKeyMarker) +
                                                                             kelvane::pageName(page)});
                {
                    std::lock_guard<std::mutex> lock(job->mutex);
                    job->progress = kelvane::formatNote(progress, lang);
                }
                // Measuring runs without the mutex, so the main thread can read the progress text
                // meanwhile; the lock below covers only the handover. The pre-test, and any chain
                // without a channel hint, takes the plain path instead of the stereo one.
                kelvane::Report report =
                    page == kelvane::Page::PreTest || job->channelHint[c].empty()
                        ? kelvane::measure(page, job->chains[c], job->config, cancel)
                        : kelvane::measureStereo(page, job->chains[c], job->config, cancel, job->channelHint[c]);
                std::lock_guard<std::mutex> lock(job->mutex);
                job->results[c][page] = std::move(report);
            }
        }
        // The sum can't tell which plug-in changed or during which page, so the reports of both
        // chains are marked provisional. Live jobs are exempt, because there the user is expected
        // to turn knobs while measuring.
        if (editSum(plugins) != job->editCount && !job->live) {
            std::lock_guard<std::mutex> lock(job->mutex);
            for (auto& results : job->results)
                for (auto& [page, report] : results) {
                    report.provisional = true;
                    report.notes.emplace_back(
                        "Plugin parameters were changed during the measurement: repeat it with settings left alone.");
                }
        }
    } catch (const std::exception& e) {
        // An exception leaving a thread's body would end the process, so it becomes error text
        // here. Reports stored before the throw stay in the job.
        std::lock_guard<std::mutex> lock(job->mutex);
        job->error = e.what();
    } catch (...) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->error = "Unknown error inside the plugin";
    }
    // Must stay the last step: once done is seen, the job may be collected, so nothing may be
    // written to it after this.
    job->done.exchange(true);
}

}  // namespace sk_app

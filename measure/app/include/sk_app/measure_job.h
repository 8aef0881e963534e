#pragma once
// The record of one measurement, reference or latency job, shared by the app object and the
// job's worker thread. The worker reads chains, configuration, pages and hints without a lock
// (the main thread leaves them alone while it runs) and writes results, error and progress
// under the mutex; done is its very last write.
#include "kelvane/config.h"
#include "kelvane/csv.h"
#include "kelvane/hardware.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane::host {
class Vst3Plugin;
}

namespace sk_app {

struct MeasureJob {
    int kind = 0;  // 0 measurement, 1 store reference, 2 latency detection
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<kelvane::Page> pages;
    bool measureB = false;
    bool live = false;
    bool chainBEmpty = false;
    std::map<kelvane::Page, kelvane::Report> results[2];
    kelvane::Metadata meta[2];
    std::string channelHint[2];
    std::string error;
    std::string progress;
    kelvane::Chain chains[2];
    kelvane::Config config;
    std::uint64_t editCount = 0;
    bool usesHardware = false;
    std::string referenceName;
    // The job owns its hardware inserts (and through them their duplex streams) together with
    // the slots, so a worker left running at quit never renders through a freed insert.
    std::vector<std::shared_ptr<kelvane::HardwareInsert>> inserts;
    // Latency detection: the insert's chain and slot, its route, and what was found.
    int chain = 0, row = 0;
    std::shared_ptr<kelvane::AudioDuplex> duplex;
    kelvane::LatencyResult latency;
};

// "Tool", "Sample rate", "Block size", "Input level", "Excitation": first in every job's lists.
kelvane::Metadata baseMetadata(const kelvane::Config& config);

// The worker's body for every kind of job (latency detection: the chirp through the duplex
// route at -12 dBFS with 1 s of listening); for measurement and reference jobs: every page for chain A, then B when
// asked; plugins are the loaded, unmuted plug-ins whose edits mark the reports provisional.
void runMeasureJob(const std::shared_ptr<MeasureJob>& job, kelvane::Lang lang,
                   const std::vector<kelvane::host::Vst3Plugin*>& plugins);

}  // namespace sk_app

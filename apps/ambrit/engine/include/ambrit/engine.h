#pragma once
// The model of the comparison: file A, the B candidates, what has been prepared, per-file
// offsets and trims and the comparison settings. It owns one loader thread that reads,
// resamples and analyses files into immutable PreparedFile records; everything else runs on
// the UI thread, which also frees every prepared file, source and kernel. Results reach the
// UI thread only through poll(); the renderer only through its command ring.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ambrit/bands.h"
#include "ambrit/listen_filter.h"
#include "ambrit/loudness.h"
#include "ambrit/onsets.h"
#include "ambrit/renderer.h"

namespace kelvane {

struct Thumbnail {
    std::vector<float> min, max;  // 4096 columns each; min <= 0 <= max
};

struct PreparedFile {
    std::filesystem::path path;
    std::shared_ptr<const PreparedSource> source;  // at the engine rate
    LoudnessProfile profile;
    Thumbnail thumbnail;
    OnsetCurves onsets;  // hop 0.01 s
    BandLoudness bands;
};

// One B entry; its index is its B slot.
struct MixFile {
    std::filesystem::path path;
    std::int32_t status = 0;       // 0 not ready, 2 ready, 3 ready but alignment unsure, 4 failed
    std::int32_t alignStatus = 0;  // 0 failed, 1 unsure, 2 confident (or no alignment ran)
    double offset = 0;             // seconds, B time minus A time, from the alignment
};

struct CompareLibrary {
    std::vector<MixFile> entries;
    // The folder's audio files (no names starting with "."), in natural order; false and
    // nothing changed when it cannot be listed.
    bool loadFolder(const std::filesystem::path& folder);
    // Index of the entry with this path, appended when new.
    std::size_t addFile(const std::filesystem::path& path);
};

const std::vector<std::string>& supportedAudioExtensions();
std::string audioExtensionFilter();  // "wav wave bwf ... au"
bool isSupportedAudioFile(const std::filesystem::path& path);
// The folder's audio files, skipping names starting with "._", in natural order.
std::vector<std::filesystem::path> audioFilesIn(const std::filesystem::path& folder);
// 4096-column overview of both channels.
Thumbnail makeThumbnail(const std::vector<float>& left, const std::vector<float>& right);

class Engine {
public:
    struct Job {
        std::int32_t kind = 0;  // 0 A, 1 B
        std::filesystem::path path;
        std::uint64_t slot = 0;
        std::uint64_t generation = 0;
    };
    struct Result {
        std::int32_t kind = 0;
        std::filesystem::path path;
        std::uint64_t slot = 0;
        std::uint64_t generation = 0;
        std::shared_ptr<const PreparedFile> file;  // empty on failure
        std::string error;
        double sampleRate = 0;
    };

    // Starts the loader thread last.
    explicit Engine(Renderer& renderer);
    // Stops and joins the loader (a file being prepared is finished first).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void configure(double rate);
    void loadA(const std::filesystem::path& path);
    void rebuildList();
    void requeueFolder();
    void enqueue(Job job);
    // Installs finished loads; true when at least one current result was handled.
    bool poll();
    // True when the path is a supported regular file that is now (or already was) listed.
    bool addFile(const std::filesystem::path& path);

    // Loader thread: read, clean, resample and analyse one file. Throws on failure.
    static std::shared_ptr<PreparedFile> prepare(const std::filesystem::path& path, double rate);

    // Matching, offsets and trims.
    double matchGainDb() const;  // g: B brought to A's loudness, -24..+24 dB
    double attenuationDb() const;
    double gainBDb() const;
    void sendGains();
    bool selectB(std::size_t slot, bool force);
    void alignAndApply(std::size_t slot, const std::shared_ptr<const PreparedFile>& file);
    double offsetSeconds(std::size_t slot) const;
    bool hasManualOffset(std::size_t slot) const;
    void setManualOffset(std::size_t slot, double seconds);
    void resetOffset(std::size_t slot);
    double fileTrimDb(std::size_t slot) const;
    void setFileTrimDb(std::size_t slot, double db);
    void setFileTrimFor(const std::string& path, double db);

    void setListenFilter(const ListenFilter& filter);

    // collect, then queue; false when the ring was full and the command dropped.
    bool queue(const RenderCommand& command);
    // Under the mutex: queued jobs and whether a job is being prepared.
    std::size_t queuedJobs();
    bool loaderBusy();

    double cues[4] = {-1, -1, -1, -1};
    Renderer& renderer;
    RendererHost host;
    CompareLibrary library;
    std::filesystem::path aPath;
    std::filesystem::path folder;
    std::shared_ptr<const PreparedFile> fileA;
    std::string errorA;
    std::vector<std::shared_ptr<const PreparedFile>> files;
    std::vector<std::string> errors;
    std::map<std::string, double> manualOffsets;
    std::map<std::string, double> fileTrims;
    std::vector<std::filesystem::path> looseFiles;
    std::int32_t selectedB = -1;
    std::uint64_t generationA = 0;
    std::uint64_t generationB = 0;
    bool matching = true;
    bool configured = false;
    double trimA = 0, trimB = 0;
    std::uint32_t mode = 0;  // 0 revisions, 1 referencing
    double sampleRate = 48000;
    std::uint32_t basis = 0;  // 0 integrated, 1 max short-term, 2 max momentary
    bool loop = false;
    double loopStart = 0, loopEnd = 0;
    ListenFilter filter;
    bool mono = false;
    std::map<const FirKernel*, std::shared_ptr<const FirKernel>> kernels;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::deque<Result> results;
    bool stopping = false;
    bool busy = false;

private:
    void run();
    std::thread thread;
};

// Selects the pending B (by full path or file name) once it has loaded; clears the name when
// selected, failed for good, or absent with the loader idle.
void selectPendingB(Engine& engine, std::string& name);

// A trim step: nearest 0.1 dB (halves away from zero), then -12..+12.
double roundTrimDb(double db);

}  // namespace kelvane

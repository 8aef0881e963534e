/*
 * Compares a reference track, A, with one of several candidates, B, matched in loudness and
 * aligned in time. Requests become jobs in a queue; a loader thread decodes, resamples and
 * analyses the file and posts a result, which poll collects on the caller's side, stores, aligns
 * with A and passes to the renderer as commands. library.entries, files and errors run in
 * parallel, indexed by slot, and generation numbers let poll drop results meant for an earlier A
 * or an earlier list. The mutex guards what both threads touch: jobs, results, busy, stopping and
 * changes to sampleRate.
 */
#include "ambrit/engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "ambrit/natural_order.h"
#include "ambrit/readers.h"
#include "ambrit/resampler.h"

namespace fs = std::filesystem;

namespace kelvane {

// ---- supported files and folder listings ------------------------------------------------

const std::vector<std::string>& supportedAudioExtensions() {
    static const std::vector<std::string> list = {".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc",
                                                  ".flac", ".mp3", ".m4a", ".mp4", ".aac", ".caf",
                                                  ".alac", ".adts", ".snd", ".au"};
    return list;
}

// Gives "wav wave bwf ..." with single spaces; substr(1) relies on the list entries starting with
// a dot.
std::string audioExtensionFilter() {
    std::string out;
    for (const auto& e : supportedAudioExtensions()) {
        if (!out.empty()) out += ' ';
        out += e.substr(1);
    }
    return out;
}

// The extension is lowered and then compared whole, so new list entries must be lower case and
// include the dot.
bool isSupportedAudioFile(const fs::path& path) {
    const std::string e = lowerExtension(path);
    const auto& list = supportedAudioExtensions();
    return std::find(list.begin(), list.end(), e) != list.end();
}

namespace {

bool byNaturalName(const fs::path& x, const fs::path& y) {
    return naturalLess(x.filename().string(), y.filename().string());
}

}  // namespace

// Builds the new list aside and moves it in at the end, so a folder that can't be read returns
// false and leaves entries as they were.
bool CompareLibrary::loadFolder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    std::vector<MixFile> found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        // A separate error code, so that an entry whose type can't be read is skipped instead of
        // ending the scan.
        std::error_code typeError;
        if (!fs::is_regular_file(it->path(), typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !isSupportedAudioFile(it->path())) continue;
        found.push_back(MixFile{it->path()});
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop with ec
    // set; a scan cut short must not pass for a full listing.
    if (ec) return false;
    // Directory iteration has no defined order; slot numbers come from this sort.
    std::stable_sort(found.begin(), found.end(),
                     [](const MixFile& x, const MixFile& y) { return byNaturalName(x.path, y.path); });
    entries = std::move(found);
    return true;
}

// Returns the slot of the path. A path already listed gives its existing slot and adds nothing.
std::size_t CompareLibrary::addFile(const fs::path& path) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].path == path) return i;
    entries.push_back(MixFile{path});
    return entries.size() - 1;
}

// Unlike loadFolder this reports no failure: an unreadable folder gives an empty list, and a scan
// that breaks off gives the files found so far. Of the dot names it drops just those starting with
// "._", so ".take.wav" is kept.
std::vector<fs::path> audioFilesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!fs::is_regular_file(it->path(), typeError)) continue;
        if (!isSupportedAudioFile(it->path())) continue;
        if (it->path().filename().string().rfind("._", 0) == 0) continue;
        out.push_back(it->path());
    }
    std::stable_sort(out.begin(), out.end(), byNaturalName);
    return out;
}

// Reduces the audio to 4096 min/max pairs over both channels. Bin i covers samples n*i/4096 up to
// n*(i+1)/4096: with n = 10000, bin 1 covers samples 2 and 3. right is indexed by left's length,
// so it must be at least as long. Empty input leaves flat zeros.
Thumbnail makeThumbnail(const std::vector<float>& left, const std::vector<float>& right) {
    Thumbnail t;
    t.min.assign(4096, 0.0f);
    t.max.assign(4096, 0.0f);
    const std::uint64_t n = left.size();
    if (n == 0) return t;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        const std::uint64_t start = (n * i) >> 12;
        std::uint64_t end = (n * (i + 1)) >> 12;
        // With fewer than 4096 samples a bin can come out empty; it is widened to one sample, so
        // short files repeat samples across bins.
        end = std::min(std::max(end, start + 1), n);
        if (start >= end) continue;
        // Starting from zero keeps min <= 0 <= max, so a bin's span includes the zero line.
        float lo = 0.0f, hi = 0.0f;
        for (std::uint64_t k = start; k < end; ++k) {
            lo = std::min({lo, left[k], right[k]});
            hi = std::max({hi, left[k], right[k]});
        }
        t.min[i] = lo;
        t.max[i] = hi;
    }
    return t;
}

// Rounds to tenths of a dB before clamping: 3.26 becomes 3.3, and 15 becomes 12.
double roundTrimDb(double db) { return std::clamp(std::round(db * 10.0) / 10.0, -12.0, 12.0); }

// ---- construction and the loader thread -------------------------------------------------

Engine::Engine(Renderer& r) : renderer(r), host(&r) { thread = std::thread([this] { run(); }); }

// Setting the flag under the lock means the loader can't miss it between testing its condition and
// going to sleep. Jobs still queued are abandoned, but join waits for a file that is being
// prepared.
Engine::~Engine() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

// Takes one job at a time and prepares it with the lock released, so callers can queue and poll
// during a long decode. Exceptions turn into the result's error text; one that left this function
// would end the process.
void Engine::run() {
    for (;;) {
        Job job;
        double rate = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            job = std::move(jobs.front());
            jobs.pop_front();
            // Set under the same lock that removes the job, so no one can see an empty queue and
            // an idle loader while work is still under way.
            busy = true;
            // The rate is copied here and travels with the result, which lets poll recognise audio
            // prepared for a rate that has since changed.
            rate = sampleRate;
        }
        Result result{job.kind, job.path, job.slot, job.generation, nullptr, {}, rate};
        try {
            result.file = prepare(job.path, rate);
        } catch (const std::exception& e) {
            result.error = e.what();
        } catch (...) {
            result.error = "unknown error";
        }
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(std::move(result));
        busy = false;
    }
}

// Decodes the file, brings it to the engine's rate, then runs the analyses on the converted
// samples, so profile, thumbnail, bands and onsets describe what will be played. Whatever this
// throws is caught in run.
std::shared_ptr<PreparedFile> Engine::prepare(const fs::path& path, double rate) {
    WaveAudio wave = readAudio(path, 0);
    // Float files can carry NaN and infinity; they would reach the device and poison every
    // analysis, so they play as silence.
    for (auto* channel : {&wave.left, &wave.right})
        for (float& s : *channel)
            if (!std::isfinite(s)) s = 0.0f;
    auto file = std::make_shared<PreparedFile>();
    file->path = path;
    auto source = std::make_shared<PreparedSource>();
    const auto target = static_cast<std::uint32_t>(std::llround(rate));
    if (wave.sampleRate == target) {
        source->left = std::move(wave.left);
        source->right = std::move(wave.right);
    } else {
        const Resampler resampler(wave.sampleRate, target, 32);
        source->left = resampler.process(wave.left);
        source->right = resampler.process(wave.right);
    }
    file->profile = analyzeLoudness(source->left, source->right, rate);
    file->thumbnail = makeThumbnail(source->left, source->right);
    file->bands = analyzeBandLoudness(source->left, source->right, rate, file->profile.integrated);
    file->onsets = onsetCurves(source->left, source->right, rate, 0.01);
    // Moved last, since the analyses above still read the samples through source.
    file->source = std::move(source);
    return file;
}

// A jobs (kind 0) go to the front, because aligning the candidates has to wait for A; B jobs queue
// in order behind them.
void Engine::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (job.kind == 0) jobs.push_front(std::move(job));
        else jobs.push_back(std::move(job));
    }
    wake.notify_all();
}

std::size_t Engine::queuedJobs() {
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.size();
}

bool Engine::loaderBusy() {
    std::lock_guard<std::mutex> lock(mutex);
    return busy;
}

// ---- UI-thread operations ---------------------------------------------------------------

void Engine::configure(double rate) {
    // Prepared audio is tied to the rate, so a change reloads A and the whole list and designs the
    // filter again. The flag lets the first call through even if the rate equals the initial
    // value.
    if (configured && rate == sampleRate) return;
    configured = true;
    {
        // The loader reads sampleRate under this lock. The UI-side methods read it without, which
        // works as long as changes come from their own thread.
        std::lock_guard<std::mutex> lock(mutex);
        sampleRate = rate;
    }
    if (!aPath.empty()) loadA(aPath);
    if (!folder.empty() || !looseFiles.empty()) rebuildList();
    if (filter.type != 0 && (filter.type == 3 || filter.band <= 5)) setListenFilter(filter);
}

// Forgets the old A along with the alignments and the selection that depended on it. Candidates
// already prepared stay in files; poll aligns them again when the new A arrives.
void Engine::loadA(const fs::path& path) {
    aPath = path;
    fileA.reset();
    errorA.clear();
    for (auto& e : library.entries) {
        e.status = 0;
        e.alignStatus = 0;
        e.offset = 0;
    }
    selectedB = -1;
    // The reset above also cleared the failure mark, and files that failed to load aren't queued
    // again here, so their status goes back to 4.
    for (std::size_t i = 0; i < errors.size() && i < library.entries.size(); ++i)
        if (!errors[i].empty()) library.entries[i].status = 4;
    // Outdates an A job that is still queued or running; its result no longer matches in poll.
    ++generationA;
    enqueue(Job{0, path, 0, generationA});
}

// Lists the folder first and the loose files after it, skipping duplicates. The entries are
// cleared beforehand because a failed loadFolder would leave the old ones in place; a folder that
// fails is forgotten.
void Engine::rebuildList() {
    library.entries.clear();
    if (!folder.empty() && !library.loadFolder(folder)) folder.clear();
    for (const auto& p : looseFiles) library.addFile(p);
    selectedB = -1;
    // Slots now mean other files, so results carrying old slot numbers must not be accepted.
    ++generationB;
    files.assign(library.entries.size(), nullptr);
    errors.assign(library.entries.size(), std::string());
    requeueFolder();
}

void Engine::requeueFolder() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Clears just the B jobs; a waiting A job keeps its place ahead of the ones added below.
        jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.kind == 1; }), jobs.end());
        for (std::size_t i = 0; i < library.entries.size(); ++i)
            if (aPath.empty() || library.entries[i].path != aPath)
                jobs.push_back(Job{1, library.entries[i].path, i, generationB});
    }
    wake.notify_all();
}

// Returns true if the file is in the list afterwards, including when it was there already, and
// false for an unsupported type or something that isn't a regular file.
bool Engine::addFile(const fs::path& path) {
    if (!isSupportedAudioFile(path)) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    for (const auto& e : library.entries)
        if (e.path == path) return true;
    looseFiles.push_back(path);
    const std::size_t slot = library.addFile(path);
    // The new slot is at the end, so growing the parallel arrays keeps earlier slots valid and
    // generationB can stay the same.
    files.resize(library.entries.size());
    errors.resize(library.entries.size());
    // A's own file gets a slot but no job, as in requeueFolder.
    if (!aPath.empty() && aPath == path) return true;
    enqueue(Job{1, path, slot, generationB});
    return true;
}

// Takes in what the renderer and the loader have finished with, and has to be called regularly.
// Returns true if at least one current result was handled, failures included.
bool Engine::poll() {
    host.collect();
    const FirKernel* k = nullptr;
    while (renderer.kernelReturns.pop(k)) kernels.erase(k);
    std::unique_lock<std::mutex> lock(mutex);
    // Most ticks find nothing; they leave without making the swap list (a deque allocates).
    if (results.empty()) return false;
    std::deque<Result> done;
    done.swap(results);
    // Alignment below can take a while; with the lock released the loader can go on posting
    // results.
    lock.unlock();
    bool any = false;
    for (auto& r : done) {
        const std::uint64_t current = r.kind == 0 ? generationA : generationB;
        // Drops results for a replaced A, a rebuilt list or an earlier sample rate.
        if (r.generation != current || r.sampleRate != sampleRate) continue;
        any = true;
        if (r.kind != 0) {
            if (r.slot >= files.size()) continue;
            if (r.file) {
                files[r.slot] = r.file;
                alignAndApply(r.slot, r.file);
            } else {
                errors[r.slot] = r.error;
                if (r.slot < library.entries.size()) library.entries[r.slot].status = 4;
            }
        } else if (r.file) {
            fileA = r.file;
            host.setSource(kRoleA, fileA->source);
            sendGains();
            // Candidates that finished before A couldn't be aligned when they arrived, so they are
            // all done now.
            for (std::size_t i = 0; i < files.size(); ++i)
                if (files[i]) alignAndApply(i, files[i]);
        } else {
            errorA = r.error;
        }
    }
    return any;
}

// ---- matching, offsets and trims --------------------------------------------------------

namespace {

// A non-finite loudness, or one at or below -70, is too weak a basis for a gain.
bool usable(double lufs) { return std::isfinite(lufs) && lufs > -70.0; }

// Basis 1 is the short-term maximum, 2 the momentary maximum and any other value the integrated
// loudness, which also steps in when the chosen figure isn't finite.
double basisValue(const LoudnessProfile& p, std::uint32_t basis) {
    const double v = basis == 1 ? p.maxShortTerm : basis == 2 ? p.maxMomentary : p.integrated;
    return std::isfinite(v) ? v : p.integrated;
}

double toLinear(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

bool Engine::queue(const RenderCommand& command) { return host.send(command); }

// Gain that brings the selected B to A's loudness, held within 24 dB either way. With A at -14 and
// B at -10 it is -4 dB. It is 0 while either side is missing or unusable.
double Engine::matchGainDb() const {
    if (selectedB < 0 || std::size_t(selectedB) >= files.size() || !files[std::size_t(selectedB)]) return 0.0;
    const LoudnessProfile& b = files[std::size_t(selectedB)]->profile;
    if (!usable(b.integrated)) return 0.0;
    if (!fileA || !usable(fileA->profile.integrated)) return 0.0;
    const double g = basisValue(fileA->profile, basis) - basisValue(b, basis);
    return std::clamp(g, -24.0, 24.0);
}

// How far both sides must come down so that the matched B peaks no higher than -1 dB. A true peak
// of -3 with a match gain of +6 gives +3, so the result is -4; a peak already at or below -1 gives
// 0.
double Engine::attenuationDb() const {
    if (selectedB < 0 || std::size_t(selectedB) >= files.size() || !files[std::size_t(selectedB)] || !matching)
        return 0.0;
    const LoudnessProfile& b = files[std::size_t(selectedB)]->profile;
    if (!usable(b.integrated)) return 0.0;
    const double p = b.truePeak + matchGainDb();
    if (!std::isfinite(p)) return 0.0;
    return std::min(0.0, -1.0 - p);
}

// With matching on, B gets the shared attenuation, the match gain and both trims; otherwise just
// the trims.
double Engine::gainBDb() const {
    if (selectedB < 0) return trimB;
    const std::size_t n = std::size_t(selectedB);
    if (n < files.size() && files[n] && matching) return attenuationDb() + matchGainDb() + trimB + fileTrimDb(n);
    return fileTrimDb(n) + trimB;
}

// Sends both gains together, because A's attenuation depends on the selected B. Lowering both
// sides equally keeps the match intact.
void Engine::sendGains() {
    const double aDb = (matching ? attenuationDb() : 0.0) + trimA;
    RenderCommand c;
    c.code = RenderCommand::Gain;
    c.role = kRoleA;
    c.value = toLinear(aDb);
    queue(c);
    c.role = kRoleB;
    c.value = toLinear(gainBDb());
    queue(c);
}

// A manual offset wins over the measured one. It is keyed by path, not slot, so it survives a
// rebuild of the list.
double Engine::offsetSeconds(std::size_t n) const {
    if (n >= library.entries.size()) return 0.0;
    const auto it = manualOffsets.find(library.entries[n].path.string());
    return it != manualOffsets.end() ? it->second : library.entries[n].offset;
}

bool Engine::hasManualOffset(std::size_t n) const {
    return n < library.entries.size() && manualOffsets.count(library.entries[n].path.string()) > 0;
}

namespace {
RenderCommand offsetCommand(std::int64_t position) {
    RenderCommand c;
    c.code = RenderCommand::Offset;
    c.role = kRoleB;
    c.position = position;
    return c;
}
RenderCommand syncCommand(bool on) {
    RenderCommand c;
    c.code = RenderCommand::Sync;
    c.role = kRoleB;
    c.value = on ? 1.0 : 0.0;
    return c;
}
}  // namespace

// Stores the value for any listed file but informs the renderer just for the selected one. At
// 48000 Hz, 0.5 s becomes 24000 frames, and B is then read that far ahead of A's position.
void Engine::setManualOffset(std::size_t n, double seconds) {
    if (n < library.entries.size()) manualOffsets[library.entries[n].path.string()] = seconds;
    if (std::int64_t(n) == selectedB) queue(offsetCommand(std::llround(offsetSeconds(n) * sampleRate)));
}

// Falls back to the measured offset and, for the selected file, also turns sync on again so that
// the offset takes effect.
void Engine::resetOffset(std::size_t n) {
    if (n < library.entries.size()) manualOffsets.erase(library.entries[n].path.string());
    if (std::int64_t(n) == selectedB) {
        queue(offsetCommand(std::llround(offsetSeconds(n) * sampleRate)));
        queue(syncCommand(true));
    }
}

double Engine::fileTrimDb(std::size_t n) const {
    if (n >= library.entries.size()) return 0.0;
    const auto it = fileTrims.find(library.entries[n].path.string());
    return it == fileTrims.end() ? 0.0 : it->second;
}

// A trim that rounds to zero is erased, so the map holds non-zero values and a missing key reads
// as 0.
void Engine::setFileTrimDb(std::size_t n, double db) {
    if (n >= library.entries.size()) return;
    const double v = roundTrimDb(db);
    const std::string key = library.entries[n].path.string();
    if (v != 0.0) fileTrims[key] = v;
    else fileTrims.erase(key);
    if (std::int64_t(n) == selectedB) sendGains();
}

// Works by path and needs no list entry, so a trim can be set before its file is listed. It can't
// tell whether the path is the selected one, so it sends the gains regardless.
void Engine::setFileTrimFor(const std::string& path, double db) {
    const double v = roundTrimDb(db);
    if (v != 0.0) fileTrims[path] = v;
    else fileTrims.erase(path);
    sendGains();
}

// Works out the offset and status of one candidate. Mode 0 needs A and returns early without it,
// leaving the entry untouched until poll calls again; other modes use offset 0 and count as
// aligned.
void Engine::alignAndApply(std::size_t n, const std::shared_ptr<const PreparedFile>& file) {
    std::int32_t status = 2;
    double offset = 0.0;
    if (mode == 0) {
        if (!fileA) return;
        const AlignResult r = alignOnsets(fileA->onsets, file->onsets, 30.0);
        status = r.status;
        offset = r.offset;
        // The onset curves give a coarse offset, which the waveforms then refine; without a match
        // (status 0) there is nothing to refine.
        if (status != 0 && fileA->source && file->source)
            offset = refineOffsetOnWaveform(fileA->source->left, fileA->source->right, file->source->left,
                                            file->source->right, sampleRate, offset, 0.012);
    }
    if (n < library.entries.size()) {
        MixFile& e = library.entries[n];
        e.alignStatus = status;
        e.offset = offset;
        const bool loud = usable(file->profile.integrated);
        // Status 4 marks a file as unselectable: too quiet, or no alignment found. 2 can be
        // selected freely, and 3 needs force in mode 0.
        e.status = !loud || status == 0 ? 4 : status == 2 ? 2 : 3;
    }
    if (std::int64_t(n) != selectedB) return;
    queue(offsetCommand(std::llround(offsetSeconds(n) * sampleRate)));
    sendGains();
}

// Returns false and changes nothing if the file isn't prepared or its status forbids it. selectedB
// is set before the commands go out, because sendGains computes from it.
bool Engine::selectB(std::size_t n, bool force) {
    if (n >= library.entries.size() || n >= files.size() || !files[n]) return false;
    const std::int32_t status = library.entries[n].status;
    const bool ok = mode == 0 ? (status == 2 || (status == 3 && force)) : (status == 2 || status == 3);
    if (!ok) return false;
    selectedB = std::int32_t(n);
    host.setSource(kRoleB, files[n]->source);
    queue(offsetCommand(std::llround(offsetSeconds(n) * sampleRate)));
    sendGains();
    // Sync is used just where an alignment was found; in other modes B runs on its own playhead.
    queue(syncCommand(mode == 0 && library.entries[n].alignStatus != 0));
    return true;
}

// Selects a B by name once it has loaded; meant to be called repeatedly until name is empty. The
// first entry whose full path or file name matches decides.
void selectPendingB(Engine& engine, std::string& name) {
    if (name.empty()) return;
    for (std::size_t i = 0; i < engine.library.entries.size(); ++i) {
        const MixFile& e = engine.library.entries[i];
        if (e.path.string() != name && e.path.filename().string() != name) continue;
        // Not ready yet, so the name is kept for a later call. Status 4 won't improve by waiting,
        // so the name is dropped then.
        if (!engine.selectB(i, true) && e.status != 4) return;
        name.clear();
        return;
    }
    bool idle = false;
    {
        // busy and jobs are read under one lock, so a job moving from queue to loader can't look
        // like idleness. If nothing matched and no work is left, the name is given up.
        std::lock_guard<std::mutex> lock(engine.mutex);
        idle = !engine.busy && engine.jobs.empty();
    }
    if (idle) name.clear();
}

// A filter that needs no kernel sends a null pointer, which switches the processor back to the dry
// signal.
void Engine::setListenFilter(const ListenFilter& f) {
    filter = f;
    std::shared_ptr<FirKernel> kernel;
    if (f.needsKernel()) kernel = FirKernel::design(f, sampleRate);
    host.collect();
    RenderCommand c;
    c.code = RenderCommand::Kernel;
    c.kernel = kernel.get();
    // The command carries a raw pointer, so the map keeps the kernel alive until poll gets it back
    // through kernelReturns. The local shared_ptr covers the moment between push and insertion.
    if (renderer.commands.push(c) && kernel) kernels[kernel.get()] = kernel;
}

}  // namespace kelvane

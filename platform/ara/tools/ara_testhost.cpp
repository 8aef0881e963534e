// ara-testhost: loads a VST3 bundle with an ARA factory, prints the factory's properties,
// binds one plug-in instance as playback renderer and editor view, builds a document from
// WAV files in one edit cycle (restoring an archive there when asked), waits for the
// plug-in's content notifications, stores the archive and renders the song to a WAV.
//
//   ara-testhost BUNDLE [--rate HZ] [--source NAME=WAV[@OFFSET]]... [--restore FILE]
//                [--store FILE] [--render WAV] [--settle S] [--editor-png PNG]
//
// With --editor-png the bound instance's editor opens headless after settling and its first
// frame is written as PNG.
//
// Every failed step prints its reason and exits 1.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ara/ARAHost.h"
#include "kv/gfx/headless_parent.h"
#include "kv/testhost.h"

namespace {

// Arguments are parsed into Args first, then main runs the session in a straight line: factory,
// document, instance, edit cycle, settling, and the optional editor, archive and render steps.
// Failures go through fail, which ends the process, so each step can rely on the checks before it.
// The document and the plug-in host are declared outside the block that holds the instance, so the
// instance handle goes away before either of them.
struct SourceArg {
    std::string name, path;
    // Seconds from the start of the song to the start of this source.
    double offset = 0;
};

// An empty string means the option was not given, which is how main decides on the optional steps.
// The rate applies to rendering only; sources keep the rate of their own files.
struct Args {
    std::string bundle, restore, store, render, editorPng;
    double rate = 48000, settle = 2;
    std::vector<SourceArg> sources;
};

// std::exit does not unwind the stack, so no destructor of main's locals runs on a failure.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "ara-testhost: %s\n", why.c_str());
    std::exit(1);
}

// The whole text must be a number: "48000" passes, while "48k" fails because parsing stops at the
// k. The comparison of out with itself rejects NaN. out is overwritten even when the result is
// false.
bool parseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out == out;
}

Args parse(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value, so the loop's own increment lands on the next option. The
        // value is taken even if it starts with a dash, so "--settle -1" reaches the range check.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rate") {
            if (!parseNumber(value(), a.rate) || a.rate <= 0) fail("--rate needs a positive number");
        } else if (arg == "--settle") {
            if (!parseNumber(value(), a.settle) || a.settle < 0) fail("--settle needs a number of seconds");
        } else if (arg == "--restore") {
            a.restore = value();
        } else if (arg == "--store") {
            a.store = value();
        } else if (arg == "--render") {
            a.render = value();
        } else if (arg == "--editor-png") {
            a.editorPng = value();
        } else if (arg == "--source") {
            const std::string v = value();
            // Splits at the first '=', so the path may contain more of them but the name cannot.
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) fail("--source needs NAME=WAV[@OFFSET]: " + v);
            SourceArg s;
            s.name = v.substr(0, eq);
            s.path = v.substr(eq + 1);
            const auto at = s.path.rfind('@');
            if (at != std::string::npos) {
                if (!parseNumber(s.path.substr(at + 1), s.offset) || s.offset < 0)
                    fail("--source offset must be seconds, not negative: " + v);
                // Cut only after the offset has been read from the same string.
                s.path.resize(at);
            }
            a.sources.push_back(s);
        } else if (!arg.empty() && arg[0] == '-') {
            fail("unknown option " + arg);
        } else if (a.bundle.empty()) {
            a.bundle = arg;
        } else {
            fail("more than one bundle given");
        }
    }
    if (a.bundle.empty())
        fail("usage: ara-testhost BUNDLE [--rate HZ] [--source NAME=WAV[@OFFSET]]... [--restore FILE] [--store FILE] "
             "[--render WAV] [--settle S] [--editor-png PNG]");
    return a;
}

// One vector per channel, all of the same length; rate is in Hz.
struct Wav {
    double rate = 0;
    std::vector<std::vector<float>> channels;
};

// libsndfile delivers interleaved frames, which are split here into channels: channel c of frame i
// sits at i * channels + c, so the right sample of stereo frame 3 is at index 7.
Wav readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) fail("cannot read " + path + ": " + sf_strerror(nullptr));
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames) fail("cannot read all of " + path);
    Wav w;
    w.rate = info.samplerate;
    w.channels.assign(size_t(info.channels), std::vector<float>(size_t(info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c) w.channels[size_t(c)][size_t(i)] = frames[size_t(i) * size_t(info.channels) + size_t(c)];
    return w;
}

// Expects every channel to be as long as the first. Samples are stored as 32-bit float, so peaks
// above 1.0 are kept rather than clipped.
void writeWav(const std::string& path, const std::vector<std::vector<double>>& channels, double rate) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string temp = path + ".part";
    SNDFILE* f = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!f) fail("cannot write " + path + ": " + sf_strerror(nullptr));
    const size_t n = channels.empty() ? 0 : channels[0].size();
    std::vector<float> frames(n * channels.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < channels.size(); ++c) frames[i * channels.size() + c] = float(channels[c][i]);
    const sf_count_t put = sf_writef_float(f, frames.data(), sf_count_t(n));
    sf_close(f);
    // The rename runs only if all frames were written, so a short write leaves an earlier file at
    // this path as it was.
    if (put != sf_count_t(n) || std::rename(temp.c_str(), path.c_str()) != 0) fail("cannot write " + path);
}

// Writes beside the target and renames, as writeWav does. The inner scope closes the stream, which
// flushes it, before the rename.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) fail("cannot write " + path);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) fail("cannot write " + path);
}

// An empty file gives an empty vector, not a failure.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Passing null to printf's %s is undefined, so missing factory strings are replaced.
const char* orNone(const char* s) { return s ? s : "(none)"; }

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    std::string error;
    auto module = kv::testhost::Host::load(args.bundle, error);
    if (!module) fail("cannot load " + args.bundle + ": " + error);

    const auto& factory = module->getFactory();
    Steinberg::IPtr<ARA::IMainFactory> mainFactory;
    // The loop does not stop at a match, so with several such classes the last one is used.
    for (const auto& c : factory.classInfos())
        if (c.category == ARA::kARAMainFactoryClass) mainFactory = factory.createInstance<ARA::IMainFactory>(c.ID);
    if (!mainFactory) fail("the bundle has no \"ARA Main Factory Class\"");
    const ARA::ARAFactory* ara = mainFactory->getFactory();
    if (!ara || !ara->createDocumentControllerWithDocument) fail("the ARA main factory gave no factory");
    std::printf("factory ID: %s\nplug-in: %s\nmanufacturer: %s\ninformation: %s\nversion: %s\n"
                "document archive ID: %s\nAPI generations: %u to %u\ncompatible archive IDs: %d\n"
                "analysable content types: %d\nplayback transformations: %u\nstores audio file chunks: %s\n",
                orNone(ara->factoryID), orNone(ara->plugInName), orNone(ara->manufacturerName),
                orNone(ara->informationURL), orNone(ara->version), orNone(ara->documentArchiveID),
                ara->lowestSupportedApiGeneration, ara->highestSupportedApiGeneration,
                ara->compatibleDocumentArchiveIDsCount, ara->analyzeableContentTypesCount,
                ara->supportedPlaybackTransformationFlags, ara->supportsStoringAudioFileChunks ? "yes" : "no");
    // Piped output is buffered; flushing here keeps the properties visible even if the plug-in
    // crashes in a later step.
    std::fflush(stdout);

    ARA::Host::TestHost doc(ara);
    kv::testhost::Host vstHost("ara-testhost");
    {
        auto plug = vstHost.create(module, "", error);
        if (!plug) fail("cannot create the plug-in: " + error);
        Steinberg::IPtr<ARA::IPlugInEntryPoint2> entry;
        {
            void* obj = nullptr;
            if (plug->component()->queryInterface(ARA::IPlugInEntryPoint2::iid, &obj) != Steinberg::kResultOk || !obj)
                fail("the plug-in has no ARA entry point");
            // queryInterface has already added a reference; owned adopts it without adding
            // another.
            entry = Steinberg::owned(static_cast<ARA::IPlugInEntryPoint2*>(obj));
        }
        // The roles this host knows about, as opposed to those it assigns below. Listing the
        // editor renderer here without assigning it tells the plug-in that this instance does not
        // have that role.
        const ARA::ARAPlugInInstanceRoleFlags all =
            ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
        const auto* bound = entry->bindToDocumentControllerWithRoles(
            doc.controller(), all, ARA::kARAPlaybackRendererRole | ARA::kARAEditorViewRole);
        if (!bound || !bound->playbackRenderer || !bound->editorView) fail("the plug-in refused the binding");

        doc.beginEditing();
        std::vector<int> tracks;
        double songEnd = 0;
        for (const auto& s : args.sources) {
            Wav w = readWav(s.path);
            // Measured before addTrack, which is handed the samples by move.
            const double seconds = w.channels.empty() ? 0 : double(w.channels[0].size()) / w.rate;
            // The latest end of any source sets the render length: 96000 frames at 48000 Hz placed
            // at 1.5 seconds end at 3.5.
            songEnd = std::max(songEnd, s.offset + seconds);
            tracks.push_back(doc.addTrack(s.name, s.name, w.rate, std::move(w.channels), s.offset));
            bound->playbackRenderer->addPlaybackRegion(doc.regionRef(tracks.back()));
        }
        // Restoring needs the tracks to exist and the edit cycle to be open, so the archived state
        // can be applied to this document's objects.
        if (!args.restore.empty()) {
            if (!doc.restore(readFile(args.restore))) fail("the plug-in could not restore " + args.restore);
        }
        // An ARA host grants sample access explicitly. Doing so after the restore puts the
        // archived state in place first.
        for (int t : tracks) doc.enableSamplesAccess(t, true);
        doc.endEditing();
        if (!tracks.empty()) {
            // The selection holds a pointer to this variable, so it must outlive the
            // notifySelection call.
            ARA::ARAPlaybackRegionRef first = doc.regionRef(tracks[0]);
            ARA::ARAViewSelection sel;
            sel.playbackRegionRefsCount = 1;
            sel.playbackRegionRefs = &first;
            bound->editorView->notifySelection(sel);
        }

        // Model updates until every source has been told of its new content, or the settle
        // time passes without any notification.
        auto last = std::chrono::steady_clock::now();
        size_t seen = 0;
        while (doc.notifiedTracks().size() < tracks.size()) {
            // ARA plug-ins hand over pending model changes when the host asks, so the counts below
            // depend on this call being repeated.
            doc.notifyModelUpdates();
            const auto now = std::chrono::steady_clock::now();
            // Each new notification restarts the quiet period. With a settle time of 2,
            // notifications at 1.5 and 3.0 seconds keep the loop going until about 5.0, unless all
            // sources are reported earlier.
            if (doc.notifications().size() != seen) {
                seen = doc.notifications().size();
                last = now;
            } else if (std::chrono::duration<double>(now - last).count() >= args.settle) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Running out of time is not a failure: the shortfall is only printed and the later steps
        // still run.
        std::printf("sources notified: %zu of %zu\n", doc.notifiedTracks().size(), tracks.size());

        if (!args.editorPng.empty()) {
            auto view = Steinberg::owned(plug->controller()->createView(Steinberg::Vst::ViewType::kEditor));
            if (!view) fail("the plug-in has no editor");
            kv::gfx::HeadlessParent parent;
            // Borrows the string's memory, which stays valid because args is const and lives until
            // main returns.
            parent.pngPath = args.editorPng.c_str();
            if (view->attached(&parent, kv::vst::kPlatformTypeHeadless) != Steinberg::kResultOk)
                fail("the editor refused to open headless");
            vstHost.idle(3);
            // parent is declared after view and so destroyed before it; the view must be detached
            // while parent still exists.
            view->removed();
            if (!parent.written)
                fail("the editor did not write " + args.editorPng + (parent.error[0] ? std::string(": ") + parent.error : ""));
            std::printf("editor: written to %s (%d x %d pixels)\n", args.editorPng.c_str(), parent.pixelWidth,
                        parent.pixelHeight);
        }

        // Comes after settling, so that analysis finished by then can be part of the archive.
        if (!args.store.empty()) {
            std::vector<uint8_t> bytes;
            if (!doc.store(bytes)) fail("the plug-in could not store its archive");
            writeFile(args.store, bytes);
            std::printf("stored %zu bytes to %s\n", bytes.size(), args.store.c_str());
        }

        if (!args.render.empty()) {
            constexpr int kBlock = 512;
            if (!plug->setup(args.rate, kBlock, 2, 2, false, &error)) fail("cannot set the plug-in up: " + error);
            // Rounds up to keep a last partial frame: 48000.48 becomes 48001. Without sources this
            // is 0 and the WAV has no frames.
            const int64_t frames = int64_t(std::ceil(songEnd * args.rate));
            std::vector<std::vector<double>> out(2, std::vector<double>(size_t(frames)));
            // The input stays silent because an ARA playback renderer takes its audio from the
            // regions, not from the input bus.
            std::vector<double> left(kBlock), right(kBlock), silent(kBlock, 0.0);
            plug->transport().playing = true;
            // Starting at 0 lines up the first frame of the WAV with the start of the song.
            plug->transport().samplePos = 0;
            for (int64_t at = 0; at < frames; at += kBlock) {
                // The last block may be shorter: 1200 frames are processed as 512, 512 and 176,
                // and only that many are copied out.
                const int n = int(std::min<int64_t>(kBlock, frames - at));
                if (!plug->process({silent.data(), silent.data()}, {left.data(), right.data()}, n)) fail("the plug-in failed a block");
                std::copy_n(left.begin(), n, out[0].begin() + at);
                std::copy_n(right.begin(), n, out[1].begin() + at);
            }
            writeWav(args.render, out, args.rate);
            // Taken from the double samples, before writeWav's narrowing to float; 0 means a
            // silent or empty render.
            double peak = 0;
            for (const auto& ch : out)
                for (double v : ch) peak = std::max(peak, std::fabs(v));
            std::printf("rendered %lld frames to %s, peak %.4f\n", static_cast<long long>(frames), args.render.c_str(),
                        peak);
        }
    }
    return 0;
}

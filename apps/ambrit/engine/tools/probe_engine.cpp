// The engine's commands of ambrit_probe:
//   ambrit_probe preset FILE      the preset text of what the file reads as; exit 1 when refused
//   ambrit_probe session A B [--basis integrated|short-term|momentary] [--referencing]
//       engine and renderer at 48 kHz without a device: A loaded, B added as a loose file and
//       selected once ready; the matching result, then the integrated loudness of 3 s heard
//       as A and 3 s heard as B through the renderer (each after its crossfade).
// Numbers as "%.17g" in the C locale; wrong usage exits 2.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ambrit/engine.h"
#include "ambrit/loudness.h"
#include "ambrit/preset_text.h"
#include "../../dsp/bench/probe_print.h"

namespace {

using ambrit_probe::print;

int engineUsage() {
    std::fprintf(stderr,
                 "usage: ambrit_probe preset FILE\n"
                 "       ambrit_probe session A B [--basis integrated|short-term|momentary] [--referencing]\n");
    return 2;
}

int presetCommand(int argc, char** argv) {
    if (argc != 3) return engineUsage();
    kelvane::PresetData p;
    if (!kelvane::loadPresetFile(argv[2], p)) {
        std::printf("error=not a preset\n");
        return 1;
    }
    std::fputs(kelvane::presetToText(p).c_str(), stdout);
    return 0;
}

// Renders seconds of output in 512-frame blocks and measures what follows the first fade.
double renderStretch(kelvane::Renderer& r, double rate, double seconds) {
    const int total = int(std::lround(seconds * rate));
    std::vector<double> l(512), rr(512);
    std::vector<float> left, right;
    for (int done = 0; done < total; done += 512) {
        const int n = std::min(512, total - done);
        r.process(l.data(), rr.data(), n);
        for (int i = 0; i < n; ++i) {
            if (done + i < r.fadeSamples) continue;
            left.push_back(float(l[std::size_t(i)]));
            right.push_back(float(rr[std::size_t(i)]));
        }
    }
    return kelvane::analyzeLoudness(left, right, rate).integrated;
}

int sessionCommand(int argc, char** argv) {
    std::vector<std::string> files;
    std::uint32_t basis = 0;
    bool referencing = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--referencing") {
            referencing = true;
        } else if (a == "--basis" && i + 1 < argc) {
            const std::string b = argv[++i];
            if (b == "integrated") basis = 0;
            else if (b == "short-term") basis = 1;
            else if (b == "momentary") basis = 2;
            else return engineUsage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return engineUsage();
    const double rate = 48000;
    auto renderer = std::make_unique<kelvane::Renderer>();
    renderer->fadeSamples = std::max(16, int(std::lround(0.015 * rate)));
    renderer->filterProcessor.prepare(rate);
    kelvane::Engine engine(*renderer);
    engine.configure(rate);
    engine.mode = referencing ? 1 : 0;
    engine.basis = basis;
    engine.loadA(files[0]);
    if (!engine.addFile(files[1])) {
        std::printf("error=B is not a supported audio file\n");
        return 1;
    }
    // Poll as the idle timer would until both have loaded (or failed).
    for (;;) {
        engine.poll();
        if (!engine.errorA.empty()) {
            std::printf("error=%s\n", engine.errorA.c_str());
            return 1;
        }
        if (engine.fileA && engine.library.entries[0].status != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const kelvane::MixFile& entry = engine.library.entries[0];
    if (entry.status == 4 && !engine.errors[0].empty()) {
        std::printf("error=%s\n", engine.errors[0].c_str());
        return 1;
    }
    const bool selected = engine.selectB(0, true);
    print("status", entry.status);
    print("alignStatus", entry.alignStatus);
    print("offset", engine.offsetSeconds(0));
    print("selected", selected ? 1 : 0);
    print("gainA_db", (engine.matching ? engine.attenuationDb() : 0.0) + engine.trimA);
    print("gainB_db", engine.gainBDb());
    print("attenuation_db", engine.attenuationDb());

    kelvane::RenderCommand play;
    play.code = kelvane::RenderCommand::Play;
    play.value = 1.0;
    engine.queue(play);
    print("heardA_lufs", renderStretch(*renderer, rate, 3.0));
    kelvane::RenderCommand listen;
    listen.code = kelvane::RenderCommand::Listen;
    listen.role = kelvane::kRoleB;
    engine.queue(listen);
    print("heardB_lufs", renderStretch(*renderer, rate, 3.0));
    return 0;
}

}  // namespace

int ambritProbeEngineCommand(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "preset") return presetCommand(argc, argv);
    if (command == "session") return sessionCommand(argc, argv);
    return engineUsage();
}

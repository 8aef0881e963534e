// ambrit_engine_bench: speed figures of Ambrit's player and loader, printed, never asserted.
//   the renderer's share of one core at 48 kHz stereo in 512-frame blocks, filter off and on
//   (goals: under 0.5 % and under 2 %); the kernel design at 48 and 96 kHz (goal: under 5 ms
//   at 48 kHz); and the preparation of a 5-minute stereo file at 44.1 kHz for 48 kHz, stage
//   by stage (goal: under 4 s on one core).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "ambrit/bands.h"
#include "ambrit/engine.h"
#include "ambrit/loudness.h"
#include "ambrit/onsets.h"
#include "ambrit/readers.h"
#include "ambrit/resampler.h"

using namespace kelvane;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The seed is fixed, so calls with the same length return equal samples in separate buffers.
std::shared_ptr<PreparedSource> noise(int frames) {
    auto s = std::make_shared<PreparedSource>();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (int i = 0; i < frames; ++i) {
        s->left.push_back(u(rng));
        s->right.push_back(u(rng));
    }
    return s;
}

// Times the processing of 20 s of audio and returns it as a percentage of the playing time.
// Sources, buffers and kernel are made before the clock starts.
double rendererShare(bool filterOn) {
    const double rate = 48000;
    auto renderer = std::make_unique<Renderer>();
    auto tap = std::make_unique<ScopeTap>();
    // The renderer holds plain pointers to the tap and the kernel, so both must live until the
    // last block is processed.
    renderer->tap = tap.get();
    renderer->fadeSamples = 720;
    // This sizes the filter's buffers and allocates, so it has to come before the first process
    // call.
    renderer->filterProcessor.prepare(rate);
    RendererHost host(renderer.get());
    auto a = noise(int(rate) * 20), b = noise(int(rate) * 20);
    host.setSource(kRoleA, a);
    host.setSource(kRoleB, b);
    ListenFilter f;
    f.type = 1;
    f.band = 3;
    auto kernel = FirKernel::design(f, rate);
    RenderCommand c;
    if (filterOn) {
        c.code = RenderCommand::Kernel;
        c.kernel = kernel.get();
        host.send(c);
    }
    // Starting from a fresh command keeps the kernel pointer and code of the previous one out of
    // this one.
    c = RenderCommand();
    c.code = RenderCommand::Play;
    c.value = 1;
    host.send(c);
    std::vector<double> l(512), r(512);
    // 960000 frames make exactly 1875 blocks of 512, the full length of both sources.
    const int blocks = int(rate * 20 / 512);
    const auto t = Clock::now();
    for (int i = 0; i < blocks; ++i) {
        if (i % 200 == 100) {  // an A/B switch now and then
            c = RenderCommand();
            c.code = RenderCommand::Listen;
            // Blocks 100, 300, 500 and so on ask for A, B, A in turn. The first names the role
            // that is heard by default, so the first real change comes at block 300.
            c.role = Role((i / 200) % 2);
            renderer->send(c);
        }
        renderer->process(l.data(), r.data(), 512);
    }
    // The blocks stand for 20 s of sound, so 0.1 s of work would give 0.5 %.
    return secondsSince(t) / (blocks * 512.0 / rate) * 100.0;
}

void writeWave(const std::filesystem::path& path, int rate, int seconds) {
    std::ofstream out(path, std::ios::binary);
    // A frame is two 16-bit samples, 4 bytes; 300 s at 44.1 kHz is 13230000 frames or 52920000
    // bytes.
    const std::uint32_t frames = std::uint32_t(rate * seconds), bytes = frames * 4;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> u(-8000, 8000);
    std::vector<std::int16_t> buf(2 * 4096);
    for (std::uint32_t done = 0; done < frames; done += 4096) {
        // The last chunk may be short: the 5-minute file ends with 4016 frames.
        const std::uint32_t n = std::min<std::uint32_t>(4096, frames - done);
        // The level swells between 0 and 2 times, in steps of one chunk, over about 1.4 s at 44.1
        // kHz. Peaks stay within 16000, inside the 16-bit range.
        for (std::uint32_t i = 0; i < 2 * n; ++i) buf[i] = std::int16_t(u(rng) * (1.0 + std::sin(done * 1e-4)));
        out.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(4 * n));
    }
}

}  // namespace

int main() {
    std::printf("renderer, 48 kHz stereo, 512-frame blocks:\n");
    std::printf("  filter off: %.3f %% of one core (goal under 0.5 %%)\n", rendererShare(false));
    std::printf("  filter on:  %.3f %% of one core (goal under 2 %%)\n", rendererShare(true));

    ListenFilter f;
    // A spot needs no band; its centre stays at the default 1000 Hz.
    f.type = 3;
    for (double rate : {48000.0, 96000.0}) {
        // One design runs untimed for each rate, so that work done only on a first call stays out
        // of the average.
        FirKernel::design(f, rate);
        const int runs = 20;
        const auto t = Clock::now();
        for (int i = 0; i < runs; ++i) FirKernel::design(f, rate);
        std::printf("kernel design at %.0f kHz: %.3f ms%s\n", rate / 1000, secondsSince(t) / runs * 1000,
                    rate == 48000 ? " (goal under 5 ms)" : "");
    }

    const auto path = std::filesystem::temp_directory_path() / ("ambrit-bench-" + std::to_string(::getpid()) + ".wav");
    writeWave(path, 44100, 300);
    std::printf("prepare, 5-minute stereo file, 44.1 -> 48 kHz:\n");
    auto t = Clock::now();
    // t restarts at each stage while total keeps the first start, so the sum covers reading
    // through onsets, including the printing between them.
    const auto total = t;
    WaveAudio wave = readAudio(path, 0);
    std::printf("  read:        %.3f s\n", secondsSince(t));
    t = Clock::now();
    // Building the resampler counts towards this stage; one instance then serves both channels.
    const Resampler resampler(wave.sampleRate, 48000, 32);
    const auto left = resampler.process(wave.left), right = resampler.process(wave.right);
    std::printf("  resample:    %.3f s\n", secondsSince(t));
    t = Clock::now();
    const auto profile = analyzeLoudness(left, right, 48000);
    std::printf("  loudness:    %.3f s\n", secondsSince(t));
    t = Clock::now();
    const auto thumb = makeThumbnail(left, right);
    std::printf("  thumbnail:   %.3f s\n", secondsSince(t));
    t = Clock::now();
    // The bands take the integrated loudness as input, so the loudness stage has to run first.
    const auto bands = analyzeBandLoudness(left, right, 48000, profile.integrated);
    std::printf("  bands:       %.3f s\n", secondsSince(t));
    t = Clock::now();
    const auto onsets = onsetCurves(left, right, 48000, 0.01);
    std::printf("  onsets:      %.3f s\n", secondsSince(t));
    std::printf("  stages:      %.3f s (goal under 4 s)\n", secondsSince(total));
    t = Clock::now();
    // prepare is static, so no Engine or loader thread is needed. It reads the file again, so the
    // file must still exist, and freeing the unused result falls within the measured time.
    Engine::prepare(path, 48000);
    std::printf("  Engine::prepare in one call: %.3f s\n", secondsSince(t));
    std::filesystem::remove(path);
    (void)thumb;
    (void)bands;
    (void)onsets;
    return 0;
}

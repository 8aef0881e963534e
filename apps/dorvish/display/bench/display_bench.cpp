// Median cost of one drawn frame's display steps with SPECTRUM, SPECTROGRAM, STEREO SPECTRUM
// (glow), GONIOMETER (glow) and PHASE CORRELATION shown in a 1100 x 640 window (goal: under
// 3 ms). The plot sizes are those of that window split into a spectrum row over a row of the
// other four; Snapshots come from the meter core fed noise and tones.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "dorvish/display.h"
#include "dorvish/params.h"

namespace {

const spectrum_ui::Rgb kColours[25] = {
    spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xB2F8FC), spectrum_ui::RgbOf(0xFFB74A), spectrum_ui::RgbOf(0x3EE8F2),
    spectrum_ui::RgbOf(0xFFFFFF), spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xB2F8FC), spectrum_ui::RgbOf(0xFFB74A),
    spectrum_ui::RgbOf(0x78E68C), spectrum_ui::RgbOf(0xFF5A50), spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xD6D8DC),
    spectrum_ui::RgbOf(0xFF5A50), spectrum_ui::RgbOf(0x1E2024), spectrum_ui::RgbOf(0xFF5A50), spectrum_ui::RgbOf(0x1B4247),
    spectrum_ui::RgbOf(0x2C959C), spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xFFB74A), spectrum_ui::RgbOf(0xFFFAEC),
    spectrum_ui::RgbOf(0x3EE8F2), spectrum_ui::RgbOf(0xFFB74A), spectrum_ui::RgbOf(0xFF5A50), spectrum_ui::RgbOf(0xE4E6EA),
    spectrum_ui::RgbOf(0xFFFFFF)};

}  // namespace

int main() {
  std::vector<double> p(spectrum::kParamCount);
  for (int i = 0; i < spectrum::kParamCount; ++i) p[static_cast<size_t>(i)] = spectrum::ParamDefOf(i).defaultValue;
  p[spectrum_ui::param::kStereoStyle] = 1;
  p[spectrum_ui::param::kGonioStyle] = 1;

  // Snapshots, one per 60 Hz frame, from a second and a half of noise and tones.
  spectrum::MeterCore core(48000);
  core.fftSize = 16384;
  core.prepareFft();
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0, 0.05f);
  std::vector<spectrum::Snapshot> snaps;
  std::vector<float> block(2 * 800);
  uint64_t n = 0;
  for (int f = 0; f < 90; ++f) {
    for (int i = 0; i < 800; ++i, ++n) {
      const double t = static_cast<double>(n) / 48000;
      const float tone = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 3100 * t));
      block[2 * static_cast<size_t>(i)] = tone + noise(rng);
      block[2 * static_cast<size_t>(i) + 1] = 0.7f * tone + noise(rng);
    }
    for (int at = 0; at < 800; at += 200) core.process(block.data() + 2 * at, 200);
    auto s = core.snapshot();
    s.seconds = static_cast<double>(n) / 48000;
    snaps.push_back(std::move(s));
  }

  spectrum::SpectrumDisplay spectrumDisplay, spectrogramDisplay, stereoDisplay;
  spectrum::PhaseMeter phase;
  spectrum_ui::MeterData meter;
  spectrum_ui::DisplayFields fields;
  spectrum_ui::MeterCarry carry;
  spectrum_ui::GonioGlowImage gonio;
  spectrum_ui::SpectrogramImage sgram;
  spectrum_ui::StereoCloudImage stereo;
  std::vector<float> previousRow;
  spectrum_ui::MeterView view;
  view.gonioShown = true;
  view.gonioRect = {0, 0, 262, 300};
  const spectrum_ui::PictureView sgramView{{0, 0, 230, 240}, 2, false, {kColours}};
  const spectrum_ui::PictureView stereoView{{0, 0, 230, 240}, 2, false, {kColours}};
  const float spectrumPlot = 1040;

  // A digest of every picture after every frame: the same figure before and after a change to
  // how the pictures are built shows the change kept them the same.
  uint64_t digest = 1469598103934665603ull;
  auto mix = [&](const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) digest = (digest ^ b) * 1099511628211ull;
  };
  std::vector<double> costs, cpu;
  // The thread's own processor time as well: on a machine shared with other work the wall
  // clock also counts the time other programs had the processor.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
  };
  for (int round = 0; round < 6; ++round) {
    for (const auto& s : snaps) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = cpuMs();
      spectrum_ui::ReadMeterData(meter, fields, carry, gonio, s, 1.0 / 60, p.data(), view);
      spectrumDisplay.update(s, spectrum_ui::SpectrumSettings(p.data()), spectrum_ui::SpectrumColumns(spectrumPlot), 1.0 / 60);
      spectrum_ui::UpdateSpectrogram(sgram, spectrogramDisplay, previousRow, s, 1.0 / 60, p.data(), sgramView);
      spectrum_ui::UpdateStereoCloud(stereo, stereoDisplay, s, 1.0 / 60, p.data(), stereoView);
      spectrum_ui::UpdatePhase(phase, carry, s, p.data());
      costs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      cpu.push_back(cpuMs() - c0);
      if (round == 0) {
        mix(gonio.pixels);
        mix(sgram.pixels);
        mix(stereo.pixels);
        for (const auto& curve : spectrumDisplay.curves) {
          const auto* bytes = reinterpret_cast<const uint8_t*>(curve.data());
          mix(std::vector<uint8_t>(bytes, bytes + curve.size() * sizeof(float)));
        }
      }
    }
    carry.gonioSeconds = 0;
    carry.phaseSeconds = 0;
  }
  std::sort(costs.begin(), costs.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("display steps per frame at 1100 x 640 (SPECTRUM, SPECTROGRAM, STEREO SPECTRUM glow, GONIOMETER glow, "
              "PHASE CORRELATION): median %.3f ms, 90th percentile %.3f ms over %zu frames\n",
              costs[costs.size() / 2], costs[costs.size() * 9 / 10], costs.size());
  std::printf("processor time of this thread per frame: median %.3f ms, 90th percentile %.3f ms\n", cpu[cpu.size() / 2],
              cpu[cpu.size() * 9 / 10]);
  std::printf("pictures: spectrogram %d x %d, stereo %d x %d, goniometer %d x %d\n", sgram.columns, sgram.rows,
              stereo.width, stereo.height, gonio.size, gonio.size);
  std::printf("picture and curve digest over the first %zu frames: %016llx\n", snaps.size(), static_cast<unsigned long long>(digest));

  // The app with two steady tones (240 Hz left, 720 Hz right, as JACK's simple client plays
  // them) after their start has faded: most rows of the stereo picture hold only faded light.
  // Snapshots at the worker's 47 a second, so every fourth or fifth frame sees one again.
  spectrum::MeterCore toneCore(48000);
  toneCore.fftSize = 16384;
  toneCore.prepareFft();
  spectrum::Snapshot toneSnap;
  spectrum::SpectrumDisplay toneSgramDisplay, toneStereoDisplay;
  spectrum_ui::SpectrogramImage toneSgram;
  spectrum_ui::StereoCloudImage toneStereo;
  std::vector<float> tonePrevious;
  std::vector<double> sgramCpu, stereoCpu;
  uint64_t toneDigest = 1469598103934665603ull;
  std::vector<float> toneBlock(2 * 1024);
  uint64_t toneFrames = 0;
  for (int frame = 0; frame < 60 * 16; ++frame) {
    while (static_cast<double>(toneFrames) < (frame + 1) * 48000.0 / 60 - 1024) {
      for (int i = 0; i < 1024; ++i, ++toneFrames) {
        const double t = static_cast<double>(toneFrames) / 48000;
        toneBlock[2 * static_cast<size_t>(i)] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 240 * t));
        toneBlock[2 * static_cast<size_t>(i) + 1] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 720 * t));
      }
      toneCore.process(toneBlock.data(), 1024);
      toneCore.snapshot(toneSnap);
      toneSnap.seconds = static_cast<double>(toneFrames) / 48000;
    }
    const double c0 = cpuMs();
    spectrum_ui::UpdateSpectrogram(toneSgram, toneSgramDisplay, tonePrevious, toneSnap, 1.0 / 60, p.data(), sgramView);
    const double c1 = cpuMs();
    spectrum_ui::UpdateStereoCloud(toneStereo, toneStereoDisplay, toneSnap, 1.0 / 60, p.data(), stereoView);
    const double c2 = cpuMs();
    if (frame >= 60 * 6) {
      sgramCpu.push_back(c1 - c0);
      stereoCpu.push_back(c2 - c1);
    }
    for (const auto* px : {&toneSgram.pixels, &toneStereo.pixels})
      for (uint8_t b : *px) toneDigest = (toneDigest ^ b) * 1099511628211ull;
  }
  std::sort(sgramCpu.begin(), sgramCpu.end());
  std::sort(stereoCpu.begin(), stereoCpu.end());
  std::printf("two steady tones, 6 to 16 s, processor time per frame: SPECTROGRAM median %.3f ms, STEREO SPECTRUM "
              "(glow) median %.3f ms\n",
              sgramCpu[sgramCpu.size() / 2], stereoCpu[stereoCpu.size() / 2]);
  std::printf("two steady tones, picture digest over all %d frames: %016llx\n", 60 * 16,
              static_cast<unsigned long long>(toneDigest));

  // A silent input, as the app sees one on a JACK input with nothing connected: the two tones
  // for 2 s, then 45 s of zeros, a Snapshot every 1024 frames. Every step runs each frame as the
  // window's does for its module (the goniometer alone in the window, the stereo spectrum in
  // both styles); from 40 s on every picture has settled, so what a frame costs then is what the
  // window pays for a silent input that shows nothing new.
  spectrum::MeterCore quietCore(48000);
  quietCore.fftSize = 16384;
  quietCore.prepareFft();
  spectrum::Snapshot quietSnap;
  spectrum::SpectrumDisplay quietSpectrum, quietSgramDisplay, quietGlowDisplay, quietClassicDisplay;
  spectrum::PhaseMeter quietPhase;
  spectrum_ui::MeterData quietMeter;
  spectrum_ui::DisplayFields quietFields;
  spectrum_ui::MeterCarry quietCarry;
  spectrum_ui::GonioGlowImage quietGonio;
  spectrum_ui::SpectrogramImage quietSgram;
  spectrum_ui::StereoCloudImage quietGlow, quietClassic;
  std::vector<float> quietPrevious;
  spectrum_ui::MeterView quietView;
  quietView.scopeShown = quietView.gonioShown = true;
  quietView.gonioRect = {0, 0, 1100, 640};
  spectrum_ui::PictureView classicView = stereoView;
  classicView.vintage = true;
  constexpr int kSteps = 6;
  const char* kStepNames[kSteps] = {"meters, scope and GONIOMETER (glow)", "SPECTRUM", "SPECTROGRAM",
                                    "STEREO SPECTRUM (glow)", "STEREO SPECTRUM (vintage)", "PHASE CORRELATION"};
  std::vector<double> quietCpu[kSteps + 1];
  uint64_t quietDigest = 1469598103934665603ull;
  uint64_t quietFrames = 0;
  constexpr int kQuietFrames = 60 * 47;
  for (int frame = 0; frame < kQuietFrames; ++frame) {
    while (static_cast<double>(quietFrames) < (frame + 1) * 48000.0 / 60 - 1024) {
      for (int i = 0; i < 1024; ++i, ++quietFrames) {
        const double t = static_cast<double>(quietFrames) / 48000;
        const bool tones = quietFrames < 2 * 48000;
        toneBlock[2 * static_cast<size_t>(i)] = tones ? static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 240 * t)) : 0;
        toneBlock[2 * static_cast<size_t>(i) + 1] =
            tones ? static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 720 * t)) : 0;
      }
      quietCore.process(toneBlock.data(), 1024);
      quietCore.snapshot(quietSnap);
      quietSnap.seconds = static_cast<double>(quietFrames) / 48000;
    }
    const double dt = 1.0 / 60;
    double at[kSteps + 1];
    at[0] = cpuMs();
    spectrum_ui::ReadMeterData(quietMeter, quietFields, quietCarry, quietGonio, quietSnap, dt, p.data(), quietView);
    at[1] = cpuMs();
    quietSpectrum.update(quietSnap, spectrum_ui::SpectrumSettings(p.data()), spectrum_ui::SpectrumColumns(spectrumPlot), dt);
    at[2] = cpuMs();
    spectrum_ui::UpdateSpectrogram(quietSgram, quietSgramDisplay, quietPrevious, quietSnap, dt, p.data(), sgramView);
    at[3] = cpuMs();
    spectrum_ui::UpdateStereoCloud(quietGlow, quietGlowDisplay, quietSnap, dt, p.data(), stereoView);
    at[4] = cpuMs();
    spectrum_ui::UpdateStereoCloud(quietClassic, quietClassicDisplay, quietSnap, dt, p.data(), classicView);
    at[5] = cpuMs();
    spectrum_ui::UpdatePhase(quietPhase, quietCarry, quietSnap, p.data());
    at[6] = cpuMs();
    if (frame >= 60 * 42) {
      for (int k = 0; k < kSteps; ++k) quietCpu[k].push_back(at[k + 1] - at[k]);
      quietCpu[kSteps].push_back(at[kSteps] - at[0]);
    }
    for (const auto* px : {&quietGonio.pixels, &quietSgram.pixels, &quietGlow.pixels, &quietClassic.pixels})
      for (uint8_t b : *px) quietDigest = (quietDigest ^ b) * 1099511628211ull;
    for (const auto& curve : quietSpectrum.curves)
      for (float v : curve) quietDigest = (quietDigest ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull;
    for (float v : quietPhase.correlationHistory) quietDigest = (quietDigest ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull;
  }
  // The mean, not the median: frames that see a new Snapshot cost more than those that do not,
  // and the share of a core is their sum.
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  std::printf("silence after two tones, in JACK's 1024-frame blocks, 42 to 47 s, mean processor time per frame:");
  for (int k = 0; k < kSteps; ++k) std::printf("%s %s %.4f ms", k ? "," : "", kStepNames[k], mean(quietCpu[k]));
  std::printf("; all %.4f ms\n", mean(quietCpu[kSteps]));
  std::printf("silence after two tones, picture and curve digest over all %d frames: %016llx\n", kQuietFrames,
              static_cast<unsigned long long>(quietDigest));
  return 0;
}
